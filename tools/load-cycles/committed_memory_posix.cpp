#include <unistd.h>

#include <cstdio>

#include "committed_memory.h"

int64_t CommittedBytes() {
  // /proc/self/statm: size resident shared text lib data dt, in pages.
  long fields[7] = {};
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    for (long& v : fields)
      if (std::fscanf(f, "%ld", &v) != 1) break;
    std::fclose(f);
  }
  return int64_t(fields[5]) * sysconf(_SC_PAGESIZE);
}
