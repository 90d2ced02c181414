// The host library itself, driven by small scripted plug-ins: it must behave
// like a real host (buffers, padding, write-back, descriptors) and catch the
// faults a plug-in can make (overruns, double disposals, leaks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "qzhost/session.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace qzhost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The plug-in under test: one function per test, called for every selector.
std::function<void(int16_t, FilterRecord*, int16_t*)> gPlugin;

void PS_CALLBACK FakeEntry(int16_t selector, void* record, intptr_t*, int16_t* result) {
  *result = noErr;
  if (gPlugin) gPlugin(selector, static_cast<FilterRecord*>(record), result);
}

// A 4 x 3 RGB image whose pixel (x, y) plane p holds 100 * p + 10 * y + x.
Document Numbered() {
  Document d = Document::Flat(plugInModeRGBColor, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int p = 0; p < 3; ++p) d.image.at(x, y, p) = uint8_t(100 * p + 10 * y + x);
  return d;
}

void Request(FilterRecord* fr, Rect16 r, int16_t lo, int16_t hi, int16_t padding) {
  fr->inRect = fr->outRect = fr->maskRect = r;
  fr->inLoPlane = fr->outLoPlane = lo;
  fr->inHiPlane = fr->outHiPlane = hi;
  fr->inputPadding = fr->outputPadding = fr->maskPadding = padding;
}

class HostBehaviour : public ::testing::Test {
 protected:
  void TearDown() override { gPlugin = nullptr; }
};

TEST_F(HostBehaviour, a_request_arrives_interleaved_with_spare_bytes_and_replicated_edges) {
  std::vector<uint8_t> seen;
  int32_t rowBytes = 0, columns = 0, planeBytes = 0;
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel == filterSelectorStart)
      Request(fr, Rect16{-1, 2, 1, 5}, 1, 2, plugInWantsEdgeReplication);
    if (sel == filterSelectorContinue) {
      rowBytes = fr->inRowBytes;
      columns = fr->inColumnBytes;
      planeBytes = fr->inPlaneBytes;
      const auto* in = static_cast<const uint8_t*>(fr->inData);
      for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3 * 2; ++i) seen.push_back(in[row * fr->inRowBytes + i]);
      fr->inRect = fr->outRect = fr->maskRect = Rect16{0, 0, 0, 0};
    }
  };
  HostOptions o;
  o.document = Numbered();
  HostSession s(FakeEntry, o);
  ASSERT_EQ(s.Run().result, noErr);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(planeBytes, 1);
  EXPECT_EQ(rowBytes, 3 * 2 + o.rowSpareBytes);
  // Row -1 repeats row 0; column 4 repeats column 3. Planes 1 and 2 only.
  const std::vector<uint8_t> expected = {102, 202, 103, 203, 103, 203,
                                         102, 202, 103, 203, 103, 203};
  EXPECT_EQ(seen, expected);
  EXPECT_THAT(s.Problems(), IsEmpty());
}

TEST_F(HostBehaviour, the_output_is_written_back_within_the_filter_rectangle_and_the_selection) {
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel == filterSelectorStart) Request(fr, Rect16{0, 0, 3, 4}, 0, 0, 0);
    if (sel == filterSelectorContinue) {
      for (int row = 0; row < 3; ++row)
        std::memset(static_cast<uint8_t*>(fr->outData) + row * fr->outRowBytes, 0, 4);
      fr->inRect = fr->outRect = fr->maskRect = Rect16{0, 0, 0, 0};
    }
  };
  HostOptions o;
  o.document = Numbered();
  o.document.filterRect = Rect16{0, 1, 3, 4};
  o.document.selection = Image(4, 3, 1, 255);
  o.document.selection->at(2, 1, 0) = 0;
  HostSession s(FakeEntry, o);
  ASSERT_EQ(s.Run().result, noErr);
  const Image& img = s.CurrentDocument().image;
  EXPECT_EQ(img.at(0, 1, 0), 10);   // outside the filter rectangle
  EXPECT_EQ(img.at(1, 1, 0), 0);    // filtered
  EXPECT_EQ(img.at(2, 1, 0), 12);   // outside the selection
  EXPECT_EQ(img.at(1, 1, 1), 111);  // plane 1 was not requested
}

// A host that lends the image as the plug-in's input and keeps the output as
// the result must leave the image as the copying host does, whatever the
// request, layout or outcome; it lends and keeps only where that is the
// same thing.
TEST_F(HostBehaviour, an_adopted_image_gives_the_result_of_copying_it) {
  struct Case {
    const char* name;
    Rect16 rect;
    int16_t lo, hi;
    bool planar, selection, fails;
    int32_t spare;
    bool lent, kept;
  };
  const Case cases[] = {
      {"whole image, every plane", {0, 0, 3, 4}, 0, 2, false, false, false, 0, true, true},
      {"spare bytes on the output rows", {0, 0, 3, 4}, 0, 2, false, false, false, 13, true, false},
      {"with a selection", {0, 0, 3, 4}, 0, 2, false, true, false, 0, true, false},
      {"part of the image", {1, 1, 3, 4}, 0, 2, false, false, false, 0, false, false},
      {"some planes", {0, 0, 3, 4}, 1, 2, false, false, false, 0, false, false},
      {"planar", {0, 0, 3, 4}, 0, 2, true, false, false, 0, false, false},
      {"a failed continue call", {0, 0, 3, 4}, 0, 2, false, false, true, 0, true, false},
  };
  for (const Case& c : cases)
    for (const bool keepOriginal : {false, true}) {
      Image results[2];
      for (const bool adopt : {false, true}) {
        const void* imagePixels = nullptr;
        bool lent = false;
        gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t* result) {
          if (sel == filterSelectorStart) Request(fr, c.rect, c.lo, c.hi, 0);
          if (sel != filterSelectorContinue) return;
          lent = fr->inData == imagePixels;
          // Each output byte from the input byte of the same place.
          const auto* in = static_cast<const uint8_t*>(fr->inData);
          auto* out = static_cast<uint8_t*>(fr->outData);
          const int32_t columns = c.hi - c.lo + 1;
          for (int32_t y = 0; y < c.rect.bottom - c.rect.top; ++y)
            for (int32_t x = 0; x < c.rect.right - c.rect.left; ++x)
              for (int32_t p = 0; p < columns; ++p) {
                const size_t at = size_t(y) * size_t(fr->outRowBytes) +
                                  size_t(x) * size_t(c.planar ? 1 : columns) +
                                  size_t(p) * size_t(c.planar ? fr->outPlaneBytes : 1);
                const size_t from = size_t(y) * size_t(fr->inRowBytes) +
                                    size_t(x) * size_t(c.planar ? 1 : columns) +
                                    size_t(p) * size_t(c.planar ? fr->inPlaneBytes : 1);
                out[at] = uint8_t(255 - in[from]);
              }
          if (c.fails) *result = userCanceledErr;
          fr->inRect = fr->outRect = fr->maskRect = Rect16{0, 0, 0, 0};
        };
        HostOptions o;
        o.document = Numbered();
        if (c.selection) {
          o.document.selection = Image(4, 3, 1, 255);
          o.document.selection->at(2, 1, 0) = 100;
        }
        o.layout.planar = c.planar;
        o.rowSpareBytes = c.spare;
        o.keepOriginal = keepOriginal;
        o.adoptImage = adopt;
        HostSession s(FakeEntry, o);
        imagePixels = s.OriginalDocument().image.pixels.data();
        const RunReport r = s.Run();
        EXPECT_EQ(r.result, c.fails ? userCanceledErr : noErr) << c.name;
        EXPECT_TRUE(r.fault.empty()) << c.name;
        EXPECT_EQ(lent, adopt && c.lent) << c.name;
        // The result's pixels, read before and after it is written back.
        const bool kept = s.ResultPixels() != imagePixels;
        EXPECT_EQ(kept, adopt && c.kept) << c.name;
        const std::vector<uint8_t> before(s.ResultPixels(), s.ResultPixels() + 4 * 3 * 3);
        results[adopt] = s.CurrentDocument().image;
        EXPECT_EQ(before, results[adopt].pixels) << c.name;
        EXPECT_EQ(s.ResultPixels(), s.CurrentDocument().image.pixels.data()) << c.name;
        if (keepOriginal) {
          EXPECT_EQ(s.OriginalDocument().image, Numbered().image) << c.name;
        }
      }
      EXPECT_EQ(results[1], results[0]) << c.name;
      EXPECT_EQ(results[0] == Numbered().image, c.fails) << c.name;
    }
}

TEST_F(HostBehaviour, a_failed_continue_call_leaves_the_image_as_it_was) {
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t* result) {
    if (sel == filterSelectorStart) Request(fr, Rect16{0, 0, 3, 4}, 0, 2, 0);
    if (sel == filterSelectorContinue) {
      std::memset(fr->outData, 0, 12);
      *result = userCanceledErr;
    }
  };
  HostOptions o;
  o.document = Numbered();
  HostSession s(FakeEntry, o);
  const RunReport r = s.Run();
  EXPECT_EQ(r.result, userCanceledErr);
  EXPECT_EQ(r.failedSelector, filterSelectorContinue);
  EXPECT_EQ(s.CurrentDocument().image, s.OriginalDocument().image);
  EXPECT_EQ(s.PluginCalls().back().selector, filterSelectorFinish);
}

TEST_F(HostBehaviour, writing_past_the_output_buffer_is_a_problem) {
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel == filterSelectorStart) Request(fr, Rect16{0, 0, 3, 4}, 0, 2, 0);
    if (sel == filterSelectorContinue) {
      static_cast<uint8_t*>(fr->outData)[3 * fr->outRowBytes] = 1;  // one row too far
      fr->inRect = fr->outRect = fr->maskRect = Rect16{0, 0, 0, 0};
    }
  };
  HostOptions o;
  o.document = Numbered();
  HostSession s(FakeEntry, o);
  const RunReport r = s.Run();
  EXPECT_THAT(s.Problems(), ElementsAre(HasSubstr("outside the output buffer")));
  // The run fails and its output is not written back: memory next to the
  // buffer was damaged, the output cannot be trusted.
  EXPECT_THAT(r.fault, HasSubstr("outside the output buffer"));
  EXPECT_EQ(r.result, filterBadParameters);
  EXPECT_EQ(r.failedSelector, filterSelectorContinue);
  EXPECT_EQ(s.CurrentDocument().image, Numbered().image);

  // The same with the image adopted: the output keeps its guards.
  o.document = Numbered();
  o.adoptImage = true;
  o.rowSpareBytes = 0;
  HostSession adopting(FakeEntry, o);
  EXPECT_THAT(adopting.Run().fault, HasSubstr("outside the output buffer"));
  EXPECT_EQ(adopting.CurrentDocument().image, Numbered().image);
}

TEST_F(HostBehaviour, an_exception_out_of_the_plugin_is_a_failed_step) {
  for (int16_t throwing : {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue}) {
    gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
      if (sel == filterSelectorStart) Request(fr, Rect16{0, 0, 3, 4}, 0, 2, 0);
      if (sel == filterSelectorContinue) {
        std::memset(fr->outData, 0, 12);
        fr->inRect = fr->outRect = fr->maskRect = Rect16{0, 0, 0, 0};
      }
      if (sel == throwing) throw std::runtime_error("boom");
    };
    HostOptions o;
    o.document = Numbered();
    HostSession s(FakeEntry, o);
    const RunReport r = s.Run();
    EXPECT_EQ(r.result, filterBadParameters) << throwing;
    EXPECT_EQ(r.failedSelector, throwing);
    EXPECT_THAT(r.fault, HasSubstr("boom"));
    EXPECT_EQ(s.CurrentDocument().image, Numbered().image) << throwing;
  }
}

TEST_F(HostBehaviour, malformed_requests_and_runaway_loops_are_refused) {
  struct Case {
    const char* what;
    std::function<void(FilterRecord*)> request;
    const char* problem;
  } cases[] = {
      {"plane beyond the image",
       [](FilterRecord* fr) {
         Request(fr, Rect16{0, 0, 1, 1}, 0, 3, 0);
       },
       "planes"},
      {"upside-down rectangle",
       [](FilterRecord* fr) {
         Request(fr, Rect16{2, 0, 1, 1}, 0, 0, 0);
       },
       "malformed"},
      {"subsampling",
       [](FilterRecord* fr) {
         Request(fr, Rect16{0, 0, 1, 1}, 0, 0, 0);
         fr->inputRate = 0x8000;
       },
       "sampling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
      if (sel == filterSelectorStart) c.request(fr);
    };
    HostOptions o;
    o.document = Numbered();
    HostSession s(FakeEntry, o);
    EXPECT_EQ(s.Run().result, filterBadParameters);
    EXPECT_THAT(s.Problems(), ElementsAre(HasSubstr(c.problem)));
  }

  // A continue step that never empties its rectangles.
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel == filterSelectorStart) Request(fr, Rect16{0, 0, 1, 1}, 0, 0, 0);
  };
  HostOptions o;
  o.document = Numbered();
  o.maxContinueCalls = 5;
  HostSession s(FakeEntry, o);
  const RunReport r = s.Run();
  EXPECT_EQ(r.continueCalls, 5);
  EXPECT_THAT(s.Problems(), ElementsAre(HasSubstr("kept requesting")));
}

TEST_F(HostBehaviour, handles_are_tracked_for_double_disposals_and_leaks) {
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel != filterSelectorPrepare) return;
    HandleProcs* hp = fr->handleProcs;
    Handle kept = hp->newProc(16);
    Handle twice = hp->newProc(8);
    std::memset(hp->lockProc(twice, 0), 7, 8);
    hp->unlockProc(twice);
    EXPECT_EQ(hp->getSizeProc(twice), 8);
    hp->disposeProc(twice);
    hp->disposeProc(twice);
    (void)kept;
  };
  HostOptions o;
  o.document = Numbered();
  HostSession s(FakeEntry, o);
  s.Prepare();
  EXPECT_EQ(s.LiveHandles(), 1u);
  EXPECT_THAT(s.Problems(),
              ElementsAre(HasSubstr("disposed of twice"), HasSubstr("never disposed of")));
}

TEST_F(HostBehaviour, the_descriptor_suites_give_back_what_was_written_and_the_scripted_errors) {
  Descriptor read;
  std::vector<OSErr> answers;
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    PIDescriptorParameters* p = fr->descriptorParameters;
    if (sel == filterSelectorStart) {
      DescriptorKeyID keys[] = {FourCC("Lins"), 0};
      PIReadDescriptor t = p->readDescriptorProcs->openReadDescriptorProc(p->descriptor, keys);
      DescriptorKeyID key;
      DescriptorTypeID type;
      int32_t flags;
      while (p->readDescriptorProcs->getKeyProc(t, &key, &type, &flags)) {
        int32_t v = -99;
        Boolean b = 9;
        OSErr err = type == typeBoolean ? p->readDescriptorProcs->getBooleanProc(t, &b)
                                        : p->readDescriptorProcs->getIntegerProc(t, &v);
        answers.push_back(err);
        if (err == noErr && type == typeBoolean) read.Boolean(key, b);
        if (err == noErr && type == typeInteger) read.Integer(key, v);
      }
      p->readDescriptorProcs->closeReadDescriptorProc(t);
      fr->handleProcs->disposeProc(p->descriptor);
      p->descriptor = nullptr;
    }
    if (sel == filterSelectorFinish) {
      PIWriteDescriptor t = p->writeDescriptorProcs->openWriteDescriptorProc();
      p->writeDescriptorProcs->putIntegerProc(t, FourCC("Lins"), -5);
      p->writeDescriptorProcs->putBooleanProc(t, FourCC("Anti"), 1);
      p->writeDescriptorProcs->closeWriteDescriptorProc(t, &p->descriptor);
    }
  };
  HostOptions o;
  o.document = Numbered();
  o.scripting.descriptor = Descriptor()
                               .Integer(FourCC("Lins"), 300)
                               .Failing(FourCC("Rate"), typeInteger, readErr)
                               .Boolean(FourCC("Xyzw"), 2)
                               .Failing(FourCC("Angl"), typeInteger, paramErr);
  HostSession s(FakeEntry, o);
  EXPECT_EQ(s.Run().result, noErr);
  EXPECT_EQ(answers, (std::vector<OSErr>{noErr, readErr, noErr, paramErr}));
  EXPECT_EQ(read, Descriptor().Integer(FourCC("Lins"), 300).Boolean(FourCC("Xyzw"), 2));
  EXPECT_EQ(s.CurrentDescriptor(),
            Descriptor().Integer(FourCC("Lins"), -5).Boolean(FourCC("Anti"), 1));
  EXPECT_THAT(s.Problems(), IsEmpty());
}

// Where displayPixels draws in a test: natively a DisplaySurface, on
// Windows a memory device context with a 24-bit DIB section selected.
class DrawTarget {
 public:
  DrawTarget(int w, int h) : w_(w), h_(h) {
#ifdef _WIN32
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bmp_);
    std::memset(bits_, 0, size_t((w * 3 + 3) & ~3) * size_t(h));
#else
    rgb_.assign(size_t(w) * size_t(h) * 3, 0);
    surface_ = DisplaySurface{rgb_.data(), w, h, w * 3};
#endif
  }
  ~DrawTarget() {
#ifdef _WIN32
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
#endif
  }
  void* Context() {
#ifdef _WIN32
    return dc_;
#else
    return &surface_;
#endif
  }
  // The pixels as RGB bytes, rows top-down without padding.
  std::vector<uint8_t> Rgb() {
#ifdef _WIN32
    GdiFlush();
    std::vector<uint8_t> out;
    const int stride = (w_ * 3 + 3) & ~3;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const uint8_t* p = static_cast<uint8_t*>(bits_) + y * stride + x * 3;
        out.insert(out.end(), {p[2], p[1], p[0]});
      }
    return out;
#else
    return rgb_;
#endif
  }

 private:
  int w_, h_;
#ifdef _WIN32
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
#else
  std::vector<uint8_t> rgb_;
  DisplaySurface surface_;
#endif
};

TEST_F(HostBehaviour, display_pixels_draws_the_map_from_its_bounds_origin) {
  DrawTarget target(5, 2);
  OSErr answer = 1;
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel != filterSelectorPrepare) return;
    // A 2 x 2 grey window at image row 10, column 20, with a mask that
    // makes its last pixel transparent.
    static uint8_t grey[2 * 3] = {10, 20, 0, 30, 40, 0};
    static uint8_t alpha[2 * 2] = {255, 255, 255, 0};
    PSPixelMask mask{nullptr, alpha, 2, 1, kSimplePSMask};
    PSPixelMap map{};
    map.version = 1;
    map.bounds = VRect{10, 20, 12, 22};
    map.imageMode = plugInModeGrayScale;
    map.rowBytes = 3;
    map.colBytes = 1;
    map.planeBytes = 1;
    map.baseAddr = grey;
    map.masks = &mask;
    answer = fr->displayPixels(&map, &map.bounds, 0, 1, target.Context());
    // No context is no place to draw.
    EXPECT_EQ(fr->displayPixels(&map, &map.bounds, 0, 0, nullptr), paramErr);
  };
  HostOptions o;
  o.document = Numbered();
  HostSession s(FakeEntry, o);
  s.Prepare();
  EXPECT_EQ(answer, noErr);
  ASSERT_THAT(s.Displays(), SizeIs(2));
  EXPECT_TRUE(s.Displays()[0].hasMask);
  const std::vector<uint8_t> expected = {0, 0, 0, 10, 10, 10, 20,  20,  20,  0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 30, 30, 30, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(target.Rgb(), expected);
}

TEST_F(HostBehaviour, color_services_answers_as_scripted) {
  ColorServicesInfo info{};
  OSErr answer = 1;
  gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
    if (sel != filterSelectorPrepare) return;
    info.infoSize = sizeof info;
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = plugIncolorServicesChosenSpace;
    answer = fr->colorServices(&info);
  };
  HostOptions o;
  o.document = Numbered();
  o.colorPicker.mode = ColorPickerOptions::Mode::Scripted;
  o.colorPicker.components = {200, 100, 50, 0};
  HostSession s(FakeEntry, o);
  s.Prepare();
  EXPECT_EQ(answer, noErr);
  EXPECT_EQ(info.colorComponents[0], 200);
  EXPECT_EQ(info.colorComponents[2], 50);
  EXPECT_EQ(info.resultSpace, plugIncolorServicesRGBSpace);

  o.colorPicker.result = userCanceledErr;
  HostSession cancelled(FakeEntry, o);
  cancelled.Prepare();
  EXPECT_EQ(answer, userCanceledErr);
  EXPECT_THAT(cancelled.ColorRequests(), SizeIs(1));
}

#if !defined(_WIN32)
// Without a window system an editor's picker cannot open: the colour stays
// what the plug-in sent, never a made-up black.
TEST_F(HostBehaviour, the_editor_picker_without_a_window_answers_the_colour_unchanged) {
  struct Case {
    int16_t source, result;
    std::array<int16_t, 4> sent, answered;
    int16_t answeredSpace;
  };
  const Case cases[] = {
      {plugIncolorServicesRGBSpace,
       plugIncolorServicesChosenSpace,
       {200, 100, 50, 0},
       {200, 100, 50, 0},
       plugIncolorServicesRGBSpace},
      {plugIncolorServicesGraySpace,
       plugIncolorServicesChosenSpace,
       {77, 0, 0, 0},
       {77, 0, 0, 0},
       plugIncolorServicesGraySpace},
      {plugIncolorServicesCMYKSpace,
       plugIncolorServicesRGBSpace,
       {0, 255, 255, 0},
       {255, 0, 0, 0},
       plugIncolorServicesRGBSpace},  // no cyan ink, full magenta and yellow
  };
  for (const Case& k : cases) {
    ColorServicesInfo info{};
    OSErr answer = 1;
    gPlugin = [&](int16_t sel, FilterRecord* fr, int16_t*) {
      if (sel != filterSelectorPrepare) return;
      info.infoSize = sizeof info;
      info.selector = plugIncolorServicesChooseColor;
      info.sourceSpace = k.source;
      info.resultSpace = k.result;
      for (int i = 0; i < 4; ++i) info.colorComponents[i] = k.sent[size_t(i)];
      answer = fr->colorServices(&info);
    };
    HostOptions o;
    o.document = Numbered();
    HostSession s(FakeEntry, o);
    s.Prepare();
    EXPECT_EQ(answer, noErr) << k.source;
    EXPECT_EQ(info.resultSpace, k.answeredSpace) << k.source;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(info.colorComponents[i], k.answered[size_t(i)]) << k.source;
  }
}
#endif

}  // namespace
