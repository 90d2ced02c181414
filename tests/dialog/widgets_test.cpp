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
