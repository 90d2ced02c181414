// The settings dialog over the headless widget back end: control handlers,
// presets, the settings update, the preview request and pixel map, the colour
// swatch, and the start step's dialog paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "dialog/setting_form.h"
#include "tests/support/dialog_host.h"
#include "tests/support/setting_form_window.h"
#include "ui/headless.h"

using qz_tone::tagConfig;

using qzhost::HostOptions;

namespace {

using VTLines::SettingForm;

void Type(ui::TextBox& box, const std::string& text) {
  box.SetTextFromUser(text);
  box.RaiseFocusLeave();
}

void Drag(ui::Slider& s, int v, ui::MouseButton released = ui::MouseButton::Left) {
  s.SetValueFromUser(v);
  s.RaiseMouseUp(released);
}

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfig(500, 20, 900, 50);
    ui::headless::SetModalDriver(nullptr);
  }
  void TearDown() override { ui::headless::SetModalDriver(nullptr); }
  HostFixture host{400, 300};
};

// ---------------------------------------------------------------------------
// Text boxes

struct BoxCase {
  const char* box;  // lines, rate, angle, start
  uint32_t before;  // the slider's value before typing
  const char* typed;
  int slider;         // the slider's value afterwards
  const char* shown;  // the box's text afterwards
};

TEST_F(Dialog, a_typed_value_moves_its_slider_or_is_refused_or_ignored) {
  const BoxCase cases[] = {
      {"lines", 500, "60.1", 600, "60.0"},  // 60.1f * 10 lies just below 601
      {"lines", 600, "60.1", 600, "60.1"},  // the slider already stood there: text as typed
      {"lines", 500, "9.99", 500, "50.0"},  // 99 is out of range: rewritten from the slider
      {"lines", 500, "50", 500, "50"},
      {"lines", 600, "50", 500, "50.0"},
      {"lines", 500, " +42.5 ", 425, "42.5"},
      {"lines", 500, "4.25e1", 425, "42.5"},
      {"lines", 500, "1e40", 500, "50.0"},  // not finite once read: out of range
      {"lines", 500, "5O", 500, "5O"},      // not a number: ignored, text kept
      {"lines", 500, "10.0", 100, "10.0"},
      {"lines", 500, "100.0", 1000, "100.0"},
      {"lines", 500, "100.1", 1000, "100.0"},  // 100.1f * 10 truncates to 1000
      {"lines", 500, "100.2", 500, "50.0"},
      {"angle", 900, "-90.05", 0, "-90.0"},  // -0.5 truncates toward zero
      {"angle", 900, "90", 1800, "90.0"},
      {"angle", 900, "90.2", 900, "0.0"},
      {"angle", 900, "-12.5", 775, "-12.5"},
      {"rate", 20, "abc", 20, "abc"},
      {"rate", 20, "20.0", 20, "20.0"},  // no decimal separator in a whole number
      {"rate", 20, " 30 ", 30, "30"},
      {"rate", 20, "5", 5, "5"},
      {"rate", 20, "75", 75, "75"},
      {"rate", 20, "4", 20, "20"},
      {"rate", 20, "76", 20, "20"},
      {"rate", 20, "99999999999", 20, "99999999999"},  // does not fit 32 bits: unreadable
      {"start", 50, "51", 50, "0"},
      {"start", 50, "-50", 0, "-50"},
      {"start", 50, "50", 100, "50"},
      {"start", 50, "-51", 50, "0"},
      {"start", 50, "2147483647", 50, "0"},  // plus 50 leaves 32 bits: out of range
  };
  for (const BoxCase& k : cases) {
    const std::string which = k.box;
    SetConfig(which == "lines" ? k.before : 500, which == "rate" ? k.before : 20,
              which == "angle" ? k.before : 900, which == "start" ? k.before : 50);
    SettingForm form(InstalledContext());
    ui::TextBox& box = which == "lines"   ? form.textLines
                       : which == "rate"  ? form.textRate
                       : which == "angle" ? form.textAngle
                                          : form.textStart;
    ui::Slider& slider = which == "lines"   ? form.trackLines
                         : which == "rate"  ? form.trackRate
                         : which == "angle" ? form.trackAngle
                                            : form.trackStart;
    Type(box, k.typed);
    EXPECT_EQ(slider.Value(), k.slider) << k.box << " '" << k.typed << "'";
    EXPECT_EQ(box.Text(), k.shown) << k.box << " '" << k.typed << "'";
    // Leaving the box brings the settings up to date.
    const uint32_t stored = which == "lines"   ? config.lines
                            : which == "rate"  ? config.rate
                            : which == "angle" ? config.angle
                                               : config.moveX;
    EXPECT_EQ(stored, uint32_t(k.slider)) << k.box << " '" << k.typed << "'";
  }
}

TEST_F(Dialog, the_boxes_show_the_ends_of_the_ranges_in_their_formats) {
  SetConfig(100, 5, 0, 0);
  {
    SettingForm form(InstalledContext());
    EXPECT_EQ(form.textLines.Text(), "10.0");
    EXPECT_EQ(form.textRate.Text(), "5");
    EXPECT_EQ(form.textAngle.Text(), "-90.0");
    EXPECT_EQ(form.textStart.Text(), "-50");
  }
  SetConfig(1000, 75, 1800, 100);
  {
    SettingForm form(InstalledContext());
    EXPECT_EQ(form.textLines.Text(), "100.0");
    EXPECT_EQ(form.textRate.Text(), "75");
    EXPECT_EQ(form.textAngle.Text(), "90.0");
    EXPECT_EQ(form.textStart.Text(), "50");
  }
}

TEST_F(Dialog, text_typed_and_not_yet_committed_is_applied_before_ok_acts) {
  int16_t result = 0;
  intptr_t data = 0;
  ui::headless::SetModalDriver([](ui::Form& f) {
    auto& form = static_cast<SettingForm&>(f);
    form.textLines.SetTextFromUser("42.5");  // the focus never left the box
    form.buttonOK.PerformClick();
  });
  PluginMain(filterSelectorStart, &host.fr, &data, &result);
  EXPECT_EQ(result, noErr);
  EXPECT_EQ(config.lines, 425u);
}

// ---------------------------------------------------------------------------
// Sliders, presets, options

TEST_F(Dialog, a_slider_updates_its_box_at_once_and_the_settings_on_left_button_release) {
  SettingForm form(InstalledContext());
  const int drawn = host.DisplayCalls();
  form.trackLines.SetValueFromUser(700);
  EXPECT_EQ(form.textLines.Text(), "70.0");
  EXPECT_EQ(config.lines, 500u);
  for (ui::MouseButton b : {ui::MouseButton::Right, ui::MouseButton::Middle,
                            ui::MouseButton::XButton1, ui::MouseButton::None}) {
    form.trackLines.RaiseMouseUp(b);
    EXPECT_EQ(config.lines, 500u);
  }
  EXPECT_EQ(host.DisplayCalls(), drawn);
  form.trackLines.RaiseMouseUp(ui::MouseButton::Left);
  EXPECT_EQ(config.lines, 700u);
  EXPECT_EQ(host.DisplayCalls(), drawn + 1);
  // Released again without a change: nothing to draw.
  form.trackLines.RaiseMouseUp(ui::MouseButton::Left);
  EXPECT_EQ(host.DisplayCalls(), drawn + 1);
}

TEST_F(Dialog, the_catalogue_lists_thirty_presets_after_a_blank_entry) {
  SettingForm form(InstalledContext());
  const auto& items = form.comboType.Items();
  ASSERT_EQ(items.size(), 31u);
  EXPECT_EQ(items[0], "-----");
  EXPECT_EQ(items[1], "No.1011");
  EXPECT_EQ(items[6], "No.1016");
  EXPECT_EQ(items[7], "No.1021");
  EXPECT_EQ(items[21], "No.1043");
  EXPECT_EQ(items[30], "No.1056");
  EXPECT_EQ(form.comboType.SelectedIndex(), 0);
}

TEST_F(Dialog, a_preset_sets_ruling_and_coverage_and_stays_shown_after_a_slider_moves) {
  SetConfig(500, 20, 1200, 70, 0, 1);
  SettingForm form(InstalledContext());
  const int drawn = host.DisplayCalls();
  form.comboType.SetSelectedIndexFromUser(21);  // No.1043
  EXPECT_EQ(form.trackLines.Value(), 425);
  EXPECT_EQ(form.trackRate.Value(), 30);
  EXPECT_EQ(form.textLines.Text(), "42.5");
  EXPECT_EQ(form.textRate.Text(), "30");
  EXPECT_EQ(config, (tagConfig{425, 30, 1200, 70, 0, 1}));
  EXPECT_EQ(host.DisplayCalls(), drawn + 1);

  Drag(form.trackLines, 800);
  EXPECT_EQ(config.lines, 800u);
  EXPECT_EQ(form.comboType.SelectedIndex(), 21);

  // The blank entry changes nothing.
  form.comboType.SetSelectedIndexFromUser(0);
  EXPECT_EQ(form.trackLines.Value(), 800);
  EXPECT_EQ(form.trackRate.Value(), 30);
  // A preset equal to the current settings draws nothing.
  form.comboType.SetSelectedIndexFromUser(14);  // No.1032: 500 and 20
  const int afterPreset = host.DisplayCalls();
  form.comboType.SetSelectedIndexFromUser(0);
  form.comboType.SetSelectedIndexFromUser(14);
  EXPECT_EQ(host.DisplayCalls(), afterPreset);
  EXPECT_EQ(config.lines, 500u);
  EXPECT_EQ(config.rate, 20u);
}

TEST_F(Dialog, ticks_made_while_the_dialog_is_built_store_nothing) {
  // antialias 1 ticks the box during construction; antiMoire 2 would become
  // 0 if that tick stored the controls. The host delivers no preview, so
  // nothing else stores them either.
  SetConfig(500, 20, 900, 50, 1, 2);
  HostFixture bare{400, 300, 0, [](HostOptions& o) { o.withholdBuffers = true; }};
  SettingForm form(InstalledContext());
  EXPECT_TRUE(form.IsFailed());
  EXPECT_TRUE(form.checkAntiArias.Checked());
  EXPECT_EQ(config.antiMoire, 2);
}

TEST_F(Dialog, an_odd_flag_byte_shows_unticked_and_is_stored_as_zero_once_built) {
  SetConfig(500, 20, 900, 50, 1, 2);
  SettingForm form(InstalledContext());
  EXPECT_FALSE(form.checkMoire.Checked());
  EXPECT_EQ(config.antiMoire, 0);
}

TEST_F(Dialog, options_ticked_on_screen_store_and_redraw) {
  SettingForm form(InstalledContext());
  int drawnBefore = 0;
  ui::headless::SetModalDriver([&](ui::Form&) {
    drawnBefore = host.DisplayCalls();
    form.checkAntiArias.SetCheckedFromUser(false);
    EXPECT_EQ(config.antialias, 0);
    form.checkAntiArias.SetCheckedFromUser(true);
    EXPECT_EQ(config.antialias, 1);
    form.checkMoire.SetCheckedFromUser(true);
    EXPECT_EQ(config.antiMoire, 1);
    EXPECT_EQ(host.DisplayCalls(), drawnBefore + 3);
    form.buttonOK.PerformClick();
  });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::OK);
}

// ---------------------------------------------------------------------------
// The settings update and the preview

TEST_F(Dialog, the_settings_update_stores_and_redraws_by_its_type) {
  SettingForm form(InstalledContext());
  const int drawn = host.DisplayCalls();
  EXPECT_EQ(drawn, 1);  // the first preview

  form.UpdateConfigData(VTLines::RedrawIfChanged);  // nothing changed
  EXPECT_EQ(host.DisplayCalls(), drawn);

  form.trackRate.SetValueFromUser(40);
  form.UpdateConfigData(VTLines::RedrawNone);
  EXPECT_EQ(config.rate, 40u);
  EXPECT_EQ(host.DisplayCalls(), drawn);

  form.UpdateConfigData(VTLines::RedrawAlways);  // nothing changed, drawn anyway
  EXPECT_EQ(host.DisplayCalls(), drawn + 1);

  form.trackAngle.SetValueFromUser(450);
  form.UpdateConfigData(VTLines::RedrawIfChanged);
  EXPECT_EQ(config.angle, 450u);
  EXPECT_EQ(host.DisplayCalls(), drawn + 2);
}

TEST_F(Dialog, a_redraw_leaves_the_progress_bar_at_zero_of_the_window_rows) {
  SettingForm form(InstalledContext());
  EXPECT_EQ(form.progressBar.Maximum(), 120);
  EXPECT_EQ(form.progressBar.Value(), 0);
}

struct WindowCase {
  Rect16 filter;
  Point16 whole;  // v, h
  Rect16 clipped;
  Rect16 window;
};

TEST_F(Dialog, the_preview_window_is_centred_on_the_filter_rectangle_cut_to_the_image) {
  const WindowCase cases[] = {
      // 51 rows: 34 rows above the top, 35 below the bottom.
      {{10, 0, 61, 400}, {300, 400}, {10, 0, 61, 400}, {-24, 135, 96, 265}},
      // 1000 x 800: 440 rows below the top, 335 columns right of the left.
      {{0, 0, 1000, 800}, {1000, 800}, {0, 0, 1000, 800}, {440, 335, 560, 465}},
      // Beyond the image: cut to it; a negative corner becomes 0.
      {{-5, -7, 400, 500}, {300, 400}, {0, 0, 300, 400}, {90, 135, 210, 265}},
      // A small rectangle at the image's corner: the window reaches outside.
      {{0, 0, 10, 10}, {300, 400}, {0, 0, 10, 10}, {-55, -60, 65, 70}},
  };
  for (const WindowCase& k : cases) {
    HostFixture h{k.whole.h, k.whole.v};
    h.fr.filterRect = k.filter;
    SettingForm form(InstalledContext());
    const Rect16 f = h.fr.filterRect;
    EXPECT_EQ((std::tuple(f.top, f.left, f.bottom, f.right)),
              (std::tuple(k.clipped.top, k.clipped.left, k.clipped.bottom, k.clipped.right)));
    for (Rect16 r : {h.fr.inRect, h.fr.outRect, h.fr.maskRect})
      EXPECT_EQ((std::tuple(r.top, r.left, r.bottom, r.right)),
                (std::tuple(k.window.top, k.window.left, k.window.bottom, k.window.right)))
          << k.filter.bottom;
  }
}

TEST_F(Dialog, the_preview_request_asks_for_every_plane_at_full_rate_with_edge_replication) {
  HostFixture layer{400, 300, 1};
  SettingForm form(InstalledContext());
  const FilterRecord& r = layer.fr;
  EXPECT_EQ(layer.AdvanceCalls(), 1);
  EXPECT_EQ(r.inLoPlane, 0);
  EXPECT_EQ(r.outLoPlane, 0);
  EXPECT_EQ(r.inHiPlane, 3);
  EXPECT_EQ(r.outHiPlane, 3);
  EXPECT_EQ(r.inputRate, 0x10000);
  EXPECT_EQ(r.maskRate, 0x10000);
  EXPECT_EQ(r.inputPadding, plugInWantsEdgeReplication);
  EXPECT_EQ(r.outputPadding, plugInWantsEdgeReplication);
  EXPECT_EQ(r.maskPadding, plugInWantsEdgeReplication);
}

// The preview's ground is the white of the document's colour model with the
// tone on it in the foreground colour: the bytes the host is given to draw
// hold only those two pixels (the tone thresholded), and the host shows the
// ground as white.
TEST_F(Dialog, the_preview_paints_the_foreground_colour_on_the_white_of_every_mode) {
  struct Case {
    const char* what;
    int16_t mode;
    int32_t planes;
    std::array<uint8_t, 4> paper, fore;
  } cases[] = {
      {"grey", plugInModeGrayScale, 1, {255}, {40}},
      {"RGB", plugInModeRGBColor, 3, {255, 255, 255}, {200, 30, 44}},
      {"CMYK", plugInModeCMYKColor, 4, {0, 0, 0, 0}, {0, 0, 0, 255}},
      {"HSL", plugInModeHSLColor, 3, {0, 0, 255}, {0, 0, 0}},
      {"HSB", plugInModeHSBColor, 3, {0, 0, 255}, {0, 0, 0}},
  };
  SetConfig(500, 30, 900, 50, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture doc{1, 1, 0, [&](HostOptions& o) {
                      o.document = qzhost::Document::Flat(c.mode, 300, 200);
                      o.document.foreColor = c.fore;
                    }};
    SettingForm form(InstalledContext());
    ASSERT_EQ(doc.DisplayCalls(), 1);
    const qzhost::DisplayRecord& shown = doc.LastDisplay();
    const auto* base = static_cast<const uint8_t*>(shown.map.baseAddr);
    int paper = 0, tone = 0, other = 0;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 130; ++x) {
        const uint8_t* px = base + y * shown.map.rowBytes + x * shown.map.colBytes;
        const bool isPaper = std::equal(px, px + c.planes, c.paper.begin());
        const bool isTone = std::equal(px, px + c.planes, c.fore.begin());
        paper += isPaper;
        tone += isTone;
        other += !isPaper && !isTone;
        if (isPaper && paper == 1) {
          EXPECT_EQ((std::tuple(shown.drawn.at(x, y, 0), shown.drawn.at(x, y, 1),
                                shown.drawn.at(x, y, 2))),
                    (std::tuple(255, 255, 255)));
        }
      }
    EXPECT_GT(paper, 130 * 120 / 2);
    EXPECT_GT(tone, 130 * 120 / 5);
    EXPECT_EQ(other, 0);
  }
}

TEST_F(Dialog, the_host_draws_the_output_window_into_the_preview_bitmap) {
  SettingForm form(InstalledContext());
  ASSERT_EQ(host.DisplayCalls(), 1);
  const qzhost::DisplayRecord& shown = host.LastDisplay();
  const PSPixelMap& m = shown.map;
  EXPECT_EQ(m.version, 1);
  // The 130 x 120 window at image row 90, column 135, in the buffer's own
  // coordinates.
  EXPECT_EQ((std::tuple(m.bounds.top, m.bounds.left, m.bounds.bottom, m.bounds.right)),
            (std::tuple(0, 0, 120, 130)));
  EXPECT_EQ(m.imageMode, plugInModeRGBColor);
  EXPECT_EQ(m.rowBytes, host.fr.outRowBytes);
  EXPECT_EQ(m.colBytes, 3);
  EXPECT_EQ(m.planeBytes, 1);
  const void* outData = host.fr.outData;  // a packed member: compare by value
  EXPECT_EQ(m.baseAddr, outData);
  EXPECT_EQ(m.mat, nullptr);
  EXPECT_EQ(m.maskPhaseRow, 0);
  EXPECT_EQ(m.maskPhaseCol, 0);
  EXPECT_EQ((std::tuple(shown.srcRect.top, shown.srcRect.left, shown.srcRect.bottom,
                        shown.srcRect.right)),
            (std::tuple(0, 0, 120, 130)));
  EXPECT_EQ(shown.dstRow, 0);
  EXPECT_EQ(shown.dstCol, 0);
  EXPECT_EQ(shown.answer, noErr);
  ASSERT_NE(form.pctPreview.Image(), nullptr);
  EXPECT_EQ(form.pctPreview.Image()->Width(), 130);
  EXPECT_EQ(form.pctPreview.Image()->Height(), 120);
  // What the host drew landed in the preview's bitmap, pixel for pixel.
  const ui::headless::Surface& surface = ui::headless::Pixels(*form.pctPreview.Image());
  ASSERT_EQ(shown.drawn.width, surface.width);
  ASSERT_EQ(shown.drawn.height, surface.height);
  bool same = true;
  for (int y = 0; y < surface.height; ++y)
    for (int x = 0; x < surface.width; ++x)
      for (int i = 0; i < 3; ++i)
        same &= surface.bits[y * surface.stride + x * 3 + i] == shown.drawn.at(x, y, i);
  EXPECT_TRUE(same);
}

TEST_F(Dialog, the_mask_is_the_floating_selection_or_the_layer_transparency_or_none) {
  {
    HostFixture flat{400, 300, 0};
    SettingForm form(InstalledContext());
    EXPECT_FALSE(flat.LastDisplay().hasMask);
  }
  {
    HostFixture layer{400, 300, 1};
    SettingForm form(InstalledContext());
    const qzhost::DisplayRecord& shown = layer.LastDisplay();
    ASSERT_TRUE(shown.hasMask);
    EXPECT_EQ(shown.mask.maskData, static_cast<uint8_t*>(layer.fr.outData) + 3);
    EXPECT_EQ(shown.mask.rowBytes, layer.fr.outRowBytes);
    EXPECT_EQ(shown.mask.colBytes, 4);
    EXPECT_EQ(shown.mask.next, nullptr);
    EXPECT_EQ(shown.mask.maskDescription, kSimplePSMask);
  }
  {
    HostFixture floating{400, 300, 1, [](HostOptions& o) {
                           o.document.isFloating = true;
                           o.document.selection = qzhost::Image(400, 300, 1, 255);
                         }};
    SettingForm form(InstalledContext());
    const qzhost::DisplayRecord& shown = floating.LastDisplay();
    ASSERT_TRUE(shown.hasMask);
    const void* maskData = floating.fr.maskData;  // a packed member: compare by value
    EXPECT_NE(maskData, nullptr);
    EXPECT_EQ(shown.mask.maskData, maskData);
    EXPECT_EQ(shown.mask.rowBytes, floating.fr.maskRowBytes);
    EXPECT_EQ(shown.mask.colBytes, 1);
  }
  {
    // A floating selection without mask data (the host has no selection to
    // deliver): no mask to read.
    HostFixture floating{400, 300, 0, [](HostOptions& o) { o.document.isFloating = true; }};
    SettingForm form(InstalledContext());
    EXPECT_EQ(floating.DisplayCalls(), 1);
    EXPECT_FALSE(floating.LastDisplay().hasMask);
  }
}

TEST_F(Dialog, a_host_without_advance_state_or_display_pixels_gets_a_dialog_without_preview) {
  {
    HostFixture h{400, 300, 0, [](HostOptions& o) { o.provideAdvanceState = false; }};
    SettingForm form(InstalledContext());
    EXPECT_FALSE(form.IsFailed());
    EXPECT_FALSE(form.HasPreview());
    Drag(form.trackLines, 300);
    EXPECT_EQ(config.lines, 300u);
    EXPECT_EQ(h.DisplayCalls(), 0);
  }
  {
    HostFixture h{400, 300, 0, [](HostOptions& o) { o.provideDisplayPixels = false; }};
    SettingForm form(InstalledContext());
    EXPECT_FALSE(form.IsFailed());
    Drag(form.trackLines, 300);
    EXPECT_EQ(config.lines, 300u);
    EXPECT_EQ(form.pctPreview.Image(), nullptr);
  }
}

TEST_F(Dialog, no_output_buffer_fails_with_the_message_in_the_host_error_string) {
  HostFixture h{400, 300, 0, [](HostOptions& o) { o.withholdBuffers = true; }};
  SettingForm form(InstalledContext());
  EXPECT_TRUE(form.IsFailed());
  EXPECT_EQ(h.result, errReportString);
  const std::string message = "Failed acquiring the image.";
  const uint8_t* err = h.ErrorString();
  ASSERT_EQ(err[0], message.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&err[1]), err[0]), message);
  EXPECT_EQ(err[1 + message.size()], 0);  // nothing written after the text
  EXPECT_EQ(h.DisplayCalls(), 0);
  EXPECT_EQ(form.ModalResult(), ui::DialogResult::Cancel);

  // Without an error string only the result is set.
  HostFixture bare{400, 300, 0, [](HostOptions& o) {
                     o.withholdBuffers = true;
                     o.provideErrorString = false;
                   }};
  SettingForm again(InstalledContext());
  EXPECT_TRUE(again.IsFailed());
  EXPECT_EQ(bare.result, errReportString);
}

// ---------------------------------------------------------------------------
// Colour

struct ColorCase {
  int16_t mode;
  uint8_t bytes[4];
  ui::Color shown;
};

TEST_F(Dialog, the_display_colour_follows_the_document_mode) {
  const ColorCase cases[] = {
      {plugInModeGrayScale, {77, 1, 2, 3}, {255, 77, 77, 77}},
      {plugInModeRGBColor, {10, 20, 30, 40}, {255, 10, 20, 30}},
      {plugInModeCMYKColor, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {plugInModeCMYKColor, {255, 0, 0, 0}, {255, 0, 255, 255}},
      {plugInModeCMYKColor, {100, 50, 0, 200}, {255, 0, 5, 55}},
      {plugInModeHSLColor, {200, 0, 180, 0}, {255, 0, 0, 0}},  // no saturation: black
      {plugInModeHSBColor, {200, 0, 0, 0}, {255, 0, 0, 0}},
      {plugInModeHSLColor, {120, 90, 0, 0}, {255, 120, 120, 120}},  // no lightness: hue grey
      {plugInModeHSBColor, {120, 90, 0, 0}, {255, 120, 120, 120}},
      {plugInModeHSLColor, {0, 255, 255, 0}, {255, 255, 255, 255}},
      {plugInModeHSBColor, {0, 255, 255, 0}, {255, 255, 255, 255}},
      {plugInModeIndexedColor, {1, 2, 3, 4}, ui::kEmptyColor},
      {plugInModeLabColor, {1, 2, 3, 4}, ui::kEmptyColor},
  };
  for (const ColorCase& k : cases) {
    HostFixture h{400, 300, 0,
                  [&](HostOptions& o) { o.document = qzhost::Document::Flat(k.mode, 400, 300); }};
    SettingForm form(InstalledContext());
    const ui::Color c = form.GetColorRGB(k.bytes);
    EXPECT_EQ(c, k.shown) << "mode " << k.mode << ": " << int(c.a) << "," << int(c.r) << ","
                          << int(c.g) << "," << int(c.b);
  }
}

TEST_F(Dialog, the_swatch_shows_the_foreground_colour_when_built) {
  host.fr.foreColor[0] = 12;
  host.fr.foreColor[1] = 34;
  host.fr.foreColor[2] = 56;
  SettingForm form(InstalledContext());
  EXPECT_EQ(form.buttonColor.BackColor(), (ui::Color{255, 12, 34, 56}));
}

// Hosts count CMYK ink from 0 (TIFF's way) or from 255 (the way the
// interface's documentation gives colour components); the dialog asks the
// host to convert RGB white and reads the swatch and the preview's paper
// accordingly. A host that cannot convert, or leaves the colour as asked,
// is taken to count from 0.
TEST_F(Dialog, the_swatch_and_the_paper_read_cmyk_ink_the_way_the_host_counts_it) {
  enum class Host { CountsFrom0, CountsFrom255, CannotConvert, AnswersUnchanged };
  struct Case {
    Host host;
    uint8_t noInk;
  } cases[] = {{Host::CountsFrom0, 0},
               {Host::CountsFrom255, 255},
               {Host::CannotConvert, 0},
               {Host::AnswersUnchanged, 0}};
  static OSErr (*const unchanged)(ColorServicesInfo*) = [](ColorServicesInfo*) -> OSErr {
    return noErr;
  };
  static OSErr (*const refuses)(ColorServicesInfo*) = [](ColorServicesInfo*) -> OSErr {
    return errPlugInHostInsufficient;
  };
  SetConfig(100, 20, 900, 50, 0);  // a coarse tone, thresholded
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.host));
    HostFixture h{400, 300, 0, [&](HostOptions& o) {
                    o.document = qzhost::Document::Flat(plugInModeCMYKColor, 400, 300);
                    // Ink, as documents hold it: cyan 100, magenta 50, black 200.
                    o.document.foreColor = {100, 50, 0, 200};
                    o.cmykInkInverted = c.host == Host::CountsFrom255;
                  }};
    if (c.host == Host::CannotConvert) h.fr.colorServices = refuses;
    if (c.host == Host::AnswersUnchanged) h.fr.colorServices = unchanged;
    const uint8_t* fore = h.fr.foreColor;
    EXPECT_EQ(fore[3], c.host == Host::CountsFrom255 ? 55 : 200);
    SettingForm form(InstalledContext());
    EXPECT_EQ(form.CmykNoInk(), c.noInk);
    if (c.host == Host::CountsFrom0 || c.host == Host::CountsFrom255) {
      EXPECT_EQ(form.buttonColor.BackColor(), (ui::Color{255, 0, 5, 55}));
    }
    // The preview's paper is no ink, and the host shows it white.
    const qzhost::DisplayRecord& shown = h.LastDisplay();
    const auto* base = static_cast<const uint8_t*>(shown.map.baseAddr);
    int paper = 0;
    bool white = true;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 130; ++x) {
        const uint8_t* px = base + y * shown.map.rowBytes + x * shown.map.colBytes;
        if (px[0] != c.noInk || px[1] != c.noInk || px[2] != c.noInk || px[3] != c.noInk) continue;
        ++paper;
        for (int i = 0; i < 3; ++i) white = white && shown.drawn.at(x, y, i) == 255;
      }
    EXPECT_GT(paper, 130 * 120 / 2);
    if (c.host == Host::CountsFrom0 || c.host == Host::CountsFrom255) {
      EXPECT_TRUE(white);
    }
  }
}

TEST_F(Dialog, the_picker_is_asked_in_the_document_space_with_the_current_colour) {
  const std::pair<int16_t, int16_t> spaces[] = {
      {plugInModeGrayScale, plugIncolorServicesGraySpace},
      {plugInModeIndexedColor, plugIncolorServicesRGBSpace},
      {plugInModeRGBColor, plugIncolorServicesRGBSpace},
      {plugInModeCMYKColor, plugIncolorServicesCMYKSpace},
      {plugInModeHSLColor, plugIncolorServicesHSLSpace},
      {plugInModeHSBColor, plugIncolorServicesHSBSpace},
      {plugInModeLabColor, plugIncolorServicesRGBSpace},
  };
  for (auto [mode, space] : spaces) {
    HostFixture h{400, 300, 0, [mode = mode](HostOptions& o) {
                    o.document = qzhost::Document::Flat(mode, 400, 300);
                    o.document.foreColor = {250, 1, 128, 7};
                    o.colorPicker.result = userCanceledErr;
                  }};
    SettingForm form(InstalledContext());
    form.buttonColor.PerformClick();
    // A CMYK document's dialog first asks how the host counts ink.
    const auto& requests = h.session.ColorRequests();
    ASSERT_EQ(requests.size(), mode == plugInModeCMYKColor ? 2u : 1u);
    const ColorServicesInfo& i = requests.back();
    EXPECT_EQ(i.infoSize, int32_t(sizeof(ColorServicesInfo)));
    EXPECT_EQ(i.selector, plugIncolorServicesChooseColor);
    EXPECT_EQ(i.sourceSpace, space) << mode;
    EXPECT_EQ(i.resultSpace, plugIncolorServicesChosenSpace);
    EXPECT_EQ(i.reservedSourceSpaceInfo, nullptr);
    EXPECT_EQ(i.reservedResultSpaceInfo, nullptr);
    EXPECT_EQ(i.reserved, nullptr);
    EXPECT_EQ(i.selectorParameter.pickerPrompt, nullptr);
    EXPECT_EQ(i.colorComponents[0], 250);
    EXPECT_EQ(i.colorComponents[1], 1);
    EXPECT_EQ(i.colorComponents[2], 128);
    EXPECT_EQ(i.colorComponents[3], 7);
  }
}

// A picker whose answer the test changes from one click to the next, in
// place of the session's, which answers the same for the session's life.
struct ChangingPicker {
  static inline OSErr answer = noErr;
  static inline int16_t components[4] = {0, 0, 0, 0};
  static inline int calls = 0;
  static OSErr PS_CALLBACK Answer(ColorServicesInfo* info) {
    ++calls;
    if (answer != noErr) return answer;
    for (int i = 0; i < 4; ++i) info->colorComponents[i] = components[i];
    return noErr;
  }
};

TEST_F(Dialog, a_picked_colour_is_written_back_and_redraws_only_when_it_differs) {
  host.fr.colorServices = &ChangingPicker::Answer;
  ChangingPicker::calls = 0;
  SettingForm form(InstalledContext());
  int drawn = host.DisplayCalls();

  ChangingPicker::answer = userCanceledErr;  // the user cancelled the picker
  ChangingPicker::components[0] = 99;
  form.buttonColor.PerformClick();
  EXPECT_EQ(host.fr.foreColor[0], 0);
  EXPECT_EQ(host.DisplayCalls(), drawn);

  ChangingPicker::answer = noErr;  // the same colour again
  ChangingPicker::components[0] = 0;
  form.buttonColor.PerformClick();
  EXPECT_EQ(host.DisplayCalls(), drawn);

  const int16_t picked[4] = {300, 200, 100, 5};  // 300: low byte 44
  std::copy(std::begin(picked), std::end(picked), ChangingPicker::components);
  form.buttonColor.PerformClick();
  EXPECT_EQ(host.fr.foreColor[0], 44);
  EXPECT_EQ(host.fr.foreColor[1], 200);
  EXPECT_EQ(host.fr.foreColor[2], 100);
  EXPECT_EQ(host.fr.foreColor[3], 5);
  EXPECT_EQ(form.buttonColor.BackColor(), (ui::Color{255, 44, 200, 100}));
  EXPECT_EQ(host.DisplayCalls(), drawn + 1);  // no setting changed, drawn anyway
  EXPECT_EQ(ChangingPicker::calls, 3);
}

// ---------------------------------------------------------------------------
// The start step's dialog paths

class StartStep : public Dialog {
 protected:
  void Start(HostFixture& h) { PluginMain(filterSelectorStart, &h.fr, &data, &h.result); }
  void Start() { Start(host); }
  intptr_t data = 0;
};

TEST_F(StartStep, ok_runs_on_with_the_dialog_values_and_requests_the_cut_filter_rectangle) {
  host.fr.filterRect = Rect16{-3, 10, 500, 300};
  ui::headless::SetModalDriver([](ui::Form& f) {
    auto& form = static_cast<SettingForm&>(f);
    Type(form.textAngle, "30");
    form.checkMoire.SetCheckedFromUser(true);
    form.comboType.SetSelectedIndexFromUser(1);  // No.1011: 750, 10
    Drag(form.trackStart, 80);
    form.trackRate.SetValueFromUser(33);  // by keyboard: reaches the settings at OK
    form.buttonOK.PerformClick();
  });
  Start();
  EXPECT_EQ(host.result, noErr);
  EXPECT_EQ(config, (tagConfig{750, 33, 1200, 80, 1, 1}));
  EXPECT_EQ(host.AbortCalls(), 0);
  const Rect16 r = host.fr.inRect;
  EXPECT_EQ((std::tuple(r.top, r.left, r.bottom, r.right)), (std::tuple(0, 10, 300, 300)));
  EXPECT_EQ(host.fr.maskRect.bottom, 300);
  EXPECT_EQ(host.fr.outRect.right, 300);
}

TEST_F(StartStep, cancel_and_the_close_box_end_the_run_with_one_abort_call) {
  for (bool closeBox : {false, true}) {
    const int abortsBefore = host.AbortCalls();
    ui::headless::SetModalDriver([closeBox](ui::Form& f) {
      auto& form = static_cast<SettingForm&>(f);
      Drag(form.trackLines, 222);
      if (!closeBox) form.buttonCancel.PerformClick();
    });
    Start();
    EXPECT_EQ(host.result, userCanceledErr);
    EXPECT_EQ(host.AbortCalls() - abortsBefore, 1);
    EXPECT_EQ(config.lines, 222u);  // what the dialog last stored
    // The preview's request stands.
    EXPECT_EQ(host.fr.inRect.bottom - host.fr.inRect.top, 120);
  }
}

TEST_F(StartStep, a_missing_preview_buffer_shows_no_dialog_and_leaves_the_error) {
  HostFixture bare{400, 300, 0, [](HostOptions& o) { o.withholdBuffers = true; }};
  bool shown = false;
  ui::headless::SetModalDriver([&](ui::Form&) { shown = true; });
  Start(bare);
  EXPECT_FALSE(shown);
  EXPECT_EQ(bare.result, errReportString);
  EXPECT_EQ(bare.AbortCalls(), 0);
  EXPECT_EQ(bare.ErrorString()[0], 27);
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(Dialog, controls_sit_at_their_base_unit_places_relative_to_the_window) {
  SettingForm form(InstalledContext());
  EXPECT_EQ(form.Name(), "SettingForm");
  EXPECT_EQ(form.Text(), "Kemaro - 線トーン：PR Edition");
  EXPECT_EQ(form.PixelClientSize().width, 572);
  EXPECT_EQ(form.PixelClientSize().height, 281);
  struct Place {
    const ui::Control* c;
    ui::Rect r;
  };
  const Place places[] = {
      {&form.pctPreview, {10, 10, 130, 120}}, {&form.buttonColor, {10, 155, 30, 30}},
      {&form.comboType, {270, 30, 70, 20}},   {&form.trackAngle, {200, 160, 140, 20}},
      {&form.textStart, {370, 30, 50, 19}},   {&form.checkMoire, {370, 160, 180, 20}},
      {&form.labelSep, {10, 200, 550, 2}},
  };
  for (const Place& p : places) {
    const ui::Rect r = p.c->PixelBounds();
    EXPECT_EQ((std::tuple(r.x, r.y, r.width, r.height)),
              (std::tuple(p.r.x, p.r.y, p.r.width, p.r.height)))
        << p.c->Name();
  }
  // Creation order follows the tab order, each group followed by its members.
  std::vector<std::string> order;
  for (const ui::Control* c : form.Controls()) order.push_back(c->Name());
  EXPECT_EQ(order, (std::vector<std::string>{
                       "pctPreview",  "progressBar",    "buttonColor", "buttonOK",   "buttonCancel",
                       "groupType",   "labelType",      "comboType",   "labelLines", "textLines",
                       "trackLines",  "labelRate",      "textRate",    "trackRate",  "labelAngle",
                       "textAngle",   "trackAngle",     "groupStart",  "textStart",  "trackStart",
                       "groupOption", "checkAntiArias", "checkMoire",  "labelSep"}));
}

// The ids by which the Windows tests operate the dialog's windows
// (tests/support) are the ones the dialog gives its controls.
TEST_F(Dialog, the_controls_carry_the_ids_the_window_tests_use) {
  namespace ids = VTLines::ids;
  SettingForm form(InstalledContext());
  const std::pair<const ui::Control*, int> controls[] = {
      {&form.pctPreview, ids::pctPreview},     {&form.progressBar, ids::progressBar},
      {&form.buttonColor, ids::buttonColor},   {&form.buttonOK, ids::buttonOK},
      {&form.buttonCancel, ids::buttonCancel}, {&form.groupType, ids::groupType},
      {&form.labelType, ids::labelType},       {&form.comboType, ids::comboType},
      {&form.labelLines, ids::labelLines},     {&form.textLines, ids::textLines},
      {&form.trackLines, ids::trackLines},     {&form.labelRate, ids::labelRate},
      {&form.textRate, ids::textRate},         {&form.trackRate, ids::trackRate},
      {&form.labelAngle, ids::labelAngle},     {&form.textAngle, ids::textAngle},
      {&form.trackAngle, ids::trackAngle},     {&form.groupStart, ids::groupStart},
      {&form.textStart, ids::textStart},       {&form.trackStart, ids::trackStart},
      {&form.groupOption, ids::groupOption},   {&form.checkAntiArias, ids::checkAntiArias},
      {&form.checkMoire, ids::checkMoire},     {&form.labelSep, ids::labelSep},
  };
  ASSERT_EQ(form.Controls().size(), std::size(controls));
  for (auto [control, id] : controls) EXPECT_EQ(control->Id(), id) << control->Name();
  // The caption they look for is the dialog's (wchar_t holds whole code
  // points natively).
  std::string caption;
  for (const wchar_t* c = qztest::kDialogCaption; *c; ++c) {
    const uint32_t u = uint32_t(*c);
    if (u < 0x80) {
      caption += char(u);
    } else if (u < 0x800) {
      caption += char(0xC0 | (u >> 6));
      caption += char(0x80 | (u & 0x3F));
    } else {
      caption += char(0xE0 | (u >> 12));
      caption += char(0x80 | ((u >> 6) & 0x3F));
      caption += char(0x80 | (u & 0x3F));
    }
  }
  EXPECT_EQ(form.Text(), caption);
}

}  // namespace
