// The headless back end's clock, for native tests of timed behaviour: the
// ManualClock (timer.h) that every timer made without a clock of its own
// runs on.
#pragma once

namespace ui::headless {

// Lets `ms` milliseconds pass: every running timer ticks as often as its
// period fits, in time order.
void AdvanceTimers(long long ms);
// How many timers are running.
int RunningTimers();

}  // namespace ui::headless
