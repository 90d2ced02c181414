// A small, bounds-checked reader of the parts of a PE file (Windows DLL) that
// decide whether a host can load it on a user's machine: the machine, the
// import table and the export directory. Portable: it reads the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PeImage {
  uint16_t machine = 0;                      // 0x014C i386, 0x8664 x86_64
  std::vector<std::string> importedDlls;     // import directory, in order
  std::vector<std::string> delayLoadedDlls;  // delay-load directory, in order
  bool hasExportDirectory = false;
  std::string exportDirectoryName;     // the DLL name recorded by the linker
  uint32_t exportedFunctionCount = 0;  // named and ordinal-only together
  std::vector<std::string> exportedNames;
};

// nullopt with the reason in *why when the bytes are no well-formed PE image.
std::optional<PeImage> ReadPeImage(const std::vector<uint8_t>& file, std::string* why);
