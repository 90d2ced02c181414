// What every back end's timers share: starting and stopping on a manual
// clock, ticks, and the manual clock itself.
#include "ui/timer.h"

#include <algorithm>

namespace ui {

void Timer::Start() {
  Stop();
  if (clock_)
    clock_->Start(*this);
  else
    StartOnMessageLoop();
}

void Timer::Stop() {
  if (!id_) return;
  if (clock_)
    clock_->Stop(*this);
  else
    StopOnMessageLoop();
}

Timer::~Timer() { Stop(); }

void Timer::RaiseTick() {
  // A copy: the handler may replace itself.
  if (auto handler = tick_) handler(*this);
}

ManualClock::~ManualClock() {
  // Timers that outlive their clock (against the rule) stop quietly.
  for (const Entry& e : running_) e.timer->id_ = 0;
}

void ManualClock::Start(Timer& t) {
  t.id_ = nextId_++;
  running_.push_back({&t, now_ + t.interval_});
}

void ManualClock::Stop(Timer& t) {
  std::erase_if(running_, [&t](const Entry& e) { return e.timer == &t; });
  t.id_ = 0;
}

void ManualClock::AdvanceTo(long long target) {
  for (;;) {
    auto next = std::min_element(running_.begin(), running_.end(),
                                 [](const Entry& a, const Entry& b) { return a.due < b.due; });
    if (next == running_.end() || next->due > target) break;
    now_ = std::max(now_, next->due);
    Timer* t = next->timer;
    next->due += std::max(1, t->Interval());
    t->RaiseTick();  // may start, stop or destroy timers, or advance the clock
  }
  now_ = std::max(now_, target);
}

}  // namespace ui
