// The banner's headless platform: no web view unless a test supplies one.
#include "banner/web_view_headless.h"
#include "banner/banner_address.h"
#include "banner/web_view.h"
#include "ui/geometry.h"

namespace qz_banner::banner_platform {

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

std::unique_ptr<WebView> CreateView(const ui::Form&, ui::Rect) {
  auto& s = headless::Current();
  if (!s.makeView) return nullptr;
  ++s.viewsMade;
  return s.makeView();
}

}  // namespace qz_banner::banner_platform
