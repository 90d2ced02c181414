// PluginMain's dispatch and the start, continue and finish steps, run by
// the host library against the core linked into this program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "dialog/setting_form.h"
#include "plugin/globals.h"
#include "qzhost/session.h"
#include "settings/config.h"
#include "ui/headless.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result);

using namespace qzhost;
using ::testing::IsEmpty;

namespace {

constexpr DescriptorKeyID kLins = FourCC("Lins"), kRate = FourCC("Rate"), kAngl = FourCC("Angl"),
                          kMovx = FourCC("Movx");

bool SameRect(const Rect16& a, const Rect16& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

class Dispatch : public ::testing::Test {
 protected:
  // Every test starts as after loading the library.
  void SetUp() override {
    bParameter = 0;
    ui::headless::SetModalDriver(nullptr);  // a shown dialog closes at once: Cancel
  }
  void TearDown() override { ui::headless::SetModalDriver(nullptr); }

  static HostOptions Scripted(Descriptor d) {
    HostOptions o;
    o.document = Document::RgbLayer(64, 48, true);
    o.document.filterRect = Rect16{4, 8, 40, 60};
    o.scripting.descriptor = std::move(d);
    return o;
  }
};

TEST_F(Dispatch, selectors_outside_the_table_are_bad_parameters_and_touch_nothing) {
  HostSession s(PluginMain, Scripted(Descriptor().Integer(kRate, 30)));
  ResetConfig(config);
  const tagConfig before = config;
  for (int16_t selector : {int16_t(6), int16_t(7), int16_t(-1), int16_t(-32768), int16_t(32767)}) {
    SCOPED_TRACE(selector);
    FilterRecord copy;
    std::memcpy(&copy, &s.Record(), sizeof copy);
    EXPECT_EQ(s.Call(selector), filterBadParameters);
    EXPECT_EQ(std::memcmp(&copy, &s.Record(), sizeof copy), 0);
    EXPECT_EQ(gFilterRecord, &s.Record());  // only the pointers were replaced
    EXPECT_EQ(bParameter, 0);
    EXPECT_EQ(config, before);
  }
  EXPECT_THAT(s.Events(), IsEmpty());
}

TEST_F(Dispatch, parameters_and_prepare_succeed_and_only_parameters_sets_the_flag) {
  HostSession s(PluginMain, Scripted(Descriptor()));
  EXPECT_EQ(s.Prepare(), noErr);
  EXPECT_EQ(bParameter, 0);
  EXPECT_EQ(s.Parameters(), noErr);
  EXPECT_EQ(bParameter, 1);
  EXPECT_EQ(s.Prepare(), noErr);
  EXPECT_EQ(s.Parameters(), noErr);
  EXPECT_EQ(bParameter, 1);
  EXPECT_THAT(s.Events(), IsEmpty());
}

struct ScriptedStart {
  const char* what;
  Descriptor descriptor;
  tagConfig expected;
};

TEST_F(Dispatch, a_scripted_start_without_a_parameters_call_requests_the_filter_area_at_once) {
  const ScriptedStart cases[] = {
      {"only the rate", Descriptor().Integer(kRate, 30), {500, 30, 900, 50, 1, 0}},
      {"clamped and defaulted values",
       Descriptor().Integer(kLins, -7).Integer(kRate, 4).Integer(kAngl, -2).Integer(kMovx, -1),
       {1000, 5, 1800, 50, 1, 0}},
      {"a flag byte other than 0 and 1 stays",
       Descriptor().Boolean(FourCC("Anti"), 7).Boolean(FourCC("Moir"), 2),
       {500, 20, 900, 50, 7, 2}},
  };
  for (const ScriptedStart& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o = Scripted(c.descriptor);
    HostSession s(PluginMain, o);
    // The request sets rectangles and planes only: rates and padding stay.
    s.Record().inputPadding = s.Record().outputPadding = s.Record().maskPadding = 0;
    EXPECT_EQ(s.Prepare(), noErr);
    EXPECT_EQ(s.Start(), noErr);
    EXPECT_EQ(config, c.expected);
    const FilterRecord& r = s.Record();
    EXPECT_TRUE(SameRect(r.inRect, o.document.filterRect));
    EXPECT_TRUE(SameRect(r.outRect, o.document.filterRect));
    EXPECT_TRUE(SameRect(r.maskRect, o.document.filterRect));
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.outLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, 3);  // 3 layer planes + transparency
    EXPECT_EQ(r.outHiPlane, 3);
    EXPECT_EQ(r.inputPadding, 0);
    EXPECT_EQ(r.inputRate, 0x10000);
    EXPECT_EQ(s.Count(HostCall::AdvanceState), 0u);  // no dialog, no preview
    EXPECT_EQ(s.Count(HostCall::Abort), 0u);
    EXPECT_THAT(s.Problems(), IsEmpty());
  }
}

TEST_F(Dispatch, the_high_plane_counts_every_plane_and_is_truncated_to_16_bits) {
  // A host without the layer fields (all three 0) is asked for its `planes`.
  struct Planes {
    int16_t layer, transparency, nonLayer, planes, hi;
  } cases[] = {{3, 1, 0, 4, 3}, {3, 0, 0, 3, 2}, {0, 0, 3, 3, 2}, {0, 0, 1, 1, 0},
               {1, 1, 0, 2, 1}, {0, 0, 0, 3, 2}, {0, 0, 0, 4, 3}, {32767, 1, 1, 3, -32768}};
  for (const Planes& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.layer << "+" << c.transparency << "+" << c.nonLayer << " of " << c.planes);
    HostSession s(PluginMain, Scripted(Descriptor().Integer(kRate, 30)));
    FilterRecord& r = s.Record();
    r.inLayerPlanes = c.layer;
    r.inTransparencyMask = c.transparency;
    r.inNonLayerPlanes = c.nonLayer;
    r.planes = c.planes;
    EXPECT_EQ(s.Call(filterSelectorStart), noErr);  // no delivery: only the request
    EXPECT_EQ(r.inHiPlane, c.hi);
    EXPECT_EQ(r.outHiPlane, c.hi);
  }
}

struct DialogStart {
  const char* what;
  bool parameters;
  HostOptions options;
};

TEST_F(Dispatch, the_start_step_shows_the_dialog_after_a_parameters_call_or_without_parameters) {
  HostOptions none = Scripted(Descriptor());
  none.scripting.present = false;
  HostOptions empty = Scripted(Descriptor());
  HostOptions unknown = Scripted(Descriptor().Integer(kLins, 700).Integer(FourCC("Movy"), 1));
  HostOptions failedRead = Scripted(Descriptor().Failing(kRate, typeInteger, readErr));
  const DialogStart cases[] = {
      {"parameters called, scripted values read", true, Scripted(Descriptor().Integer(kRate, 30))},
      {"no descriptor parameters", false, none},
      {"an empty descriptor", false, empty},
      {"an unrecognised key", false, unknown},
      {"the host answers readErr", false, failedRead},
  };
  for (const DialogStart& c : cases) {
    SCOPED_TRACE(c.what);
    bParameter = 0;
    HostSession s(PluginMain, c.options);
    if (c.parameters) {
      ASSERT_EQ(s.Parameters(), noErr);
    }
    int shown = 0;
    ui::headless::SetModalDriver([&](ui::Form&) { ++shown; });  // closed: Cancel
    EXPECT_EQ(s.Start(), userCanceledErr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(s.Count(HostCall::Abort), 1u);
    // The preview's request stands; nothing else was asked for.
    ASSERT_FALSE(s.Deliveries().empty());
    EXPECT_EQ(s.Deliveries().back().when, Delivery::When::AdvanceState);
    EXPECT_TRUE(SameRect(s.Record().inRect, s.Deliveries().back().inRect));
    EXPECT_THAT(s.Problems(), IsEmpty());
  }
}

TEST_F(Dispatch, confirming_the_dialog_requests_the_clipped_filter_area) {
  HostOptions o = Scripted(Descriptor());
  o.document.filterRect = Rect16{-5, 8, 40, 90};  // past the image's left and right
  HostSession s(PluginMain, o);
  ui::headless::SetModalDriver(
      [](ui::Form& f) { static_cast<VTLines::SettingForm&>(f).buttonOK.PerformClick(); });
  EXPECT_EQ(s.Start(), noErr);
  EXPECT_EQ(s.Count(HostCall::Abort), 0u);
  const Rect16 clipped{0, 8, 40, 64};
  EXPECT_TRUE(SameRect(s.Record().inRect, clipped));
  EXPECT_TRUE(SameRect(s.Record().maskRect, clipped));
  EXPECT_EQ(s.Deliveries().back().when, Delivery::When::Start);
  EXPECT_EQ(s.ContinueLoop(), noErr);
  EXPECT_EQ(s.Finish(), noErr);
  EXPECT_EQ(s.CurrentDescriptor()->KeyList(), "Lins Rate Angl Movx Anti Moir");
  EXPECT_THAT(s.Problems(), IsEmpty());
}

TEST_F(Dispatch, a_continue_step_empties_the_rectangles_whether_it_completes_or_is_stopped) {
  for (int32_t abortAt : {0, 1, 5}) {
    SCOPED_TRACE(abortAt);
    HostOptions o = Scripted(Descriptor().Integer(kRate, 30));
    o.abortAtCall = abortAt;
    HostSession s(PluginMain, o);
    ASSERT_EQ(s.Start(), noErr);
    const OSErr result = s.Call(filterSelectorContinue);
    EXPECT_EQ(result, abortAt == 0 ? noErr : userCanceledErr);
    EXPECT_TRUE(SameRect(s.Record().inRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s.Record().outRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s.Record().maskRect, Rect16{0, 0, 0, 0}));
    EXPECT_THAT(s.Problems(), IsEmpty());
  }
}

TEST_F(Dispatch, the_finish_step_succeeds_with_or_without_a_place_to_record) {
  for (bool present : {false, true}) {
    HostOptions o = Scripted(Descriptor());
    o.scripting.present = present;
    o.scripting.writeProcs = false;
    HostSession s(PluginMain, o);
    EXPECT_EQ(s.Finish(), noErr);
    EXPECT_THAT(s.Events(), IsEmpty());
  }
}

TEST_F(Dispatch, the_about_step_succeeds_with_or_without_platform_data) {
  for (bool platform : {true, false}) {
    HostOptions o = Scripted(Descriptor());
    o.providePlatformData = platform;
    HostSession s(PluginMain, o);
    EXPECT_EQ(s.About(), noErr);
    EXPECT_THAT(s.Events(), IsEmpty());
  }
}

TEST_F(Dispatch, a_step_without_a_record_is_refused_instead_of_crashing) {
  for (int16_t selector : {filterSelectorStart, filterSelectorContinue, filterSelectorFinish}) {
    int16_t result = 1;
    intptr_t data = 0;
    PluginMain(selector, nullptr, &data, &result);
    EXPECT_EQ(result, filterBadParameters) << selector;
  }
}

}  // namespace
