// POSIX side of the file helpers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_util.h"

namespace {

std::string Dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string TempNameFor(const std::string& path) {
  return TemporaryNameBeside(path, "/", getpid());
}

// The file a name finally means: symbolic links followed, also a link whose
// target does not exist yet (writing it creates the target). `st` holds the
// target's status when it exists.
bool ResolveTarget(const std::string& path, std::string& target, struct stat& st, bool& exists,
                   std::string& error) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
      }
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    char buf[4096];
    const ssize_t n = readlink(target.c_str(), buf, sizeof buf);
    if (n < 0 || size_t(n) >= sizeof buf) {
      error = n < 0 ? std::strerror(errno) : "the link's target is too long";
      return false;
    }
    const std::string link(buf, size_t(n));
    target = link[0] == '/' ? link : Dir(target) + link;
  }
  error = std::strerror(ELOOP);
  return false;
}

// A file the user may not write, or one that no one may (an
// administrator may write anything, but a file without write permission
// was protected on purpose).
bool WriteProtected(const std::string& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool CheckProtection(const std::string& target, const struct stat& st, bool replaceProtected,
                     std::string& error) {
  if (replaceProtected || !WriteProtected(target, st)) return true;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  error =
      std::string("the file is write-protected (mode ") + mode + "); give --force to replace it";
  return false;
}

bool CheckKind(const struct stat& st, std::string& error) {
  if (S_ISDIR(st.st_mode)) {
    error = "it is a folder";
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    error = "the file has " + std::to_string(st.st_nlink) +
            " hard links, which replacing it would break";
    return false;
  }
  if (S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode)) {
    error = S_ISSOCK(st.st_mode) ? "it is a socket" : "it is a block device";
    return false;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size, std::string& error) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// An absolute name for a file that may not exist: its folder's real path
// and its own name.
std::string AbsoluteName(const std::string& path) {
  const std::string dir = Dir(path);
  const std::string base = path.substr(dir.size());
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return path;
  std::string s = std::string(real) + "/" + base;
  std::free(real);
  return s;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool ea = stat(a.c_str(), &sa) == 0;
  const bool eb = stat(b.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  std::string ta, tb, error;
  bool xa = false, xb = false;
  if (!ResolveTarget(a, ta, sa, xa, error) || !ResolveTarget(b, tb, sb, xb, error)) return false;
  return AbsoluteName(ta) == AbsoluteName(tb);
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) close(int(handle_));
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    ForgetTemporaryFile(temp_);
  }
}

void RemoveFileNow(const char* path) { unlink(path); }

namespace {

extern "C" void OnTerminatingSignal(int sig) {
  RemoveTemporaryFilesNow();
  signal(sig, SIG_DFL);
  raise(sig);  // ends the process as the signal would have
}

}  // namespace

void InstallExitCleanup() {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller ignores stays ignored (nohup).
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool OutputFile::CheckTarget(const std::string& path, std::string& error, bool replaceProtected) {
  std::string target;
  struct stat st {};
  bool exists = false;
  if (!ResolveTarget(path, target, st, exists, error)) return false;
  return !exists || (CheckKind(st, error) && CheckProtection(target, st, replaceProtected, error));
}

bool OutputFile::Open(const std::string& path, std::string& error, bool replaceProtected) {
  struct stat st {};
  bool exists = false;
  if (!ResolveTarget(path, target_, st, exists, error)) return false;
  if (exists && !(CheckKind(st, error) && CheckProtection(target_, st, replaceProtected, error)))
    return false;
  if (exists && !S_ISREG(st.st_mode)) {
    intoDevice_ = true;
    return true;
  }
  const std::string temp = TempNameFor(target_);
  // Known before it exists, so that a terminating signal removes it
  // whenever it comes.
  RegisterTemporaryFile(temp);
  // 0666 and the user's umask for a new file, as for any file a program
  // creates; an existing file's own permissions otherwise.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    ForgetTemporaryFile(temp);
    return false;
  }
  handle_ = fd;
  temp_ = temp;
  if (exists) {
    // The owner can be kept only by a privileged user; a file of one's own
    // keeps it anyway.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_uid == geteuid()) {
      (void)!fchown(fd, st.st_uid, getegid());
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool OutputFile::Write(const uint8_t* bytes, size_t size, std::string& error) {
  if (intoDevice_) {
    deviceBytes_.insert(deviceBytes_.end(), bytes, bytes + size);
    return true;
  }
  if (handle_ < 0) {
    error = "the file is not open";
    return false;
  }
  return WriteAll(int(handle_), bytes, size, error);
}

bool OutputFile::Close(std::string& error) {
  if (intoDevice_) return true;
  if (handle_ < 0) {
    error = "the file is not open";
    return false;
  }
  // The data must be on disk before the rename makes it the output.
  const int fd = int(handle_);
  handle_ = -1;
  const bool synced = fsync(fd) == 0;
  const int syncErrno = errno;
  if (close(fd) != 0 || !synced) {
    error = std::strerror(synced ? errno : syncErrno);
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (intoStdout_) return WriteStandardOutput(deviceBytes_, error);
  if (intoDevice_) {
    const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    const bool ok = WriteAll(fd, deviceBytes_.data(), deviceBytes_.size(), error);
    if (close(fd) != 0 && ok) {
      error = std::strerror(errno);
      return false;
    }
    return ok;
  }
  if (temp_.empty() || handle_ >= 0) {
    error = "nothing was staged";
    return false;
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  ForgetTemporaryFile(temp_);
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

void SetBinaryMode(std::FILE*) {}
