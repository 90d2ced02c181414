// What the program asks of the system beside files: where it was started
// from, how many pages it may work on at once, whether standard output is a
// terminal.
#pragma once

#include <cstdint>
#include <string>

// The running program's own file, as an absolute UTF-8 name; empty when the
// system does not say.
std::string ProgramFile();

// Processors this process may run on (at least 1).
int32_t CoreCount();

// Physical memory free for new work, in bytes (free and reclaimable cache);
// 0 when the system does not say.
uint64_t AvailableMemory();

// Whether standard output is a terminal (then no image is written to it
// unless forced).
bool StdoutIsTerminal();

// The value of an environment variable as UTF-8; empty when it is unset.
std::string EnvironmentValue(const char* name);
