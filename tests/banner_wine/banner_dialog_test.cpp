// The banner in the real settings dialog of the real plug-in module under
// Wine, with the system's WebBrowser control pointed at a page served on
// 127.0.0.1 by this test. The module is a test build whose banner address
// comes from this program (loopback_base_url.cpp); everything else is the
// product's code.
//
// Debian's Wine has no HTML engine, so the control never completes a page
// here and the failure message never comes up: page completion, page text,
// the message and the desktop step are tested through the fake view in
// tests/banner. What is tested here: the dialog opens with the control in
// its banner area, the request reaches the server with the page's path and
// query, OK and Cancel and the close box still end the dialog, a host thread
// in the multithreaded apartment gets the dialog without a banner, and
// nothing hangs or is left behind after the dialog has closed.
#include <gtest/gtest.h>

#include "loopback_server.h"
// the server's headers bring windows.h
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "banner_test_module_path.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "tests/support/setting_form_window.h"
#include "tests/support/watchdog.h"
#include "tests/support/window_watch.h"
#include "tests/support/wine_paths.h"

namespace {

using namespace std::chrono_literals;
using qztest::FoundWindow;
using qztest::WindowWatcher;

const wchar_t* const kCaption = qztest::kDialogCaption;
const char kPage[] = "<html><body style=margin:0>ad [PR]</body></html>";

std::string ModulePath() { return qztest::WindowsPath(QZ_BANNER_TEST_MODULE_PATH); }

std::string FaceColourHex() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  char hex[7];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return hex;
}

void Click(HWND dialog, const wchar_t* text) {
  if (HWND b = FindWindowExW(dialog, nullptr, L"Button", text)) PostMessageW(b, BM_CLICK, 0, 0);
}

BOOL CALLBACK CountWindow(HWND, LPARAM p) {
  ++*reinterpret_cast<int*>(p);
  return TRUE;
}

int ThreadWindows() {
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}

// Lets queued messages (a timer tick that was already due) arrive.
void Pump(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// What the watcher saw of the dialog's banner area.
struct BannerSeen {
  bool dialog = false;
  bool control = false;
  RECT inClient{};
  bool requested = false;
};

class BannerDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    watchdog_ = std::make_unique<qztest::Watchdog>(
        60s, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NE(server.Port(), 0);
    SetEnvironmentVariableA("QZ_TEST_BANNER_BASE_URL", server.BaseUrl().c_str());
    qzhost::LoadResult loaded = qzhost::PluginModule::Load(ModulePath());
    ASSERT_TRUE(loaded) << loaded.message;
    module = std::move(loaded.module);
  }
  void TearDown() override {
    module.reset();
    SetEnvironmentVariableA("QZ_TEST_BANNER_BASE_URL", nullptr);
    watchdog_.reset();
  }

  // Runs a start step whose dialog the watcher ends with `end` once the
  // banner's request has reached the server (or `waitForRequest` is false).
  OSErr RunDialog(BannerSeen& seen, const std::function<void(HWND)>& end,
                  bool waitForRequest = true) {
    qzhost::HostOptions o;
    o.document = qzhost::Document::Flat(plugInModeRGBColor, 24, 16);
    qzhost::HostSession s(*module, o);
    WindowWatcher watcher(
        kCaption,
        [&](const FoundWindow& w) {
          HWND dlg = reinterpret_cast<HWND>(w.hwnd);
          seen.dialog = true;
          seen.requested = server.WaitForRequests(1, waitForRequest ? 20s : 1500ms, false);
          if (HWND host = FindWindowExW(dlg, nullptr, L"QzBannerHost", nullptr)) {
            seen.control = true;
            GetWindowRect(host, &seen.inClient);
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&seen.inClient), 2);
          }
          end(dlg);
        },
        30s);
    const OSErr r = s.Start();
    watcher.Wait();
    return r;
  }

  qztest::LoopbackServer server{kPage};
  std::unique_ptr<qzhost::PluginModule> module;

 private:
  std::unique_ptr<qztest::Watchdog> watchdog_;
};

TEST_F(BannerDialog,
       the_banner_requests_its_page_with_the_face_colour_and_ok_still_ends_the_dialog) {
  BannerSeen seen;
  const OSErr r = RunDialog(seen, [](HWND d) { Click(d, L"OK"); });
  EXPECT_EQ(r, noErr);
  ASSERT_TRUE(seen.dialog);
  ASSERT_TRUE(seen.requested);
  EXPECT_EQ(server.Requests()[0],
            "GET /shohin/ad_soft.php?bg=" + FaceColourHex() + "&target=qzlines HTTP/1.1");
  // The control sits in the banner area below the separator: 468 x 60 base
  // units at 52, 210, scaled by the dialog font (a 6 x 12 cell here).
  ASSERT_TRUE(seen.control);
  EXPECT_EQ(seen.inClient.left, 52);
  EXPECT_EQ(seen.inClient.top, 210);
  EXPECT_EQ(seen.inClient.right - seen.inClient.left, 468);
  EXPECT_EQ(seen.inClient.bottom - seen.inClient.top, 60);
}

TEST_F(BannerDialog, the_banner_keeps_its_place_when_the_dialog_moves_to_a_denser_screen) {
  BannerSeen seen;
  RECT after{};
  const OSErr r = RunDialog(seen, [&](HWND d) {
    RECT frame{};
    GetWindowRect(d, &frame);
    SendMessageW(d, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&frame));
    if (HWND host = FindWindowExW(d, nullptr, L"QzBannerHost", nullptr)) {
      GetWindowRect(host, &after);
      MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&after), 2);
    }
    Click(d, L"OK");
  });
  EXPECT_EQ(r, noErr);
  ASSERT_TRUE(seen.control);
  // 1.5 times its place at the base font (a 9 x 18 cell at 144 dpi here).
  EXPECT_EQ((std::tuple(after.left, after.top, after.right, after.bottom)),
            (std::tuple(78L, 315L, 780L, 405L)));
}

TEST_F(BannerDialog, cancel_and_the_close_box_still_end_the_dialog) {
  BannerSeen seen;
  EXPECT_EQ(RunDialog(seen, [](HWND d) { Click(d, L"キャンセル"); }), userCanceledErr);
  EXPECT_TRUE(seen.requested);
  BannerSeen again;
  EXPECT_EQ(RunDialog(again, [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }), userCanceledErr);
  EXPECT_TRUE(again.requested);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(BannerDialog, the_reload_timer_ticks_in_the_dialog_and_asks_the_server_again) {
  // Without a page there is nothing to refresh here, so the 20-second reload
  // sends the request again; the 6-second checks find no completed page and
  // show no message (a message box would keep the dialog from closing).
  BannerSeen seen;
  size_t requestsBeforeOk = 0;
  const auto opened = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration untilSecond{};
  const OSErr r = RunDialog(seen, [&](HWND d) {
    if (server.WaitForRequests(2, 30s, false))
      untilSecond = std::chrono::steady_clock::now() - opened;
    requestsBeforeOk = server.Requests().size();
    Click(d, L"OK");
  });
  EXPECT_EQ(r, noErr);
  ASSERT_EQ(requestsBeforeOk, 2u);
  EXPECT_GE(untilSecond, 19s);
  EXPECT_EQ(server.Requests()[1], server.Requests()[0]);
}

TEST_F(BannerDialog, after_the_dialog_nothing_of_the_banner_is_left) {
  const int windowsBefore = ThreadWindows();
  for (int i = 0; i < 3; ++i) {
    BannerSeen seen;
    EXPECT_EQ(RunDialog(seen, [](HWND d) { Click(d, L"OK"); }), noErr);
  }
  Pump(500ms);  // a tick still queued must find nothing to do
  EXPECT_EQ(ThreadWindows(), windowsBefore);
  // OLE was balanced: the thread is in no apartment any more.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, S_OK);
  if (SUCCEEDED(hr)) CoUninitialize();
}

TEST_F(BannerDialog, a_host_thread_in_the_multithreaded_apartment_gets_the_dialog_without_banner) {
  BannerSeen seen;
  OSErr r = -1;
  std::thread host([&] {
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    r = RunDialog(
        seen, [](HWND d) { Click(d, L"OK"); }, false);
    if (SUCCEEDED(joined)) CoUninitialize();
  });
  host.join();
  EXPECT_EQ(r, noErr);
  EXPECT_TRUE(seen.dialog);
  EXPECT_FALSE(seen.control);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
