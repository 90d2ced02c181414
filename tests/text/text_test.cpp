// The one UTF-8/UTF-16 conversion and the one 32-bit integer reader that
// every target uses.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "text/parse_int.h"
#include "text/utf.h"

namespace {

using qztext::ParseInt32;
using qztext::Utf16;
using qztext::Utf8;

struct WellFormed {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

const WellFormed kWellFormed[] = {
    {"empty", "", u""},
    {"ASCII", "Lines [PR]", u"Lines [PR]"},
    {"an embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"the dialog's caption", "線トーン：PR", u"線トーン：PR"},
    {"U+007F, U+0080", "\x7F\xC2\x80", u"\x007F\x0080"},
    {"U+07FF, U+0800", "\xDF\xBF\xE0\xA0\x80", u"\x07FF\x0800"},
    {"U+D7FF, U+E000 around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\xD7FF\xE000"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\xFFFF"},
    {"U+10000, a surrogate pair", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
    {"U+1F600 between letters", "a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},
    {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
};

TEST(Utf, well_formed_text_converts_both_ways) {
  for (const WellFormed& c : kWellFormed) {
    EXPECT_EQ(Utf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(Utf8(c.utf16), c.utf8) << c.name;
#if WCHAR_MAX == 0xFFFF
    const std::wstring wide(c.utf16.begin(), c.utf16.end());
    EXPECT_EQ(qztext::Wide(c.utf8), wide) << c.name;
    EXPECT_EQ(qztext::Narrow(wide), c.utf8) << c.name;
#endif
  }
}

TEST(Utf, each_maximal_ill_formed_part_of_utf8_becomes_one_replacement) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a stray continuation byte", "a\x80z", u"a\xFFFDz"},
      {"two stray continuation bytes", "\x80\xBF", u"\xFFFD\xFFFD"},
      {"bytes that never lead", "\xC0\xC1\xF5\xFF", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"an overlong two-byte zero", "\xC0\x80", u"\xFFFD\xFFFD"},
      {"an overlong three-byte zero", "\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"a five-byte form", "\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"a two-byte form cut at the end", "a\xC2", u"a\xFFFD"},
      {"a three-byte form cut at the end", "\xE0\xA0", u"\xFFFD"},
      {"a four-byte form cut at the end", "\xF0\x9F\x98", u"\xFFFD"},
      {"a cut form before a letter", "\xE2\x82z", u"\xFFFDz"},
      {"a cut form before a whole one", "\xE2\x82\xE2\x82\xAC", u"\xFFFD\x20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf, each_unpaired_surrogate_becomes_one_replacement) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"a lone high surrogate", u"a\xD800z", "a" + kReplacement + "z"},
      {"a lone low surrogate", u"a\xDC00z", "a" + kReplacement + "z"},
      {"a high surrogate at the end", u"a\xD83D", "a" + kReplacement},
      {"a low surrogate before a high one", u"\xDC00\xD800", kReplacement + kReplacement},
      {"two high surrogates, then a low one", u"\xD83D\xD83D\xDE00",
       kReplacement + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(c.utf16), c.utf8) << c.name;
}

TEST(ParseInt, reads_a_signed_32_bit_decimal_and_nothing_else) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"+7", true, 7},
      {"-12", true, -12},
      {"00012", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"+2147483648", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"12x", false, 0},
      {"x12", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"1.0", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(ParseInt32(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : 12345) << '"' << c.text << "\" (left alone when refused)";
  }
}

}  // namespace
