// What `run --verbose` prints, and the warning every run gives when the
// lines cannot show: the tone a run drew, as the renderer computes its pass
// from the settings and the document's resolution, and its coverage as the
// renderer really paints it.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/host_api.h"
#include "settings/config.h"

// Lines of text, each ending in '\n': the resolution and the settings, then
// the period and line width in pixels, the share of ink the renderer paints
// (measured on a white patch rendered with the same pass) and the ruling
// they give in lines per inch (anti-moire rounding can make it differ from
// the one asked for). Below two pixels per period it says that an even tone
// is drawn instead of lines. `record` is the record the plug-in was given;
// `settings` what it recorded.
std::string ToneReport(const FilterRecord& record, const qz_tone::tagConfig& settings);

// When the period is below two pixels: one line (without its end) saying
// that the lines cannot show, what is drawn instead, and which ruling or
// resolution would show lines. Empty otherwise.
std::string ToneWarning(const FilterRecord& record, const qz_tone::tagConfig& settings);

// The share of ink (0 to 1) the renderer paints in black over white for
// `settings` at `resolution` (pixels per inch, 16.16), measured over a patch
// of whole periods.
double MeasuredCoverage(int32_t resolution, const qz_tone::tagConfig& settings);
