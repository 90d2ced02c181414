// filter-host: applies a filter plug-in to PNG files from the command line,
// through the plug-in's real entry point and the host library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "batch.h"
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_util.h"
#include "interrupt.h"
#include "suggest.h"

namespace {

// Output that did not reach standard output (a full disk, a closed pipe) is
// a failed command, not a success.
// errno was cleared before the first write.
int FinishOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitSuccess;
  std::fprintf(stderr, "filter-host: cannot write to standard output: %s\n",
               errno ? std::strerror(errno) : "the stream refused the bytes");
  return kExitImageError;
}

int Main(const std::vector<std::string>& args) {
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(args, cl, error)) {
    // The help of the command that was given, when one was.
    const std::string command = args.empty() ? "" : LowerAscii(args[0]);
    const std::string help =
        command == "run" || command == "info" ? "filter-host help " + command : "filter-host help";
    std::fprintf(stderr, "filter-host: %s\n(%s shows the usage)\n", error.c_str(), help.c_str());
    return kExitBadArguments;
  }
  switch (cl.kind) {
    case CommandLine::Kind::Help:
      errno = 0;
      std::fputs(UsageText(cl.helpTopic).c_str(), stdout);
      return FinishOutput();
    case CommandLine::Kind::Version:
      errno = 0;
      std::puts("filter-host " QZ_VERSION);
      return FinishOutput();
    case CommandLine::Kind::Info:
      return InfoCommand(cl.plugin);
    case CommandLine::Kind::Run:
      return cl.run.Batch() ? BatchCommand(cl.run) : RunCommand(cl.run);
  }
  return kExitBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  // Temporary outputs go with the process however it ends: a terminating
  // signal or a closed console removes them first; a closed pipe or a file
  // past the size limit fails the write instead of killing the program.
  InstallExitCleanup();
  try {
    const int code = Main(ProgramArguments(argc, argv));
    // Everything begun is cleaned up by now: temporary outputs are gone.
    EndIfInterrupted();
    return code;
  } catch (const std::bad_alloc&) {
    // The exception has unwound the run: its temporary outputs are gone.
    const std::string& step = RunStep();
    std::fprintf(stderr, "filter-host: out of memory%s%s; nothing was written\n",
                 step.empty() ? "" : " while ", step.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "filter-host: %s\n", e.what());
  }
  // An unexpected failure inside the host is the filter run's failure.
  return kExitFilterError;
}
