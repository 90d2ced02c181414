// The settings dialog as the start step runs it: everything the dialog works
// on comes in one context that the entry point makes, so that the dialog
// knows no process-wide state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "plugin/host_api.h"
#include "settings/config.h"
#include "ui/widgets.h"

namespace VTLines {

// The banner below the dialog's separator, as the dialog holds it: made
// once the layout is built and destroyed before the dialog's controls.
class DialogBanner {
 public:
  virtual ~DialogBanner() = default;
};

// Makes the banner in `form`'s area `bounds` (base units), or returns null
// for a dialog without one.
using BannerStart = std::function<std::unique_ptr<DialogBanner>(ui::Form& form, ui::Rect bounds)>;

struct DialogContext {
  FilterRecord* record = nullptr;  // the host's record of the call
  int16_t* result = nullptr;       // the call's result, set when the dialog fails
  // Shown when the dialog opens, every change stored here; on Cancel the
  // caller discards it.
  qz_tone::tagConfig* settings = nullptr;
  BannerStart banner;  // none: no banner
  // The threads the previews render on (RenderOptions::threads; 0: chosen
  // by the preview's size).
  int32_t renderThreads = 0;
};

enum class DialogOutcome {
  OK,      // the user confirmed; the context's settings hold the dialog's values
  Cancel,  // cancelled or closed
  Failed,  // the host gave no preview buffer; the result and the host's
           // error string are already set, and no dialog was shown
};

// Builds the dialog (which requests the preview window from the host), shows
// it modally owned by the host's window and destroys it before returning.
DialogOutcome RunSettingsDialog(const DialogContext& context);

}  // namespace VTLines
