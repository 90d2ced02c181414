#include "banner/banner_panel.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "banner/banner_address.h"
#include "banner/desktop.h"
#include "ui/geometry.h"

namespace qz_banner {

const char kBannerFailureText[] =
    "データのダウンロードに失敗しました。\r\n"
    "インターネットに接続していない、もしくは広告ブロック機能が有効になっている可能性があります。\r"
    "\n"
    "\r\n"
    "Data downloading was failed.\r\n"
    "There is a possibility to which you doesn't connect to Internet or advertising remove "
    "software is active.";
const char kBannerFailureCaption[] = "Information";

BannerPanel::BannerPanel(BannerSite& s, std::string base) : site(s), baseUrl(std::move(base)) {}

BannerPanel::~BannerPanel() {
  // Timers first: no tick may arrive while the view goes.
  if (timer) timer->Stop();
  if (timer2) timer2->Stop();
  browser.reset();
}

void BannerPanel::StartAdvertise() {
  isMsgShowing = false;
  // A build without an advertisement server has no banner: the area stays
  // empty and nothing is requested, timed or shown.
  if (baseUrl.empty()) return;
  browser = site.CreateWebView();
  if (!browser) return;  // no web view can live on this thread

  site.AttachClosing([this] { Advertise_Closing(); });
  browser->SetNavigatedHandler([this] { browser_Navigated(); });

  auto tick = [this](ui::Timer& sender) { timer_Tick(&sender); };
  timer = site.CreateTimer(kReloadIntervalMs);
  timer2 = site.CreateTimer(kCheckIntervalMs);
  for (ui::Timer* t : {timer.get(), timer2.get()}) {
    if (!t) continue;
    t->SetTickHandler(tick);
    t->Start();
  }

  address = BannerAddress(baseUrl, site.FaceColour());
  browser->Navigate(address);
}

void BannerPanel::timer_Tick(const ui::Timer* sender) {
  if (!browser) return;  // disposed: ticks that still arrive do nothing
  if (sender && sender == timer.get()) {
    browser->ReloadCompletely();
  } else if (sender && sender == timer2.get()) {
    CheckAd();
  }
}

void BannerPanel::CheckAd() {
  if (!browser) return;
  const std::string source = browser->PageSource();
  const bool enabled = site.DialogEnabled();
  if (enabled && !isMsgShowing && browser->LoadingComplete() &&
      source.find(kMarker) == std::string::npos) {
    isMsgShowing = true;
    site.ShowInformation(kBannerFailureText, kBannerFailureCaption);
    // The dialog may have started closing while the message was up (ticks
    // and other messages are dispatched inside the message box's loop).
    if (browser) browser->ReloadCompletely();
    isMsgShowing = false;
    return;
  }
  if (site.DialogVisible() && enabled) KeepBannerOnDesktop();
}

void BannerPanel::KeepBannerOnDesktop() {
  const std::vector<ui::Rect> screens = site.ScreenBounds();
  if (screens.empty()) return;  // no desktop known: leave the dialog where it is
  const ui::Rect desktop = DesktopRect(screens);
  const ui::Rect banner = site.BannerBounds();
  // The banner's offset in the dialog, taken as a point of the banner's own
  // client area: twice the offset from the dialog's client origin.
  const ui::Point reference = site.BannerClientToScreen(ui::Point{banner.x, banner.y});
  const ui::Rect dialog = site.DialogBounds();
  const ui::Point moved = KeepOnDesktop(desktop, reference, banner, dialog);
  if (moved.x != dialog.x || moved.y != dialog.y) site.MoveDialog(moved);
}

void BannerPanel::Advertise_Closing() {
  // The timers have nothing left to do; stopping them here, not destroying
  // them, keeps a tick that is being handled right now valid.
  if (timer) timer->Stop();
  if (timer2) timer2->Stop();
  browser.reset();
}

void BannerPanel::browser_Navigated() {
  if (browser) browser->SetVisible(true);
}

}  // namespace qz_banner
