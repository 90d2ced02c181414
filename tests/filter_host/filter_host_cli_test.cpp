// filter-host through its command line: the built program, the built
// plug-in, real files. Each run is compared with what the host library
// produces when it runs the plug-in directly with the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli_files.h"
#include "file_util.h"
#include "fixture_png.h"
#include "image_file.h"
#include "preset.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "spawn.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Through the front end's own UTF-8 file opening: the C++ streams of the
// Windows build take ANSI names only.
std::string ReadText(const fs::path& p) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(Utf8Of(p), bytes, size_t(1) << 30, error))
    return "(unreadable: " + error + ")";
  return std::string(bytes.begin(), bytes.end());
}

// A test image of the given layout with some structure in every channel.
Image Gradient(int32_t w, int32_t h, int32_t channels) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(size_t(w) * h * channels);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < channels; ++c)
        img.pixels[(size_t(y) * w + x) * channels + c] = uint8_t((x * 5 + y * 3 + c * 60) & 0xFF);
  if (channels == 2 || channels == 4)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        img.pixels[(size_t(y) * w + x) * channels + channels - 1] =
            uint8_t(x < w / 2 ? 0 : 128 + y);
  return img;
}

class FilterHost : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(bin_) / "filter-host-tests" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string Path(const std::string& name) const { return Utf8Of(dir_ / FromUtf8(name)); }
  std::string Plugin() const { return Utf8Of(fs::path(bin_) / kPlugin); }

  ProgramResult Run(std::vector<std::string> args) {
    return RunProgram((fs::path(bin_) / kProgram).string(), args, dir_.string());
  }
  ProgramResult RunFilter(const std::string& in, const std::string& out,
                          std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"run", Plugin(), Path(in), Path(out)};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args);
  }

  void WriteImage(const std::string& name, const Image& img) {
    WriteBytes(dir_ / FromUtf8(name), EncodePng(img));
  }
  Image ReadImage(const std::string& name) {
    Image img;
    std::string error;
    EXPECT_TRUE(ReadPngFile(Path(name), img, error)) << name << ": " << error;
    return img;
  }

  // The files of the test's folder other than the inputs named.
  std::vector<std::string> Leftovers(std::initializer_list<std::string> inputs) {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = Utf8Of(e.path().filename());
      if (std::find(inputs.begin(), inputs.end(), n) == inputs.end()) extra.push_back(n);
    }
    return extra;
  }

  // The host library's own run of the plug-in on `img`, with the settings
  // filter-host is expected to play back.
  qzhost::Image Direct(const Image& img, const qzhost::Descriptor& settings,
                       const std::function<void(qzhost::Document&)>& adjust = {}) {
    qzhost::LoadResult loaded = qzhost::PluginModule::Load(Plugin());
    EXPECT_TRUE(loaded) << loaded.message;
    if (!loaded) return {};
    qzhost::HostOptions o;
    qzhost::Document& d = o.document;
    const int32_t colour = img.channels == 2 || img.channels == 4 ? img.channels - 1 : img.channels;
    d.image = qzhost::Image(img.width, img.height, img.channels);
    d.image.pixels = img.pixels;
    d.imageMode = colour == 1 ? plugInModeGrayScale : plugInModeRGBColor;
    const bool alpha = colour != img.channels;
    d.inLayerPlanes = int16_t(alpha ? colour : 0);
    d.inTransparencyMask = int16_t(alpha ? 1 : 0);
    d.inNonLayerPlanes = int16_t(alpha ? 0 : colour);
    d.planesExcludeTransparency = alpha;
    if (adjust) adjust(d);
    o.scripting.descriptor = settings;
    o.scripting.playInfo = plugInDialogSilent;
    qzhost::HostSession session(*loaded.module, o);
    const qzhost::RunReport report = session.Run();
    EXPECT_EQ(report.result, 0);
    EXPECT_TRUE(session.Problems().empty());
    return session.CurrentDocument().image;
  }

  static qzhost::Descriptor Defaults() {
    qzhost::Descriptor d;
    d.Integer(Code("Lins"), 500).Integer(Code("Rate"), 20).Integer(Code("Angl"), 900);
    d.Integer(Code("Movx"), 50).Boolean(Code("Anti"), 1).Boolean(Code("Moir"), 0);
    return d;
  }

  static void ExpectSamePixels(const Image& got, const qzhost::Image& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.channels, want.planes);
    for (size_t i = 0; i < got.pixels.size(); ++i) {
      if (got.pixels[i] == want.pixels[i]) continue;
      const size_t px = i / size_t(got.channels);
      FAIL() << "first difference at x " << px % size_t(got.width) << ", y "
             << px / size_t(got.width) << ", channel " << i % size_t(got.channels) << ": "
             << int(got.pixels[i]) << " instead of " << int(want.pixels[i]);
    }
  }

  std::string bin_;
  fs::path dir_;
};

TEST_F(FilterHost, info_lists_what_the_plugin_declares) {
  ProgramResult r = Run({"info", Plugin()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Windows text output ends its lines with CR LF.
  std::erase(r.out, '\r');
  EXPECT_EQ(r.err, "");
  // The first line names the file given; the rest must match exactly.
  const std::string expected = ReadText(fs::path(bin_) / "filter-host-expected-info.txt");
  const size_t firstLine = r.out.find('\n');
  ASSERT_NE(firstLine, std::string::npos);
  EXPECT_EQ(r.out.substr(0, firstLine), "plug-in:            " + Plugin());
  EXPECT_EQ(r.out.substr(firstLine + 1), expected);

  // The last line carries the build's version, as --version does.
  ProgramResult version = Run({"--version"});
  ASSERT_EQ(version.exitCode, 0) << version.err;
  std::erase(version.out, '\r');
  const std::string infoVersion = "filter-host version: ";
  const size_t at = r.out.rfind(infoVersion);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ("filter-host " + r.out.substr(at + infoVersion.size()), version.out);
}

// The image gives the resolution otherwise assumed, so that nothing is to
// be said about it.
Image At72Dpi(Image img) {
  img.resolution = 72;
  return img;
}

TEST_F(FilterHost, a_run_writes_what_the_host_library_produces_directly) {
  const Image input = At72Dpi(Gradient(90, 60, 3));
  WriteImage("in.png", input);
  const ProgramResult r =
      RunFilter("in.png", "out.png", {"--param", "Lines=250", "--param", "Rate=40"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "progress is drawn only on a terminal";
  qzhost::Descriptor settings;
  settings.Integer(Code("Lins"), 250).Integer(Code("Rate"), 40);
  ExpectSamePixels(ReadImage("out.png"), Direct(input, settings));
}

// Pages large enough for the PNG codec's threads (several bands out, two
// threads in) and for the image to be the plug-in's input: the same pixels
// as the host library's own copying run, and the same bytes on one thread.
TEST_F(FilterHost, a_large_page_writes_what_the_host_library_produces_directly) {
  for (const int32_t channels : {3, 4}) {
    const Image input = Gradient(1200, 700, channels);
    WriteImage("in.png", input);
    const ProgramResult r = RunFilter("in.png", "out.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSamePixels(ReadImage("out.png"), Direct(input, Defaults()));
    SetEnvironment("QZ_PNG_THREADS", "1");
    const ProgramResult one = RunFilter("in.png", "one.png");
    UnsetEnvironment("QZ_PNG_THREADS");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(ReadText(dir_ / "one.png") == ReadText(dir_ / "out.png")) << channels;
  }
}

TEST_F(FilterHost, without_settings_the_defaults_are_played_back_at_the_files_resolution) {
  Image input = Gradient(80, 50, 1);
  input.resolution = 300;
  WriteImage("in.png", input);
  const ProgramResult r = RunFilter("in.png", "out.png", {"--save-preset", Path("p.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image out = ReadImage("out.png");
  EXPECT_EQ(out.resolution, 300.0);
  ExpectSamePixels(out, Direct(input, Defaults(),
                               [](qzhost::Document& d) { d.imageHRes = d.imageVRes = 300 << 16; }));
  Preset p;
  std::string error;
  ASSERT_TRUE(ParsePreset(ReadText(dir_ / "p.json"), p, error)) << error;
  ASSERT_EQ(p.items.size(), 6u);
  EXPECT_EQ(p.items[0].key, Code("Lins"));
  EXPECT_EQ(p.items[0].value, 500);
}

TEST_F(FilterHost, parameters_by_name_and_by_key_reach_the_plugin_alike) {
  WriteImage("in.png", Gradient(64, 40, 3));
  const ProgramResult byName =
      RunFilter("in.png", "a.png",
                {"--param", "Lines=425", "--param", "antialiasing=false", "--param", "Angle=1350",
                 "--save-preset", Path("a.json")});
  ASSERT_EQ(byName.exitCode, 0) << byName.err;
  const ProgramResult byKey = RunFilter("in.png", "b.png",
                                        {"--param", "Lins=425", "--param", "Anti=0", "--param",
                                         "Angl=1350", "--save-preset", Path("b.json")});
  ASSERT_EQ(byKey.exitCode, 0) << byKey.err;
  EXPECT_EQ(ReadText(dir_ / "a.png"), ReadText(dir_ / "b.png"));
  const std::string preset = ReadText(dir_ / "a.json");
  EXPECT_EQ(preset, ReadText(dir_ / "b.json"));
  // What the plug-in recorded at finish holds the values given.
  EXPECT_NE(
      preset.find("\"key\": \"Lins\", \"name\": \"Lines\", \"type\": \"long\", \"value\": 425"),
      std::string::npos)
      << preset;
  EXPECT_NE(preset.find("\"key\": \"Anti\", \"name\": \"Antialiasing\", \"type\": \"bool\", "
                        "\"value\": false"),
            std::string::npos)
      << preset;
  EXPECT_NE(preset.find("\"value\": 1350"), std::string::npos) << preset;
}

TEST_F(FilterHost, a_saved_preset_replays_to_identical_bytes) {
  WriteImage("in.png", Gradient(70, 45, 4));
  const ProgramResult first =
      RunFilter("in.png", "first.png",
                {"--param", "Rate=60", "--param", "MoveX=20", "--param", "AntiMoire=true",
                 "--param", "Lines=5000", "--save-preset", Path("p.json")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The plug-in clamps: the recorded ruling is its maximum, not the 5000 given.
  EXPECT_NE(ReadText(dir_ / "p.json").find("\"value\": 1000"), std::string::npos);
  const ProgramResult replay = RunFilter(
      "in.png", "replay.png", {"--preset", Path("p.json"), "--save-preset", Path("again.json")});
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_EQ(ReadText(dir_ / "first.png"), ReadText(dir_ / "replay.png"));
  EXPECT_EQ(ReadText(dir_ / "p.json"), ReadText(dir_ / "again.json"));
}

TEST_F(FilterHost, rgba_keeps_its_alpha_as_the_transparency_plane_and_lines_raise_it) {
  const Image input = Gradient(96, 64, 4);
  WriteImage("in.png", input);
  const ProgramResult r = RunFilter("in.png", "out.png", {"--param", "Rate=50"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image out = ReadImage("out.png");
  ASSERT_EQ(out.channels, 4);
  qzhost::Descriptor settings;
  settings.Integer(Code("Rate"), 50);
  ExpectSamePixels(out, Direct(input, settings));
  // Compositing is "over": a painted pixel's transparency never falls, an
  // untouched pixel keeps its own, and the lines make transparent pixels
  // partly opaque.
  size_t raised = 0;
  for (size_t i = 3; i < out.pixels.size(); i += 4) {
    EXPECT_GE(out.pixels[i], input.pixels[i]) << "pixel " << i / 4;
    if (out.pixels[i] > input.pixels[i]) ++raised;
    if (out.pixels[i] == input.pixels[i] && input.pixels[i] != 255) {
      for (size_t c = 1; c <= 3; ++c) EXPECT_EQ(out.pixels[i - c], input.pixels[i - c]);
    }
  }
  EXPECT_GT(raised, 0u) << "the lines changed no transparency";
}

TEST_F(FilterHost, a_mask_leaves_unselected_pixels_untouched) {
  const Image input = Gradient(80, 60, 3);
  WriteImage("in.png", input);
  Image mask;
  mask.width = 80;
  mask.height = 60;
  mask.channels = 1;
  mask.pixels.resize(80 * 60);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x) mask.pixels[size_t(y) * 80 + x] = x < 40 ? 0 : 255;
  WriteImage("mask.png", mask);
  const ProgramResult r = RunFilter("in.png", "out.png", {"--mask", Path("mask.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image out = ReadImage("out.png");
  ExpectSamePixels(out, Direct(input, Defaults(), [&](qzhost::Document& d) {
                     d.selection = qzhost::Image(80, 60, 1);
                     d.selection->pixels = mask.pixels;
                   }));
  const qzhost::Image unmasked = Direct(input, Defaults());
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * 80 + x) * 3 + c;
        const uint8_t want = x < 40 ? input.pixels[i] : unmasked.pixels[i];
        ASSERT_EQ(out.pixels[i], want) << "x " << x << ", y " << y << ", channel " << c;
      }
}

TEST_F(FilterHost, a_rectangle_limits_the_filter_and_a_grey_image_takes_the_colours_luminance) {
  const Image input = Gradient(50, 40, 1);
  WriteImage("in.png", input);
  const ProgramResult r = RunFilter(
      "in.png", "out.png", {"--rect", "10,5,100,20", "--foreground", "#FF0000", "--dpi", "150"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image out = ReadImage("out.png");
  ASSERT_EQ(out.channels, 1);
  EXPECT_EQ(out.resolution, 150.0);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 50; ++x) {
      if (x < 10 || y < 5 || y >= 25) {
        ASSERT_EQ(out.pixels[size_t(y) * 50 + x], input.pixels[size_t(y) * 50 + x])
            << "x " << x << ", y " << y << " lies outside the rectangle";
      }
    }
  }
  // The rectangle clipped to the image; pure red's luminance is 76.
  ExpectSamePixels(out, Direct(input, Defaults(), [](qzhost::Document& d) {
                     d.filterRect = Rect16{5, 10, 25, 50};
                     d.foreColor[0] = 76;
                     d.imageHRes = d.imageVRes = 150 << 16;
                   }));
}

TEST_F(FilterHost, the_abort_path_cancels_the_run_and_writes_nothing) {
  WriteImage("in.png", Gradient(60, 60, 3));
  SetEnvironment("FILTER_HOST_TEST_INTERRUPT_AT", "3");
  const ProgramResult r = RunFilter("in.png", "out.png", {"--save-preset", Path("p.json")});
  UnsetEnvironment("FILTER_HOST_TEST_INTERRUPT_AT");
#if defined(_WIN32)
  EXPECT_EQ(r.exitCode, 3) << r.err;  // Windows keeps the exit status of a cancelled run
#else
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << "ends by SIGINT\n" << r.err;
#endif
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_EQ(Leftovers({"in.png"}), std::vector<std::string>{});
}

// The setting options reach the plug-in as the values the dialog stores
// for what it shows; names, keys and options in any case.
TEST_F(FilterHost, setting_options_in_the_dialogs_units_draw_what_the_raw_values_draw) {
  WriteImage("in.png", At72Dpi(Gradient(64, 40, 3)));
  const ProgramResult units =
      RunFilter("in.png", "units.png",
                {"--lpi", "42.5", "--RATE", "30", "--angle", "-45", "--start", "10", "--antialias",
                 "off", "--anti-moire", "on"});
  ASSERT_EQ(units.exitCode, 0) << units.err;
  EXPECT_EQ(units.err, "");
  const ProgramResult raw =
      RunFilter("in.png", "raw.png",
                {"--param", "LINES=425", "--param", "rate=30", "--param", "angl=450", "--param",
                 "MOVX=60", "--param", "anti=false", "--param", "Moir=true"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(ReadText(dir_ / "units.png"), ReadText(dir_ / "raw.png"));

  const struct {
    std::vector<std::string> options;
    std::vector<std::string> says;
  } refused[] = {
      {{"--lpi", "120"}, {"--lpi 120", "10.0 to 100.0 lines per inch"}},
      {{"--angle", "-91"}, {"-90.0 to 90.0 degrees"}},
      {{"--lpi", "60", "--param", "lins=600"}, {"--lpi 60", "both set Lines"}},
      {{"--param", "Lnes=600"}, {"did you mean Lines?"}},
      {{"--param", "Angel=450"}, {"did you mean Angle?"}},
      {{"--anti-moir", "on"}, {"did you mean --anti-moire?"}},
  };
  for (const auto& c : refused) {
    const ProgramResult r = RunFilter("in.png", "out.png", c.options);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.options) << "\n" << r.err;
    for (const std::string& say : c.says)
      EXPECT_NE(r.err.find(say), std::string::npos)
          << testing::PrintToString(c.options) << ": '" << say << "' not in: " << r.err;
  }
  EXPECT_EQ(Leftovers({"in.png", "units.png", "raw.png"}), std::vector<std::string>{});
}

// A raw value the plug-in clamps still runs, clamped, and says so.
TEST_F(FilterHost, a_raw_value_the_plugin_clamps_is_reported) {
  WriteImage("in.png", At72Dpi(Gradient(40, 30, 1)));
  const ProgramResult clamped = RunFilter("in.png", "clamped.png", {"--param", "Lines=60"});
  ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
  EXPECT_NE(clamped.err.find("--param Lines=60: below the range 100 to 1000"), std::string::npos)
      << clamped.err;
  EXPECT_NE(clamped.err.find("uses 100, 10.0 lines per inch"), std::string::npos) << clamped.err;
  EXPECT_NE(clamped.err.find("--lpi"), std::string::npos) << clamped.err;
  const ProgramResult edge = RunFilter("in.png", "edge.png", {"--param", "Lines=100"});
  ASSERT_EQ(edge.exitCode, 0) << edge.err;
  EXPECT_EQ(edge.err, "") << "a value in range is not reported";
  EXPECT_EQ(ReadText(dir_ / "clamped.png"), ReadText(dir_ / "edge.png"));

  const ProgramResult negative = RunFilter("in.png", "negative.png", {"--param", "Angle=-45"});
  ASSERT_EQ(negative.exitCode, 0) << negative.err;
  EXPECT_NE(negative.err.find("uses 1800, 90.0 degrees"), std::string::npos) << negative.err;

  // A preset's value is reported the same way, unless an option replaces it.
  const std::string preset =
      "{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 60}]}";
  WriteBytes(dir_ / "p.json", std::vector<uint8_t>(preset.begin(), preset.end()));
  const ProgramResult fromPreset = RunFilter("in.png", "preset.png", {"--preset", Path("p.json")});
  ASSERT_EQ(fromPreset.exitCode, 0) << fromPreset.err;
  EXPECT_NE(fromPreset.err.find("p.json': Lins=60: below the range"), std::string::npos)
      << fromPreset.err;
  const ProgramResult replaced =
      RunFilter("in.png", "replaced.png", {"--preset", Path("p.json"), "--lpi", "10"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(replaced.err, "");
  EXPECT_EQ(ReadText(dir_ / "replaced.png"), ReadText(dir_ / "edge.png"));
}

// --verbose at 300 dpi: the period and line width the renderer computes, and
// the ruling they give, with and without anti-moire rounding.
TEST_F(FilterHost, verbose_reports_the_tone_drawn_at_the_images_resolution) {
  Image input = Gradient(60, 40, 3);
  input.resolution = 300;
  WriteImage("in.png", input);
  const struct {
    const char* lpi;
    const char* antiMoire;
    const char* period;
    const char* ruling;
  } cases[] = {
      {"60", "off", "period 5.000 px, line width 1.000 px", "ruling drawn 60.00 lines per inch"},
      {"60", "on", "period 5.000 px, line width 1.000 px", "ruling drawn 60.00 lines per inch"},
      {"55", "off", "period 5.500 px, line width 1.125 px", "ruling drawn 54.55 lines per inch"},
      {"55", "on", "period 5.000 px, line width 1.000 px", "ruling drawn 60.00 lines per inch"},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        RunFilter("in.png", "out.png", {"--lpi", c.lpi, "--anti-moire", c.antiMoire, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string asked = std::string("tone: 300.00 dpi; asked ") + c.lpi + ".0 lines per inch";
    for (const std::string& say : {asked, std::string(c.period), std::string(c.ruling)})
      EXPECT_NE(r.err.find(say), std::string::npos)
          << c.lpi << " lpi, anti-moire " << c.antiMoire << ": '" << say << "' not in " << r.err;
  }
}

TEST_F(FilterHost, help_is_printed_for_each_command) {
  const ProgramResult all = Run({"help"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const ProgramResult run = Run({"run", "--help"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Run({"help", "run"}).out, run.out);
  EXPECT_NE(run.out.find("--lpi N"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Lines (Lins)"), std::string::npos) << run.out;
  EXPECT_NE(all.out.find("filter-host help [COMMAND]"), std::string::npos) << all.out;
  const ProgramResult info = Run({"info", "--help"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("usage: filter-host info [PLUGIN]"), std::string::npos) << info.out;
  EXPECT_EQ(info.err, "");
  const ProgramResult typo = Run({"hepl"});
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_NE(typo.err.find("did you mean help?"), std::string::npos) << typo.err;
}

// Every refusal: its exit status, a message that names the file or the
// argument and the reason, and no output file (nor a temporary one) left.
TEST_F(FilterHost, refusals_give_their_exit_status_and_reason_and_write_nothing) {
  WriteImage("in.png", Gradient(20, 20, 3));
  WriteImage("small-mask.png", Gradient(10, 10, 1));
  WriteBytes(dir_ / "corrupt.png",
             {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,   0,   0,   13, 'I', 'H', 'D',
              'R',  0,   0,   0,   4,    0,    0,    0,    4,   8,   2,   0,  0,   0,   1,
              2,    3,   4,   0,   0,    0,    9,    'I',  'D', 'A', 'T', 1,  2,   3});
  WriteBytes(dir_ / "text.png", {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(dir_ / "deep.png", FixturePng(4, 4, 16, 2, 4 * 6));
  WriteBytes(
      dir_ / "palette-colour.png",
      FixturePng(20, 20, 8, 3, std::vector<std::vector<uint8_t>>(20, std::vector<uint8_t>(20)),
                 {{"PLTE", {255, 0, 0, 0, 0, 255}}}));
  WriteBytes(dir_ / "bad.json", {'{', '"', 'd', 'e', 's', 'c'});
  WriteBytes(dir_ / "other.json",
             std::vector<uint8_t>(
                 std::string_view(
                     "{\"descriptor\": [{\"key\": \"Movy\", \"type\": \"long\", \"value\": 1}]}")
                     .begin(),
                 std::string_view(
                     "{\"descriptor\": [{\"key\": \"Movy\", \"type\": \"long\", \"value\": 1}]}")
                     .end()));
  const std::initializer_list<std::string> inputs = {
      "in.png",   "small-mask.png",     "corrupt.png", "text.png",
      "deep.png", "palette-colour.png", "bad.json",    "other.json"};
  const struct {
    std::vector<std::string> args;  // after "run PLUGIN"
    int code;
    std::vector<std::string> says;
  } cases[] = {
      {{"in.png", "out.png", "--bogus"}, 2, {"--bogus"}},
      {{"in.png", "out.png", "--param", "Spacing=4"}, 2, {"Spacing", "Lines (Lins)"}},
      {{"in.png", "out.png", "--param", "Lines=dense"}, 2, {"Lines", "whole number"}},
      {{"in.png", "out.png", "--param", "Antialiasing=maybe"},
       2,
       {"Antialiasing", "true or false"}},
      {{"in.png", "out.png", "--preset", "bad.json"}, 2, {"bad.json", "line 1"}},
      {{"in.png", "out.png", "--preset", "other.json"}, 2, {"other.json", "Movy"}},
      {{"in.png", "out.png", "--rect", "30,0,5,5"}, 2, {"--rect", "outside"}},
      {{"missing.png", "out.png"}, 4, {"missing.png"}},
      {{"corrupt.png", "out.png"}, 4, {"corrupt.png", "damaged PNG"}},
      {{"text.png", "out.png"}, 4, {"text.png", "not a PNG"}},
      {{"deep.png", "out.png"}, 4, {"deep.png", "16-bit"}},
      {{"in.png", "out.jpg"}, 2, {"out.jpg", "unknown image format", ".png"}},
      {{"in.png", "out.PNG.bak"}, 2, {"unknown image format"}},
      {{"in.png", "out.png", "--mask", "palette-colour.png"},
       4,
       {"palette-colour.png", "grey PNG without alpha"}},
      {{"in.png", "out.png", "--mask", "small-mask.png"}, 4, {"small-mask.png", "10x10"}},
      {{"in.png", "no-such-folder/out.png"}, 4, {"no-such-folder", "cannot write"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", Plugin()};
    for (const std::string& a : c.args)
      args.push_back(a.rfind("--", 0) == 0 || a.find('=') != std::string::npos ||
                             a.find(',') != std::string::npos
                         ? a
                         : Path(a));
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.code) << testing::PrintToString(c.args) << "\n" << r.err;
    for (const std::string& s : c.says)
      EXPECT_NE(r.err.find(s), std::string::npos)
          << testing::PrintToString(c.args) << ": '" << s << "' not in: " << r.err;
    EXPECT_EQ(Leftovers(inputs), std::vector<std::string>{}) << testing::PrintToString(c.args);
  }
}

// Line art and masks as drawing programs save them (1, 2 or 4-bit grey,
// palettes) run as their 8-bit expansion would; the colour and text chunks
// and both resolutions of the input reach the output.
TEST_F(FilterHost, low_bit_and_palette_pngs_run_as_their_expansion_and_keep_metadata) {
  // 40 x 8 pixels: vertical stripes of 8 pixels.
  const uint32_t w = 40, h = 8;
  std::vector<std::vector<uint8_t>> bits(h, std::vector<uint8_t>(w / 8, 0xFF)),
      indices(h, std::vector<uint8_t>(w));
  for (auto& row : bits)
    for (size_t i = 0; i < row.size(); i += 2) row[i] = 0;
  for (auto& row : indices)
    for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(x / 8 % 3);
  const auto expanded = [&](int channels, const std::vector<uint8_t>& palette) {
    Image img;
    img.width = int32_t(w);
    img.height = int32_t(h);
    img.channels = channels;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c)
          img.pixels.push_back(palette.empty() ? (x / 8 % 2 ? 255 : 0)
                                               : palette[size_t(x / 8 % 3) * 3 + size_t(c)]);
    return img;
  };
  const std::vector<uint8_t> greys = {0, 0, 0, 128, 128, 128, 255, 255, 255};
  const std::vector<uint8_t> colours = {200, 30, 30, 30, 200, 30, 30, 30, 200};
  WriteBytes(dir_ / "bitmap.png", FixturePng(w, h, 1, 0, bits));
  WriteBytes(dir_ / "grey-palette.png", FixturePng(w, h, 8, 3, indices, {{"PLTE", greys}}));
  WriteBytes(dir_ / "colour-palette.png", FixturePng(w, h, 8, 3, indices, {{"PLTE", colours}}));
  WriteImage("rgb.png", Gradient(int32_t(w), int32_t(h), 3));
  const struct {
    const char* input;
    const char* mask;
    Image image;  // what the input expands to
    std::optional<Image> selection;
  } cases[] = {
      {"bitmap.png", nullptr, expanded(1, {}), {}},
      {"grey-palette.png", nullptr, expanded(1, greys), {}},
      {"colour-palette.png", nullptr, expanded(3, colours), {}},
      {"rgb.png", "bitmap.png", Gradient(int32_t(w), int32_t(h), 3), expanded(1, {})},
      {"rgb.png", "grey-palette.png", Gradient(int32_t(w), int32_t(h), 3), expanded(1, greys)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.mask ? std::string(" masked by ") + c.mask : ""));
    std::vector<std::string> options;
    if (c.mask) options = {"--mask", Path(c.mask)};
    const ProgramResult r = RunFilter(c.input, "out.png", options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSamePixels(ReadImage("out.png"), Direct(c.image, Defaults(), [&](qzhost::Document& d) {
                       if (c.selection) {
                         d.selection = qzhost::Image(c.selection->width, c.selection->height, 1);
                         d.selection->pixels = c.selection->pixels;
                       }
                     }));
  }

  Image tagged = Gradient(30, 20, 3);
  tagged.resolution = 300;
  tagged.resolutionY = 150;
  tagged.metadata.iccName = "Press";
  tagged.metadata.iccProfile.assign(900, 0x5A);
  tagged.metadata.gamma = 45455;
  tagged.metadata.chromaticities = {{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}};
  tagged.metadata.texts = {{TextEntry::Plain, "Title", "Page 1", false, "", ""},
                           {TextEntry::International, "Author", "A. N. Artist", false, "en", ""}};
  WriteImage("tagged.png", tagged);
  ASSERT_EQ(RunFilter("tagged.png", "out.png").exitCode, 0);
  const Image out = ReadImage("out.png");
  EXPECT_EQ(out.resolution, 300);
  EXPECT_EQ(out.resolutionY, 150);
  EXPECT_EQ(out.metadata.iccName, "Press");
  EXPECT_EQ(out.metadata.iccProfile, tagged.metadata.iccProfile);
  EXPECT_EQ(out.metadata.gamma, 45455u);
  EXPECT_EQ(out.metadata.chromaticities, tagged.metadata.chromaticities);
  ASSERT_EQ(out.metadata.texts.size(), 2u);
  EXPECT_EQ(out.metadata.texts[1].text, "A. N. Artist");
  EXPECT_EQ(out.metadata.texts[1].language, "en");
  // The plug-in was given the horizontal resolution: the defaults' 50 lpi
  // at 300 dpi, lines 6 pixels apart.
  ExpectSamePixels(out, Direct(tagged, Defaults(),
                               [](qzhost::Document& d) { d.imageHRes = d.imageVRes = 300 << 16; }));
#if !defined(_WIN32)
  // Cross-checked with ImageMagick where it is installed: the physical-size
  // chunk's two axes in pixels per metre, and a text chunk.
  const ProgramResult im = RunProgram("/bin/sh",
                                      {"-c",
                                       "command -v identify >/dev/null || exit 77; "
                                       "identify -format '%[png:pHYs]|%[Title]' \"$0\"",
                                       Path("out.png")},
                                      dir_.string());
  if (im.exitCode != 77) {
    EXPECT_EQ(im.exitCode, 0) << im.err;
    EXPECT_EQ(im.out, "x_res=11811, y_res=5906, units=1|Page 1");
  }
#endif
  // --dpi gives both axes.
  ASSERT_EQ(RunFilter("tagged.png", "out.png", {"--dpi", "200"}).exitCode, 0);
  EXPECT_EQ(ReadImage("out.png").resolutionY, 200);
}

// Hostile and damaged PNGs, as image and as mask: each is refused with exit
// 4 and a reason, never a crash, and nothing is written.
TEST_F(FilterHost, damaged_and_hostile_pngs_are_refused_with_a_reason) {
  WriteImage("in.png", Gradient(8, 8, 3));
  const std::vector<uint8_t> good = FixturePng(8, 8, 8, 2, 8 * 3);
  // The IDAT chunk of `good` starts after the signature and the 25-byte
  // header chunk.
  constexpr size_t kIdat = 8 + 25;
  auto withIdat = [](std::vector<uint8_t> z) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    fixture_png::Be32(ihdr, 8);
    fixture_png::Be32(ihdr, 8);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    fixture_png::Chunk(png, "IHDR", ihdr);
    fixture_png::Chunk(png, "IDAT", z);
    fixture_png::Chunk(png, "IEND", {});
    return png;
  };
  std::vector<uint8_t> hugeLength = good;
  for (int i = 0; i < 4; ++i) hugeLength[kIdat + size_t(i)] = 0xFF;
  std::vector<uint8_t> badCrc = good;
  badCrc[good.size() - 12 - 1] ^= 0x01;  // the last byte of the image data chunk's CRC
  std::vector<uint8_t> badAdler = good;
  {
    // Flip a pixel and mend the chunk's CRC: only the Adler-32 can tell.
    const size_t len = (size_t(badAdler[kIdat]) << 24) | (size_t(badAdler[kIdat + 1]) << 16) |
                       (size_t(badAdler[kIdat + 2]) << 8) | badAdler[kIdat + 3];
    badAdler[kIdat + 8 + 20] ^= 0x01;
    const uint32_t crc = fixture_png::Crc(&badAdler[kIdat + 4], len + 4);
    for (int i = 0; i < 4; ++i)
      badAdler[kIdat + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  }
  std::vector<uint8_t> twoHeaders = FixturePng(8, 8, 8, 2, 8 * 3);
  {
    std::vector<uint8_t> ihdr;
    fixture_png::Be32(ihdr, 9000);
    fixture_png::Be32(ihdr, 9000);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    std::vector<uint8_t> second;
    fixture_png::Chunk(second, "IHDR", ihdr);
    twoHeaders.insert(twoHeaders.begin() + kIdat, second.begin(), second.end());
  }
  std::vector<uint8_t> truncated(good.begin(), good.begin() + long(kIdat + 20));
  // A bomb: 8 x 8 declared, megabytes of image data.
  std::vector<uint8_t> bombRows(size_t(4) << 20, 0);
  std::vector<uint8_t> bomb;
  {
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t done = 0; done < bombRows.size(); done += 65535) {
      const uint16_t n = uint16_t(std::min<size_t>(65535, bombRows.size() - done));
      z.push_back(done + n >= bombRows.size() ? 1 : 0);
      z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
      z.insert(z.end(), size_t(n), 0);
    }
    fixture_png::Be32(z, 1);
    bomb = withIdat(z);
  }
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> says;
  } files[] = {
      {"ffff-idat.png", withIdat({0x78, 0x9c, 0xff, 0xff}), {"damaged PNG: "}},
      {"huge-length.png", hugeLength, {"damaged PNG: "}},
      {"bad-crc.png", badCrc, {"damaged PNG: ", "checksum"}},
      {"bad-adler.png", badAdler, {"damaged PNG: "}},
      {"two-headers.png", twoHeaders, {"damaged PNG: "}},
      {"truncated.png", truncated, {"damaged PNG: "}},
      {"empty.png", {}, {"not a PNG"}},
  };
  for (const auto& f : files) {
    WriteBytes(dir_ / f.name, f.bytes);
    for (bool asMask : {false, true}) {
      const ProgramResult r = asMask ? RunFilter("in.png", "out.png", {"--mask", Path(f.name)})
                                     : RunFilter(f.name, "out.png");
      EXPECT_EQ(r.exitCode, 4) << f.name << (asMask ? " as mask" : "") << "\n" << r.err;
      EXPECT_NE(r.err.find(f.name), std::string::npos) << r.err;
      // As a mask, an RGB file whose header is sound is refused from its
      // header, before the damage is reached.
      if (!asMask || r.err.find("must be a grey PNG") == std::string::npos) {
        for (const std::string& say : f.says)
          EXPECT_NE(r.err.find(say), std::string::npos) << f.name << ": " << r.err;
        // The reason is more than the prefix.
        EXPECT_GT(r.err.size(), r.err.find("damaged PNG: ") + 14) << r.err;
      }
      EXPECT_EQ(r.err.find("too large"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "out.png")) << f.name;
    }
  }
  // Far more image data than the declared size, then a wrong Adler-32:
  // the rest is inflated past the rows (memory stays that of the declared
  // size) to its checksum, which refuses it.
  WriteBytes(dir_ / "bomb.png", bomb);
  const ProgramResult r = RunFilter("bomb.png", "out.png");
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("Adler-32"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// The limits: one for the sides (the host library's, refused as an image
// error before decoding), the pixel bytes counted with the real channels,
// the resolution within what the filter's record carries.
TEST_F(FilterHost, sizes_and_resolutions_outside_the_limits_are_image_errors) {
  WriteBytes(dir_ / "wide.png", FixturePng(30001, 1, 8, 0, 1));
  const ProgramResult wide = RunFilter("wide.png", "out.png");
  EXPECT_EQ(wide.exitCode, 4) << wide.err;
  EXPECT_NE(wide.err.find("wide.png"), std::string::npos) << wide.err;
  EXPECT_NE(wide.err.find("30000"), std::string::npos) << wide.err;

  Image dense = Gradient(10, 10, 1);
  dense.resolution = 40000;  // a pHYs the record's 16.16 resolution cannot carry
  WriteImage("dense.png", dense);
  const ProgramResult refused = RunFilter("dense.png", "out.png");
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_NE(refused.err.find("--dpi"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  const ProgramResult given = RunFilter("dense.png", "out.png", {"--dpi", "600"});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(ReadImage("out.png").resolution, 600.0);
}

// What the outputs name: never one of the other files, and never replaced
// when it is not a regular file; a failed second output leaves the first.
TEST_F(FilterHost, outputs_never_overwrite_the_inputs_or_each_other) {
  WriteImage("in.png", Gradient(12, 10, 3));
  WriteImage("mask.png", Gradient(12, 10, 1));
  const std::string in = ReadText(dir_ / "in.png");
  const struct {
    std::vector<std::string> args;  // after "run PLUGIN"
    const char* says;
  } cases[] = {
      {{"in.png", "out.png", "--save-preset", "in.png"}, "same file"},
      {{"in.png", "out.png", "--save-preset", "out.png"}, "same file"},
      {{"in.png", "out.png", "--mask", "mask.png", "--save-preset", "mask.png"}, "same file"},
      {{"in.png", "mask.png", "--mask", "mask.png"}, "same file"},
      {{"in.png", "out.png", "--save-preset", "."}, "folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", Plugin()};
    for (const std::string& a : c.args) args.push_back(a.rfind("--", 0) == 0 ? a : Path(a));
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 4) << testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir_ / "in.png"), in);
    EXPECT_EQ(Leftovers({"in.png", "mask.png"}), std::vector<std::string>{})
        << testing::PrintToString(c.args);
  }
  // A preset that turns out unwritable (its name is a folder) leaves an
  // existing output as it was.
  WriteBytes(dir_ / "out.png", {'o', 'l', 'd'});
  fs::create_directory(dir_ / "p.json");
  const ProgramResult folder = RunFilter("in.png", "out.png", {"--save-preset", Path("p.json")});
  EXPECT_EQ(folder.exitCode, 4) << folder.err;
  EXPECT_EQ(ReadText(dir_ / "out.png"), "old");
  // The output may be the input.
  const ProgramResult inPlace = RunFilter("in.png", "in.png");
  EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
  EXPECT_NE(ReadText(dir_ / "in.png"), in);
}

TEST_F(FilterHost, standard_output_that_cannot_be_written_is_an_error) {
#if defined(_WIN32)
  GTEST_SKIP() << "no full device here";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"info", Plugin()}}) {
    std::vector<std::string> shell = {"-c", "\"$0\" \"$@\" > /dev/full",
                                      (fs::path(bin_) / kProgram).string()};
    shell.insert(shell.end(), args.begin(), args.end());
    const ProgramResult r = RunProgram("/bin/sh", shell, dir_.string());
    EXPECT_EQ(r.exitCode, 4) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  }
#endif
}

TEST_F(FilterHost, a_plugin_that_cannot_be_loaded_has_its_own_exit_status) {
  WriteImage("in.png", Gradient(8, 8, 3));
  WriteBytes(dir_ / "not-a-plugin.8bf", {'M', 'Z', 0, 0});
  const std::string real = ReadText(fs::path(bin_) / kPlugin);
  WriteBytes(dir_ / "truncated.8bf",
             std::vector<uint8_t>(real.begin(), real.begin() + long(real.size() / 2)));
#if defined(_WIN32)
  const std::string systemLibrary = "kernel32.dll";
#else
  const std::string systemLibrary = "libm.so.6";
#endif
  for (const std::string& plugin :
       {Path("not-a-plugin.8bf"), Path("absent.8bf"), Path("truncated.8bf"), systemLibrary}) {
    const ProgramResult info = Run({"info", plugin});
    EXPECT_EQ(info.exitCode, 5) << info.err;
    EXPECT_NE(info.err.find(plugin), std::string::npos) << info.err;
    // The file is named once, and no text is left with a place holder.
    EXPECT_EQ(info.err.find(plugin, info.err.find(plugin) + plugin.size()), std::string::npos)
        << info.err;
    EXPECT_EQ(info.err.find("%1"), std::string::npos) << info.err;
    const ProgramResult run = Run({"run", plugin, Path("in.png"), Path("out.png")});
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
}

TEST_F(FilterHost, file_names_outside_the_ansi_code_page_work) {
  const std::string in = "caf\xC3\xA9-\xE7\xB7\x9A.png";  // "café-線.png"
  const std::string out = "\xC3\xBC-\xE3\x83\x88.png";    // "ü-ト.png"
  const std::string preset = "\xC3\xB8.json";             // "ø.json"
#if defined(_WIN32)
  // Under Wine a file name reaches the Linux file system in the character
  // set of the Unix locale; a locale that is not installed leaves only
  // ASCII, and then no program can create this file.
  if (std::FILE* probe = OpenFile(Path(in), "wb")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "the system cannot create '" << Path(in)
                 << "' (under Wine: the Unix locale is missing or not UTF-8)";
  }
#endif
  const Image input = Gradient(20, 10, 3);
  WriteImage(in, input);
  const ProgramResult r = RunFilter(in, out, {"--save-preset", Path(preset)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadImage(out).width, 20);
  EXPECT_TRUE(fs::exists(dir_ / FromUtf8(preset)));
  const ProgramResult missing = RunFilter("\xC3\xA9t\xC3\xA9.png", out);
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_NE(missing.err.find("\xC3\xA9t\xC3\xA9.png"), std::string::npos) << missing.err;
}

TEST_F(FilterHost, an_existing_output_is_replaced_only_by_a_complete_result) {
  WriteImage("in.png", Gradient(30, 20, 3));
  WriteBytes(dir_ / "out.png", {'o', 'l', 'd'});
  const ProgramResult bad = RunFilter("in.png", "out.png", {"--param", "Rate=x"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(ReadText(dir_ / "out.png"), "old");
  const ProgramResult good = RunFilter("in.png", "out.png");
  ASSERT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(ReadImage("out.png").width, 30);
  EXPECT_EQ(Leftovers({"in.png", "out.png"}), std::vector<std::string>{});
}

TEST_F(FilterHost, a_host_profile_writes_what_the_complete_host_writes) {
  struct Case {
    const char* profile;
    int32_t channels;
  } cases[] = {
      {"no-layers", 1}, {"planar", 1}, {"no-resolution", 1}, {"planar", 4}, {"no-resolution", 4}};
  for (int32_t channels : {1, 4}) {
    WriteImage("in" + std::to_string(channels) + ".png", Gradient(50, 30, channels));
    const ProgramResult r = RunFilter("in" + std::to_string(channels) + ".png",
                                      "complete" + std::to_string(channels) + ".png",
                                      {"--param", "Rate=35", "--host-profile", "complete"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile << ", " << c.channels << " channels");
    const std::string n = std::to_string(c.channels);
    const ProgramResult r = RunFilter("in" + n + ".png", "out.png",
                                      {"--param", "Rate=35", "--host-profile", c.profile});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir_ / "out.png"), ReadText(dir_ / ("complete" + n + ".png")));
  }
  // Unknown names, and a host that plays no settings back without the
  // dialog, are refused before anything runs.
  for (const char* profile : {"nonesuch", "unset-steps"}) {
    const ProgramResult r = RunFilter("in1.png", "refused.png", {"--host-profile", profile});
    EXPECT_EQ(r.exitCode, 2) << profile;
    EXPECT_NE(r.err.find("--host-profile"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "refused.png"));
  }
}

}  // namespace

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Targets that are not plain files: the link's target is written and the
// link stays; a FIFO is written into, not replaced; a file keeps its
// permissions; a file with other hard links is refused, not split off.
TEST_F(FilterHost, outputs_are_written_through_links_and_into_fifos_keeping_permissions) {
  WriteImage("in.png", Gradient(16, 12, 3));
  ASSERT_EQ(RunFilter("in.png", "plain.png").exitCode, 0);
  const std::string expected = ReadText(dir_ / "plain.png");

  WriteBytes(dir_ / "target.png", {'o', 'l', 'd'});
  fs::create_symlink("target.png", dir_ / "link.png");
  const ProgramResult link = RunFilter("in.png", "link.png");
  ASSERT_EQ(link.exitCode, 0) << link.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(ReadText(dir_ / "target.png"), expected);

  WriteBytes(dir_ / "private.png", {'o', 'l', 'd'});
  ASSERT_EQ(chmod(Path("private.png").c_str(), 0600), 0);
  ASSERT_EQ(RunFilter("in.png", "private.png").exitCode, 0);
  struct stat st {};
  ASSERT_EQ(stat(Path("private.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadText(dir_ / "private.png"), expected);

  WriteBytes(dir_ / "linked.png", {'o', 'l', 'd'});
  fs::create_hard_link(dir_ / "linked.png", dir_ / "other-name.png");
  const ProgramResult hard = RunFilter("in.png", "linked.png");
  EXPECT_EQ(hard.exitCode, 4) << hard.err;
  EXPECT_NE(hard.err.find("hard links"), std::string::npos) << hard.err;
  EXPECT_EQ(ReadText(dir_ / "other-name.png"), "old");

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opened before the run without waiting for a writer, so that a program
  // that replaces the FIFO instead of writing into it fails the test
  // instead of leaving the reader blocked.
  const int fd = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string fromFifo;
  std::atomic<bool> finished{false};
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        fromFifo.append(buf, size_t(n));
      } else if (finished) {
        break;  // the program has ended and everything it wrote was read
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  const ProgramResult fifo = RunFilter("in.png", "fifo");
  finished = true;
  reader.join();
  close(fd);
  EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
  EXPECT_EQ(fromFifo, expected);
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
  // Character devices take the same path as FIFOs. The machine's own
  // devices are no test fixtures: a regression run as root would replace
  // them.
}

}  // namespace
#endif

#if defined(_WIN32)
// --dialog: the plug-in's own settings dialog, operated from this process
// while filter-host waits in it.
#include <windows.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/setting_form_window.h"

namespace {

struct DialogSearch {
  unsigned long pid;
  HWND found;
};

BOOL CALLBACK FindDialogOf(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<DialogSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner != search->pid || !IsWindowVisible(w) || !GetDlgItem(w, VTLines::ids::buttonOK))
    return TRUE;
  search->found = w;
  return FALSE;
}

// The dialog of process `pid`, once it shows (or null after 30 seconds).
HWND WaitForDialog(unsigned long pid) {
  for (int i = 0; i < 300; ++i) {
    DialogSearch search{pid, nullptr};
    EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// A device named on purpose (in the \\.\ form: a plain "NUL" is refused)
// is written into, never replaced by a file of its name.
TEST_F(FilterHost, the_null_device_is_written_into) {
  WriteImage("in.png", Gradient(8, 8, 3));
  const ProgramResult r = Run({"run", Plugin(), Path("in.png"), "\\\\.\\NUL"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Leftovers({"in.png"}), std::vector<std::string>{});
}

TEST_F(FilterHost, the_dialog_starts_from_the_settings_given_and_ok_runs_them) {
  WriteImage("in.png", Gradient(60, 40, 3));
  bool sawDialog = false;
  const ProgramResult viaDialog =
      RunProgram((fs::path(bin_) / kProgram).string(),
                 {"run", Plugin(), Path("in.png"), Path("dialog.png"), "--dialog", "--param",
                  "Lines=300", "--save-preset", Path("dialog.json")},
                 dir_.string(), [&](unsigned long pid) {
                   HWND dlg = WaitForDialog(pid);
                   sawDialog = dlg != nullptr;
                   if (dlg) PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonOK), BM_CLICK, 0, 0);
                 });
  ASSERT_TRUE(sawDialog) << "exit status " << viaDialog.exitCode << ": " << viaDialog.err;
  ASSERT_EQ(viaDialog.exitCode, 0) << viaDialog.err;
  const ProgramResult direct = RunFilter(
      "in.png", "direct.png", {"--param", "Lines=300", "--save-preset", Path("direct.json")});
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(ReadText(dir_ / "dialog.png"), ReadText(dir_ / "direct.png"));
  EXPECT_EQ(ReadText(dir_ / "dialog.json"), ReadText(dir_ / "direct.json"));
}

// OK in the dialog under every host profile gives the complete host's
// bytes at the resolution the profile reports (72 dpi for none).
TEST_F(FilterHost, the_dialog_under_every_host_profile_writes_what_the_complete_host_writes) {
  WriteImage("in.png", Gradient(60, 40, 4));
  auto viaDialog = [&](const std::string& out, std::vector<std::string> options) {
    std::vector<std::string> args = {"run", Plugin(), Path("in.png"), Path(out), "--dialog"};
    args.insert(args.end(), options.begin(), options.end());
    bool sawDialog = false;
    const ProgramResult r = RunProgram(
        (fs::path(bin_) / kProgram).string(), args, dir_.string(), [&](unsigned long pid) {
          HWND dlg = WaitForDialog(pid);
          sawDialog = dlg != nullptr;
          if (dlg) PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonOK), BM_CLICK, 0, 0);
        });
    EXPECT_TRUE(sawDialog) << out;
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  viaDialog("complete.png", {});
  viaDialog("complete96.png", {"--dpi", "96"});
  for (const char* profile : {"unset-steps", "planar", "no-resolution"}) {
    SCOPED_TRACE(profile);
    viaDialog("out.png", {"--host-profile", profile});
    const std::string want =
        std::string(profile) == "unset-steps" ? "complete96.png" : "complete.png";
    // The image's own pixels, whatever resolution the file records.
    EXPECT_EQ(ReadImage("out.png").pixels, ReadImage(want).pixels);
  }
}

TEST_F(FilterHost, cancelling_the_dialog_is_a_cancelled_run_that_writes_nothing) {
  WriteImage("in.png", Gradient(40, 30, 3));
  bool sawDialog = false;
  const ProgramResult r =
      RunProgram((fs::path(bin_) / kProgram).string(),
                 {"run", Plugin(), Path("in.png"), Path("out.png"), "--dialog"}, dir_.string(),
                 [&](unsigned long pid) {
                   HWND dlg = WaitForDialog(pid);
                   sawDialog = dlg != nullptr;
                   if (dlg)
                     PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonCancel), BM_CLICK, 0, 0);
                 });
  ASSERT_TRUE(sawDialog) << "exit status " << r.exitCode << ": " << r.err;
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(Leftovers({"in.png"}), std::vector<std::string>{});
}

// The share of the preview box's pixels on screen that are white and that
// are black, sampled every other pixel.
std::pair<double, double> WhiteAndBlackOfPreview(HWND dlg) {
  RECT box{};
  GetWindowRect(GetDlgItem(dlg, VTLines::ids::pctPreview), &box);
  HDC screen = GetDC(nullptr);
  int white = 0, black = 0, all = 0;
  for (LONG y = box.top + 2; y < box.bottom - 2; y += 2)
    for (LONG x = box.left + 2; x < box.right - 2; x += 2) {
      const COLORREF c = GetPixel(screen, x, y);
      white += c == RGB(255, 255, 255);
      black += c == RGB(0, 0, 0);
      ++all;
    }
  ReleaseDC(nullptr, screen);
  return all ? std::pair(double(white) / all, double(black) / all) : std::pair(0.0, 0.0);
}

// A CMYK TIFF in the dialog: the preview shows the black tone on white paper
// (no ink), and OK writes what the same settings write without the dialog.
TEST_F(FilterHost, the_dialog_on_a_cmyk_tiff_previews_black_lines_on_white_paper) {
  Image page;
  page.width = 60, page.height = 40, page.channels = 4, page.cmyk = true;
  page.pixels.assign(size_t(60 * 40 * 4), 0);
  for (size_t i = 0; i < page.pixels.size(); i += 4) page.pixels[i] = uint8_t(i / 4 % 60 * 3);
  std::vector<uint8_t> tiff;
  std::string error;
  EncodeOptions tiffOptions;
  tiffOptions.format = ImageFormat::Tiff;
  const PixelsView view{page.width, page.height, page.channels, page.pixels.data(),
                        {},         {},          nullptr,       true};
  ASSERT_TRUE(EncodeImage(
      view, tiffOptions,
      [&](const uint8_t* b, size_t n) {
        tiff.insert(tiff.end(), b, b + n);
        return true;
      },
      error))
      << error;
  WriteBytes(dir_ / "page.tif", tiff);
  const std::vector<std::string> settings = {"--param",   "Antialiasing=false", "--param",
                                             "Lines=100", "--foreground",       "#000000"};
  std::vector<std::string> args = {"run", Plugin(), Path("page.tif"), Path("dialog.tif"),
                                   "--dialog"};
  args.insert(args.end(), settings.begin(), settings.end());
  std::pair<double, double> shown{0, 0};
  const ProgramResult r =
      RunProgram((fs::path(bin_) / kProgram).string(), args, dir_.string(), [&](unsigned long pid) {
        HWND dlg = WaitForDialog(pid);
        if (!dlg) return;
        // Above the windows of tests running beside this one on the same
        // screen, so that the pixels read are the dialog's.
        SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Read until the drawn preview shows (a window of another test may
        // still pass over it for a moment).
        for (int i = 0; i < 50 && (shown.first <= 0.5 || shown.second <= 0.1); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          shown = WhiteAndBlackOfPreview(dlg);
        }
        PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonOK), BM_CLICK, 0, 0);
      });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(shown.first, 0.5);   // paper
  EXPECT_GT(shown.second, 0.1);  // the tone
  const ProgramResult direct = RunFilter("page.tif", "direct.tif", settings);
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(ReadText(dir_ / "dialog.tif"), ReadText(dir_ / "direct.tif"));
}

struct OwnedSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindOwnedBy(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<OwnedSearch*>(p);
  if (GetWindow(w, GW_OWNER) != search->owner || !IsWindowVisible(w)) return TRUE;
  search->found = w;
  return FALSE;
}

// The window that `owner` owns once it shows (or null after 20 seconds).
HWND WaitForOwned(HWND owner) {
  for (int i = 0; i < 200; ++i) {
    OwnedSearch search{owner, nullptr};
    EnumWindows(FindOwnedBy, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// The swatch opens the system colour dialog: red typed into its red, green
// and blue boxes and OK, or Cancel. The run then ends with the dialog's OK.
TEST_F(FilterHost, the_swatch_picks_the_tone_colour_in_the_system_colour_dialog) {
  // A white image and thresholded lines: every pixel is white or the tone.
  Image white;
  white.width = 60, white.height = 40, white.channels = 3;
  white.pixels.assign(size_t(60 * 40 * 3), 255);
  WriteImage("in.png", white);
  for (const bool choose : {true, false}) {
    const std::string out = choose ? "red.png" : "kept.png";
    bool sawPicker = false, pickerOwnedByDialog = false;
    const ProgramResult r = RunProgram(
        (fs::path(bin_) / kProgram).string(),
        {"run", Plugin(), Path("in.png"), Path(out), "--dialog", "--param", "Antialiasing=false",
         "--param", "Lines=100", "--param", "Rate=50", "--foreground", "#0000ff"},
        dir_.string(), [&](unsigned long pid) {
          HWND dlg = WaitForDialog(pid);
          if (!dlg) return;
          PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonColor), BM_CLICK, 0, 0);
          HWND picker = WaitForOwned(dlg);
          sawPicker = picker != nullptr;
          pickerOwnedByDialog = picker && !IsWindowEnabled(dlg);
          if (picker) {
            if (choose) {
              const wchar_t* rgb[] = {L"255", L"0", L"0"};
              for (int i = 0; i < 3; ++i)  // the red, green and blue boxes
                SendMessageW(GetDlgItem(picker, 706 + i), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(rgb[i]));
            }
            PostMessageW(GetDlgItem(picker, choose ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
            for (int i = 0; i < 100 && IsWindow(picker); ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          PostMessageW(GetDlgItem(dlg, VTLines::ids::buttonOK), BM_CLICK, 0, 0);
        });
    ASSERT_TRUE(sawPicker) << "exit status " << r.exitCode << ": " << r.err;
    EXPECT_TRUE(pickerOwnedByDialog);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image img = ReadImage(out);
    const std::array<uint8_t, 3> tone =
        choose ? std::array<uint8_t, 3>{255, 0, 0} : std::array<uint8_t, 3>{0, 0, 255};
    size_t painted = 0, other = 0;
    for (size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
      const std::array<uint8_t, 3> p{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
      if (p == tone)
        ++painted;
      else if (p != std::array<uint8_t, 3>{255, 255, 255})
        ++other;
    }
    EXPECT_GT(painted, 0u) << out;
    EXPECT_EQ(other, 0u) << out;
  }
}

}  // namespace
#else
namespace {

TEST_F(FilterHost, the_dialog_option_needs_the_windows_build) {
  WriteImage("in.png", Gradient(8, 8, 3));
  const ProgramResult r = RunFilter("in.png", "out.png", {"--dialog"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("Windows"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

}  // namespace
#endif

#if !defined(_WIN32)
namespace {

// Runs `command` under bash in a process group of its own, as a terminal
// runs a foreground job; returns the wait status.
int RunShellJob(const std::string& command) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string bash = "bash", c = "-c", cmd = command;
  char* argv[] = {bash.data(), c.data(), cmd.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bash", nullptr, &attr, argv, environ) != 0) return -1;
  posix_spawnattr_destroy(&attr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Ctrl-C in a terminal reaches the shell and the program of its loop; the
// program ends by SIGINT once its temporary output is gone, so the shell
// stops the loop instead of going on with the next page.
TEST_F(FilterHost, ctrl_c_in_a_shell_loop_stops_the_loop) {
  WriteImage("in.png", Gradient(60, 60, 3));
  const std::string program = Quoted((fs::path(bin_) / kProgram).string());
  const std::string script =
      "for page in 1 2 3; do FILTER_HOST_TEST_INTERRUPT_AT=3 "
      "FILTER_HOST_TEST_INTERRUPT_GROUP=1 " +
      program + " run " + Quoted(Plugin()) + " " + Quoted(Path("in.png")) + " " +
      Quoted(Path("out-")) + "$page.png; echo $page >> " + Quoted(Path("went-on.txt")) + "; done";
  const int status = RunShellJob(script);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
  EXPECT_EQ(Leftovers({"in.png"}), std::vector<std::string>{}) << "the loop went on";
}

// The progress bar on a terminal names reading, filtering and writing; into
// a pipe nothing but the messages goes.
TEST_F(FilterHost, progress_is_drawn_on_a_terminal_only) {
  WriteImage("in.png", Gradient(200, 150, 3));
  const std::string program = (fs::path(bin_) / kProgram).string();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only standard error on the terminal: the bar must not depend on the others.
    const int out = open(Path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    execl(program.c_str(), program.c_str(), "run", Plugin().c_str(), Path("in.png").c_str(),
          Path("tty.png").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string terminal;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, size_t(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
  for (const char* step : {"reading ", "filtering ", "writing "})
    EXPECT_NE(terminal.find(std::string("\r") + step), std::string::npos) << step << terminal;
  EXPECT_NE(terminal.find("] 100%"), std::string::npos) << terminal;

  const std::string command = "'" + program + "' run '" + Plugin() + "' '" + Path("in.png") +
                              "' '" + Path("pipe.png") + "' --param Lines=60 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string piped;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) piped.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << piped;
  EXPECT_EQ(piped.find('\r'), std::string::npos) << piped;
  EXPECT_EQ(piped.find("%"), std::string::npos) << piped;
  EXPECT_NE(piped.find("note: --param Lines=60"), std::string::npos) << piped;
}
#endif
