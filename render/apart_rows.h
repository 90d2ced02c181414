// Passes over buffers whose planes lie apart (a plane step other than 1, as
// in planar buffers of one whole plane after another): each row is gathered
// into interleaved pixels, rendered there as the renderer renders any row,
// and scattered back into the output. One thread; progress, abort checks
// and what a stop leaves as in any pass.
#pragma once

#include <cstdint>

#include "render/draw_lines.h"
#include "render/render_pass.h"

namespace qz_tone {

int32_t RenderApart(const TonePass& tone, const LinePass& pass, const RenderOptions& options);

}  // namespace qz_tone
