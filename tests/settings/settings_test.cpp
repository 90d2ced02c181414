#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "settings/config.h"

using qz_tone::kConfigUnset;
using qz_tone::NormalizeConfig;
using qz_tone::ResetConfig;
using qz_tone::tagConfig;

namespace {

tagConfig Normalized(uint32_t lines, uint32_t rate, uint32_t angle, uint32_t moveX) {
  tagConfig c;
  ResetConfig(c);
  c.lines = lines;
  c.rate = rate;
  c.angle = angle;
  c.moveX = moveX;
  NormalizeConfig(c);
  return c;
}

TEST(Settings, a_reset_record_normalizes_to_the_defaults) {
  tagConfig c;
  ResetConfig(c);
  EXPECT_EQ(c.lines, kConfigUnset);
  EXPECT_EQ(c.antialias, 1);
  EXPECT_EQ(c.antiMoire, 0);
  NormalizeConfig(c);
  EXPECT_EQ(c, (tagConfig{500, 20, 900, 50, 1, 0}));
}

struct ClampCase {
  uint32_t in;
  uint32_t out;
};

TEST(Settings, numeric_fields_clamp_as_unsigned_values) {
  const uint32_t unset = kConfigUnset;
  for (ClampCase k :
       {ClampCase{99, 100}, {1001, 1000}, {0, 100}, {unset, 500}, {uint32_t(-7), 1000}})
    EXPECT_EQ(Normalized(k.in, unset, unset, unset).lines, k.out) << k.in;
  for (ClampCase k : {ClampCase{4, 5}, {76, 75}, {90, 75}, {uint32_t(-3), 75}})
    EXPECT_EQ(Normalized(unset, k.in, unset, unset).rate, k.out) << k.in;
  for (ClampCase k : {ClampCase{0, 0}, {1801, 1800}, {uint32_t(-2), 1800}})
    EXPECT_EQ(Normalized(unset, unset, k.in, unset).angle, k.out) << k.in;
  for (ClampCase k : {ClampCase{0, 0}, {101, 100}, {uint32_t(-20), 100}})
    EXPECT_EQ(Normalized(unset, unset, unset, k.in).moveX, k.out) << k.in;
}

TEST(Settings, flags_are_not_normalized) {
  tagConfig c;
  ResetConfig(c);
  c.antialias = 7;
  c.antiMoire = 2;
  NormalizeConfig(c);
  EXPECT_EQ(c.antialias, 7);
  EXPECT_EQ(c.antiMoire, 2);
}

}  // namespace

namespace {

// The dialog's rows, the terminology's places and filter-host's options
// come from the table: each row and place is taken once, each option named
// once, so that a new row cannot hide another setting.
TEST(Settings, every_dialog_row_terminology_place_and_option_is_taken_once) {
  std::set<int> rows, places, checks;
  std::set<std::string> options;
  for (const qz_tone::NumericSetting& s : qz_tone::kNumericSettings) {
    rows.insert(s.dialogRow);
    places.insert(s.terminologyOrder);
    options.insert(s.option);
  }
  for (const qz_tone::FlagSetting& f : qz_tone::kFlagSettings) {
    checks.insert(f.dialogRow);
    options.insert(f.option);
  }
  const int numbers = int(std::size(qz_tone::kNumericSettings));
  const int flags = int(std::size(qz_tone::kFlagSettings));
  EXPECT_EQ(int(rows.size()), numbers);
  EXPECT_EQ(*rows.rbegin(), numbers - 1);
  EXPECT_EQ(int(places.size()), numbers);
  EXPECT_EQ(*places.rbegin(), numbers - 1);
  EXPECT_EQ(int(checks.size()), flags);
  EXPECT_EQ(*checks.rbegin(), flags - 1);
  EXPECT_EQ(int(options.size()), numbers + flags);
}

}  // namespace
