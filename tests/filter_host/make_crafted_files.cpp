// Writes the table of hostile files (crafted_files.h) into a folder: for
// the benchmark of peak memory (bench/filter-host-bombs.sh) and as seeds of
// the fuzz targets. Usage: make_crafted_files FOLDER
#include <cstdio>
#include <string>

#include "crafted_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_crafted_files FOLDER\n");
    return 2;
  }
  for (const crafted::HostileFile& f : crafted::HostileFiles()) {
    const std::string path = std::string(argv[1]) + "/" + f.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "make_crafted_files: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
