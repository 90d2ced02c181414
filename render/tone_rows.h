// Fast rendering of one row of a pass.
//
// The coverage of a pixel depends only on the phase at its corner, and on
// which side of phase 0 its samples lie (the position rule shifts the negative
// side by one 1/8 pixel). Away from phase 0 the coverage is periodic with
// 256 * block_width phase units, so a pass either tabulates one period
// (effective level per phase, and the one stretch of phases where pixels
// can be covered) or, for long periods, finds runs of uncovered and fully
// covered pixels from the line geometry. Pixels whose samples straddle phase 0
// are measured with the exact rule. Uncovered pixels cost nothing beyond the
// row's copy.
//
// Each way of rendering lives in a file of its own (phase_table, run_walk,
// seam_pixels, fused_rows, table_paint); RowRenderer::Prepare chooses among
// them once per pass.
#pragma once

#include <cstdint>

#include "render/draw_pixel.h"
#include "render/fused_rows.h"
#include "render/phase_table.h"
#include "render/render_pass.h"
#include "render/row_context.h"
#include "render/seam_pixels.h"

namespace qz_tone {

// What the caller allows a pass.
struct RowChoices {
  // Largest phase table (entries) to build.
  int64_t maxTableEntries = int64_t(1) << 17;
  // Rows may be written by RenderFused: a final pass whose output rows do
  // not overlap its input rows and hold the painted bytes.
  bool fuse = false;
  // The vector kernels; null: the processor's best.
  const RenderKernels* kernels = nullptr;
  // Fused rows of a large pass may be written around the caches; false for
  // rows read again at once (a staging row).
  bool stream = true;
};

// Prepared once per pass on the calling thread; its rows may then be
// rendered from several threads at once, each with a RowScratch of its own.
class RowRenderer {
 public:
  // False when the pass can paint nothing (no period, no width, no pixel
  // inside a row); Render must then not be called.
  bool Prepare(const LinePass& pass, const PixelPainter& painter, const RowChoices& choices);

  // Paints row y; `row` is the start of that row in the output buffer.
  void Render(uint8_t* row, int32_t y, RowScratch& scratch) const {
    RenderUpTo(row, y, rows_.pixels, scratch);
  }

  // Rows are copied and painted in one sweep (see RenderFused).
  bool Fuses() const { return fused_; }
  // Bytes of a row that Render and RenderFused may write: the painted pixels.
  int64_t PaintedBytes() const { return PaintedBytesOf(rows_.pass, rows_.painter); }
  static int64_t PaintedBytesOf(const LinePass& pass, const PixelPainter& painter);
  // Writes PaintedBytes() bytes of output row y from input row y (the rows
  // must not overlap): the image with the tone painted over it.
  void RenderFused(const uint8_t* in, uint8_t* out, int32_t y, RowScratch& scratch) const;

  // Planes apart (a column step of 1 in both buffers): RenderFused plane by
  // plane, where PreparePlanes (after Prepare, on the calling thread) says
  // that the pass's fused rows can be: the first FusedFrom(y) pixels of
  // row y as RenderFirst paints them over their copy in an interleaved
  // row, the rest by RenderFusedPlane, plane by plane.
  bool PreparePlanes();
  int32_t FusedFrom(int32_t y) const;
  void RenderFirst(uint8_t* row, int32_t y, int32_t limit, RowScratch& scratch) const {
    RenderUpTo(row, y, limit, scratch);
  }
  void RenderFusedPlane(const uint8_t* in, uint8_t* out, int32_t plane, int32_t y,
                        bool stream) const {
    sweep_.RenderPlane(rows_, in, out, plane, FusedFrom(y), y, stream);
  }

 private:
  // How a row is rendered (see Prepare).
  enum class RowPath { Blank, Solid, Flat, Measured, Sides };
  // How the pixels of a row away from phase 0 are found.
  enum class SidePath { None, Table, Runs };

  void RenderUpTo(uint8_t* row, int32_t y, int32_t limit, RowScratch& scratch) const;
  void WalkSide(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0, RowScratch& scratch) const;

  RowContext rows_;
  RowPath path_ = RowPath::Blank;
  SidePath side_ = SidePath::None;
  bool fused_ = false;
  SeamPixels seam_;
  PhaseTable table_;
  FusedRows sweep_;
};

}  // namespace qz_tone
