// The text of `filter-host info`: what a plug-in declares in its property
// list and its scripting terminology, one fact per line.
#pragma once

#include <optional>
#include <string>

#include "aete.h"
#include "pipl.h"

std::string FormatPluginInfo(const std::string& pluginPath, const PiplInfo& pipl,
                             const std::optional<AeteInfo>& aete);
