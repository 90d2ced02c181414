#include "render/draw_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/draw_pixel.h"
#include "render/line_coverage.h"
#include "render/render_pass.h"
#include "render/row_bands.h"
#include "render/tone_rows.h"
#include "settings/config.h"

namespace {

// Negated degrees to radians with pi taken as 3.141592, as the tone has
// always been rendered; the literal is that quotient rounded to double.
constexpr double kRadiansPerDegree = -0.01745328888888889;
static_assert(kRadiansPerDegree == -3.141592 / 180.0);

int32_t SaturateToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

int32_t TruncateToInt32(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

void DirectionSteps(uint32_t angle, int32_t& u, int32_t& v) {
  double c;
  double s;
  // Horizontal and vertical directions come from a table: the cosine and sine
  // of the rounded constant are not exactly 0 and 1 there.
  const int64_t d = int64_t(angle / 10) - 90;
  if (angle % 900 == 0 && (d == 0 || d == 90 || d == -90)) {
    c = d == 0 ? 8.0 : 0.0;
    s = d == 0 ? 0.0 : (d == 90 ? 8.0 : -8.0);
  } else {
    // The steps are truncations of 2048 cos and 2048 sin; over all 1801
    // angles the exact products lie at least 10^8 ulps from an integer, so
    // every faithful libm gives the same steps (checked by the tests of both
    // builds).
    const double theta = (double(angle) / 10.0 - 90.0) * kRadiansPerDegree;
    c = std::cos(theta) * 8.0;
    s = std::sin(theta) * 8.0;
  }
  u = TruncateToInt32(c * 256.0);
  v = TruncateToInt32(s * 256.0);
}

LinePass ComputeLinePass(const PassRect& rect, int32_t resolution, const tagConfig& settings) {
  tagConfig c = settings;
  NormalizeConfig(c);  // no change for any record the start step produced
  LinePass p;
  p.width = rect.right - rect.left;
  p.height = rect.bottom - rect.top;

  // Resolution: signed 16.16 fixed point.
  const int32_t res = resolution;
  const double r = double(res >> 16) + double(res & 0xFFFF) * (1.0 / 65536.0);
  const double period = r / (double(c.lines) / 10.0);
  const double thickness = (double(c.rate) / 100.0) * period;
  if (c.antiMoire == 1) {
    p.block_width = SaturateToInt32(int64_t(TruncateToInt32(period + 0.5)) * 8);
    p.edge = SaturateToInt32(int64_t(TruncateToInt32(thickness + 0.5)) * 8);
  } else {
    p.block_width = TruncateToInt32(period * 8.0 + 0.5);
    p.edge = TruncateToInt32(thickness * 8.0 + 0.5);
  }
  p.adaptive = p.edge > 8;
  DirectionSteps(c.angle, p.u, p.v);
  // 0.5 - moveX * block_width / 100 in 1/8 pixel, with 8 fraction bits; the
  // product and difference wrap as 32-bit integers.
  const int32_t shifted = int32_t(uint32_t(c.moveX) * uint32_t(p.block_width) - 50u);
  p.start = TruncateToInt32(double(shifted) / -100.0 * 256.0);
  return p;
}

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

int32_t DrawApart(const TonePass& tone, const LinePass& pass, const RenderOptions& options) {
  PreviewProgress* pgb = tone.preview;
  const bool preview = pgb != nullptr;
  const int32_t rows = pass.height > 0 ? pass.height : 0;
  ApartRows apart(tone, pass.width);
  if (preview) {
    pgb->SetMaximum(rows);
    pgb->SetValue(0);
  }
  RowRenderer renderer;
  const bool paints =
      apart.Paints() && renderer.Prepare(pass, PixelPainter::For(apart.Staged()),
                                         RowChoices{options.maxTableEntries, false});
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

}  // namespace

int32_t RenderTone(const TonePass& tone, const RenderOptions& options) {
  const LinePass pass = ComputeLinePass(tone.rect, tone.resolution, tone.settings);
  PreviewProgress* pgb = tone.preview;
  const bool preview = pgb != nullptr;
  if (tone.outLayout.plane != 1 || (!preview && tone.inLayout.plane != 1))
    return DrawApart(tone, pass, options);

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
  const bool paints = tone.out && outRow >= 0 &&
                      renderer.Prepare(pass, painter, RowChoices{options.maxTableEntries, mayFuse});
  const int64_t painted = paints ? renderer.PaintedBytes() : 0;
  const bool fused = paints && renderer.Fuses();
  PassRows passRows(tone, start, renderer, paints, fused, pass.height);

  // Rows on several threads where a stop can still leave every row after it
  // as the image was (rows below the stop drawn, the rest copied again):
  // input and output buffers apart, every painted byte inside the copy.
  int32_t y = 0;
  bool stopped = false;
  BandPlan plan =
      PlanBands(rows, outRow, options.threads > 0 ? options.threads : ThreadsFromEnvironment());
  plan.failingStart = options.failingThreadStart;
  if (plan.threads > 1 && (preview || start.Separate(painted))) {
    const BandOutcome banded = RenderInBands(passRows, rows, plan);
    for (int32_t r = banded.rendered; r < banded.reached; ++r) passRows.Row(r, 0, false);
    y = banded.reached;
    stopped = banded.stopped;
  }
  for (; !stopped && y < rows; ++y) {
    if (!passRows.Reached(y)) {
      stopped = true;
      break;
    }
    passRows.Row(y, 0, y + 1 < rows);
  }
  if (stopped) {
    // The rows not drawn keep the image.
    for (int32_t rest = y; rest < rows; ++rest) start.Row(rest);
    return 0;
  }
  if (preview) pgb->SetValue(0);
  return 1;
}
