#include "render/line_coverage.h"

#include <algorithm>
#include <initializer_list>

namespace qz_tone {

SampleSpan LatticeSpan(int32_t u, int32_t v) {
  const int32_t du = u >> 3;
  const int32_t dv = v >> 3;
  SampleSpan s;
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t o = c * du - r * dv;
      s.low = std::min(s.low, o);
      s.high = std::max(s.high, o);
    }
  return s;
}

namespace {
// Calls `visit` with every offset CountAdaptive may test.
template <class Visit>
void AdaptiveCorners(int32_t x1, int32_t u, int32_t v, int32_t step, const Visit& visit) {
  for (int32_t o : {x1, x1 + u, (x1 - v) + u, x1 - v}) visit(o);
  u /= 2;
  v /= 2;
  step >>= 1;
  if (step <= 0) return;
  AdaptiveCorners(x1, u, v, step, visit);
  AdaptiveCorners(x1 + u, u, v, step, visit);
  AdaptiveCorners((x1 - v) + u, u, v, step, visit);
  AdaptiveCorners(x1 - v, u, v, step, visit);
}
}  // namespace

SampleSpan AdaptiveSpan(int32_t u, int32_t v) {
  SampleSpan s;
  AdaptiveCorners(0, u, v, 8, [&s](int32_t o) {
    s.low = std::min(s.low, o);
    s.high = std::max(s.high, o);
  });
  return s;
}

void MarkPositionSteps(bool adaptive, int32_t u, int32_t v, bool (&steps)[256]) {
  for (bool& b : steps) b = false;
  auto mark = [&steps](int32_t o) { steps[uint32_t(-int64_t(o)) & 255u] = true; };
  if (adaptive) {
    AdaptiveCorners(0, u, v, 8, mark);
    return;
  }
  const int32_t du = u >> 3;
  const int32_t dv = v >> 3;
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) mark(c * du - r * dv);
}

}  // namespace qz_tone
