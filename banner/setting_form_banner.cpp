// The banner of the settings dialog: the dialog as the banner's site,
// over the widget layer (timers, closing, visibility, the window services:
// message box, screens, point mapping) and the banner's platform (web view).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "banner/banner_panel.h"
#include "banner/banner_ports.h"
#include "banner/deferred_web_view.h"
#include "banner/setting_form_banner.h"
#include "banner/web_view.h"
#include "ui/timer.h"
#include "ui/window_services.h"

namespace qz_banner {

namespace {

class FormBannerSite final : public BannerSite {
 public:
  FormBannerSite(ui::Form& form, ui::Rect bounds)
      : form_(form), bounds_(bounds), self_(std::make_shared<FormBannerSite*>(this)) {
    // The form's events outlive the site (they cannot be detached): reach
    // the site only while it exists.
    std::weak_ptr<FormBannerSite*> self = self_;
    form_.HandleCreated += [self](ui::Control*, const ui::EventArgs&) {
      if (auto s = self.lock(); s && *s && (*s)->pending_) (*s)->pending_->Realize();
    };
    form_.Closing += [self](ui::Control*, const ui::CancelEventArgs&) {
      // The banner never keeps the dialog open.
      if (auto s = self.lock(); s && *s && (*s)->closing_) {
        const std::function<void()> handler = (*s)->closing_;
        handler();
      }
    };
  }
  ~FormBannerSite() override { *self_ = nullptr; }

  std::unique_ptr<WebView> CreateWebView() override {
    // The control needs a single-threaded apartment, which lives as long as
    // the dialog does.
    if (!apartment_) apartment_ = banner_platform::EnterViewApartment();
    if (!apartment_) return nullptr;
    auto view = std::make_unique<DeferredWebView>(
        [this] {
          pending_ = nullptr;
          return banner_platform::CreateView(form_, BannerBounds());
        },
        [this] { pending_ = nullptr; });
    pending_ = view.get();
    if (form_.IsHandleCreated()) view->Realize();
    return view;
  }
  std::unique_ptr<ui::Timer> CreateTimer(int ms) override {
    return std::make_unique<ui::Timer>(ms);
  }
  void AttachClosing(std::function<void()> handler) override { closing_ = std::move(handler); }
  void ShowInformation(const std::string& text, const std::string& caption) override {
    ui::ShowInformation(form_, text, caption);
  }
  std::vector<ui::Rect> ScreenBounds() const override { return ui::ScreenBounds(); }
  ui::Rect BannerBounds() const override {
    return ui::Rect{form_.ScaleX(bounds_.x), form_.ScaleY(bounds_.y), form_.ScaleX(bounds_.width),
                    form_.ScaleY(bounds_.height)};
  }
  ui::Point BannerClientToScreen(ui::Point p) const override {
    const ui::Rect b = BannerBounds();
    return ui::ClientToScreen(form_, ui::Point{b.x + p.x, b.y + p.y});
  }
  bool DialogVisible() const override { return form_.Visible(); }
  // The settings dialog never disables itself.
  bool DialogEnabled() const override { return true; }
  ui::Rect DialogBounds() const override { return ui::WindowBounds(form_); }
  void MoveDialog(ui::Point p) override { ui::MoveWindowTo(form_, p); }
  ui::Color FaceColour() const override { return ui::FaceColor(); }

 private:
  ui::Form& form_;
  ui::Rect bounds_;
  std::shared_ptr<void> apartment_;
  DeferredWebView* pending_ = nullptr;  // the view until its window is made
  std::function<void()> closing_;
  std::shared_ptr<FormBannerSite*> self_;
};

// The site and the panel: the panel (its timers and view) goes first, then
// the site with the apartment.
struct BannerParts final : VTLines::DialogBanner {
  std::unique_ptr<FormBannerSite> site;
  std::unique_ptr<BannerPanel> panel;
  ~BannerParts() override {
    panel.reset();
    site.reset();
  }
};

}  // namespace

std::unique_ptr<VTLines::DialogBanner> StartDialogBanner(ui::Form& form, ui::Rect bounds) {
  auto parts = std::make_unique<BannerParts>();
  parts->site = std::make_unique<FormBannerSite>(form, bounds);
  parts->panel = std::make_unique<BannerPanel>(*parts->site, banner_platform::BaseUrl());
  parts->panel->StartAdvertise();
  return parts;
}

}  // namespace qz_banner
