// The banner of the settings dialog, as the entry point hands it to the
// dialog (DialogContext::banner): the dialog is the banner's site, over the
// widget layer, and owns what this returns.
#pragma once

#include <memory>

#include "dialog/settings_dialog.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

namespace qz_banner {

// Starts the banner in `form`'s area `bounds` (base units): the site, the
// panel and its first request. A build without a banner address returns a
// banner that does nothing.
std::unique_ptr<VTLines::DialogBanner> StartDialogBanner(ui::Form& form, ui::Rect bounds);

}  // namespace qz_banner
