// Fuzz target: the command line of filter-host. The input is the arguments
// separated by zero bytes; parsing either fails with a reason or gives a
// command.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(char(data[i]));
  }
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(args, cl, error) && error.empty()) std::abort();
  return 0;
}
