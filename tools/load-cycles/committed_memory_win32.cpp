#include <windows.h>

#include "committed_memory.h"

int64_t CommittedBytes() {
  int64_t total = 0;
  MEMORY_BASIC_INFORMATION m{};
  const char* p = nullptr;
  while (VirtualQuery(p, &m, sizeof m) == sizeof m) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += int64_t(m.RegionSize);
    const char* next = static_cast<const char*>(m.BaseAddress) + m.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}
