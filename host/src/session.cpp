// The steps of a filter run and the host's buffers.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "qzhost/document.h"
#include "qzhost/limits.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "session_impl.h"
#include "text/fourcc.h"

namespace qzhost {

namespace {

HostSession::Impl* gCurrent = nullptr;

bool Empty(const Rect16& r) { return r.top >= r.bottom || r.left >= r.right; }
bool Malformed(const Rect16& r) { return r.top > r.bottom || r.left > r.right; }
// Whether a record asks for data: a malformed rectangle asks too, so that it
// is refused rather than overlooked.
bool Wants(const FilterRecord& r) {
  for (const Rect16* x : {&r.inRect, &r.outRect, &r.maskRect})
    if (!Empty(*x) || Malformed(*x)) return true;
  return false;
}

Rect16 Intersect(const Rect16& a, const Rect16& b) {
  Rect16 r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
  if (Empty(r)) r = Rect16{0, 0, 0, 0};
  return r;
}

std::string RectText(const Rect16& r) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", r.top, r.left, r.bottom, r.right);
  return text;
}

// Fills `buf` from `img` (planes lo..hi), with the parts outside the image
// filled as `padding` says. The padding rule was checked before. Planes
// below `invertedPlanes` are handed over as 255 less the image's bytes.
void Fill(HostBuffer& buf, const Image& img, int16_t padding, int32_t invertedPlanes = 0) {
  const bool wholePixels =
      !buf.Planar() && buf.lo == 0 && buf.columns == img.planes && invertedPlanes == 0;
  for (int32_t row = 0; row < buf.height; ++row) {
    uint8_t* dst = buf.data + size_t(row) * size_t(buf.rowBytes);
    const int32_t y = buf.rect.top + row;
    if (wholePixels && y >= 0 && y < img.height && buf.rect.left >= 0 &&
        buf.rect.right <= img.width) {
      // A row inside the image with every plane: one copy.
      std::memcpy(
          dst,
          &img.pixels[(size_t(y) * size_t(img.width) + size_t(buf.rect.left)) * size_t(img.planes)],
          size_t(buf.width) * size_t(buf.columns));
      continue;
    }
    for (int32_t col = 0; col < buf.width; ++col) {
      const int32_t x = buf.rect.left + col;
      const bool inside = x >= 0 && y >= 0 && x < img.width && y < img.height;
      for (int32_t p = 0; p < buf.columns; ++p) {
        uint8_t v = 0;
        if (inside) {
          v = img.at(x, y, buf.lo + p);
        } else if (padding == plugInWantsEdgeReplication) {
          v = img.at(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1), buf.lo + p);
        } else if (padding >= 0) {
          v = uint8_t(padding);
        }
        if (buf.lo + p < invertedPlanes) v = uint8_t(255 - v);
        buf.data[buf.At(col, row, p)] = v;
      }
    }
  }
}

}  // namespace

HostSession::Impl* CurrentImpl() { return gCurrent; }
void SetCurrentImpl(HostSession::Impl* impl) { gCurrent = impl; }

// ---------------------------------------------------------------------------
// Buffers

void HostBuffer::Allocate(Rect16 r, int16_t l, int16_t h, int32_t spare, bool planar) {
  rect = r;
  lo = l;
  hi = h;
  width = r.right - r.left;
  height = r.bottom - r.top;
  columns = h - l + 1;
  if (planar) {
    rowBytes = width + spare;
    columnStep = 1;
    planeStep = rowBytes * height;
  } else {
    rowBytes = width * columns + spare;
    columnStep = columns;
    planeStep = 1;
  }
  storage.count = kGuard * 2 + Bytes();
  storage.bytes.reset(new uint8_t[storage.count]);
  data = storage.data() + kGuard;
  std::memset(storage.data(), kPattern, kGuard);
  std::memset(storage.data() + storage.count - kGuard, kPattern, kGuard);
  // Planar rows hold one plane each, one set of rows after another.
  const size_t pixelBytes = size_t(width) * size_t(Planar() ? 1 : columns);
  const int32_t rows = Planar() ? height * columns : height;
  if (size_t(rowBytes) > pixelBytes)
    for (int32_t row = 0; row < rows; ++row)
      std::memset(data + size_t(row) * size_t(rowBytes) + pixelBytes, kPattern,
                  size_t(rowBytes) - pixelBytes);
}

void HostBuffer::Lend(Image& image) {
  Free();
  rect = Rect16{0, 0, int16_t(image.height), int16_t(image.width)};
  lo = 0;
  hi = int16_t(image.planes - 1);
  width = image.width;
  height = image.height;
  columns = image.planes;
  rowBytes = width * columns;
  columnStep = columns;
  planeStep = 1;
  data = image.pixels.data();
}

bool HostBuffer::GuardsIntact() const {
  if (!data || Lent()) return true;
  for (size_t i = 0; i < kGuard; ++i)
    if (storage[i] != kPattern || storage[storage.size() - 1 - i] != kPattern) return false;
  return true;
}

bool HostBuffer::SparesIntact() const {
  if (!data || Lent()) return true;
  // Planar rows hold one plane each, one set of rows after another.
  const size_t pixelBytes = size_t(width) * size_t(Planar() ? 1 : columns);
  const int32_t rows = Planar() ? height * columns : height;
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* p = data + size_t(row) * size_t(rowBytes);
    for (size_t i = pixelBytes; i < size_t(rowBytes); ++i)
      if (p[i] != kPattern) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Session

HostSession::Impl::Impl(HostSession& owner, PluginEntryProc e, HostOptions o)
    : self(owner), entry(e), options(std::move(o)) {
  Document& d = options.document;
  if (d.image.planes != d.Planes())
    throw std::invalid_argument("qzhost: the image's planes do not match the plane counts");
  if (d.image.width <= 0 || d.image.height <= 0 || d.image.width > kMaxImageSide ||
      d.image.height > kMaxImageSide)
    throw std::invalid_argument("qzhost: image size out of range");
  if (d.selection && (d.selection->width != d.image.width ||
                      d.selection->height != d.image.height || d.selection->planes != 1))
    throw std::invalid_argument("qzhost: the selection must be one plane of the image's size");
  if (Empty(d.filterRect))
    d.filterRect = Rect16{0, 0, int16_t(d.image.height), int16_t(d.image.width)};
  // The image itself lives in `document` only: the original's pixels are
  // kept from the first write-back on (SaveOriginal), so that a run holds
  // the image and the two buffers, not more, until the plug-in changes it.
  document = std::move(d);
  options.document = Document{};
  std::vector<uint8_t> pixels = std::move(document.image.pixels);
  original = document;
  document.image.pixels = std::move(pixels);
  hostFilterRect = document.filterRect;
  window = CreateHostWindow(options.showHostWindow);
  BuildRecord();
  previous = gCurrent;
  gCurrent = this;
  callThread = std::this_thread::get_id();
}

HostSession::Impl::~Impl() {
  FreeBuffers();
  DestroyHostWindow(window);
  if (gCurrent == this) gCurrent = previous;
}

void HostSession::Impl::BuildRecord() {
  const Document& d = document;
  FilterRecord& r = record;
  std::memset(&r, 0, sizeof r);
  r.serialNumber = 0x51A7;
  InstallCallbacks(*this);  // abortProc, progressProc, displayPixels, ...
  r.parameters = nullptr;
  r.imageSize = Point16{int16_t(d.image.height), int16_t(d.image.width)};
  const HostLayoutOptions& layout = options.layout;
  r.planes = d.planesExcludeTransparency && !layout.layerFieldsUnset
                 ? int16_t(d.Planes() - d.inTransparencyMask)
                 : d.Planes();
  r.filterRect = d.filterRect;
  auto wide = [](uint8_t v) { return uint16_t(v * 257); };
  if (d.imageMode == plugInModeRGBColor) {
    r.foreground = RGBColor16{wide(d.foreColor[0]), wide(d.foreColor[1]), wide(d.foreColor[2])};
    r.background = RGBColor16{wide(d.backColor[0]), wide(d.backColor[1]), wide(d.backColor[2])};
  } else {
    r.foreground = RGBColor16{wide(d.foreColor[0]), wide(d.foreColor[0]), wide(d.foreColor[0])};
    r.background = RGBColor16{wide(d.backColor[0]), wide(d.backColor[0]), wide(d.backColor[0])};
  }
  r.maxSpace = options.maxSpace;
  r.bufferSpace = 0;
  r.isFloating = d.isFloating;
  r.haveMask = d.selection.has_value();
  r.autoMask = d.selection.has_value();
  std::memcpy(r.backColor, d.backColor.data(), 4);
  std::memcpy(r.foreColor, d.foreColor.data(), 4);
  if (InvertedInkPlanes() > 0)
    for (int i = 0; i < 4; ++i) {
      r.backColor[i] = uint8_t(255 - r.backColor[i]);
      r.foreColor[i] = uint8_t(255 - r.foreColor[i]);
    }
  r.hostSig = FourCC("8BIM");
  r.imageMode = d.imageMode;
  r.imageHRes = layout.resolution ? *layout.resolution : d.imageHRes;
  r.imageVRes = layout.resolution ? *layout.resolution : d.imageVRes;
  r.floatCoord = Point16{0, 0};
  r.wholeSize = r.imageSize;
  r.monitor =
      PlugInMonitor{Fixed(1.8 * 65536), 41943, 21627, 19661, 39321, 9830, 3932, 20493, 21561,
                    Fixed(0.25 * 65536)};
  platform.hwnd = window;
  r.platformData = options.providePlatformData ? &platform : nullptr;
  handleProcs.handleProcsVersion = 1;
  handleProcs.numHandleProcs = 8;
  r.handleProcs = options.provideHandleProcs ? &handleProcs : nullptr;
  r.supportsDummyChannels = 0;
  r.supportsAlternateLayouts = 0;
  r.wantLayout = 0;
  const bool layer = d.inLayerPlanes > 0;
  const bool sel = d.selection.has_value();
  if (d.isFloating)
    r.filterCase = 3;
  else if (!layer)
    r.filterCase = sel ? 2 : 1;
  else
    r.filterCase = sel ? 5 : 4;
  r.dummyPlaneValue = -1;
  r.supportsAbsolute = 0;
  r.cannotUndo = 0;
  r.supportsPadding = 1;
  r.inputPadding = plugInDoesNotWantPadding;
  r.outputPadding = plugInDoesNotWantPadding;
  r.maskPadding = plugInDoesNotWantPadding;
  r.samplingSupport = 0;  // full resolution only
  r.inputRate = 0x10000;
  r.maskRate = 0x10000;
  r.inLayerPlanes = d.inLayerPlanes;
  r.inTransparencyMask = d.inTransparencyMask;
  r.inNonLayerPlanes = d.inNonLayerPlanes;
  r.outLayerPlanes = d.inLayerPlanes;
  r.outTransparencyMask = d.inTransparencyMask;
  r.outNonLayerPlanes = d.inNonLayerPlanes;
  r.absLayerPlanes = d.inLayerPlanes;
  r.absTransparencyMask = d.inTransparencyMask;
  r.absNonLayerPlanes = d.inNonLayerPlanes;
  if (layout.layerFieldsUnset) {
    // A host older than layers: only `planes` says what there is.
    r.filterCase = 0;
    r.inLayerPlanes = r.inTransparencyMask = r.inNonLayerPlanes = 0;
    r.outLayerPlanes = r.outTransparencyMask = r.outNonLayerPlanes = 0;
    r.absLayerPlanes = r.absTransparencyMask = r.absNonLayerPlanes = 0;
  }
  r.inTileHeight = r.outTileHeight = r.absTileHeight = r.maskTileHeight = int16_t(d.image.height);
  r.inTileWidth = r.outTileWidth = r.absTileWidth = r.maskTileWidth = int16_t(d.image.width);

  const ScriptingOptions& s = options.scripting;
  descriptorParameters.descriptorParametersVersion = 0;
  descriptorParameters.playInfo = s.playInfo;
  descriptorParameters.recordInfo = s.recordInfo;
  descriptorParameters.descriptor = s.descriptor ? NewDescriptorHandle(*s.descriptor) : nullptr;
  descriptorParameters.readDescriptorProcs = s.readProcs ? &readProcs : nullptr;
  descriptorParameters.writeDescriptorProcs = s.writeProcs ? &writeProcs : nullptr;
  r.descriptorParameters = s.present ? &descriptorParameters : nullptr;
  std::memset(errorString, 0, sizeof errorString);
  r.errorString = options.provideErrorString ? &errorString : nullptr;
  r.depth = 8;

  about = AboutRecord{};
  about.platformData = options.providePlatformData ? &platform : nullptr;
}

OSErr HostSession::Impl::Call(int16_t selector) {
  HostSession::Impl* before = gCurrent;
  gCurrent = this;
  int16_t result = 0x7BAD;  // a plug-in must set its result on every call
  void* rec =
      selector == filterSelectorAbout ? static_cast<void*>(&about) : static_cast<void*>(&record);
  const std::thread::id callerBefore = callThread;
  callThread = std::this_thread::get_id();
  // A C++ exception must not unwind through the host: it ends the call as
  // a failure of the plug-in (the plug-in's own firewall should have caught
  // it).
  std::string thrown;
  try {
    entry(selector, rec, &data, &result);
  } catch (const std::exception& e) {
    thrown = std::string("a C++ exception (") + e.what() + ")";
  } catch (...) {
    thrown = "a C++ exception";
  }
  callThread = callerBefore;
  gCurrent = before;
  if (const int32_t foreign = foreignThreadCalls.exchange(0))
    Problem(std::to_string(foreign) +
            " host callbacks came from a thread other than the one of "
            "selector " +
            std::to_string(selector));
  if (!thrown.empty()) {
    Fault("the plug-in's PluginMain threw " + thrown + " at selector " + std::to_string(selector));
    if (result == noErr || result == 0x7BAD) result = filterBadParameters;
  }
  pluginCalls.push_back(PluginCall{selector, result});
  if (result == 0x7BAD) Problem("selector " + std::to_string(selector) + " left no result");
  const size_t problemsBefore = problems.size();
  CheckBuffers(("after selector " + std::to_string(selector)).c_str());
  // Bytes outside the buffers were changed: memory the plug-in did not own
  // may be damaged too, and its output cannot be trusted.
  if (problems.size() != problemsBefore && fault.empty()) {
    fault = problems.back();
    if (result == noErr) result = filterBadParameters;
  }
  return result;
}

void HostSession::Impl::CheckBuffers(const char* when) {
  const char* names[3] = {"input", "output", "mask"};
  HostBuffer* bufs[3] = {&in, &out, &mask};
  for (int i = 0; i < 3; ++i) {
    if (!bufs[i]->GuardsIntact())
      Problem(std::string("bytes outside the ") + names[i] + " buffer were changed " + when);
    if (!bufs[i]->SparesIntact() && !bufs[i]->sparesReported) {
      bufs[i]->sparesReported = true;
      spareWrites.push_back(std::string("the spare bytes of the ") + names[i] +
                            " buffer's rows were changed " + when);
    }
  }
}

void HostSession::Impl::SaveOriginal() {
  if (originalSaved) return;
  original.image.pixels = document.image.pixels;
  originalSaved = true;
}

bool HostSession::Impl::LendsInput(const FilterRecord& r) const {
  const Image& img = document.image;
  // Ink handed over turned over is a copy of its own.
  return options.adoptImage && InvertedInkPlanes() == 0 && !options.layout.planar &&
         r.inRect.top == 0 && r.inRect.left == 0 && r.inRect.bottom == img.height &&
         r.inRect.right == img.width && r.inLoPlane == 0 && r.inHiPlane == img.planes - 1;
}

// Whether the output buffer, once the last continue call has filled it, is
// the whole result as it stands: every pixel and plane of the image, tight
// rows, nothing to blend or clip.
bool HostSession::Impl::KeepsOutput() const {
  const Image& img = document.image;
  const Rect16 whole{0, 0, int16_t(img.height), int16_t(img.width)};
  const auto same = [](const Rect16& a, const Rect16& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  };
  return options.adoptImage && InvertedInkPlanes() == 0 && out.Allocated() && !document.selection &&
         !out.Planar() && out.lo == 0 && out.columns == img.planes && same(out.rect, whole) &&
         same(hostFilterRect, whole) &&
         size_t(out.rowBytes) == size_t(img.width) * size_t(img.planes);
}

void HostSession::Impl::WriteBackKeptOutput() {
  if (!resultInOutput) return;
  resultInOutput = false;
  Image& img = document.image;
  img.pixels.resize(size_t(img.width) * size_t(img.height) * size_t(img.planes));
  WriteBack();
  out.Free();
}

void HostSession::Impl::FreeBuffers() {
  in.Free();
  out.Free();
  mask.Free();
  record.inData = record.outData = record.maskData = nullptr;
  record.inRowBytes = record.outRowBytes = record.maskRowBytes = 0;
}

OSErr HostSession::Impl::Deliver(Delivery::When when) {
  FilterRecord& r = record;
  Delivery d{};
  d.when = when;
  d.inRect = r.inRect;
  d.outRect = r.outRect;
  d.maskRect = r.maskRect;
  d.inLoPlane = r.inLoPlane;
  d.inHiPlane = r.inHiPlane;
  d.outLoPlane = r.outLoPlane;
  d.outHiPlane = r.outHiPlane;
  d.inputPadding = r.inputPadding;
  d.outputPadding = r.outputPadding;
  d.maskPadding = r.maskPadding;

  CheckBuffers("before a new delivery");
  WriteBackKeptOutput();
  FreeBuffers();

  const Image& img = document.image;
  const Rect16 whole{0, 0, int16_t(img.height), int16_t(img.width)};
  const int16_t planes = document.Planes();
  std::string refusal;
  OSErr err = noErr;
  auto checkPart = [&](const char* name, const Rect16& rect, int16_t lo, int16_t hi, int16_t pad,
                       Fixed rate, bool planesApply) {
    if (!refusal.empty() || err) return;
    if (Malformed(rect)) {
      refusal = std::string(name) + " rectangle " + RectText(rect) + " is malformed";
      return;
    }
    if (Empty(rect)) return;
    if (planesApply && (lo < 0 || hi < lo || hi >= planes)) {
      refusal = std::string(name) + " planes " + std::to_string(lo) + ".." + std::to_string(hi) +
                " outside 0.." + std::to_string(planes - 1);
      return;
    }
    if (rate != 0x10000) {
      refusal = std::string(name) + " sampling rate " + std::to_string(rate) + " is not 1.0";
      return;
    }
    if (pad < plugInWantsErrorOnBoundsException || pad > 255) {
      refusal = std::string(name) + " padding " + std::to_string(pad) + " is not valid";
      return;
    }
    const int64_t bytes = int64_t(rect.bottom - rect.top) * int64_t(rect.right - rect.left) *
                          int64_t(planesApply ? hi - lo + 1 : 1);
    if (bytes > int64_t(options.maxSpace) * 4) {
      err = memFullErr;
      return;
    }
    const Rect16 inside = Intersect(rect, whole);
    const bool leaves = inside.top != rect.top || inside.left != rect.left ||
                        inside.bottom != rect.bottom || inside.right != rect.right;
    if (leaves && pad == plugInWantsErrorOnBoundsException) err = paramErr;
  };
  checkPart("input", r.inRect, r.inLoPlane, r.inHiPlane, r.inputPadding, r.inputRate, true);
  checkPart("output", r.outRect, r.outLoPlane, r.outHiPlane, r.outputPadding, 0x10000, true);
  checkPart("mask", r.maskRect, 0, 0, r.maskPadding, r.maskRate, false);
  if (!refusal.empty()) {
    Problem("request refused: " + refusal);
    err = filterBadParameters;
  }
  if (err || options.withholdBuffers) {
    d.error = err;
    deliveries.push_back(d);
    return err;
  }

  const int32_t spare = std::max(0, options.rowSpareBytes);
  const HostLayoutOptions& layout = options.layout;
  if (LendsInput(r)) {
    in.Lend(document.image);
    r.inData = in.data;
    r.inRowBytes = in.rowBytes;
    r.inColumnBytes = layout.stepsUnset ? 0 : in.columnStep;
    r.inPlaneBytes = layout.stepsUnset ? 0 : in.planeStep;
  } else if (!Empty(r.inRect)) {
    in.Allocate(r.inRect, r.inLoPlane, r.inHiPlane, spare, layout.planar);
    Fill(in, img, r.inputPadding, InvertedInkPlanes());
    r.inData = in.data;
    r.inRowBytes = in.rowBytes;
    r.inColumnBytes = layout.stepsUnset ? 0 : in.columnStep;
    r.inPlaneBytes = layout.stepsUnset ? 0 : in.planeStep;
  }
  if (!Empty(r.outRect)) {
    // The output starts as the image, as image editors hand it over.
    out.Allocate(r.outRect, r.outLoPlane, r.outHiPlane, spare, layout.planar);
    Fill(out, img, r.outputPadding, InvertedInkPlanes());
    r.outData = out.data;
    r.outRowBytes = out.rowBytes;
    r.outColumnBytes = layout.stepsUnset ? 0 : out.columnStep;
    r.outPlaneBytes = layout.stepsUnset ? 0 : out.planeStep;
  }
  if (!Empty(r.maskRect) && document.selection) {
    mask.Allocate(r.maskRect, 0, 0, spare);
    Fill(mask, *document.selection, r.maskPadding);
    r.maskData = mask.data;
    r.maskRowBytes = mask.rowBytes;
  }
  d.inData = r.inData != nullptr;
  d.outData = r.outData != nullptr;
  d.maskData = r.maskData != nullptr;
  d.inRowBytes = r.inRowBytes;
  d.outRowBytes = r.outRowBytes;
  d.maskRowBytes = r.maskRowBytes;
  d.inColumnBytes = r.inColumnBytes;
  d.outColumnBytes = r.outColumnBytes;
  deliveries.push_back(d);
  return noErr;
}

// The output of a continue call goes into the image: within the image, the
// host's filter rectangle and, with a selection, blended by it.
void HostSession::Impl::WriteBack() {
  if (!out.Allocated()) return;
  Image& img = document.image;
  const Rect16 whole{0, 0, int16_t(img.height), int16_t(img.width)};
  const Rect16 area = Intersect(Intersect(out.rect, whole), hostFilterRect);
  const int32_t inverted = InvertedInkPlanes();
  const bool copyRows = !document.selection && !out.Planar() && out.lo == 0 &&
                        out.columns == img.planes && inverted == 0;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    if (copyRows) {
      const uint8_t* src = out.data + size_t(y - out.rect.top) * size_t(out.rowBytes);
      std::memcpy(&img.at(area.left, y, 0),
                  src + size_t(area.left - out.rect.left) * size_t(out.columns),
                  size_t(area.right - area.left) * size_t(out.columns));
      continue;
    }
    for (int32_t x = area.left; x < area.right; ++x) {
      const int32_t m = document.selection ? document.selection->at(x, y, 0) : 255;
      for (int32_t p = 0; p < out.columns; ++p) {
        int32_t v = out.data[out.At(x - out.rect.left, y - out.rect.top, p)];
        if (out.lo + p < inverted) v = 255 - v;
        uint8_t& dst = img.at(x, y, out.lo + p);
        dst = uint8_t((v * m + dst * (255 - m) + 127) / 255);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Public face

HostSession::HostSession(PluginEntryProc entry, HostOptions options)
    : impl_(std::make_unique<Impl>(*this, entry, std::move(options))) {
  if (!entry) throw std::invalid_argument("qzhost: no entry point");
}

HostSession::HostSession(const PluginModule& module, HostOptions options)
    : HostSession(module.Entry(), std::move(options)) {}

HostSession::~HostSession() = default;

HostSession* HostSession::Current() { return gCurrent ? &gCurrent->self : nullptr; }

OSErr HostSession::Call(int16_t selector) { return impl_->Call(selector); }
OSErr HostSession::Parameters() { return impl_->Call(filterSelectorParameters); }
OSErr HostSession::Prepare() { return impl_->Call(filterSelectorPrepare); }

OSErr HostSession::Start() {
  Impl& s = *impl_;
  s.startSucceeded = false;
  const OSErr result = s.Call(filterSelectorStart);
  if (result != noErr) {
    s.FreeBuffers();
    return result;
  }
  s.startSucceeded = true;
  const FilterRecord& r = s.record;
  if (!Wants(r)) {
    s.FreeBuffers();
    return noErr;
  }
  return s.Deliver(Delivery::When::Start);
}

OSErr HostSession::ContinueLoop() {
  Impl& s = *impl_;
  const FilterRecord& r = s.record;
  int32_t calls = 0;
  OSErr result = noErr;
  s.WriteBackKeptOutput();
  while (Wants(r)) {
    if (calls == s.options.maxContinueCalls) {
      s.Problem("the plug-in kept requesting data after " + std::to_string(calls) +
                " continue calls");
      result = filterBadParameters;
      break;
    }
    ++calls;
    result = s.Call(filterSelectorContinue);
    if (result != noErr) break;
    s.in.Free();  // not needed for the write-back: one copy less at the peak
    s.record.inData = nullptr;
    // The original is needed for OriginalDocument(), and to undo the run
    // when a later continue call fails.
    if (s.options.keepOriginal || Wants(r)) s.SaveOriginal();
    if (!Wants(r) && s.KeepsOutput()) {
      s.resultInOutput = true;  // written to the image only when someone asks for it
      // Nobody needs the original any more: the result replaces all of it.
      if (!s.originalSaved) std::vector<uint8_t>().swap(s.document.image.pixels);
      break;
    }
    s.WriteBack();
    if (!Wants(r)) break;
    result = s.Deliver(Delivery::When::Continue);
    if (result != noErr) break;
  }
  HostBuffer kept;
  if (s.resultInOutput) kept = std::move(s.out);
  s.FreeBuffers();
  s.out = std::move(kept);
  if (result != noErr && s.originalSaved) s.document.image = s.original.image;
  return result;
}

OSErr HostSession::Finish() { return impl_->Call(filterSelectorFinish); }
OSErr HostSession::About() { return impl_->Call(filterSelectorAbout); }

RunReport HostSession::Run(const RunPlan& plan) {
  RunReport report;
  auto step = [&](int16_t selector, OSErr result) {
    if (result != noErr && report.result == noErr) {
      report.result = result;
      report.failedSelector = selector;
    }
    return result == noErr;
  };
  const auto done = [&] {
    report.fault = impl_->fault;
    return report;
  };
  if ((plan.parameters || impl_->options.alwaysParameters) &&
      !step(filterSelectorParameters, Parameters()))
    return done();
  if (!step(filterSelectorPrepare, Prepare())) return done();
  if (!step(filterSelectorStart, Start())) return done();
  const size_t before = impl_->pluginCalls.size();
  step(filterSelectorContinue, ContinueLoop());
  for (size_t i = before; i < impl_->pluginCalls.size(); ++i)
    if (impl_->pluginCalls[i].selector == filterSelectorContinue) ++report.continueCalls;
  // Hosts finish every run whose start step succeeded, so that the plug-in
  // can clean up even after a failed continue call.
  step(filterSelectorFinish, Finish());
  report.fault = impl_->fault;
  return report;
}

FilterRecord& HostSession::Record() { return impl_->record; }
AboutRecord& HostSession::AboutRec() { return impl_->about; }
const HostOptions& HostSession::Options() const { return impl_->options; }
const Document& HostSession::CurrentDocument() const {
  impl_->WriteBackKeptOutput();
  return impl_->document;
}
const uint8_t* HostSession::ResultPixels() const {
  return impl_->resultInOutput ? impl_->out.data : impl_->document.image.pixels.data();
}
const Document& HostSession::OriginalDocument() const {
  if (!impl_->originalSaved) impl_->WriteBackKeptOutput();  // its pixels were let go
  return impl_->originalSaved ? impl_->original : impl_->document;
}
intptr_t HostSession::HostWindow() const { return impl_->window; }

std::optional<Descriptor> HostSession::CurrentDescriptor() const {
  Handle h = impl_->descriptorParameters.descriptor;
  if (!h) return std::nullopt;
  PSHandleRec* rec = impl_->Find(h);
  if (!rec || !rec->isDescriptor) return std::nullopt;
  return rec->descriptor;
}

const std::vector<std::vector<DescriptorKeyID>>& HostSession::ExpectedKeyLists() const {
  return impl_->expectedKeys;
}
const std::vector<PluginCall>& HostSession::PluginCalls() const { return impl_->pluginCalls; }
const std::vector<HostEvent>& HostSession::Events() const { return impl_->events; }

std::vector<HostEvent> HostSession::EventsOf(HostCall c) const {
  std::vector<HostEvent> out;
  for (const HostEvent& e : impl_->events)
    if (e.call == c) out.push_back(e);
  return out;
}

size_t HostSession::Count(HostCall c) const {
  return size_t(std::count_if(impl_->events.begin(), impl_->events.end(),
                              [c](const HostEvent& e) { return e.call == c; }));
}

const std::vector<Delivery>& HostSession::Deliveries() const { return impl_->deliveries; }
const std::vector<DisplayRecord>& HostSession::Displays() const { return impl_->displays; }
const std::vector<ColorServicesInfo>& HostSession::ColorRequests() const {
  return impl_->colorRequests;
}
size_t HostSession::LiveHandles() const { return impl_->handles.size(); }
const std::vector<std::string>& HostSession::SpareByteWrites() const { return impl_->spareWrites; }

std::vector<std::string> HostSession::Problems() const {
  std::vector<std::string> out = impl_->problems;
  for (const auto& [h, rec] : impl_->handles) {
    if (h == impl_->descriptorParameters.descriptor) continue;  // the host's own
    out.push_back(std::string(rec->isDescriptor ? "descriptor" : "handle") + " of " +
                  std::to_string(rec->bytes.size()) + " bytes was never disposed of");
  }
  if (!impl_->readTokens.empty()) out.push_back("a read descriptor was never closed");
  if (!impl_->writeTokens.empty()) out.push_back("a write descriptor was never closed");
  return out;
}

}  // namespace qzhost
