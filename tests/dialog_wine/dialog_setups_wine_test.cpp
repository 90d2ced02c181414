// The real dialog of the built DLL in one display set-up of a Wine prefix
// made by run-setups.sh: a pixel density (QZ_SETUP_DPI, the prefix's
// LogPixels) and a font set-up (QZ_SETUP_FONTS: "mapped" where "MS UI Gothic"
// is mapped to an installed Japanese face, "absent" where it is not,
// "western" where no Japanese face is installed at all).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_path.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "tests/support/setting_form_window.h"
#include "tests/support/watchdog.h"
#include "tests/support/window_watch.h"
#include "tests/support/wine_paths.h"
#include "text/utf.h"

namespace {

namespace ids = VTLines::ids;
using namespace qzhost;
using qztest::FoundWindow;
using qztest::Watchdog;
using qztest::WindowWatcher;
using namespace std::chrono_literals;
using qztext::Narrow;

const wchar_t* const kTitle = qztest::kDialogCaption;

std::string PluginPath() { return qztest::WindowsPath(QZ_TEST_PLUGIN_PATH); }

std::string Setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[256] = {};
  SendMessageW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// The base-unit layout: a control and its rectangle in the client area.
struct Place {
  int id;
  int x, y, w, h;
  bool group = false;
};
const Place kPlaces[] = {
    {ids::pctPreview, 10, 10, 130, 120},         {ids::progressBar, 10, 130, 130, 10},
    {ids::buttonColor, 10, 155, 30, 30},         {ids::buttonOK, 50, 150, 90, 20},
    {ids::buttonCancel, 50, 170, 90, 20},        {ids::groupType, 150, 10, 200, 180, true},
    {ids::labelType, 160, 30, 110, 20},          {ids::comboType, 270, 30, 70, 0},
    {ids::labelLines, 160, 60, 180, 20},         {ids::textLines, 160, 80, 40, 19},
    {ids::trackLines, 200, 80, 140, 20},         {ids::labelRate, 160, 100, 180, 20},
    {ids::textRate, 160, 120, 40, 19},           {ids::trackRate, 200, 120, 140, 20},
    {ids::labelAngle, 160, 140, 180, 20},        {ids::textAngle, 160, 160, 40, 19},
    {ids::trackAngle, 200, 160, 140, 20},        {ids::groupStart, 360, 10, 200, 100, true},
    {ids::textStart, 370, 30, 50, 19},           {ids::trackStart, 420, 30, 130, 20},
    {ids::groupOption, 360, 120, 200, 70, true}, {ids::checkAntiArias, 370, 140, 180, 20},
    {ids::checkMoire, 370, 160, 180, 20},        {ids::labelSep, 10, 200, 550, 2},
};

// What the test saw of the dialog on screen.
struct Seen {
  SIZE client{};
  std::vector<RECT> rects;  // as kPlaces
  LOGFONTW font{};
  std::wstring texts;  // every text the dialog shows
  int dpi = 0;
};

// The host thread's DPI awareness (QZ_SETUP_AWARENESS: "unaware",
// "system", "permonitor" for per-monitor v2; unset: as the process starts),
// set as an editor of that kind runs.
void SetHostAwareness() {
  const std::string a = Setting("QZ_SETUP_AWARENESS", "");
  if (a.empty()) return;
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  ASSERT_NE(set, nullptr);
  const intptr_t context = a == "unaware" ? -1 : a == "system" ? -2 : -4;
  // Per-monitor v2 where the system knows it, else per-monitor.
  if (!set(reinterpret_cast<HANDLE>(context)) && context == -4) {
    ASSERT_NE(set(reinterpret_cast<HANDLE>(-3)), nullptr) << a;
  }
}

class DialogSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostAwareness();
    watchdog_ = std::make_unique<Watchdog>(60s, "dialog set-up");
    LoadResult loaded = PluginModule::Load(PluginPath());
    ASSERT_TRUE(loaded) << loaded.message;
    module_ = std::move(loaded.module);
    HostOptions o;
    o.document = Document::Flat(plugInModeRGBColor, 400, 300);
    o.scripting.present = true;
    session_ = std::make_unique<HostSession>(*module_, std::move(o));
    WindowWatcher watcher(
        kTitle,
        [&](const FoundWindow& w) {
          HWND dlg = reinterpret_cast<HWND>(w.hwnd);
          RECT c{};
          GetClientRect(dlg, &c);
          seen_.client = SIZE{c.right, c.bottom};
          for (const Place& p : kPlaces) {
            RECT r{};
            GetWindowRect(GetDlgItem(dlg, p.id), &r);
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
            seen_.rects.push_back(r);
          }
          HFONT f = reinterpret_cast<HFONT>(
              SendMessageW(GetDlgItem(dlg, ids::labelType), WM_GETFONT, 0, 0));
          GetObjectW(f, sizeof seen_.font, &seen_.font);
          seen_.texts = TextOf(dlg);
          for (const Place& p : kPlaces) seen_.texts += TextOf(GetDlgItem(dlg, p.id));
          HWND combo = GetDlgItem(dlg, ids::comboType);
          const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
          for (int i = 0; i < n; ++i) {
            wchar_t item[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item));
            seen_.texts += item;
          }
          HDC dc = GetDC(nullptr);
          seen_.dpi = GetDeviceCaps(dc, LOGPIXELSY);
          ReleaseDC(nullptr, dc);
          PostMessageW(dlg, WM_CLOSE, 0, 0);
        },
        20s);
    run_ = session_->Run();
    watcher.Wait();
    ASSERT_TRUE(watcher.Found());
  }

  std::unique_ptr<Watchdog> watchdog_;
  std::unique_ptr<PluginModule> module_;
  std::unique_ptr<HostSession> session_;
  RunReport run_;
  Seen seen_;
};

// The dialog font's cell, measured as the layout measures it.
struct Cell {
  int cx = 0, cy = 0;
};
Cell CellOf(const LOGFONTW& lf) {
  HFONT f = CreateFontIndirectW(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE size{};
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(f);
  return Cell{int((size.cx / 26 + 1) / 2), int(tm.tmHeight)};
}

// The characters of `text` that `lf` has no glyph for.
std::wstring Missing(const LOGFONTW& lf, const std::wstring& text) {
  HFONT f = CreateFontIndirectW(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f);
  std::vector<WORD> glyphs(text.size());
  GetGlyphIndicesW(dc, text.c_str(), int(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(f);
  std::wstring missing;
  for (size_t i = 0; i < text.size(); ++i)
    if (glyphs[i] == 0xFFFF && missing.find(text[i]) == std::wstring::npos) missing += text[i];
  return missing;
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(DialogSetup, every_place_scales_with_the_font_sized_for_the_screen) {
  const int dpi = std::stoi(Setting("QZ_SETUP_DPI", "96"));
  ASSERT_EQ(seen_.dpi, dpi) << "the prefix's LogPixels did not take";
  const Cell cell = CellOf(seen_.font);
  std::printf("set-up %d dpi%s%s: face \"%s\", cell %d x %d, client %ld x %ld\n", dpi,
              std::getenv("QZ_SETUP_AWARENESS") ? ", host " : "",
              Setting("QZ_SETUP_AWARENESS", "").c_str(), Narrow(seen_.font.lfFaceName).c_str(),
              cell.cx, cell.cy, seen_.client.cx, seen_.client.cy);
  // The font is asked for with a cell of 12 pixels at 96 per inch (the
  // font engine may round its height by a pixel). An unaware editor gets
  // the layout for 96, which Windows stretches as a whole.
  const int layoutDpi = Setting("QZ_SETUP_AWARENESS", "") == "unaware" ? 96 : dpi;
  EXPECT_NEAR(cell.cy, 12 * layoutDpi / 96, 1);
  const double kx = cell.cx / 6.0, ky = cell.cy / 12.0;
  EXPECT_NEAR(seen_.client.cx, 572 * kx, 1.0);
  EXPECT_NEAR(seen_.client.cy, 281 * ky, 1.0);
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    const Place& p = kPlaces[i];
    const RECT& r = seen_.rects[i];
    EXPECT_NEAR(r.left, p.x * kx, 1.0) << "control " << p.id;
    EXPECT_NEAR(r.top, p.y * ky, 1.0) << "control " << p.id;
    EXPECT_NEAR(r.right, (p.x + p.w) * kx, 1.0) << "control " << p.id;
    if (p.h) {
      EXPECT_NEAR(r.bottom, (p.y + p.h) * ky, 1.0) << "control " << p.id;
    }
  }
  // No two controls overlap (a group box only holds its own).
  for (size_t i = 0; i < std::size(kPlaces); ++i)
    for (size_t j = i + 1; j < std::size(kPlaces); ++j)
      if (!kPlaces[i].group && !kPlaces[j].group) {
        EXPECT_FALSE(Overlap(seen_.rects[i], seen_.rects[j]))
            << "controls " << kPlaces[i].id << " and " << kPlaces[j].id;
      }
  // The preview is rendered and drawn as large as its box on screen.
  ASSERT_FALSE(session_->Displays().empty());
  const VRect b = session_->Displays().back().srcRect;
  const RECT& box = seen_.rects[0];
  EXPECT_EQ(b.right - b.left, box.right - box.left);
  EXPECT_EQ(b.bottom - b.top, box.bottom - box.top);
  const Image& drawn = session_->Displays().back().drawn;
  EXPECT_EQ(drawn.width, box.right - box.left);
  EXPECT_EQ(drawn.height, box.bottom - box.top);
}

TEST_F(DialogSetup, the_face_chosen_shows_every_text_of_the_dialog) {
  const std::string fonts = Setting("QZ_SETUP_FONTS", "mapped");
  const std::wstring missing = Missing(seen_.font, seen_.texts);
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  const bool messageFont = lstrcmpiW(seen_.font.lfFaceName, ncm.lfMessageFont.lfFaceName) == 0;
  std::printf("set-up %s: face \"%s\"%s, %zu characters without a glyph\n", fonts.c_str(),
              Narrow(seen_.font.lfFaceName).c_str(),
              messageFont ? " (the message font: the last fallback)" : "", missing.size());
  if (fonts == "western") {
    // No Japanese UI face: either a Shift-JIS face of the system that shows
    // every text, or, where there is none, the message font.
    EXPECT_TRUE(messageFont || missing.empty()) << Narrow(seen_.font.lfFaceName);
    return;
  }
  EXPECT_EQ(missing, L"") << Narrow(missing);
  EXPECT_FALSE(messageFont);
  if (fonts == "mapped") {
    EXPECT_STREQ(seen_.font.lfFaceName, L"MS UI Gothic");
  } else {
    EXPECT_STRNE(seen_.font.lfFaceName, L"MS UI Gothic");
  }
}

BOOL CALLBACK CheckText(HWND child, LPARAM result) {
  wchar_t cls[16] = {};
  GetClassNameW(child, cls, 16);
  const std::wstring text = TextOf(child);
  if (lstrcmpiW(cls, L"Static") != 0 || text.rfind(L"Kemaro", 0) != 0) return TRUE;
  // The message's own font, and the room the text needs in it.
  HDC dc = GetDC(child);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
  RECT room{};
  GetClientRect(child, &room);
  RECT need{0, 0, room.right, 0};  // wrapped at the width it has, as it is drawn
  DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(child, dc);
  *reinterpret_cast<int*>(result) = need.right <= room.right && need.bottom <= room.bottom ? 1 : 2;
  return FALSE;
}

// The about box is the system's message box: at every density it shows its
// whole text, owned by the host's window.
TEST(AboutSetup, the_about_box_shows_its_whole_text) {
  Watchdog watchdog(30s, "about box");
  LoadResult loaded = PluginModule::Load(PluginPath());
  ASSERT_TRUE(loaded) << loaded.message;
  HostOptions o;
  o.document = Document::Flat(plugInModeRGBColor, 40, 30);
  HostSession s(*loaded.module, std::move(o));
  int fits = 0;
  intptr_t owner = 0;
  WindowWatcher watcher(
      L"About this Plug-in",
      [&](const FoundWindow& w) {
        owner = w.owner;
        EnumChildWindows(reinterpret_cast<HWND>(w.hwnd), &CheckText,
                         reinterpret_cast<LPARAM>(&fits));
        WindowWatcher::PressButton(w, IDOK);
      },
      20s);
  EXPECT_EQ(s.About(), noErr);
  watcher.Wait();
  ASSERT_TRUE(watcher.Found());
  EXPECT_EQ(owner, s.HostWindow());
  EXPECT_EQ(fits, 1) << "0: no text found, 2: the text does not fit";
}

}  // namespace
