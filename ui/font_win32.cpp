// The dialog font: face fallback by the glyphs of the dialog's own texts, and
// its size for the screen's pixel density (see font_win32.h).
#include "ui/font_win32.h"

#include <algorithm>
#include <cstring>

#include "text/utf.h"

namespace ui::win32 {
namespace {

using qztext::Wide;

// Functions of newer Windows, looked up at run time so that the plug-in
// still loads where they are missing.
using DpiAwarenessContext = HANDLE;
constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

template <class F>
F UserFunction(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  if (!user) return nullptr;
  // Through a generic function pointer: the cast between function types is
  // what GetProcAddress is for.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(user, name)));
}

int ThreadAwareness() {
  using GetContext = DpiAwarenessContext(WINAPI*)();
  using AwarenessOf = int(WINAPI*)(DpiAwarenessContext);
  static const auto getContext = UserFunction<GetContext>("GetThreadDpiAwarenessContext");
  static const auto awarenessOf = UserFunction<AwarenessOf>("GetAwarenessFromDpiAwarenessContext");
  if (!getContext || !awarenessOf) return -1;
  return awarenessOf(getContext());
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

constexpr int kBaseCellHeight = 12;  // pixels at 96 per inch
constexpr const wchar_t* kNamedFaces[] = {L"MS UI Gothic", L"Yu Gothic UI", L"Meiryo UI",
                                          L"MS Gothic"};

// The distinct characters of the texts, control characters left out.
std::wstring CharactersOf(const std::vector<std::string>& texts) {
  std::wstring all;
  for (const std::string& t : texts) all += Wide(t);
  all.erase(std::remove_if(all.begin(), all.end(), [](wchar_t c) { return c < L' '; }), all.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::wstring FaceOf(HFONT font) {
  wchar_t face[LF_FACESIZE] = {};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return face;
}

HFONT Create(const wchar_t* face, int height, BYTE charset) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = charset;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

// The face itself, with a glyph for every character; else none.
HFONT TryFace(const wchar_t* face, int height, const std::wstring& chars) {
  HFONT f = Create(face, height, SHIFTJIS_CHARSET);
  if (!f) return nullptr;
  if (lstrcmpiW(FaceOf(f).c_str(), face) == 0 && HasGlyphs(f, chars)) return f;
  DeleteObject(f);
  return nullptr;
}

int CALLBACK AddFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM data) {
  try {
    // Vertical faces ("@" names) lay text sideways; some systems also list
    // a face without a name.
    if (lf->lfFaceName[0] != L'@' && lf->lfFaceName[0] != L'\0')
      reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(lf->lfFaceName);
  } catch (...) {
    return 0;
  }
  return 1;
}

std::vector<std::wstring> ShiftJisFaces() {
  std::vector<std::wstring> faces;
  LOGFONTW lf{};
  lf.lfCharSet = SHIFTJIS_CHARSET;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, &AddFace, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, dc);
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

// The system's message font at `dpi`: the system gives it for the density
// GDI works at in this thread.
HFONT MessageFont(int dpi) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return nullptr;
  const int screen = ScreenDpi();
  if (dpi != screen) ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, screen);
  return CreateFontIndirectW(&ncm.lfMessageFont);
}

}  // namespace

int DialogDpi(HWND owner) {
  if (owner && IsWindow(owner))
    if (const int dpi = PerMonitorDpi(owner)) return dpi;
  return ScreenDpi();
}

int PerMonitorDpi(HWND window) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpi = UserFunction<GetDpiForWindow>("GetDpiForWindow");
  if (!getDpi || ThreadAwareness() != kPerMonitorAware) return 0;
  return int(getDpi(window));
}

bool HasGlyphs(HFONT font, const std::wstring& text) {
  if (text.empty()) return true;
  std::vector<WORD> glyphs(text.size());
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const DWORD n = GetGlyphIndicesW(dc, text.c_str(), int(text.size()), glyphs.data(),
                                   GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  if (n == GDI_ERROR || n != text.size()) return false;
  return std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
}

DialogFont CreateDialogFont(const std::vector<std::string>& texts, int dpi) {
  const int height = MulDiv(kBaseCellHeight, dpi, 96);
  const std::wstring chars = CharactersOf(texts);
  DialogFont d;
  for (const wchar_t* face : kNamedFaces)
    if ((d.font = TryFace(face, height, chars))) break;
  if (!d.font)
    for (const std::wstring& face : ShiftJisFaces())
      if ((d.font = TryFace(face.c_str(), height, chars))) break;
  if (d.font) {
    d.coversTexts = true;
  } else {
    d.font = MessageFont(dpi);
    if (!d.font) d.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    d.coversTexts = HasGlyphs(d.font, chars);
  }
  d.face = FaceOf(d.font);
  return d;
}

void DeleteDialogFont(HFONT font) {
  if (font && font != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(font);
}

FontScale Measure(HFONT font, int dpi) {
  FontScale s;
  s.dpi = dpi;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  GetTextExtentPoint32W(dc, kLetters, 52, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  if (size.cx > 0) s.cx = int((size.cx / 26 + 1) / 2);
  if (tm.tmHeight > 0) s.cy = int(tm.tmHeight);
  return s;
}

void KeepDialogFromScaling(HWND dialog) {
  using SetBehaviour = BOOL(WINAPI*)(HWND, int, int);
  static const auto setBehaviour = UserFunction<SetBehaviour>("SetDialogDpiChangeBehavior");
  constexpr int kDisableAll = 1;  // DDC_DISABLE_ALL
  if (setBehaviour) setBehaviour(dialog, kDisableAll, kDisableAll);
}

RECT FrameFor(HWND window, SIZE client, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = UserFunction<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT r{0, 0, client.cx, client.cy};
  const auto style = DWORD(GetWindowLongW(window, GWL_STYLE));
  const auto exStyle = DWORD(GetWindowLongW(window, GWL_EXSTYLE));
  if (adjustForDpi && PerMonitorDpi(window))
    adjustForDpi(&r, style, FALSE, exStyle, UINT(dpi));
  else
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return r;
}

}  // namespace ui::win32
