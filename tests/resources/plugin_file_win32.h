// The built DLL as the Windows tests see it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// A path the build passes (where it wrote a file) in Windows form: under
// Wine that is a path of the build machine, which the Z: drive maps to its
// root.
std::wstring WindowsPath(const std::string& built);

// The DLL's path in Windows form.
std::wstring PluginPath();

// The DLL loaded as a data file: its resources are readable, none of its
// code runs and none of its imports is resolved. Loaded once per program.
HMODULE PluginAsData();

std::optional<std::vector<uint8_t>> ReadPluginFile();
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path);
