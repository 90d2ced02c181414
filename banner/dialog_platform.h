// The window-system services the banner takes from the settings dialog's
// platform: one implementation per back end (dialog_platform_win32.cpp,
// dialog_platform_headless.cpp). Window handles are those of the widget
// layer (an HWND on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "banner/banner_ports.h"

namespace VTLines::banner_platform {

// The advertisement server's base address for this build.
std::string BaseUrl();

// Joins this thread to a single-threaded apartment for as long as the
// returned token lives. Null: the thread cannot host a web view.
std::shared_ptr<void> EnterViewApartment();
// The web view in `form`'s client area at `bounds` (pixels), or null.
std::unique_ptr<WebView> CreateView(intptr_t form, BannerRect bounds);

void ShowInformation(intptr_t owner, const std::string& text, const std::string& caption);
std::vector<BannerRect> ScreenBounds();
// A point of `form`'s client area on screen.
BannerPoint ClientToScreen(intptr_t form, BannerPoint p);
BannerRect WindowBounds(intptr_t form);
void MoveWindowTo(intptr_t form, BannerPoint topLeft);
BannerColour FaceColour();

}  // namespace VTLines::banner_platform
