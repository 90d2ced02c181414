// A thin widget layer for the plug-in's one dialog.
//
// The controls are plain objects that hold their state (text, value, ticks,
// selection, colour) whether or not a window exists for them, in the manner
// of a desktop toolkit: a form and its controls are built and filled before
// the form is shown, and a back end creates the native windows from that
// state when the form goes on screen. Each control raises its events with the
// semantics the dialog relies on:
//   - a slider raises ValueChanged whenever its value changes, whether the
//     user or the program changed it, and MouseUp with the released button;
//   - a text box raises FocusLeave when the focus leaves it;
//   - a check box raises CheckedChanged on every change and knows whether its
//     window exists yet (IsHandleCreated);
//   - a drop-down list raises SelectedIndexChanged on every change of its
//     selection, also when the program selects;
//   - a form has a modal result and raises Closing when it starts to close.
//
// Positions and sizes are given in the base units of a dialog font whose
// average character cell is 6 x 12 pixels; the back end scales them by the
// font it really uses (Scale()). It chooses that font once the form's texts
// are set, the first time the form's pixel geometry is asked for: a face that
// can show every text, sized for the screen the form opens on.
//
// Back ends: Win32 common controls (the product, *_win32.cpp) and a headless
// one for native tests (headless.h). Nothing here includes platform headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.h"

namespace ui {

class Control;
class Form;

struct EventArgs {};

enum class MouseButton { None, Left, Right, Middle, XButton1, XButton2 };
struct MouseEventArgs : EventArgs {
  MouseButton button = MouseButton::None;
};

struct CancelEventArgs : EventArgs {
  bool cancel = false;
};

// A multicast event; handlers get the sending control and the arguments.
template <class Args>
class Event {
 public:
  using Handler = std::function<void(Control* sender, const Args& e)>;
  void operator+=(Handler h) { handlers_.push_back(std::move(h)); }
  void Raise(Control* sender, const Args& e) const {
    // A handler may attach further handlers; iterate over a copy.
    const auto handlers = handlers_;
    for (const auto& h : handlers) h(sender, e);
  }

 private:
  std::vector<Handler> handlers_;
};

// The font measurement that all base-unit geometry is scaled by.
struct FontScale {
  int cx = 6;    // average character width of the dialog font
  int cy = 12;   // character cell height of the dialog font
  int dpi = 96;  // the pixels per inch the font was sized for
};

enum class ControlKind {
  Label,
  Separator,  // a label drawn as an etched horizontal line
  GroupBox,
  Button,
  ColorButton,  // a push button painted in its background colour
  CheckBox,
  TextBox,
  Slider,
  ComboBox,
  PictureBox,
  ProgressBar,
};

enum class TextAlign { Left, Right, MiddleLeft };

class Control {
 public:
  Control(ControlKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }

  // Geometry in base units, relative to the parent (the form or a group box).
  void SetBounds(Rect r) { bounds_ = r; }
  Rect Bounds() const { return bounds_; }
  Control* Parent() const { return parent_; }
  int TabIndex() const { return tabIndex_; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on) { tabStop_ = on; }
  int Id() const { return id_; }
  Form* OwnerForm() const { return form_; }

  // Bounds in base units relative to the form's client area.
  Rect FormBounds() const;
  // Bounds in pixels relative to the form's client area, at the form's font.
  Rect PixelBounds() const;

  const std::string& Text() const { return text_; }  // UTF-8
  void SetText(const std::string& text);

  TextAlign Align() const { return align_; }
  void SetAlign(TextAlign a) { align_ = a; }

  // Whether the native window of this control exists (the form is on screen).
  bool IsHandleCreated() const { return handle_ != 0; }
  intptr_t Handle() const { return handle_; }

  // Asks for a repaint.
  void Invalidate();

  // For back ends: the native window, and user input that changed the text.
  void AttachHandle(intptr_t h) { handle_ = h; }
  void DetachHandle() { handle_ = 0; }
  void SetTextFromUser(const std::string& text);

 protected:
  virtual void OnTextChangedByUser() {}

 private:
  friend class Form;
  ControlKind kind_;
  std::string name_;
  Rect bounds_;
  Control* parent_ = nullptr;
  Form* form_ = nullptr;
  int tabIndex_ = 0;
  bool tabStop_ = true;
  int id_ = 0;
  std::string text_;
  TextAlign align_ = TextAlign::Left;
  intptr_t handle_ = 0;
};

class Label : public Control {
 public:
  explicit Label(std::string name) : Control(ControlKind::Label, std::move(name)) {
    SetTabStop(false);
  }
};

class Separator : public Control {
 public:
  explicit Separator(std::string name) : Control(ControlKind::Separator, std::move(name)) {
    SetTabStop(false);
  }
};

class GroupBox : public Control {
 public:
  explicit GroupBox(std::string name) : Control(ControlKind::GroupBox, std::move(name)) {
    SetTabStop(false);
  }
};

class Button : public Control {
 public:
  explicit Button(std::string name, ControlKind kind = ControlKind::Button)
      : Control(kind, std::move(name)) {}
  Event<EventArgs> Click;
  // The user (or a test) pressed the button. Text typed into a box and not
  // yet committed by leaving the box is committed first, so that a click
  // reached without a focus change acts on what the user sees.
  void PerformClick();
};

// The colour swatch: a push button painted in its background colour.
class ColorButton : public Button {
 public:
  explicit ColorButton(std::string name) : Button(std::move(name), ControlKind::ColorButton) {}
  Color BackColor() const { return back_; }
  void SetBackColor(Color c);

 private:
  Color back_ = kBlack;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string name) : Control(ControlKind::CheckBox, std::move(name)) {}
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  Event<EventArgs> CheckedChanged;
  void SetCheckedFromUser(bool on);

 private:
  void Change(bool on, bool push);
  bool checked_ = false;
};

class TextBox : public Control {
 public:
  explicit TextBox(std::string name) : Control(ControlKind::TextBox, std::move(name)) {}
  Event<EventArgs> FocusLeave;
  // Raised by the back end when the focus leaves the box.
  void RaiseFocusLeave();
  // Text typed since the focus last left the box.
  bool HasPendingEdit() const { return pending_; }

 protected:
  void OnTextChangedByUser() override { pending_ = true; }

 private:
  bool pending_ = false;
};

class Slider : public Control {
 public:
  explicit Slider(std::string name) : Control(ControlKind::Slider, std::move(name)) {}
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  int Value() const { return value_; }
  // The value is brought into the new range (raising ValueChanged if it moves).
  void SetRange(int minimum, int maximum);
  // Values outside the range are clamped to it.
  void SetValue(int v);
  Event<EventArgs> ValueChanged;
  Event<MouseEventArgs> MouseUp;
  // For back ends: the user moved the slider; a mouse button was released.
  void SetValueFromUser(int v);
  void RaiseMouseUp(MouseButton b);

 private:
  void Change(int v, bool push);
  int min_ = 0;
  int max_ = 10;
  int value_ = 0;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(std::string name) : Control(ControlKind::ComboBox, std::move(name)) {}
  void AddItem(std::string text);
  const std::vector<std::string>& Items() const { return items_; }
  int SelectedIndex() const { return selected_; }  // -1: none
  void SetSelectedIndex(int index);
  Event<EventArgs> SelectedIndexChanged;
  // Data the owner attaches to the list.
  void SetUserData(std::shared_ptr<void> data) { userData_ = std::move(data); }
  const std::shared_ptr<void>& UserData() const { return userData_; }
  void SetSelectedIndexFromUser(int index);

 private:
  void Change(int index, bool push);
  std::vector<std::string> items_;
  int selected_ = -1;
  std::shared_ptr<void> userData_;
};

// A 24-bit RGB bitmap owned by the program, drawn into through a native
// device context. Created by the back end.
class Bitmap {
 public:
  Bitmap(int width, int height);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  int Width() const { return width_; }
  int Height() const { return height_; }
  intptr_t Handle() const { return handle_; }

 private:
  int width_;
  int height_;
  intptr_t handle_;
};

// A native drawing context for a bitmap, released at the end of its scope.
class DrawingSurface {
 public:
  explicit DrawingSurface(Bitmap& bmp);
  ~DrawingSurface();
  DrawingSurface(const DrawingSurface&) = delete;
  DrawingSurface& operator=(const DrawingSurface&) = delete;
  // The platform context (an HDC on Windows) whose 0,0 is the bitmap's
  // top-left pixel.
  void* Context() const { return context_; }

 private:
  Bitmap& bmp_;
  void* context_;
};

class PictureBox : public Control {
 public:
  explicit PictureBox(std::string name) : Control(ControlKind::PictureBox, std::move(name)) {}
  // Not owned; the owner keeps it alive while it is shown.
  void SetImage(Bitmap* bmp) {
    image_ = bmp;
    Invalidate();
  }
  Bitmap* Image() const { return image_; }

 private:
  Bitmap* image_ = nullptr;
};

class ProgressBar : public Control {
 public:
  explicit ProgressBar(std::string name) : Control(ControlKind::ProgressBar, std::move(name)) {}
  int Maximum() const { return max_; }
  int Value() const { return value_; }
  void SetMaximum(int m);
  void SetValue(int v);

 private:
  int max_ = 100;
  int value_ = 0;
};

enum class DialogResult { None, OK, Cancel };

class Form {
 public:
  Form();
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& Name() const { return name_; }
  void SetText(std::string title) { title_ = std::move(title); }
  const std::string& Text() const { return title_; }
  void SetClientSize(Size s) { client_ = s; }
  Size ClientSize() const { return client_; }  // base units
  Size PixelClientSize() const;

  // Adds a control to the form (parent none) or to a group box, with its tab
  // index within that parent. Call in the order the controls should be
  // created; the back end creates them in tab order, containers first.
  void Add(Control& c, Control* parent, int tabIndex);
  // Controls in creation order: by tab index, each container followed by its
  // children. Ids are given in that order, from kFirstControlId on.
  const std::vector<Control*>& Controls() const { return ordered_; }
  static constexpr int kFirstControlId = 1000;

  // The native window the form will be shown over (0: none): the screen it
  // is on decides the size of the font. Set it before the geometry is used.
  void SetOwnerWindow(intptr_t owner) { owner_ = owner; }
  intptr_t OwnerWindow() const { return owner_; }

  // The font measurement, made on first use (see the top of this file).
  const FontScale& Scale() const;
  int ScaleX(int x) const;
  int ScaleY(int y) const;
  // The form's own texts: its title, the texts of its controls other than
  // text boxes, and list items.
  std::vector<std::string> Texts() const;

  // For back ends: the form moved to a screen of another pixel density and
  // is laid out again at `s`; once its windows are in their new places, the
  // back end raises ScaleChanged.
  void Rescale(FontScale s);
  Event<EventArgs> ScaleChanged;

  DialogResult ModalResult() const { return result_; }
  void SetModalResult(DialogResult r) { result_ = r; }

  // Raised by the back end once the form's windows exist, before it shows.
  Event<EventArgs> HandleCreated;
  // Raised when the form starts to close; a handler may cancel.
  Event<CancelEventArgs> Closing;
  // Starts closing: raises Closing, then ends the modal loop unless a handler
  // cancelled. A close without a modal result ends with Cancel.
  void Close();
  bool IsClosed() const { return closed_; }

  bool IsHandleCreated() const { return handle_ != 0; }
  intptr_t Handle() const { return handle_; }
  bool Visible() const { return IsHandleCreated() && !closed_; }

  // Shows the form modally, owned by the native window `owner` (0: none),
  // and returns its modal result. A form closed before it was shown is not
  // shown and returns its result at once.
  DialogResult ShowDialog(intptr_t owner);

  // Commits the text of every box with an uncommitted edit (see Button).
  void CommitPendingEdits();

  // For back ends.
  void AttachHandle(intptr_t h) { handle_ = h; }
  void DetachHandle() { handle_ = 0; }
  void* backendData = nullptr;

 private:
  void Order();
  std::string name_;
  std::string title_;
  Size client_;
  intptr_t owner_ = 0;
  mutable FontScale scale_;
  mutable bool measured_ = false;
  struct Entry {
    Control* c;
    Control* parent;
    int tabIndex;
    int seq;
  };
  std::vector<Entry> entries_;
  std::vector<Control*> ordered_;
  DialogResult result_ = DialogResult::None;
  bool closed_ = false;
  bool closing_ = false;
  intptr_t handle_ = 0;
};

}  // namespace ui
