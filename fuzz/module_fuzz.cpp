// Fuzz target: the checks of a plug-in module's headers that run before the
// system loader sees the file (ELF and PE), and the reading of a DLL's
// export table that `info` uses instead of loading it. Both take the bytes
// of any file given on the command line; AddressSanitizer sees any read
// past them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "module_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the end is past an allocation.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string elf = qzhost::ModuleFileProblem(bytes, qzhost::ModuleFormat::Elf);
  const std::string pe = qzhost::ModuleFileProblem(bytes, qzhost::ModuleFormat::PortableExecutable);
  // An export is found only in a module the header checks accept.
  if (qzhost::PeExportsName(bytes, "PluginMain") && !pe.empty()) std::abort();
  if (elf.empty() && pe.empty()) std::abort();  // never both at once
  return 0;
}
