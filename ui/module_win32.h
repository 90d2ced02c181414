// The module this code lives in (the plug-in DLL, or the program it is linked
// into), which the widget back end and the banner's window code share. Text
// between UTF-8 and the system's UTF-16 is text/utf.h's. For *_win32.cpp
// files only.
#pragma once

#include <windows.h>

namespace ui::win32 {

// The module that holds this code, for window classes and dialog templates.
HINSTANCE ThisModule();

}  // namespace ui::win32
