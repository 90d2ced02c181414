// The system's WebBrowser control in our OLE container, under Wine, against
// a page served on 127.0.0.1 by the test itself.
//
// Debian's Wine has no HTML engine: the control navigates and the request
// reaches the server, but no page ever completes and there is no document.
// So this test checks the control up to navigation, disposal and the COM
// apartment's balance; page completion and page text are tested through the
// fake view in tests/banner.
#include <gtest/gtest.h>

#include "loopback_server.h"
// the server's headers bring windows.h
#include <objbase.h>
#include <ole2.h>

#include <chrono>
#include <thread>

#include "banner/web_view_win32.h"

namespace {

using namespace std::chrono_literals;
using qz_banner::CreateSystemWebView;
using ui::Rect;

const char kPage[] = "<html><body>ad [PR]</body></html>";

HWND MakeParent() {
  return CreateWindowExW(0, L"STATIC", L"banner parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                         600, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// After the view has gone, this thread belongs to no apartment any more
// when OLE was balanced: joining the multithreaded one then succeeds.
bool ThreadIsOutsideAnyApartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr == S_OK;
}

TEST(SystemWebView, navigates_to_the_loopback_page_and_leaves_the_apartment_balanced) {
  qztest::LoopbackServer server(kPage);
  ASSERT_NE(server.Port(), 0);
  HWND parent = MakeParent();
  ASSERT_TRUE(parent);
  {
    auto view = CreateSystemWebView(reinterpret_cast<intptr_t>(parent), Rect{52, 210, 468, 60});
    ASSERT_TRUE(view);
    int navigated = 0;
    view->SetNavigatedHandler([&] { ++navigated; });
    view->Navigate(server.BaseUrl() + "/shohin/ad_soft.php?bg=ECE9D8&target=qzlines");
    ASSERT_TRUE(server.WaitForRequests(1, 15s, true));
    EXPECT_EQ(server.Requests()[0], "GET /shohin/ad_soft.php?bg=ECE9D8&target=qzlines HTTP/1.1");
    // No HTML engine here: the page never completes and has no text.
    server.WaitForRequests(2, 1s, true);
    if (!view->LoadingComplete()) {
      EXPECT_EQ(view->PageSource(), "");
    }
    view->ReloadCompletely();  // must not hang without a document
    view->SetVisible(true);
  }
  DestroyWindow(parent);
  EXPECT_TRUE(ThreadIsOutsideAnyApartment());
}

TEST(SystemWebView, a_single_threaded_apartment_of_the_caller_is_kept) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND parent = MakeParent();
  {
    auto view = CreateSystemWebView(reinterpret_cast<intptr_t>(parent), Rect{0, 0, 468, 60});
    EXPECT_TRUE(view);
  }
  DestroyWindow(parent);
  // Still the caller's: joining the multithreaded apartment is refused.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, RPC_E_CHANGED_MODE);
  if (SUCCEEDED(hr)) CoUninitialize();
  OleUninitialize();
  EXPECT_TRUE(ThreadIsOutsideAnyApartment());
}

TEST(SystemWebView, a_multithreaded_caller_gets_no_view_and_no_hang) {
  bool made = true;
  HRESULT joined = E_FAIL;
  std::thread worker([&] {
    joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND parent = MakeParent();
    made = CreateSystemWebView(reinterpret_cast<intptr_t>(parent), Rect{0, 0, 468, 60}) != nullptr;
    DestroyWindow(parent);
    // The thread is still in its apartment: nothing was left unbalanced.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(again)) CoUninitialize();
    if (SUCCEEDED(joined)) CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(joined, S_OK);
  EXPECT_FALSE(made);
}

TEST(SystemWebView, disposing_while_the_request_is_still_open_does_not_hang) {
  // A server that accepts but never answers.
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  HWND parent = MakeParent();
  {
    auto view = CreateSystemWebView(reinterpret_cast<intptr_t>(parent), Rect{0, 0, 468, 60});
    ASSERT_TRUE(view);
    view->Navigate("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/shohin/x");
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  }
  DestroyWindow(parent);
  closesocket(listener);
  WSACleanup();
  EXPECT_TRUE(ThreadIsOutsideAnyApartment());
}

}  // namespace
