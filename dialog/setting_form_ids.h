// The control ids of the settings dialog's windows, for programs that find
// and operate the dialog from outside (tests, automation). The widget layer
// numbers the controls in creation order from ui::Form::kFirstControlId.
#pragma once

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
