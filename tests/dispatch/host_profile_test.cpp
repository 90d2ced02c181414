// The start and continue steps with what real hosts leave unset or lay out
// differently: the dialog's run under every host profile, and the runs that
// could paint nothing because of the host's record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dialog/setting_form.h"
#include "plugin/globals.h"
#include "qzhost/host_profile.h"
#include "qzhost/session.h"
#include "settings/config.h"
#include "ui/headless.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result);

using namespace qzhost;
using ::testing::IsEmpty;

namespace {

class HostProfileRun : public ::testing::Test {
 protected:
  void SetUp() override {
    bParameter = 0;
    // OK as soon as the dialog shows.
    ui::headless::SetModalDriver(
        [](ui::Form& f) { static_cast<VTLines::SettingForm&>(f).buttonOK.PerformClick(); });
  }
  void TearDown() override { ui::headless::SetModalDriver(nullptr); }
};

Document Patterned(Document d) {
  for (size_t i = 0; i < d.image.pixels.size(); ++i) d.image.pixels[i] = uint8_t(i * 37 % 251);
  d.foreColor = {30, 160, 220, 0};
  return d;
}

std::string ErrorText(HostSession& s) {
  const Str255* e = s.Record().errorString;
  return e ? std::string(reinterpret_cast<const char*>(&(*e)[1]), (*e)[0]) : "";
}

struct Outcome {
  Image image;
  Image preview;  // the first preview as the host drew it
};

Outcome DialogRun(const Document& doc, const HostProfile& profile) {
  bParameter = 0;
  HostOptions o;
  o.document = doc;
  ApplyHostProfile(profile, o);  // no descriptor: the dialog shows
  HostSession s(PluginMain, o);
  const RunReport r = s.Run();
  EXPECT_EQ(r.result, noErr);
  EXPECT_THAT(s.Problems(), IsEmpty());
  Outcome out;
  out.image = s.CurrentDocument().image;
  if (!s.Displays().empty()) out.preview = s.Displays().front().drawn;
  return out;
}

bool AllWhite(const Image& img) {
  for (uint8_t b : img.pixels)
    if (b != 255) return false;
  return true;
}

TEST_F(HostProfileRun, the_dialog_under_every_profile_previews_and_renders_as_the_complete_host) {
  const Document docs[] = {
      Patterned(Document::Flat(plugInModeRGBColor, 150, 140)),
      Patterned(Document::RgbLayer(150, 140, true)),
      Patterned(Document::Flat(plugInModeGrayScale, 150, 140)),
  };
  for (const Document& doc : docs) {
    SCOPED_TRACE(doc.image.planes);
    for (const HostProfile& profile : HostProfiles()) {
      SCOPED_TRACE(std::string(profile.name));
      Document reference = doc;
      if (profile.layout.resolution)
        reference.imageHRes = *profile.layout.resolution ? *profile.layout.resolution : 72 << 16;
      const Outcome want = DialogRun(reference, *FindHostProfile("complete"));
      const Outcome got = DialogRun(doc, profile);
      ASSERT_FALSE(got.preview.pixels.empty());
      EXPECT_FALSE(AllWhite(got.preview));                                      // the tone shows
      if (profile.layout.layerFieldsUnset && doc.inTransparencyMask) continue;  // see plugin tests
      EXPECT_TRUE(got.preview == want.preview);
      EXPECT_TRUE(got.image == want.image);
      EXPECT_NE(got.image, doc.image);
    }
  }
}

// A grey layer with its transparency plane.
Document GreyLayer(int32_t width, int32_t height) {
  Document d = Document::Flat(plugInModeGrayScale, width, height);
  d.image = Image(width, height, 2);
  d.inLayerPlanes = 1;
  d.inTransparencyMask = 1;
  d.inNonLayerPlanes = 0;
  return d;
}

// The host that draws srcRect row for row into a bitmap only as large as the
// preview window faults on any window that does not start at the image's
// row and column 0: here every window starts above or below them.
TEST_F(HostProfileRun, a_host_drawing_into_a_window_sized_bitmap_is_never_written_past_it) {
  const HostProfile& profile = *FindHostProfile("window-bitmap");
  struct Size {
    int32_t width, height;
  } sizes[] = {{200, 160}, {1, 1}, {2, 3}};
  for (const Size& size : sizes) {
    const Document docs[] = {
        Document::Flat(plugInModeGrayScale, size.width, size.height),
        GreyLayer(size.width, size.height),
        Document::Flat(plugInModeRGBColor, size.width, size.height),
        Document::RgbLayer(size.width, size.height, true),
    };
    for (const Document& doc : docs) {
      SCOPED_TRACE(testing::Message()
                   << size.width << " x " << size.height << ", " << doc.image.planes << " planes");
      const Outcome got = DialogRun(Patterned(doc), profile);
      ASSERT_FALSE(got.preview.pixels.empty());
      EXPECT_FALSE(AllWhite(got.preview));
    }
  }
}

TEST_F(HostProfileRun, a_run_that_could_paint_nothing_ends_with_the_hosts_message) {
  struct Case {
    const char* what;
    Fixed resolution;
    int16_t planes;
    const char* message;
  } cases[] = {
      {"negative resolution", Fixed(-300) << 16, 3,
       "The image's resolution is too low for lines "
       "this fine."},
      {"a period below one pixel", 1, 3, "The image's resolution is too low for lines this fine."},
      {"no planes at all", Fixed(72) << 16, 0, "Failed acquiring the image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bParameter = 0;
    HostOptions o;
    o.document = Patterned(Document::Flat(plugInModeRGBColor, 20, 10));
    o.layout.resolution = c.resolution;
    o.layout.layerFieldsUnset = true;
    o.scripting.descriptor = Descriptor().Integer(FourCC("Rate"), 30);
    HostSession s(PluginMain, o);
    s.Record().planes = c.planes;
    const RunReport r = s.Run();
    EXPECT_EQ(r.result, errReportString);
    EXPECT_EQ(r.failedSelector, filterSelectorStart);
    EXPECT_EQ(ErrorText(s), c.message);
    EXPECT_TRUE(s.CurrentDocument().image == s.OriginalDocument().image);
    EXPECT_TRUE(s.Deliveries().empty());
  }
}

TEST_F(HostProfileRun, a_continue_step_without_the_buffers_it_asked_for_is_an_error) {
  HostOptions o;
  o.document = Patterned(Document::Flat(plugInModeRGBColor, 20, 10));
  o.scripting.descriptor = Descriptor().Integer(FourCC("Rate"), 30);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    bParameter = 0;
    HostSession s(PluginMain, o);
    ASSERT_EQ(s.Start(), noErr);
    if (variant == 0)
      s.Record().outData = nullptr;
    else
      s.Record().outColumnBytes = -3;
    EXPECT_EQ(s.Call(filterSelectorContinue), errReportString);
    EXPECT_EQ(ErrorText(s), "Failed acquiring the image.");
    EXPECT_EQ(s.Record().inRect.right, 0);  // the data loop ends all the same
  }
}

}  // namespace
