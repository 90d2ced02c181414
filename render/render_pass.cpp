#include "render/render_pass.h"

#include <cmath>

namespace qz_tone {

namespace {

// Negated degrees to radians with pi taken as 3.141592, as the tone has
// always been rendered; the literal is that quotient rounded to double.
constexpr double kRadiansPerDegree = -0.01745328888888889;
static_assert(kRadiansPerDegree == -3.141592 / 180.0);

int32_t SaturateToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

int32_t TruncateToInt32(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

void DirectionSteps(uint32_t angle, int32_t& u, int32_t& v) {
  double c;
  double s;
  // Horizontal and vertical directions come from a table: the cosine and sine
  // of the rounded constant are not exactly 0 and 1 there.
  const int64_t d = int64_t(angle / 10) - 90;
  if (angle % 900 == 0 && (d == 0 || d == 90 || d == -90)) {
    c = d == 0 ? 8.0 : 0.0;
    s = d == 0 ? 0.0 : (d == 90 ? 8.0 : -8.0);
  } else {
    // The steps are truncations of 2048 cos and 2048 sin; over all 1801
    // angles the exact products lie at least 10^8 ulps from an integer, so
    // every faithful libm gives the same steps (checked by the tests of both
    // builds).
    const double theta = (double(angle) / 10.0 - 90.0) * kRadiansPerDegree;
    c = std::cos(theta) * 8.0;
    s = std::sin(theta) * 8.0;
  }
  u = TruncateToInt32(c * 256.0);
  v = TruncateToInt32(s * 256.0);
}

LinePass ComputeLinePass(const PassRect& rect, int32_t resolution, const tagConfig& settings) {
  tagConfig c = settings;
  NormalizeConfig(c);  // no change for any record the start step produced
  LinePass p;
  p.width = rect.right - rect.left;
  p.height = rect.bottom - rect.top;

  // Resolution: signed 16.16 fixed point.
  const int32_t res = resolution;
  const double r = double(res >> 16) + double(res & 0xFFFF) * (1.0 / 65536.0);
  const double period = r / (double(c.lines) / 10.0);
  const double thickness = (double(c.rate) / 100.0) * period;
  if (c.antiMoire == 1) {
    p.block_width = SaturateToInt32(int64_t(TruncateToInt32(period + 0.5)) * 8);
    p.edge = SaturateToInt32(int64_t(TruncateToInt32(thickness + 0.5)) * 8);
  } else {
    p.block_width = TruncateToInt32(period * 8.0 + 0.5);
    p.edge = TruncateToInt32(thickness * 8.0 + 0.5);
  }
  p.adaptive = p.edge > 8;
  DirectionSteps(c.angle, p.u, p.v);
  // 0.5 - moveX * block_width / 100 in 1/8 pixel, with 8 fraction bits; the
  // product and difference wrap as 32-bit integers.
  const int32_t shifted = int32_t(uint32_t(c.moveX) * uint32_t(p.block_width) - 50u);
  p.start = TruncateToInt32(double(shifted) / -100.0 * 256.0);
  return p;
}

bool MoveStart(LinePass& pass, int64_t left, int64_t top) {
  const int64_t h = int64_t(pass.start) + left * pass.u - top * pass.v;
  // Phases of the rectangle's samples lie within this of its start (a step
  // is at most 2048 each way, and a pixel's samples reach its far corner).
  const int64_t reach = (int64_t(pass.width) + pass.height + 2) * 4096;
  const int64_t period = int64_t(256) * pass.block_width;
  if (h - reach >= INT32_MIN && h + reach <= INT32_MAX) {
    pass.start = int32_t(h);
    return true;
  }
  if (period <= 0 || 2 * reach + period > INT32_MAX) return false;
  const int64_t far = h < 0 ? -h : h;
  const int64_t near = reach + 1 + (far - reach - 1) % period;
  pass.start = int32_t(h < 0 ? -near : near);
  return true;
}

}  // namespace qz_tone
