// The form of filter-host's command line.
#include <gtest/gtest.h>

#include "cli_args.h"
#include "plugin/host_api.h"

namespace {

bool Parse(std::vector<std::string> args, CommandLine& out, std::string& error) {
  return ParseCommandLine(args, out, error);
}

TEST(CommandLine, a_run_with_every_option_is_read) {
  CommandLine c;
  std::string error;
  ASSERT_TRUE(
      Parse({"run",       "p.8bf",           "in.png",       "out.png",  "--param",
             "Lines=425", "--param=Rate=30", "--preset",     "a.json",   "--save-preset=b.json",
             "--dpi",     "299.5",           "--foreground", "#FF8000",  "--rect",
             "1,2,30,40", "--mask",          "m.png",        "--dialog", "--host-profile",
             "planar"},
            c, error))
      << error;
  ASSERT_EQ(c.kind, CommandLine::Kind::Run);
  const RunArguments& r = c.run;
  EXPECT_EQ(r.plugin, "p.8bf");
  EXPECT_EQ(r.output, "out.png");
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[1].name, "Rate");
  EXPECT_EQ(r.params[1].value, "30");
  EXPECT_EQ(r.preset, "a.json");
  EXPECT_EQ(r.savePreset, "b.json");
  EXPECT_EQ(r.dpi, 299.5);
  ASSERT_TRUE(r.foreground);
  EXPECT_FALSE(r.foreground->grey);
  EXPECT_EQ(r.foreground->rgb, (std::array<uint8_t, 3>{255, 128, 0}));
  ASSERT_TRUE(r.rect);
  EXPECT_EQ(r.rect->x, 1);
  EXPECT_EQ(r.rect->height, 40);
  EXPECT_EQ(r.mask, "m.png");
  EXPECT_TRUE(r.dialog);
  EXPECT_EQ(r.hostProfile, "planar");
}

TEST(CommandLine, the_output_format_and_tiff_compression_are_words_of_any_case) {
  CommandLine c;
  std::string error;
  ASSERT_TRUE(Parse({"run", "p", "-", "-", "--format", "TIFF", "--tiff-compression=LZW"}, c, error))
      << error;
  EXPECT_EQ(c.run.input, "-");
  EXPECT_EQ(c.run.output, "-");
  EXPECT_EQ(c.run.format, ImageFormat::Tiff);
  EXPECT_EQ(c.run.tiffCompression, TiffCompression::Lzw);
  for (const char* option : {"--format", "--tiff-compression"}) {
    EXPECT_FALSE(Parse({"run", "p", "i", "o", option, "jpeg"}, c, error));
    EXPECT_NE(error.find(option), std::string::npos) << error;
  }
  // The help is made from the same table.
  for (const char* row : {"--format png|tiff", "--tiff-compression C"})
    EXPECT_NE(UsageText().find(row), std::string::npos) << row;
}

TEST(CommandLine, a_grey_foreground_and_positional_arguments_after_the_end_marker) {
  CommandLine c;
  std::string error;
  ASSERT_TRUE(Parse({"run", "--foreground", "128", "--", "p", "-in.png", "out.png"}, c, error))
      << error;
  EXPECT_TRUE(c.run.foreground->grey);
  EXPECT_EQ(c.run.foreground->level, 128);
  EXPECT_EQ(c.run.input, "-in.png");
}

TEST(CommandLine, malformed_command_lines_are_refused_with_a_reason) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"info", "a", "b"}, "usage"},
      {{"run", "in"}, "usage"},
      {{"run", "p.8bf", "in"}, "no OUTPUT given"},
      {{"run", "p.so", "--out-dir", "d"}, "usage"},
      {{"run", "in", "--out-dir", "d", "--jobs", "0"}, "--jobs"},
      {{"run", "in", "--out-dir", "d", "--overwrite", "--skip-existing"}, "exclude each other"},
      {{"run", "in", "out", "--depth", "16"}, "--depth"},
      {{"run", "p", "in", "out", "extra"}, "usage"},
      {{"run", "p", "in", "out", "--bogus"}, "unknown option"},
      {{"run", "p", "in", "out", "--param"}, "needs a value"},
      {{"run", "p", "in", "out", "--param", "Lines"}, "NAME=VALUE"},
      {{"run", "p", "in", "out", "--param", "=5"}, "NAME=VALUE"},
      {{"run", "p", "in", "out", "--dpi", "0"}, "--dpi"},
      {{"run", "p", "in", "out", "--dpi", "72dpi"}, "--dpi"},
      {{"run", "p", "in", "out", "--dpi", "40000"}, "--dpi"},
      {{"run", "p", "in", "out", "--dpi", "72", "--dpi", "96"}, "more than once"},
      {{"run", "p", "in", "out", "--foreground", "#12345"}, "--foreground"},
      {{"run", "p", "in", "out", "--foreground", "#12345g"}, "--foreground"},
      {{"run", "p", "in", "out", "--foreground", "256"}, "--foreground"},
      {{"run", "p", "in", "out", "--rect", "1,2,3"}, "--rect"},
      {{"run", "p", "in", "out", "--rect", "1,2,0,4"}, "--rect"},
      {{"run", "p", "in", "out", "--rect", "-1,2,3,4"}, "--rect"},
      {{"run", "p", "in", "out", "--rect", "1,2,3,4,5"}, "--rect"},
      {{"run", "p", "in", "out", "--dialog=yes"}, "no value"},
  };
  for (const auto& c : cases) {
    CommandLine out;
    std::string error;
    EXPECT_FALSE(Parse(c.args, out, error)) << testing::PrintToString(c.args);
    EXPECT_NE(error.find(c.says), std::string::npos)
        << testing::PrintToString(c.args) << " -> " << error;
  }
}

// PLUGIN may be left out; in a batch it is told from the inputs by its name.
TEST(CommandLine, the_names_after_run_are_placed_by_their_count_and_kind) {
  const struct {
    std::vector<std::string> args;
    std::string plugin;
    std::vector<std::string> inputs;  // a batch's; else {INPUT, OUTPUT}
  } cases[] = {
      {{"run", "p", "in", "out"}, "p", {"in", "out"}},
      {{"run", "in", "out"}, "", {"in", "out"}},
      {{"run", "P.8BF", "a", "b", "--out-dir", "d"}, "P.8BF", {"a", "b"}},
      {{"run", "lib/qzlinesPR.so", "a", "--out-dir", "d"}, "lib/qzlinesPR.so", {"a"}},
      {{"run", "a.png", "b.tif", "--out-dir", "d"}, "", {"a.png", "b.tif"}},
  };
  for (const auto& c : cases) {
    CommandLine out;
    std::string error;
    ASSERT_TRUE(Parse(c.args, out, error)) << testing::PrintToString(c.args) << ": " << error;
    EXPECT_EQ(out.run.plugin, c.plugin) << testing::PrintToString(c.args);
    const std::vector<std::string> names =
        out.run.Batch() ? out.run.inputs : std::vector<std::string>{out.run.input, out.run.output};
    EXPECT_EQ(names, c.inputs) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, integers_and_boolean_words) {
  int32_t v = 0;
  EXPECT_TRUE(ParseInt32("-2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(ParseInt32("2147483648", v));
  EXPECT_FALSE(ParseInt32("12x", v));
  EXPECT_FALSE(ParseInt32("", v));
  bool b = true;
  EXPECT_TRUE(ParseBooleanWord("FALSE", b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(ParseBooleanWord("on", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(ParseBooleanWord("2", b));
}

}  // namespace

namespace {

// The setting options against the ranges and steps of the settings table,
// as the dialog shows the values.
TEST(CommandLine, setting_options_take_the_dialogs_units_within_their_ranges) {
  const struct {
    std::vector<std::string> options;
    uint32_t key;      // 0: refused
    int32_t stored;    // when taken
    const char* says;  // when refused
  } cases[] = {
      {{"--lpi", "50"}, FourCC("Lins"), 500, ""},
      {{"--lpi", "42.5"}, FourCC("Lins"), 425, ""},
      {{"--lpi=10"}, FourCC("Lins"), 100, ""},
      {{"--lpi", "100.0"}, FourCC("Lins"), 1000, ""},
      {{"--LPI", "60.50"}, FourCC("Lins"), 605, ""},
      {{"--lpi", "9.9"}, 0, 0, "--lpi 9.9: out of range; it takes 10.0 to 100.0 lines per inch"},
      {{"--lpi", "100.1"}, 0, 0, "10.0 to 100.0"},
      {{"--lpi", "42.55"}, 0, 0, "steps of 0.1"},
      {{"--lpi", "fifty"}, 0, 0, "--lpi needs a number"},
      {{"--lpi", ""}, 0, 0, "--lpi needs a number"},
      {{"--lpi", "99999999999999999999"}, 0, 0, "out of range"},
      {{"--angle", "-45"}, FourCC("Angl"), 450, ""},
      {{"--angle", "-90"}, FourCC("Angl"), 0, ""},
      {{"--angle", "+90.0"}, FourCC("Angl"), 1800, ""},
      {{"--angle", "0"}, FourCC("Angl"), 900, ""},
      {{"--angle", "90.1"}, 0, 0, "-90.0 to 90.0 degrees"},
      {{"--start", "0"}, FourCC("Movx"), 50, ""},
      {{"--start", "-50"}, FourCC("Movx"), 0, ""},
      {{"--start", "50"}, FourCC("Movx"), 100, ""},
      {{"--start", "51"}, 0, 0, "-50 to 50"},
      {{"--start", "1.5"}, 0, 0, "a whole number"},
      {{"--rate", "5"}, FourCC("Rate"), 5, ""},
      {{"--rate", "75"}, FourCC("Rate"), 75, ""},
      {{"--rate", "4"}, 0, 0, "5 to 75 per cent"},
      {{"--antialias", "off"}, FourCC("Anti"), 0, ""},
      {{"--Anti-Moire", "ON"}, FourCC("Moir"), 1, ""},
      {{"--anti-moire", "maybe"}, 0, 0, "on or off"},
      {{"--lpi", "50", "--lpi", "60"}, 0, 0, "more than once"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "p", "in", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandLine out;
    std::string error;
    const bool ok = Parse(args, out, error);
    EXPECT_EQ(ok, c.key != 0) << testing::PrintToString(c.options) << " -> " << error;
    if (ok && c.key) {
      ASSERT_EQ(out.run.settings.size(), 1u);
      EXPECT_EQ(out.run.settings[0].key, c.key);
      EXPECT_EQ(out.run.settings[0].value, c.stored) << testing::PrintToString(c.options);
    } else if (!ok) {
      EXPECT_NE(error.find(c.says), std::string::npos)
          << testing::PrintToString(c.options) << " -> " << error;
    }
  }
}

TEST(CommandLine, help_forms_and_names_in_any_case) {
  const struct {
    std::vector<std::string> args;
    const char* topic;
  } helps[] = {
      {{"help"}, ""},
      {{"--help"}, ""},
      {{"help", "run"}, "run"},
      {{"HELP", "Info"}, "info"},
      {{"run", "--help"}, "run"},
      {{"run", "p", "in", "-h"}, "run"},
      {{"info", "--help"}, "info"},
  };
  for (const auto& h : helps) {
    CommandLine c;
    std::string error;
    ASSERT_TRUE(Parse(h.args, c, error)) << testing::PrintToString(h.args) << ": " << error;
    EXPECT_EQ(c.kind, CommandLine::Kind::Help) << testing::PrintToString(h.args);
    EXPECT_EQ(c.helpTopic, h.topic) << testing::PrintToString(h.args);
  }
  EXPECT_NE(UsageText("run").find("--anti-moire on|off"), std::string::npos);
  EXPECT_NE(UsageText("run").find("-90.0 to 90.0 degrees, default 0.0"), std::string::npos);
  EXPECT_EQ(UsageText("info").find("--lpi"), std::string::npos);

  CommandLine c;
  std::string error;
  ASSERT_TRUE(Parse({"info", "--", "--help"}, c, error)) << error;
  EXPECT_EQ(c.kind, CommandLine::Kind::Info);
  EXPECT_EQ(c.plugin, "--help");
  ASSERT_TRUE(Parse({"Run", "p", "in", "out", "--DPI", "300", "--Verbose"}, c, error)) << error;
  EXPECT_EQ(c.run.dpi, 300.0);
  EXPECT_TRUE(c.run.verbose);
}

TEST(CommandLine, a_mistyped_name_gets_the_nearest_one) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"rnu"}, "did you mean run?"},
      {{"inof", "p"}, "did you mean info?"},
      {{"help", "rn"}, "did you mean run?"},
      {{"run", "p", "in", "out", "--lip", "50"}, "did you mean --lpi?"},
      {{"run", "p", "in", "out", "--anti-moir", "on"}, "did you mean --anti-moire?"},
      {{"run", "p", "in", "out", "--savepreset", "x"}, "did you mean --save-preset?"},
      {{"run", "p", "in", "out", "--verbsoe"}, "did you mean --verbose?"},
      {{"info", "--hlep"}, "did you mean --help?"},
  };
  for (const auto& c : cases) {
    CommandLine out;
    std::string error;
    EXPECT_FALSE(Parse(c.args, out, error)) << testing::PrintToString(c.args);
    EXPECT_NE(error.find(c.says), std::string::npos)
        << testing::PrintToString(c.args) << " -> " << error;
  }
  CommandLine out;
  std::string error;
  EXPECT_FALSE(Parse({"run", "p", "in", "out", "--zzzzzz"}, out, error));
  EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
}

}  // namespace
