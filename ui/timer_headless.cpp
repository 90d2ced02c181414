// Headless timers tick only when a test advances the headless clock.
#include <algorithm>
#include <vector>

#include "ui/headless_timer.h"
#include "ui/timer.h"

namespace ui {
namespace {

struct Entry {
  Timer* timer;
  long long due;
};
std::vector<Entry>& Running() {
  static std::vector<Entry> running;
  return running;
}
long long gNow = 0;
uintptr_t gNextId = 1;

}  // namespace

void Timer::Start() {
  Stop();
  id_ = gNextId++;
  Running().push_back({this, gNow + interval_});
}

void Timer::Stop() {
  if (!id_) return;
  std::erase_if(Running(), [this](const Entry& e) { return e.timer == this; });
  id_ = 0;
}

Timer::~Timer() { Stop(); }

void Timer::RaiseTick() {
  if (auto handler = tick_) handler(*this);
}

namespace headless {

void AdvanceTimers(long long ms) {
  const long long target = gNow + ms;
  for (;;) {
    auto& running = Running();
    auto next = std::min_element(running.begin(), running.end(),
                                 [](const Entry& a, const Entry& b) { return a.due < b.due; });
    if (next == running.end() || next->due > target) break;
    gNow = std::max(gNow, next->due);
    Timer* t = next->timer;
    next->due += std::max(1, t->Interval());
    t->RaiseTick();
  }
  gNow = std::max(gNow, target);
}

int RunningTimers() { return int(Running().size()); }

}  // namespace headless
}  // namespace ui
