// The settings dialog: layout and controls (setting_form.cpp), the live
// preview and the settings update (preview.cpp), the foreground colour
// (color.cpp). The banner below the separator is the context's (banner/
// makes the product's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dialog/settings_dialog.h"
#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "settings/config.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

namespace VTLines {

enum RedrawType : int32_t {
  RedrawNone = 0,       // store changed settings, never redraw
  RedrawIfChanged = 1,  // store changed settings, redraw when they changed
  RedrawAlways = 2,     // store changed settings, always redraw
};

// The preview's progress bar as the rasterizer drives it.
class ProgressBarAdapter : public qz_tone::PreviewProgress {
 public:
  explicit ProgressBarAdapter(ui::ProgressBar& bar) : bar_(bar) {}
  void SetMaximum(int32_t maximum) override { bar_.SetMaximum(maximum); }
  void SetValue(int32_t value) override { bar_.SetValue(value); }

 private:
  ui::ProgressBar& bar_;
};

class SettingForm : public ui::Form {
 public:
  // Builds the dialog from the context's settings and the host's foreground
  // colour and requests the preview window from the host. Afterwards the
  // dialog is either ready to be shown or failed (IsFailed).
  explicit SettingForm(const DialogContext& context);
  ~SettingForm() override;

  // The host delivered no output buffer for the preview: the host's result
  // and error string are set, and the dialog must not be shown.
  bool IsFailed() const { return failed_; }
  // Whether the host offers what the preview needs (buffers and drawing).
  bool HasPreview() const { return previewReady_; }

  // Shows the settings in the controls.
  void SetParams();
  // Stores the controls into the settings and redraws the preview as asked.
  void UpdateConfigData(RedrawType type);
  // The display colour of a four-byte host colour in the document's mode.
  ui::Color GetColorRGB(const uint8_t fcolor[4]) const;
  // The byte that means no ink in the host's CMYK colours and planes: 0, or
  // 255 for a host that turns CMYK bytes over (docs/hosts.md). Asked of the
  // host once, in CMYK documents only.
  uint8_t CmykNoInk() const;

  // The controls, in the dialog's layout.
  ui::PictureBox pctPreview{"pctPreview"};
  ui::ProgressBar progressBar{"progressBar"};
  ui::ColorButton buttonColor{"buttonColor"};
  ui::Button buttonOK{"buttonOK"};
  ui::Button buttonCancel{"buttonCancel"};
  ui::GroupBox groupType{"groupType"};
  ui::Label labelType{"labelType"};
  ui::ComboBox comboType{"comboType"};
  ui::Label labelLines{"labelLines"};
  ui::TextBox textLines{"textLines"};
  ui::Slider trackLines{"trackLines"};
  ui::Label labelRate{"labelRate"};
  ui::TextBox textRate{"textRate"};
  ui::Slider trackRate{"trackRate"};
  ui::Label labelAngle{"labelAngle"};
  ui::TextBox textAngle{"textAngle"};
  ui::Slider trackAngle{"trackAngle"};
  ui::GroupBox groupStart{"groupStart"};
  ui::TextBox textStart{"textStart"};
  ui::Slider trackStart{"trackStart"};
  ui::GroupBox groupOption{"groupOption"};
  ui::CheckBox checkAntiArias{"checkAntiArias"};
  ui::CheckBox checkMoire{"checkMoire"};
  ui::Separator labelSep{"labelSep"};

  // The controls of the settings by their dialog row in the settings table:
  // the text box and slider of each number, the check box of each flag.
  ui::TextBox* const rowBoxes[4] = {&textLines, &textRate, &textAngle, &textStart};
  ui::Slider* const rowSliders[4] = {&trackLines, &trackRate, &trackAngle, &trackStart};
  ui::CheckBox* const rowChecks[2] = {&checkAntiArias, &checkMoire};

  // The area below the separator that the banner occupies, in base units.
  static constexpr ui::Rect kBrowserBounds{52, 210, 468, 60};

 private:
  void InitializeComponent();
  // Starts the context's banner; called right after the layout is built.
  void StartAdvertise();

  // Event handlers.
  void OnTrackChanged(ui::Control* sender, const ui::EventArgs& e);
  void OnTrackMouseUp(ui::Control* sender, const ui::MouseEventArgs& e);
  void OnKillTextFocus(ui::Control* sender, const ui::EventArgs& e);
  void comboType_SelectedIndexChanged(ui::Control* sender, const ui::EventArgs& e);
  void OnCheckChanged(ui::Control* sender, const ui::EventArgs& e);
  void buttonOK_Click(ui::Control* sender, const ui::EventArgs& e);
  void buttonCancel_Click(ui::Control* sender, const ui::EventArgs& e);
  void buttonColor_Click(ui::Control* sender, const ui::EventArgs& e);
  // The dialog moved to a screen of another pixel density: the preview box
  // has a new size, and so get the preview window and its bitmap.
  void OnScaleChanged(ui::Control* sender, const ui::EventArgs& e);

  // The text box that shows a slider, and back.
  ui::TextBox& BoxOf(const ui::Slider& s);
  ui::Slider& SliderOf(const ui::TextBox& t);
  std::string FormatFor(const ui::Slider& s, int v) const;
  // The row of the settings table a slider shows.
  const qz_tone::NumericSetting& SettingOf(const ui::Slider& s) const;

  // Preview (preview.cpp).
  void RequestPreview();
  void EnterFailedState();
  void UpdateGraphics();

  DialogContext context_;
  FilterRecord& record_;
  qz_tone::tagConfig& settings_;
  std::unique_ptr<ui::Bitmap> bmp;  // the preview bitmap; none until the first redraw
  ProgressBarAdapter progress_{progressBar};
  bool failed_ = false;
  bool previewReady_ = false;
  mutable std::optional<uint8_t> cmykNoInk_;  // CmykNoInk, once asked
  // The banner: its site, timers and view. Declared last, so that it goes
  // first.
  std::unique_ptr<DialogBanner> banner_;
};

}  // namespace VTLines
