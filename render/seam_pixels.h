// Pixels whose samples straddle phase 0: their phases lie in [-span.high,
// -span.low) and their samples' positions in a short range around 0, for
// which the exact rule is tabulated once per pass. Each thread keeps the
// levels it has measured in its RowScratch, so the pass's state is only read
// while rows are rendered.
#pragma once

#include <cstdint>
#include <vector>

#include "render/row_context.h"

namespace qz_tone {

class SeamPixels {
 public:
  void Prepare(const RowContext& rows);
  // Effective level of the pixel at phase h, -span.high <= h < -span.low.
  int32_t Level(const RowContext& rows, int64_t h, RowScratch& scratch) const;

 private:
  std::vector<uint8_t> onLine_;  // the exact rule for positions from first_
  int32_t first_ = 0;
  uint64_t serial_ = 0;  // tells one preparation's levels from another's
};

}  // namespace qz_tone
