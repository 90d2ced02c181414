// The text of `filter-host info`: what a plug-in declares in its property
// list and its scripting terminology, one fact per line.
#pragma once

#include <optional>
#include <string>

#include "qzhost/aete.h"
#include "qzhost/pipl.h"

std::string FormatPluginInfo(const std::string& pluginPath, const qzhost::PiplInfo& pipl,
                             const std::optional<qzhost::AeteInfo>& aete);
