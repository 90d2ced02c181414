#include "file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit,
                   std::string& error) {
  out.clear();
  std::FILE* f = OpenFile(path, "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n > limit - out.size()) {
      std::fclose(f);
      error = "the file is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
      return false;
    }
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int savedErrno = errno;
  std::fclose(f);
  if (failed) {
    error = std::strerror(savedErrno);
    return false;
  }
  return true;
}

bool OutputFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
  return Open(path, error) && Write(bytes.data(), bytes.size(), error) && Close(error);
}
