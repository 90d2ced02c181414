// The two commands of filter-host. Each returns the process exit status
// (exit_codes.h) and writes its messages to standard error.
#pragma once

#include <string>

#include "cli_args.h"

int InfoCommand(const std::string& pluginPath);
int RunCommand(const RunArguments& args);

// What the run is doing ("reading image 'a.png'"), empty before it starts:
// for the message when memory runs out.
const std::string& RunStep();
