// Scriptable stand-ins for the window system, for headless banner tests: a
// web view whose loading state and page text the test sets, and a dialog on
// a set of fake screens whose timers run on a manual clock.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banner/banner_ports.h"
#include "ui/timer.h"

namespace qz_banner::testing {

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
  ui::ManualClock clock;
  std::shared_ptr<FakeViewState> view = std::make_shared<FakeViewState>();
  bool canMakeView = true;
  int viewsMade = 0;
  std::vector<ui::Timer*> timersMade;

  std::vector<ui::Rect> screens{{0, 0, 1920, 1080}};
  ui::Rect banner{52, 210, 468, 60};
  ui::Rect dialog{100, 100, 578, 309};  // outer rectangle
  ui::Point clientOffset{3, 22};        // client origin within the outer rectangle
  bool visible = true;
  bool enabled = true;
  ui::Color face{255, 236, 233, 216};
  std::vector<ui::Point> moves;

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
  std::unique_ptr<ui::Timer> CreateTimer(int ms) override {
    auto t = std::make_unique<ui::Timer>(ms, &clock);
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
  std::vector<ui::Rect> ScreenBounds() const override { return screens; }
  ui::Rect BannerBounds() const override { return banner; }
  ui::Point BannerClientToScreen(ui::Point p) const override {
    return {dialog.x + clientOffset.x + banner.x + p.x, dialog.y + clientOffset.y + banner.y + p.y};
  }
  bool DialogVisible() const override { return visible; }
  bool DialogEnabled() const override { return enabled; }
  ui::Rect DialogBounds() const override { return dialog; }
  void MoveDialog(ui::Point p) override {
    moves.push_back(p);
    dialog.x = p.x;
    dialog.y = p.y;
  }
  ui::Color FaceColour() const override { return face; }

  // Places the dialog so that the banner's reference point (twice the
  // banner's offset from the client origin) lies at `r`.
  void PlaceReferenceAt(ui::Point r) {
    dialog.x = r.x - clientOffset.x - 2 * banner.x;
    dialog.y = r.y - clientOffset.y - 2 * banner.y;
  }
};

}  // namespace qz_banner::testing
