// The memory the process has committed for itself, in bytes.
#pragma once

#include <cstdint>

// Windows: the sum of the private committed regions of the address space
// (Wine answers 0 for the process counters that would give it). Natively:
// the process's data and stack pages as the kernel counts them.
int64_t CommittedBytes();
