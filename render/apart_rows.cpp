#include "render/apart_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "render/draw_pixel.h"
#include "render/kernels.h"
#include "render/row_bands.h"
#include "render/row_context.h"
#include "render/tone_rows.h"

namespace qz_tone {

namespace {

// Buffers whose planes lie apart (a plane step other than 1, as in planar
// buffers of one whole plane after another): each row is gathered into
// interleaved pixels, rendered there as the renderer renders any row
// (copied and painted in one sweep where the pattern allows), and
// scattered back into the host's output.
class ApartRows final : public BandedRows {
 public:
  ApartRows(const TonePass& pass, int32_t width, int32_t height, const PlaneKernels& kernels)
      : in_(pass.inLayout),
        out_(pass.outLayout),
        inData_(pass.in),
        outData_(pass.out),
        host_(pass.host),
        pgb_(pass.preview),
        height_(height),
        kernels_(kernels) {
    staged_ = pass;
    const bool preview = pgb_ != nullptr;
    if (!outData_ || !out_.Usable() || (!preview && (!inData_ || !in_.Usable()))) return;
    // Only the pixels that lie wholly inside the rows of both buffers.
    int64_t pixels = out_.row / out_.column;
    if (!preview) pixels = std::min<int64_t>(pixels, in_.row / in_.column);
    pixels_ = int32_t(std::min<int64_t>(pixels, width < 0 ? 0 : width));
    planes_ = out_.planes;
    staged_.out = nullptr;
    staged_.outLayout.row = pixels_ * planes_;
    staged_.outLayout.column = planes_;
    staged_.outLayout.plane = 1;
    staged_.in = nullptr;
  }

  // The pass the renderer paints: one interleaved row.
  const TonePass& Staged() const { return staged_; }
  bool Paints() const { return pixels_ > 0; }
  int64_t RowBytes() const { return int64_t(pixels_) * planes_; }

  // Rows rendered by `renderer` (null: only copied); `fused`: copied and
  // painted in one sweep (RowRenderer::RenderFused).
  // `planes`: fused rows painted plane by plane (see PlanesDirect).
  void Use(const RowRenderer* renderer, bool fused, bool planes) {
    renderer_ = renderer;
    fused_ = fused && renderer != nullptr;
    direct_ = fused_ && planes;
    // A large final pass's output goes around the caches, as the
    // interleaved sweep's does: the host reads it long after.
    stream_ = !pgb_ && RowBytes() * height_ > kStreamBytes;
  }

  // Whether the fused rows may be painted plane by plane: buffers apart,
  // each plane's bytes one after another, and at most the planes a pixel of
  // the staged row holds.
  bool PlanesDirect() const { return Apart() && in_.column == 1 && out_.column == 1; }

  // Whether rows can be rendered in any order and a stop can still leave
  // every row after it as the image was: a preview, or a final pass whose
  // output bytes lie apart from the input's and whose every plane comes
  // from the input.
  bool AnyOrder() const { return Paints() && (pgb_ || Apart()); }

  // A final pass whose output bytes lie apart from the input's and whose
  // every plane comes from the input.
  bool Apart() const {
    if (pgb_ || !Paints() || in_.planes < planes_) return false;
    const int64_t rows = height_;
    const auto extent = [&](const BufferLayout& l, int32_t planes) {
      return (rows - 1) * l.row + int64_t(pixels_ - 1) * l.column + int64_t(planes - 1) * l.plane +
             1;
    };
    const auto inFirst = reinterpret_cast<uintptr_t>(inData_);
    const auto outFirst = reinterpret_cast<uintptr_t>(outData_);
    const uintptr_t inEnd = inFirst + uintptr_t(extent(in_, planes_));
    const uintptr_t outEnd = outFirst + uintptr_t(extent(out_, planes_));
    return inEnd <= outFirst || outEnd <= inFirst;
  }

  bool Reached(int32_t y) override {
    if (pgb_) {
      pgb_->SetValue(y);
      return true;
    }
    if (!host_) return true;
    host_->Progress(y, height_);
    return !host_->Abort();
  }

  void Row(int32_t y, int32_t worker, bool) override {
    if (!Paints()) return;
    Staging& s = staging_[size_t(worker)];
    if (s.out.empty()) {
      s.out.assign(size_t(RowBytes()), 255);
      if (fused_) s.in.assign(size_t(RowBytes()), 0);
    }
    if (pgb_) {
      std::memset(s.out.data(), 255, s.out.size());
    } else if (direct_) {
      // The pixels before the sweep through the staged row, the rest plane
      // by plane straight from the input's planes to the output's.
      const int32_t from = renderer_->FusedFrom(y);
      if (from > 0) {
        Load(y, s.out.data(), from);
        renderer_->RenderFirst(s.out.data(), y, from, s.scratch);
        Store(y, s.out.data(), from);
      }
      if (from < pixels_)
        for (int32_t p = 0; p < planes_; ++p)
          renderer_->RenderFusedPlane(inData_ + int64_t(y) * in_.row + int64_t(p) * in_.plane,
                                      outData_ + int64_t(y) * out_.row + int64_t(p) * out_.plane, p,
                                      y, stream_);
      return;
    } else if (fused_) {
      Load(y, s.in.data());
      renderer_->RenderFused(s.in.data(), s.out.data(), y, s.scratch);
      const int64_t painted = renderer_->PaintedBytes();
      std::memcpy(s.out.data() + painted, s.in.data() + painted, size_t(RowBytes() - painted));
      Store(y, s.out.data());
      return;
    } else {
      Load(y, s.out.data());
    }
    if (renderer_) renderer_->Render(s.out.data(), y, s.scratch);
    Store(y, s.out.data());
  }

  // Row y as the image was: the input's bytes (a preview's 255).
  void Restore(int32_t y) {
    if (!Paints()) return;
    Staging& s = staging_[0];
    s.out.resize(size_t(RowBytes()));
    if (pgb_)
      std::memset(s.out.data(), 255, s.out.size());
    else
      Load(y, s.out.data());
    Store(y, s.out.data());
  }

 private:
  struct Staging {
    std::vector<uint8_t> in, out;  // RowBytes() each once used
    RowScratch scratch;
  };

  // Row y of the input into interleaved pixels; planes the input lacks keep
  // the output's bytes.
  void Load(int32_t y, uint8_t* row) const { Load(y, row, pixels_); }
  void Load(int32_t y, uint8_t* row, int32_t count) const {
    const uint8_t* planes[kMaxPlanes];
    bool dense = planes_ <= kMaxPlanes;
    for (int32_t p = 0; dense && p < planes_; ++p) {
      const bool fromInput = p < in_.planes;
      const BufferLayout& s = fromInput ? in_ : out_;
      dense = s.column == 1;
      planes[p] = (fromInput ? inData_ : outData_) + int64_t(y) * s.row + int64_t(p) * s.plane;
    }
    int32_t done = 0;
    if (dense && planes_ == 1) {
      std::memcpy(row, planes[0], size_t(count));
      return;
    }
    if (dense && kernels_.interleave)
      done = int32_t(kernels_.interleave(planes, planes_, row, count));
    for (int32_t p = 0; p < planes_; ++p) {
      const bool fromInput = p < in_.planes;
      const BufferLayout& s = fromInput ? in_ : out_;
      const uint8_t* src =
          (fromInput ? inData_ : outData_) + int64_t(y) * s.row + int64_t(p) * s.plane;
      for (int32_t x = done; x < count; ++x)
        row[int64_t(x) * planes_ + p] = src[int64_t(x) * s.column];
    }
  }

  // Interleaved pixels into row y of the output.
  void Store(int32_t y, const uint8_t* row) const { Store(y, row, pixels_); }
  void Store(int32_t y, const uint8_t* row, int32_t count) const {
    uint8_t* planes[kMaxPlanes];
    const bool dense = planes_ <= kMaxPlanes && out_.column == 1;
    for (int32_t p = 0; dense && p < planes_; ++p)
      planes[p] = outData_ + int64_t(y) * out_.row + int64_t(p) * out_.plane;
    if (dense && planes_ == 1) {
      std::memcpy(planes[0], row, size_t(count));
      return;
    }
    int32_t done = 0;
    if (dense && planes_ >= 2 && kernels_.deinterleave) {
      // Around the caches only where every plane's row lines up alike on
      // 16 bytes, after the bytes before the first whole line, one by one.
      const uintptr_t line = reinterpret_cast<uintptr_t>(planes[0]) & 15;
      bool stream = stream_;
      for (int32_t p = 1; p < planes_; ++p)
        stream &= (reinterpret_cast<uintptr_t>(planes[p]) & 15) == line;
      if (stream) {
        for (const int32_t head = std::min(int32_t((16 - line) & 15), count); done < head; ++done)
          for (int32_t p = 0; p < planes_; ++p) planes[p][done] = row[int64_t(done) * planes_ + p];
        for (int32_t p = 0; p < planes_; ++p) planes[p] += done;
      }
      done += int32_t(kernels_.deinterleave(row + int64_t(done) * planes_, planes_, planes,
                                            count - done, stream));
    }
    for (int32_t p = 0; p < planes_; ++p) {
      uint8_t* dst = outData_ + int64_t(y) * out_.row + int64_t(p) * out_.plane;
      for (int32_t x = done; x < count; ++x)
        dst[int64_t(x) * out_.column] = row[int64_t(x) * planes_ + p];
    }
  }

  // Planes the kernels are given pointers to (more take the scalar loops).
  static constexpr int32_t kMaxPlanes = 8;
  // Passes with more output than this store it around the caches.
  static constexpr int64_t kStreamBytes = int64_t(8) << 20;

  BufferLayout in_, out_;
  const uint8_t* inData_;
  uint8_t* outData_;
  PassHost* host_;
  PreviewProgress* pgb_;
  int32_t height_;
  const PlaneKernels& kernels_;
  int32_t pixels_ = 0;
  int32_t planes_ = 0;
  TonePass staged_{};
  const RowRenderer* renderer_ = nullptr;
  bool fused_ = false;
  bool direct_ = false;
  bool stream_ = false;
  std::unique_ptr<Staging[]> staging_ = std::make_unique<Staging[]>(size_t(kMaxBandThreads));
};

}  // namespace

int32_t RenderApart(const TonePass& tone, const LinePass& pass, const RenderOptions& options) {
  PreviewProgress* pgb = tone.preview;
  const bool preview = pgb != nullptr;
  const int32_t rows = pass.height > 0 ? pass.height : 0;
  const RenderKernels& kernels = options.kernels ? *options.kernels : BestKernels();
  ApartRows apart(tone, pass.width, rows, PlaneKernelsOf(kernels));
  if (preview) {
    pgb->SetMaximum(rows);
    pgb->SetValue(0);
  }
  RowRenderer renderer;
  // The staged rows of a final pass are apart: they may be copied and
  // painted in one sweep, through the caches (the row is scattered next).
  const bool mayFuse = options.fuseRows && !preview;
  const bool paints =
      apart.Paints() &&
      renderer.Prepare(pass, PixelPainter::For(apart.Staged()),
                       RowChoices{options.maxTableEntries, mayFuse, options.kernels, false});
  const bool fused = paints && renderer.Fuses();
  apart.Use(paints ? &renderer : nullptr, fused,
            fused && apart.PlanesDirect() && renderer.PreparePlanes());

  // Rows on several threads where a stop can still leave every row after it
  // as the image was.
  BandPlan plan = PlanBands(rows, apart.RowBytes(), options.threads);
  plan.failingStart = options.failingThreadStart;
  const int32_t y = RenderRows(apart, rows, plan, apart.AnyOrder());
  if (y < rows) {
    // The rows not drawn keep the image.
    for (int32_t rest = y; rest < rows; ++rest) apart.Restore(rest);
    return 0;
  }
  if (preview) pgb->SetValue(0);
  return 1;
}

}  // namespace qz_tone
