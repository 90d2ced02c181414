// Windows platform parts: the host's main window and drawing into a device
// context.
#include <windows.h>

#include <commdlg.h>

#include <vector>

#include "session_impl.h"

namespace qzhost {

namespace {

constexpr wchar_t kClassName[] = L"QzHostMainWindow";

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

intptr_t CreateHostWindow(bool visible) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(instance, kClassName, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
  }
  HWND hwnd = CreateWindowExW(0, kClassName, L"Test host", WS_OVERLAPPEDWINDOW, 40, 40, 900, 700,
                              nullptr, nullptr, instance, nullptr);
  if (hwnd && visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return reinterpret_cast<intptr_t>(hwnd);
}

void DestroyHostWindow(intptr_t window) {
  if (window) DestroyWindow(reinterpret_cast<HWND>(window));
}

namespace {

bool IsOwnedBy(HWND w, HWND owner) {
  for (HWND o = GetWindow(w, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
    if (o == owner) return true;
  return false;
}

}  // namespace

ColorChoice ChooseSystemColor(intptr_t window, RgbColor& rgb) {
  HWND host = reinterpret_cast<HWND>(window);
  if (!host) return ColorChoice::Unavailable;
  // The plug-in's modal dialog, when it is the active window over the host's
  // window, owns the colour dialog, so that it is disabled while the colour
  // dialog is open, as an editor's own dialogs are.
  HWND owner = GetActiveWindow();
  if (!owner || !IsOwnedBy(owner, host)) owner = host;
  static COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = RGB(rgb.r, rgb.g, rgb.b);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (ChooseColorW(&cc)) {
    rgb = RgbColor{GetRValue(cc.rgbResult), GetGValue(cc.rgbResult), GetBValue(cc.rgbResult)};
    return ColorChoice::Chosen;
  }
  // No error: the user cancelled; an error: the dialog could not be shown.
  return CommDlgExtendedError() == 0 ? ColorChoice::Cancelled : ColorChoice::Unavailable;
}

bool BlitToContext(void* context, const Image& rgb, int32_t dstRow, int32_t dstCol) {
  HDC dc = static_cast<HDC>(context);
  if (!dc || GetObjectType(dc) == 0) return false;
  if (rgb.width == 0 || rgb.height == 0) return true;
  // A top-down 24-bit DIB: BGR bytes, rows padded to 4 bytes.
  const int32_t stride = (rgb.width * 3 + 3) & ~3;
  std::vector<uint8_t> bits(size_t(stride) * size_t(rgb.height), 0);
  for (int32_t y = 0; y < rgb.height; ++y)
    for (int32_t x = 0; x < rgb.width; ++x) {
      uint8_t* d = &bits[size_t(y) * size_t(stride) + size_t(x) * 3];
      d[0] = rgb.at(x, y, 2);
      d[1] = rgb.at(x, y, 1);
      d[2] = rgb.at(x, y, 0);
    }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = rgb.width;
  bi.bmiHeader.biHeight = -rgb.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  const int lines = SetDIBitsToDevice(dc, dstCol, dstRow, DWORD(rgb.width), DWORD(rgb.height), 0, 0,
                                      0, UINT(rgb.height), bits.data(), &bi, DIB_RGB_COLORS);
  return lines > 0;
}

}  // namespace qzhost
