// The two resources as the built module carries them, compared with the
// hand-typed bytes of expected_resources.h and checked field by field where
// a host looks at them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "expected_resources.h"
#include "resource_source.h"

namespace {

std::vector<uint8_t> Load(const char* type) {
  std::string why;
  auto bytes = LoadPluginResource(type, &why);
  if (!bytes) {
    ADD_FAILURE() << type << " 16000: " << why;
    return {};
  }
  return *bytes;
}

std::string_view AsText(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

::testing::AssertionResult SameBytes(std::string_view expected,
                                     const std::vector<uint8_t>& actual) {
  const std::string_view got = AsText(actual);
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
    if (expected[i] != got[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "first difference at offset %zu: expected %02X, stored %02X",
                    i, unsigned(uint8_t(expected[i])), unsigned(uint8_t(got[i])));
      return ::testing::AssertionFailure() << buf;
    }
  }
  if (expected.size() != got.size())
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, stored " << got.size();
  return ::testing::AssertionSuccess();
}

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
         uint32_t(v[at + 3]) << 24;
}

// The stored characters of a four-character code read back in reading order.
std::string Code(const std::vector<uint8_t>& v, size_t at) {
  return {char(v[at + 3]), char(v[at + 2]), char(v[at + 1]), char(v[at])};
}

// Walks the property list the way a host does: header, then vendor, key,
// ID, length and data, the next property at data + roundup(length, 4).
// Returns the properties by key in their order, or fails the test.
std::vector<std::pair<std::string, std::string>> WalkProperties(const std::vector<uint8_t>& pipl) {
  std::vector<std::pair<std::string, std::string>> out;
  if (pipl.size() < 10) {
    ADD_FAILURE() << "property list shorter than its header";
    return out;
  }
  EXPECT_EQ(pipl[0] | pipl[1] << 8, 1) << "signature word";
  EXPECT_EQ(Le32(pipl, 2), 0u) << "version";
  const uint32_t count = Le32(pipl, 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    if (pipl.size() - at < 16) {
      ADD_FAILURE() << "property " << i << " runs past the end";
      return out;
    }
    EXPECT_EQ(Code(pipl, at), "8BIM") << "vendor of property " << i;
    const std::string key = Code(pipl, at + 4);
    EXPECT_EQ(Le32(pipl, at + 8), 0u) << "ID of " << key;
    const uint32_t length = Le32(pipl, at + 12);
    at += 16;
    if (pipl.size() - at < length) {
      ADD_FAILURE() << key << " data runs past the end";
      return out;
    }
    out.emplace_back(key, std::string(AsText(pipl).substr(at, length)));
    at += (length + 3) / 4 * 4;
  }
  EXPECT_EQ(at, pipl.size()) << "the list ends after its last property";
  return out;
}

using namespace std::string_view_literals;

TEST(PluginResources, the_property_list_is_stored_byte_for_byte) {
  EXPECT_TRUE(SameBytes(kExpectedPropertyList, Load("PIPL")));
}

TEST(PluginResources,
     the_terminology_is_stored_byte_for_byte_and_ends_after_the_three_zero_counts) {
  const std::vector<uint8_t> aete = Load("AETE");
  EXPECT_TRUE(SameBytes(kExpectedTerminology, aete));
  // No alignment byte anywhere: the reply flags follow its empty description
  // at once, and nothing follows the class, operator and enumeration counts.
  ASSERT_EQ(aete.size(), 313u);
  EXPECT_EQ(AsText(aete).substr(74, 7), "llun\0\0\0"sv);
  // "...Moire", its flags, then the three counts.
  EXPECT_EQ(AsText(aete).substr(aete.size() - 10), "re\0\0\0\0\0\0\0\0"sv);
}

TEST(PluginResources, each_property_holds_exactly_the_data_a_host_reads) {
  const auto properties = WalkProperties(Load("PIPL"));
  const std::pair<std::string, std::string_view> expected[] = {
    {"kind", "MFB8"sv},
    {"name", "\x09Lines[PR]\0\0"sv},  // length 9, no terminator, two zeros
    {"catg", "\x06Kemaro\0"sv},
#if defined(_WIN64)
    {"vers", "\0\0\x01\0"sv},
    {"8664", "PluginMain\0\0"sv},
#else
    {"vers", "\0\0\x01\0"sv},
    {"wx86", "PluginMain\0\0"sv},
#endif
    {"hstm", "\0\0\0\0snilsnil\x80\x3EQUORRALSOFTWAREQZLINES\0\0\0\0"sv},
    {"mode", "\x5E\0\0\0"sv},
    // A blank after every comma but the one after "RGBMode".
    {"enbl", "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)\0\0\0\0\0"sv},
    {"fici", "\1\1\4\0\1\1\4\0\1\1\4\0\1\1\4\0\1\1\4\0\1\1\4\0\1\1\4\0"sv},
  };
  ASSERT_EQ(properties.size(), std::size(expected));
  for (size_t i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(properties[i].first, expected[i].first) << "property " << i;
    EXPECT_EQ(properties[i].second, expected[i].second) << expected[i].first;
  }
}

TEST(PluginResources, the_filter_is_offered_for_grey_rgb_cmyk_hsl_and_hsb_only) {
  std::map<std::string, std::string> byKey;
  for (auto& [key, data] : WalkProperties(Load("PIPL"))) byKey[key] = data;
  const std::string& mode = byKey["mode"];
  ASSERT_EQ(mode.size(), 4u);
  // Hosts read the flags as a 16-bit word, most significant bit first
  // whatever the byte order: image mode m is bit 0x8000 >> m.
  const unsigned flags = unsigned(uint8_t(mode[0])) << 8 | uint8_t(mode[1]);
  struct ModeCase {
    int mode;
    const char* name;  // the enable expression's name for it
    bool offered;
  };
  const ModeCase modes[] = {
      {0, "BitmapMode", false},   {1, "GrayScaleMode", true},     {2, "IndexedColorMode", false},
      {3, "RGBMode", true},       {4, "CMYKMode", true},          {5, "HSLMode", true},
      {6, "HSBMode", true},       {7, "MultichannelMode", false}, {8, "DuotoneMode", false},
      {9, "LabColorMode", false}, {10, "Gray16Mode", false},      {11, "RGB48Mode", false},
      {12, "Lab48Mode", false},   {13, "CMYK64Mode", false},
  };
  const std::string& expression = byKey["enbl"];
  const size_t open = expression.find('('), close = expression.find(')');
  ASSERT_NE(close, std::string::npos);
  const std::string list = expression.substr(open + 1, close - open - 1);
  std::set<std::string> named;
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(start, comma - start);
    name.erase(0, name.find_first_not_of(' '));
    named.insert(name);
    start = comma + 1;
  }
  EXPECT_TRUE(named.erase("PSHOP_ImageMode"));
  for (const ModeCase& m : modes) {
    EXPECT_EQ((flags & (0x8000u >> m.mode)) != 0, m.offered) << "mode flag of " << m.name;
    EXPECT_EQ(named.count(m.name) == 1, m.offered) << "enable expression and " << m.name;
  }
  EXPECT_EQ(named.size(), 5u);
  EXPECT_EQ(mode.substr(2), "\0\0"sv);
}

}  // namespace
