// The banner's web view on this platform, and the address it loads from: on
// Windows the system's WebBrowser control (web_view_win32.cpp); natively
// whatever view and address a test gives (web_view_headless.h), else none.
#pragma once

#include <memory>
#include <string>

#include "banner/banner_ports.h"
#include "ui/geometry.h"

namespace ui {
class Form;
}

namespace qz_banner::banner_platform {

// The advertisement server's base address for this build.
std::string BaseUrl();

// Joins this thread to a single-threaded apartment for as long as the
// returned token lives. Null: the thread cannot host a web view.
std::shared_ptr<void> EnterViewApartment();
// The web view in `form`'s client area at `bounds` (pixels), or null.
std::unique_ptr<WebView> CreateView(const ui::Form& form, ui::Rect bounds);

}  // namespace qz_banner::banner_platform
