// POSIX side of the file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_util.h"

namespace {

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

StagedFile::~StagedFile() {
  if (!temp_.empty()) unlink(temp_.c_str());
}

bool StagedFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
  path_ = path;
  const std::string temp = TempNameFor(path);
  // 0666 and the user's umask, as for any file a program creates: the
  // output should not end up more private than an ordinary file.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_ = temp;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing could be written";
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  // The data must be on disk before the rename makes it the output.
  if (fsync(fd) != 0 || close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool StagedFile::Commit(std::string& error) {
  if (temp_.empty()) {
    error = "nothing was staged";
    return false;
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_.clear();
  return true;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
