// Build-time generator: writes the property list and the terminology to the
// two files that the resource compiler embeds in the DLL. It runs on the
// build machine, so in a cross build it is compiled by the native compiler.
//
// usage: resgen CODE-KEY PIPL-FILE AETE-FILE
//   CODE-KEY is the four characters of the entry-point property ("wx86").
#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin/resources/resource_builder.h"

namespace {

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) std::fprintf(stderr, "%s: write failed\n", path);
  return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strlen(argv[1]) != 4) {
    std::fprintf(stderr, "usage: %s CODE-KEY PIPL-FILE AETE-FILE\n", argv[0]);
    return 2;
  }
  const auto* k = reinterpret_cast<const unsigned char*>(argv[1]);
  const uint32_t codeKey = uint32_t(k[0]) << 24 | uint32_t(k[1]) << 16 | uint32_t(k[2]) << 8 | k[3];
  try {
    if (!WriteFile(argv[2], BuildPropertyList(codeKey))) return 1;
    if (!WriteFile(argv[3], BuildTerminology())) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
