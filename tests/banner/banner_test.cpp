// The banner's timing, marker check, failure message, desktop step and
// closing, driven headless through fakes: a manual clock fires the two
// timers, a fake view carries the scripted page, a fake dialog sits on fake
// screens. The real WebBrowser control is exercised under Wine by
// tests/banner_wine, which cannot complete a page there.
#include <gtest/gtest.h>

#include "banner/banner_address.h"
#include "banner/banner_panel.h"
#include "banner/desktop.h"
#include "banner_fakes.h"

namespace qz_banner {
namespace {

using testing::FakeSite;

constexpr const char* kBase = "http://127.0.0.1:8080";
constexpr const char* kGoodPage = "<html><body><a href=x>ad</a> [PR]</body></html>";
constexpr const char* kErrorPage = "<html><body>This page cannot be displayed</body></html>";

struct Banner : ::testing::Test {
  FakeSite site;
  BannerPanel panel{site, kBase};

  void Start(const char* source, bool complete) {
    site.view->source = source;
    site.view->complete = complete;
    panel.StartAdvertise();
  }
  void Close() {
    ASSERT_TRUE(site.closing);
    site.closing();
  }
};

TEST_F(Banner, starting_sends_one_request_with_the_face_colour_and_the_plugin_name) {
  Start(kGoodPage, false);
  ASSERT_EQ(site.view->navigations.size(), 1u);
  EXPECT_EQ(site.view->navigations[0],
            "http://127.0.0.1:8080/shohin/ad_soft.php?bg=ECE9D8&target=qzlines");
  EXPECT_EQ(panel.Address(), site.view->navigations[0]);
  EXPECT_FALSE(panel.IsMsgShowing());
}

TEST_F(Banner, the_page_reloads_every_20_seconds_and_is_checked_every_6) {
  Start(kGoodPage, true);
  site.clock.AdvanceTo(19999);
  EXPECT_EQ(site.view->reloads, 0);
  EXPECT_EQ(site.view->sourceReads, 3);  // 6, 12, 18 s
  site.clock.AdvanceTo(20000);
  EXPECT_EQ(site.view->reloads, 1);
  site.clock.AdvanceTo(60000);
  EXPECT_EQ(site.view->reloads, 3);
  EXPECT_EQ(site.view->sourceReads, 10);
  EXPECT_EQ(site.messages, 0);
  EXPECT_EQ(site.view->navigations.size(), 1u);  // reloads are not new navigations
}

TEST_F(Banner, a_page_with_the_marker_anywhere_never_raises_the_message) {
  const char* pages[] = {
      "[PR]",
      "[PR]<html></html>",
      "<html><!-- [PR] --></html>",
      "<html><script>var s='[PR]';</script><body>Error 404</body></html>",
      "\xE5\xBA\x83\xE5\x91\x8A[PR]\xE5\xBA\x83",  // next to Japanese text
  };
  for (const char* page : pages) {
    FakeSite s;
    BannerPanel p(s, kBase);
    s.view->source = page;
    s.view->complete = true;
    p.StartAdvertise();
    s.clock.AdvanceTo(120000);
    EXPECT_EQ(s.messages, 0) << page;
  }
}

TEST_F(Banner, near_misses_of_the_marker_count_as_missing) {
  for (const char* page : {"", "[pr]", "[P R]", "PR]", "[PR", "\xEF\xBC\xBBPR\xEF\xBC\xBD"}) {
    FakeSite s;
    BannerPanel p(s, kBase);
    s.view->source = page;
    s.view->complete = true;
    p.StartAdvertise();
    s.clock.AdvanceTo(6000);
    EXPECT_EQ(s.messages, 1) << page;
  }
}

TEST_F(Banner,
       a_completed_page_without_the_marker_raises_the_message_at_every_check_while_it_persists) {
  Start(kErrorPage, true);
  site.clock.AdvanceTo(5999);
  EXPECT_EQ(site.messages, 0);
  site.clock.AdvanceTo(6000);
  EXPECT_EQ(site.messages, 1);
  EXPECT_EQ(site.lastCaption, "Information");
  EXPECT_EQ(site.lastText, kBannerFailureText);
  EXPECT_EQ(site.view->reloads, 1);  // dismissing it reloads at once
  EXPECT_FALSE(panel.IsMsgShowing());

  site.clock.AdvanceTo(30000);  // checks at 12, 18, 24, 30 s
  EXPECT_EQ(site.messages, 5);
  EXPECT_EQ(site.mostOpen, 1);

  site.view->source = kGoodPage;  // the server is back
  site.clock.AdvanceTo(90000);
  EXPECT_EQ(site.messages, 5);
}

TEST_F(Banner, the_message_text_has_five_lines_joined_by_crlf_with_an_empty_third) {
  const std::string text = kBannerFailureText;
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "データのダウンロードに失敗しました。");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Data downloading was failed.");
  EXPECT_EQ(lines[4],
            "There is a possibility to which you doesn't connect to Internet or advertising "
            "remove software is active.");
}

TEST_F(Banner, ticks_while_the_message_is_open_run_the_desktop_step_and_still_reload) {
  Start(kErrorPage, true);
  int reloadsWhileOpen = 0;
  int messagesWhileOpen = 0;
  site.whileMessageOpen = [&] {
    if (site.messages > 1) return;  // later messages are dismissed at once
    EXPECT_TRUE(panel.IsMsgShowing());
    site.PlaceReferenceAt({5000, 300});  // dragged far right, off the desktop
    const int before = site.view->reloads;
    site.clock.AdvanceTo(25000);  // the user leaves the message up
    reloadsWhileOpen = site.view->reloads - before;
    messagesWhileOpen = site.messages - 1;
  };
  site.clock.AdvanceTo(6000);
  EXPECT_EQ(messagesWhileOpen, 0);
  EXPECT_EQ(site.mostOpen, 1);
  EXPECT_EQ(reloadsWhileOpen, 1);        // the 20-second tick
  ASSERT_FALSE(site.moves.empty());      // a check during the message moved the dialog
  EXPECT_EQ(site.dialog.x, 1920 - 578);  // right edge on the desktop's right edge
  EXPECT_EQ(site.view->reloads, 2);      // and the reload after dismissal
  EXPECT_FALSE(panel.IsMsgShowing());
  site.clock.AdvanceTo(30000);
  EXPECT_EQ(site.messages, 2);  // the next check raises it again
}

TEST_F(Banner, a_dialog_is_not_moved_when_no_screen_is_reported) {
  // Without screens there is no desktop to keep the banner on; moving the
  // dialog towards the origin would only lose it.
  Start(kGoodPage, true);
  site.screens.clear();
  site.PlaceReferenceAt({-5000, -5000});
  site.clock.AdvanceTo(12000);
  EXPECT_TRUE(site.moves.empty());
}

TEST_F(Banner, no_message_while_the_page_is_loading_the_desktop_step_runs_instead) {
  Start("", false);
  site.PlaceReferenceAt({-500, 200});
  site.clock.AdvanceTo(60000);
  EXPECT_EQ(site.messages, 0);
  ASSERT_EQ(site.moves.size(), 1u);
  EXPECT_EQ(site.moves[0].x, 0);
  site.view->complete = true;  // the load finishes, still without the marker
  site.clock.AdvanceTo(66000);
  EXPECT_EQ(site.messages, 1);
}

TEST_F(Banner, a_dialog_that_is_hidden_or_disabled_is_neither_moved_nor_warned) {
  Start(kErrorPage, true);
  site.PlaceReferenceAt({-500, -500});
  site.enabled = false;
  site.clock.AdvanceTo(12000);
  site.enabled = true;
  site.view->source = kGoodPage;
  site.visible = false;
  site.clock.AdvanceTo(24000);
  EXPECT_EQ(site.messages, 0);
  EXPECT_TRUE(site.moves.empty());
}

TEST_F(Banner, the_reference_point_is_the_client_origin_plus_twice_the_banner_offset) {
  Start(kGoodPage, true);
  // On the single 1920 x 1080 screen the dialog moves up as soon as R.y + 60
  // exceeds 1090, while the banner itself is still wholly on screen.
  site.PlaceReferenceAt({600, 1030});
  site.clock.AdvanceTo(6000);
  EXPECT_TRUE(site.moves.empty());
  site.PlaceReferenceAt({600, 1031});
  const int bannerBottomOnScreen = site.dialog.y + site.clientOffset.y + 210 + 60;
  EXPECT_LE(bannerBottomOnScreen, 1080);
  site.clock.AdvanceTo(12000);
  ASSERT_EQ(site.moves.size(), 1u);
  EXPECT_EQ(site.dialog.y, 1080 - 309);
  EXPECT_EQ(site.dialog.x, 600 - 3 - 104);  // x untouched
}

struct DesktopCase {
  const char* name;
  std::vector<ui::Rect> screens;
  ui::Point reference;
  ui::Point expected;  // new top-left of a 578 x 309 dialog now at 300, 300
};

TEST(DesktopStep, moves_the_dialog_back_only_beyond_the_margins) {
  const ui::Rect hd{0, 0, 1920, 1080};
  const ui::Rect leftOfMain{-1280, -200, 1280, 1024};
  const DesktopCase cases[] = {
      {"inside", {hd}, {500, 500}, {300, 300}},
      {"left margin reached", {hd}, {-100, 500}, {300, 300}},
      {"left margin passed", {hd}, {-101, 500}, {0, 300}},
      {"top margin reached", {hd}, {500, -10}, {300, 300}},
      {"top margin passed", {hd}, {500, -11}, {300, 0}},
      {"right margin reached", {hd}, {1920 + 100 - 468, 500}, {300, 300}},
      {"right margin passed", {hd}, {1920 + 101 - 468, 500}, {1920 - 578, 300}},
      {"bottom margin reached", {hd}, {500, 1090 - 60}, {300, 300}},
      {"bottom margin passed", {hd}, {500, 1091 - 60}, {300, 1080 - 309}},
      {"both axes", {hd}, {-101, 1091 - 60}, {0, 1080 - 309}},
      {"screen at negative offsets, inside", {hd, leftOfMain}, {-1300, -150}, {300, 300}},
      {"screen at negative offsets, left", {hd, leftOfMain}, {-1381, 0}, {-1280, 300}},
      {"screen at negative offsets, top", {hd, leftOfMain}, {0, -211}, {300, -200}},
      // The desktop always contains the origin, even when no screen does.
      {"screens away from the origin", {{200, 150, 800, 600}}, {-100, -10}, {300, 300}},
      {"screens away from the origin, right",
       {{200, 150, 800, 600}},
       {1000 + 101 - 468, 0},
       {1000 - 578, 300}},
  };
  const ui::Rect banner{52, 210, 468, 60};
  const ui::Rect dialog{300, 300, 578, 309};
  for (const DesktopCase& c : cases) {
    const ui::Point got = KeepOnDesktop(DesktopRect(c.screens), c.reference, banner, dialog);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.x << "," << got.y;
  }
}

TEST(DesktopStep, a_later_move_overrides_an_earlier_one_on_the_same_axis) {
  // A desktop narrower than the banner: both horizontal tests fire for the
  // same reference point, the right-edge move wins.
  const ui::Rect desktop = DesktopRect({{0, 0, 200, 30}});
  const ui::Point got = KeepOnDesktop(desktop, {-101, -11}, {0, 0, 468, 60}, {50, 50, 578, 309});
  EXPECT_EQ(got, (ui::Point{200 - 578, 30 - 309}));
}

TEST(DesktopStep, the_desktop_spans_every_screen_and_the_origin) {
  EXPECT_EQ(DesktopRect({{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}, {1920, 500, 1024, 768}}),
            (ui::Rect{-1280, -200, 1920 + 1024 + 1280, 1268 + 200}));
  EXPECT_EQ(DesktopRect({{200, 150, 800, 600}}), (ui::Rect{0, 0, 1000, 750}));
}

TEST_F(Banner, after_closing_every_tick_does_nothing) {
  Start(kErrorPage, true);
  site.clock.AdvanceTo(6000);
  ASSERT_EQ(site.messages, 1);
  const int reloads = site.view->reloads;
  Close();
  EXPECT_TRUE(site.view->disposed);
  EXPECT_FALSE(panel.HasView());
  site.PlaceReferenceAt({-5000, -5000});
  for (auto* t : site.timersMade) {
    EXPECT_FALSE(t->Enabled());
    panel.timer_Tick(t);  // a tick already queued when the dialog closed
  }
  panel.CheckAd();
  site.clock.AdvanceTo(200000);
  EXPECT_EQ(site.view->reloads, reloads);
  EXPECT_EQ(site.messages, 1);
  EXPECT_TRUE(site.moves.empty());
}

TEST_F(Banner, closing_while_the_message_is_open_leaves_the_disposed_view_alone) {
  Start(kErrorPage, true);
  site.whileMessageOpen = [&] { Close(); };
  site.clock.AdvanceTo(6000);
  EXPECT_EQ(site.messages, 1);
  EXPECT_TRUE(site.view->disposed);
  EXPECT_EQ(site.view->reloads, 0);
  EXPECT_FALSE(panel.IsMsgShowing());
}

TEST_F(Banner, navigating_shows_the_view) {
  Start(kGoodPage, false);
  site.view->visible = false;
  ASSERT_TRUE(site.view->navigated);
  site.view->navigated();
  EXPECT_TRUE(site.view->visible);
}

TEST(BannerOff, an_empty_base_address_means_no_view_no_request_no_timers_no_message) {
  FakeSite site;
  {
    BannerPanel panel(site, "");
    panel.StartAdvertise();
    site.clock.AdvanceTo(120000);
    EXPECT_EQ(site.viewsMade, 0);
    EXPECT_TRUE(site.timersMade.empty());
    EXPECT_TRUE(panel.Address().empty());
    EXPECT_FALSE(panel.HasView());
    if (site.closing) site.closing();
  }
  EXPECT_EQ(site.messages, 0);
  EXPECT_TRUE(site.moves.empty());
}

TEST(BannerOff, a_thread_that_cannot_host_a_view_gets_a_dialog_without_banner) {
  FakeSite site;
  site.canMakeView = false;
  BannerPanel panel(site, kBase);
  panel.StartAdvertise();
  site.clock.AdvanceTo(120000);
  EXPECT_TRUE(site.timersMade.empty());
  EXPECT_EQ(site.messages, 0);
  EXPECT_TRUE(site.moves.empty());
}

TEST(BannerAddressTest, is_the_base_then_the_page_path_then_the_colour_and_the_plugin) {
  struct {
    const char* base;
    ui::Color face;
    const char* expected;
  } cases[] = {
      {"https://ads.example.com",
       {255, 236, 233, 216},
       "https://ads.example.com/shohin/ad_soft.php?bg=ECE9D8&target=qzlines"},
      {"https://ads.example.com/",
       {255, 0, 0, 0},
       "https://ads.example.com/shohin/ad_soft.php?bg=000000&target=qzlines"},
      {"http://127.0.0.1:8080",
       {255, 255, 10, 1},
       "http://127.0.0.1:8080/shohin/ad_soft.php?bg=FF0A01&target=qzlines"},
      {"", {255, 236, 233, 216}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BannerAddress(c.base, c.face), c.expected) << c.base;
}

}  // namespace
}  // namespace qz_banner
