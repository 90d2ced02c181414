// Keeping the banner within reach on the desktop.
#pragma once

#include <vector>

#include "ui/geometry.h"

namespace qz_banner {

// The rectangle spanned by all screens, widened to contain the origin.
ui::Rect DesktopRect(const std::vector<ui::Rect>& screens);

// Where the dialog goes so that the banner stays on the desktop. `reference`
// is the banner's reference point on screen, `banner` its size (only width
// and height are read), `dialog` the dialog's outer rectangle. The banner may
// overhang the desktop by 100 pixels horizontally and 10 vertically before
// the dialog is moved back to the desktop's edge; the four tests are made
// against the same reference point, a later move overriding an earlier one on
// the same axis. Returns the dialog's new top-left (its old one when nothing
// moves).
ui::Point KeepOnDesktop(const ui::Rect& desktop, ui::Point reference, const ui::Rect& banner,
                        const ui::Rect& dialog);

}  // namespace qz_banner
