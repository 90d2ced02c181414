// The host library's readers of the property list and terminology, over bytes
// built by hand in the published layouts, intact and damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/aete.h"
#include "qzhost/pipl.h"

using namespace qzhost;

namespace {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t x) { return v.push_back(x), *this; }
  Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
  Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
  Bytes& code(const char (&s)[5]) { return u32(FourCC(s)); }
  Bytes& pstr(const std::string& s) {
    u8(uint8_t(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& cstr(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return u8(0);
  }
  Bytes& zeros(size_t n) { return v.insert(v.end(), n, 0), *this; }
  Bytes& raw(const std::vector<uint8_t>& b) { return v.insert(v.end(), b.begin(), b.end()), *this; }
};

// Zero fill up to the smallest multiple of four strictly above the length.
std::vector<uint8_t> StringRule(Bytes b) {
  b.zeros(4 - b.v.size() % 4);
  return b.v;
}

Bytes Property(const char (&key)[5], const std::vector<uint8_t>& data) {
  Bytes b;
  b.code("8BIM").code(key).u32(0).u32(uint32_t(data.size())).raw(data);
  return b;
}

// The filter's property list, field by field.
std::vector<uint8_t> LinesPipl() {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> props;
  Bytes b;
  b.u16(1).u32(0).u32(9);
  b.raw(Property("kind", Bytes().code("8BFM").v).v);
  b.raw(Property("name", StringRule(Bytes().pstr("Lines[PR]"))).v);
  b.raw(Property("catg", StringRule(Bytes().pstr("Kemaro"))).v);
  b.raw(Property("vers", Bytes().u32(0x00010000).v).v);
  b.raw(Property("wx86", StringRule(Bytes().cstr("PluginMain"))).v);
  b.raw(Property("hstm", StringRule(Bytes().u32(0).code("lins").code("lins").u16(16000).cstr(
                             "QUORRALSOFTWAREQZLINES")))
            .v);
  b.raw(Property("mode", {0x5E, 0, 0, 0}).v);
  b.raw(Property("enbl",
                 StringRule(Bytes().cstr(
                     "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)")))
            .v);
  Bytes fici;
  for (int i = 0; i < 7; ++i) fici.u8(1).u8(1).u8(4).u8(0);
  b.raw(Property("fici", fici.v).v);
  return b.v;
}

std::vector<uint8_t> LinesAete() {
  Bytes b;
  b.u16(1).u8(1).u8(0).u16(0).u16(0).u16(1);
  b.pstr("Kemaro").pstr("Kemaro Lines").code("lins").u16(1).u16(1).u16(1);
  b.pstr("Kemaro Lines").pstr("Kemaro Lines").code("lins").code("lins");
  b.code("null").pstr("").u16(0x0000);
  b.code("#ImR").pstr("").u16(0xB000);
  b.u16(6);
  const struct {
    const char* name;
    const char (&key)[5];
    const char (&type)[5];
    const char* description;
  } params[] = {
      {"Lines", "Lins", "long", "Lines Per Inch"},
      {"Rate", "Rate", "long", "Proportion of area of dots"},
      {"MoveX", "Movx", "long", "Draw position (Holizon)"},
      {"Angle", "Angl", "long", "Rotation angle"},
      {"Antialiasing", "Anti", "bool", "Antialiasing"},
      {"AntiMoire", "Moir", "bool", "Suppressed Moire"},
  };
  for (const auto& p : params) b.pstr(p.name).code(p.key).code(p.type).pstr(p.description).u16(0);
  b.u16(0).u16(0).u16(0);
  return b.v;
}

TEST(PropertyList, the_filters_list_decodes_to_its_declarations) {
  const std::vector<uint8_t> bytes = LinesPipl();
  PiplInfo info;
  std::string error;
  ASSERT_TRUE(ParsePipl(bytes.data(), bytes.size(), info, error)) << error;
  EXPECT_EQ(info.properties.size(), 9u);
  EXPECT_EQ(info.kind, FourCC("8BFM"));
  EXPECT_EQ(info.name, "Lines[PR]");
  EXPECT_EQ(info.category, "Kemaro");
  EXPECT_EQ(info.interfaceVersion, 0x00010000u);
  ASSERT_EQ(info.entryPoints.size(), 1u);
  EXPECT_EQ(info.entryPoints[0].key, FourCC("wx86"));
  EXPECT_EQ(info.entryPoints[0].name, "PluginMain");
  ASSERT_TRUE(info.terminology);
  EXPECT_EQ(info.terminology->classId, FourCC("lins"));
  EXPECT_EQ(info.terminology->eventId, FourCC("lins"));
  EXPECT_EQ(info.terminology->resourceId, 16000);
  EXPECT_EQ(info.terminology->scriptName, "QUORRALSOFTWAREQZLINES");
  ASSERT_TRUE(info.modes);
  EXPECT_EQ(PiplModeNames(*info.modes),
            (std::vector<std::string>{"Grayscale", "RGB", "CMYK", "HSL", "HSB"}));
  EXPECT_EQ(info.enableExpression,
            "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)");
  ASSERT_EQ(info.filterCases.size(), 7u);
  for (const PiplFilterCase& c : info.filterCases) {
    EXPECT_EQ(c.inputHandling, 1);
    EXPECT_EQ(c.outputHandling, 1);
    EXPECT_EQ(c.flags, 4);
  }
}

TEST(PropertyList, every_truncation_is_an_error_not_a_read_past_the_end) {
  const std::vector<uint8_t> whole = LinesPipl();
  for (size_t n = 0; n < whole.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer sees any overrun.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(ParsePipl(cut.data(), cut.size(), info, error)) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
}

TEST(PropertyList, damaged_fields_are_reported_with_the_property_at_fault) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"signature 2", Bytes().u16(2).u32(0).u32(0).v, "signature"},
      {"count beyond the data", Bytes().u16(1).u32(0).u32(1000000).v, "claims"},
      {"length beyond the data",
       Bytes().u16(1).u32(0).u32(1).code("8BIM").code("name").u32(0).u32(0x7FFFFFF0).v,
       "runs past"},
      {"Pascal length beyond the property",
       Bytes().u16(1).u32(0).u32(1).raw(Property("name", {40, 'L', 'i', 0}).v).v, "'name'"},
      {"entry point without its zero",
       Bytes().u16(1).u32(0).u32(1).raw(Property("wx86", {'P', 'l', 'u', 'g'}).v).v, "'wx86'"},
      {"filter cases of odd length",
       Bytes().u16(1).u32(0).u32(1).raw(Property("fici", {1, 1, 4}).v).v, "four-byte"},
  };
  for (const Case& c : cases) {
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(ParsePipl(c.bytes.data(), c.bytes.size(), info, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PropertyList, properties_of_other_vendors_are_kept_but_not_interpreted) {
  Bytes b;
  b.u16(1).u32(0).u32(2);
  b.code("ABCD").code("name").u32(0).u32(4).u8(40).u8(0).u8(0).u8(0);  // would be damaged
  b.raw(Property("catg", StringRule(Bytes().pstr("Kemaro"))).v);
  PiplInfo info;
  std::string error;
  ASSERT_TRUE(ParsePipl(b.v.data(), b.v.size(), info, error)) << error;
  EXPECT_EQ(info.properties.size(), 2u);
  EXPECT_FALSE(info.name);
  EXPECT_EQ(info.category, "Kemaro");
}

TEST(Terminology, the_filters_terminology_decodes_without_alignment_bytes) {
  const std::vector<uint8_t> bytes = LinesAete();
  AeteInfo aete;
  std::string error;
  ASSERT_TRUE(ParseAete(bytes.data(), bytes.size(), aete, error)) << error;
  EXPECT_EQ(aete.trailingBytes, 0u);
  ASSERT_EQ(aete.suites.size(), 1u);
  const AeteSuite& s = aete.suites[0];
  EXPECT_EQ(s.name, "Kemaro");
  EXPECT_EQ(s.description, "Kemaro Lines");
  ASSERT_EQ(s.events.size(), 1u);
  const AeteEvent& e = s.events[0];
  EXPECT_EQ(e.eventClass, FourCC("lins"));
  EXPECT_EQ(e.replyType, FourCC("null"));
  EXPECT_EQ(e.replyFlags, 0);
  EXPECT_EQ(e.directType, FourCC("#ImR"));
  EXPECT_EQ(e.directFlags, 0xB000);
  ASSERT_EQ(e.parameters.size(), 6u);
  EXPECT_EQ(e.parameters[2].name, "MoveX");
  EXPECT_EQ(e.parameters[2].key, FourCC("Movx"));
  EXPECT_EQ(e.parameters[5].type, FourCC("bool"));
  EXPECT_EQ(e.parameters[5].description, "Suppressed Moire");
  EXPECT_EQ(s.comparisonCount, 0);
  EXPECT_EQ(s.enumerationCount, 0);
}

TEST(Terminology, every_truncation_is_an_error) {
  const std::vector<uint8_t> whole = LinesAete();
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    AeteInfo aete;
    std::string error;
    EXPECT_FALSE(ParseAete(cut.data(), cut.size(), aete, error)) << n;
  }
}

TEST(Terminology, parameters_are_found_by_name_in_any_case_or_by_exact_key) {
  const std::vector<uint8_t> bytes = LinesAete();
  AeteInfo aete;
  std::string error;
  ASSERT_TRUE(ParseAete(bytes.data(), bytes.size(), aete, error));
  ASSERT_TRUE(FindAeteParameter(aete, "lines"));
  EXPECT_EQ(FindAeteParameter(aete, "lines")->key, FourCC("Lins"));
  ASSERT_TRUE(FindAeteParameter(aete, "Movx"));
  EXPECT_EQ(FindAeteParameter(aete, "Movx")->name, "MoveX");
  EXPECT_EQ(FindAeteParameter(aete, "movx"), nullptr);  // keys are case-sensitive
  EXPECT_EQ(FindAeteParameter(aete, "Movy"), nullptr);
}

}  // namespace
