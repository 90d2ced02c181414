#include "file_util.h"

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

bool ReadStandardInput(std::vector<uint8_t>& out, size_t limit, std::string& error) {
  out.clear();
  SetBinaryMode(stdin);
  return ReadStream(stdin, out, limit, error);
}

bool OutputFile::OpenStandardOutput(std::string&) {
  intoDevice_ = true;
  intoStdout_ = true;
  return true;
}

bool OutputFile::WriteStandardOutput(const std::vector<uint8_t>& bytes, std::string& error) {
  SetBinaryMode(stdout);
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error = "cannot write to standard output";
    return false;
  }
  return true;
}

bool OutputFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
  return Open(path, error) && Write(bytes.data(), bytes.size(), error) && Close(error);
}
