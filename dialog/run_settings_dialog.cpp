// The start step's entry to the settings dialog.
#include "dialog/setting_form.h"
#include "dialog/settings_dialog.h"
#include "plugin/host_api.h"
#include "ui/widgets.h"

namespace VTLines {

DialogOutcome RunSettingsDialog(const DialogContext& context) {
  SettingForm form(context);
  if (form.IsFailed()) return DialogOutcome::Failed;
  const ui::DialogResult result = form.ShowDialog(HostWindowOf(context.record->platformData));
  // A preview window asked for again on screen (the dialog moved to a screen
  // of another density) that the host could not deliver ends the dialog too.
  if (form.IsFailed()) return DialogOutcome::Failed;
  return result == ui::DialogResult::OK ? DialogOutcome::OK : DialogOutcome::Cancel;
}

}  // namespace VTLines
