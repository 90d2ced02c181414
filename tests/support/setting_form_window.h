// The settings dialog as the tests find and operate it from outside: its
// caption and the control ids of its windows. The widget layer numbers the
// controls in creation order from ui::Form::kFirstControlId; the headless
// dialog tests check these ids against the dialog's controls.
#pragma once

namespace qztest {

// The settings dialog's caption.
inline constexpr wchar_t kDialogCaption[] = L"Kemaro - 線トーン：PR Edition";

}  // namespace qztest

namespace VTLines::ids {

enum : int {
  pctPreview = 1000,
  progressBar,
  buttonColor,
  buttonOK,
  buttonCancel,
  groupType,
  labelType,
  comboType,
  labelLines,
  textLines,
  trackLines,
  labelRate,
  textRate,
  trackRate,
  labelAngle,
  textAngle,
  trackAngle,
  groupStart,
  textStart,
  trackStart,
  groupOption,
  checkAntiArias,
  checkMoire,
  labelSep,
};

}  // namespace VTLines::ids
