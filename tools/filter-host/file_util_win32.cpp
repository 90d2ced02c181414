// Windows side of the file helpers.
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "file_util.h"

namespace {

std::string LastErrorText() {
  const DWORD code = GetLastError();
  char buf[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buf, sizeof buf, nullptr);
  std::string s(buf, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s.empty() ? "Windows error " + std::to_string(code) : s;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminating zero
  return s;
}

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t sep = path.find_last_of("/\\:");
  const std::string dir = sep == std::string::npos ? "" : path.substr(0, sep + 1);
  const std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
  return dir + "." + base + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

StagedFile::~StagedFile() {
  if (!temp_.empty()) DeleteFileW(Wide(temp_).c_str());
}

bool StagedFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
  path_ = path;
  const std::string temp = TempNameFor(path);
  HANDLE h = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  temp_ = temp;
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(bytes.size() - done > 0x40000000 ? 0x40000000 : bytes.size() - done);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      error = LastErrorText();
      CloseHandle(h);
      return false;
    }
    done += n;
  }
  const bool flushed = FlushFileBuffers(h) != 0;
  if (!CloseHandle(h) || !flushed) {
    error = LastErrorText();
    return false;
  }
  return true;
}

bool StagedFile::Commit(std::string& error) {
  if (temp_.empty()) {
    error = "nothing was staged";
    return false;
  }
  if (!MoveFileExW(Wide(temp_).c_str(), Wide(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    return false;
  }
  temp_.clear();
  return true;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
