// pe-version FILE: prints the version resource of a Windows DLL or program,
// read by the bounded reader of pe_image.cpp, one fact per line:
//   FILEVERSION 1.1.0.0
//   PRODUCTVERSION 1.1.0.0
//   FILETYPE 2
//   LANGUAGE 1033
//   TRANSLATION 0409 04B0
//   STRINGTABLE 040904B0
//   ProductName=Lines[PR]              (every string of the table, in order)
// Exit status 0, or 1 with the reason on standard error when the file cannot
// be read or carries no well-formed version resource. The packaging script
// checks a release's files with it on the build machine.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pe-version FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pe-version: cannot open %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::string why;
  const auto info = ReadPeVersionInfo(bytes, &why);
  if (!info) {
    std::fprintf(stderr, "pe-version: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  auto version = [](const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
  };
  std::printf("FILEVERSION %s\n", version(info->fileVersion).c_str());
  std::printf("PRODUCTVERSION %s\n", version(info->productVersion).c_str());
  std::printf("FILETYPE %u\n", unsigned(info->fileType));
  std::printf("LANGUAGE %u\n", unsigned(info->language));
  for (uint32_t t : info->translations)
    std::printf("TRANSLATION %04X %04X\n", unsigned(t & 0xFFFF), unsigned(t >> 16));
  std::printf("STRINGTABLE %s\n", info->stringTable.c_str());
  for (const auto& [key, value] : info->strings) std::printf("%s=%s\n", key.c_str(), value.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
