// Starting a program of the build and collecting its exit status and
// output, for tests that drive filter-host through its command line.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` (no shell), standard output and error going to
// files in `scratchDir`, and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir);

// The folder of the running test program.
std::string ProgramFolder();

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
