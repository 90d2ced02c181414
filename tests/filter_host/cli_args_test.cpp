// The form of filter-host's command line.
#include <gtest/gtest.h>

#include "cli_args.h"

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
      {{"info"}, "usage"},
      {{"run", "p", "in"}, "usage"},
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
