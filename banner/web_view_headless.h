// Test hooks of the banner's headless platform (native builds only): the
// address and web view a native dialog test gives the banner. The window
// system it sees is the widget layer's (ui/headless.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "banner/banner_ports.h"

namespace qz_banner::banner_platform::headless {

struct State {
  // Overrides the build's base address when set.
  std::optional<std::string> baseUrl;
  // Makes the view; none: the dialog has no banner, as without a browser.
  std::function<std::unique_ptr<WebView>()> makeView;
  int viewsMade = 0;
};

// The one state of the headless platform; Reset() restores the defaults.
State& Current();
void Reset();

}  // namespace qz_banner::banner_platform::headless
