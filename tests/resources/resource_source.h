// Where the resource tests get the bytes from: the built module, loaded the
// way a host loads it (natively through its PluginResourceData export, on
// Windows from the DLL's resource section).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes of resource `type` with ID 16000, language 1033, or nullopt with
// the reason in *why.
std::optional<std::vector<uint8_t>> LoadPluginResource(const char* type, std::string* why);
