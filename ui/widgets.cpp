// The portable half of the widget layer: control state and event semantics.
#include "ui/widgets.h"

#include <algorithm>

#include "ui/backend.h"

namespace ui {

Rect Control::FormBounds() const {
  Rect r = bounds_;
  for (const Control* p = parent_; p; p = p->parent_) {
    r.x += p->bounds_.x;
    r.y += p->bounds_.y;
  }
  return r;
}

Rect Control::PixelBounds() const {
  const Rect r = FormBounds();
  if (!form_) return r;
  // Both edges are scaled, so that controls that meet in base units still
  // meet, and do not overlap, at any scale.
  const int left = form_->ScaleX(r.x), top = form_->ScaleY(r.y);
  return Rect{left, top, form_->ScaleX(r.x + r.width) - left, form_->ScaleY(r.y + r.height) - top};
}

void Control::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  if (IsHandleCreated()) backend::PushText(*this);
}

void Control::SetTextFromUser(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  OnTextChangedByUser();
}

void Control::Invalidate() {
  if (IsHandleCreated()) backend::Invalidate(*this);
}

void Button::PerformClick() {
  if (Form* f = OwnerForm()) f->CommitPendingEdits();
  Click.Raise(this, EventArgs{});
}

void ColorButton::SetBackColor(Color c) {
  if (c == back_) return;
  back_ = c;
  if (IsHandleCreated()) backend::PushState(*this);
}

void CheckBox::SetChecked(bool on) { Change(on, true); }
void CheckBox::SetCheckedFromUser(bool on) { Change(on, false); }
void CheckBox::Change(bool on, bool push) {
  if (on == checked_) return;
  checked_ = on;
  if (push && IsHandleCreated()) backend::PushState(*this);
  CheckedChanged.Raise(this, EventArgs{});
}

void TextBox::RaiseFocusLeave() {
  pending_ = false;
  FocusLeave.Raise(this, EventArgs{});
}

void Slider::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  if (IsHandleCreated()) backend::PushState(*this);
  Change(value_, true);
}

void Slider::SetValue(int v) { Change(v, true); }
void Slider::SetValueFromUser(int v) { Change(v, false); }
void Slider::Change(int v, bool push) {
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  if (push && IsHandleCreated()) backend::PushState(*this);
  ValueChanged.Raise(this, EventArgs{});
}

void Slider::RaiseMouseUp(MouseButton b) {
  MouseEventArgs e;
  e.button = b;
  MouseUp.Raise(this, e);
}

void ComboBox::AddItem(std::string text) {
  items_.push_back(std::move(text));
  if (IsHandleCreated()) backend::PushState(*this);
}

void ComboBox::SetSelectedIndex(int index) { Change(index, true); }
void ComboBox::SetSelectedIndexFromUser(int index) { Change(index, false); }
void ComboBox::Change(int index, bool push) {
  if (index < -1 || index >= int(items_.size())) index = -1;
  if (index == selected_) return;
  selected_ = index;
  if (push && IsHandleCreated()) backend::PushState(*this);
  SelectedIndexChanged.Raise(this, EventArgs{});
}

void ProgressBar::SetMaximum(int m) {
  max_ = std::max(0, m);
  value_ = std::min(value_, max_);
  if (IsHandleCreated()) backend::PushState(*this);
}

void ProgressBar::SetValue(int v) {
  v = std::clamp(v, 0, max_);
  if (v == value_) return;
  value_ = v;
  if (IsHandleCreated()) backend::PushState(*this);
}

Bitmap::Bitmap(int width, int height)
    : width_(width), height_(height), handle_(backend::CreateBitmap(width, height)) {}
Bitmap::~Bitmap() { backend::DestroyBitmap(handle_); }

DrawingSurface::DrawingSurface(Bitmap& bmp) : bmp_(bmp), context_(backend::BeginDraw(bmp)) {}
DrawingSurface::~DrawingSurface() { backend::EndDraw(bmp_, context_); }

Form::Form() = default;
Form::~Form() = default;

const FontScale& Form::Scale() const {
  if (!measured_) {
    scale_ = backend::MeasureDialogFont(*this);
    measured_ = true;
  }
  return scale_;
}

std::vector<std::string> Form::Texts() const {
  std::vector<std::string> texts{title_};
  for (const Control* c : ordered_) {
    // What is typed into a box is the user's, not the form's: a face chosen
    // again later (on another screen) must not depend on it.
    if (c->Kind() == ControlKind::TextBox) continue;
    if (!c->Text().empty()) texts.push_back(c->Text());
    if (c->Kind() == ControlKind::ComboBox)
      for (const std::string& item : static_cast<const ComboBox*>(c)->Items())
        texts.push_back(item);
  }
  return texts;
}

void Form::Rescale(FontScale s) {
  scale_ = s;
  measured_ = true;
}

Size Form::PixelClientSize() const { return Size{ScaleX(client_.width), ScaleY(client_.height)}; }

// Rounded, as a toolkit scales a layout by the ratio of the fonts.
int Form::ScaleX(int x) const { return (x * Scale().cx * 2 + 6) / 12; }
int Form::ScaleY(int y) const { return (y * Scale().cy * 2 + 12) / 24; }

void Form::Add(Control& c, Control* parent, int tabIndex) {
  c.form_ = this;
  c.parent_ = parent;
  c.tabIndex_ = tabIndex;
  entries_.push_back(Entry{&c, parent, tabIndex, int(entries_.size())});
  Order();
}

void Form::Order() {
  std::vector<Entry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.tabIndex != b.tabIndex ? a.tabIndex < b.tabIndex : a.seq < b.seq;
  });
  ordered_.clear();
  // Depth first: each container is followed by its own children.
  std::function<void(Control*)> visit = [&](Control* parent) {
    for (const Entry& e : sorted) {
      if (e.parent != parent) continue;
      ordered_.push_back(e.c);
      visit(e.c);
    }
  };
  visit(nullptr);
  int id = kFirstControlId;
  for (Control* c : ordered_) c->id_ = id++;
}

void Form::Close() {
  if (closed_ || closing_) return;
  closing_ = true;
  CancelEventArgs e;
  Closing.Raise(nullptr, e);
  closing_ = false;
  if (e.cancel) return;
  if (result_ == DialogResult::None) result_ = DialogResult::Cancel;
  closed_ = true;
  if (IsHandleCreated()) backend::EndModal(*this);
}

DialogResult Form::ShowDialog(intptr_t owner) {
  if (closed_) return result_;
  result_ = DialogResult::None;
  const DialogResult r = backend::RunModal(*this, owner);
  closed_ = true;
  if (result_ == DialogResult::None) result_ = r == DialogResult::None ? DialogResult::Cancel : r;
  return result_;
}

void Form::CommitPendingEdits() {
  for (Control* c : ordered_) {
    if (c->Kind() != ControlKind::TextBox) continue;
    auto* box = static_cast<TextBox*>(c);
    if (box->HasPendingEdit()) box->RaiseFocusLeave();
  }
}

}  // namespace ui
