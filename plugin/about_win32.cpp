#include <windows.h>

#include "plugin/about.h"

void ShowAboutBox(const WindowWrapper& owner) {
  MessageBoxW(reinterpret_cast<HWND>(owner.Handle()),
              L"Kemaro Lines Plug-in\r\nCopyright (C) Kemaro. Line screentone filter, PR edition.",
              L"About this Plug-in", MB_OK | MB_ICONINFORMATION);
}
