#include "render/draw_lines.h"

#include <cstring>

#include "render/apart_rows.h"
#include "render/draw_pixel.h"
#include "render/render_pass.h"
#include "render/row_bands.h"
#include "render/row_context.h"
#include "render/tone_rows.h"
#include "settings/config.h"

namespace qz_tone {

namespace {

// How each row of the output starts: a copy of the input row (final pass) or
// bytes of 255 (preview). Hosts give both buffers the same layout; if their
// strides differ, each row copies what fits in both.
class RowStart {
 public:
  RowStart(const TonePass& pass, int32_t rows)
      : out_(pass.out),
        in_(pass.in),
        outRow_(pass.outLayout.row),
        inRow_(pass.inLayout.row),
        preview_(pass.preview != nullptr) {
    if (!out_ || outRow_ < 0 || rows <= 0) {
      bytes_ = 0;
      return;
    }
    if (preview_) {
      bytes_ = outRow_;
      return;
    }
    if (!in_ || inRow_ < 0) {
      bytes_ = 0;
      return;
    }
    bytes_ = inRow_ < outRow_ ? inRow_ : outRow_;
    // Buffers that overlap are copied whole before any row is painted, as a
    // painted row must never feed a later row's copy.
    const uint8_t* outEnd = out_ + int64_t(outRow_) * rows;
    const uint8_t* inEnd = in_ + int64_t(inRow_) * rows;
    if (in_ != out_ && in_ < outEnd && out_ < inEnd) {
      if (out_ < in_)
        for (int32_t y = 0; y < rows; ++y) Copy(y);
      else
        for (int32_t y = rows; y-- > 0;) Copy(y);
      bytes_ = 0;
    }
  }

  void Row(int32_t y) const {
    if (bytes_ <= 0) return;
    if (preview_)
      std::memset(out_ + int64_t(y) * outRow_, 255, size_t(bytes_));
    else
      Copy(y);
  }

  // Whether row y can be written straight from the input row, `painted`
  // bytes by the renderer and the rest by CopyRest: a final pass whose
  // buffers are apart and whose rows hold the painted bytes.
  bool Separate(int64_t painted) const {
    return !preview_ && bytes_ > 0 && bytes_ >= painted && in_ != out_;
  }
  const uint8_t* In(int32_t y) const { return in_ + int64_t(y) * inRow_; }
  void CopyRest(int32_t y, int64_t from) const {
    if (bytes_ > from)
      std::memcpy(out_ + int64_t(y) * outRow_ + from, In(y) + from, size_t(bytes_ - from));
  }

  void PrefetchNext(RowScratch& scratch, int32_t y) const {
    if (bytes_ <= 0 || preview_) return;
    scratch.PrefetchWhilePainting(in_ + int64_t(y) * inRow_, out_ + int64_t(y) * outRow_, bytes_);
  }

 private:
  void Copy(int32_t y) const {
    if (in_ == out_ && inRow_ == outRow_) return;
    std::memmove(out_ + int64_t(y) * outRow_, in_ + int64_t(y) * inRow_, size_t(bytes_));
  }

  uint8_t* out_;
  const uint8_t* in_;
  int32_t outRow_;
  int32_t inRow_;
  bool preview_;
  int32_t bytes_ = 0;
};

// The rows of one pass: what the host is told before row y, and row y
// itself (from any thread, see RenderInBands).
class PassRows final : public BandedRows {
 public:
  PassRows(const TonePass& pass, const RowStart& start, const RowRenderer& renderer, bool paints,
           bool fused, int32_t height)
      : host_(pass.host),
        pgb_(pass.preview),
        start_(start),
        renderer_(renderer),
        out_(pass.out),
        outRow_(pass.outLayout.row),
        height_(height),
        paints_(paints),
        fused_(fused) {}

  bool Reached(int32_t y) override {
    if (pgb_) {
      pgb_->SetValue(y);
      return true;
    }
    if (!host_) return true;
    host_->Progress(y, height_);
    return !host_->Abort();
  }

  void Row(int32_t y, int32_t worker, bool nextFollows) override {
    RowScratch& scratch = scratch_[worker];
    uint8_t* row = out_ + int64_t(y) * outRow_;
    if (fused_) {
      if (nextFollows) start_.PrefetchNext(scratch, y + 1);
      renderer_.RenderFused(start_.In(y), row, y, scratch);
      start_.CopyRest(y, renderer_.PaintedBytes());
      return;
    }
    start_.Row(y);
    if (paints_) {
      if (nextFollows) start_.PrefetchNext(scratch, y + 1);
      renderer_.Render(row, y, scratch);
    }
  }

 private:
  PassHost* host_;
  PreviewProgress* pgb_;
  const RowStart& start_;
  const RowRenderer& renderer_;
  uint8_t* out_;
  int32_t outRow_;
  int32_t height_;
  bool paints_;
  bool fused_;
  RowScratch scratch_[kMaxBandThreads];
};

}  // namespace

// A pass's rows go one of these ways (the way of each row is the row
// renderer's, see RowRenderer::Prepare):
//   - buffers whose planes lie apart: row by row through an interleaved row
//     (RenderApart), on the calling thread;
//   - otherwise each row starts as a copy of the input (or bytes of 255)
//     and is painted there, or is copied and painted in one sweep
//     (RenderFused) where the renderer can and the buffers lie apart;
//   - on several threads (RenderInBands) where the pass is large enough and
//     a stop can still restore the rows after it; else on the calling one.
int32_t RenderTone(const TonePass& tone, const RenderOptions& options) {
  LinePass pass = ComputeLinePass(tone.rect, tone.resolution, tone.settings);
  if ((tone.originLeft != 0 || tone.originTop != 0) &&
      !MoveStart(pass, tone.originLeft, tone.originTop))
    return 0;
  PreviewProgress* pgb = tone.preview;
  const bool preview = pgb != nullptr;
  if (tone.outLayout.plane != 1 || (!preview && tone.inLayout.plane != 1))
    return RenderApart(tone, pass, options);

  const int32_t rows = pass.height > 0 ? pass.height : 0;
  const RowStart start(tone, rows);
  if (preview) {
    pgb->SetMaximum(rows);
    pgb->SetValue(0);
  }

  const int32_t outRow = tone.outLayout.row;
  const PixelPainter painter = PixelPainter::For(tone);
  // Copy and paint in one sweep where the renderer can: a final pass whose
  // buffers lie apart.
  const bool mayFuse =
      options.fuseRows && start.Separate(RowRenderer::PaintedBytesOf(pass, painter));
  RowRenderer renderer;
  const bool paints =
      tone.out && outRow >= 0 &&
      renderer.Prepare(pass, painter,
                       RowChoices{options.maxTableEntries, mayFuse, options.kernels});
  const int64_t painted = paints ? renderer.PaintedBytes() : 0;
  const bool fused = paints && renderer.Fuses();
  PassRows passRows(tone, start, renderer, paints, fused, pass.height);

  // Rows on several threads where a stop can still leave every row after it
  // as the image was (rows below the stop drawn, the rest copied again):
  // input and output buffers apart, every painted byte inside the copy.
  BandPlan plan = PlanBands(rows, outRow, options.threads);
  plan.failingStart = options.failingThreadStart;
  const int32_t y = RenderRows(passRows, rows, plan, preview || start.Separate(painted));
  if (y < rows) {
    // The rows not drawn keep the image.
    for (int32_t rest = y; rest < rows; ++rest) start.Row(rest);
    return 0;
  }
  if (preview) pgb->SetValue(0);
  return 1;
}

}  // namespace qz_tone
