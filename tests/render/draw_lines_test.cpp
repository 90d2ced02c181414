// Whole passes: the documented levels, the pass's progress and abort
// protocol, the preview pass, degenerate periods and host layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_lines.h"
#include "render/host_adapter.h"
#include "render_case.h"

using qz_render::DrawLines;

using qz_tone::LinePass;
using qz_tone::PreviewProgress;
using qz_tone::RenderTone;
using qz_tone::tagConfig;

namespace {

// Levels are read back from a white grey image painted in black with
// antialiasing: each byte becomes 255 - level.
std::vector<std::vector<int>> Levels(Fixed resolution, const tagConfig& s, int width, int height,
                                     Renderer renderer) {
  ToneLayout l;
  l.width = width;
  l.height = height;
  l.planes = 1;
  l.columnBytes = 1;
  ToneHost host(l);
  host.record.imageHRes = resolution;
  host.FillInput(255);
  tagConfig settings = s;
  settings.antialias = 1;
  const int32_t result = renderer == Renderer::Reference
                             ? reference::DrawLines(host.record, settings, nullptr)
                             : RenderTone(host.Pass(settings));
  EXPECT_EQ(result, 1);
  auto levels = std::vector<std::vector<int>>(size_t(height), std::vector<int>(size_t(width)));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) levels[size_t(y)][size_t(x)] = 255 - host.Pixel(x, y)[0];
  return levels;
}

enum class Along { Rows, Columns, FirstColumn, Grid };

struct LevelCase {
  const char* name;
  int32_t dpi;
  uint32_t lines, rate, angle, moveX;
  uint8_t antiMoire;
  Along along;
  std::vector<std::vector<int>> want;  // Rows: every row; Columns: every column (top to bottom)
};

const LevelCase kLevelCases[] = {
    {"defaults_give_vertical_lines_every_7_pixels",
     350,
     500,
     20,
     900,
     50,
     0,
     Along::Rows,
     {{0, 0, 0, 128, 224, 0, 0, 0, 0, 0, 128, 224, 0, 0}}},
    {"moire_reduction_thins_the_line_to_whole_pixels",
     350,
     500,
     20,
     900,
     50,
     1,
     Along::Rows,
     {{0, 0, 0, 128, 160, 0, 0, 0, 0, 0, 128, 160, 0, 0}}},
    {"angle_0_gives_horizontal_lines",
     350,
     500,
     20,
     0,
     50,
     0,
     Along::Columns,
     {{0, 0, 0, 128, 224, 0, 0, 0, 0, 0, 128, 224, 0, 0}}},
    {"angle_1800_gives_horizontal_lines_the_other_way",
     350,
     500,
     20,
     1800,
     50,
     0,
     Along::Columns,
     {{0, 0, 255, 96, 0, 0, 0, 0, 0, 255, 96, 0, 0, 0}}},
    {"angle_1_is_nearly_angle_1800",
     350,
     500,
     20,
     1,
     50,
     0,
     Along::FirstColumn,
     {{0, 0, 255, 96, 0, 0, 0, 0, 0, 255, 96, 0, 0, 0}}},
    {"thin_lines_at_45_degrees",
     300,
     1000,
     25,
     1350,
     50,
     0,
     Along::Grid,
     {{0, 84, 212, 24, 0, 40, 220, 60},
      {84, 212, 24, 0, 40, 220, 60, 0},
      {212, 24, 0, 40, 220, 60, 0, 12},
      {24, 0, 40, 220, 60, 0, 12, 196}}},
    {"thick_lines_at_45_degrees",
     300,
     600,
     50,
     1350,
     50,
     0,
     Along::Grid,
     {{4, 0, 24, 216, 255, 255, 144, 0},
      {0, 24, 216, 255, 255, 144, 0, 0},
      {24, 216, 255, 255, 144, 0, 0, 12},
      {216, 255, 255, 144, 0, 0, 12, 196}}},
    {"the_negative_side_is_shifted_by_one_position",
     100,
     1000,
     75,
     900,
     50,
     0,
     Along::Rows,
     {{255, 224, 224, 224, 224, 224, 224, 224, 224, 224}}},
    {"a_line_as_wide_as_the_period_covers_everything",
     100,
     1000,
     75,
     900,
     50,
     1,
     Along::Rows,
     {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
};

class DocumentedLevels : public testing::TestWithParam<std::tuple<LevelCase, Renderer>> {};

TEST_P(DocumentedLevels, are_rendered) {
  const auto& [c, renderer] = GetParam();
  const tagConfig s = MakeSettings(c.lines, c.rate, c.angle, c.moveX, 1, c.antiMoire);
  const std::vector<int>& line = c.want[0];
  const int n = int(line.size());
  if (c.along == Along::Grid) {
    const auto got = Levels(Fixed(c.dpi << 16), s, n, int(c.want.size()), renderer);
    EXPECT_EQ(got, c.want);
    return;
  }
  const int other = 9;
  const bool rows = c.along == Along::Rows;
  const auto got = Levels(Fixed(c.dpi << 16), s, rows ? n : other, rows ? other : n, renderer);
  const int lines = c.along == Along::FirstColumn ? 1 : other;
  for (int k = 0; k < lines; ++k) {
    std::vector<int> seen;
    for (int i = 0; i < n; ++i)
      seen.push_back(rows ? got[size_t(k)][size_t(i)] : got[size_t(i)][size_t(k)]);
    EXPECT_EQ(seen, line) << (rows ? "row " : "column ") << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, DocumentedLevels,
                         testing::Combine(testing::ValuesIn(kLevelCases),
                                          testing::Values(Renderer::Product, Renderer::Reference)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param).name) +
                                  (std::get<1>(i.param) == Renderer::Product ? ""
                                                                             : "_by_the_reference");
                         });

RenderCase Colour(int width, int height) {
  RenderCase c;
  c.layout.width = width;
  c.layout.height = height;
  c.fore[0] = 200;
  c.fore[1] = 10;
  c.fore[2] = 60;
  return c;
}

TEST(FinalPass, an_abort_before_row_0_leaves_an_exact_copy_and_reports_it) {
  RenderCase c = Colour(23, 11);
  c.layout.outRowBytes = 23 * 3;
  ToneHost host(c.layout);
  host.FillInputPattern(5);
  host.AbortAtCall(0);
  EXPECT_EQ(RenderTone(host.Pass(c.settings)), 0);
  EXPECT_EQ(host.out, host.in);
  EXPECT_EQ(host.progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 11}}));
  EXPECT_EQ(host.abortCalls, 1);
}

TEST(FinalPass, an_abort_keeps_the_rows_drawn_and_copies_the_rest) {
  RenderCase c = Colour(30, 10);
  const RenderResult full = RunCase(c, Renderer::Product);
  ToneHost host(c.layout);
  host.FillInputPattern(c.seed);
  host.SetForeground(200, 10, 60);
  host.AbortAtCall(4);
  EXPECT_EQ(RenderTone(host.Pass(c.settings)), 0);
  const size_t split = size_t(4 * host.record.outRowBytes);
  EXPECT_TRUE(std::equal(host.out.begin(), host.out.begin() + long(split), full.out.begin()));
  EXPECT_TRUE(
      std::equal(host.out.begin() + long(split), host.out.end(), host.in.begin() + long(split)));
  EXPECT_NE(full.out, host.in);  // the painted rows differ from the image
  EXPECT_EQ(host.progress.size(), 5u);
}

TEST(FinalPass, reports_progress_and_asks_to_abort_once_per_row) {
  const RenderResult r = RunCase(Colour(5, 6), Renderer::Product);
  EXPECT_EQ(r.result, 1);
  std::vector<std::pair<int32_t, int32_t>> want;
  for (int y = 0; y < 6; ++y) want.emplace_back(y, 6);
  EXPECT_EQ(r.progress, want);
  EXPECT_EQ(r.abortCalls, 6);
}

TEST(FinalPass, an_empty_rectangle_consults_nothing) {
  for (auto [w, h] : {std::pair{0, 0}, {7, 0}, {0, 3}}) {
    RenderCase c = Colour(w, h);
    const RenderResult r = RunCase(c, Renderer::Product);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.progress.size(), size_t(h));  // rows without pixels still count
  }
}

TEST(PreviewPass, starts_from_white_and_drives_the_progress_bar) {
  RenderCase c = Colour(12, 4);
  const int32_t row = 12 * 3 + 5;  // the padding is filled too
  c.layout.outRowBytes = row;
  c.preview = true;
  const RenderResult r = RunCase(c, Renderer::Product);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.progress.empty());  // a preview never asks the host
  EXPECT_EQ(r.abortCalls, 0);
  for (int y = 0; y < 4; ++y)
    for (int i = 12 * 3; i < row; ++i) EXPECT_EQ(r.out[size_t(y * row + i)], 255);
  EXPECT_EQ(r.out, RunCase(c, Renderer::Reference).out);

  ToneHost host(c.layout);
  LoggingProgress bar;
  EXPECT_EQ(RenderTone(host.Pass(c.settings, &bar)), 1);
  EXPECT_EQ(bar.calls, (std::vector<std::pair<char, int32_t>>{
                           {'M', 4}, {'V', 0}, {'V', 0}, {'V', 1}, {'V', 2}, {'V', 3}, {'V', 0}}));
}

// A period below one 1/8 pixel (no or a tiny resolution; below half a pixel
// with moire reduction) cannot be drawn: the pass leaves the image as it is.
TEST(DegeneratePeriod, leaves_the_image_and_still_runs_the_pass) {
  struct Case {
    Fixed resolution;
    uint8_t moire;
  };
  for (const Case& d : {Case{Fixed(-300 << 16), 0}, Case{Fixed(1 << 15), 0},
                        Case{Fixed(49 << 16), 1}, Case{Fixed(0x80000000), 0}}) {
    RenderCase c = Colour(9, 5);
    c.resolution = d.resolution;
    c.settings.lines = 1000;
    c.settings.antiMoire = d.moire;
    ToneHost copy(c.layout);
    copy.FillInputPattern(c.seed);
    const std::vector<uint8_t> image = copy.in;
    const RenderResult r = RunCase(c, Renderer::Product);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, image) << d.resolution;
    EXPECT_EQ(r.progress.size(), 5u);
    c.preview = true;
    const RenderResult p = RunCase(c, Renderer::Product);
    EXPECT_EQ(p.out, std::vector<uint8_t>(p.out.size(), 255));
    EXPECT_EQ(RunCase(c, Renderer::Reference).out, p.out);
  }
}

TEST(HostLayout, differing_strides_copy_row_by_row_within_both_buffers) {
  for (auto [inRow, outRow] : {std::pair{40, 31}, {31, 40}, {33, 33}}) {
    RenderCase c = Colour(10, 7);
    c.layout.inRowBytes = inRow;
    c.layout.outRowBytes = outRow;
    const RenderResult r = RunCase(c, Renderer::Product);
    EXPECT_EQ(r.out, RunCase(c, Renderer::Reference).out) << inRow << " " << outRow;
    // Bytes past the shorter stride keep the output's own contents.
    if (outRow > inRow) {
      EXPECT_EQ(r.out[size_t(outRow - 1)], 0xA5);
    }
  }
}

// The largest rectangles a host can describe with 16-bit coordinates: the
// phases stay in range and match the literal renderer at both ends.
TEST(HostLayout, the_widest_and_tallest_rectangles_render_like_the_reference) {
  struct Case {
    int32_t width, height;
    uint32_t angle;
  };
  for (const Case& k : {Case{65535, 1, 1350}, Case{65535, 2, 450}, Case{1, 65535, 0},
                        Case{1, 65535, 1799}, Case{2, 65535, 1200}}) {
    RenderCase c;
    c.layout.width = k.width;
    c.layout.height = k.height;
    c.layout.planes = 1;
    c.layout.columnBytes = 1;
    c.layout.left = -32768;
    c.layout.top = -32768;
    c.resolution = Fixed(32767 << 16 | 0xFFFF);
    c.settings = MakeSettings(100, 37, k.angle, 100, 1, 0);
    c.fore[0] = 3;
    EXPECT_EQ(RunCase(c, Renderer::Product).out, RunCase(c, Renderer::Reference).out)
        << k.width << "x" << k.height;
  }
}

}  // namespace

namespace {

// Some hosts hand the same buffer as input and output, or buffers that
// overlap: the tone is painted over the image as it was before the pass.
TEST(HostLayout, shared_or_overlapping_buffers_render_over_the_original_image) {
  RenderCase c = RenderCase{};
  c.layout.width = 17;
  c.layout.height = 9;
  c.settings = MakeSettings(700, 30, 1250, 40, 1, 0);
  c.fore[0] = 250;
  const RenderResult want = RunCase(c, Renderer::Product);
  const int32_t row = 17 * 3;
  for (int32_t shift : {0, 2, -3}) {  // output rows after, at, before the input
    ToneHost host(c.layout);
    host.FillInputPattern(c.seed);
    host.SetForeground(250, 0, 0);
    std::vector<uint8_t> shared(size_t(row) * (9 + 3) * 2, 0);
    uint8_t* in = shared.data() + size_t(row) * 6;
    std::copy(host.in.begin(), host.in.end(), in);
    host.record.inData = in;
    host.record.outData = in + int64_t(shift) * row;
    EXPECT_EQ(RenderTone(host.Pass(c.settings)), 1);
    const uint8_t* out = static_cast<const uint8_t*>(host.record.outData);
    EXPECT_TRUE(std::equal(want.out.begin(), want.out.end(), out)) << shift;
  }
}

}  // namespace

namespace {

// Thin thresholded lines never reach level 128 anywhere in the period, but
// where the samples straddle phase 0 the gap of the pattern is one position
// narrower and pixels there are painted: they must not be lost.
TEST(FinalPass, pixels_painted_only_at_the_seam_of_phase_0_are_drawn) {
  RenderCase c;
  c.layout.width = 62;
  c.layout.height = 9;
  c.layout.planes = 1;
  c.layout.columnBytes = 1;
  c.resolution = Fixed(94 << 16);
  c.settings = MakeSettings(1000, 20, 12, 100, 0, 0);
  c.seed = 2;
  const RenderResult want = RunCase(c, Renderer::Reference);
  ToneHost image(c.layout);
  image.FillInputPattern(c.seed);
  EXPECT_NE(want.out, image.in);  // something is painted
  EXPECT_EQ(RunCase(c, Renderer::Product).out, want.out);
  EXPECT_EQ(RunCase(c, Renderer::ProductWithoutTable).out, want.out);
}

}  // namespace

// The same pass over buffers laid out plane after plane (column step 1,
// plane step one whole plane, each plane's rows padded) gives the bytes of
// the interleaved pass, plane by plane; an abort leaves the rows not drawn
// as the image.
TEST(HostLayout, planar_buffers_get_the_interleaved_bytes_plane_by_plane) {
  struct Case {
    int16_t planes;
    int16_t transparency;
    bool preview;
    int32_t abortAt;
  } cases[] = {{3, 0, false, -1}, {3, 1, false, -1}, {1, 1, false, 4},
               {4, 0, false, -1}, {3, 1, true, -1},  {1, 0, true, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.planes << "+" << k.transparency << " preview " << k.preview
                                    << " abort " << k.abortAt);
    RenderCase c = Colour(19, 9);
    c.layout.planes = k.planes;
    c.layout.columnBytes = k.planes + k.transparency;
    c.layout.inTransparency = c.layout.outTransparency = k.transparency;
    c.settings = MakeSettings(700, 35, 1200, 30, 1, 0);
    c.preview = k.preview;
    c.abortAt = k.abortAt;
    const RenderResult want = RunCase(c, Renderer::Product);

    const int32_t w = 19, h = 9, n = c.layout.columnBytes, row = w + 5;
    ToneHost host(c.layout);
    host.SetResolution(350.0);
    host.SetForeground(c.fore[0], c.fore[1], c.fore[2], c.fore[3]);
    host.FillInputPattern(c.seed);
    host.AbortAtCall(c.abortAt);
    std::vector<uint8_t> in(size_t(row) * h * n, 0x11), out(size_t(row) * h * n);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t p = 0; p < n; ++p)
          in[size_t(p) * row * h + size_t(y) * row + x] = host.in[size_t(y) * w * n + x * n + p];
    FilterRecord& r = host.record;
    r.inData = in.data();
    r.outData = out.data();
    r.inRowBytes = r.outRowBytes = row;
    r.inColumnBytes = r.outColumnBytes = 1;
    r.inPlaneBytes = r.outPlaneBytes = row * h;
    r.inLoPlane = r.outLoPlane = 0;
    r.inHiPlane = r.outHiPlane = int16_t(n - 1);
    // The pass's description, and the plug-in's entry point over the record.
    for (const bool entryPoint : {false, true}) {
      SCOPED_TRACE(entryPoint ? "DrawLines" : "RenderTone");
      std::fill(out.begin(), out.end(), uint8_t(0x22));
      host.progress.clear();
      host.abortCalls = 0;
      LoggingProgress bar;
      PreviewProgress* pgb = k.preview ? &bar : nullptr;
      int32_t result = 0;
      if (entryPoint) {
        result = DrawLines(host.record, c.settings, pgb);
      } else {
        result = RenderTone(host.Pass(c.settings, pgb));
      }
      EXPECT_EQ(result, want.result);
      bool same = true;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
          for (int32_t p = 0; p < n; ++p)
            same &= out[size_t(p) * row * h + size_t(y) * row + x] ==
                    want.out[size_t(y) * w * n + x * n + p];
        for (int32_t p = 0; p < n; ++p)  // the rows' spare bytes are the host's
          for (int32_t x = w; x < row; ++x)
            same &= out[size_t(p) * row * h + size_t(y) * row + x] == 0x22;
      }
      EXPECT_TRUE(same);
      EXPECT_EQ(host.progress, want.progress);
    }
  }
}

namespace {

// The plug-in's entry point renders the record it is given as the renderer
// renders that record's pass, steps the host left unset included.
TEST(EntryPoint, draw_lines_renders_the_record_as_its_pass) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const RenderCase c = RandomCase(seed);
    const RenderResult want = RunCase(c, Renderer::Product);
    ToneHost host(c.layout);
    host.record.imageHRes = c.resolution;
    host.SetForeground(c.fore[0], c.fore[1], c.fore[2], c.fore[3]);
    host.FillInputPattern(c.seed);
    host.AbortAtCall(c.abortAt);
    if (seed % 2 == 0) {  // column steps unset, the planes delivered given
      host.record.inColumnBytes = host.record.outColumnBytes = 0;
      host.record.inHiPlane = host.record.outHiPlane = int16_t(c.layout.columnBytes - 1);
    }
    LoggingProgress bar;
    const int32_t result = DrawLines(host.record, c.settings, c.preview ? &bar : nullptr);
    ASSERT_EQ(result, want.result) << seed;
    ASSERT_TRUE(host.out == want.out) << seed;
    ASSERT_EQ(host.progress, want.progress) << seed;
    ASSERT_EQ(bar.calls, want.bar) << seed;
  }
}

}  // namespace
