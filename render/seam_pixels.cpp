#include "render/seam_pixels.h"

#include <atomic>
#include <cstddef>

#include "render/draw_pixel.h"
#include "render/line_coverage.h"
#include "render/render_pass.h"

namespace qz_tone {

namespace {
std::atomic<uint64_t> preparations{0};
}  // namespace

void SeamPixels::Prepare(const RowContext& rows) {
  const OnLineExact exact{rows.pass.block_width, rows.pass.edge};
  first_ = (rows.span.low - rows.span.high) >> 8;
  const int32_t last = (rows.span.high - rows.span.low) >> 8;
  onLine_.resize(size_t(last - first_ + 1));
  for (int32_t p = first_; p <= last; ++p) onLine_[size_t(p - first_)] = uint8_t(exact(p * 256));
  serial_ = ++preparations;
}

int32_t SeamPixels::Level(const RowContext& rows, int64_t h, RowScratch& scratch) const {
  if (scratch.seamSerial != serial_) {
    // Levels of the phases in [-span.high, -span.low), measured when first met.
    scratch.seamLevels.assign(size_t(rows.span.high - rows.span.low), -1);
    scratch.seamSerial = serial_;
  }
  int16_t& memo = scratch.seamLevels[size_t(h + rows.span.high)];
  if (memo >= 0) return memo;
  const OnLineArray rule{onLine_.data(), first_};
  const LinePass& pass = rows.pass;
  const int32_t x1 = int32_t(h);
  const int32_t c = pass.adaptive ? CountAdaptive(x1, pass.u, pass.v, 8, rule)
                                  : CountLattice(x1, pass.u, pass.v, rule);
  const int32_t level = rows.painter.Effective(LevelOf(c));
  memo = int16_t(level);
  return level;
}

}  // namespace qz_tone
