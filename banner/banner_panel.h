// The advertising banner of the settings dialog: a small page from the
// advertisement server below the separator, reloaded every 20 seconds and
// checked every 6 seconds for its advertisement marker. When a completely
// loaded page lacks the marker the user is told so; otherwise the check keeps
// the dialog where the banner cannot leave the desktop. Everything is
// released when the dialog starts closing, and nothing here can fail the
// filter run.
//
// The settings dialog owns one BannerPanel and calls StartAdvertise while it
// is being built. All members run on the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "banner/banner_ports.h"
#include "ui/timer.h"

namespace qz_banner {

// The failure message: Japanese, then English, joined by CR LF.
extern const char kBannerFailureText[];
extern const char kBannerFailureCaption[];

class BannerPanel {
 public:
  static constexpr int kReloadIntervalMs = 20000;
  static constexpr int kCheckIntervalMs = 6000;
  static constexpr const char* kMarker = "[PR]";

  // `baseUrl` is the advertisement server's base address; empty means no
  // banner at all (no view, no request, no timers, no message).
  BannerPanel(BannerSite& site, std::string baseUrl);
  ~BannerPanel();
  BannerPanel(const BannerPanel&) = delete;
  BannerPanel& operator=(const BannerPanel&) = delete;

  // Sets the banner up and sends the first request. Called once.
  void StartAdvertise();
  // Tick of both timers: `timer` reloads, `timer2` checks.
  void timer_Tick(const ui::Timer* sender);
  // The marker check, or else the desktop step.
  void CheckAd();
  // The dialog starts closing: dispose of the view. Never stops the close.
  void Advertise_Closing();
  // The view has navigated to a new document.
  void browser_Navigated();

  bool IsMsgShowing() const { return isMsgShowing; }
  // True while there is a live view (after StartAdvertise, before closing).
  bool HasView() const { return browser != nullptr; }
  // The address the view was sent to; empty when there is no banner.
  const std::string& Address() const { return address; }

 private:
  void KeepBannerOnDesktop();

  BannerSite& site;
  std::string baseUrl;
  std::string address;
  std::unique_ptr<WebView> browser;
  std::unique_ptr<ui::Timer> timer;   // reload, 20 s
  std::unique_ptr<ui::Timer> timer2;  // check, 6 s
  bool isMsgShowing = false;
};

}  // namespace qz_banner
