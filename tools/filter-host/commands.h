// The two commands of filter-host. Each returns the process exit status
// (exit_codes.h) and writes its messages to standard error.
#pragma once

#include <string>

#include "cli_args.h"

int InfoCommand(const std::string& pluginPath);
int RunCommand(const RunArguments& args);
