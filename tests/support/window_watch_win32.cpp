#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "tests/support/window_watch.h"

namespace qztest {

namespace {

struct Search {
  const std::wstring* caption;
  HWND found = nullptr;
};

// Window texts are read with InternalGetWindowText: GetWindowTextW sends
// WM_GETTEXT to a window of another thread of this process and waits for it,
// which never returns while that thread (the host thread, after the
// plug-in's call) waits for the watcher.
BOOL CALLBACK ByCaption(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t text[256] = {};
  InternalGetWindowText(hwnd, text, 256);
  if (*s->caption != text) return TRUE;
  s->found = hwnd;
  return FALSE;
}

BOOL CALLBACK CollectText(HWND hwnd, LPARAM lp) {
  auto* texts = reinterpret_cast<std::vector<std::wstring>*>(lp);
  wchar_t text[1024] = {};
  InternalGetWindowText(hwnd, text, 1024);
  texts->push_back(text);
  return TRUE;
}

}  // namespace

WindowWatcher::WindowWatcher(std::wstring caption, Action action,
                             std::chrono::milliseconds timeout) {
  thread_ = std::thread([this, caption = std::move(caption), action = std::move(action), timeout] {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      Search s{&caption};
      EnumWindows(ByCaption, reinterpret_cast<LPARAM>(&s));
      if (s.found) {
        FoundWindow w;
        w.hwnd = reinterpret_cast<intptr_t>(s.found);
        w.owner = reinterpret_cast<intptr_t>(GetWindow(s.found, GW_OWNER));
        wchar_t cls[256] = {};
        GetClassNameW(s.found, cls, 256);
        w.className = cls;
        EnumChildWindows(s.found, CollectText, reinterpret_cast<LPARAM>(&w.texts));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          window_ = w;
        }
        if (action) action(w);
        found_ = true;
        return;
      }
      Sleep(20);
    }
  });
}

WindowWatcher::~WindowWatcher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void WindowWatcher::Wait() {
  if (thread_.joinable()) thread_.join();
}

FoundWindow WindowWatcher::Window() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

void WindowWatcher::PressButton(const FoundWindow& w, int id) {
  HWND hwnd = reinterpret_cast<HWND>(w.hwnd);
  PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
}

void WindowWatcher::Close(const FoundWindow& w) {
  PostMessageW(reinterpret_cast<HWND>(w.hwnd), WM_CLOSE, 0, 0);
}

int ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

}  // namespace qztest
