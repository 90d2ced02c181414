// Internal state of a host session, shared by the session steps and the C
// callbacks.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qzhost/session.h"

// Host handles: the plug-in only ever holds pointers to these.
struct PSHandleRec {
  std::vector<char> bytes;
  bool isDescriptor = false;
  qzhost::Descriptor descriptor;  // when isDescriptor
  int32_t locks = 0;
};

struct PSReadDescriptorRec {
  qzhost::Descriptor descriptor;
  size_t next = 0;         // index of the item getKey answers next
  ptrdiff_t current = -1;  // item answered by the last getKey
};

struct PSWriteDescriptorRec {
  qzhost::Descriptor descriptor;
};

namespace qzhost {

// A buffer handed to the plug-in, with guard areas before and after and
// spare bytes after each row, all filled with kPattern.
struct HostBuffer {
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kPattern = 0xA5;

  // The bytes, guards included. Not cleared when allocated: the guards and
  // the rows' spare bytes get the pattern, the pixels are filled from the
  // image at once (one pass over the memory, not two).
  struct Storage {
    std::unique_ptr<uint8_t[]> bytes;
    size_t count = 0;
    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    size_t size() const { return count; }
    uint8_t operator[](size_t i) const { return bytes[i]; }
  } storage;
  uint8_t* data = nullptr;  // the request's top-left pixel, first plane
  Rect16 rect{};
  int16_t lo = 0, hi = 0;
  int32_t width = 0, height = 0, columns = 0, rowBytes = 0;
  // Steps from a pixel to the next and from a plane to the next: columns
  // and 1 when interleaved, 1 and rowBytes * height when planar.
  int32_t columnStep = 0, planeStep = 0;

  bool Allocated() const { return data != nullptr; }
  // The caller's own pixels, lent without a copy (HostOptions::adoptImage):
  // no guards and no spare bytes around them.
  bool Lent() const { return data != nullptr && !storage.bytes; }
  bool Planar() const { return planeStep != 1; }
  // Offset of plane p of the pixel in column x and row y from data.
  size_t At(int32_t x, int32_t y, int32_t p) const {
    return size_t(y) * size_t(rowBytes) + size_t(x) * size_t(columnStep) +
           size_t(p) * size_t(planeStep);
  }
  // Bytes from data to the end of the last plane's last row.
  size_t Bytes() const {
    return Planar() ? size_t(planeStep) * size_t(columns) : size_t(rowBytes) * size_t(height);
  }
  // True when no byte outside the pixels was changed.
  bool sparesReported = false;

  // True when no byte before or after the rows was changed.
  bool GuardsIntact() const;
  // True when no spare byte at the end of a row was changed.
  bool SparesIntact() const;
  void Allocate(Rect16 r, int16_t lo, int16_t hi, int32_t spare, bool planar = false);
  // The whole of `image`, every plane, interleaved, in place.
  void Lend(Image& image);
  void Free() { *this = HostBuffer{}; }
};

class HostSession::Impl {
 public:
  Impl(HostSession& owner, PluginEntryProc entry, HostOptions options);
  ~Impl();

  HostSession& self;
  PluginEntryProc entry;
  HostOptions options;
  Document original;
  Document document;
  Rect16 hostFilterRect{};

  FilterRecord record{};
  AboutRecord about{};
  PlatformData platform{};
  HandleProcs handleProcs{};
  PIDescriptorParameters descriptorParameters{};
  ReadDescriptorProcs readProcs{};
  WriteDescriptorProcs writeProcs{};
  Str255 errorString{};
  intptr_t data = 0;
  intptr_t window = 0;

  HostBuffer in, out, mask;
  bool startSucceeded = false;
  bool originalSaved = false;  // original.image holds the pixels (see SaveOriginal)
  // The last continue call's output is the result and stays in `out`,
  // not yet written back into the image (see KeepsOutput).
  bool resultInOutput = false;
  std::string fault;  // the first fault of the plug-in that fails the run

  std::map<Handle, std::unique_ptr<PSHandleRec>> handles;
  std::set<Handle> disposed;  // handles given back, to tell a double dispose
  std::map<PIReadDescriptor, std::unique_ptr<PSReadDescriptorRec>> readTokens;
  std::map<PIWriteDescriptor, std::unique_ptr<PSWriteDescriptorRec>> writeTokens;

  std::vector<PluginCall> pluginCalls;
  std::vector<HostEvent> events;
  std::vector<Delivery> deliveries;
  std::vector<DisplayRecord> displays;
  std::vector<ColorServicesInfo> colorRequests;
  std::vector<std::vector<DescriptorKeyID>> expectedKeys;
  std::vector<std::string> problems;
  std::vector<std::string> spareWrites;
  int32_t abortCalls = 0;

  HostSession::Impl* previous = nullptr;  // the session current before this one
  // Callbacks belong to the thread of the plug-in call: those that arrive
  // from another are counted (and not served) and reported after the call.
  std::thread::id callThread;
  std::atomic<int32_t> foreignThreadCalls{0};

  // The colour planes that the host hands over as 255 less their ink: the
  // four of a CMYK document when HostOptions::cmykInkInverted, else none.
  int32_t InvertedInkPlanes() const {
    return options.cmykInkInverted && document.imageMode == plugInModeCMYKColor ? 4 : 0;
  }

  void BuildRecord();
  OSErr Call(int16_t selector);
  OSErr Deliver(Delivery::When when);
  void WriteBack();
  void CheckBuffers(const char* when);
  void FreeBuffers();
  void SaveOriginal();
  bool LendsInput(const FilterRecord& r) const;
  bool KeepsOutput() const;
  void WriteBackKeptOutput();
  void Fault(std::string text) {
    if (fault.empty()) fault = text;
    Problem(std::move(text));
  }
  void Problem(std::string text) { problems.push_back(std::move(text)); }
  void Event(HostCall c, DescriptorKeyID key = 0, int64_t a = 0, int64_t b = 0,
             int32_t answer = 0) {
    events.push_back(HostEvent{c, key, a, b, answer});
  }

  Handle NewHandle(int32_t size);
  Handle NewDescriptorHandle(const Descriptor& d);
  PSHandleRec* Find(Handle h);

  OSErr DisplayPixels(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                      int32_t dstCol, void* context);
};

// The session whose callbacks run now.
HostSession::Impl* CurrentImpl();
void SetCurrentImpl(HostSession::Impl* impl);

// Fill the C callback slots of the record and the suites.
void InstallCallbacks(HostSession::Impl& s);

// Platform parts.
intptr_t CreateHostWindow(bool visible);
void DestroyHostWindow(intptr_t window);
// Draws `rgb` (3 bytes per pixel, tight rows) at dstRow/dstCol of the
// platform context; false when the context is unusable.
bool BlitToContext(void* context, const Image& rgb, int32_t dstRow, int32_t dstCol);

// The system's colour dialog, owned by the host window `window` (or by the
// thread's active window where that is owned by it), starting at `rgb`;
// `rgb` becomes the colour chosen. Unavailable: no dialog can be shown (the
// native build, no window).
struct RgbColor {
  uint8_t r = 0, g = 0, b = 0;
};
enum class ColorChoice { Chosen, Cancelled, Unavailable };
ColorChoice ChooseSystemColor(intptr_t window, RgbColor& rgb);

// A choose-colour request of colorServices, answered as the options say.
OSErr AnswerChooseColor(HostSession::Impl& s, ColorServicesInfo& info);

// Converts the pixels of a map to RGB for display.
// Converts the pixels of a map to RGB for display; CMYK planes hold ink, or
// 255 less the ink with `inkInverted`.
Image PixelMapToRgb(const PSPixelMap& map, const VRect& src, const uint8_t* first,
                    bool inkInverted = false);

// A convert-colour request of colorServices.
OSErr AnswerConvertColor(HostSession::Impl& s, ColorServicesInfo& info);

}  // namespace qzhost
