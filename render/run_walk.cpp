#include "render/run_walk.h"

#include <algorithm>

#include "render/draw_pixel.h"
#include "render/line_coverage.h"
#include "render/render_pass.h"

namespace qz_tone {

// Without a table: the samples of a pixel span the positions pl..ph. When
// they all lie in one gap (or all on one line) the pixel is uncovered (fully
// covered), and so are the following pixels until the span reaches the next
// line (leaves the line); the length of such a run is one division.
void WalkRuns(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1, int64_t phase0) {
  const SampleSpan& span = rows.span;
  const int64_t u = rows.pass.u;  // > 0
  const int64_t bw = rows.pass.block_width;
  const int64_t line = rows.pass.edge;
  const int32_t cb = rows.painter.columnBytes;
  const int32_t full = rows.painter.Effective(255);
  int32_t x = x0;
  while (x < x1) {
    const int64_t h = phase0 + int64_t(x) * u;
    const int64_t pl = (h + span.low) >> 8;
    const int64_t ph = (h + span.high) >> 8;
    const int64_t base = pl - FloorMod(pl, bw);
    int64_t run = 0;
    bool covered = false;
    if (pl - base > line) {
      if (ph < base + bw) run = CeilDiv(256 * (base + bw) - h - span.high, u);
    } else if (ph <= base + line) {
      covered = true;
      run = CeilDiv(256 * (base + line + 1) - h - span.high, u);
    }
    if (run > 0) {
      const int32_t end = int32_t(std::min<int64_t>(x + run, x1));
      if (covered) rows.PaintSpan(row, x, end, full);
      x = end;
      continue;
    }
    const int32_t e = rows.Periodic(h);
    if (e) rows.painter.Paint(row + int64_t(x) * cb, e);
    ++x;
  }
}

}  // namespace qz_tone
