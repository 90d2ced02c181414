// Checks of a module file's headers before the system loader maps it: a
// truncated or damaged file is refused with a reason instead of crashing the
// loader (a mapped segment past the end of a file faults when touched) or
// getting the system's generic message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzhost {

enum class ModuleFormat { Elf, PortableExecutable };

// The reason `bytes` (the whole file) is not a complete module of `format`
// for this program's machine, or an empty string when it is one.
std::string ModuleFileProblem(const std::vector<uint8_t>& bytes, ModuleFormat format);

// Whether the Windows module `bytes` (one ModuleFileProblem accepts) lists
// `name` in its export table, read from the file without loading it.
bool PeExportsName(const std::vector<uint8_t>& bytes, std::string_view name);

// Reads the module file with a name in UTF-8 (the platform's own opening,
// see plugin_module_*.cpp), refusing absurd sizes. False with the reason.
bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace qzhost
