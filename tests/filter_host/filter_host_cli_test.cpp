// filter-host through its command line: the built program, the built
// plug-in, real files. Each run is compared with what the host library
// produces when it runs the plug-in directly with the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "file_util.h"
#include "fixture_png.h"
#include "image_file.h"
#include "preset.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "spawn.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char kProgram[] = "filter-host.exe";
const char kPlugin[] = "$qzlinesPR.8bf";
#else
const char kProgram[] = "filter-host";
const char kPlugin[] = "qzlinesPR.so";
#endif

constexpr uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// File names in the tests are UTF-8 strings, on Windows too.
std::string Utf8Of(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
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

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::FILE* f = OpenFile(Utf8Of(p), "wb");
  ASSERT_TRUE(f) << Utf8Of(p);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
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

TEST_F(FilterHost, a_run_writes_what_the_host_library_produces_directly) {
  const Image input = Gradient(90, 60, 3);
  WriteImage("in.png", input);
  const ProgramResult r =
      RunFilter("in.png", "out.png", {"--param", "Lines=250", "--param", "Rate=40"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "progress is drawn only on a terminal";
  qzhost::Descriptor settings;
  settings.Integer(Code("Lins"), 250).Integer(Code("Rate"), 40);
  ExpectSamePixels(ReadImage("out.png"), Direct(input, settings));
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
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_EQ(Leftovers({"in.png"}), std::vector<std::string>{});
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
  WriteBytes(dir_ / "palette.png", FixturePng(4, 4, 8, 3, 4));
  WriteBytes(dir_ / "bitmap.png", FixturePng(8, 4, 1, 0, 1));
  WriteBytes(dir_ / "bad.json", {'{', '"', 'd', 'e', 's', 'c'});
  WriteBytes(dir_ / "other.json",
             std::vector<uint8_t>(
                 std::string_view(
                     "{\"descriptor\": [{\"key\": \"Movy\", \"type\": \"long\", \"value\": 1}]}")
                     .begin(),
                 std::string_view(
                     "{\"descriptor\": [{\"key\": \"Movy\", \"type\": \"long\", \"value\": 1}]}")
                     .end()));
  const std::initializer_list<std::string> inputs = {"in.png",     "small-mask.png", "corrupt.png",
                                                     "text.png",   "deep.png",       "palette.png",
                                                     "bitmap.png", "bad.json",       "other.json"};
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
      {{"palette.png", "out.png"}, 4, {"palette.png", "unsupported PNG layout", "palette"}},
      {{"bitmap.png", "out.png"}, 4, {"bitmap.png", "unsupported PNG layout"}},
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

TEST_F(FilterHost, a_plugin_that_cannot_be_loaded_has_its_own_exit_status) {
  WriteImage("in.png", Gradient(8, 8, 3));
  WriteBytes(dir_ / "not-a-plugin.8bf", {'M', 'Z', 0, 0});
  for (const std::string& plugin : {Path("not-a-plugin.8bf"), Path("absent.8bf")}) {
    const ProgramResult info = Run({"info", plugin});
    EXPECT_EQ(info.exitCode, 5) << info.err;
    EXPECT_NE(info.err.find(plugin), std::string::npos) << info.err;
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

#if defined(_WIN32)
// --dialog: the plug-in's own settings dialog, operated from this process
// while filter-host waits in it.
#include <windows.h>

#include <chrono>
#include <thread>

#include "dialog/setting_form_ids.h"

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
