// The product renderer against the literal one, over random scenarios, and
// the bytes of a fixed set of scenarios pinned so that the native and the
// Windows builds must produce the same images: each with every row of the
// kernel table that the processor runs (the scalar row on every machine).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "render/kernels.h"
#include "render/row_threads.h"
#include "render_case.h"

using qz_tone::KernelRows;
using qz_tone::RenderKernels;

namespace {

std::string Describe(const RenderCase& c) {
  const ToneLayout& l = c.layout;
  char text[320];
  std::snprintf(text, sizeof text,
                "%dx%d planes %d col %d rows %d/%d alpha %d/%d at (%d,%d) res 0x%08x lines %u "
                "rate %u angle %u moveX %u aa %u moire %u fore %u,%u,%u,%u %s",
                l.width, l.height, l.planes, l.columnBytes, l.inRowBytes, l.outRowBytes,
                l.inTransparency, l.outTransparency, l.left, l.top, uint32_t(c.resolution),
                c.settings.lines, c.settings.rate, c.settings.angle, c.settings.moveX,
                c.settings.antialias, c.settings.antiMoire, c.fore[0], c.fore[1], c.fore[2],
                c.fore[3], c.preview ? "preview" : "final");
  return text;
}

std::vector<const RenderKernels*> AllRows() {
  int32_t count = 0;
  const RenderKernels* const* rows = KernelRows(count);
  return {rows, rows + count};
}

// A suite run once per kernel row; rows the processor cannot run are skipped.
class KernelRow : public ::testing::TestWithParam<const RenderKernels*> {
 protected:
  void SetUp() override {
    if (!GetParam()->usable()) GTEST_SKIP() << "this processor has no " << GetParam()->name;
  }
  // The product with this test's row.
  RenderResult Run(RenderCase c, Renderer r) const {
    c.kernels = GetParam();
    return RunCase(c, r);
  }
};
class Differential : public KernelRow {};
class CrossBuild : public KernelRow {};

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST_P(Differential, random_scenarios_match_the_literal_renderer) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    const RenderCase c = RandomCase(seed);
    const RenderResult want = Run(c, Renderer::Reference);
    for (Renderer r : {Renderer::Product, Renderer::ProductWithoutTable}) {
      const RenderResult got = Run(c, r);
      ASSERT_EQ(got.result, want.result) << seed;
      ASSERT_EQ(got.progress, want.progress) << seed;
      ASSERT_TRUE(got.out == want.out)
          << "seed " << seed << (r == Renderer::Product ? " table" : " runs") << ": " << Describe(c)
          << "; first difference at byte " << FirstDifference(got.out, want.out);
    }
  }
}

// Larger images, so that long rows cross many periods and both sides of
// phase 0 with every direction.
TEST_P(Differential, large_images_match_the_literal_renderer) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    RenderCase c = RandomCase(seed * 7919);
    c.layout.width = 150 + int32_t(seed * 37 % 200);
    c.layout.height = 60 + int32_t(seed * 13 % 70);
    c.layout.inRowBytes = c.layout.width * c.layout.columnBytes + int32_t(seed % 3);
    c.layout.outRowBytes = c.layout.inRowBytes;
    const RenderResult want = Run(c, Renderer::Reference);
    for (Renderer r : {Renderer::Product, Renderer::ProductWithoutTable})
      ASSERT_TRUE(Run(c, r).out == want.out) << "seed " << seed << ": " << Describe(c);
  }
}

// Rows copied and painted in one sweep: layouts whose rows are shifts
// of one pattern (vertical lines and diagonals with short patterns; at other
// angles a pattern of up to a whole period of phases, which needs images of
// many more pixels than that), wide enough for many 16-byte blocks and
// pattern wraps, with padded and uneven strides; opaque pixels and pixels
// with their own transparency (four-byte RGB with transparency, and others).
TEST_P(Differential, rows_painted_in_one_sweep_match_the_literal_renderer) {
  const uint32_t angles[] = {900, 450, 1350, 1200, 1, 1799, 333, 1111};
  // planes, column bytes, existing transparency
  const int16_t layouts[][3] = {{1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {3, 4, 0}, {6, 8, 0},
                                {3, 4, 1}, {1, 2, 1}, {4, 5, 1}, {4, 4, 1}};
  uint32_t seed = 1;
  for (uint32_t angle : angles)
    for (const auto& layout : layouts)
      for (int variant = 0; variant < 6; ++variant, ++seed) {
        RenderCase c = RandomCase(seed * 31337);
        c.preview = false;
        c.abortAt = variant == 5 ? 7 : -1;
        c.settings.angle = angle;
        c.layout.planes = layout[0];
        c.layout.columnBytes = layout[1];
        c.layout.inTransparency = layout[2];
        // Over opaque pixels a transparency byte, when set, is written opaque.
        c.layout.outTransparency = layout[2] ? 1 : variant % 2;
        c.layout.width = 97 + int32_t(seed * 53 % 300);
        c.layout.height = 12;
        if (angle % 450 != 0) {
          c.resolution = Fixed((50 + seed * 7 % 100) << 16 | (seed * 4099 % 65536));
          c.settings.lines = 300 + seed * 11 % 700;
          c.layout.width = 320 + int32_t(seed % 7);
          c.layout.height = 300;
        }
        const int32_t tight = c.layout.width * c.layout.columnBytes;
        c.layout.inRowBytes = tight + int32_t(seed % 5);
        c.layout.outRowBytes = variant == 3 ? tight + 9 : c.layout.inRowBytes;
        const RenderResult want = Run(c, Renderer::Reference);
        const RenderResult got = Run(c, Renderer::Product);
        ASSERT_EQ(got.result, want.result);
        ASSERT_TRUE(got.out == want.out)
            << "seed " << seed << ": " << Describe(c) << "; first difference at byte "
            << FirstDifference(got.out, want.out);
      }
}

// Rows swept along patterns that repeat only after thousands of pixels
// (thin and thick lines at 30 degrees and others, on images large enough
// for them, and one of an odd number of bytes), grey rows of widths around
// the kernels' blocks, and images whose origin is not the page's; with
// every row of the kernel table.
TEST_P(Differential, long_patterns_and_uneven_rows_in_one_sweep_match_the_literal_renderer) {
  struct Case {
    uint32_t angle, rate;
    int16_t planes, columnBytes;
    int32_t width, height, left, top;
    uint32_t lines = 500, dpi = 350;
  };
  const Case cases[] = {
      {1200, 10, 3, 3, 400, 300, 0, 0},
      {1200, 75, 3, 3, 400, 300, 5, 3},
      {1200, 10, 1, 1, 401, 300, 0, 0},
      {1200, 40, 3, 4, 397, 302, 11, 0},
      {333, 10, 3, 3, 390, 310, 0, 7},
      {1111, 25, 1, 1, 420, 290, 17, 9},
      {900, 20, 1, 1, 31, 20, 0, 0},
      {900, 20, 1, 1, 33, 20, 3, 0},
      {900, 20, 1, 1, 65, 20, 0, 0},
      {900, 20, 1, 1, 1007, 20, 0, 0},
      {900, 20, 3, 3, 4000, 16, 0, 0, 101, 2400},  // a pattern of an odd number of bytes
      {450, 20, 1, 1, 95, 240, 9, 2},
      {1350, 60, 4, 4, 129, 240, 0, 0},
  };
  uint32_t seed = 1;
  for (const Case& k : cases) {
    RenderCase c;
    c.seed = seed++;
    c.settings = tagConfig{k.lines, k.rate, k.angle, 50, 1, 0};
    c.resolution = Fixed(k.dpi << 16);
    c.layout.planes = k.planes;
    c.layout.columnBytes = k.columnBytes;
    c.layout.outTransparency = k.columnBytes > k.planes ? 1 : 0;
    c.layout.width = k.width;
    c.layout.height = k.height;
    c.layout.left = k.left;
    c.layout.top = k.top;
    c.layout.inRowBytes = k.width * k.columnBytes + int32_t(seed % 3);
    c.layout.outRowBytes = c.layout.inRowBytes;
    c.fore[0] = 30;
    c.fore[1] = 200;
    c.fore[2] = 255;
    c.fore[3] = 90;
    const RenderResult want = Run(c, Renderer::Reference);
    const RenderResult got = Run(c, Renderer::Product);
    ASSERT_EQ(got.result, want.result);
    ASSERT_TRUE(got.out == want.out)
        << Describe(c) << "; first difference at byte " << FirstDifference(got.out, want.out);
  }
}

// A host that counts the transparency plane in `planes` gets the image of
// the usual layout (colour planes, then the transparency byte).
TEST_P(Differential, transparency_counted_in_planes_renders_as_the_usual_layout) {
  int32_t compared = 0;
  for (uint32_t seed = 1; compared < 60; ++seed) {
    RenderCase c = RandomCase(seed);
    if (!c.layout.outTransparency) continue;
    ++compared;
    const RenderResult want = Run(c, Renderer::Reference);
    c.layout.planes = int16_t(c.layout.columnBytes);
    for (Renderer r : {Renderer::Product, Renderer::ProductWithoutTable, Renderer::Reference})
      ASSERT_TRUE(Run(c, r).out == want.out) << "seed " << seed << ": " << Describe(c);
  }
}

// Thread counts the banded passes are checked at: the smallest splits and
// every core of the machine.
std::vector<int32_t> ThreadCounts() {
  const int32_t cores = int32_t(std::thread::hardware_concurrency());
  std::vector<int32_t> counts = {2, 3};
  if (cores > 3) counts.push_back(cores);
  return counts;
}

// Rows shared out among threads give the bytes, the result and the host's
// calls (progress per row in order, one abort check per row, all on the
// calling thread) of one thread, for aborts at any row too.
TEST_P(Differential, every_thread_count_gives_the_bytes_and_calls_of_one_thread) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    RenderCase c = RandomCase(seed * 2654435761u);
    if (seed % 4 == 0) c.abortAt = int32_t(seed / 4 % uint32_t(c.layout.height + 1));
    if (seed % 5 == 0) {
      c.layout.width += 150;
      c.layout.height += 40;
      c.layout.inRowBytes = c.layout.width * c.layout.columnBytes + int32_t(seed % 3);
      c.layout.outRowBytes = c.layout.inRowBytes + int32_t(seed % 7 == 0 ? 5 : 0);
    }
    const RenderResult want = Run(c, Renderer::Product);
    for (int32_t threads : ThreadCounts()) {
      c.threads = threads;
      for (Renderer r : {Renderer::Product, Renderer::ProductWithoutTable}) {
        const RenderResult got = Run(c, r);
        ASSERT_EQ(got.result, want.result) << seed << " threads " << threads;
        ASSERT_EQ(got.progress, want.progress) << seed << " threads " << threads;
        ASSERT_EQ(got.abortCalls, want.abortCalls) << seed << " threads " << threads;
        ASSERT_EQ(got.bar, want.bar) << seed << " threads " << threads;
        ASSERT_EQ(got.foreignCalls, 0) << seed << " threads " << threads;
        ASSERT_TRUE(got.out == want.out)
            << "seed " << seed << " threads " << threads << ": " << Describe(c)
            << "; first difference at byte " << FirstDifference(got.out, want.out);
      }
    }
  }
}

// A thread that cannot be started leaves its rows to the others (or all of
// them to the calling thread).
TEST_P(Differential, threads_that_fail_to_start_leave_the_rows_to_the_others) {
  RenderCase c = RandomCase(77);
  c.layout.width = 300;
  c.layout.height = 90;
  c.layout.inRowBytes = 0;
  c.layout.outRowBytes = 0;
  c.preview = false;
  const RenderResult want = Run(c, Renderer::Product);
  for (int32_t failing : {1, 2, 4}) {
    c.threads = 6;
    c.failingThreadStart = failing;
    const RenderResult got = Run(c, Renderer::Product);
    EXPECT_EQ(got.result, want.result) << failing;
    EXPECT_EQ(got.progress, want.progress) << failing;
    EXPECT_TRUE(got.out == want.out) << failing;
  }
}

// A pass large enough for the renderer to choose its own thread count (its
// starts are then timed and weighed against the rows left) gives the bytes
// and host calls of one thread: the process's first such pass and the next,
// whose starts the first has timed, and one stopped part way; on threads of
// the pass's own and on threads a run keeps.
TEST_P(Differential, passes_that_choose_their_threads_give_the_bytes_and_calls_of_one_thread) {
  RenderCase c;
  c.layout.width = 2048;
  c.layout.height = 1100;
  c.layout.planes = 3;
  c.layout.columnBytes = 4;
  c.layout.inTransparency = 1;
  c.layout.outTransparency = 1;
  c.settings = MakeSettings(500, 20, 1200, 50, 1, 0);
  c.fore[0] = 200;
  c.fore[2] = 30;
  for (int32_t abortAt : {-1, 300}) {
    c.abortAt = abortAt;
    c.threads = 1;
    const RenderResult want = Run(c, Renderer::Product);
    c.threads = 0;
    for (int32_t pass = 0; pass < 4; ++pass) {
      if (pass == 2) qz_tone::KeepRowThreads(int32_t(std::thread::hardware_concurrency()) - 1);
      const RenderResult got = Run(c, Renderer::Product);
      ASSERT_EQ(got.result, want.result) << abortAt;
      ASSERT_EQ(got.progress, want.progress) << abortAt;
      ASSERT_EQ(got.abortCalls, want.abortCalls) << abortAt;
      ASSERT_EQ(got.foreignCalls, 0) << abortAt;
      ASSERT_TRUE(got.out == want.out) << "abort at " << abortAt << ", pass " << pass;
    }
    qz_tone::EndRowThreads();
  }
}

// Planar buffers give the interleaved pass's bytes, host calls and result
// (what a stop leaves included): every plane count the vector kernels
// gather and scatter and those they leave to the scalar loops, widths
// around their steps, planes one after another or in buffers of their own,
// one buffer for both, on one thread and several, and passes large enough
// for the planes to be written around the caches (opaque ones swept plane
// by plane, and one of pixels with their own transparency, which are
// scattered: the test's rows of 1000 bytes start on 16-byte lines and
// between them, and planes of 2200 such rows line up alike).
TEST_P(Differential, planar_buffers_give_the_bytes_and_calls_of_interleaved_ones) {
  struct Case {
    int16_t planes, transparency;
    int32_t width, height, inGap, outGap;
    bool inPlace, preview;
    int32_t abortAt;
  } cases[] = {
      {1, 0, 61, 40, 0, 0, false, false, -1},     {1, 1, 61, 40, 0, 0, false, false, -1},
      {3, 0, 61, 40, 0, 0, false, false, -1},     {3, 0, 16, 40, 0, 0, false, false, -1},
      {3, 0, 17, 40, 0, 0, false, false, -1},     {3, 0, 203, 40, 64, 1000, false, false, -1},
      {3, 1, 203, 40, 0, 0, false, false, -1},    {3, 1, 61, 40, 0, 0, false, false, 25},
      {4, 0, 203, 40, 0, 0, false, false, -1},    {4, 1, 203, 40, 0, 0, false, false, -1},
      {4, 1, 61, 40, 0, 0, false, false, 25},     {3, 0, 2003, 100, 0, 0, true, false, 40},
      {3, 1, 203, 40, 0, 0, true, false, -1},     {3, 1, 203, 40, 0, 0, false, true, -1},
      {1, 1, 203, 40, 0, 0, false, true, -1},     {3, 0, 3, 40, 0, 0, false, false, 7},
      {3, 0, 203, 300, 0, 0, false, false, 30},   {3, 0, 2003, 1400, 0, 0, false, false, -1},
      {4, 0, 1001, 2100, 0, 0, false, false, -1}, {3, 1, 995, 2200, 0, 0, false, false, -1},
  };
  for (const Case& k : cases) {
    RenderCase c;
    c.layout.width = k.width;
    c.layout.height = k.height;
    c.layout.planes = k.planes;
    c.layout.columnBytes = k.planes + k.transparency;
    c.layout.inTransparency = c.layout.outTransparency = k.transparency;
    c.settings = MakeSettings(500, 20, 900, 50, 1, 0);
    c.fore[0] = 200;
    c.fore[1] = 10;
    c.fore[2] = 60;
    c.fore[3] = 90;
    c.preview = k.preview;
    c.abortAt = k.abortAt;
    for (const tagConfig& settings : {c.settings, MakeSettings(700, 35, 1200, 30, 1, 0)}) {
      c.settings = settings;
      c.threads = 1;
      const RenderResult want = Run(c, Renderer::Product);
      for (int32_t threads : {1, 3}) {
        c.threads = threads;
        c.kernels = GetParam();
        const PlanarRun got = RunPlanar(c, k.inGap, k.outGap, k.inPlace);
        const std::string what = "planes " + std::to_string(c.layout.columnBytes) + " width " +
                                 std::to_string(k.width) + " abort " + std::to_string(k.abortAt) +
                                 " threads " + std::to_string(threads) + " angle " +
                                 std::to_string(settings.angle) + (k.preview ? " preview" : "") +
                                 (k.inPlace ? " in place" : "");
        ASSERT_EQ(got.r.result, want.result) << what;
        ASSERT_TRUE(got.r.out == want.out)
            << what << "; first difference at byte " << FirstDifference(got.r.out, want.out);
        ASSERT_TRUE(got.padKept) << what;
        ASSERT_EQ(got.r.progress, want.progress) << what;
        ASSERT_EQ(got.r.abortCalls, want.abortCalls) << what;
        ASSERT_EQ(got.r.bar, want.bar) << what;
        ASSERT_EQ(got.r.foreignCalls, 0) << what;
      }
    }
  }
}

// Scenarios whose output bytes are pinned by hash: every build must give
// exactly these images (the Windows build runs this test under Wine).
// The same bytes at every thread count, too.
TEST_P(CrossBuild, pinned_scenarios_give_the_same_bytes_in_every_build) {
  std::vector<int32_t> counts = ThreadCounts();
  counts.insert(counts.begin(), 1);
  for (int32_t threads : counts) {
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      RenderCase c = RandomCase(seed * 104729);
      c.layout.width += 40;
      c.layout.height += 10;
      c.layout.inRowBytes = c.layout.width * c.layout.columnBytes;
      c.layout.outRowBytes = c.layout.inRowBytes;
      c.threads = threads;
      const RenderResult r = Run(c, Renderer::Product);
      hash = Fnv1a(r.out.data(), r.out.size(), hash);
    }
    for (uint32_t angle = 0; angle <= 1800; angle += 7) {  // every angle class at full size
      RenderCase c;
      c.layout.width = 64;
      c.layout.height = 16;
      c.settings = MakeSettings(333, 41, angle, 17, 1, 0);
      c.fore[0] = 250;
      c.fore[1] = 3;
      c.fore[2] = 90;
      c.threads = threads;
      const RenderResult r = Run(c, Renderer::Product);
      hash = Fnv1a(r.out.data(), r.out.size(), hash);
    }
    EXPECT_EQ(hash, 0x615981734103e488ull) << "threads " << threads;
  }
}

std::string RowName(const ::testing::TestParamInfo<const RenderKernels*>& info) {
  return info.param->name;
}
INSTANTIATE_TEST_SUITE_P(EveryKernelRow, Differential, ::testing::ValuesIn(AllRows()), RowName);
INSTANTIATE_TEST_SUITE_P(EveryKernelRow, CrossBuild, ::testing::ValuesIn(AllRows()), RowName);

}  // namespace
