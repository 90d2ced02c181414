// What a program asks of the window system beside its controls: an
// information box, the screens, where a form's window lies and moving it,
// the system's face colour. One implementation per back end
// (window_services_win32.cpp; window_services_headless.cpp, whose window
// system a test sets up through headless.h). Positions are pixels on
// screen unless named otherwise.
#pragma once

#include <string>
#include <vector>

#include "ui/geometry.h"

namespace ui {

class Form;

// A modal information box with a single OK button, owned by `owner`'s
// window; returns when the user has dismissed it. Timer ticks and other
// messages keep arriving meanwhile. Texts are UTF-8.
void ShowInformation(const Form& owner, const std::string& text, const std::string& caption);

// The full bounds of every display screen, task bars included.
std::vector<Rect> ScreenBounds();
// A point of `form`'s client area (pixels) on screen.
Point ClientToScreen(const Form& form, Point p);
// The outer rectangle of `form`'s window.
Rect WindowBounds(const Form& form);
// Moves the outer top-left corner of `form`'s window to `topLeft`, keeping
// its size, its place among the windows and the focus.
void MoveWindowTo(const Form& form, Point topLeft);

// The system colour of the faces of dialog controls (opaque).
Color FaceColor();

}  // namespace ui
