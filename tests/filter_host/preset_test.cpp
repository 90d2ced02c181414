// Presets: the JSON form of a recorded descriptor, and the reader's refusals.
#include <gtest/gtest.h>

#include "preset.h"

namespace {

constexpr uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

TEST(Preset, a_formatted_preset_reads_back_unchanged) {
  Preset p;
  p.event = Code("lins");
  p.items = {{Code("Lins"), PresetType::Long, 425, "Lines"},
             {Code("Rate"), PresetType::Long, -2147483647 - 1, "Rate"},
             {Code("Anti"), PresetType::Bool, 0, "Anti\"alias\xE9"},
             {Code("Moir"), PresetType::Bool, 1, ""}};
  const std::string text = FormatPreset(p);
  Preset back;
  std::string error;
  ASSERT_TRUE(ParsePreset(text, back, error)) << error << "\n" << text;
  EXPECT_EQ(back.event, p.event);
  ASSERT_EQ(back.items.size(), p.items.size());
  for (size_t i = 0; i < p.items.size(); ++i) {
    EXPECT_EQ(back.items[i].key, p.items[i].key);
    EXPECT_EQ(back.items[i].type, p.items[i].type);
    EXPECT_EQ(back.items[i].value, p.items[i].value);
  }
  EXPECT_EQ(FormatPreset(back).find("\"key\": \"Lins\""), text.find("\"key\": \"Lins\""));
}

TEST(Preset, a_hand_written_preset_with_escapes_and_spacing_is_read) {
  const std::string text =
      "\r\n{ \"descriptor\" : [ {\"value\":30,\"type\":\"long\",\"key\":\"R\\u0061te\"} ,\n"
      "{\"key\":\"Anti\",\"type\":\"bool\",\"value\":false}\t] }\n";
  Preset p;
  std::string error;
  ASSERT_TRUE(ParsePreset(text, p, error)) << error;
  EXPECT_FALSE(p.event);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].key, Code("Rate"));
  EXPECT_EQ(p.items[0].value, 30);
  EXPECT_EQ(p.items[1].type, PresetType::Bool);
  EXPECT_EQ(p.items[1].value, 0);
}

TEST(Preset, malformed_presets_are_refused_with_the_place_of_the_fault) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "unexpected end"},
      {"[]", "object"},
      {"{}", "\"descriptor\""},
      {"{\"descriptor\": {}}", "\"descriptor\""},
      {"{\"descriptor\": [], \"extra\": 1}", "unknown member"},
      {"{\"descriptor\": [], \"descriptor\": []}", "twice"},
      {"{\"descriptor\": [1]}", "object"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\"}]}", "needs"},
      {"{\"descriptor\": [{\"key\": \"Lin\", \"type\": \"long\", \"value\": 1}]}", "four"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"doub\", \"value\": 1}]}", "\"type\""},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 1.5}]}", "whole"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 2147483648}]}",
       "whole"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": \"5\"}]}", "whole"},
      {"{\"descriptor\": [{\"key\": \"Anti\", \"type\": \"bool\", \"value\": 1}]}",
       "true or false"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 1, \"x\": 0}]}",
       "unknown member"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 1},"
       " {\"key\": \"Lins\", \"type\": \"long\", \"value\": 2}]}",
       "twice"},
      {"{\"descriptor\": []} x", "after the end"},
      {"{\"descriptor\": [}", "expected a value"},
      {"{\"descriptor\": [], \"event\": \"lin\\q\"}", "escape"},
      {"{\"descriptor\": [], \"event\": \"\\uD800xx\"}", "surrogate"},
      {"{\"descriptor\": [], \"event\": \"\\uD83D\\u0041\"}", "without its low half"},
      {"{\"descriptor\": [], \"event\": \"\\uDE00ab\"}", "without its high half"},
      {"{\"descriptor\": [], \"event\": \"\\uD83D\\uDE0\"}", "hexadecimal"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"descriptor\": []}", "line 1, column 1"},
      {"{\"descriptor\": [], \"event\": \"li", "not closed"},
      {"{\"descriptor\": [[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]}", "too deep"},
  };
  for (const auto& c : cases) {
    Preset p;
    std::string error;
    EXPECT_FALSE(ParsePreset(c.text, p, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    EXPECT_NE(error.find("line "), std::string::npos) << c.text << " -> " << error;
  }
}

// Presets as other programs save them: a UTF-8 byte-order mark (Windows
// editors write one) and characters beyond the first plane escaped as
// surrogate pairs, as JSON writers do.
TEST(Preset, presets_with_a_byte_order_mark_or_escaped_surrogate_pairs_are_read) {
  const struct {
    const char* text;
    const char* name;  // the first item's name as read
  } cases[] = {
      {"\xEF\xBB\xBF{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 5, "
       "\"name\": \"L\"}]}",
       "L"},
      {"\xEF\xBB\xBF\r\n{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", "
       "\"value\": 5}]}\r\n",
       ""},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 5, "
       "\"name\": \"a\\uD83D\\uDE00b\"}]}",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"{\"descriptor\": [{\"key\": \"Lins\", \"type\": \"long\", \"value\": 5, "
       "\"name\": \"\\udbff\\udfff\\u00e9\"}]}",
       "\xF4\x8F\xBF\xBF\xC3\xA9"},
  };
  for (const auto& c : cases) {
    Preset p;
    std::string error;
    ASSERT_TRUE(ParsePreset(c.text, p, error)) << c.text << " -> " << error;
    ASSERT_EQ(p.items.size(), 1u) << c.text;
    EXPECT_EQ(p.items[0].value, 5) << c.text;
    EXPECT_EQ(p.items[0].name, c.name) << c.text;
  }
}

TEST(Preset, deep_nesting_is_refused_without_exhausting_the_stack) {
  const std::string text = "{\"descriptor\": " + std::string(100000, '[');
  Preset p;
  std::string error;
  EXPECT_FALSE(ParsePreset(text, p, error));
  EXPECT_NE(error.find("too deep"), std::string::npos) << error;
}

// A name in UTF-8 (a translated terminology) survives saving and reading
// back unchanged, however often; a byte that is not UTF-8 becomes its code
// point once and then stays.
TEST(Preset, names_keep_their_text_through_saving_and_reading) {
  for (const std::string& name : {std::string("Linien \xC3\xBC\xE7\xB7\x9A"), std::string("a\xF1"
                                                                                          "b")}) {
    Preset p;
    p.items.push_back({0x4C696E73, PresetType::Long, 5, name});
    Preset once, twice;
    std::string error;
    ASSERT_TRUE(ParsePreset(FormatPreset(p), once, error)) << error;
    ASSERT_TRUE(ParsePreset(FormatPreset(once), twice, error)) << error;
    if (name[1] != '\xF1') {
      EXPECT_EQ(once.items[0].name, name);
    }
    EXPECT_EQ(twice.items[0].name, once.items[0].name);
  }
}

}  // namespace
