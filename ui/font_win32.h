// The dialog font of the Win32 back end: which face, at which size.
//
// The layout was made for "MS UI Gothic" with a 6 x 12 cell at 96 pixels per
// inch. The font is sized for the pixel density of the screen the dialog
// opens on, and its face is the first of these that can show every
// character of the dialog's texts:
//   1. "MS UI Gothic";
//   2. "Yu Gothic UI", "Meiryo UI", "MS Gothic" (the Japanese UI faces that
//      Windows installations carry when "MS UI Gothic", an optional font on
//      non-Japanese systems, is missing);
//   3. any other installed face with the Shift-JIS character set, in the
//      order of their names (vertical "@" faces excluded);
//   4. the system's message font, whatever it can show.
// A face counts only when the system really gives it (not a substitute under
// another name) and it has a glyph for every character.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/widgets.h"

namespace ui::win32 {

// The pixel density a dialog owned by `owner` is laid out for: in a
// per-monitor-aware thread that of the owner's screen; otherwise what GDI
// gives the thread (the system's density in a system-aware process, 96 in an
// unaware one, which Windows stretches as a whole).
int DialogDpi(HWND owner);
// The density Windows keeps for a window of a per-monitor-aware thread, or
// 0 where the system does not scale windows per monitor.
int PerMonitorDpi(HWND window);

struct DialogFont {
  HFONT font = nullptr;
  std::wstring face;         // the face the system gave
  bool coversTexts = false;  // every character of the texts has a glyph
};

// The font for `texts` (UTF-8) at `dpi`, chosen as described above. The
// caller deletes it with DeleteDialogFont.
DialogFont CreateDialogFont(const std::vector<std::string>& texts, int dpi);
void DeleteDialogFont(HFONT font);

// The average width of the Latin letters and the cell height of `font`, as
// dialog units are measured, and the density it was made for.
FontScale Measure(HFONT font, int dpi);

// Whether `font` has a glyph for every character of `text`.
bool HasGlyphs(HFONT font, const std::wstring& text);

// Tells the dialog manager (Windows 10 1703 and later) to leave the
// dialog's size, fonts and controls alone on a change of density.
void KeepDialogFromScaling(HWND dialog);

// Window frame size for a client size at `dpi` (AdjustWindowRectExForDpi
// where the system has it).
RECT FrameFor(HWND window, SIZE client, int dpi);

}  // namespace ui::win32
