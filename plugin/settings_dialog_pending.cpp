// Until the settings dialog is built, a start step that would show it ends as
// a cancelled run. The dialog's own RunSettingsDialog replaces this file.
#include "settings_dialog.h"

DialogOutcome RunSettingsDialog(const WindowWrapper&) { return DialogOutcome::Cancel; }
