// What the filter makes of the host's record where real hosts differ: how
// many planes to request, the steps between the bytes of the buffers they
// deliver and the document resolution.
//
// Hosts of this interface leave fields unset that the filter needs. The
// interface's own documentation says that a column or plane step of 0 means
// the host has not set it, that all three layer counts at 0 mean a host
// without layers, and that the resolution of a document without one is 72
// dpi. Everything the filter reads of the layout goes through here, so that
// a host that fills every field gets exactly the values it gave.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace qz_render {

// The resolution of a document whose host reports none: 72 dpi, 16.16.
inline constexpr Fixed kDefaultResolution = Fixed(72) << 16;

// Colour planes of an image mode (grey and indexed 1, RGB, HSL, HSB and Lab
// 3, CMYK 4), or 0 where every plane may be colour (multichannel, unknown).
int32_t ColourPlanesOfMode(int32_t imageMode);

// The planes of the layer being filtered, to request as 0..n-1: the layer's
// colour and transparency planes plus the flat image's planes, or `planes`
// for hosts that fill none of the three counts. 0 or less: none usable.
int32_t PlanesToRequest(const FilterRecord& r);

// How the bytes of a delivered buffer are laid out: the byte of plane p of
// the pixel in column x and row y is at data + y * row + x * column + p *
// plane.
struct BufferSteps {
  int32_t row = 0;
  int32_t column = 0;
  int32_t plane = 0;
  int32_t planes = 0;  // planes delivered: hi - lo + 1 of the request
  // Pixels whose planes follow each other byte by byte, as the renderer's
  // rows expect them.
  bool Interleaved() const { return plane == 1 && column >= planes; }
  // Steps the filter can address at all.
  bool Usable() const { return row > 0 && column > 0 && plane > 0 && planes > 0; }
};

// The steps of the input and output buffers. A column step of 0 is that of
// interleaved pixels of the planes delivered (or 1 where the planes are
// apart); a plane step of 0 is 1.
BufferSteps InputSteps(const FilterRecord& r);
BufferSteps OutputSteps(const FilterRecord& r);

// The filter rectangle cut to the image: a negative top or left becomes 0,
// a bottom or right beyond the image its height or width. Hosts may pass a
// rectangle that overhangs the image (an action recorded on a larger
// document is played back on a smaller one).
Rect16 FilterRectInImage(const FilterRecord& r);

// imageHRes, with kDefaultResolution for a host that reports exactly 0.
Fixed HorizontalResolution(const FilterRecord& r);

// A copy of the record with what the host left unset filled in as above:
// the steps, the resolution, and for hosts without layer fields `planes`
// cut to the colour planes of the image mode (the planes beyond them are
// requested and kept, but nothing says that they are a transparency).
// Fields that the host set keep their values.
FilterRecord EffectiveRecord(const FilterRecord& r);

}  // namespace qz_render
