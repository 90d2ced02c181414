// A web view whose window comes later: the dialog's own window exists only
// once the dialog is shown, while the banner is set up (and its first request
// made) while the dialog is built. Calls before then are remembered and
// replayed on the real view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "banner/banner_ports.h"

namespace qz_banner {

class DeferredWebView final : public WebView {
 public:
  using Factory = std::function<std::unique_ptr<WebView>()>;
  // `gone` is called when the view is disposed of.
  DeferredWebView(Factory make, std::function<void()> gone)
      : make_(std::move(make)), gone_(std::move(gone)) {}
  ~DeferredWebView() override {
    real_.reset();
    if (gone_) gone_();
  }
  DeferredWebView(const DeferredWebView&) = delete;
  DeferredWebView& operator=(const DeferredWebView&) = delete;

  // Makes the real view (once); a view that cannot be made leaves an empty
  // banner that never completes a page.
  void Realize() {
    if (real_ || !make_) return;
    Factory make = std::move(make_);
    make_ = nullptr;
    real_ = make();
    if (!real_) return;
    real_->SetNavigatedHandler(navigated_);
    if (!visible_) real_->SetVisible(false);
    if (!url_.empty()) real_->Navigate(url_);
  }

  void Navigate(const std::string& url) override {
    url_ = url;
    if (real_) real_->Navigate(url);
  }
  void ReloadCompletely() override {
    if (real_) real_->ReloadCompletely();
  }
  bool LoadingComplete() const override { return real_ && real_->LoadingComplete(); }
  std::string PageSource() const override { return real_ ? real_->PageSource() : std::string(); }
  void SetVisible(bool visible) override {
    visible_ = visible;
    if (real_) real_->SetVisible(visible);
  }
  void SetNavigatedHandler(std::function<void()> handler) override {
    navigated_ = std::move(handler);
    if (real_) real_->SetNavigatedHandler(navigated_);
  }

 private:
  Factory make_;
  std::function<void()> gone_;
  std::unique_ptr<WebView> real_;
  std::string url_;
  bool visible_ = true;
  std::function<void()> navigated_;
};

}  // namespace qz_banner
