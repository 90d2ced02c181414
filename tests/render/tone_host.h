// The buffers of a test pass in a chosen layout, described both as the
// renderer's TonePass (Pass) and as a host's filter record (`record`, for
// the literal renderer and the plug-in's entry points), with progress and
// abort calls logged whichever way they come.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "settings/config.h"

using qz_tone::PassHost;
using qz_tone::PreviewProgress;
using qz_tone::tagConfig;
using qz_tone::TonePass;

struct ToneLayout {
  int32_t width = 8;
  int32_t height = 8;
  int16_t planes = 3;
  int32_t columnBytes = 3;  // outColumnBytes and inColumnBytes
  int32_t inRowBytes = 0;   // 0: width * columnBytes
  int32_t outRowBytes = 0;  // 0: same as the input
  int16_t inTransparency = 0;
  int16_t outTransparency = 0;
  int16_t left = 0;  // inRect's top-left corner
  int16_t top = 0;
};

class ToneHost : public PassHost {
 public:
  explicit ToneHost(const ToneLayout& layout);
  ToneHost(const ToneHost&) = delete;
  ToneHost& operator=(const ToneHost&) = delete;
  ~ToneHost() override;

  // The pass over `record` as it stands, with `settings`: a preview pass
  // with `preview`, else a final pass that tells this host.
  TonePass Pass(const tagConfig& settings, PreviewProgress* preview = nullptr);
  // Paints the pixel in column x, row y of `record`'s rectangle at coverage
  // level `alpha`, as the record maps to a pass; outside it nothing.
  void PaintRecordPixel(int32_t x, int32_t y, int32_t alpha, const tagConfig& settings);

  void Progress(int32_t done, int32_t total) override;
  bool Abort() override;

  void SetResolution(double dpi);  // as 16.16 fixed point
  void SetForeground(uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0);
  void FillInput(uint8_t value);
  void FillInputPattern(uint32_t seed);  // deterministic pseudo-random bytes

  // Abort when the abort check is asked for the n-th time (0 = first), or never.
  void AbortAtCall(int32_t n) { abortAt_ = n; }

  uint8_t* Pixel(int32_t x, int32_t y) {
    return out.data() + int64_t(y) * record.outRowBytes + int64_t(x) * record.outColumnBytes;
  }

  FilterRecord record{};
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  std::vector<std::pair<int32_t, int32_t>> progress;  // (done, total) per call
  int32_t abortCalls = 0;
  // Callbacks that came from a thread other than the one that made the host.
  std::atomic<int32_t> foreignCalls{0};

 private:
  void CheckThread();
  // The record's callbacks, to the host that made it last.
  static void RecordProgress(int32_t done, int32_t total);
  static Boolean RecordAbort();
  static ToneHost* current_;
  int32_t abortAt_ = -1;
  std::thread::id thread_ = std::this_thread::get_id();
};

// Settings for a test, normalised like a start step leaves them.
tagConfig MakeSettings(uint32_t lines, uint32_t rate, uint32_t angle, uint32_t moveX,
                       uint8_t antialias, uint8_t antiMoire);

// 64-bit FNV-1a.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 14695981039346656037ull);
