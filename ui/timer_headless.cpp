// Headless timers tick only when a test advances the headless clock.
#include "ui/headless_timer.h"
#include "ui/timer.h"

namespace ui {
namespace {

ManualClock& HeadlessClock() {
  static ManualClock clock;
  return clock;
}

}  // namespace

void Timer::StartOnMessageLoop() { HeadlessClock().Start(*this); }
void Timer::StopOnMessageLoop() { HeadlessClock().Stop(*this); }

namespace headless {

void AdvanceTimers(long long ms) { HeadlessClock().Advance(ms); }
int RunningTimers() { return HeadlessClock().Running(); }

}  // namespace headless
}  // namespace ui
