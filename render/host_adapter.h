// The renderer's entry points as the plug-in calls them: over the host's
// record of the current call (gFilterRecord) and the settings record
// `config`, with the pass state kept in process-wide variables. The only
// part of render/ that knows the host's record; everything else takes a
// TonePass.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "render/render_pass.h"
#include "settings/config.h"

// Set by DrawLines at the start of every pass, valid until the next one.
extern FilterRecord* fr;     // the host record of the pass
extern int32_t iw;           // width of the rendered rectangle
extern int32_t ih;           // height of the rendered rectangle
extern int32_t block_width;  // period, in 1/8 pixel
extern int32_t edge;         // line thickness, in 1/8 pixel

// Renders the tone over the host's inRect into outData. With `pgb` (a
// preview pass) the output starts as bytes of 255 and the progress bar is
// driven; without it (the final pass) the output starts as a copy of the
// input, progress goes to the host and its abort check is polled per row.
// Returns 1 when every row was rendered, 0 when the host asked to stop.
// Steps and the resolution that the host left unset are filled in
// (EffectiveRecord); a host that set every field is rendered from exactly
// its own values.
int32_t DrawLines(PreviewProgress* pgb);
int32_t DrawLinesWith(PreviewProgress* pgb, const RenderOptions& options);

// The preview over paper of the document's white: fills the pixels of the
// host's outRect in outData with `paper` in the colour planes of the image
// mode (255 in the others: opaque), then renders the tone over them as
// DrawLines does, driving `pgb` (if any) the same way and making no host
// call. Always completes.
void DrawLinesOnPaper(PreviewProgress* pgb, const uint8_t paper[4]);

// Paints the pixel in column x0, row y0 of the last pass's rectangle into
// the pass's record; coordinates outside the rectangle are ignored.
void DrawPixel(int32_t x0, int32_t y0, int32_t alpha);

// Coverage of one pixel from its 8 x 8 sample lattice (0..64), and by
// adaptive subdivision of a cell of `step` sample units (0..step*step), with
// the current pass's block_width and edge.
int32_t GetDepth(int32_t x1, int32_t u, int32_t v);
int32_t GetDepthA(int32_t x1, int32_t u, int32_t v, int32_t step);

// The pass that `settings` give over `record`'s inRect at its resolution (72
// dpi where the host reports none).
LinePass ComputeLinePass(const FilterRecord& record, const tagConfig& settings);

// A final pass's progress and abort calls, to the record's callbacks
// (those it lacks are not called; without an abort check nothing stops).
class RecordCallbacks final : public PassHost {
 public:
  explicit RecordCallbacks(const FilterRecord& record)
      : progress_(record.progressProc), abort_(record.abortProc) {}
  void Progress(int32_t done, int32_t total) override {
    if (progress_) progress_(done, total);
  }
  bool Abort() override { return abort_ && abort_() != 0; }

 private:
  ProgressProc progress_;
  TestAbortProc abort_;
};

// The pass over `record` with `settings`: its rectangle, buffers, planes and
// colour, with what the host left unset filled in (EffectiveRecord). A
// preview pass drives `preview`; a final pass tells `host`.
TonePass PassOfRecord(const FilterRecord& record, const tagConfig& settings,
                      PreviewProgress* preview, PassHost* host);
