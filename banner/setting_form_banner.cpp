// The banner's part of the settings dialog.
#include "dialog/setting_form.h"

namespace VTLines {

void SettingForm::StartAdvertise() {}

}  // namespace VTLines
