// The window services over user32.
#include <windows.h>

#include "text/utf.h"
#include "ui/widgets.h"
#include "ui/window_services.h"

namespace ui {

namespace {

HWND H(const Form& form) { return reinterpret_cast<HWND>(form.Handle()); }

BOOL CALLBACK AddMonitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
  try {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(m, &mi)) {
      const RECT& r = mi.rcMonitor;  // full bounds, task bars included
      reinterpret_cast<std::vector<Rect>*>(data)->push_back(
          Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

void ShowInformation(const Form& owner, const std::string& text, const std::string& caption) {
  MessageBoxW(H(owner), qztext::Wide(text).c_str(), qztext::Wide(caption).c_str(),
              MB_OK | MB_ICONINFORMATION);
}

std::vector<Rect> ScreenBounds() {
  std::vector<Rect> screens;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&screens));
  return screens;
}

Point ClientToScreen(const Form& form, Point p) {
  POINT pt{p.x, p.y};
  ::ClientToScreen(H(form), &pt);
  return Point{pt.x, pt.y};
}

Rect WindowBounds(const Form& form) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(H(form), &r);
  return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void MoveWindowTo(const Form& form, Point p) {
  SetWindowPos(H(form), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Color FaceColor() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return Color{255, GetRValue(c), GetGValue(c), GetBValue(c)};
}

}  // namespace ui
