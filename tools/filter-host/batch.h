// filter-host run with --out-dir: many pages in one process (see
// batch_command.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_args.h"

// The exit status: 0 when every page was written or skipped as asked, else
// that of the first page (in the order given) that failed; Ctrl-C: that of a
// cancelled run.
int BatchCommand(const RunArguments& a);

// Pages at once when --jobs is not given: one for every two processors
// (half of them, rounded up), no more than there are pages. Each page
// reads and encodes on one; the plug-in's part, one page at a time, renders
// on threads of its own over the others. More pages at once only contend
// for the processors (docs/filter-host.md has the figures); memory bounds
// them further while they run.
int32_t DefaultJobs(size_t pages, int32_t cores);

// The names with each pattern (* and ? in the file name, not in a folder)
// that names no file replaced by the files it matches, sorted; one that
// matches none stays. The Windows shells leave patterns to the program;
// POSIX shells expand them themselves.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& names);
