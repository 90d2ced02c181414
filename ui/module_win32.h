// Win32 services that the widget back end and the banner's window code share:
// text between the portable code's UTF-8 and the system's UTF-16, and the
// module this code lives in (the plug-in DLL, or the program it is linked
// into). For *_win32.cpp files only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace ui::win32 {

// UTF-8 to UTF-16; empty where the text is empty or not convertible.
std::wstring Wide(const std::string& s);
// UTF-16 to UTF-8: `len` code units from `w` (which may be null when `len`
// is 0), or a whole string.
std::string Narrow(const wchar_t* w, size_t len);
inline std::string Narrow(const std::wstring& w) { return Narrow(w.data(), w.size()); }

// The module that holds this code, for window classes and dialog templates.
HINSTANCE ThisModule();

}  // namespace ui::win32
