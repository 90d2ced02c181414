// The Win32 back end of the widget layer: a modal dialog from an in-memory
// template without controls, whose controls are created from the portable
// objects in WM_INITDIALOG and laid out in pixels from their base units.
//
// Nothing thrown may unwind through Win32 (on i686 that ends the process):
// every window procedure and subclass body catches, ends the dialog with
// Cancel and lets the modal loop return normally.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "text/utf.h"
#include "ui/backend.h"
#include "ui/font_win32.h"
#include "ui/module_win32.h"

namespace ui {
namespace {

using qztext::Narrow;
using qztext::Wide;
using win32::ThisModule;

constexpr wchar_t kControlProp[] = L"qz.control";
constexpr wchar_t kProcProp[] = L"qz.proc";
constexpr INT_PTR kEndOK = 1;
constexpr INT_PTR kEndCancel = 2;
// Sent to the windows of a per-monitor-aware thread when the density of
// their screen changes (Windows 8.1 and later).
constexpr UINT kWmDpiChanged = 0x02E0;

std::string WindowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring w(size_t(n) + 1, L'\0');
  GetWindowTextW(h, w.data(), n + 1);
  w.resize(size_t(n));
  return Narrow(w);
}

HWND H(intptr_t h) { return reinterpret_cast<HWND>(h); }
HWND H(const Control& c) { return H(c.Handle()); }

void InitControls() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}

struct DialogState {
  Form* form = nullptr;
  HFONT font = nullptr;
  bool pushing = false;  // the program is setting a window's state
  std::map<HWND, Control*> controls;
};

DialogState* StateOf(HWND dlg) {
  return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dlg, DWLP_USER));
}

// Something threw inside a window procedure: end the dialog as cancelled.
void Abandon(HWND dlg) {
  if (DialogState* st = StateOf(dlg)) st->form->SetModalResult(DialogResult::Cancel);
  EndDialog(dlg, kEndCancel);
}

MouseButton ReleasedButton(UINT msg, WPARAM wp) {
  switch (msg) {
    case WM_LBUTTONUP:
      return MouseButton::Left;
    case WM_RBUTTONUP:
      return MouseButton::Right;
    case WM_MBUTTONUP:
      return MouseButton::Middle;
    case WM_XBUTTONUP:
      return GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? MouseButton::XButton1 : MouseButton::XButton2;
    default:
      return MouseButton::None;
  }
}

// Sliders are subclassed for their mouse-up event, raised after the slider
// itself has handled the release (its last position is already reported).
LRESULT CALLBACK SliderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kProcProp));
  const LRESULT r = CallWindowProcW(old, h, msg, wp, lp);
  try {
    const MouseButton b = ReleasedButton(msg, wp);
    if (b != MouseButton::None) {
      if (auto* s = static_cast<Slider*>(GetPropW(h, kControlProp))) s->RaiseMouseUp(b);
    }
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      RemovePropW(h, kProcProp);
      RemovePropW(h, kControlProp);
    }
  } catch (...) {
    Abandon(GetParent(h));
  }
  return r;
}

struct WindowClass {
  const wchar_t* cls;
  DWORD style;
  DWORD exStyle;
};

WindowClass ClassOf(const Control& c) {
  switch (c.Kind()) {
    case ControlKind::Label:
      return {
          L"STATIC",
          DWORD(SS_NOPREFIX | SS_LEFT | (c.Align() == TextAlign::MiddleLeft ? SS_CENTERIMAGE : 0)),
          0};
    case ControlKind::Separator:
      return {L"STATIC", SS_LEFT, WS_EX_STATICEDGE};
    case ControlKind::GroupBox:
      return {L"BUTTON", BS_GROUPBOX, 0};
    case ControlKind::Button:
      return {L"BUTTON", BS_PUSHBUTTON, 0};
    case ControlKind::ColorButton:
      return {L"BUTTON", BS_OWNERDRAW, 0};
    case ControlKind::CheckBox:
      return {L"BUTTON", BS_AUTOCHECKBOX, 0};
    case ControlKind::TextBox:
      return {L"EDIT", DWORD(ES_AUTOHSCROLL | (c.Align() == TextAlign::Right ? ES_RIGHT : ES_LEFT)),
              WS_EX_CLIENTEDGE};
    case ControlKind::Slider:
      return {TRACKBAR_CLASSW, TBS_HORZ | TBS_NOTICKS, 0};
    case ControlKind::ComboBox:
      return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, 0};
    case ControlKind::PictureBox:
      return {L"STATIC", SS_OWNERDRAW | WS_BORDER, 0};
    case ControlKind::ProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
  }
  return {L"STATIC", 0, 0};
}

// A control's window rectangle at the form's scale.
Rect WindowBounds(const Control& c) {
  Rect r = c.PixelBounds();
  if (c.Kind() == ControlKind::ComboBox) r.height += c.OwnerForm()->ScaleY(12) * 12;  // the list
  return r;
}

void CreateControls(HWND dlg, DialogState& st) {
  Form& form = *st.form;
  for (Control* c : form.Controls()) {
    const WindowClass wc = ClassOf(*c);
    const Rect r = WindowBounds(*c);
    DWORD style = WS_CHILD | WS_VISIBLE | wc.style;
    if (c->TabStop()) style |= WS_TABSTOP;
    const std::wstring text = Wide(c->Text());
    HWND h = CreateWindowExW(wc.exStyle, wc.cls, text.c_str(), style, r.x, r.y, r.width, r.height,
                             dlg, reinterpret_cast<HMENU>(INT_PTR(c->Id())), ThisModule(), nullptr);
    if (!h) continue;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
    st.controls[h] = c;
    c->AttachHandle(reinterpret_cast<intptr_t>(h));
    if (c->Kind() == ControlKind::Slider) {
      SetPropW(h, kControlProp, c);
      SetPropW(h, kProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SliderProc));
    }
    backend::PushState(*c);
  }
}

// Centred on the owner, kept inside the work area of the owner's monitor.
void CentreOnOwner(HWND dlg) {
  RECT wr;
  GetWindowRect(dlg, &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  HWND owner = GetWindow(dlg, GW_OWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : dlg, MONITOR_DEFAULTTOPRIMARY), &mi);
  RECT ref = mi.rcWork;
  if (owner) GetWindowRect(owner, &ref);
  int x = ref.left + (ref.right - ref.left - w) / 2;
  int y = ref.top + (ref.bottom - ref.top - h) / 2;
  if (x + w > mi.rcWork.right) x = mi.rcWork.right - w;
  if (y + h > mi.rcWork.bottom) y = mi.rcWork.bottom - h;
  if (x < mi.rcWork.left) x = mi.rcWork.left;
  if (y < mi.rcWork.top) y = mi.rcWork.top;
  SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Gives the dialog the frame of its client size at the form's scale, at
// `place` (screen coordinates) or where it is.
void SizeToClient(HWND dlg, const Form& form, const RECT* place) {
  const Size client = form.PixelClientSize();
  const RECT r = win32::FrameFor(dlg, SIZE{client.width, client.height}, form.Scale().dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!place) flags |= SWP_NOMOVE;
  SetWindowPos(dlg, nullptr, place ? place->left : 0, place ? place->top : 0, r.right - r.left,
               r.bottom - r.top, flags);
}

struct ForeignChildren {
  HWND dlg;
  const DialogState* st;
  std::vector<std::pair<HWND, RECT>> found;
};

BOOL CALLBACK AddForeignChild(HWND h, LPARAM p) {
  try {
    auto& f = *reinterpret_cast<ForeignChildren*>(p);
    if (GetParent(h) != f.dlg || f.st->controls.count(h)) return TRUE;
    RECT r{};
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, f.dlg, reinterpret_cast<POINT*>(&r), 2);
    f.found.emplace_back(h, r);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// The dialog moved to a screen of another density (or was placed on one):
// a font for it, every window at its new size, then the form is told.
// Windows that others placed on the dialog (the banner's view) keep their
// place in proportion.
void Relayout(HWND dlg, DialogState& st, int dpi, const RECT* suggested) {
  Form& form = *st.form;
  const FontScale before = form.Scale();
  ForeignChildren foreign{dlg, &st, {}};
  EnumChildWindows(dlg, &AddForeignChild, reinterpret_cast<LPARAM>(&foreign));
  const win32::DialogFont font = win32::CreateDialogFont(form.Texts(), dpi);
  form.Rescale(win32::Measure(font.font, dpi));
  const FontScale& after = form.Scale();
  for (auto& [h, r] : foreign.found) {
    const auto x = [&](LONG v) { return LONG(MulDiv(v, after.cx, before.cx)); };
    const auto y = [&](LONG v) { return LONG(MulDiv(v, after.cy, before.cy)); };
    SetWindowPos(h, nullptr, x(r.left), y(r.top), x(r.right) - x(r.left), y(r.bottom) - y(r.top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font.font), FALSE);
  SizeToClient(dlg, form, suggested);
  for (Control* c : form.Controls()) {
    if (!c->IsHandleCreated()) continue;
    const Rect r = WindowBounds(*c);
    SetWindowPos(H(*c), nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(H(*c), WM_SETFONT, reinterpret_cast<WPARAM>(font.font), TRUE);
  }
  win32::DeleteDialogFont(st.font);
  st.font = font.font;
  InvalidateRect(dlg, nullptr, TRUE);
  form.ScaleChanged.Raise(nullptr, EventArgs{});
}

void InitDialog(HWND dlg, DialogState& st) {
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&st));
  st.form->AttachHandle(reinterpret_cast<intptr_t>(dlg));
  SetWindowTextW(dlg, Wide(st.form->Text()).c_str());
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);

  SizeToClient(dlg, *st.form, nullptr);
  // The layout follows a change of density itself (Relayout): the dialog
  // manager of newer Windows must not scale the windows a second time.
  win32::KeepDialogFromScaling(dlg);
  CreateControls(dlg, st);
  CentreOnOwner(dlg);
  // Where Windows keeps a density per screen, the owner's screen decided the
  // font; the dialog may still have landed on another one.
  const int dpi = win32::PerMonitorDpi(dlg);
  if (dpi && dpi != st.form->Scale().dpi) Relayout(dlg, st, dpi, nullptr);
  st.form->HandleCreated.Raise(nullptr, EventArgs{});
}

void DrawSwatch(const DRAWITEMSTRUCT& di, const ColorButton& b) {
  RECT r = di.rcItem;
  const Color c = b.BackColor();
  // The empty colour (a document mode without a display colour) shows the
  // plain button face.
  if (c.IsEmpty()) {
    FillRect(di.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  } else {
    HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
    FillRect(di.hDC, &r, brush);
    DeleteObject(brush);
  }
  DrawEdge(di.hDC, &r, (di.itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (di.itemState & ODS_FOCUS) {
    InflateRect(&r, -4, -4);
    DrawFocusRect(di.hDC, &r);
  }
}

void DrawPicture(const DRAWITEMSTRUCT& di, const PictureBox& p) {
  RECT r = di.rcItem;
  FillRect(di.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  const Bitmap* bmp = p.Image();
  if (!bmp || !bmp->Handle()) return;
  HDC mem = CreateCompatibleDC(di.hDC);
  HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(bmp->Handle()));
  BitBlt(di.hDC, r.left, r.top, bmp->Width(), bmp->Height(), mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

bool IsPushButton(const Control* c) {
  return c && (c->Kind() == ControlKind::Button || c->Kind() == ControlKind::ColorButton);
}

void OnCommand(HWND dlg, DialogState& st, WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  const int code = HIWORD(wp);
  if (id == IDOK || id == IDCANCEL) {
    // Enter where no button has the focus, and Escape, do nothing: there is
    // no default or cancel button. Enter on the focused swatch clicks it.
    if (id == IDOK) {
      auto it = st.controls.find(GetFocus());
      if (it != st.controls.end() && IsPushButton(it->second))
        static_cast<Button*>(it->second)->PerformClick();
    }
    return;
  }
  auto it = st.controls.find(reinterpret_cast<HWND>(lp));
  if (it == st.controls.end()) return;
  Control* c = it->second;
  HWND h = reinterpret_cast<HWND>(lp);
  (void)dlg;
  switch (c->Kind()) {
    case ControlKind::Button:
    case ControlKind::ColorButton:
      if (code == BN_CLICKED) static_cast<Button*>(c)->PerformClick();
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED)
        static_cast<CheckBox*>(c)->SetCheckedFromUser(SendMessageW(h, BM_GETCHECK, 0, 0) ==
                                                      BST_CHECKED);
      break;
    case ControlKind::TextBox:
      if (code == EN_CHANGE && !st.pushing) c->SetTextFromUser(WindowText(h));
      if (code == EN_KILLFOCUS) static_cast<TextBox*>(c)->RaiseFocusLeave();
      break;
    case ControlKind::ComboBox:
      if (code == CBN_SELCHANGE)
        static_cast<ComboBox*>(c)->SetSelectedIndexFromUser(
            int(SendMessageW(h, CB_GETCURSEL, 0, 0)));
      break;
    default:
      break;
  }
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    if (msg == WM_INITDIALOG) {
      InitDialog(dlg, *reinterpret_cast<DialogState*>(lp));
      return TRUE;  // the focus goes to the first tab stop
    }
    DialogState* st = StateOf(dlg);
    if (!st) return FALSE;
    switch (msg) {
      case WM_COMMAND:
        OnCommand(dlg, *st, wp, lp);
        return TRUE;
      case WM_HSCROLL: {
        auto it = st->controls.find(reinterpret_cast<HWND>(lp));
        if (it != st->controls.end() && it->second->Kind() == ControlKind::Slider)
          static_cast<Slider*>(it->second)
              ->SetValueFromUser(int(SendMessageW(it->first, TBM_GETPOS, 0, 0)));
        return TRUE;
      }
      case WM_DRAWITEM: {
        const auto& di = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        auto it = st->controls.find(di.hwndItem);
        if (it == st->controls.end()) return FALSE;
        if (it->second->Kind() == ControlKind::ColorButton)
          DrawSwatch(di, *static_cast<ColorButton*>(it->second));
        else if (it->second->Kind() == ControlKind::PictureBox)
          DrawPicture(di, *static_cast<PictureBox*>(it->second));
        return TRUE;
      }
      case kWmDpiChanged:
        Relayout(dlg, *st, LOWORD(wp), reinterpret_cast<const RECT*>(lp));
        return TRUE;
      case WM_CLOSE:
        // The close box and the system close command end with Cancel.
        st->form->Close();
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    Abandon(dlg);
    return TRUE;
  }
}

std::map<HDC, HGDIOBJ> gSurfaces;

}  // namespace

namespace backend {

FontScale MeasureDialogFont(const Form& form) {
  const int dpi = win32::DialogDpi(H(form.OwnerWindow()));
  const win32::DialogFont f = win32::CreateDialogFont(form.Texts(), dpi);
  const FontScale s = win32::Measure(f.font, dpi);
  win32::DeleteDialogFont(f.font);
  return s;
}

DialogResult RunModal(Form& form, intptr_t owner) {
  InitControls();
  DialogState st;
  st.form = &form;
  st.font = win32::CreateDialogFont(form.Texts(), form.Scale().dpi).font;
  form.backendData = &st;

  // A template without controls: a fixed tool window with a small caption
  // and its close box, no minimise or maximise box, not in the task bar.
  struct alignas(4) Template {
    DLGTEMPLATE t;
    WORD menu, windowClass, title;
  } tmpl{};
  tmpl.t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  tmpl.t.dwExtendedStyle = WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

  const INT_PTR r = DialogBoxIndirectParamW(ThisModule(), &tmpl.t, H(owner), &DialogProc,
                                            reinterpret_cast<LPARAM>(&st));
  for (Control* c : form.Controls()) c->DetachHandle();
  form.DetachHandle();
  form.backendData = nullptr;
  win32::DeleteDialogFont(st.font);
  if (form.ModalResult() != DialogResult::None) return form.ModalResult();
  return r == kEndOK ? DialogResult::OK : DialogResult::Cancel;
}

void EndModal(Form& form) {
  if (form.IsHandleCreated())
    EndDialog(H(form.Handle()), form.ModalResult() == DialogResult::OK ? kEndOK : kEndCancel);
}

void PushText(Control& c) {
  auto* st = c.OwnerForm() ? static_cast<DialogState*>(c.OwnerForm()->backendData) : nullptr;
  if (st) st->pushing = true;
  SetWindowTextW(H(c), Wide(c.Text()).c_str());
  if (st) st->pushing = false;
}

void PushState(Control& c) {
  HWND h = H(c);
  switch (c.Kind()) {
    case ControlKind::Slider: {
      auto& s = static_cast<Slider&>(c);
      SendMessageW(h, TBM_SETRANGEMIN, FALSE, s.Minimum());
      SendMessageW(h, TBM_SETRANGEMAX, FALSE, s.Maximum());
      SendMessageW(h, TBM_SETPOS, TRUE, s.Value());
      break;
    }
    case ControlKind::CheckBox:
      SendMessageW(h, BM_SETCHECK,
                   static_cast<CheckBox&>(c).Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ComboBox: {
      auto& cb = static_cast<ComboBox&>(c);
      if (SendMessageW(h, CB_GETCOUNT, 0, 0) != LRESULT(cb.Items().size())) {
        SendMessageW(h, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : cb.Items())
          SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
      }
      SendMessageW(h, CB_SETCURSEL, WPARAM(cb.SelectedIndex()), 0);
      break;
    }
    case ControlKind::ProgressBar: {
      auto& p = static_cast<ProgressBar&>(c);
      SendMessageW(h, PBM_SETRANGE32, 0, p.Maximum());
      SendMessageW(h, PBM_SETPOS, WPARAM(p.Value()), 0);
      // The preview renders synchronously inside a handler: paint now, or
      // the bar would only show its final state.
      UpdateWindow(h);
      break;
    }
    case ControlKind::ColorButton:
    case ControlKind::PictureBox:
      InvalidateRect(h, nullptr, FALSE);
      break;
    default:
      break;
  }
}

void Invalidate(Control& c) { InvalidateRect(H(c), nullptr, FALSE); }

intptr_t CreateBitmap(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  return reinterpret_cast<intptr_t>(b);
}

void DestroyBitmap(intptr_t bmp) {
  if (bmp) DeleteObject(reinterpret_cast<HBITMAP>(bmp));
}

void* BeginDraw(Bitmap& bmp) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  gSurfaces[dc] = SelectObject(dc, reinterpret_cast<HBITMAP>(bmp.Handle()));
  return dc;
}

void EndDraw(Bitmap&, void* context) {
  auto dc = static_cast<HDC>(context);
  if (!dc) return;
  auto it = gSurfaces.find(dc);
  if (it != gSurfaces.end()) {
    SelectObject(dc, it->second);
    gSurfaces.erase(it);
  }
  DeleteDC(dc);
}

}  // namespace backend
}  // namespace ui
