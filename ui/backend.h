// What the portable widget layer asks of a back end. Each back end (Win32,
// headless) implements every function once; the build picks one.
#pragma once

#include <cstdint>

#include "ui/widgets.h"

namespace ui::backend {

// Chooses the font the back end lays `form` out with, for the form's texts
// and the screen of its owner window, and measures it.
FontScale MeasureDialogFont(const Form& form);

// Creates the form's windows, runs its modal loop until EndModal and destroys
// the windows again. Returns the form's modal result.
DialogResult RunModal(Form& form, intptr_t owner);
// Ends the modal loop of a form that is on screen.
void EndModal(Form& form);

// A control's state changed from the program; its window exists.
void PushText(Control& c);
void PushState(Control& c);  // value, range, ticks, items, selection, colour
void Invalidate(Control& c);

intptr_t CreateBitmap(int width, int height);
void DestroyBitmap(intptr_t bmp);
void* BeginDraw(Bitmap& bmp);
void EndDraw(Bitmap& bmp, void* context);

}  // namespace ui::backend
