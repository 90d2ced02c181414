// The version resource of every file a release carries, read back from the
// built files by our own reader and by Windows' version API (what
// Explorer's Properties show), against the build's own version.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pe_image.h"
#include "plugin_file_win32.h"
#include "text/utf.h"

namespace {

constexpr std::array<uint16_t, 4> kVersion = {QZ_EXPECTED_VERSION_PARTS, 0};

struct BuiltFile {
  const char* buildPath;
  const char* fileName;
  uint32_t fileType;  // 1 application, 2 DLL
  const char* description;
};

const BuiltFile kReleasedFiles[] = {
    {QZ_PLUGIN_PATH, "$qzlinesPR.8bf", 2, "Lines[PR] line screentone filter plug-in"},
    {QZ_FILTER_HOST_PATH, "filter-host.exe", 1, "Lines[PR] command-line filter host"},
};

std::vector<uint8_t> Bytes(const char* buildPath) {
  const auto bytes = ReadWholeFile(WindowsPath(buildPath));
  if (!bytes) ADD_FAILURE() << "cannot read " << buildPath;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// A string of the US English table as Windows' version API returns it.
std::wstring ApiString(const std::vector<uint8_t>& block, const wchar_t* key) {
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return L"(none)";
  return static_cast<const wchar_t*>(value);
}

using qztext::Wide;

TEST(VersionResource, every_released_file_carries_the_builds_version) {
  for (const BuiltFile& f : kReleasedFiles) {
    SCOPED_TRACE(f.fileName);
    std::string why;
    const auto info = ReadPeVersionInfo(Bytes(f.buildPath), &why);
    ASSERT_TRUE(info) << why;
    EXPECT_EQ(info->fileVersion, kVersion);
    EXPECT_EQ(info->productVersion, kVersion);
    EXPECT_EQ(info->fileType, f.fileType);
    EXPECT_EQ(info->fileFlags, 0u) << "no debug or prerelease flags";
    EXPECT_EQ(info->language, 1033);
    EXPECT_EQ(info->stringTable, "040904B0");
    EXPECT_EQ(info->translations, std::vector<uint32_t>{0x04B00409u});
    EXPECT_EQ(info->String("FileVersion"), QZ_EXPECTED_VERSION);
    EXPECT_EQ(info->String("ProductVersion"), QZ_EXPECTED_VERSION);
    EXPECT_EQ(info->String("ProductName"), "Lines[PR]");
    EXPECT_EQ(info->String("FileDescription"), f.description);
    EXPECT_EQ(info->String("OriginalFilename"), f.fileName);
    EXPECT_EQ(info->String("LegalCopyright"), "Copyright (c) 2026 the Lines[PR] developers");
    EXPECT_EQ(info->String("CompanyName"), "the Lines[PR] developers");
  }
}

TEST(VersionResource, windows_own_version_api_reads_the_same_version) {
  for (const BuiltFile& f : kReleasedFiles) {
    SCOPED_TRACE(f.fileName);
    const std::wstring path = WindowsPath(f.buildPath);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << GetLastError();
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* v = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(v->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(v->dwFileVersionMS), kVersion[0]);
    EXPECT_EQ(LOWORD(v->dwFileVersionMS), kVersion[1]);
    EXPECT_EQ(HIWORD(v->dwFileVersionLS), kVersion[2]);
    EXPECT_EQ(LOWORD(v->dwFileVersionLS), kVersion[3]);
    EXPECT_EQ(ApiString(block, L"FileVersion"), Wide(QZ_EXPECTED_VERSION));
    EXPECT_EQ(ApiString(block, L"ProductName"), L"Lines[PR]");
    EXPECT_EQ(ApiString(block, L"OriginalFilename"), Wide(f.fileName));
  }
}

TEST(VersionResource, a_program_without_one_reads_as_having_none) {
  // This test program is built without a version resource.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const auto bytes = ReadWholeFile(self);
  ASSERT_TRUE(bytes);
  std::string why;
  EXPECT_FALSE(ReadPeVersionInfo(*bytes, &why));
  EXPECT_EQ(why, "no version resource");
}

// Where the root block of the DLL's version resource starts in the file: six
// bytes before its key "VS_VERSION_INFO" in UTF-16.
size_t RootBlock(const std::vector<uint8_t>& file) {
  const char key[] = "VS_VERSION_INFO";
  std::vector<uint8_t> wide;
  for (const char* c = key; *c; ++c) wide.insert(wide.end(), {uint8_t(*c), 0});
  for (size_t i = 6; i + wide.size() <= file.size(); ++i)
    if (std::memcmp(file.data() + i, wide.data(), wide.size()) == 0) return i - 6;
  return 0;
}

TEST(VersionResource, a_damaged_one_is_refused_without_reading_past_its_blocks) {
  const std::vector<uint8_t> good = Bytes(QZ_PLUGIN_PATH);
  const size_t root = RootBlock(good);
  ASSERT_NE(root, 0u);
  const uint16_t rootLength = uint16_t(good[root] | good[root + 1] << 8);
  // The first child (StringFileInfo) follows the key (16 units), padding and
  // the 52-byte fixed part: 6 + 32 + 2 + 52 = 92 bytes in.
  const size_t child = root + 92;
  struct Damage {
    const char* what;
    size_t at;
    uint16_t value;
    const char* reason;
  };
  const Damage cases[] = {
      {"root longer than the resource", root, 0xFFFF, "malformed version resource"},
      {"root too short for its key", root, 8, "malformed version resource"},
      {"fixed part shorter than its 52 bytes", root + 2, 40,
       "version resource without its fixed part"},
      {"binary value past its block", root + 2, 0xFFF0, "malformed version resource"},
      {"child longer than its parent", child, uint16_t(rootLength),
       "malformed block in the version resource"},
      {"child shorter than a block", child, 4, "malformed block in the version resource"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> file = good;
    file[d.at] = uint8_t(d.value);
    file[d.at + 1] = uint8_t(d.value >> 8);
    std::string why;
    EXPECT_FALSE(ReadPeVersionInfo(file, &why));
    EXPECT_EQ(why, d.reason);
  }

  // Cut off inside the resource section: the section table now points past
  // the end of the file.
  std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(root + 40));
  std::string why;
  EXPECT_FALSE(ReadPeVersionInfo(cut, &why));
  EXPECT_EQ(why, "section data outside the file");
}

}  // namespace
