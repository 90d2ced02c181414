// Scriptable stand-ins for the window system, for headless banner tests: a
// fake clock that fires interval timers, a web view whose loading state and
// page text the test sets, and a dialog on a set of fake screens.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banner/banner_ports.h"

namespace VTLines::testing {

class FakeClock;

class FakeTimer final : public IntervalTimer {
 public:
  FakeTimer(FakeClock& clock, int interval, std::function<void(IntervalTimer&)> tick);
  ~FakeTimer() override;
  void Start() override;
  void Stop() override { running = false; }

  FakeClock& clock;
  const int interval;
  std::function<void(IntervalTimer&)> tick;
  bool running = false;
  long long due = 0;
};

// Time in milliseconds. Advancing it fires every running timer whose time has
// come, in time order, each tick inside the call. A tick handler may advance
// the clock itself, as a nested modal loop lets time pass.
class FakeClock {
 public:
  long long now = 0;
  std::vector<FakeTimer*> timers;

  void AdvanceTo(long long target) {
    for (;;) {
      FakeTimer* next = nullptr;
      for (FakeTimer* t : timers)
        if (t->running && t->due <= target && (!next || t->due < next->due)) next = t;
      if (!next) break;
      now = std::max(now, next->due);
      next->due += next->interval;
      next->tick(*next);
    }
    now = std::max(now, target);
  }
  void Advance(long long ms) { AdvanceTo(now + ms); }
};

inline FakeTimer::FakeTimer(FakeClock& c, int i, std::function<void(IntervalTimer&)> t)
    : clock(c), interval(i), tick(std::move(t)) {
  clock.timers.push_back(this);
}
inline FakeTimer::~FakeTimer() { std::erase(clock.timers, this); }
inline void FakeTimer::Start() {
  running = true;
  due = clock.now + interval;
}

// What the test scripts and observes of the view; outlives the view so that
// disposal can be seen.
struct FakeViewState {
  bool complete = false;
  std::string source;
  // What a reload leaves behind; by default the page as it was.
  std::function<void(FakeViewState&)> onReload;
  std::vector<std::string> navigations;
  int reloads = 0;
  int sourceReads = 0;
  bool visible = true;
  bool disposed = false;
  std::function<void()> navigated;
};

class FakeWebView final : public WebView {
 public:
  explicit FakeWebView(std::shared_ptr<FakeViewState> s) : state(std::move(s)) {}
  ~FakeWebView() override {
    state->disposed = true;
    state->navigated = nullptr;
  }
  void Navigate(const std::string& url) override { state->navigations.push_back(url); }
  void ReloadCompletely() override {
    ++state->reloads;
    if (state->onReload) state->onReload(*state);
  }
  bool LoadingComplete() const override { return state->complete; }
  std::string PageSource() const override {
    ++state->sourceReads;
    return state->source;
  }
  void SetVisible(bool v) override { state->visible = v; }
  void SetNavigatedHandler(std::function<void()> h) override { state->navigated = std::move(h); }

  std::shared_ptr<FakeViewState> state;
};

// A dialog with a 3 x 22 pixel frame, its banner at 52, 210 (468 x 60).
class FakeSite final : public BannerSite {
 public:
  FakeClock clock;
  std::shared_ptr<FakeViewState> view = std::make_shared<FakeViewState>();
  bool canMakeView = true;
  int viewsMade = 0;
  std::vector<FakeTimer*> timersMade;

  std::vector<BannerRect> screens{{0, 0, 1920, 1080}};
  BannerRect banner{52, 210, 468, 60};
  BannerRect dialog{100, 100, 578, 309};  // outer rectangle
  BannerPoint clientOffset{3, 22};        // client origin within the outer rectangle
  bool visible = true;
  bool enabled = true;
  BannerColour face{236, 233, 216};
  std::vector<BannerPoint> moves;

  std::function<void()> closing;

  // Messages: the number shown, the most ever open at once, and what the
  // "user" does while one is open.
  int messages = 0;
  int openMessages = 0;
  int mostOpen = 0;
  std::string lastText, lastCaption;
  std::function<void()> whileMessageOpen;

  std::unique_ptr<WebView> CreateWebView() override {
    if (!canMakeView) return nullptr;
    ++viewsMade;
    return std::make_unique<FakeWebView>(view);
  }
  std::unique_ptr<IntervalTimer> CreateTimer(int ms,
                                             std::function<void(IntervalTimer&)> tick) override {
    auto t = std::make_unique<FakeTimer>(clock, ms, std::move(tick));
    timersMade.push_back(t.get());
    return t;
  }
  void AttachClosing(std::function<void()> h) override { closing = std::move(h); }
  void ShowInformation(const std::string& text, const std::string& caption) override {
    ++messages;
    mostOpen = std::max(mostOpen, ++openMessages);
    lastText = text;
    lastCaption = caption;
    if (whileMessageOpen) whileMessageOpen();
    --openMessages;
  }
  std::vector<BannerRect> ScreenBounds() const override { return screens; }
  BannerRect BannerBounds() const override { return banner; }
  BannerPoint BannerClientToScreen(BannerPoint p) const override {
    return {dialog.x + clientOffset.x + banner.x + p.x, dialog.y + clientOffset.y + banner.y + p.y};
  }
  bool DialogVisible() const override { return visible; }
  bool DialogEnabled() const override { return enabled; }
  BannerRect DialogBounds() const override { return dialog; }
  void MoveDialog(BannerPoint p) override {
    moves.push_back(p);
    dialog.x = p.x;
    dialog.y = p.y;
  }
  BannerColour FaceColour() const override { return face; }

  // Places the dialog so that the banner's reference point (twice the
  // banner's offset from the client origin) lies at `r`.
  void PlaceReferenceAt(BannerPoint r) {
    dialog.x = r.x - clientOffset.x - 2 * banner.x;
    dialog.y = r.y - clientOffset.y - 2 * banner.y;
  }
  FakeTimer* TimerOf(int interval) const {
    for (FakeTimer* t : timersMade)
      if (t->interval == interval) return t;
    return nullptr;
  }
};

}  // namespace VTLines::testing
