// Thread timers: no window of their own, so they tick in any message loop of
// this thread, also before the dialog's window exists.
#include <windows.h>

#include <map>

#include "ui/timer.h"

namespace ui {
namespace {

// The running timers of this thread by their system id.
std::map<UINT_PTR, Timer*>& Running() {
  static thread_local std::map<UINT_PTR, Timer*> running;
  return running;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  try {
    auto it = Running().find(id);
    if (it != Running().end()) it->second->RaiseTick();
  } catch (...) {
    // Nothing may unwind into the message loop.
  }
}

}  // namespace

void Timer::StartOnMessageLoop() {
  const UINT_PTR id = SetTimer(nullptr, 0, UINT(interval_ > 0 ? interval_ : 1), &TimerProc);
  if (!id) return;
  id_ = id;
  Running()[id] = this;
}

void Timer::StopOnMessageLoop() {
  KillTimer(nullptr, UINT_PTR(id_));
  Running().erase(UINT_PTR(id_));
  id_ = 0;
}

}  // namespace ui
