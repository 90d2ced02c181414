// Windows only: finding and operating a modal window that the plug-in opens
// while the host thread is blocked inside PluginMain (a message box, the
// settings dialog). A WindowWatcher polls, on a thread of its own, for a
// visible top-level window of this process with a given caption, records
// what it found and runs an action on it from that thread (post or send
// messages to it; the window's own thread is busy in its modal loop). And
// the count of this process's threads, to see that the plug-in left none.
#pragma once

#ifdef _WIN32

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

struct FoundWindow {
  intptr_t hwnd = 0;
  intptr_t owner = 0;               // GetWindow(hwnd, GW_OWNER)
  std::wstring className;           // "#32770" for a message box or dialog
  std::vector<std::wstring> texts;  // texts of its child windows, in order
};

class WindowWatcher {
 public:
  using Action = std::function<void(const FoundWindow&)>;

  // Starts watching for `caption`. `action` runs once, when the window is
  // found; the watcher gives up after `timeout`.
  WindowWatcher(std::wstring caption, Action action, std::chrono::milliseconds timeout);
  ~WindowWatcher();  // stops watching and joins
  WindowWatcher(const WindowWatcher&) = delete;
  WindowWatcher& operator=(const WindowWatcher&) = delete;

  // Waits until the window was found and the action ran, or the timeout.
  void Wait();
  bool Found() const { return found_.load(); }
  FoundWindow Window() const;

  // Actions: press a dialog button by its id (IDOK 1, IDCANCEL 2) with a
  // posted WM_COMMAND, or close the window with WM_CLOSE.
  static void PressButton(const FoundWindow& w, int id);
  static void Close(const FoundWindow& w);

 private:
  std::atomic<bool> found_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  FoundWindow window_;
  std::thread thread_;
};

// Threads of this process now (-1 when they cannot be listed).
int ThreadsOfThisProcess();

}  // namespace qztest

#endif
