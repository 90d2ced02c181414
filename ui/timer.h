// A periodic interval timer of the user-interface thread, in the manner of a
// desktop toolkit's timer component: its ticks arrive through the thread's
// message loop, one at a time, also inside nested modal loops (message
// boxes, the host's dialogs).
//
// A timer made on a ManualClock ticks only when that clock is advanced, on
// every back end: the clock of tests that drive timed behaviour. The
// headless back end's own timers run on one such clock (headless_timer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

class ManualClock;

class Timer {
 public:
  // A timer of the thread's message loop, or of `clock`, which must outlive
  // the timer.
  explicit Timer(int intervalMs, ManualClock* clock = nullptr)
      : interval_(intervalMs), clock_(clock) {}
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

  // For back ends and clocks: one tick.
  void RaiseTick();

 private:
  friend class ManualClock;
  // The back end's own timers (no clock given): start one that is stopped,
  // stop one that runs.
  void StartOnMessageLoop();
  void StopOnMessageLoop();

  int interval_;
  ManualClock* clock_;
  uintptr_t id_ = 0;
  std::function<void(Timer&)> tick_;
};

// Time in milliseconds that passes only when told to.
class ManualClock {
 public:
  ManualClock() = default;
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  long long Now() const { return now_; }
  // Lets time pass up to `ms`: every running timer ticks as often as its
  // period fits, in time order (timers due together in the order they were
  // started), each tick inside the call. A tick may advance the clock itself,
  // as time passes in a nested modal loop.
  void AdvanceTo(long long ms);
  void Advance(long long ms) { AdvanceTo(now_ + ms); }
  // How many of its timers are running.
  int Running() const { return int(running_.size()); }

 private:
  friend class Timer;
  void Start(Timer& t);
  void Stop(Timer& t);

  struct Entry {
    Timer* timer;
    long long due;
  };
  std::vector<Entry> running_;
  long long now_ = 0;
  uintptr_t nextId_ = 1;
};

}  // namespace ui
