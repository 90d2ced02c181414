// The settings dialog's window, controls, presets and control handlers.
#include "dialog/setting_form.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "settings/config.h"
#include "text/parse_int.h"

namespace VTLines {
namespace {

// The tone catalogue: five rulings (rows) by six coverages (columns).
constexpr std::array<uint16_t, 5> kCatalogueLines{750, 600, 500, 425, 350};
constexpr std::array<uint16_t, 6> kCatalogueRates{10, 20, 30, 40, 50, 60};
using PresetTable = std::array<int32_t, 30>;

// Numbers are shown (ShownText) and read with "." as the decimal separator
// and "-" as the minus sign, the conventions of the locales the dialog is
// written for.

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number read in single precision: optional surrounding spaces, an
// optional sign, digits with an optional fraction and exponent. Too large a
// magnitude reads as infinity (and is then out of every range).
std::optional<float> ReadSingle(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  float f = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, f, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    double d = 0;
    auto r = std::from_chars(s.data(), end, d, std::chars_format::general);
    ptr = r.ptr;
    f = std::fabs(d) > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                         : static_cast<float>(d);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (ptr != end) return std::nullopt;
  return negative ? -f : f;
}

// A whole number: optional surrounding spaces, an optional sign, digits; it
// must fit a signed 32-bit integer.
std::optional<int32_t> ReadWhole(std::string_view s) {
  int32_t v = 0;
  if (!qztext::ParseInt32(Trim(s), v)) return std::nullopt;
  return v;
}

// A product computed in double precision and truncated toward zero; a value
// that is not finite or does not fit 32 bits is out of every slider range,
// which the caller sees as nullopt-free "out of range" through int64.
int64_t TruncateToSlider(double d) {
  if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0)
    return std::numeric_limits<int64_t>::min();
  return int64_t(int32_t(d));
}

}  // namespace

SettingForm::SettingForm(const DialogContext& context)
    : context_(context), record_(*context.record), settings_(*context.settings) {
  InitializeComponent();
  // The dialog opens over the host's window; its screen sizes the font.
  SetOwnerWindow(HostWindowOf(record_.platformData));
  StartAdvertise();
  bmp.reset();

  for (const qz_tone::NumericSetting& n : qz_tone::kNumericSettings)
    rowSliders[n.dialogRow]->SetRange(int(n.minimum), int(n.maximum));

  auto presets = std::make_shared<PresetTable>();
  comboType.AddItem("-----");
  for (size_t r = 0; r < kCatalogueLines.size(); ++r) {
    for (size_t i = 0; i < kCatalogueRates.size(); ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "No.%04d", int(1011 + 10 * r + i));
      comboType.AddItem(text);
      (*presets)[6 * r + i] = int32_t((uint32_t(kCatalogueLines[r]) << 16) | kCatalogueRates[i]);
    }
  }
  comboType.SetUserData(presets);
  comboType.SetSelectedIndex(0);

  buttonColor.SetBackColor(GetColorRGB(record_.foreColor));
  SetParams();
  RequestPreview();
}

SettingForm::~SettingForm() = default;

void SettingForm::StartAdvertise() {
  if (context_.banner) banner_ = context_.banner(*this, kBrowserBounds);
}

void SettingForm::InitializeComponent() {
  using ui::Rect;
  SetName("SettingForm");
  SetText("Kemaro - 線トーン：PR Edition");
  SetClientSize(ui::Size{572, 281});

  auto place = [this](ui::Control& c, ui::Control* parent, int tab, Rect r, const char* text = "") {
    c.SetBounds(r);
    c.SetText(text);
    Add(c, parent, tab);
  };
  auto label = [&](ui::Label& l, ui::Control* parent, int tab, Rect r, const char* text) {
    place(l, parent, tab, r, text);
    l.SetAlign(ui::TextAlign::MiddleLeft);
  };
  auto box = [&](ui::TextBox& t, ui::Control* parent, int tab, Rect r) {
    place(t, parent, tab, r);
    t.SetAlign(ui::TextAlign::Right);
  };

  place(pctPreview, nullptr, 0, Rect{10, 10, 130, 120});
  pctPreview.SetTabStop(false);
  place(progressBar, nullptr, 0, Rect{10, 130, 130, 10});
  progressBar.SetTabStop(false);
  place(buttonColor, nullptr, 1, Rect{10, 155, 30, 30});
  place(buttonOK, nullptr, 2, Rect{50, 150, 90, 20}, "OK");
  place(buttonCancel, nullptr, 3, Rect{50, 170, 90, 20}, "キャンセル");

  place(groupType, nullptr, 4, Rect{150, 10, 200, 180}, "トーンの種類");
  label(labelType, &groupType, 0, Rect{10, 20, 110, 20}, "型番から選択");
  place(comboType, &groupType, 1, Rect{120, 20, 70, 20});
  label(labelLines, &groupType, 2, Rect{10, 50, 180, 20}, "１インチあたりの列数");
  box(textLines, &groupType, 3, Rect{10, 70, 40, 19});
  place(trackLines, &groupType, 4, Rect{50, 70, 140, 20});
  label(labelRate, &groupType, 5, Rect{10, 90, 180, 20}, "線の面積を占める割合");
  box(textRate, &groupType, 6, Rect{10, 110, 40, 19});
  place(trackRate, &groupType, 7, Rect{50, 110, 140, 20});
  label(labelAngle, &groupType, 8, Rect{10, 130, 180, 20}, "貼り付ける角度");
  box(textAngle, &groupType, 9, Rect{10, 150, 40, 19});
  place(trackAngle, &groupType, 10, Rect{50, 150, 140, 20});

  place(groupStart, nullptr, 5, Rect{360, 10, 200, 100}, "描画開始位置");
  box(textStart, &groupStart, 0, Rect{10, 20, 50, 19});
  place(trackStart, &groupStart, 1, Rect{60, 20, 130, 20});

  place(groupOption, nullptr, 6, Rect{360, 120, 200, 70}, "描画オプション");
  place(checkAntiArias, &groupOption, 0, Rect{10, 20, 180, 20}, "アンチエイリアス");
  place(checkMoire, &groupOption, 1, Rect{10, 40, 180, 20}, "モアレ低減");

  place(labelSep, nullptr, 7, Rect{10, 200, 550, 2});

  using std::placeholders::_1;
  using std::placeholders::_2;
  for (ui::Slider* s : rowSliders) {
    s->ValueChanged += std::bind(&SettingForm::OnTrackChanged, this, _1, _2);
    s->MouseUp += std::bind(&SettingForm::OnTrackMouseUp, this, _1, _2);
  }
  for (ui::TextBox* t : rowBoxes)
    t->FocusLeave += std::bind(&SettingForm::OnKillTextFocus, this, _1, _2);
  comboType.SelectedIndexChanged +=
      std::bind(&SettingForm::comboType_SelectedIndexChanged, this, _1, _2);
  for (ui::CheckBox* c : rowChecks)
    c->CheckedChanged += std::bind(&SettingForm::OnCheckChanged, this, _1, _2);
  buttonOK.Click += std::bind(&SettingForm::buttonOK_Click, this, _1, _2);
  buttonCancel.Click += std::bind(&SettingForm::buttonCancel_Click, this, _1, _2);
  buttonColor.Click += std::bind(&SettingForm::buttonColor_Click, this, _1, _2);
  ScaleChanged += std::bind(&SettingForm::OnScaleChanged, this, _1, _2);
}

ui::TextBox& SettingForm::BoxOf(const ui::Slider& s) { return *rowBoxes[SettingOf(s).dialogRow]; }

ui::Slider& SettingForm::SliderOf(const ui::TextBox& t) {
  int row = 0;
  while (row < 3 && rowBoxes[row] != &t) ++row;
  return *rowSliders[row];
}

const qz_tone::NumericSetting& SettingForm::SettingOf(const ui::Slider& s) const {
  for (const qz_tone::NumericSetting& n : qz_tone::kNumericSettings)
    if (rowSliders[n.dialogRow] == &s) return n;
  return qz_tone::kNumericSettings[0];  // every slider has its row
}

std::string SettingForm::FormatFor(const ui::Slider& s, int v) const {
  return qz_tone::ShownText(SettingOf(s), v);
}

void SettingForm::SetParams() {
  for (const qz_tone::NumericSetting& n : qz_tone::kNumericSettings) {
    const int value = int(settings_.*n.field);
    rowBoxes[n.dialogRow]->SetText(qz_tone::ShownText(n, value));
    rowSliders[n.dialogRow]->SetValue(value);
  }
  for (const qz_tone::FlagSetting& f : qz_tone::kFlagSettings)
    rowChecks[f.dialogRow]->SetChecked(settings_.*f.field == 1);
}

void SettingForm::OnTrackChanged(ui::Control* sender, const ui::EventArgs&) {
  auto* s = static_cast<ui::Slider*>(sender);
  BoxOf(*s).SetText(FormatFor(*s, s->Value()));
}

void SettingForm::OnTrackMouseUp(ui::Control*, const ui::MouseEventArgs& e) {
  if (e.button == ui::MouseButton::Left) UpdateConfigData(RedrawIfChanged);
}

void SettingForm::OnKillTextFocus(ui::Control* sender, const ui::EventArgs&) {
  auto* box = static_cast<ui::TextBox*>(sender);
  ui::Slider& s = SliderOf(*box);
  const std::string& text = box->Text();

  // The candidate slider value; text that cannot be read leaves the slider's.
  // Tenths are read as decimals, in single precision, and truncated; the
  // other settings are whole numbers.
  int64_t v = s.Value();
  const qz_tone::NumericSetting& n = SettingOf(s);
  if (n.perShownUnit == 10) {
    if (auto x = ReadSingle(text))
      v = TruncateToSlider((double(*x) + double(n.shownZero) / 10.0) * 10.0);
  } else {
    if (auto x = ReadWhole(text)) v = int64_t(*x) + int64_t(n.shownZero);
  }

  if (v >= s.Minimum() && v <= s.Maximum())
    s.SetValue(int(v));  // a change rewrites the box; an equal value keeps the typed text
  else
    box->SetText(FormatFor(s, s.Value()));
  UpdateConfigData(RedrawIfChanged);
}

void SettingForm::comboType_SelectedIndexChanged(ui::Control*, const ui::EventArgs&) {
  const int index = comboType.SelectedIndex();
  if (index <= 0) return;
  const auto& presets = *std::static_pointer_cast<PresetTable>(comboType.UserData());
  const uint32_t entry = uint32_t(presets[size_t(index - 1)]);
  trackLines.SetValue(int(entry >> 16));
  trackRate.SetValue(int(entry & 0xFFFF));
  UpdateConfigData(RedrawIfChanged);
}

void SettingForm::OnCheckChanged(ui::Control* sender, const ui::EventArgs&) {
  // While the dialog is being built there is no window yet and no preview:
  // SetParams' ticks must not store anything.
  if (sender->IsHandleCreated()) UpdateConfigData(RedrawIfChanged);
}

void SettingForm::buttonOK_Click(ui::Control*, const ui::EventArgs&) {
  UpdateConfigData(RedrawNone);
  SetModalResult(ui::DialogResult::OK);
  Close();
}

void SettingForm::buttonCancel_Click(ui::Control*, const ui::EventArgs&) {
  SetModalResult(ui::DialogResult::Cancel);
  Close();
}

}  // namespace VTLines
