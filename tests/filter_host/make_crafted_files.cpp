// Writes the table of hostile files (crafted_files.h) into a folder: for
// the benchmark of peak memory (bench/filter-host-bombs.sh) and as seeds of
// the fuzz targets. Usage: make_crafted_files FOLDER [VALID]: VALID, when
// given, is written as a sound 8 x 2 grey PNG (the benchmark's reference).
// The seeds crafted_* of fuzz/corpus/png_fuzz and fuzz/corpus/tiff_fuzz are
// its files, renamed: crafted_NAME without the extension, '-' as '_'.
#include <cstdio>
#include <string>

#include "crafted_files.h"

namespace {

bool Write(const std::string& path, const crafted::Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if ((out && std::fclose(out) != 0) || !ok) {
    std::fprintf(stderr, "make_crafted_files: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_crafted_files FOLDER [VALID]\n");
    return 2;
  }
  for (const crafted::HostileFile& f : crafted::HostileFiles())
    if (!Write(std::string(argv[1]) + "/" + f.name, f.bytes)) return 1;
  if (argc == 3 && !Write(argv[2], crafted::SmallGreyPng(crafted::Stored(crafted::RawRows(8, 2)))))
    return 1;
  return 0;
}
