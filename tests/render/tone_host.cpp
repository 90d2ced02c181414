#include "tone_host.h"

#include <cmath>

#include "render/draw_pixel.h"
#include "render/host_adapter.h"

using qz_render::PassOfRecord;

using qz_tone::NormalizeConfig;
using qz_tone::PaintPixel;
using qz_tone::PassRect;
using qz_tone::PreviewProgress;
using qz_tone::tagConfig;
using qz_tone::TonePass;

ToneHost* ToneHost::current_ = nullptr;

ToneHost::ToneHost(const ToneLayout& l) {
  const int32_t inRow = l.inRowBytes ? l.inRowBytes : l.width * l.columnBytes;
  const int32_t outRow = l.outRowBytes ? l.outRowBytes : inRow;
  in.assign(size_t(inRow) * size_t(l.height), 0);
  out.assign(size_t(outRow) * size_t(l.height), 0xA5);
  record.inRect = Rect16{l.top, l.left, int16_t(l.top + l.height), int16_t(l.left + l.width)};
  record.outRect = record.inRect;
  record.planes = l.planes;
  record.inData = in.data();
  record.outData = out.data();
  record.inRowBytes = inRow;
  record.outRowBytes = outRow;
  record.inColumnBytes = l.columnBytes;
  record.outColumnBytes = l.columnBytes;
  record.inTransparencyMask = l.inTransparency;
  record.outTransparencyMask = l.outTransparency;
  record.progressProc = &ToneHost::RecordProgress;
  record.abortProc = &ToneHost::RecordAbort;
  SetResolution(350.0);
  current_ = this;
}

ToneHost::~ToneHost() {
  if (current_ == this) current_ = nullptr;
}

TonePass ToneHost::Pass(const tagConfig& settings, PreviewProgress* preview) {
  // What the host left unset (a column step of 0, no resolution) is filled
  // in as the plug-in fills it: the plug-in's own mapping.
  return PassOfRecord(record, settings, preview, preview ? nullptr : this);
}

void ToneHost::PaintRecordPixel(int32_t x, int32_t y, int32_t alpha, const tagConfig& settings) {
  TonePass pass = PassOfRecord(record, settings, nullptr, nullptr);
  pass.rect = PassRect{0, 0, record.inRect.bottom - record.inRect.top,
                       record.inRect.right - record.inRect.left};
  PaintPixel(pass, x, y, alpha);
}

void ToneHost::SetResolution(double dpi) {
  record.imageHRes = Fixed(std::lround(dpi * 65536.0));
  record.imageVRes = record.imageHRes;
}

void ToneHost::SetForeground(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  record.foreColor[0] = a;
  record.foreColor[1] = b;
  record.foreColor[2] = c;
  record.foreColor[3] = d;
}

void ToneHost::FillInput(uint8_t value) {
  for (uint8_t& b : in) b = value;
}

void ToneHost::FillInputPattern(uint32_t seed) {
  uint32_t s = seed * 2654435761u + 1;
  for (uint8_t& b : in) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = uint8_t(s >> 7);
  }
}

void ToneHost::CheckThread() {
  if (std::this_thread::get_id() != thread_) ++foreignCalls;
}

void ToneHost::Progress(int32_t done, int32_t total) {
  CheckThread();
  progress.emplace_back(done, total);
}

bool ToneHost::Abort() {
  CheckThread();
  return abortCalls++ == abortAt_;
}

void ToneHost::RecordProgress(int32_t done, int32_t total) {
  if (current_) current_->Progress(done, total);
}

Boolean ToneHost::RecordAbort() { return current_ && current_->Abort() ? 1 : 0; }

tagConfig MakeSettings(uint32_t lines, uint32_t rate, uint32_t angle, uint32_t moveX,
                       uint8_t antialias, uint8_t antiMoire) {
  tagConfig c{};
  c.lines = lines;
  c.rate = rate;
  c.angle = angle;
  c.moveX = moveX;
  c.antialias = antialias;
  c.antiMoire = antiMoire;
  NormalizeConfig(c);
  return c;
}

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}
