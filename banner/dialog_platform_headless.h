// Test hooks of the headless banner platform (native builds only): the
// address and web view a native dialog test gives the banner, and what the
// banner did to the "screen".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "banner/banner_ports.h"

namespace VTLines::banner_platform::headless {

struct State {
  // Overrides the build's base address when set.
  std::optional<std::string> baseUrl;
  // Makes the view; none: the dialog has no banner, as without a browser.
  std::function<std::unique_ptr<WebView>()> makeView;
  std::vector<BannerRect> screens{{0, 0, 1920, 1080}};
  BannerRect window{100, 100, 578, 309};
  BannerPoint clientOrigin{103, 122};
  BannerColour face{236, 233, 216};
  std::function<void()> whileMessageOpen;
  int messages = 0;
  int viewsMade = 0;
};

// The one state of the headless platform; Reset() restores the defaults.
State& Current();
void Reset();

}  // namespace VTLines::banner_platform::headless
