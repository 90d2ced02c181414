// The start step's view of the settings dialog.
#pragma once

#include "plugin/globals.h"

enum class DialogOutcome {
  OK,      // the user confirmed; `config` holds the dialog's values
  Cancel,  // cancelled or closed
  Failed,  // the host gave no preview buffer; the result and the host's
           // error string are already set, and no dialog was shown
};

// Builds the dialog (which requests the preview window from the host), shows
// it modally owned by `owner` and destroys it before returning.
DialogOutcome RunSettingsDialog(const WindowWrapper& owner);
