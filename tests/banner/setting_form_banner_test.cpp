// The banner inside the settings dialog, over the headless widget back end:
// the dialog starts it while it is built, the view comes with the dialog's
// window, the widget layer's timers drive it and closing the dialog, by
// either button, releases it.
#include <gtest/gtest.h>

#include "banner/banner_panel.h"
#include "banner/web_view_headless.h"
#include "banner_fakes.h"
#include "dialog/setting_form.h"
#include "tests/support/dialog_host.h"
#include "ui/headless.h"
#include "ui/headless_timer.h"

namespace qz_banner {
namespace {

namespace platform = banner_platform::headless;
using VTLines::SettingForm;

class DialogBanner : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfig(500, 20, 900, 50);
    platform::Reset();
    ui::headless::ResetDesktop();
    platform::Current().baseUrl = "https://ads.example.com";
    platform::Current().makeView = [this] { return std::make_unique<testing::FakeWebView>(view); };
    ui::headless::SetModalDriver(nullptr);
  }
  void TearDown() override {
    ui::headless::SetModalDriver(nullptr);
    platform::Reset();
    ui::headless::ResetDesktop();
  }
  HostFixture host{400, 300};
  std::shared_ptr<testing::FakeViewState> view = std::make_shared<testing::FakeViewState>();
};

TEST_F(DialogBanner, the_view_comes_with_the_window_and_goes_when_cancel_closes_it) {
  SettingForm form(InstalledContext());
  EXPECT_EQ(platform::Current().viewsMade, 0);  // no window yet
  EXPECT_EQ(ui::headless::RunningTimers(), 2);
  view->source = "<p>[PR]</p>";
  view->complete = true;
  ui::headless::SetModalDriver([&](ui::Form&) {
    ASSERT_EQ(platform::Current().viewsMade, 1);
    ASSERT_EQ(view->navigations.size(), 1u);
    EXPECT_EQ(view->navigations[0],
              "https://ads.example.com/shohin/ad_soft.php?bg=ECE9D8&target=qzlines");
    ui::headless::AdvanceTimers(40000);
    EXPECT_EQ(view->reloads, 2);
    EXPECT_EQ(view->sourceReads, 6);
    form.buttonCancel.PerformClick();
  });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::Cancel);
  EXPECT_TRUE(view->disposed);
  EXPECT_EQ(ui::headless::RunningTimers(), 0);
  EXPECT_EQ(ui::headless::CurrentDesktop().messages, 0);
}

TEST_F(DialogBanner, ok_still_ends_the_dialog_after_the_failure_message) {
  SettingForm form(InstalledContext());
  view->source = "<p>blocked</p>";
  view->complete = true;
  ui::headless::SetModalDriver([&](ui::Form&) {
    ui::headless::AdvanceTimers(6000);
    EXPECT_EQ(ui::headless::CurrentDesktop().messages, 1);
    EXPECT_EQ(view->reloads, 1);
    form.buttonOK.PerformClick();
  });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::OK);
  EXPECT_TRUE(view->disposed);
}

TEST_F(DialogBanner, the_desktop_step_moves_the_dialog_window) {
  SettingForm form(InstalledContext());
  ui::headless::SetModalDriver([&](ui::Form&) {
    auto& p = ui::headless::CurrentDesktop();
    // Dragged so that the banner's reference point lies 101 pixels left of
    // the screen: client origin + twice the banner's scaled offset.
    const int offset = 2 * form.ScaleX(SettingForm::kBrowserBounds.x);
    p.window.x = -101 - offset - 3;
    p.clientOrigin.x = -101 - offset;
    ui::headless::AdvanceTimers(6000);
    EXPECT_EQ(p.window.x, 0);
    form.buttonCancel.PerformClick();
  });
  form.ShowDialog(0);
}

TEST_F(DialogBanner, a_build_without_a_server_address_has_no_banner) {
  platform::Current().baseUrl = "";
  SettingForm form(InstalledContext());
  EXPECT_EQ(ui::headless::RunningTimers(), 0);
  ui::headless::SetModalDriver([&](ui::Form&) {
    ui::headless::AdvanceTimers(60000);
    form.buttonOK.PerformClick();
  });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::OK);
  EXPECT_EQ(platform::Current().viewsMade, 0);
  EXPECT_EQ(ui::headless::CurrentDesktop().messages, 0);
}

TEST_F(DialogBanner, a_dialog_destroyed_unshown_makes_no_view_and_leaves_no_timer) {
  { SettingForm form(InstalledContext()); }
  EXPECT_EQ(platform::Current().viewsMade, 0);
  EXPECT_EQ(ui::headless::RunningTimers(), 0);
}

}  // namespace
}  // namespace qz_banner
