// Without a window system there is nothing to show; the native build answers
// the about selector as the Windows build does, without a box.
#include "plugin/about.h"

void ShowAboutBox(const WindowWrapper&) {}
