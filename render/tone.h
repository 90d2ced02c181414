// The tone library's API (target qz_tone, namespace qz_tone): everything a
// front end needs to paint the line screentone over an image it holds,
// without the plug-in, a host or its record.
//
// Settings come in two units:
// - stored (`tagConfig`, settings/config.h): whole numbers as the plug-in
//   keeps and scripts them, tenths of a line per inch, tenths of a degree
//   plus 90 degrees, and so on; the table kNumericSettings says each one's
//   range, default and unit;
// - user (`UserSettings`): the values as the settings dialog and
//   filter-host's options show them, lines per inch, degrees, per cent.
// Each converts to the other without loss within the ranges.
//
// Rendering takes an image of interleaved 8-bit pixels and writes the tone
// into an output of the same size (which may be the input itself): the
// output starts as a copy of the input, and the lines are composited over
// it in the ink colour. The result is the same bytes, whatever the thread
// count, as the plug-in's final pass over the same pixels.
//
// The library reads no environment and keeps no state between calls: a
// call may run on any thread, and calls on different images may run at the
// same time.
#pragma once

#include <cstdint>

#include "render/draw_lines.h"
#include "settings/config.h"

namespace qz_tone {

// The six settings in user units; the defaults are the table's.
struct UserSettings {
  double linesPerInch = 50.0;  // ruling, 10.0 to 100.0 in steps of 0.1
  double coverage = 20.0;      // per cent of each period the line covers, 5 to 75
  double angle = 0.0;          // degrees, -90.0 to 90.0 in steps of 0.1; 0: vertical lines
  double start = 0.0;          // per cent of a period the pattern is shifted, -50 to 50
  bool antialias = true;       // blend partly covered pixels
  bool antiMoire = false;      // round period and line width to whole pixels
};

// A stored value in user units: (value - shownZero) / perShownUnit.
double UserValue(const NumericSetting& setting, uint32_t stored);
// A value in user units as stored, rounded to the nearest step of the
// setting; false (and `stored` untouched) outside the setting's range.
bool StoredValue(const NumericSetting& setting, double user, uint32_t& stored);

// Stored settings from user units, each value rounded to its step and
// clamped to its range.
tagConfig StoredSettings(const UserSettings& user);
UserSettings UserSettingsOf(const tagConfig& stored);

// An image of interleaved 8-bit pixels: `channels` bytes a pixel, the
// colour first (1 grey, 3 RGB, 4 CMYK) and, with `alpha`, its transparency
// last (0 clear, 255 opaque). Rows follow each other `rowBytes` apart.
struct ToneImage {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;  // 0: width * channels
  int32_t channels = 3;  // 1 to 5, alpha included
  bool alpha = false;
};

// What a render needs besides the image and the settings.
struct ToneOptions {
  double dpi = 72.0;              // the image's resolution: the ruling is in lines per inch of it
  uint8_t ink[4] = {0, 0, 0, 0};  // the lines' colour, one byte per colour channel
  // Column and row of the image's top-left pixel in the whole picture, whose
  // pattern starts at its own top-left corner: a tile rendered with its
  // origin gets the bytes of the same pixels of the whole picture rendered
  // at once, so that tiles join without a seam.
  int64_t left = 0;
  int64_t top = 0;
  RenderOptions render;      // threads and the renderer's strategies
  PassHost* host = nullptr;  // progress before each row and a stop, or none
};

// Paints the tone of `settings` (stored units, normalised) over `in` into
// `out`, which must have the same width, height, channels and alpha (its
// rowBytes may differ; `out` may be `in`). Returns 1 when every row was
// painted, 0 when the host asked to stop (the rows from there on hold the
// input) or when the images, the resolution or the origin are unusable
// (nothing is written; an origin is, for an image of more than about 260000
// columns and rows together, far enough out that its phases leave 32 bits).
int32_t Render(const ToneImage& in, const ToneImage& out, const tagConfig& settings,
               const ToneOptions& options = ToneOptions{});

}  // namespace qz_tone
