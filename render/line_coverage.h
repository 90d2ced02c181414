// The two coverage measures, written once over a predicate "this phase lies
// on a line", so that the exact rule and the periodic rule used to build the
// renderer's tables share one definition.
//
// Coverage is 0..64 (a pixel) or 0..step*step (a cell); level = min(4c, 255).
#pragma once

#include <cstdint>

namespace qz_tone {

// floor(a / b) and the non-negative residue, for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t FloorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// The position rule as the tone defines it: for a negative position p the
// residue taken is that of p - 1, so the pattern on the negative side is
// shifted by one 1/8 pixel against the positive side.
struct OnLineExact {
  int32_t block_width;  // > 0
  int32_t edge;
  int operator()(int32_t h) const {
    const int32_t p = h >> 8;
    const int32_t position = p >= 0 ? p % block_width : block_width - ((-p) % block_width) - 1;
    return (position >= 0 && position <= edge) ? 1 : 0;
  }
};

// The positive side's rule extended periodically to every phase. For samples
// that are all on one side of phase 0 the exact rule equals this one at h
// (positive side) or at h - 256 (negative side).
struct OnLinePeriodic {
  int32_t block_width;  // > 0
  int32_t edge;
  int operator()(int64_t h) const {
    const int64_t position = FloorMod(h >> 8, block_width);
    return position <= edge ? 1 : 0;
  }
};

// 8 x 8 lattice from the pixel's top-left corner; sub-steps rounded toward
// minus infinity (arithmetic shifts).
template <class OnLine, class Phase>
int32_t CountLattice(Phase x1, int32_t u, int32_t v, const OnLine& on) {
  const int32_t du = u >> 3;
  const int32_t dv = v >> 3;
  int32_t count = 0;
  Phase rowStart = x1;
  for (int r = 0; r < 8; ++r) {
    Phase h = rowStart;
    for (int c = 0; c < 8; ++c) {
      count += on(h);
      h += du;
    }
    rowStart -= dv;
  }
  return count;
}

// Adaptive subdivision: a cell whose four corners agree is decided by them;
// otherwise its quarters are measured with halved steps (division truncating
// toward zero). A partly covered cell of one sample unit counts as empty.
template <class OnLine, class Phase>
int32_t CountAdaptive(Phase x1, int32_t u, int32_t v, int32_t step, const OnLine& on) {
  const int corners = on(x1) + on(x1 + u) + on((x1 - v) + u) + on(x1 - v);
  if (corners == 0) return 0;
  if (corners == 4) return step * step;
  u /= 2;
  v /= 2;
  step >>= 1;
  if (step <= 0) return 0;
  return CountAdaptive(x1, u, v, step, on) + CountAdaptive(x1 + u, u, v, step, on) +
         CountAdaptive((x1 - v) + u, u, v, step, on) + CountAdaptive(x1 - v, u, v, step, on);
}

inline int32_t LevelOf(int32_t coverage) {
  const int32_t level = coverage << 2;
  return level > 255 ? 255 : level;
}

// The smallest and largest offset from a pixel's phase of any sample either
// routine may test for steps (u, v). Both include 0.
struct SampleSpan {
  int32_t low = 0;
  int32_t high = 0;
};
SampleSpan LatticeSpan(int32_t u, int32_t v);
SampleSpan AdaptiveSpan(int32_t u, int32_t v);

// The phases, modulo 256, at which one of the samples that the routine
// (adaptive or lattice) takes for steps (u, v) moves to the next 1/8-pixel
// position: steps[(-o) & 255] for every sample offset o. Between two such
// phases every sample keeps its position, so the coverage keeps its value.
void MarkPositionSteps(bool adaptive, int32_t u, int32_t v, bool (&steps)[256]);

}  // namespace qz_tone
