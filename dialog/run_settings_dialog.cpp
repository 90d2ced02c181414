// The start step's entry to the settings dialog.
#include "dialog/setting_form.h"
#include "settings_dialog.h"

DialogOutcome RunSettingsDialog(const WindowWrapper& owner) {
  VTLines::SettingForm form;
  if (form.IsFailed()) return DialogOutcome::Failed;
  return form.ShowDialog(owner.Handle()) == ui::DialogResult::OK ? DialogOutcome::OK
                                                                 : DialogOutcome::Cancel;
}
