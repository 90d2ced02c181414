// Files as whole byte strings, and output that appears under its final name
// only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// File names are UTF-8 everywhere in the front end. On Windows they are
// converted to UTF-16 for the system, so that any name works, not only those
// of the ANSI code page.

// The program's arguments as UTF-8 (on Windows taken from the UTF-16
// command line; elsewhere argv as it is).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// fopen with a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Reads the whole file, refusing files larger than `limit` bytes. The error
// text is the reason only ("No such file or directory").
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit,
                   std::string& error);

// Reads what is left of `file` to its end, appending it to `out`, refusing
// more than `limit` bytes in all.
bool ReadStream(std::FILE* file, std::vector<uint8_t>& out, size_t limit, std::string& error);

// Puts a standard stream into binary mode (Windows; elsewhere nothing to
// do), so that no byte of an image is translated.
void SetBinaryMode(std::FILE* stream);

// Whether `a` and `b` name the same file: the same file through links when
// both exist, else the same absolute name once links are followed.
bool SameFile(const std::string& a, const std::string& b);

// The name of a temporary file beside `path` (in its folder), unique for
// this process: ".NAME.tmp-PID-N". Folders end at any of `separators`. When
// the name would exceed the 255 bytes a file name may have, NAME is cut (at
// a character's start), so that an output of the longest name can still be
// staged.
std::string TemporaryNameBeside(const std::string& path, const char* separators, unsigned long pid);

// The Windows device that the last part of `path` names ("NUL" for
// "nul.png", "COM1" for "dir\com1.tif"), or an empty string. Windows
// takes CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 as devices in any
// folder, with any extension, in any case and with trailing spaces; a name
// in the "\\.\" or "\\?\" form means exactly what it says.
std::string ReservedDeviceName(const std::string& path);

// Temporary files that must not outlive the process: removed by
// RemoveTemporaryFilesNow, which a handler of a terminating signal (or, on
// Windows, of a console close or logoff) calls. It only reads what Register
// prepared and calls the system's remove, so it is safe in a signal handler.
void RegisterTemporaryFile(const std::string& path);
void ForgetTemporaryFile(const std::string& path);
void RemoveTemporaryFilesNow();

// Removes a file at once (the platform's unlink or DeleteFile), for
// RemoveTemporaryFilesNow.
void RemoveFileNow(const char* path);

// For the whole life of the program: SIGTERM and SIGHUP remove the
// temporary files before they end the process (on Windows: closing the
// console, logging off, shutting down, Ctrl-Break, a Ctrl-C that the
// program does not handle); SIGPIPE and SIGXFSZ are ignored, so that
// writing into a closed pipe or past `ulimit -f` is a failed write (EPIPE,
// EFBIG) with its message and cleanup rather than death by a signal.
void InstallExitCleanup();

// An output that appears under its name only once it is complete.
//
// Open checks what is at `path` and refuses what cannot be written safely:
// a folder, a file with other hard links (replacing it would break them), a
// socket or block device. A link is followed: its target is written, the
// link stays. A regular file (or no file) is written to a temporary file in
// the target's folder and renamed over it by Commit, atomically, with the
// old file's permissions (and owner where allowed). A character device or a
// FIFO is never replaced: its bytes are kept until Commit writes them into
// it. An OutputFile destroyed without a successful Commit removes its
// temporary file: a failed or interrupted run leaves neither a partial
// output nor litter.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Only checks the target, writing nothing (for refusing early). A file
  // that the user may not write (or, for an administrator, one without any
  // write permission: 0444, read-only on Windows) is refused unless
  // `replaceProtected`; replaced, it stays write-protected. On Windows a
  // reserved device name (nul.png) is refused: the device must be named as
  // \\.\NUL on purpose.
  static bool CheckTarget(const std::string& path, std::string& error,
                          bool replaceProtected = false);

  bool Open(const std::string& path, std::string& error, bool replaceProtected = false);
  bool Write(const uint8_t* bytes, size_t size, std::string& error);
  // Flushes the data to disk; the file is complete.
  bool Close(std::string& error);
  bool Commit(std::string& error);

  // Standard output as the target: the bytes are kept until Commit writes
  // them (in binary mode), so that a failed run writes nothing there.
  bool OpenStandardOutput(std::string& error);

  // Open, Write and Close at once.
  bool Stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
             bool replaceProtected = false);

  // Whether Commit writes the bytes into a stream (a device, a FIFO,
  // standard output), which can still fail for want of room or a reader,
  // rather than renaming a complete file, which hardly fails.
  bool CommitsIntoStream() const { return intoDevice_; }

 private:
  static bool WriteStandardOutput(const std::vector<uint8_t>& bytes, std::string& error);

  std::string target_;     // the file finally written (links followed)
  std::string temp_;       // the temporary file, while it exists
  bool readOnly_ = false;  // Windows: the replaced file was read-only
  intptr_t handle_ = -1;
  bool intoDevice_ = false;
  bool intoStdout_ = false;
  std::vector<uint8_t> deviceBytes_;
};

// Whether standard error is a terminal (then progress is drawn on it).
bool StderrIsTerminal();
