// The operation in GEGL: the controls GIMP's generated dialog shows, any
// region or tiling GEGL renders against the whole, and the real gegl
// program against filter-host, byte for byte.
#include <gegl-paramspecs.h>
#include <gegl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gegl/tone_tile.h"
#include "image_file.h"
#include "tests/filter_host/cli_files.h"
#include "tests/filter_host/spawn.h"
#include "tests/gegl/pixels.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOperation[] = "qzlines:line-tone";

// GEGL for the whole program: its own operations, then this build's module
// (a copy installed for the user is not read), pixels kept in memory, and
// GEGL's and babl's caches (babl's conversions) the test's own, not the
// user's.
class GeglSession : public testing::Environment {
 public:
  void SetUp() override {
    SetEnvironment("GEGL_PATH", QZ_GEGL_SYSTEM_DIR);
    SetEnvironment("GEGL_SWAP", "RAM");
    const fs::path cache = fs::path(ProgramFolder()) / "gegl-test-cache";
    fs::create_directories(cache);
    SetEnvironment("XDG_CACHE_HOME", cache.string());
    gegl_init(nullptr, nullptr);
    gegl_load_module_directory(QZ_GEGL_MODULE_DIR);
  }
  void TearDown() override { gegl_exit(); }
};
const testing::Environment* const kGegl = testing::AddGlobalTestEnvironment(new GeglSession);

GParamSpec* Property(const char* name) {
  guint n = 0;
  GParamSpec** specs = gegl_operation_list_properties(kOperation, &n);
  GParamSpec* found = nullptr;
  for (guint i = 0; i < n; ++i)
    if (std::string(g_param_spec_get_name(specs[i])) == name) found = specs[i];
  g_free(specs);
  return found;
}

TEST(Operation, is_registered_with_the_keys_gimp_lists_it_by) {
  ASSERT_TRUE(gegl_has_operation(kOperation));
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "title"), "Line Tone");
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "categories"), "render:artistic");
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "position-dependent"), "true");
  EXPECT_NE(gegl_operation_get_key(kOperation, "description"), nullptr);
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "gimp:menu-path"),
               "<Image>/Filters/Render/Pattern");
}

// The dialog's controls in its units: range, default, the arrow keys' and
// the page step, decimals.
TEST(Operation, has_the_dialogs_ranges_defaults_and_steps) {
  struct Numeric {
    const char* name;
    double minimum, maximum, defaultValue, step, page;
    int digits;  // -1: an integer property
  } rows[] = {
      {"lpi", 10.0, 100.0, 50.0, 0.1, 18.0, 1},  {"rate", 5, 75, 20, 1, 14, -1},
      {"angle", -90.0, 90.0, 0.0, 0.1, 36.0, 1}, {"start", -50, 50, 0, 1, 20, -1},
      {"dpi", 1.0, 32767.0, 72.0, 1.0, 50.0, 1},
  };
  for (const Numeric& r : rows) {
    GParamSpec* p = Property(r.name);
    ASSERT_TRUE(p) << r.name;
    if (r.digits < 0) {
      ASSERT_TRUE(GEGL_IS_PARAM_SPEC_INT(p)) << r.name;
      const GParamSpecInt* v = G_PARAM_SPEC_INT(p);
      const GeglParamSpecInt* ui = GEGL_PARAM_SPEC_INT(p);
      EXPECT_EQ(v->minimum, int(r.minimum)) << r.name;
      EXPECT_EQ(v->maximum, int(r.maximum)) << r.name;
      EXPECT_EQ(v->default_value, int(r.defaultValue)) << r.name;
      EXPECT_EQ(ui->ui_step_small, int(r.step)) << r.name;
      EXPECT_EQ(ui->ui_step_big, int(r.page)) << r.name;
    } else {
      ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(p)) << r.name;
      const GParamSpecDouble* v = G_PARAM_SPEC_DOUBLE(p);
      const GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(p);
      EXPECT_DOUBLE_EQ(v->minimum, r.minimum) << r.name;
      EXPECT_DOUBLE_EQ(v->maximum, r.maximum) << r.name;
      EXPECT_DOUBLE_EQ(v->default_value, r.defaultValue) << r.name;
      EXPECT_DOUBLE_EQ(ui->ui_step_small, r.step) << r.name;
      EXPECT_DOUBLE_EQ(ui->ui_step_big, r.page) << r.name;
      EXPECT_EQ(ui->ui_digits, r.digits) << r.name;
    }
  }
  struct Flag {
    const char* name;
    bool on;
  } flags[] = {{"antialias", true}, {"anti-moire", false}};
  for (const Flag& f : flags) {
    GParamSpec* p = Property(f.name);
    ASSERT_TRUE(p && G_IS_PARAM_SPEC_BOOLEAN(p)) << f.name;
    EXPECT_EQ(G_PARAM_SPEC_BOOLEAN(p)->default_value != 0, f.on) << f.name;
  }
  GParamSpec* colour = Property("foreground");
  ASSERT_TRUE(colour && GEGL_IS_PARAM_SPEC_COLOR(colour));
  GeglColor* black = gegl_param_spec_color_get_default(colour);
  uint8_t rgb[3] = {1, 1, 1};
  gegl_color_get_pixel(black, babl_format("R'G'B' u8"), rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
}

// GEGL cannot refuse a value between the dialog's steps: it is taken at
// the nearest step.
TEST(Operation, takes_a_value_between_steps_at_the_nearest_step) {
  const GeglRectangle extent{0, 0, 96, 4};
  const std::vector<uint8_t> image = Pattern(extent.width, extent.height, 3);
  GeglBuffer* source = gegl_buffer_new(&extent, babl_format("R'G'B' u8"));
  gegl_buffer_set(source, &extent, 0, babl_format("R'G'B' u8"), image.data(), GEGL_AUTO_ROWSTRIDE);
  const auto render = [&](double lpi, double angle) {
    GeglNode* root = gegl_node_new();
    GeglNode* in =
        gegl_node_new_child(root, "operation", "gegl:buffer-source", "buffer", source, nullptr);
    GeglNode* tone = gegl_node_new_child(root, "operation", kOperation, "lpi", lpi, "angle", angle,
                                         "dpi", 300.0, nullptr);
    gegl_node_link(in, tone);
    std::vector<uint8_t> out(image.size());
    gegl_node_blit(tone, 1.0, &extent, babl_format("R'G'B' u8"), out.data(), GEGL_AUTO_ROWSTRIDE,
                   GEGL_BLIT_DEFAULT);
    g_object_unref(root);
    return out;
  };
  const std::vector<uint8_t> onStep = render(42.5, 30.0);
  EXPECT_EQ(FirstDifference(render(42.54, 30.04), onStep, extent.width, 3), "");
  EXPECT_EQ(FirstDifference(render(42.46, 29.96), onStep, extent.width, 3), "");
  // The next step of the angle draws other lines.
  EXPECT_NE(FirstDifference(render(42.5, 30.1), onStep, extent.width, 3), "");
  g_object_unref(source);
}

// A source of another model (here luma and chroma, as some loaders give)
// is toned in RGB, not taken for grey because its model starts with Y.
TEST(Operation, tones_a_colour_source_of_another_model_in_colour) {
  const GeglRectangle extent{0, 0, 64, 8};
  GeglBuffer* source = gegl_buffer_new(&extent, babl_format("Y'CbCr u8"));
  std::vector<uint8_t> rgb(size_t(extent.width) * extent.height * 3, 0);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 220;
  gegl_buffer_set(source, &extent, 0, babl_format("R'G'B' u8"), rgb.data(), GEGL_AUTO_ROWSTRIDE);
  GeglNode* root = gegl_node_new();
  GeglNode* in =
      gegl_node_new_child(root, "operation", "gegl:buffer-source", "buffer", source, nullptr);
  GeglNode* tone = gegl_node_new_child(root, "operation", kOperation, "rate", 5, nullptr);
  gegl_node_link(in, tone);
  std::vector<uint8_t> out(rgb.size());
  gegl_node_blit(tone, 1.0, &extent, babl_format("R'G'B' u8"), out.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  g_object_unref(root);
  g_object_unref(source);
  int reddish = 0;
  for (size_t i = 0; i < out.size(); i += 3) reddish += out[i] > out[i + 1] + 100;
  EXPECT_GT(reddish, extent.width * extent.height / 2);
}

// The layouts the operation works in, as GEGL names them.
struct Layout {
  const char* format;
  int32_t bytes;
};
const Layout kLayouts[] = {{"Y' u8", 1}, {"Y'A u8", 2}, {"R'G'B' u8", 3}, {"R'G'B'A u8", 4}};

// The tone as one piece over the whole extent, the operation's settings
// set below.
qzgegl::TileTone ToneAt300(const Layout& l) {
  qzgegl::TileTone tone;
  tone.settings = {425, 30, 1200, 67, 1, 0};
  tone.resolution = 300;
  tone.colours = l.bytes <= 2 ? 1 : 3;
  tone.alpha = l.bytes % 2 == 0;
  tone.fore[0] = tone.colours == 1 ? qzgegl::GreyOf(0x80, 0x33, 0xe6) : 0x80;
  tone.fore[1] = 0x33;
  tone.fore[2] = 0xe6;
  return tone;
}

std::vector<uint8_t> Reference(const Layout& l, const GeglRectangle& extent,
                               const std::vector<uint8_t>& image) {
  const qzgegl::TileTone tone = ToneAt300(l);
  std::vector<uint8_t> out = image;
  qzgegl::PaintTile(tone, extent.x, extent.y, extent.width, extent.height, out.data(),
                    extent.width * l.bytes);
  return out;
}

struct Graph {
  GeglNode* root = nullptr;
  GeglNode* tone = nullptr;
  GeglBuffer* source = nullptr;
  ~Graph() {
    if (root) g_object_unref(root);
    if (source) g_object_unref(source);
  }
};

// The operation over a buffer of `image`'s pixels, stored in `stored` (by
// default the layout's own format).
void Build(Graph& g, const Layout& l, const GeglRectangle& extent,
           const std::vector<uint8_t>& image, const char* stored = nullptr) {
  const Babl* format = babl_format(l.format);
  g.source = gegl_buffer_new(&extent, stored ? babl_format(stored) : format);
  gegl_buffer_set(g.source, &extent, 0, format, image.data(), GEGL_AUTO_ROWSTRIDE);
  g.root = gegl_node_new();
  GeglNode* in =
      gegl_node_new_child(g.root, "operation", "gegl:buffer-source", "buffer", g.source, nullptr);
  GeglColor* fg = gegl_color_new("#8033e6");
  g.tone = gegl_node_new_child(g.root, "operation", kOperation, "lpi", 42.5, "rate", 30, "angle",
                               30.0, "start", 17, "dpi", 300.0, "foreground", fg, nullptr);
  g_object_unref(fg);
  gegl_node_link(in, g.tone);
}

std::vector<uint8_t> Blit(const Graph& g, const Layout& l, const GeglRectangle& r) {
  std::vector<uint8_t> out(size_t(r.width) * r.height * l.bytes);
  gegl_node_blit(g.tone, 1.0, &r, babl_format(l.format), out.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  return out;
}

std::vector<uint8_t> Crop(const std::vector<uint8_t>& whole, const GeglRectangle& extent,
                          const GeglRectangle& r, int32_t bytes) {
  std::vector<uint8_t> out;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    const size_t at = (size_t(y - extent.y) * extent.width + size_t(r.x - extent.x)) * bytes;
    out.insert(out.end(), whole.begin() + long(at),
               whole.begin() + long(at + size_t(r.width) * bytes));
  }
  return out;
}

class OperationIn : public testing::TestWithParam<int> {};

// GEGL asks for regions of any size and place; each must be the same
// pixels of the whole, with the pattern anchored to the origin of the
// buffer's coordinates, not to the corner of its extent.
TEST_P(OperationIn, renders_any_region_as_the_same_pixels_of_the_whole) {
  const Layout& l = kLayouts[GetParam()];
  for (const GeglRectangle extent :
       {GeglRectangle{0, 0, 203, 141}, GeglRectangle{30, 20, 203, 141}}) {
    const std::vector<uint8_t> image = Pattern(extent.width, extent.height, l.bytes);
    const std::vector<uint8_t> whole = Reference(l, extent, image);
    Graph g;
    Build(g, l, extent, image);
    const int32_t x = extent.x, y = extent.y;
    const GeglRectangle regions[] = {
        extent,
        {x, y, 1, 1},
        {x + 37, y + 11, 50, 23},
        {x + 127, y + 63, 2, 2},  // across tile corners
        {x + 63, y, 3, extent.height},
        {x + extent.width - 7, y + extent.height - 3, 7, 3},
    };
    for (const GeglRectangle& r : regions)
      EXPECT_EQ(FirstDifference(Blit(g, l, r), Crop(whole, extent, r, l.bytes), r.width, l.bytes),
                "")
          << l.format << ", extent at " << x << "," << y << ", region " << r.x << "," << r.y << " "
          << r.width << "x" << r.height;
  }
}

// A source of higher precision that holds 8-bit values exactly (GIMP's
// float images of 8-bit pictures) is toned as the 8-bit image is.
TEST_P(OperationIn, tones_a_float_source_as_its_8_bit_values) {
  const Layout& l = kLayouts[GetParam()];
  const char* const stored[] = {"Y' float", "Y'A float", "R'G'B' float", "R'G'B'A float"};
  const GeglRectangle extent{0, 0, 150, 70};
  const std::vector<uint8_t> image = Pattern(extent.width, extent.height, l.bytes);
  Graph g;
  Build(g, l, extent, image, stored[GetParam()]);
  EXPECT_EQ(FirstDifference(Blit(g, l, extent), Reference(l, extent, image), extent.width, l.bytes),
            "")
      << stored[GetParam()];
}

// Small tiles and chunks on several threads: the whole is the same.
TEST_P(OperationIn, renders_small_tiles_on_several_threads_as_the_whole) {
  const Layout& l = kLayouts[GetParam()];
  const GeglRectangle extent{0, 0, 203, 141};
  const std::vector<uint8_t> image = Pattern(extent.width, extent.height, l.bytes);
  GeglConfig* config = gegl_config();
  gint threads = 0, tileWidth = 0, tileHeight = 0, chunk = 0;
  g_object_get(config, "threads", &threads, "tile-width", &tileWidth, "tile-height", &tileHeight,
               "chunk-size", &chunk, nullptr);
  g_object_set(config, "threads", 4, "tile-width", 16, "tile-height", 8, "chunk-size", 300,
               nullptr);
  std::vector<uint8_t> tiled;
  {
    Graph g;
    Build(g, l, extent, image);
    tiled = Blit(g, l, extent);
  }
  g_object_set(config, "threads", threads, "tile-width", tileWidth, "tile-height", tileHeight,
               "chunk-size", chunk, nullptr);
  EXPECT_EQ(FirstDifference(tiled, Reference(l, extent, image), extent.width, l.bytes), "")
      << l.format;
}

// Zoomed out, GIMP renders from a mipmap level: the image halved (level
// 1), on which the same lines are half as many pixels apart, that is, the
// tone at half the resolution over the halved image.
TEST_P(OperationIn, renders_a_halved_level_as_the_tone_at_half_the_resolution) {
  const Layout& l = kLayouts[GetParam()];
  const GeglRectangle extent{0, 0, 202, 140};
  const std::vector<uint8_t> image = Pattern(extent.width, extent.height, l.bytes);
  Graph g;
  Build(g, l, extent, image);
  GeglConfig* config = gegl_config();
  gboolean mipmaps = FALSE;
  g_object_get(config, "mipmap-rendering", &mipmaps, nullptr);
  g_object_set(config, "mipmap-rendering", TRUE, nullptr);
  const GeglRectangle half{0, 0, extent.width / 2, extent.height / 2};
  std::vector<uint8_t> zoomed(size_t(half.width) * half.height * l.bytes);
  gegl_node_blit(g.tone, 0.5, &half, babl_format(l.format), zoomed.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  g_object_set(config, "mipmap-rendering", mipmaps, nullptr);
  std::vector<uint8_t> halved(zoomed.size());
  gegl_buffer_get(g.source, &half, 0.5, babl_format(l.format), halved.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  qzgegl::TileTone tone = ToneAt300(l);
  tone.resolution = 150;
  qzgegl::PaintTile(tone, 0, 0, half.width, half.height, halved.data(), half.width * l.bytes);
  EXPECT_EQ(FirstDifference(zoomed, halved, half.width, l.bytes), "") << l.format;
}

std::string LayoutName(const testing::TestParamInfo<int>& info) {
  const char* const names[] = {"grey", "grey_alpha", "rgb", "rgba"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Layouts, OperationIn, testing::Range(0, 4), LayoutName);

// The real gegl program on PNG files against filter-host running the
// plug-in on the same files, settings and resolution.
struct ToneRun {
  const char* lpi;
  const char* rate;
  const char* angle;
  const char* start;
  bool antialias;
  bool antiMoire;
  const char* dpi;
  const char* foreground;
};

// Defaults; rulings from 10 to 100 lines per inch; angles on the table
// (0, 90, -90) and off it on both sides; the start at both ends;
// thresholded; rounded to whole pixels; periods from under 2 to 200
// pixels; grey and coloured foregrounds.
const ToneRun kRuns[] = {
    {"50", "20", "0", "0", true, false, "72", "#000000"},
    {"42.5", "30", "-45", "0", true, false, "300", "#8033e6"},
    {"100", "75", "90", "-50", false, false, "100", "#ffffff"},
    {"10", "5", "30", "17", true, true, "350", "#ff0000"},
    {"20", "50", "-90", "50", true, false, "4000", "#204060"},
    {"65.3", "45", "-89.9", "-13", false, true, "600", "#7f7f7f"},
    {"33.3", "62", "12.5", "33", true, false, "1200", "#00c000"},
};

class GeglProgramAgainstFilterHost : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::string(QZ_GEGL_PROGRAM).empty()) GTEST_SKIP() << "no gegl program";
    dir_ = fs::path(ProgramFolder()) / "gegl-program-tests" / LayoutNames()[GetParam()];
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The child finds this build's operation and GEGL's own; its cache
    // folder is the test's.
    SetEnvironment("GEGL_PATH", std::string(QZ_GEGL_MODULE_DIR) + ":" + QZ_GEGL_SYSTEM_DIR);
    SetEnvironment("XDG_CACHE_HOME", dir_.string());
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }
  static const char* const* LayoutNames() {
    static const char* const names[] = {"grey", "grey_alpha", "rgb", "rgba"};
    return names;
  }
  fs::path dir_;
};

Image Read(const fs::path& p) {
  Image img;
  std::string error;
  EXPECT_TRUE(ReadPngFile(p.string(), img, error)) << p << ": " << error;
  return img;
}

TEST_P(GeglProgramAgainstFilterHost, writes_the_plug_ins_bytes) {
  const int32_t channels = kLayouts[GetParam()].bytes;
  Image input;
  input.width = 173;
  input.height = 131;
  input.channels = channels;
  input.pixels = Pattern(input.width, input.height, channels);
  const fs::path in = dir_ / "in.png";
  WriteBytes(in, EncodePng(input));
  int n = 0;
  for (const ToneRun& r : kRuns) {
    const std::string tag = std::to_string(n++);
    const fs::path byGegl = dir_ / ("gegl-" + tag + ".png");
    const fs::path byHost = dir_ / ("filter-host-" + tag + ".png");
    const ProgramResult gegl =
        RunProgram(QZ_GEGL_PROGRAM,
                   {"--", "gegl:load", "path=" + in.string(), "qzlines:line-tone",
                    std::string("lpi=") + r.lpi, std::string("rate=") + r.rate,
                    std::string("angle=") + r.angle, std::string("start=") + r.start,
                    std::string("antialias=") + (r.antialias ? "true" : "false"),
                    std::string("anti-moire=") + (r.antiMoire ? "true" : "false"),
                    std::string("dpi=") + r.dpi, std::string("foreground=") + r.foreground,
                    "gegl:png-save", "path=" + byGegl.string(), "bitdepth=8"},
                   dir_.string());
    ASSERT_EQ(gegl.exitCode, 0) << gegl.err;
    const ProgramResult host =
        RunProgram(QZ_FILTER_HOST, {"run",          QZ_PLUGIN_MODULE,
                                    in.string(),    byHost.string(),
                                    "--lpi",        r.lpi,
                                    "--rate",       r.rate,
                                    "--angle",      r.angle,
                                    "--start",      r.start,
                                    "--antialias",  r.antialias ? "on" : "off",
                                    "--anti-moire", r.antiMoire ? "on" : "off",
                                    "--dpi",        r.dpi,
                                    "--foreground", r.foreground},
                   dir_.string());
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const Image a = Read(byGegl), b = Read(byHost);
    ASSERT_EQ(a.channels, channels) << "run " << tag;
    ASSERT_EQ(b.channels, channels) << "run " << tag;
    ASSERT_NE(b.pixels, input.pixels) << "run " << tag << ": the tone paints something";
    EXPECT_EQ(FirstDifference(a.pixels, b.pixels, input.width, channels), "")
        << "run " << tag << ": lpi " << r.lpi << ", angle " << r.angle << ", dpi " << r.dpi;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeglProgramAgainstFilterHost, testing::Range(0, 4), LayoutName);

}  // namespace
