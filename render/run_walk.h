// A row's side without a phase table (periods too long to tabulate, or
// passes too small to pay for a table): runs of uncovered and fully covered
// pixels found from the line geometry, the pixels between them measured one
// by one.
#pragma once

#include <cstdint>

#include "render/row_context.h"

namespace qz_tone {

// Paints pixels [x0, x1) of `row`, whose pixel 0 has phase phase0 under the
// periodic rule (already shifted by -256 for the negative side).
void WalkRuns(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1, int64_t phase0);

}  // namespace qz_tone
