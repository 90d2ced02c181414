#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "spawn.h"

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

namespace {

// `feed`, when given, is the pipe whose read end becomes standard input;
// it is called with the write end once the child runs.
ProgramResult Spawn(const std::string& program, const std::vector<std::string>& args,
                    const std::string& scratchDir, const std::string& stdinPath,
                    const std::function<void(unsigned long pid)>& whileRunning,
                    const int* feed = nullptr, const std::function<void(int)>& feeder = {}) {
  const std::string outPath = scratchDir + "/stdout.txt";
  const std::string errPath = scratchDir + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
  }
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramResult r;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (feed) close(feed[0]);
  if (rc != 0) {
    if (feed) close(feed[1]);
    return r;
  }
  if (whileRunning) whileRunning((unsigned long)pid);
  if (feed) {
    feeder(feed[1]);
    close(feed[1]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir,
                         const std::function<void(unsigned long pid)>& whileRunning) {
  return Spawn(program, args, scratchDir, "", whileRunning);
}

ProgramResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& scratchDir, const std::string& stdinPath) {
  return Spawn(program, args, scratchDir, stdinPath, {});
}

ProgramResult RunProgramFeedingZeros(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& scratchDir, size_t limit, size_t& written) {
  written = 0;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  // A write into the pipe the child closed fails with EPIPE rather than
  // ending the test.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  const ProgramResult r = Spawn(program, args, scratchDir, "", {}, pipeFds, [&](int fd) {
    static const char zeros[65536] = {};
    while (written < limit) {
      const ssize_t n = write(fd, zeros, sizeof zeros);
      if (n <= 0) break;
      written += size_t(n);
    }
  });
  sigaction(SIGPIPE, &old, nullptr);
  return r;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}
void UnsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }
