// A small, bounds-checked reader of the parts of a PE file (Windows DLL or
// program) that decide whether a host can load it on a user's machine (the
// machine, the import table and the export directory) and of its version
// resource, which Explorer's Properties show. Portable: it reads the file's
// bytes, so the packaging script can use it on the build machine too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// The version resource (type 16, the first name and language): the fixed
// part and the first string table of its StringFileInfo block.
struct PeVersionInfo {
  uint16_t language = 0;                  // of the resource itself
  std::array<uint16_t, 4> fileVersion{};  // major, minor, patch, build
  std::array<uint16_t, 4> productVersion{};
  uint32_t fileFlags = 0;
  uint32_t fileOs = 0;
  uint32_t fileType = 0;                                     // 1 application, 2 DLL
  std::string stringTable;                                   // its key, e.g. "040904B0"
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8, in order
  std::vector<uint32_t> translations;                        // language | code page << 16

  // The value of a string of the table, or nullopt.
  std::optional<std::string> String(const std::string& key) const;
};

// nullopt with the reason in *why when the file has no version resource or
// a malformed one.
std::optional<PeVersionInfo> ReadPeVersionInfo(const std::vector<uint8_t>& file, std::string* why);
