#include <windows.h>

#include "banner/banner_address.h"
#include "banner/dialog_platform.h"
#include "banner/web_view_win32.h"
#include "text/utf.h"
// windows.h first for the OLE declarations
#include <ole2.h>

namespace VTLines::banner_platform {

namespace {

using qztext::Wide;

HWND H(intptr_t h) { return reinterpret_cast<HWND>(h); }

// One OleInitialize, balanced when the last holder lets go.
struct OleToken {
  OleToken() = default;
  OleToken(const OleToken&) = delete;
  OleToken& operator=(const OleToken&) = delete;
  ~OleToken() { OleUninitialize(); }
};

BOOL CALLBACK AddMonitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
  try {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(m, &mi)) {
      const RECT& r = mi.rcMonitor;  // full bounds, task bars included
      reinterpret_cast<std::vector<BannerRect>*>(data)->push_back(
          BannerRect{r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
  } catch (...) {
  }
  return TRUE;
}

}  // namespace

std::string BaseUrl() { return BannerBaseUrl(); }

std::shared_ptr<void> EnterViewApartment() {
  const HRESULT hr = OleInitialize(nullptr);
  if (FAILED(hr)) return nullptr;  // RPC_E_CHANGED_MODE: a multithreaded thread
  return std::make_shared<OleToken>();
}

std::unique_ptr<WebView> CreateView(intptr_t form, BannerRect bounds) {
  return CreateSystemWebView(form, bounds);
}

void ShowInformation(intptr_t owner, const std::string& text, const std::string& caption) {
  MessageBoxW(H(owner), Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

std::vector<BannerRect> ScreenBounds() {
  std::vector<BannerRect> screens;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&screens));
  return screens;
}

BannerPoint ClientToScreen(intptr_t form, BannerPoint p) {
  POINT pt{p.x, p.y};
  ::ClientToScreen(H(form), &pt);
  return BannerPoint{pt.x, pt.y};
}

BannerRect WindowBounds(intptr_t form) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(H(form), &r);
  return BannerRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void MoveWindowTo(intptr_t form, BannerPoint p) {
  SetWindowPos(H(form), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BannerColour FaceColour() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return BannerColour{GetRValue(c), GetGValue(c), GetBValue(c)};
}

}  // namespace VTLines::banner_platform
