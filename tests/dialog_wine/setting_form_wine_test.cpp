// The real settings dialog of the built DLL, loaded and run by the test host
// under Wine, operated through window messages from the watcher's thread
// while the host thread sits in the dialog's modal loop.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "plugin_path.h"
#include "qzhost/host_profile.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "tests/support/setting_form_window.h"
#include "tests/support/watchdog.h"
#include "tests/support/window_watch.h"
#include "tests/support/wine_paths.h"

namespace {

namespace ids = VTLines::ids;
using namespace qzhost;
using qztest::FoundWindow;
using qztest::Watchdog;
using qztest::WindowWatcher;
using namespace std::chrono_literals;

const wchar_t* const kTitle = qztest::kDialogCaption;

std::string PluginPath() { return qztest::WindowsPath(QZ_TEST_PLUGIN_PATH); }

HWND Item(HWND dlg, int id) { return GetDlgItem(dlg, id); }

// Gives the focus to a box, types into it and moves the focus on, as the
// keyboard does: the box sees its focus leave.
void TypeAndLeave(HWND dlg, int id, const wchar_t* text) {
  HWND box = Item(dlg, id);
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(dlg, WM_NEXTDLGCTL, 0, FALSE);
}

std::wstring TextOf(HWND h) {
  wchar_t buf[256] = {};
  SendMessageW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// Drags a slider's thumb with the left button to `value`: a press on the
// thumb, a move, a release, as a mouse does.
void Drag(HWND dlg, int id, int value, bool leftButton = true) {
  HWND s = Item(dlg, id);
  RECT thumb{};
  SendMessageW(s, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  RECT channel{};
  SendMessageW(s, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const int lo = int(SendMessageW(s, TBM_GETRANGEMIN, 0, 0));
  const int hi = int(SendMessageW(s, TBM_GETRANGEMAX, 0, 0));
  const int y = (thumb.top + thumb.bottom) / 2;
  const int x0 = (thumb.left + thumb.right) / 2;
  const int thumbWidth = thumb.right - thumb.left;
  const int span = (channel.right - channel.left) - thumbWidth;
  const int x1 = channel.left + thumbWidth / 2 + (span * (value - lo) + (hi - lo) / 2) / (hi - lo);
  const UINT down = leftButton ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
  const UINT up = leftButton ? WM_LBUTTONUP : WM_RBUTTONUP;
  const WPARAM held = leftButton ? MK_LBUTTON : MK_RBUTTON;
  SendMessageW(s, down, held, MAKELPARAM(x0, y));
  SendMessageW(s, WM_MOUSEMOVE, held, MAKELPARAM(x1, y));
  SendMessageW(s, up, 0, MAKELPARAM(x1, y));
}

void ChoosePreset(HWND dlg, int index) {
  HWND combo = Item(dlg, ids::comboType);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(ids::comboType, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

class RealDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    watchdog_ = std::make_unique<Watchdog>(
        60s, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LoadResult loaded = PluginModule::Load(PluginPath());
    ASSERT_TRUE(loaded) << loaded.message;
    module_ = std::move(loaded.module);
  }
  void TearDown() override {
    session_.reset();
    module_.reset();
    watchdog_.reset();
  }

  HostOptions Options() {
    HostOptions o;
    o.document = Document::Flat(plugInModeRGBColor, 200, 160);
    o.scripting.present = true;  // no descriptor: the dialog shows
    return o;
  }

  // Runs a filter with `driver` operating the dialog once it is on screen.
  RunReport RunWith(HostOptions o, std::function<void(HWND)> driver) {
    session_ = std::make_unique<HostSession>(*module_, std::move(o));
    WindowWatcher watcher(
        kTitle, [&](const FoundWindow& w) { driver(reinterpret_cast<HWND>(w.hwnd)); }, 20s);
    const RunReport r = session_->Run();
    watcher.Wait();
    found_ = watcher.Found();
    window_ = watcher.Window();
    return r;
  }

  std::unique_ptr<Watchdog> watchdog_;
  std::unique_ptr<PluginModule> module_;
  std::unique_ptr<HostSession> session_;
  bool found_ = false;
  FoundWindow window_;
};

TEST_F(RealDialog, the_dialog_has_its_size_frame_owner_and_control_places_at_the_base_font) {
  struct Place {
    int id;
    RECT r;  // left, top, right, bottom in the client area
    bool checkHeight;
  };
  const Place places[] = {
      {ids::pctPreview, {10, 10, 140, 130}, true},
      {ids::progressBar, {10, 130, 140, 140}, true},
      {ids::buttonColor, {10, 155, 40, 185}, true},
      {ids::buttonOK, {50, 150, 140, 170}, true},
      {ids::buttonCancel, {50, 170, 140, 190}, true},
      {ids::groupType, {150, 10, 350, 190}, true},
      {ids::labelType, {160, 30, 270, 50}, true},
      {ids::comboType, {270, 30, 340, 0}, false},  // a list's height follows its font
      {ids::labelLines, {160, 60, 340, 80}, true},
      {ids::textLines, {160, 80, 200, 99}, true},
      {ids::trackLines, {200, 80, 340, 100}, true},
      {ids::textRate, {160, 120, 200, 139}, true},
      {ids::trackRate, {200, 120, 340, 140}, true},
      {ids::labelAngle, {160, 140, 340, 160}, true},
      {ids::textAngle, {160, 160, 200, 179}, true},
      {ids::trackAngle, {200, 160, 340, 180}, true},
      {ids::groupStart, {360, 10, 560, 110}, true},
      {ids::textStart, {370, 30, 420, 49}, true},
      {ids::trackStart, {420, 30, 550, 50}, true},
      {ids::groupOption, {360, 120, 560, 190}, true},
      {ids::checkAntiArias, {370, 140, 550, 160}, true},
      {ids::checkMoire, {370, 160, 550, 180}, true},
      {ids::labelSep, {10, 200, 560, 202}, true},
  };
  RECT client{}, frame{}, owner{};
  LONG style = 0, exStyle = 0;
  HWND ownerWindow = nullptr;
  std::wstring title, cancelText, groupText;
  std::vector<std::pair<int, RECT>> rects;
  const RunReport r = RunWith(Options(), [&](HWND dlg) {
    GetClientRect(dlg, &client);
    GetWindowRect(dlg, &frame);
    style = GetWindowLongW(dlg, GWL_STYLE);
    exStyle = GetWindowLongW(dlg, GWL_EXSTYLE);
    ownerWindow = GetWindow(dlg, GW_OWNER);
    if (ownerWindow) GetWindowRect(ownerWindow, &owner);
    title = TextOf(dlg);
    cancelText = TextOf(Item(dlg, ids::buttonCancel));
    groupText = TextOf(Item(dlg, ids::groupType));
    for (const Place& p : places) {
      RECT w{};
      GetWindowRect(Item(dlg, p.id), &w);
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&w), 2);
      rects.emplace_back(p.id, w);
    }
    PostMessageW(dlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(found_);
  EXPECT_EQ(r.result, userCanceledErr);
  EXPECT_EQ(client.right, 572);
  EXPECT_EQ(client.bottom, 281);
  EXPECT_EQ(title, kTitle);
  EXPECT_EQ(cancelText, L"キャンセル");
  EXPECT_EQ(groupText, L"トーンの種類");
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_EQ(reinterpret_cast<intptr_t>(ownerWindow), session_->HostWindow());
  // Centred on the host window (which lies well inside the screen here).
  EXPECT_NEAR((frame.left + frame.right) / 2, (owner.left + owner.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& got = rects[i].second;
    const RECT& want = places[i].r;
    EXPECT_EQ(got.left, want.left) << "control " << places[i].id;
    EXPECT_EQ(got.top, want.top) << "control " << places[i].id;
    EXPECT_EQ(got.right, want.right) << "control " << places[i].id;
    if (places[i].checkHeight) {
      EXPECT_EQ(got.bottom, want.bottom) << "control " << places[i].id;
    }
  }
}

// Windows tells a per-monitor-aware window that it moved to a screen of
// another density with WM_DPICHANGED (new density, suggested rectangle).
TEST_F(RealDialog, a_move_to_a_denser_screen_lays_the_dialog_and_its_preview_out_again) {
  constexpr UINT kWmDpiChanged = 0x02E0;
  RECT client{}, preview{}, ok{};
  size_t displaysBefore = 0;
  const RunReport r = RunWith(Options(), [&](HWND dlg) {
    displaysBefore = session_->Displays().size();
    RECT frame{};
    GetWindowRect(dlg, &frame);
    RECT suggested{frame.left, frame.top, frame.left + 900, frame.top + 460};
    SendMessageW(dlg, kWmDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetClientRect(dlg, &client);
    for (auto [id, rect] : {std::pair{ids::pctPreview, &preview}, std::pair{ids::buttonOK, &ok}}) {
      GetWindowRect(Item(dlg, id), rect);
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(rect), 2);
    }
    PostMessageW(dlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(found_);
  EXPECT_EQ(r.result, userCanceledErr);
  // The font of a 144 dpi screen has a 9 x 18 cell here: 1.5 times the base.
  // The frame is made for the new density; Wine draws the caption at the
  // system's, so there the client area comes out a little taller.
  EXPECT_EQ(client.right, 858);
  EXPECT_GE(client.bottom, 422);
  EXPECT_LE(client.bottom, 422 + 12);
  EXPECT_EQ(preview.left, 15);
  EXPECT_EQ((std::pair(preview.right - preview.left, preview.bottom - preview.top)),
            (std::pair(195L, 180L)));
  EXPECT_EQ((std::tuple(ok.left, ok.top, ok.right, ok.bottom)),
            (std::tuple(75L, 225L, 210L, 255L)));
  // A preview window of the new size, drawn into a bitmap of that size.
  const auto& displays = session_->Displays();
  ASSERT_GT(displays.size(), displaysBefore);
  const VRect b = displays.back().srcRect;
  EXPECT_EQ((std::pair(b.right - b.left, b.bottom - b.top)), (std::pair(195, 180)));
  EXPECT_EQ(displays.back().drawn.width, 195);
  // Asked for once more, at the new size.
  const auto& deliveries = session_->Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries.back().outRect.right - deliveries.back().outRect.left, 195);
  EXPECT_TRUE(session_->Problems().empty());
}

const DescriptorKeyID kLines = FourCC("Lins"), kRate = FourCC("Rate"), kAngle = FourCC("Angl"),
                      kStart = FourCC("Movx"), kAnti = FourCC("Anti"), kMoire = FourCC("Moir");

TEST_F(RealDialog, settings_made_in_the_dialog_are_rendered_and_recorded_after_ok) {
  HostOptions o = Options();
  o.colorPicker.mode = ColorPickerOptions::Mode::Scripted;
  o.colorPicker.components = {200, 30, 300, 0};  // 300 is stored as its low byte, 44
  int startPos = -1;
  std::wstring linesText, rateText, startText, angleText;
  const RunReport r = RunWith(o, [&](HWND dlg) {
    TypeAndLeave(dlg, ids::textAngle, L"30");  // angle 1200
    ChoosePreset(dlg, 21);                     // No.1043: 425 and 30
    Drag(dlg, ids::trackStart, 80);
    startPos = int(SendMessageW(Item(dlg, ids::trackStart), TBM_GETPOS, 0, 0));
    SendMessageW(Item(dlg, ids::checkMoire), BM_CLICK, 0, 0);
    SendMessageW(Item(dlg, ids::checkAntiArias), BM_CLICK, 0, 0);
    SendMessageW(Item(dlg, ids::buttonColor), BM_CLICK, 0, 0);
    // By keyboard, and a right-button release: only the box follows now;
    // the value reaches the settings at OK.
    SendMessageW(Item(dlg, ids::trackRate), WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(Item(dlg, ids::trackRate), WM_KEYUP, VK_RIGHT, 0);
    SendMessageW(Item(dlg, ids::trackRate), WM_RBUTTONUP, 0, 0);
    linesText = TextOf(Item(dlg, ids::textLines));
    rateText = TextOf(Item(dlg, ids::textRate));
    startText = TextOf(Item(dlg, ids::textStart));
    angleText = TextOf(Item(dlg, ids::textAngle));
    PostMessageW(Item(dlg, ids::buttonOK), BM_CLICK, 0, 0);
  });
  ASSERT_TRUE(found_);
  EXPECT_EQ(r.result, noErr);
  EXPECT_EQ(r.continueCalls, 1);
  EXPECT_NEAR(startPos, 80, 2);
  EXPECT_EQ(linesText, L"42.5");
  EXPECT_EQ(rateText, L"31");
  EXPECT_EQ(angleText, L"30.0");
  EXPECT_EQ(startText, std::to_wstring(startPos - 50));

  // The first preview, then one redraw for each change that reached the
  // settings and one for the new colour; none for the keyboard step or OK.
  const auto& displays = session_->Displays();
  EXPECT_EQ(displays.size(), 7u);
  ASSERT_FALSE(displays.empty());
  // The window at image row 20, column 35, in the buffer's coordinates.
  const VRect b = displays.front().map.bounds;
  EXPECT_EQ((std::tuple(b.top, b.left, b.bottom, b.right)), (std::tuple(0, 0, 120, 130)));

  ASSERT_EQ(session_->ColorRequests().size(), 1u);
  EXPECT_EQ(session_->ColorRequests()[0].infoSize, sizeof(void*) == 4 ? 36 : 56);
  EXPECT_EQ(session_->ColorRequests()[0].sourceSpace, plugIncolorServicesRGBSpace);
  const uint8_t* fc = session_->Record().foreColor;
  EXPECT_EQ((std::tuple(fc[0], fc[1], fc[2], fc[3])), (std::tuple(200, 30, 44, 0)));

  const std::optional<Descriptor> d = session_->CurrentDescriptor();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->GetInteger(kLines), 425);
  EXPECT_EQ(d->GetInteger(kRate), 31);
  EXPECT_EQ(d->GetInteger(kAngle), 1200);
  EXPECT_EQ(d->GetInteger(kStart), startPos);
  EXPECT_EQ(d->GetBoolean(kAnti), 0);
  EXPECT_EQ(d->GetBoolean(kMoire), 1);
  EXPECT_TRUE(session_->Problems().empty());

  // The rendering is the one a replay of the recorded settings gives in the
  // picked colour, without a dialog.
  const Image rendered = session_->CurrentDocument().image;
  HostOptions replay = Options();
  replay.scripting.descriptor = *d;
  replay.document.foreColor = {200, 30, 44, 0};
  HostSession again(*module_, std::move(replay));
  WindowWatcher unexpected(
      kTitle, [](const FoundWindow& w) { WindowWatcher::Close(w); }, 2s);
  EXPECT_EQ(again.Run().result, noErr);
  unexpected.Wait();
  EXPECT_FALSE(unexpected.Found());
  EXPECT_TRUE(again.CurrentDocument().image == rendered);
}

// OK under every host profile: the preview shows the tone, and preview and
// result are the complete host's at the resolution the plug-in takes from
// the profile's record (72 dpi for none).
TEST_F(RealDialog, under_every_host_profile_the_preview_and_the_result_are_the_complete_hosts) {
  struct Outcome {
    Image preview, image;
  };
  auto run = [&](const HostProfile& profile, Fixed resolution) {
    HostOptions o = Options();
    o.document = Document::RgbLayer(200, 160, true);
    for (size_t i = 0; i < o.document.image.pixels.size(); ++i)
      o.document.image.pixels[i] = uint8_t(i * 29 % 253);
    o.document.foreColor = {20, 60, 200, 0};
    o.document.imageHRes = o.document.imageVRes = resolution;
    ApplyHostProfile(profile, o);
    const RunReport r =
        RunWith(o, [](HWND dlg) { PostMessageW(Item(dlg, ids::buttonOK), BM_CLICK, 0, 0); });
    EXPECT_TRUE(found_);
    EXPECT_EQ(r.result, noErr);
    EXPECT_TRUE(session_->Problems().empty());
    Outcome out;
    if (!session_->Displays().empty()) out.preview = session_->Displays().front().drawn;
    out.image = session_->CurrentDocument().image;
    return out;
  };
  const Fixed dpi150 = Fixed(150) << 16;
  for (const HostProfile& profile : HostProfiles()) {
    if (profile.name == "complete") continue;
    SCOPED_TRACE(std::string(profile.name));
    const Fixed reported = profile.layout.resolution.value_or(dpi150);
    const Outcome want = run(*FindHostProfile("complete"), reported ? reported : Fixed(72) << 16);
    const Outcome got = run(profile, dpi150);
    ASSERT_FALSE(got.preview.pixels.empty());
    bool tone = false;
    for (uint8_t b : got.preview.pixels) tone |= b != 255;
    EXPECT_TRUE(tone);
    if (profile.layout.layerFieldsUnset) continue;  // no transparency known: see the plug-in tests
    EXPECT_TRUE(got.preview == want.preview);
    EXPECT_TRUE(got.image == want.image);
  }
}

// The host that draws srcRect row for row into a bitmap only as large as the
// preview window (which faults on a window below the image's top): grey,
// grey with transparency, RGB and RGBA, at sizes whose window starts above
// or below the image's first row.
TEST_F(RealDialog, a_host_drawing_into_a_window_sized_bitmap_is_never_written_past_it) {
  auto greyLayer = [](int32_t w, int32_t h) {
    Document d = Document::Flat(plugInModeGrayScale, w, h);
    d.image = Image(w, h, 2, 200);
    d.inLayerPlanes = 1;
    d.inTransparencyMask = 1;
    d.inNonLayerPlanes = 0;
    return d;
  };
  for (auto [w, h] : {std::pair(200, 160), std::pair(2, 3)}) {
    const Document docs[] = {Document::Flat(plugInModeGrayScale, w, h), greyLayer(w, h),
                             Document::Flat(plugInModeRGBColor, w, h),
                             Document::RgbLayer(w, h, true)};
    for (const Document& doc : docs) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << doc.image.planes << " planes");
      HostOptions o = Options();
      o.document = doc;
      ApplyHostProfile(*FindHostProfile("window-bitmap"), o);
      const RunReport r =
          RunWith(o, [](HWND dlg) { PostMessageW(Item(dlg, ids::buttonOK), BM_CLICK, 0, 0); });
      EXPECT_TRUE(found_);
      EXPECT_EQ(r.result, noErr);
      EXPECT_EQ(r.fault, "");
      EXPECT_TRUE(session_->Problems().empty());
      ASSERT_FALSE(session_->Displays().empty());
      bool tone = false;
      for (uint8_t b : session_->Displays().front().drawn.pixels) tone |= b != 255;
      EXPECT_TRUE(tone);
    }
  }
}

// The preview of every colour model shows the tone in the foreground colour
// (black here) on white paper, as the host draws what it is given: CMYK with
// ink counted from 0 and from 255, HSL and HSB.
TEST_F(RealDialog, the_preview_of_every_colour_model_shows_black_lines_on_white) {
  struct Case {
    const char* what;
    int16_t mode;
    std::array<uint8_t, 4> black;
    const char* profile;
  } cases[] = {
      {"CMYK", plugInModeCMYKColor, {0, 0, 0, 255}, "complete"},
      {"CMYK counted from 255", plugInModeCMYKColor, {0, 0, 0, 255}, "cmyk-inverted"},
      {"HSL", plugInModeHSLColor, {0, 0, 0, 0}, "complete"},
      {"HSB", plugInModeHSBColor, {0, 0, 0, 0}, "complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o = Options();
    o.document = Document::Flat(c.mode, 200, 160);
    o.document.foreColor = c.black;
    ApplyHostProfile(*FindHostProfile(c.profile), o);
    // A coarse tone, thresholded, shown in the dialog.
    o.alwaysParameters = true;
    o.scripting.descriptor = Descriptor().Integer(FourCC("Lins"), 100).Boolean(FourCC("Anti"), 0);
    const RunReport r =
        RunWith(o, [](HWND dlg) { PostMessageW(Item(dlg, ids::buttonOK), BM_CLICK, 0, 0); });
    EXPECT_TRUE(found_);
    EXPECT_EQ(r.result, noErr);
    EXPECT_TRUE(session_->Problems().empty());
    ASSERT_FALSE(session_->Displays().empty());
    const Image& drawn = session_->Displays().front().drawn;
    size_t white = 0, black = 0;
    for (size_t i = 0; i + 2 < drawn.pixels.size(); i += 3) {
      const uint8_t* px = &drawn.pixels[i];
      white += px[0] == 255 && px[1] == 255 && px[2] == 255;
      black += px[0] == 0 && px[1] == 0 && px[2] == 0;
    }
    EXPECT_GT(white, drawn.pixels.size() / 3 / 2);
    EXPECT_GT(black, drawn.pixels.size() / 3 / 10);
    EXPECT_EQ(white + black, drawn.pixels.size() / 3);
  }
}

TEST_F(RealDialog, cancel_and_the_close_box_end_the_run_without_image_request) {
  for (bool closeBox : {false, true}) {
    const RunReport r = RunWith(Options(), [&](HWND dlg) {
      Drag(dlg, ids::trackLines, 300);
      if (closeBox)
        PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
      else
        PostMessageW(Item(dlg, ids::buttonCancel), BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(found_);
    EXPECT_EQ(r.result, userCanceledErr) << closeBox;
    EXPECT_EQ(r.failedSelector, filterSelectorStart);
    EXPECT_EQ(session_->Count(HostCall::Abort), 1u);
    EXPECT_EQ(r.continueCalls, 0);
    EXPECT_TRUE(session_->CurrentDocument().image == session_->OriginalDocument().image);
  }
}

TEST_F(RealDialog, enter_and_escape_do_nothing_and_ok_applies_the_text_still_being_typed) {
  bool stillOpen = false;
  const RunReport r = RunWith(Options(), [&](HWND dlg) {
    HWND box = Item(dlg, ids::textLines);
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(box, WM_KEYUP, VK_ESCAPE, 0);
    std::this_thread::sleep_for(500ms);
    stillOpen = IsWindowVisible(dlg) != FALSE;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"60.1"));
    PostMessageW(Item(dlg, ids::buttonOK), BM_CLICK, 0, 0);
  });
  ASSERT_TRUE(found_);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(r.result, noErr);
  const std::optional<Descriptor> d = session_->CurrentDescriptor();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->GetInteger(kLines), 600);  // 60.1 read in single precision
}

TEST_F(RealDialog, a_host_without_an_output_buffer_gets_the_message_and_no_dialog) {
  HostOptions o = Options();
  o.withholdBuffers = true;
  session_ = std::make_unique<HostSession>(*module_, std::move(o));
  WindowWatcher watcher(
      kTitle, [](const FoundWindow& w) { WindowWatcher::Close(w); }, 2s);
  const RunReport r = session_->Run();
  watcher.Wait();
  EXPECT_FALSE(watcher.Found());
  EXPECT_EQ(r.result, errReportString);
  EXPECT_EQ(session_->Count(HostCall::Abort), 0u);
  const Str255* s = session_->Record().errorString;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*s)[1]), (*s)[0]),
            "Failed acquiring the image.");
}

}  // namespace
