// What the advertising banner needs from the dialog and the window system.
//
// The banner logic is portable; these small interfaces, with the widget
// layer's geometry and timers, are its only view of the world. The dialog
// implements BannerSite over its widget layer, the Windows build supplies a
// WebView over the system's WebBrowser control, and the tests supply
// scriptable fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/timer.h"

namespace qz_banner {

// An embedded web page. Destroying the object disposes of the view: its
// window goes and no event arrives afterwards.
class WebView {
 public:
  virtual ~WebView() = default;
  // Starts loading `url` (ASCII). Returns at once; loading goes on in the
  // window system's message loop.
  virtual void Navigate(const std::string& url) = 0;
  // Loads the shown page again from the server, bypassing every cache.
  virtual void ReloadCompletely() = 0;
  // True once the current page has loaded completely.
  virtual bool LoadingComplete() const = 0;
  // The source text of the current page (UTF-8 where the page's encoding is
  // known, else its bytes as they came); empty when there is no page.
  virtual std::string PageSource() const = 0;
  virtual void SetVisible(bool visible) = 0;
  // Raised when the view has navigated to a new document and begins loading
  // it. Replaces any earlier handler.
  virtual void SetNavigatedHandler(std::function<void()> handler) = 0;
};

// The settings dialog as the banner sees it. Positions are in pixels.
class BannerSite {
 public:
  virtual ~BannerSite() = default;

  // The view in the dialog's banner area, or null when none can be made
  // here (then the dialog simply has no banner).
  virtual std::unique_ptr<WebView> CreateWebView() = 0;
  // A timer of `intervalMs` of the dialog's thread. It does not run until
  // started.
  virtual std::unique_ptr<ui::Timer> CreateTimer(int intervalMs) = 0;
  // Calls `handler` when the dialog starts to close, whichever way it closes.
  // The close always goes on.
  virtual void AttachClosing(std::function<void()> handler) = 0;

  // A modal information box with a single OK button, owned by the dialog;
  // returns when the user has dismissed it. Timer ticks keep arriving
  // meanwhile. Texts are UTF-8.
  virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;

  // The full bounds of every display screen, task bars included.
  virtual std::vector<ui::Rect> ScreenBounds() const = 0;
  // The banner's rectangle in the dialog's client coordinates.
  virtual ui::Rect BannerBounds() const = 0;
  // Maps a point in the banner's own client coordinates to the screen.
  virtual ui::Point BannerClientToScreen(ui::Point p) const = 0;

  virtual bool DialogVisible() const = 0;
  // The dialog's own enabled state. A modal window above the dialog (a
  // message box, the host's colour picker) does not count as disabling it.
  virtual bool DialogEnabled() const = 0;
  // The dialog window's outer rectangle on screen.
  virtual ui::Rect DialogBounds() const = 0;
  // Moves the dialog window's outer top-left corner to `topLeft`.
  virtual void MoveDialog(ui::Point topLeft) = 0;

  // The system colour of the faces of dialog controls.
  virtual ui::Color FaceColour() const = 0;
};

}  // namespace qz_banner
