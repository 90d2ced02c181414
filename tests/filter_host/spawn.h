// Starting a program of the build and collecting its exit status and
// output, for tests that drive filter-host through its command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` (no shell), standard output and error going to
// files in `scratchDir`, and waits for it.
// `whileRunning`, when given, is called with the child's process id once
// it has started, before the wait (to operate the child's windows).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir,
                         const std::function<void(unsigned long pid)>& whileRunning = {});

// The same with standard input read from the file `stdinPath`.
ProgramResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& scratchDir, const std::string& stdinPath);

// The same with standard input a pipe into which zeros are written until
// the program stops reading (it exited) or `limit` bytes are written;
// `written` says how many were.
ProgramResult RunProgramFeedingZeros(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& scratchDir, size_t limit, size_t& written);

// The folder of the running test program.
std::string ProgramFolder();

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
