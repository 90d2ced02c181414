// The plug-in's steps, as a host reaches the entry point (the parameter of
// every test): the core linked into this program, natively, where the test
// also reads the core's process state and drives its headless dialog; and
// the built module loaded through the host library, natively and under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "plugin_fixture.h"
#include "qzhost/host_profile.h"

#if QZ_TEST_LINKED_CORE
#include "dialog/setting_form.h"
#include "plugin/globals.h"
#include "settings/config.h"
#include "ui/headless.h"

using qz_tone::ResetConfig;
using qz_tone::tagConfig;
#endif

#ifdef _WIN32
#include "tests/support/setting_form_window.h"
#include "tests/support/window_watch.h"
#endif

using namespace qzhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace qztest {
namespace {

constexpr DescriptorKeyID kLins = FourCC("Lins"), kRate = FourCC("Rate"), kAngl = FourCC("Angl"),
                          kMovx = FourCC("Movx"), kMovy = FourCC("Movy"), kAnti = FourCC("Anti"),
                          kMoir = FourCC("Moir");

bool SameRect(const Rect16& a, const Rect16& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

HostOptions Scripted(Document doc, Descriptor d) {
  HostOptions o;
  o.document = std::move(doc);
  o.scripting.descriptor = std::move(d);
  return o;
}

// An RGB layer with transparency and a filter rectangle inside the image.
Document LayerWithFilterArea() {
  Document d = Document::RgbLayer(64, 48, true);
  d.filterRect = Rect16{4, 8, 40, 60};
  return d;
}

using PluginRun = PluginTest;

TEST_P(PluginRun, a_scripted_run_with_only_the_rate_records_the_defaults_and_the_rate) {
  auto s = Session(Scripted(SmallRgb(), Descriptor().Integer(kRate, 30)));
  const RunReport report = s->Run();
  EXPECT_EQ(report.result, noErr);
  EXPECT_EQ(report.continueCalls, 1);

  const std::optional<Descriptor> recorded = s->CurrentDescriptor();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->KeyList(), "Lins Rate Angl Movx Anti Moir");
  EXPECT_EQ(recorded->GetInteger(kLins), 500);
  EXPECT_EQ(recorded->GetInteger(kRate), 30);
  EXPECT_EQ(recorded->GetInteger(kAngl), 900);
  EXPECT_EQ(recorded->GetInteger(kMovx), 50);
  EXPECT_EQ(recorded->GetBoolean(kAnti), 1);
  EXPECT_EQ(recorded->GetBoolean(kMoir), 0);
  EXPECT_EQ(s->Record().descriptorParameters->recordInfo, plugInDialogOptional);

  // The reader named every key it knows, "Movy" included.
  ASSERT_EQ(s->ExpectedKeyLists().size(), 1u);
  EXPECT_THAT(s->ExpectedKeyLists()[0],
              ElementsAre(kLins, kRate, kAngl, kMovx, kMovy, kAnti, kMoir));
  // No dialog: no preview was requested, and the whole filter area came at
  // once.
  EXPECT_EQ(s->Count(HostCall::AdvanceState), 0u);
  ASSERT_EQ(s->Deliveries().size(), 1u);
  EXPECT_TRUE(SameRect(s->Deliveries()[0].inRect, s->Record().filterRect));
  EXPECT_THAT(s->Problems(), IsEmpty());
}

TEST_P(PluginRun, a_recorded_descriptor_replays_to_the_same_settings) {
  auto first = Session(Scripted(SmallRgb(), Descriptor()
                                                .Integer(kLins, 1234)  // clamped to 1000
                                                .Integer(kAngl, 450)
                                                .Boolean(kMoir, 1)));
  ASSERT_EQ(first->Run().result, noErr);
  const Descriptor recorded = *first->CurrentDescriptor();
  EXPECT_EQ(recorded.GetInteger(kLins), 1000);
  first.reset();

  auto second = Session(Scripted(SmallRgb(), recorded));
  ASSERT_EQ(second->Run().result, noErr);
  EXPECT_EQ(*second->CurrentDescriptor(), recorded);
  EXPECT_THAT(second->Problems(), IsEmpty());
}

struct PlaneCase {
  const char* what;
  Document doc;
  int16_t hi;
};

TEST_P(PluginRun, the_request_covers_the_filter_rectangle_with_every_plane_of_the_layer) {
  const PlaneCase cases[] = {
      {"RGB layer with transparency", Document::RgbLayer(40, 30, true), 3},
      {"RGB layer without transparency", Document::RgbLayer(40, 30, false), 2},
      {"flat RGB", Document::Flat(plugInModeRGBColor, 40, 30), 2},
      {"flat grey", Document::Flat(plugInModeGrayScale, 40, 30), 0},
      {"flat CMYK", Document::Flat(plugInModeCMYKColor, 40, 30), 3},
  };
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = c.doc;
    doc.filterRect = Rect16{5, 6, 25, 36};
    auto s = Session(Scripted(doc, Descriptor().Integer(kRate, 30)));
    ASSERT_EQ(s->Prepare(), noErr);
    ASSERT_EQ(s->Start(), noErr);
    ASSERT_EQ(s->Deliveries().size(), 1u);
    const Delivery& d = s->Deliveries()[0];
    EXPECT_TRUE(SameRect(d.inRect, doc.filterRect));
    EXPECT_TRUE(SameRect(d.outRect, doc.filterRect));
    EXPECT_TRUE(SameRect(d.maskRect, doc.filterRect));
    EXPECT_EQ(d.inLoPlane, 0);
    EXPECT_EQ(d.outLoPlane, 0);
    EXPECT_EQ(d.inHiPlane, c.hi);
    EXPECT_EQ(d.outHiPlane, c.hi);
    EXPECT_EQ(d.inColumnBytes, c.hi + 1);
    EXPECT_EQ(s->ContinueLoop(), noErr);
    // The continue step ends the data loop by emptying every rectangle.
    EXPECT_TRUE(SameRect(s->Record().inRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s->Record().outRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s->Record().maskRect, Rect16{0, 0, 0, 0}));
    EXPECT_EQ(s->Finish(), noErr);
    EXPECT_THAT(s->Problems(), IsEmpty());
  }
}

TEST_P(PluginRun, a_selector_outside_the_table_is_bad_parameters_and_changes_nothing) {
  auto s = Session(Scripted(LayerWithFilterArea(), Descriptor().Integer(kRate, 30)));
#if QZ_TEST_LINKED_CORE
  ResetConfig(config);
  const tagConfig before = config;
#endif
  for (int16_t selector :
       {int16_t(6), int16_t(7), int16_t(-1), int16_t(100), int16_t(-32768), int16_t(32767)}) {
    SCOPED_TRACE(selector);
    FilterRecord copy;
    std::memcpy(&copy, &s->Record(), sizeof copy);
    EXPECT_EQ(s->Call(selector), filterBadParameters);
    EXPECT_EQ(std::memcmp(&copy, &s->Record(), sizeof copy), 0);
#if QZ_TEST_LINKED_CORE
    if (Linked()) {
      EXPECT_EQ(gFilterRecord, &s->Record());  // only the pointers were replaced
      EXPECT_EQ(bParameter, 0);
      EXPECT_EQ(config, before);
    }
#endif
  }
  EXPECT_THAT(s->Events(), IsEmpty());
  // The bad selectors did not count as a parameters call: a scripted start
  // still runs without the dialog.
  EXPECT_EQ(s->Start(), noErr);
  EXPECT_EQ(s->Deliveries().size(), 1u);
  EXPECT_THAT(s->Problems(), IsEmpty());
}

TEST_P(PluginRun, a_step_without_a_record_is_refused_instead_of_crashing) {
  for (int16_t selector : {filterSelectorStart, filterSelectorContinue, filterSelectorFinish}) {
    int16_t result = 1;
    intptr_t data = 0;
    Entry()(selector, nullptr, &data, &result);
    EXPECT_EQ(result, filterBadParameters) << selector;
  }
}

TEST_P(PluginRun, parameters_and_prepare_succeed_and_only_parameters_sets_the_flag) {
  auto s = Session(Scripted(LayerWithFilterArea(), Descriptor()));
  const auto flag = [&](int expected) {
#if QZ_TEST_LINKED_CORE
    if (Linked()) {
      EXPECT_EQ(bParameter, expected);
    }
#else
    (void)expected;
#endif
  };
  EXPECT_EQ(s->Prepare(), noErr);
  flag(0);
  EXPECT_EQ(s->Parameters(), noErr);
  flag(1);
  EXPECT_EQ(s->Prepare(), noErr);
  EXPECT_EQ(s->Parameters(), noErr);
  flag(1);
  EXPECT_THAT(s->Events(), IsEmpty());
}

// A scripted start without a parameters call takes its values from the
// descriptor (as the linked core's settings show) and requests the whole
// filter area at once.
TEST_P(PluginRun, a_scripted_start_without_a_parameters_call_requests_the_filter_area_at_once) {
  struct ScriptedStart {
    const char* what;
    Descriptor descriptor;
    std::array<uint32_t, 6> expected;  // lines, rate, angle, start, antialias, anti-moire
  };
  const ScriptedStart cases[] = {
      {"only the rate", Descriptor().Integer(kRate, 30), {500, 30, 900, 50, 1, 0}},
      {"clamped and defaulted values",
       Descriptor().Integer(kLins, -7).Integer(kRate, 4).Integer(kAngl, -2).Integer(kMovx, -1),
       {1000, 5, 1800, 50, 1, 0}},
      {"a flag byte other than 0 and 1 stays",
       Descriptor().Boolean(kAnti, 7).Boolean(kMoir, 2),
       {500, 20, 900, 50, 7, 2}},
  };
  for (const ScriptedStart& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o = Scripted(LayerWithFilterArea(), c.descriptor);
    auto s = Session(o);
    // The request sets rectangles and planes only: rates and padding stay.
    s->Record().inputPadding = s->Record().outputPadding = s->Record().maskPadding = 0;
    EXPECT_EQ(s->Prepare(), noErr);
    EXPECT_EQ(s->Start(), noErr);
#if QZ_TEST_LINKED_CORE
    if (Linked()) {
      const auto& e = c.expected;
      EXPECT_EQ(config, (tagConfig{e[0], e[1], e[2], e[3], uint8_t(e[4]), uint8_t(e[5])}));
    }
#endif
    const FilterRecord& r = s->Record();
    EXPECT_TRUE(SameRect(r.inRect, o.document.filterRect));
    EXPECT_TRUE(SameRect(r.outRect, o.document.filterRect));
    EXPECT_TRUE(SameRect(r.maskRect, o.document.filterRect));
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.outLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, 3);  // 3 layer planes + transparency
    EXPECT_EQ(r.outHiPlane, 3);
    EXPECT_EQ(r.inputPadding, 0);
    EXPECT_EQ(r.inputRate, 0x10000);
    EXPECT_EQ(s->Count(HostCall::AdvanceState), 0u);  // no dialog, no preview
    EXPECT_EQ(s->Count(HostCall::Abort), 0u);
    EXPECT_THAT(s->Problems(), IsEmpty());
  }
}

// A played-back run whose filter rectangle overhangs the image (an action
// recorded on a larger document) filters where the rectangle meets the
// image, as the dialog's run does, instead of asking for pixels that are
// not there.
TEST_P(PluginRun, a_played_back_rectangle_overhanging_the_image_is_clipped_to_it) {
  auto run = [&](Rect16 filterRect, Rect16 requested) {
    Document doc = LayerWithFilterArea();  // 64 x 48
    doc.filterRect = filterRect;
    auto s = Session(Scripted(doc, Descriptor().Integer(kRate, 40)));
    const RunReport r = s->Run();
    EXPECT_EQ(r.result, noErr);
    EXPECT_THAT(s->Problems(), IsEmpty());
    if (!s->Deliveries().empty()) {
      EXPECT_TRUE(SameRect(s->Deliveries().front().inRect, requested));
    }
    return s->CurrentDocument().image;
  };
  const struct {
    Rect16 given, clipped;
  } cases[] = {
      {{-5, 8, 40, 90}, {0, 8, 40, 64}},
      {{-30, -20, 300, 64}, {0, 0, 48, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given.top << ", " << c.given.left);
    const Image inside = run(c.clipped, c.clipped);
    EXPECT_TRUE(run(c.given, c.clipped) == inside);
  }
}

TEST_P(PluginRun, the_high_plane_counts_every_plane_and_is_truncated_to_16_bits) {
  // A host without the layer fields (all three 0) is asked for its `planes`.
  struct Planes {
    int16_t layer, transparency, nonLayer, planes, hi;
  } cases[] = {{3, 1, 0, 4, 3}, {3, 0, 0, 3, 2}, {0, 0, 3, 3, 2}, {0, 0, 1, 1, 0},
               {1, 1, 0, 2, 1}, {0, 0, 0, 3, 2}, {0, 0, 0, 4, 3}, {32767, 1, 1, 3, -32768}};
  for (const Planes& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.layer << "+" << c.transparency << "+" << c.nonLayer << " of " << c.planes);
    auto s = Session(Scripted(LayerWithFilterArea(), Descriptor().Integer(kRate, 30)));
    FilterRecord& r = s->Record();
    r.inLayerPlanes = c.layer;
    r.inTransparencyMask = c.transparency;
    r.inNonLayerPlanes = c.nonLayer;
    r.planes = c.planes;
    EXPECT_EQ(s->Call(filterSelectorStart), noErr);  // no delivery: only the request
    EXPECT_EQ(r.inHiPlane, c.hi);
    EXPECT_EQ(r.outHiPlane, c.hi);
  }
}

// The settings dialog as the test answers it. The linked core's headless
// dialog is answered by its modal driver; on Windows the real dialog of the
// DLL by a watcher on its window; natively the loaded module's headless
// dialog closes at once, as through its close box (Cancel), unseen.
class DialogAnswer {
 public:
  enum Button { Cancel, Ok };
  DialogAnswer(bool linked, Button button) : linked_(linked) {
#if QZ_TEST_LINKED_CORE
    if (linked_) {
      ui::headless::SetModalDriver([this, button](ui::Form& f) {
        ++shown_;
        if (button == Ok) static_cast<VTLines::SettingForm&>(f).buttonOK.PerformClick();
      });
      return;
    }
#endif
#ifdef _WIN32
    watcher_ = std::make_unique<WindowWatcher>(
        kDialogCaption,
        [button](const FoundWindow& w) {
          if (button == Ok)
            WindowWatcher::PressButton(w, VTLines::ids::buttonOK);
          else
            WindowWatcher::Close(w);
        },
        std::chrono::seconds(30));
#else
    (void)button;
#endif
  }
  ~DialogAnswer() {
#if QZ_TEST_LINKED_CORE
    if (linked_) ui::headless::SetModalDriver(nullptr);
#endif
  }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;

  // Where the dialog can be seen: it was shown once, on Windows owned by
  // the host's main window.
  void ExpectShownBy(const HostSession& s) {
    if (linked_) {
      EXPECT_EQ(shown_, 1);
      return;
    }
#ifdef _WIN32
    watcher_->Wait();
    ASSERT_TRUE(watcher_->Found());
    EXPECT_EQ(watcher_->Window().owner, s.HostWindow());
#else
    (void)s;
#endif
  }

 private:
  bool linked_;
  int shown_ = 0;
#ifdef _WIN32
  std::unique_ptr<WindowWatcher> watcher_;
#endif
};

// A cancelled start calls the abort check once, answers userCanceledErr and
// requests no image data: the only deliveries are the dialog's preview
// request, and the rectangles stay as that request set them. It is not
// finished.
void ExpectTheDialogPathCancels(HostSession& s, const RunReport& r) {
  EXPECT_EQ(r.result, userCanceledErr);
  EXPECT_EQ(r.failedSelector, filterSelectorStart);
  EXPECT_EQ(s.Count(HostCall::Abort), 1u);
  ASSERT_FALSE(s.Deliveries().empty());
  for (const Delivery& d : s.Deliveries()) EXPECT_EQ(d.when, Delivery::When::AdvanceState);
  const Delivery& preview = s.Deliveries().back();
  EXPECT_TRUE(SameRect(s.Record().inRect, preview.inRect));
  EXPECT_TRUE(SameRect(s.Record().outRect, preview.outRect));
  EXPECT_TRUE(SameRect(s.Record().maskRect, preview.maskRect));
  EXPECT_EQ(s.PluginCalls().back().selector, filterSelectorStart);
}

// The start step shows the dialog after a parameters call, or when the
// host gives no usable scripted values; closed, it cancels the run.
TEST_P(PluginRun, the_start_step_takes_the_dialog_path_after_parameters_or_without_values) {
  struct DialogStart {
    const char* what;
    bool parameters;
    HostOptions options;
    std::function<void(HostSession&)> also;  // what else the case shows, or nothing
  };
  HostOptions none;
  none.document = SmallRgb();
  none.scripting.present = false;
  HostOptions stop;  // the host answers "stop"; the answer does not matter
  stop.document = SmallRgb();
  stop.abortAtCall = 1;
  const DialogStart cases[] = {
      {"parameters called, scripted values read", true,
       Scripted(SmallRgb(), Descriptor().Integer(kRate, 30)), nullptr},
      {"no descriptor parameters", false, none,
       [](HostSession& s) { EXPECT_EQ(s.Finish(), noErr); }},  // finishing still succeeds
      {"an empty descriptor", false, Scripted(SmallRgb(), Descriptor()), nullptr},
      {"an unrecognised key", false,
       Scripted(SmallRgb(), Descriptor().Integer(kLins, 700).Integer(kMovy, 3)),
       [](HostSession& s) {
         // The descriptor was consumed all the same.
         EXPECT_EQ(s.Record().descriptorParameters->descriptor, nullptr);
         EXPECT_EQ(s.Count(HostCall::CloseReadDescriptor), 1u);
         EXPECT_EQ(s.Count(HostCall::DisposeHandle), 1u);
       }},
      {"the host answers readErr", false,
       Scripted(SmallRgb(), Descriptor().Failing(kRate, typeInteger, readErr)), nullptr},
      {"the abort check answers stop", false, stop, nullptr},
  };
  for (const DialogStart& c : cases) {
    SCOPED_TRACE(c.what);
#if QZ_TEST_LINKED_CORE
    bParameter = 0;
#endif
    auto s = Session(c.options);
    DialogAnswer answer(Linked(), DialogAnswer::Cancel);
    RunPlan plan;
    plan.parameters = c.parameters;
    ExpectTheDialogPathCancels(*s, s->Run(plan));
    answer.ExpectShownBy(*s);
    if (c.also) c.also(*s);
    EXPECT_THAT(s->Problems(), IsEmpty());
  }
}

// Where an OK can be given to the dialog: the linked core's headless dialog
// and, on Windows, the DLL's real one (the loaded module's headless dialog
// closes with Cancel).
using ConfirmedDialog = PluginTest;

TEST_P(ConfirmedDialog, confirming_the_dialog_requests_the_clipped_filter_area) {
  Document doc = LayerWithFilterArea();
  doc.filterRect = Rect16{-5, 8, 40, 90};  // past the image's left and right
  auto s = Session(Scripted(doc, Descriptor()));
  DialogAnswer answer(Linked(), DialogAnswer::Ok);
  EXPECT_EQ(s->Start(), noErr);
  answer.ExpectShownBy(*s);
  EXPECT_EQ(s->Count(HostCall::Abort), 0u);
  const Rect16 clipped{0, 8, 40, 64};
  EXPECT_TRUE(SameRect(s->Record().inRect, clipped));
  EXPECT_TRUE(SameRect(s->Record().maskRect, clipped));
  EXPECT_EQ(s->Deliveries().back().when, Delivery::When::Start);
  EXPECT_EQ(s->ContinueLoop(), noErr);
  EXPECT_EQ(s->Finish(), noErr);
  EXPECT_EQ(s->CurrentDescriptor()->KeyList(), "Lins Rate Angl Movx Anti Moir");
  EXPECT_THAT(s->Problems(), IsEmpty());
}

// A continue call empties the rectangles whether it completes or the host
// stops it, and the finish step still runs and records the settings.
TEST_P(PluginRun, a_continue_call_empties_the_rectangles_even_when_the_host_stops_it) {
  for (int32_t abortAt : {0, 1, 5}) {
    SCOPED_TRACE(abortAt);
    HostOptions o = Scripted(LayerWithFilterArea(), Descriptor().Integer(kRate, 30));
    o.abortAtCall = abortAt;
    auto s = Session(o);
    const RunReport r = s->Run();
    EXPECT_EQ(r.continueCalls, 1) << r.result << " from selector " << r.failedSelector;
    EXPECT_EQ(r.result, abortAt == 0 ? noErr : userCanceledErr);
    EXPECT_TRUE(SameRect(s->Record().inRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s->Record().outRect, Rect16{0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(s->Record().maskRect, Rect16{0, 0, 0, 0}));
    EXPECT_EQ(s->PluginCalls().back().selector, filterSelectorFinish);
    EXPECT_TRUE(s->CurrentDescriptor());
    EXPECT_THAT(s->Problems(), IsEmpty());
  }
}

TEST_P(PluginRun, the_finish_step_succeeds_with_or_without_a_place_to_record) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    HostOptions o = Scripted(LayerWithFilterArea(), Descriptor());
    o.scripting.present = present;
    o.scripting.writeProcs = false;
    auto s = Session(o);
    EXPECT_EQ(s->Finish(), noErr);
    EXPECT_THAT(s->Events(), IsEmpty());
  }
}

// Documents whose pixels vary, so that a misplaced byte shows.
Document Patterned(Document d) {
  for (size_t i = 0; i < d.image.pixels.size(); ++i) d.image.pixels[i] = uint8_t(i * 37 % 251);
  return d;
}

Document Layer(int16_t mode, int16_t colours, bool transparency) {
  Document d = Document::Flat(mode, 37, 23);
  d.inLayerPlanes = colours;
  d.inTransparencyMask = transparency ? 1 : 0;
  d.inNonLayerPlanes = 0;
  d.image = Image(37, 23, d.Planes());
  return Patterned(d);
}

// The same colours without the transparency plane, as a flat image.
Document WithoutTransparency(const Document& d) {
  Document flat = Document::Flat(d.imageMode, d.image.width, d.image.height);
  for (int32_t y = 0; y < d.image.height; ++y)
    for (int32_t x = 0; x < d.image.width; ++x)
      for (int32_t p = 0; p < flat.image.planes; ++p) flat.image.at(x, y, p) = d.image.at(x, y, p);
  flat.foreColor = d.foreColor;
  flat.filterRect = d.filterRect;
  flat.selection = d.selection;
  flat.imageHRes = flat.imageVRes = d.imageHRes;
  return flat;
}

// A scripted run under every host profile paints what it paints through a
// host that fills every field, at the resolution the plug-in takes from the
// profile's record (72 dpi for none). The profile that plays no settings
// back keeps its layout here and its own sequence in the dialog tests.
TEST_P(PluginRun, every_host_profile_renders_what_the_complete_host_renders) {
  struct DocCase {
    const char* what;
    Document doc;
  };
  Document selected = Patterned(Document::Flat(plugInModeRGBColor, 41, 29));
  selected.filterRect = Rect16{3, 5, 27, 33};
  selected.selection = Image(41, 29, 1, 255);
  for (int32_t x = 0; x < 41; ++x) selected.selection->at(x, 10, 0) = 0;
  DocCase docs[] = {
      {"RGB", Patterned(Document::Flat(plugInModeRGBColor, 37, 23))},
      {"RGBA", Layer(plugInModeRGBColor, 3, true)},
      {"grey", Patterned(Document::Flat(plugInModeGrayScale, 37, 23))},
      {"grey and alpha", Layer(plugInModeGrayScale, 1, true)},
      {"CMYK", Patterned(Document::Flat(plugInModeCMYKColor, 37, 23))},
      {"RGB layer", Layer(plugInModeRGBColor, 3, false)},
      {"RGB with a selection", selected},
  };
  for (DocCase& c : docs) {
    c.doc.foreColor = {200, 20, 90, 0};
    c.doc.imageHRes = c.doc.imageVRes = Fixed(150) << 16;
  }
  const Descriptor settings[] = {
      Descriptor().Integer(kLins, 400).Integer(kRate, 40).Integer(kAngl, 1200),
      Descriptor().Integer(kRate, 40).Integer(kAngl, 450).Boolean(kAnti, 0).Boolean(kMoir, 1),
  };
  auto run = [&](const Document& doc, const Descriptor& d, const HostProfile& profile) {
    HostOptions o = Scripted(doc, d);
    ApplyHostProfile(profile, o);
    o.alwaysParameters = false;
    o.scripting = Scripted(doc, d).scripting;
    auto s = Session(o);
    const RunReport r = s->Run();
    EXPECT_EQ(r.result, noErr) << profile.name;
    EXPECT_THAT(s->Problems(), IsEmpty()) << profile.name;
    return s->CurrentDocument().image;
  };
  const HostProfile& complete = *FindHostProfile("complete");
  for (const DocCase& c : docs) {
    for (const Descriptor& d : settings) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << d.KeyList());
      for (const HostProfile& profile : HostProfiles()) {
        if (profile.name == "complete") continue;
        SCOPED_TRACE(std::string(profile.name));
        Document reference = c.doc;
        if (profile.layout.resolution)
          reference.imageHRes = reference.imageVRes =
              *profile.layout.resolution ? *profile.layout.resolution : Fixed(72) << 16;
        const Image got = run(c.doc, d, profile);
        if (profile.layout.layerFieldsUnset && c.doc.inTransparencyMask) {
          // Nothing in such a record says that the last plane is a
          // transparency: the colours are painted as over opaque pixels and
          // the plane is kept.
          const Image colours = run(WithoutTransparency(reference), d, complete);
          const int32_t last = c.doc.image.planes - 1;
          bool same = true;
          for (int32_t y = 0; y < got.height; ++y)
            for (int32_t x = 0; x < got.width; ++x) {
              for (int32_t p = 0; p < last; ++p) same &= got.at(x, y, p) == colours.at(x, y, p);
              same &= got.at(x, y, last) == c.doc.image.at(x, y, last);
            }
          EXPECT_TRUE(same);
          continue;
        }
        const Image want = run(reference, d, complete);
        EXPECT_NE(want, reference.image);  // the tone is there
        if (profile.cmykInkInverted && c.doc.imageMode == plugInModeCMYKColor &&
            d.GetBoolean(kAnti).value_or(1)) {
          // The blend of partly covered pixels truncates: over bytes turned
          // over it truncates toward the other end, one step at most.
          int32_t worst = 0;
          for (size_t i = 0; i < got.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int32_t(got.pixels[i]) - want.pixels[i]));
          EXPECT_EQ(worst, 1);
          continue;
        }
        EXPECT_TRUE(got == want);
      }
    }
  }
}

// Sets an environment variable for the life of the object (the module's
// C runtime reads the same environment as this program's).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { Set(value); }
  ~ScopedEnvironment() { Set(""); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value);
#else
    if (*value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
#endif
  }
  const char* name_;
};

// A pass large enough to be shared out among threads gives the image, the
// result and the host calls (progress per row in order, abort checks, all on
// the thread of the plug-in call) of one thread, stopped or not: on threads
// of the pass's own, and on a page large enough for the run to keep its
// threads from the start step on. Once the run has ended (finished, or
// stopped by the host part way), none of the plug-in's threads is left
// (checked on Windows), so that the host may unload the module.
TEST_P(PluginRun, a_pass_on_every_core_gives_the_image_and_host_calls_of_one_thread) {
  struct Page {
    int32_t width, height;
  };
  for (const Page page : {Page{1500, 900}, Page{3000, 2800}}) {  // 5.4 MB, 33.6 MB
    Document doc = Document::RgbLayer(page.width, page.height, true);
    for (size_t i = 0; i < doc.image.pixels.size(); ++i)
      doc.image.pixels[i] = uint8_t(i * 131 >> 3);
    doc.imageHRes = 300 << 16;
    for (int32_t abortAt : {0, page.height / 2}) {
      SCOPED_TRACE(testing::Message()
                   << page.width << "x" << page.height << ", abort at " << abortAt);
      std::vector<HostEvent> events[2];
      Image image[2];
      OSErr result[2];
      for (int run = 0; run < 2; ++run) {
        const ScopedEnvironment threads("QZ_RENDER_THREADS", run == 0 ? "" : "1");
        HostOptions o = Scripted(doc, Descriptor().Integer(kAngl, 1200).Integer(kRate, 30));
        o.abortAtCall = abortAt;
        auto s = Session(o);
#ifdef _WIN32
        const int before = ThreadsOfThisProcess();
#endif
        result[run] = s->Run().result;
        image[run] = s->CurrentDocument().image;
        for (const HostEvent& e : s->Events())
          if (e.call == HostCall::Progress || e.call == HostCall::Abort) events[run].push_back(e);
        EXPECT_THAT(s->Problems(), IsEmpty());
#ifdef _WIN32
        // A thread that has left the module may take a moment to be gone.
        int after = ThreadsOfThisProcess();
        for (int wait = 0; after > before && wait < 200; ++wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          after = ThreadsOfThisProcess();
        }
        EXPECT_EQ(after, before) << "run " << run;
#endif
      }
      EXPECT_EQ(result[0], abortAt ? userCanceledErr : noErr);
      EXPECT_EQ(result[0], result[1]);
      ASSERT_EQ(events[0].size(), events[1].size());
      for (size_t i = 0; i < events[0].size(); ++i) {
        EXPECT_EQ(events[0][i].call, events[1][i].call) << i;
        EXPECT_EQ(events[0][i].a, events[1][i].a) << i;
      }
      EXPECT_TRUE(image[0] == image[1]);
    }
  }
}

#ifdef _WIN32
TEST_P(PluginRun, the_about_box_is_owned_by_the_host_window) {
  HostOptions o;
  o.document = SmallRgb();
  auto s = Session(o);
  WindowWatcher watcher(
      L"About this Plug-in",
      [](const FoundWindow& w) { WindowWatcher::PressButton(w, 1 /* IDOK */); },
      std::chrono::seconds(20));
  EXPECT_EQ(s->About(), noErr);
  watcher.Wait();
  ASSERT_TRUE(watcher.Found());
  const FoundWindow w = watcher.Window();
  EXPECT_EQ(w.owner, s->HostWindow());
  EXPECT_EQ(w.className, L"#32770");
  bool textShown = false;
  for (const std::wstring& t : w.texts)
    if (t.rfind(L"Kemaro Lines Plug-in\r\n", 0) == 0) textShown = true;
  EXPECT_TRUE(textShown);
  EXPECT_THAT(s->Events(), IsEmpty());
}
#else
TEST_P(PluginRun, the_about_call_succeeds_with_or_without_platform_data_and_touches_nothing) {
  for (bool platform : {true, false}) {
    SCOPED_TRACE(platform);
    HostOptions o;
    o.document = SmallRgb();
    o.providePlatformData = platform;
    auto s = Session(o);
    EXPECT_EQ(s->About(), noErr);
    EXPECT_THAT(s->Events(), IsEmpty());
  }
}
#endif

#if QZ_TEST_LINKED_CORE
INSTANTIATE_TEST_SUITE_P(Reach, PluginRun, ::testing::Values(Reach::Linked, Reach::Loaded),
                         ReachName);
#else
INSTANTIATE_TEST_SUITE_P(Reach, PluginRun, ::testing::Values(Reach::Loaded), ReachName);
#endif
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Reach, ConfirmedDialog, ::testing::Values(Reach::Loaded), ReachName);
#elif QZ_TEST_LINKED_CORE
INSTANTIATE_TEST_SUITE_P(Reach, ConfirmedDialog, ::testing::Values(Reach::Linked), ReachName);
#endif

TEST(PluginLoad, the_module_carries_its_property_list_and_terminology) {
  const LoadResult loaded = PluginModule::Load(PluginPath());
  ASSERT_TRUE(loaded) << loaded.message;
  const PluginModule& module = *loaded.module;
  for (const char* type : {"PIPL", "AETE"}) {
    SCOPED_TRACE(type);
    const std::optional<std::vector<uint8_t>> bytes = module.Resource(type, 16000);
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 10u);
  }
  // Property list header: signature 1, version 0, little-endian.
  const std::vector<uint8_t> pipl = *module.Resource("PIPL", 16000);
  EXPECT_EQ(std::vector<uint8_t>(pipl.begin(), pipl.begin() + 6),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(module.Resource("PIPL", 16001));
  EXPECT_FALSE(module.Resource("ABCD", 16000));
}

TEST(PluginLoad, a_missing_module_is_an_error_result) {
  const LoadResult r = PluginModule::Load(PluginPath() + ".missing");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, LoadError::CannotOpen);
  EXPECT_FALSE(r.message.empty());
}

TEST(PluginLoad, a_module_without_the_entry_point_is_an_error_result) {
  const LoadResult r = PluginModule::Load(NoEntryModulePath());
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, LoadError::NoEntryPoint);
}

// A name is always a file: a bare name is the file in the current folder,
// never a library of the system's search path, whose code would run.
TEST(PluginLoad, a_bare_name_is_the_file_in_the_current_folder) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const char* systemLibrary = "kernel32.dll";
#else
  const char* systemLibrary = "libm.so.6";
#endif
  const fs::path plugin(PluginPath());
  const fs::path before = fs::current_path();
  fs::current_path(plugin.parent_path());
  const LoadResult system = PluginModule::Load(systemLibrary);
  const LoadResult here = PluginModule::Load(plugin.filename().string());
  fs::current_path(before);
  EXPECT_FALSE(system) << "loaded the system's " << systemLibrary;
  EXPECT_EQ(system.error, LoadError::CannotOpen);
  EXPECT_TRUE(here) << here.message;
}

// Cut anywhere, the module is refused with a reason before the system's
// loader maps it (natively a mapped segment past the end of the file would
// fault inside the loader).
TEST(PluginLoad, a_truncated_or_foreign_module_is_refused_before_loading) {
  namespace fs = std::filesystem;
  const fs::path plugin(PluginPath());
  const uintmax_t size = fs::file_size(plugin);
  const fs::path dir = plugin.parent_path() / "truncated-modules";
  fs::create_directories(dir);
  std::vector<char> bytes(static_cast<size_t>(size));
  {
    std::FILE* f = std::fopen(plugin.string().c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  const struct {
    size_t keep;
    const char* says;
  } cases[] = {
      {0, "empty"},
      {3, "not a"},
      {200, "truncated"},
      {size_t(size) / 2, "truncated"},
      {size_t(size) - 1, "truncated"},
  };
  for (const auto& c : cases) {
    const fs::path cut = dir / ("cut-" + std::to_string(c.keep) + ".module");
    std::FILE* f = std::fopen(cut.string().c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, c.keep, f);
    std::fclose(f);
    const LoadResult r = PluginModule::Load(cut.string());
    EXPECT_FALSE(r) << c.keep;
    EXPECT_EQ(r.error, LoadError::CannotOpen) << c.keep;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << c.keep << ": " << r.message;
    EXPECT_EQ(r.message.find(cut.string()), std::string::npos)
        << "the caller names the file: " << r.message;
  }
}

}  // namespace
}  // namespace qztest
