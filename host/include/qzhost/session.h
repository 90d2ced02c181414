// A substitute image-editor host for filter plug-ins: one filter session.
//
// HostSession builds a complete FilterRecord for a Document, owns every
// buffer, handle and descriptor it hands to the plug-in, answers all host
// callbacks and records what the plug-in asked for. It runs the steps as an
// image editor does:
//
//   Parameters()   (optional)  selector 1
//   Prepare()                  selector 2
//   Start()                    selector 3, then delivers the requested
//                              rectangles and planes
//   ContinueLoop()             selector 4 while any requested rectangle is
//                              non-empty; after each call the output buffer
//                              is written back into the image
//   Finish()                   selector 5 (after a successful start, even
//                              when a continue call failed)
//   About()                    selector 0 with an AboutRecord
//
// Run() does the whole sequence. Single steps and Call() are there for tests
// of unusual sequences.
//
// Buffers (as most real hosts lay them out, see HostLayoutOptions for the
// others): interleaved, inColumnBytes = number
// of planes requested, inPlaneBytes = 1, rows of width * columns bytes plus
// HostOptions::rowSpareBytes spare bytes, so that a plug-in that assumes
// tight rows is caught. Spare bytes and guard areas around each buffer are
// filled with a pattern and checked after every plug-in call; a plug-in that
// writes before or after its buffer shows up in Problems() and fails its
// step (RunReport::fault), as does a C++ exception thrown out of PluginMain. Writes into the
// spare bytes at the end of rows (inside rowBytes * rows) are legal for
// hosts that allocate whole rows, as this one does, and are only listed by
// SpareByteWrites(). Parts of a request
// outside the image are filled as the padding fields ask (a byte value,
// plugInWantsEdgeReplication, or an error for
// plugInWantsErrorOnBoundsException). Only inputRate/maskRate 1.0 are
// served; other rates are refused.
//
// Callbacks are plain C functions (cdecl on i686); they reach the session
// through a process-wide pointer, set while the session exists (the most
// recently constructed one) and during each of its plug-in calls. Sessions
// are used from one thread: the thread that calls the plug-in.
//
// Handles: newProc and friends, and the descriptors, are tracked. Disposing
// of a handle twice or of one the host never gave out, and handles still
// alive that nobody owns (a leak), are reported by Problems(). The handle in
// descriptorParameters->descriptor belongs to the host and is no leak.
//
// Windows: the session creates a top-level host main window on the
// constructing thread (visible unless HostOptions::showHostWindow is false);
// its handle is in platformData->hwnd and in the AboutRecord. displayPixels
// draws into the HDC it is given. Natively the platform context of
// displayPixels must point to a DisplaySurface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "qzhost/document.h"

namespace qzhost {

class PluginModule;

// The scripting side of the host: what the start step finds in
// descriptorParameters and how the descriptor suites answer.
struct ScriptingOptions {
  bool present = true;          // false: descriptorParameters is null
  bool readProcs = true;        // false: readDescriptorProcs is null
  bool writeProcs = true;       // false: writeDescriptorProcs is null
  bool openReadFails = false;   // openReadDescriptorProc answers no token
  bool openWriteFails = false;  // openWriteDescriptorProc answers no token
  OSErr putError = noErr;       // answer of every put call (values are stored anyway)
  int16_t playInfo = plugInDialogDontDisplay;
  int16_t recordInfo = plugInDialogNone;  // what the host sets before the run
  // The descriptor handed to the run (a played-back action); none: the
  // descriptor field is null, as when the filter is chosen from the menu.
  std::optional<Descriptor> descriptor;
};

// How colorServices answers a choose-colour request.
//
// Editor (the default), as an image editor does: on Windows it opens the
// system colour dialog, owned by the host's window (or by the plug-in's
// window that is active over it), starting at the request's colour, and
// answers the colour chosen (in RGB when asked for the space chosen in, else
// converted to the result space asked for) or userCanceledErr. Natively, or
// where the dialog cannot be shown, it answers the request's colour
// unchanged. Scripted: `result` and `components`, without any window.
struct ColorPickerOptions {
  enum class Mode { Editor, Scripted };
  bool present = true;  // false: colorServices is null
  Mode mode = Mode::Editor;
  // Scripted only:
  OSErr result = noErr;  // userCanceledErr: the user cancelled the picker
  std::array<int16_t, 4> components{0, 0, 0, 0};
  int16_t resultSpace = plugIncolorServicesRGBSpace;  // reported when asked for "chosen"
};

// How the host fills its record and lays out its buffers where real hosts
// differ (see qzhost/host_profile.h for named sets of these). The defaults
// fill every field.
struct HostLayoutOptions {
  // in/outColumnBytes and in/outPlaneBytes stay 0 in every delivery.
  bool stepsUnset = false;
  // Buffers plane after plane: column step 1, plane step one whole plane
  // (rowBytes * rows), each plane's rows with the spare bytes.
  bool planar = false;
  // No layer fields: the in/out/abs layer, transparency and non-layer
  // counts and filterCase stay 0, and `planes` counts every plane.
  bool layerFieldsUnset = false;
  // Reported in imageHRes and imageVRes instead of the document's.
  std::optional<Fixed> resolution;
};

struct HostOptions {
  Document document;
  HostLayoutOptions layout;
  // Run() calls the parameters selector before every start, whatever the
  // plan says (a host that always shows the filter's dialog).
  bool alwaysParameters = false;
  ScriptingOptions scripting;
  ColorPickerOptions colorPicker;
  // abortProc answers true from its N-th call on (1 = the first call);
  // 0: never.
  int32_t abortAtCall = 0;
  // Asked at every abortProc call as well (a front end's Ctrl-C): true stops.
  std::function<bool()> abortRequested;
  // Told of every progressProc call (a front end's progress bar).
  std::function<void(int32_t done, int32_t total)> progressObserver;
  int32_t rowSpareBytes = 13;       // spare bytes at the end of every buffer row
  int32_t maxContinueCalls = 1000;  // safety cap of the continue loop
  int32_t maxSpace = 64 << 20;
  bool provideAdvanceState = true;
  bool provideDisplayPixels = true;
  // displayPixels as a host engine embedded by an editor draws: into a
  // bitmap of its own exactly as large as srcRect, taking srcRect's rows and
  // columns as rows and columns of that bitmap. A srcRect that does not
  // start at 0, 0 writes past the bitmap there (that host faults); here it
  // fails the run (RunReport::fault) and nothing is drawn.
  bool displayInSourceSizedBitmap = false;
  // CMYK bytes the other way round: 255 no ink and 0 full ink, as the
  // interface's documentation gives CMYK colour components (and as public
  // descriptions give the best-known editor's CMYK channels). The document,
  // and so front ends, keep 0 = no ink (qzhost/cmyk.h); the host turns the
  // colour planes of a CMYK document over in the buffers it delivers and
  // takes back, in foreColor and backColor, and reads them so in
  // displayPixels, and turns every CMYK colour component of colorServices
  // over whatever the document's mode.
  bool cmykInkInverted = false;
  bool providePlatformData = true;
  // Windows: show the host main window. A command-line front end keeps it
  // hidden; it still owns the plug-in's dialog.
  bool showHostWindow = true;
  bool provideErrorString = true;
  bool provideHandleProcs = true;
  // The host cannot supply image buffers: requests are accepted but every
  // data pointer stays null.
  bool withholdBuffers = false;
  // Keep the image as it was for OriginalDocument(). false (a front end that
  // only needs the result): the session saves the original pixels only when
  // a later continue call could still fail and undo the run; after a run
  // OriginalDocument() may then show the filtered image. One copy of the
  // pixels less, in memory and in time.
  bool keepOriginal = true;
  // Lend the document's own pixels to the plug-in as its input buffer, and
  // keep its output buffer as the result, instead of copying the image into
  // the one and the other back into the image: the peak is the image and
  // the output buffer, and no copy is made but the output's first fill. For
  // a front end that holds the image once and reads the result through
  // ResultPixels(). Only an input request of the whole image with every
  // plane, interleaved, is lent (others are copied as ever); it has no guard
  // areas and no spare row bytes (the caller's memory cannot be fenced), so
  // a plug-in that writes into or around its input writes into the image.
  // The output is kept when it is the whole result as it stands (every
  // pixel and plane, no selection to blend, rows without spare bytes:
  // rowSpareBytes 0); its guard areas are checked as ever. Without
  // keepOriginal the image's own pixels are then let go: a front end that
  // encodes the result holds the pixels once.
  bool adoptImage = false;
};

// A host callback, as recorded.
enum class HostCall {
  Abort,
  Progress,
  AdvanceState,
  DisplayPixels,
  ColorServices,
  NewHandle,
  DisposeHandle,
  GetHandleSize,
  SetHandleSize,
  LockHandle,
  UnlockHandle,
  OpenReadDescriptor,
  GetKey,
  GetInteger,
  GetBoolean,
  GetFloat,
  CloseReadDescriptor,
  OpenWriteDescriptor,
  PutInteger,
  PutBoolean,
  PutFloat,
  CloseWriteDescriptor,
};
const char* HostCallName(HostCall c);

struct HostEvent {
  HostCall call;
  DescriptorKeyID key = 0;  // GetKey (the key answered), Put* (the key given)
  int64_t a = 0;            // Progress: done; Put*/Get*: the value; handles: size
  int64_t b = 0;            // Progress: total
  int32_t answer = 0;       // the callback's answer (Boolean or OSErr)
};

// One plug-in call and its result.
struct PluginCall {
  int16_t selector;
  OSErr result;
};

// One delivery of requested data (after start, on advanceState, after a
// continue call).
struct Delivery {
  enum class When { Start, AdvanceState, Continue } when;
  Rect16 inRect, outRect, maskRect;
  int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
  int16_t inputPadding, outputPadding, maskPadding;
  int32_t inRowBytes = 0, outRowBytes = 0, maskRowBytes = 0;
  int32_t inColumnBytes = 0, outColumnBytes = 0;
  bool inData = false, outData = false, maskData = false;
  OSErr error = noErr;  // non-zero: the host refused the request
};

// The platform context displayPixels expects natively: an RGB bitmap in
// memory, 3 bytes per pixel (red, green, blue), top row first. The layout
// is that of the widget layer's headless bitmaps (ui::headless::Surface).
struct DisplaySurface {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one row to the next
};

// One displayPixels call, as the host understood it.
struct DisplayRecord {
  PSPixelMap map{};  // the version 1 fields as given (later fields zeroed)
  VRect srcRect{};
  int32_t dstRow = 0, dstCol = 0;
  bool hasMask = false;
  PSPixelMask mask{};  // the first mask, when present
  Image drawn;         // what was drawn: srcRect's size, 3 planes (RGB)
  OSErr answer = noErr;
};

struct RunPlan {
  bool parameters = false;  // call the parameters selector first
};

struct RunReport {
  OSErr result = noErr;         // the first non-zero result, or 0
  int16_t failedSelector = -1;  // the selector that gave it; -1: none
  int32_t continueCalls = 0;
  // A fault of the plug-in that fails the run whatever its result said: a
  // C++ exception out of PluginMain, bytes changed outside the buffers the
  // host handed out. The step's result is then at least filterBadParameters
  // and the run's image changes are discarded. Empty when there was none.
  std::string fault;
};

class HostSession {
 public:
  HostSession(PluginEntryProc entry, HostOptions options);
  HostSession(const PluginModule& module, HostOptions options);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The session the host callbacks currently serve, or null.
  static HostSession* Current();

  // One plug-in call with this session's record (an AboutRecord for
  // selector 0), data slot and a fresh result. Returns the result.
  OSErr Call(int16_t selector);

  OSErr Parameters();
  OSErr Prepare();
  // Start, then deliver the request when the result is 0.
  OSErr Start();
  // Continue calls while a requested rectangle is non-empty (at most
  // maxContinueCalls, beyond which a problem is reported), writing each
  // call's output back into the image. Stops at the first non-zero result;
  // then the image changes of the run are discarded, as a host undoes a
  // failed filter.
  OSErr ContinueLoop();
  OSErr Finish();
  OSErr About();
  RunReport Run(const RunPlan& plan = {});

  // The record the plug-in sees. Tests may change it between steps.
  FilterRecord& Record();
  AboutRecord& AboutRec();
  const HostOptions& Options() const;

  // The image as the filter left it (changes written back so far; an output
  // kept as the result, see HostOptions::adoptImage, is written back now).
  const Document& CurrentDocument() const;
  // The pixels of the image as the filter left it, tight rows as in
  // CurrentDocument(), without writing a kept output back: its buffer, or
  // the image's. Valid until the next step or CurrentDocument() call.
  const uint8_t* ResultPixels() const;
  // The image at the beginning. The session keeps a second copy of the
  // pixels only once the plug-in's output is written back.
  const Document& OriginalDocument() const;

  // The host main window (HWND) on Windows; 0 natively.
  intptr_t HostWindow() const;

  // The descriptor the descriptor field holds now (after the finish step:
  // the recorded settings), or none.
  std::optional<Descriptor> CurrentDescriptor() const;
  // The keys the plug-in passed to each openReadDescriptorProc, without the
  // terminating 0.
  const std::vector<std::vector<DescriptorKeyID>>& ExpectedKeyLists() const;

  // What happened, in order.
  const std::vector<PluginCall>& PluginCalls() const;
  const std::vector<HostEvent>& Events() const;
  std::vector<HostEvent> EventsOf(HostCall c) const;
  size_t Count(HostCall c) const;
  const std::vector<Delivery>& Deliveries() const;
  const std::vector<DisplayRecord>& Displays() const;
  const std::vector<ColorServicesInfo>& ColorRequests() const;

  // Handles alive right now (descriptors included).
  size_t LiveHandles() const;
  // Buffers whose row spare bytes the plug-in changed (see above).
  const std::vector<std::string>& SpareByteWrites() const;
  // Faults of the plug-in that the host noticed: double or unknown
  // disposals, leaked handles, descriptor tokens left open, writes outside
  // a buffer, malformed requests, a runaway continue loop. Empty when the
  // plug-in behaved.
  std::vector<std::string> Problems() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qzhost
