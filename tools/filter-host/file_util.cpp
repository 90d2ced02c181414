#include "file_util.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

bool ReadStream(std::FILE* f, std::vector<uint8_t>& out, size_t limit, std::string& error) {
  uint8_t buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    if (out.size() > limit || n > limit - out.size()) {
      error = "it is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
      return false;
    }
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit,
                   std::string& error) {
  out.clear();
  std::FILE* f = OpenFile(path, "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = ReadStream(f, out, limit, error);
  std::fclose(f);
  return ok;
}

bool OutputFile::OpenStandardOutput(std::string&) {
  intoDevice_ = true;
  intoStdout_ = true;
  return true;
}

bool OutputFile::WriteStandardOutput(const std::vector<uint8_t>& bytes, std::string& error) {
  SetBinaryMode(stdout);
  errno = 0;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error = errno ? std::strerror(errno) : "the stream refused the bytes";
    return false;
  }
  return true;
}

bool OutputFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error, bool replaceProtected) {
  return Open(path, error, replaceProtected) && Write(bytes.data(), bytes.size(), error) &&
         Close(error);
}

std::string TemporaryNameBeside(const std::string& path, const char* separators,
                                unsigned long pid) {
  static std::atomic<unsigned> counter{0};
  const size_t sep = path.find_last_of(separators);
  const std::string dir = sep == std::string::npos ? "" : path.substr(0, sep + 1);
  std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::string suffix = ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter++);
  // 255 bytes is the longest file name of the usual file systems (and 255
  // UTF-16 units on Windows, which are never more than the bytes).
  constexpr size_t kMaxName = 255;
  if (1 + base.size() + suffix.size() > kMaxName) {
    size_t keep = kMaxName - 1 - suffix.size();
    while (keep > 0 && (uint8_t(base[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    base.resize(keep);
  }
  return dir + "." + base + suffix;
}

std::string ReservedDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0 ||
      path.rfind("//./", 0) == 0 || path.rfind("//?/", 0) == 0)
    return {};
  const size_t sep = path.find_last_of("/\\:");
  std::string stem = sep == std::string::npos ? path : path.substr(sep + 1);
  // The device's name ends at the first dot; spaces before it do not count.
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::string upper;
  for (char c : stem) upper += c >= 'a' && c <= 'z' ? char(c - 32) : c;
  for (const char* name : {"CON", "PRN", "AUX", "NUL"})
    if (upper == name) return upper;
  if (upper.size() >= 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0)) {
    const std::string number = upper.substr(3);
    // COM0 to COM9, and the superscript digits one to three, which Windows
    // takes as well.
    if ((number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
        number == "\xC2\xB2" || number == "\xC2\xB3")
      return upper;
  }
  return {};
}

namespace {

// The registered names, each a string of its own that a signal handler may
// read: set once complete, cleared before it is freed.
constexpr int kMaxTemporaries = 32;
std::atomic<char*> gTemporaries[kMaxTemporaries];

}  // namespace

void RegisterTemporaryFile(const std::string& path) {
  char* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  for (std::atomic<char*>& slot : gTemporaries) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return;
  }
  delete[] copy;  // more outputs at once than places: this one is left to its owner
}

void ForgetTemporaryFile(const std::string& path) {
  for (std::atomic<char*>& slot : gTemporaries) {
    char* name = slot.load();
    if (name && path == name && slot.compare_exchange_strong(name, nullptr)) {
      delete[] name;
      return;
    }
  }
}

void RemoveTemporaryFilesNow() {
  for (std::atomic<char*>& slot : gTemporaries)
    if (char* name = slot.exchange(nullptr)) RemoveFileNow(name);
}
