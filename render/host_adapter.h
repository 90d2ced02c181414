// The renderer over the host's record: the plug-in's final pass and the
// dialog's preview take the record they render as an argument, with the
// settings. With host_layout.h the only part of render/ that knows the
// host's record; the tone library (tone.h) takes a TonePass.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "render/render_pass.h"
#include "settings/config.h"

namespace qz_render {

// Renders the tone over `record`'s inRect into its outData. With `pgb` (a
// preview pass) the output starts as bytes of 255 and the progress bar is
// driven; without it (the final pass) the output starts as a copy of the
// input, progress goes to the host and its abort check is polled per row.
// Returns 1 when every row was rendered, 0 when the host asked to stop.
// Steps and the resolution that the host left unset are filled in
// (EffectiveRecord); a host that set every field is rendered from exactly
// its own values.
int32_t DrawLines(const FilterRecord& record, const qz_tone::tagConfig& settings,
                  qz_tone::PreviewProgress* pgb,
                  const qz_tone::RenderOptions& options = qz_tone::RenderOptions{});

// The preview over paper of the document's white: renders the tone over
// `record`'s inRect into its outData as the final pass renders it over an
// input, the input being `paper` in the colour planes of the image mode (255
// in the others: opaque) in place of the image. Drives `pgb` (if any) as a
// preview pass does, makes no host call and always completes.
void DrawLinesOnPaper(const FilterRecord& record, const qz_tone::tagConfig& settings,
                      qz_tone::PreviewProgress* pgb, const uint8_t paper[4],
                      const qz_tone::RenderOptions& options = qz_tone::RenderOptions{});

// The pass that `settings` give over `record`'s inRect at its resolution (72
// dpi where the host reports none).
qz_tone::LinePass ComputeLinePass(const FilterRecord& record, const qz_tone::tagConfig& settings);

// A final pass's progress and abort calls, to the record's callbacks
// (those it lacks are not called; without an abort check nothing stops).
class RecordCallbacks final : public qz_tone::PassHost {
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
qz_tone::TonePass PassOfRecord(const FilterRecord& record, const qz_tone::tagConfig& settings,
                               qz_tone::PreviewProgress* preview, qz_tone::PassHost* host);

}  // namespace qz_render
