#include "render/apart_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/draw_pixel.h"
#include "render/row_context.h"
#include "render/tone_rows.h"

namespace qz_tone {

namespace {

// Buffers whose planes lie apart (a plane step other than 1, as in planar
// buffers of one whole plane after another): each row is gathered into
// interleaved pixels, rendered there as the renderer renders any row, and
// scattered back into the host's output.
class ApartRows {
 public:
  ApartRows(const TonePass& pass, int32_t width)
      : in_(pass.inLayout),
        out_(pass.outLayout),
        inData_(pass.in),
        outData_(pass.out),
        preview_(pass.preview != nullptr) {
    staged_ = pass;
    const bool preview = preview_;
    if (!outData_ || !out_.Usable() || (!preview && (!inData_ || !in_.Usable()))) return;
    // Only the pixels that lie wholly inside the rows of both buffers.
    int64_t pixels = out_.row / out_.column;
    if (!preview) pixels = std::min<int64_t>(pixels, in_.row / in_.column);
    pixels_ = int32_t(std::min<int64_t>(pixels, width < 0 ? 0 : width));
    planes_ = out_.planes;
    row_.assign(size_t(pixels_) * size_t(planes_), 255);
    staged_.out = row_.data();
    staged_.outLayout.row = pixels_ * planes_;
    staged_.outLayout.column = planes_;
    staged_.outLayout.plane = 1;
    staged_.in = nullptr;
  }

  // The pass the renderer paints: one interleaved row.
  const TonePass& Staged() const { return staged_; }
  uint8_t* Row() { return row_.data(); }
  bool Paints() const { return pixels_ > 0; }

  // Row y as it starts: bytes of 255 (preview) or the input's pixels.
  void Load(int32_t y) {
    if (!Paints()) return;
    if (preview_) {
      std::memset(row_.data(), 255, row_.size());
      return;
    }
    // Planes the input lacks keep the output's bytes.
    for (int32_t p = 0; p < planes_; ++p) {
      const bool fromInput = p < in_.planes;
      const BufferLayout& s = fromInput ? in_ : out_;
      Gather(row_.data() + p,
             (fromInput ? inData_ : outData_) + int64_t(y) * s.row + int64_t(p) * s.plane,
             s.column);
    }
  }

  void Store(int32_t y) const {
    if (!Paints()) return;
    for (int32_t p = 0; p < planes_; ++p) {
      uint8_t* dst = outData_ + int64_t(y) * out_.row + int64_t(p) * out_.plane;
      const uint8_t* src = row_.data() + p;
      if (out_.column == 1) {
        for (int32_t x = 0; x < pixels_; ++x) dst[x] = src[int64_t(x) * planes_];
      } else {
        for (int32_t x = 0; x < pixels_; ++x)
          dst[int64_t(x) * out_.column] = src[int64_t(x) * planes_];
      }
    }
  }

 private:
  // One plane of a row into every planes_-th byte of the staged row.
  void Gather(uint8_t* dst, const uint8_t* src, int32_t column) const {
    if (column == 1) {
      for (int32_t x = 0; x < pixels_; ++x) dst[int64_t(x) * planes_] = src[x];
    } else {
      for (int32_t x = 0; x < pixels_; ++x) dst[int64_t(x) * planes_] = src[int64_t(x) * column];
    }
  }

  BufferLayout in_, out_;
  const uint8_t* inData_;
  uint8_t* outData_;
  bool preview_;
  int32_t pixels_ = 0;
  int32_t planes_ = 0;
  std::vector<uint8_t> row_;
  TonePass staged_{};
};

}  // namespace

int32_t RenderApart(const TonePass& tone, const LinePass& pass, const RenderOptions& options) {
  PreviewProgress* pgb = tone.preview;
  const bool preview = pgb != nullptr;
  const int32_t rows = pass.height > 0 ? pass.height : 0;
  ApartRows apart(tone, pass.width);
  if (preview) {
    pgb->SetMaximum(rows);
    pgb->SetValue(0);
  }
  RowRenderer renderer;
  const bool paints = apart.Paints() &&
                      renderer.Prepare(pass, PixelPainter::For(apart.Staged()),
                                       RowChoices{options.maxTableEntries, false, options.kernels});
  RowScratch scratch;
  for (int32_t y = 0; y < rows; ++y) {
    if (preview) {
      pgb->SetValue(y);
    } else if (tone.host) {
      tone.host->Progress(y, pass.height);
      if (tone.host->Abort()) {
        for (int32_t rest = y; rest < rows; ++rest) {
          apart.Load(rest);
          apart.Store(rest);
        }
        return 0;
      }
    }
    apart.Load(y);
    if (paints) renderer.Render(apart.Row(), y, scratch);
    apart.Store(y);
  }
  if (preview) pgb->SetValue(0);
  return 1;
}

}  // namespace qz_tone
