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

// An output file written first to a temporary file in the same folder (so
// the final rename stays on one file system) and renamed over its final name
// by Commit. A StagedFile that is destroyed without a successful Commit
// removes its temporary file: a failed or interrupted run leaves neither a
// partial output nor litter.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  bool Stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
  bool Commit(std::string& error);

 private:
  std::string path_;
  std::string temp_;
};

// Whether standard error is a terminal (then progress is drawn on it).
bool StderrIsTerminal();
