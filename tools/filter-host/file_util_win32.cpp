// Windows side of the file helpers.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "file_util.h"
#include "text/utf.h"

namespace {

using qztext::Narrow;
using qztext::Wide;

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

std::string TempNameFor(const std::string& path) {
  return TemporaryNameBeside(path, "/\\:", GetCurrentProcessId());
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

namespace {

struct FileInfo {
  bool exists = false;
  bool folder = false;
  bool disk = true;  // a file on a disk, not a device or pipe
  bool readOnly = false;
  DWORD links = 1;
  DWORD volume = 0, indexHigh = 0, indexLow = 0;
};

// What is at `path`, links followed (opening a file follows them).
FileInfo Inspect(const std::string& path) {
  FileInfo info;
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return info;
  info.exists = true;
  info.disk = GetFileType(h) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (info.disk && GetFileInformationByHandle(h, &fi)) {
    info.folder = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.readOnly = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    info.links = fi.nNumberOfLinks;
    info.volume = fi.dwVolumeSerialNumber;
    info.indexHigh = fi.nFileIndexHigh;
    info.indexLow = fi.nFileIndexLow;
  }
  CloseHandle(h);
  return info;
}

// The final name of an existing file (links followed), else `path`.
std::string FinalName(const std::string& path) {
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  wchar_t buf[32768];
  const DWORD n = GetFinalPathNameByHandleW(h, buf, 32768, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= 32768) return path;
  std::wstring w(buf, n);
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0)
    w = L"\\\\" + w.substr(8);
  else if (w.rfind(L"\\\\?\\", 0) == 0)
    w = w.substr(4);
  return Narrow(w);
}

std::wstring FullName(const std::string& path) {
  const std::wstring w = Wide(path);
  wchar_t buf[32768];
  const DWORD n = GetFullPathNameW(w.c_str(), 32768, buf, nullptr);
  if (n == 0 || n >= 32768) return w;
  std::wstring full(buf, n);
  CharLowerBuffW(full.data(), DWORD(full.size()));
  return full;
}

// Opening "nul.png" opens the device NUL, in any folder: the output would
// vanish, or reach a serial port. Only the \\.\ form names a device on
// purpose. Checked before the name is opened at all: opening a serial port
// is not without effect.
bool CheckName(const std::string& path, std::string& error) {
  const std::string device = ReservedDeviceName(path);
  if (device.empty()) return true;
  error = "the name means the Windows device " + device +
          ", not a file (to write into the device, name it \\\\.\\" + device + ")";
  return false;
}

bool CheckInfo(const FileInfo& info, bool replaceProtected, std::string& error) {
  if (info.folder) {
    error = "it is a folder";
    return false;
  }
  if (info.disk && info.readOnly && !replaceProtected) {
    error = "the file is read-only; give --force to replace it";
    return false;
  }
  if (info.disk && info.links > 1) {
    error = "the file has " + std::to_string(info.links) +
            " hard links, which replacing it would break";
    return false;
  }
  return true;
}

bool WriteAll(HANDLE h, const uint8_t* bytes, size_t size, std::string& error) {
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = DWORD(size - done > 0x40000000 ? 0x40000000 : size - done);
    DWORD n = 0;
    if (!WriteFile(h, bytes + done, chunk, &n, nullptr) || n == 0) {
      error = LastErrorText();
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const FileInfo ia = Inspect(a), ib = Inspect(b);
  if (ia.exists && ib.exists) {
    if (!ia.disk || !ib.disk) return FullName(a) == FullName(b);
    return ia.volume == ib.volume && ia.indexHigh == ib.indexHigh && ia.indexLow == ib.indexLow;
  }
  if (ia.exists != ib.exists) return false;
  return FullName(a) == FullName(b);
}

OutputFile::~OutputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!temp_.empty()) {
    DeleteFileW(Wide(temp_).c_str());
    ForgetTemporaryFile(temp_);
  }
}

void RemoveFileNow(const char* path) { DeleteFileW(Wide(path).c_str()); }

namespace {

// Called on a thread of its own when the console is closed, the user logs
// off, the system shuts down, or at Ctrl-Break or a Ctrl-C that no earlier
// handler took (the C runtime's SIGINT handler takes the first one of a
// run): Windows ends the process after the handlers, so the temporary
// files go first.
BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveTemporaryFilesNow();
  return FALSE;
}

}  // namespace

void InstallExitCleanup() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool OutputFile::CheckTarget(const std::string& path, std::string& error, bool replaceProtected) {
  return CheckName(path, error) && CheckInfo(Inspect(path), replaceProtected, error);
}

bool OutputFile::Open(const std::string& path, std::string& error, bool replaceProtected) {
  if (!CheckName(path, error)) return false;
  const FileInfo info = Inspect(path);
  if (!CheckInfo(info, replaceProtected, error)) return false;
  readOnly_ = info.exists && info.readOnly;
  if (info.exists && !info.disk) {
    target_ = path;
    intoDevice_ = true;
    return true;
  }
  target_ = info.exists ? FinalName(path) : path;
  const std::string temp = TempNameFor(target_);
  // Known before it exists, so that closing the console removes it whenever
  // that comes; shared for deleting, so that the removal works while the
  // file is still open.
  RegisterTemporaryFile(temp);
  HANDLE h = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    ForgetTemporaryFile(temp);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  temp_ = temp;
  return true;
}

bool OutputFile::Write(const uint8_t* bytes, size_t size, std::string& error) {
  if (intoDevice_) {
    deviceBytes_.insert(deviceBytes_.end(), bytes, bytes + size);
    return true;
  }
  if (handle_ == -1) {
    error = "the file is not open";
    return false;
  }
  return WriteAll(reinterpret_cast<HANDLE>(handle_), bytes, size, error);
}

bool OutputFile::Close(std::string& error) {
  if (intoDevice_) return true;
  if (handle_ == -1) {
    error = "the file is not open";
    return false;
  }
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  const bool flushed = FlushFileBuffers(h) != 0;
  if (!CloseHandle(h) || !flushed) {
    error = LastErrorText();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (intoStdout_) return WriteStandardOutput(deviceBytes_, error);
  if (intoDevice_) {
    HANDLE h = CreateFileW(Wide(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = LastErrorText();
      return false;
    }
    const bool ok = WriteAll(h, deviceBytes_.data(), deviceBytes_.size(), error);
    CloseHandle(h);
    return ok;
  }
  if (temp_.empty() || handle_ != -1) {
    error = "nothing was staged";
    return false;
  }
  const std::wstring target = Wide(target_), temp = Wide(temp_);
  // A read-only file (replaced with --force) cannot be replaced as it is:
  // the attribute comes off for the replacement and back on the result.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (readOnly_ && attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  // An existing file is replaced keeping its attributes and security
  // settings; a new one is simply renamed into place.
  const bool replaced = attributes != INVALID_FILE_ATTRIBUTES &&
                        ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!replaced && !MoveFileExW(temp.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    if (readOnly_) SetFileAttributesW(target.c_str(), attributes);
    return false;
  }
  if (readOnly_) {
    const DWORD now = GetFileAttributesW(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
  }
  ForgetTemporaryFile(temp_);
  temp_.clear();
  return true;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void SetBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
