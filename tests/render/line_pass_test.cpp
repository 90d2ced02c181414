// Pass setup: period, thickness, routine, direction steps and start phase.
#include <gtest/gtest.h>

#include <string>

#include "reference_lines.h"
#include "render/host_adapter.h"
#include "tone_host.h"

using qz_render::ComputeLinePass;

using qz_tone::DirectionSteps;
using qz_tone::LinePass;
using qz_tone::tagConfig;

namespace {

constexpr int32_t kAny = INT32_MIN;

struct PassCase {
  const char* name;
  Fixed resolution;
  uint32_t lines, rate, angle, moveX;
  uint8_t antiMoire;
  int32_t block_width, edge, adaptive, u, v, start;  // kAny: not checked
};

Fixed Dpi(int32_t whole) { return Fixed(whole << 16); }

const PassCase kPassCases[] = {
    {"defaults_at_350_dpi", Dpi(350), 500, 20, 900, 50, 0, 56, 11, 1, 2048, 0, -7040},
    {"defaults_at_350_dpi_with_moire_reduction", Dpi(350), 500, 20, 900, 50, 1, 56, 8, 0, kAny,
     kAny, kAny},
    {"period_of_5_pixels_half_covered", Dpi(300), 600, 50, 900, 50, 0, 40, 20, 1, kAny, kAny,
     -4992},
    {"half_pixel_thickness_rounds_up_with_moire_reduction", Dpi(300), 600, 50, 900, 50, 1, 40, 24,
     1, kAny, kAny, kAny},
    {"period_below_one_pixel", Dpi(72), 1000, 20, 900, 50, 0, 6, kAny, kAny, kAny, kAny, kAny},
    {"period_below_one_pixel_rounds_to_one_with_moire_reduction", Dpi(72), 1000, 20, 900, 50, 1, 8,
     kAny, kAny, kAny, kAny, kAny},
    {"fractional_resolution_counts_in_full", Fixed(0x00488000), 500, 20, 900, 50, 0, 12, kAny, kAny,
     kAny, kAny, kAny},
    {"angle_0_from_the_table", Dpi(350), 500, 20, 0, 50, 0, kAny, kAny, kAny, 0, -2048, kAny},
    {"angle_1800_from_the_table", Dpi(350), 500, 20, 1800, 50, 0, kAny, kAny, kAny, 0, 2048, kAny},
    {"angle_1_from_the_cosine", Dpi(350), 500, 20, 1, 50, 0, kAny, kAny, kAny, 3, 2047, kAny},
    {"angle_1799_from_the_cosine", Dpi(350), 500, 20, 1799, 50, 0, kAny, kAny, kAny, 3, -2047,
     kAny},
    {"angle_1200_truncates_the_row_step_toward_zero", Dpi(350), 500, 20, 1200, 50, 0, kAny, kAny,
     kAny, 1773, -1023, kAny},
    {"angle_1350", Dpi(350), 500, 20, 1350, 50, 0, kAny, kAny, kAny, 1448, -1448, kAny},
    {"angle_450", Dpi(350), 500, 20, 450, 50, 0, kAny, kAny, kAny, 1448, 1448, kAny},
    {"start_moveX_0", Dpi(350), 500, 20, 900, 0, 0, 56, kAny, kAny, kAny, kAny, 128},
    {"start_moveX_1", Dpi(350), 500, 20, 900, 1, 0, 56, kAny, kAny, kAny, kAny, -15},
    {"start_moveX_100", Dpi(350), 500, 20, 900, 100, 0, 56, kAny, kAny, kAny, kAny, -14208},
    {"thin_diagonal_lines", Dpi(300), 1000, 25, 1350, 50, 0, 24, 6, 0, 1448, -1448, -2944},
    {"line_thickness_8_is_not_thicker_than_a_pixel", Dpi(100), 1000, 75, 900, 50, 1, 8, 8, 0, kAny,
     kAny, kAny},
    {"quarter_gap_period_of_one_pixel", Dpi(100), 1000, 75, 900, 50, 0, 8, 6, 0, kAny, kAny, -896},
    {"no_resolution_is_taken_as_72_dpi", Dpi(0), 500, 20, 900, 50, 0, 12, 2, 0, kAny, kAny, kAny},
    {"negative_resolution_gives_a_negative_period", Dpi(-350), 500, 20, 900, 50, 0, -55, kAny, kAny,
     kAny, kAny, kAny},
};

class PassSetup : public testing::TestWithParam<PassCase> {};

TEST_P(PassSetup, derives_the_documented_values) {
  const PassCase& c = GetParam();
  ToneHost host(ToneLayout{});
  host.record.imageHRes = c.resolution;
  const tagConfig s = MakeSettings(c.lines, c.rate, c.angle, c.moveX, 1, c.antiMoire);
  const LinePass p = ComputeLinePass(host.record, s);
  auto check = [](const char* what, int32_t want, int32_t got) {
    if (want != kAny) {
      EXPECT_EQ(want, got) << what;
    }
  };
  check("block_width", c.block_width, p.block_width);
  check("edge", c.edge, p.edge);
  check("adaptive", c.adaptive, p.adaptive ? 1 : 0);
  check("u", c.u, p.u);
  check("v", c.v, p.v);
  check("start", c.start, p.start);

  // The literal renderer derives the same pass.
  reference::DrawLines(host.record, s, nullptr);
  const reference::State r = reference::LastPass();
  EXPECT_EQ(r.block_width, p.block_width);
  EXPECT_EQ(r.edge, p.edge);
  EXPECT_EQ(r.adaptive, p.adaptive);
  EXPECT_EQ(r.u, p.u);
  EXPECT_EQ(r.v, p.v);
  EXPECT_EQ(r.start, p.start);
}

INSTANTIATE_TEST_SUITE_P(Examples, PassSetup, testing::ValuesIn(kPassCases),
                         [](const testing::TestParamInfo<PassCase>& i) {
                           return std::string(i.param.name);
                         });

// The steps of all 1801 angles, hashed. The two C libraries of the native and
// the Windows build compute cos and sin differently in the last bits; the
// steps must not depend on it, so both builds compare with the same value.
TEST(DirectionSteps, all_angles_give_the_same_steps_in_every_build) {
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t angle = 0; angle <= 1800; ++angle) {
    int32_t u, v;
    DirectionSteps(angle, u, v);
    const uint8_t bytes[8] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24),
                              uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    hash = Fnv1a(bytes, 8, hash);
    ASSERT_LE(u * u + v * v, 2048 * 2048) << angle;
  }
  EXPECT_EQ(hash, 0x9d8e9b7f1b197233ull);
}

}  // namespace
