// The about message, owned by the host's main window.
#pragma once

#include "plugin/globals.h"

// Shows the modal about message; `owner` may wrap 0 (no owner).
void ShowAboutBox(const WindowWrapper& owner);
