// Without a window system there is nothing to show; the native build answers
// the about selector as the Windows build does, without a box.
#include "plugin/about.h"

#include "plugin/globals.h"

void ShowAboutBox(const WindowWrapper&) {}
