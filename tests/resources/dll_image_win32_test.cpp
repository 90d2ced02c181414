// The built DLL as a host and a user's machine meet it: one instance of each
// resource, imports that every Windows installation has, and one export that
// carries the name the property list gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pe_image.h"
#include "plugin_file_win32.h"
#include "resource_source.h"

namespace {

PeImage Image() {
  const auto file = ReadPluginFile();
  if (!file) {
    ADD_FAILURE() << "cannot read the DLL";
    return {};
  }
  std::string why;
  const auto image = ReadPeImage(*file, &why);
  if (!image) {
    ADD_FAILURE() << why;
    return {};
  }
  return *image;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  reinterpret_cast<std::vector<uintptr_t>*>(out)->push_back(
      IS_INTRESOURCE(name) ? uintptr_t(name) : uintptr_t(-1));  // -1: a named resource
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
  return TRUE;
}

TEST(PluginDll, carries_one_property_list_and_one_terminology_in_us_english_only) {
  HMODULE module = PluginAsData();
  ASSERT_NE(module, nullptr) << GetLastError();
  // "PiPL" is the type's usual spelling: Windows matches type names without
  // regard to case, so a host asking either way finds the resource.
  for (const wchar_t* type : {L"PIPL", L"PiPL", L"AETE"}) {
    std::vector<uintptr_t> names;
    EnumResourceNamesW(module, type, CollectName, LONG_PTR(&names));
    EXPECT_EQ(names, std::vector<uintptr_t>{16000});
    std::vector<WORD> languages;
    EnumResourceLanguagesW(module, type, MAKEINTRESOURCEW(16000), CollectLanguage,
                           LONG_PTR(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{1033});
  }
}

TEST(PluginDll, imports_only_libraries_of_every_windows_installation) {
  // Windows' own DLLs. The compiler's runtime (libgcc_s_*, libstdc++-*,
  // libwinpthread-*) is missing on users' machines and must be linked in.
  const char* const systemDlls[] = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",   "comctl32.dll", "comdlg32.dll", "ole32.dll",
      "oleaut32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",  "uxtheme.dll",  "msvcrt.dll",
      "wininet.dll",  "winhttp.dll",  "urlmon.dll",  "version.dll",  "msimg32.dll",  "imm32.dll",
      "winmm.dll",    "dwmapi.dll",   "gdiplus.dll", "ws2_32.dll",   "oleacc.dll",   "ntdll.dll"};
  const PeImage image = Image();
  EXPECT_FALSE(image.importedDlls.empty());
  std::vector<std::string> all = image.importedDlls;
  all.insert(all.end(), image.delayLoadedDlls.begin(), image.delayLoadedDlls.end());
  for (const std::string& dll : all) {
    const std::string name = Lower(dll);
    EXPECT_NE(std::find(std::begin(systemDlls), std::end(systemDlls), name), std::end(systemDlls))
        << dll << " is not a system DLL";
  }
}

TEST(PluginDll, exports_exactly_PluginMain_under_its_own_file_name) {
  const std::wstring path = PluginPath();
  ASSERT_GE(path.size(), 15u);
  EXPECT_EQ(path.substr(path.size() - 15), L"\\$qzlinesPR.8bf");
  const PeImage image = Image();
  ASSERT_TRUE(image.hasExportDirectory);
  EXPECT_EQ(image.exportDirectoryName, "$qzlinesPR.8bf");
  EXPECT_EQ(image.exportedNames, std::vector<std::string>{"PluginMain"});
  EXPECT_EQ(image.exportedFunctionCount, 1u) << "no export by ordinal only";
}

TEST(PluginDll, the_entry_point_property_matches_the_machine_and_resolves_by_name) {
  // Hosts choose the entry-point property by the DLL's machine and pass its
  // string to GetProcAddress.
  const PeImage image = Image();
#if defined(_WIN64)
  EXPECT_EQ(image.machine, 0x8664);
  const std::string key = "4668";       // "8664" as stored
  const std::string otherKey = "68xw";  // "wx86"
#else
  EXPECT_EQ(image.machine, 0x014C);
  const std::string key = "68xw";       // "wx86" as stored
  const std::string otherKey = "4668";  // "8664"
#endif
  std::string why;
  const auto pipl = LoadPluginResource("PIPL", &why);
  ASSERT_TRUE(pipl) << why;
  const std::string list(pipl->begin(), pipl->end());
  const size_t at = list.find("MIB8" + key);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(list.find("MIB8" + key, at + 1), std::string::npos) << "one entry-point property";
  // A host that accepts either key must not be sent to this DLL as if it
  // were built for the other machine.
  EXPECT_EQ(list.find("MIB8" + otherKey), std::string::npos)
      << "an entry-point property for the other machine";
  const std::string entry = list.c_str() + at + 16;
  EXPECT_EQ(entry, "PluginMain");
  EXPECT_EQ(image.exportedNames, std::vector<std::string>{entry});

  HMODULE module = LoadLibraryW(PluginPath().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(module, entry.c_str()), nullptr);
  FreeLibrary(module);
}

}  // namespace
