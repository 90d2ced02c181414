// What the tests that drive the built filter-host share: the names of the
// program and the plug-in in the build's bin folder, and their files' bytes
// through the front end's own UTF-8 file opening (the C++ streams of the
// Windows build take ANSI names only).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_util.h"

#if defined(_WIN32)
inline constexpr char kProgram[] = "filter-host.exe";
inline constexpr char kPlugin[] = "$qzlinesPR.8bf";
#else
inline constexpr char kProgram[] = "filter-host";
inline constexpr char kPlugin[] = "qzlinesPR.so";
#endif

// File names in the tests are UTF-8 strings, on Windows too.
inline std::string Utf8Of(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::FILE* f = OpenFile(Utf8Of(p), "wb");
  ASSERT_TRUE(f) << Utf8Of(p);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An empty folder of the test's own name under `parent`, made anew.
inline std::filesystem::path FreshTestFolder(const std::filesystem::path& parent) {
  const std::filesystem::path dir =
      parent / testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
