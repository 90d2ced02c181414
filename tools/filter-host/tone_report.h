// What `run --verbose` prints: the tone a run drew, as the renderer computes
// its pass from the settings and the document's resolution.
#pragma once

#include <string>

#include "plugin/host_api.h"
#include "settings/config.h"

// Lines of text, each ending in '\n': the resolution and the settings, then
// the period and line width in pixels and the ruling they give in lines per
// inch (anti-moire rounding can make it differ from the one asked for).
// `record` is the record the plug-in was given; `settings` what it recorded.
std::string ToneReport(const FilterRecord& record, const qz_tone::tagConfig& settings);
