#include "render/row_context.h"

namespace qz_tone {

int32_t RowContext::Exact(int64_t h) const {
  const OnLineExact rule{pass.block_width, pass.edge};
  const int32_t x1 = int32_t(h);
  const int32_t c = pass.adaptive ? CountAdaptive(x1, pass.u, pass.v, 8, rule)
                                  : CountLattice(x1, pass.u, pass.v, rule);
  return painter.Effective(LevelOf(c));
}

int32_t RowContext::Periodic(int64_t h) const {
  const OnLinePeriodic rule{pass.block_width, pass.edge};
  const int32_t c = pass.adaptive ? CountAdaptive(h, pass.u, pass.v, 8, rule)
                                  : CountLattice(h, pass.u, pass.v, rule);
  return painter.Effective(LevelOf(c));
}

void RowContext::PaintSpan(uint8_t* row, int32_t x0, int32_t x1, int32_t effective) const {
  if (effective == 0) return;
  const int32_t cb = painter.columnBytes;
  uint8_t* px = row + int64_t(x0) * cb;
  if (effective == 255) {
    for (int32_t x = x0; x < x1; ++x, px += cb) painter.Solid(px);
  } else {
    for (int32_t x = x0; x < x1; ++x, px += cb) painter.Blend(px, effective);
  }
}

}  // namespace qz_tone
