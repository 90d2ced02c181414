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
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "render/draw_pixel.h"
#include "render/line_coverage.h"
#include "render/render_pass.h"

// What one thread painting rows carries from row to row: the bytes of its
// next row to ask the memory system for while the current row is painted.
struct RowScratch {
  // Bytes (the next row's input and output) to prefetch while the row is
  // painted, so that the next row's copy finds them cached.
  void PrefetchWhilePainting(const uint8_t* in, uint8_t* out, int64_t bytes) {
    prefetchIn = in;
    prefetchOut = out;
    prefetchLeft = in && out ? bytes : 0;
  }
  const uint8_t* prefetchIn = nullptr;
  uint8_t* prefetchOut = nullptr;
  int64_t prefetchLeft = 0;
};

// Prepared once per pass on the calling thread; its rows may then be
// rendered from several threads at once, each with a RowScratch of its own.
// Four-byte pixels of three colour bytes and their own transparency byte,
// copied from `in` to `out` with pixel x blended at the level
// levels[(offset + x) mod wrap] (0: kept as it is) exactly as `painter`
// (antialiased, that layout) blends; levels holds wrap + 4 entries, the last
// 4 repeating the first.
void BlendTransparentRun(const uint8_t* in, uint8_t* out, int64_t pixels, const uint8_t* levels,
                         int32_t offset, int32_t wrap, const PixelPainter& painter);

class RowRenderer {
 public:
  // False when the pass can paint nothing (no period, no width, no pixel
  // inside a row); Render must then not be called.
  bool Prepare(const LinePass& pass, const PixelPainter& painter, int64_t maxTableEntries);

  // Paints row y; `row` is the start of that row in the output buffer.
  void Render(uint8_t* row, int32_t y, RowScratch& scratch) const {
    RenderUpTo(row, y, pixels_, scratch);
  }

  // Rows that are copied and painted in one sweep (see RenderFused): over
  // opaque pixels, or pixels of three colours and their own transparency
  // byte, when the phases of the positive side repeat after a short run of
  // pixels and every row is a shift of that run.
  bool Fuses() const { return fused_; }
  // Bytes of a row that Render and RenderFused may write: the painted pixels.
  int64_t PaintedBytes() const { return int64_t(pixels_) * painter_.columnBytes; }
  // Writes PaintedBytes() bytes of output row y from input row y (the rows
  // must not overlap): the image with the tone painted over it.
  void RenderFused(const uint8_t* in, uint8_t* out, int32_t y, RowScratch& scratch) const;

  // Over pixels of three colour bytes and their own transparency byte, what
  // a blend level and an old transparency a fix: n, the reciprocal of n,
  // (255 - level) * a and foreColor * level per colour.
  struct TransparentLevel {
    uint32_t add[4];  // the fourth 0
    uint32_t keep;
    uint32_t n;
    uint32_t inverse;  // kInverse31[n]
    uint32_t unused;
  };

 private:
  void RenderUpTo(uint8_t* row, int32_t y, int32_t limit, RowScratch& scratch) const;
  void PrepareFused();
  void BlendBytes(const uint8_t* in, uint8_t* out, int64_t bytes, int32_t offset) const;
  int32_t Exact(int64_t h) const;          // effective level by the exact rule
  int32_t ExactNearZero(int64_t h) const;  // for phases in [-span.high, -span.low)
  int32_t Periodic(int64_t h) const;       // effective level by the periodic rule
  void Walk(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0, RowScratch& scratch) const;
  template <class Paint>
  void WalkTable(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0, const Paint& paint,
                 RowScratch& scratch) const;
  void BuildBlendTable();
  bool PaintsTransparentWords() const;
  void WalkRuns(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0) const;
  void PaintSpan(uint8_t* row, int32_t x0, int32_t x1, int32_t effective) const;
  bool BuildTable();

  LinePass pass_;
  PixelPainter painter_;
  SampleSpan span_;
  int32_t pixels_ = 0;  // pixels per row that are painted
  bool allFull_ = false;
  bool allZero_ = false;
  bool sidesEmpty_ = false;  // the table has no painted phase
  bool table_ = false;
  int32_t period_ = 0;       // 256 * block_width when tabulated
  int32_t coverFrom_ = 0;    // covered phases: [coverFrom_, coverFrom_ + coverLength_)
  int32_t coverLength_ = 0;  // modulo period_
  int64_t periodSteps_ = 0;  // period_ = periodSteps_ * u + periodRest_
  int64_t periodRest_ = 0;
  int64_t lengthSteps_ = 0;  // coverLength_ = lengthSteps_ * u + lengthRest_
  int64_t lengthRest_ = 0;
  // Effective level per phase of one period while building, then only the
  // covered stretch from coverFrom_ on.
  std::vector<uint8_t> level_;
  // Over opaque pixels the new byte depends only on the level, the plane and
  // the old byte: blend_[slot * 1024 + plane * 256 + old], slot level / 4 for
  // blends and 64 for solid paint, built for the levels the pass uses.
  std::vector<uint8_t> blend_;
  const uint8_t* blendFor_[256] = {};  // per effective level, into blend_
  // Over pixels with their own transparency (PaintsTransparentWords): 256
  // entries, one per old transparency, for each blend level the pass uses.
  std::vector<TransparentLevel> transparent_;
  const TransparentLevel* transparentFor_[256] = {};
  std::vector<uint8_t> nearZero_;  // the exact rule for positions from nearZeroFirst_
  int32_t nearZeroFirst_ = 0;
  // -1: not measured yet. Threads that meet a phase at once store the same
  // level, so the entries are atomics only to make that race defined.
  mutable std::vector<std::atomic<int16_t>> nearZeroLevels_;
  // Fused rows: pixel x of row y (on the positive side) has the level of
  // pattern pixel (x + fuseShift_ * y) mod fusePixels_. Over an opaque pixel
  // every output byte is (keep * old + add) / 255 with keep and add fixed by
  // the byte's place in that pattern (255 and 0 where nothing is painted),
  // so a row is one branch-free sweep. keep_ and add_ hold the pattern's
  // bytes repeated over fuseBytes_ (a whole number of patterns, at least 16)
  // plus 16, so that any 16 bytes from an offset below fuseBytes_ are there.
  // Over pixels with their own transparency keep_ holds the pattern's
  // levels by pixel instead (see BlendTransparentRun), fuseBytes_ pixels
  // plus 4.
  bool fused_ = false;
  int32_t fusePixels_ = 0;
  int32_t fuseShift_ = 0;
  int32_t fuseBytes_ = 0;
  std::vector<uint8_t> keep_;
  std::vector<uint16_t> add_;
};
