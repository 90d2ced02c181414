#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "spawn.h"
#include "text/utf.h"

namespace {

using qztext::Wide;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One argument quoted as the C runtime splits a command line.
std::string Quote(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

HANDLE Inheritable(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// `feeder`, when given, gets the write end of a pipe that is the child's
// standard input, once the child runs.
ProgramResult Spawn(const std::string& program, const std::vector<std::string>& args,
                    const std::string& scratchDir, const std::string& stdinPath,
                    const std::function<void(unsigned long pid)>& whileRunning,
                    const std::function<void(HANDLE)>& feeder = {}) {
  const std::string outPath = scratchDir + "\\stdout.txt";
  const std::string errPath = scratchDir + "\\stderr.txt";
  ProgramResult r;
  HANDLE out = Inheritable(outPath), err = Inheritable(errPath);
  HANDLE in = INVALID_HANDLE_VALUE;
  if (!stdinPath.empty()) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    in = CreateFileW(Wide(stdinPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE feed = INVALID_HANDLE_VALUE;
  if (feeder) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&in, &feed, &sa, 0)) in = feed = INVALID_HANDLE_VALUE;
    if (feed != INVALID_HANDLE_VALUE) SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
  }
  std::string line = Quote(program);
  for (const std::string& a : args) line += " " + Quote(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // Arguments are UTF-8; the child reads its UTF-16 command line.
  std::wstring wideLine = Wide(line);
  const BOOL ok = CreateProcessW(Wide(program).c_str(), wideLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  CloseHandle(err);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (feed != INVALID_HANDLE_VALUE && ok) feeder(feed);
  if (feed != INVALID_HANDLE_VALUE) CloseHandle(feed);
  if (!ok) return r;
  if (whileRunning) whileRunning(pi.dwProcessId);
  // A child stuck in a dialog nobody closes must not hang the test run.
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 124);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  r.exitCode = int(code);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  DeleteFileA(outPath.c_str());
  DeleteFileA(errPath.c_str());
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
  return Spawn(program, args, scratchDir, "", {}, [&](HANDLE pipe) {
    static const char zeros[65536] = {};
    DWORD n = 0;
    // Fails once the child has closed its end (it exited).
    while (written < limit && WriteFile(pipe, zeros, sizeof zeros, &n, nullptr) && n) written += n;
  });
}

std::string ProgramFolder() {
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  const size_t sep = p.find_last_of("\\/");
  return sep == std::string::npos ? "." : p.substr(0, sep);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}
void UnsetEnvironment(const std::string& name) { SetEnvironmentVariableA(name.c_str(), nullptr); }
