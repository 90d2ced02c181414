// The widget layer's event semantics, over the headless back end.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/headless.h"
#include "ui/widgets.h"

namespace {

struct Counting {
  int changes = 0;
  void Attach(ui::Event<ui::EventArgs>& e) {
    e += [this](ui::Control*, const ui::EventArgs&) { ++changes; };
  }
};

TEST(Widgets, a_slider_reports_every_change_from_program_or_user_and_stays_in_range) {
  ui::Slider s("s");
  Counting c;
  c.Attach(s.ValueChanged);
  s.SetRange(100, 1000);  // the value 0 is brought into range: a change
  EXPECT_EQ(s.Value(), 100);
  EXPECT_EQ(c.changes, 1);
  s.SetValue(100);
  EXPECT_EQ(c.changes, 1);
  s.SetValue(5000);
  EXPECT_EQ(s.Value(), 1000);
  s.SetValueFromUser(400);
  EXPECT_EQ(c.changes, 3);
}

TEST(Widgets, windows_exist_only_while_the_form_is_on_screen_and_load_comes_first) {
  ui::Form form;
  ui::CheckBox box("box");
  form.Add(box, nullptr, 0);
  bool loadedWithWindows = false, drivenAfterLoad = false, loaded = false;
  form.HandleCreated += [&](ui::Control*, const ui::EventArgs&) {
    loaded = true;
    loadedWithWindows = box.IsHandleCreated();
  };
  EXPECT_FALSE(box.IsHandleCreated());
  ui::headless::SetModalDriver([&](ui::Form&) { drivenAfterLoad = loaded; });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::Cancel);  // closed as by its close box
  ui::headless::SetModalDriver(nullptr);
  EXPECT_TRUE(loadedWithWindows);
  EXPECT_TRUE(drivenAfterLoad);
  EXPECT_FALSE(box.IsHandleCreated());
}

// The font is chosen for these texts, also again on another screen, so what
// the user types into a box does not count.
TEST(Widgets, the_texts_a_font_is_chosen_for_are_the_forms_own) {
  ui::Form form;
  form.SetText("タイトル");
  ui::Label label("label");
  ui::TextBox box("box");
  ui::ComboBox list("list");
  label.SetText("ラベル");
  box.SetText("50.0");
  list.AddItem("No.1011");
  form.Add(label, nullptr, 0);
  form.Add(box, nullptr, 1);
  form.Add(list, nullptr, 2);
  box.SetTextFromUser("あ");
  EXPECT_EQ(form.Texts(), (std::vector<std::string>{"タイトル", "ラベル", "No.1011"}));
}

TEST(Widgets, closing_is_raised_once_and_a_closed_form_is_not_shown) {
  ui::Form form;
  int closings = 0;
  form.Closing += [&](ui::Control*, const ui::CancelEventArgs&) { ++closings; };
  form.Close();
  form.Close();
  EXPECT_EQ(closings, 1);
  bool shown = false;
  ui::headless::SetModalDriver([&](ui::Form&) { shown = true; });
  EXPECT_EQ(form.ShowDialog(0), ui::DialogResult::Cancel);
  ui::headless::SetModalDriver(nullptr);
  EXPECT_FALSE(shown);
}

}  // namespace
