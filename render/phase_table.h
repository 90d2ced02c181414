// The phase table: the effective level of every phase of one period on the
// positive side (the negative side reads it 256 phases down), kept only for
// the one cyclic stretch of phases where pixels can be covered. A row's side
// is then walked line by line: the pixels a line may cover follow from exact
// integer steps, and every other pixel costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/line_coverage.h"
#include "render/row_context.h"
#include "render/table_paint.h"

namespace qz_tone {

class PhaseTable {
 public:
  // Builds the table and its painters; false where memory runs out.
  bool Build(const RowContext& rows);
  // No phase of the period is painted: the sides paint nothing (pixels
  // straddling phase 0 still can be).
  bool SidesEmpty() const { return sidesEmpty_; }
  // The level of phase h under the periodic rule.
  int32_t LevelAt(int64_t h) const {
    const int64_t i = FloorMod(h - coverFrom_, period_);
    return i < coverLength_ ? level_[size_t(i)] : 0;
  }
  PixelLayout Layout() const { return painters_.Layout(); }
  const TablePainters& Painters() const { return painters_; }

  // Paints pixels [x0, x1) of `row`, whose pixel 0 has phase phase0 under
  // the periodic rule (already shifted by -256 for the negative side).
  void Walk(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
            RowScratch& scratch) const;

 private:
  bool BuildLevels(const RowContext& rows);
  template <class Paint>
  void WalkWith(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
                const Paint& paint, RowScratch& scratch) const;

  bool sidesEmpty_ = false;
  int32_t period_ = 0;       // 256 * block_width
  int32_t coverFrom_ = 0;    // covered phases: [coverFrom_, coverFrom_ + coverLength_)
  int32_t coverLength_ = 0;  // modulo period_
  int64_t periodSteps_ = 0;  // period_ = periodSteps_ * u + periodRest_
  int64_t periodRest_ = 0;
  int64_t lengthSteps_ = 0;  // coverLength_ = lengthSteps_ * u + lengthRest_
  int64_t lengthRest_ = 0;
  // Effective level per phase of one period while building, then only the
  // covered stretch from coverFrom_ on.
  std::vector<uint8_t> level_;
  TablePainters painters_;
};

}  // namespace qz_tone
