// The built DLL as the Windows tests see it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The DLL's path in Windows form. The build passes the path it wrote the
// file to; under Wine that is a path of the build machine, which the Z:
// drive maps to its root.
std::wstring PluginPath();

// The DLL loaded as a data file: its resources are readable, none of its
// code runs and none of its imports is resolved. Loaded once per program.
HMODULE PluginAsData();

std::optional<std::vector<uint8_t>> ReadPluginFile();
