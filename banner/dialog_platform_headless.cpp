// The headless platform of the banner: no window system, no web view unless
// a test supplies one.
#include "banner/dialog_platform_headless.h"
#include "banner/banner_address.h"
#include "banner/dialog_platform.h"

namespace VTLines::banner_platform {

namespace headless {

State& Current() {
  static State state;
  return state;
}
void Reset() { Current() = State{}; }

}  // namespace headless

std::string BaseUrl() {
  const auto& s = headless::Current();
  return s.baseUrl ? *s.baseUrl : std::string(BannerBaseUrl());
}

std::shared_ptr<void> EnterViewApartment() { return std::make_shared<int>(0); }

std::unique_ptr<WebView> CreateView(intptr_t, BannerRect) {
  auto& s = headless::Current();
  if (!s.makeView) return nullptr;
  ++s.viewsMade;
  return s.makeView();
}

void ShowInformation(intptr_t, const std::string&, const std::string&) {
  auto& s = headless::Current();
  ++s.messages;
  if (auto during = s.whileMessageOpen) during();
}

std::vector<BannerRect> ScreenBounds() { return headless::Current().screens; }

BannerPoint ClientToScreen(intptr_t, BannerPoint p) {
  const auto& o = headless::Current().clientOrigin;
  return BannerPoint{o.x + p.x, o.y + p.y};
}

BannerRect WindowBounds(intptr_t) { return headless::Current().window; }

void MoveWindowTo(intptr_t, BannerPoint p) {
  auto& s = headless::Current();
  s.clientOrigin.x += p.x - s.window.x;
  s.clientOrigin.y += p.y - s.window.y;
  s.window.x = p.x;
  s.window.y = p.y;
}

BannerColour FaceColour() { return headless::Current().face; }

}  // namespace VTLines::banner_platform
