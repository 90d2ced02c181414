// A periodic interval timer of the user-interface thread, in the manner of a
// desktop toolkit's timer component: its ticks arrive through the thread's
// message loop, one at a time, also inside nested modal loops (message
// boxes, the host's dialogs).
#pragma once

#include <cstdint>
#include <functional>

namespace ui {

class Timer {
 public:
  explicit Timer(int intervalMs) : interval_(intervalMs) {}
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return interval_; }
  bool Enabled() const { return id_ != 0; }
  // Starting a running timer restarts its period.
  void Start();
  void Stop();
  // Called on every tick with the timer as the sender.
  void SetTickHandler(std::function<void(Timer&)> handler) { tick_ = std::move(handler); }

  // For back ends: one tick.
  void RaiseTick();

 private:
  int interval_;
  uintptr_t id_ = 0;
  std::function<void(Timer&)> tick_;
};

}  // namespace ui
