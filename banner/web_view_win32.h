// The banner's web view on Windows: the system's WebBrowser control.
#pragma once

#include <cstdint>
#include <memory>

#include "banner/banner_ports.h"
#include "ui/geometry.h"

namespace qz_banner {

// Creates the WebBrowser control in a child window of `parent` (an HWND) at
// `bounds` (pixels, the parent's client coordinates). The control needs a
// single-threaded COM apartment: the view joins one for its life (as
// EnterViewApartment does, web_view.h) and leaves it when it is destroyed. Returns null when the
// thread already belongs to the multithreaded apartment (using the control there would hang) or the
// control cannot be created; the dialog then has no banner.
std::unique_ptr<WebView> CreateSystemWebView(intptr_t parent, ui::Rect bounds);

}  // namespace qz_banner
