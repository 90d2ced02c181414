// The entry point and the steps of a filter run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "banner/setting_form_banner.h"
#include "dialog/settings_dialog.h"
#include "plugin/about.h"
#include "plugin/export.h"
#include "plugin/globals.h"
#include "plugin/host_api.h"
#include "plugin/script_params.h"
#include "render/draw_lines.h"
#include "render/host_adapter.h"
#include "render/host_layout.h"
#include "render/render_pass.h"
#include "render/row_bands.h"
#include "render/row_threads.h"
#include "settings/config.h"
#include "text/parse_int.h"

using qz_render::ComputeLinePass;
using qz_render::DrawLines;
using qz_render::EffectiveRecord;
using qz_render::FilterRectInImage;
using qz_render::InputSteps;
using qz_render::OutputSteps;
using qz_render::PlanesToRequest;

FilterRecord* gFilterRecord = nullptr;
int16_t* gResult = nullptr;
int32_t bParameter = 0;
qz_tone::tagConfig config;

namespace {

using VTLines::DialogOutcome;

// The thread count a test or a user asks for in the environment variable
// QZ_RENDER_THREADS (1 to 64), or 0: the renderer's own choice.
int32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("QZ_RENDER_THREADS");
  int32_t n = 0;
  if (!text || !qztext::ParseInt32(text, n) || n < 1) return 0;
  return n > 64 ? 64 : n;
}

void DoAbout(const AboutRecord* about) {
  ShowAboutBox(WindowWrapper(about ? HostWindowOf(about->platformData) : 0));
}

// Asks the host for the whole filter rectangle with all planes, for the
// continue step. Rates and padding stay as they are. The rectangle is cut to
// the image, as the dialog's preview request cuts it: a played-back run
// whose rectangle overhangs the image filters where the two meet.
void RequestFilterRect(FilterRecord* fr) {
  fr->filterRect = FilterRectInImage(*fr);
  fr->inRect = fr->filterRect;
  fr->outRect = fr->filterRect;
  fr->maskRect = fr->filterRect;
  fr->inLoPlane = 0;
  fr->outLoPlane = 0;
  const int16_t hi = static_cast<int16_t>(PlanesToRequest(*fr) - 1);
  fr->inHiPlane = hi;
  fr->outHiPlane = hi;
}

// Ends the step with a message the host shows.
void ReportError(FilterRecord* fr, const char* text) {
  if (Str255* s = fr->errorString) {
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    (*s)[0] = uint8_t(n);
    std::memcpy(&(*s)[1], text, n);
  }
  *gResult = errReportString;
}

constexpr char kNoImage[] = "Failed acquiring the image.";
constexpr char kNoPeriod[] = "The image's resolution is too low for lines this fine.";

bool Empty(const Rect16& r) { return r.top >= r.bottom || r.left >= r.right; }

// A run that would paint nothing because of what the host passed must not
// end as a success that leaves the image unchanged.
bool CanPaint(const FilterRecord& fr) {
  const FilterRecord e = EffectiveRecord(fr);
  return ComputeLinePass(e, config).block_width > 0;
}

// How the final pass is rendered: on the threads the environment asks for.
qz_tone::RenderOptions Options() {
  qz_tone::RenderOptions o;
  o.threads = ThreadsFromEnvironment();
  return o;
}

// The final pass's threads, made while the host prepares its buffers and
// kept until the run ends, where the pass is large enough for threads to
// gain more than making and ending them costs the run: under Wine the start
// step's first thread costs the host's thread 0.2 to 3 ms and ending them
// at the finish about 0.4 ms, while an opaque pass of 32 MiB takes about
// 3 ms on one thread.
constexpr int64_t kMinKeptBytes = int64_t(32) << 20;

void KeepThreadsFor(const FilterRecord& fr) {
  const Rect16 r = FilterRectInImage(fr);
  const int32_t rows = r.bottom - r.top;
  const int64_t rowBytes = int64_t(r.right - r.left) * PlanesToRequest(fr);
  if (rows <= 0 || rowBytes <= 0 || rows * rowBytes < kMinKeptBytes) return;
  qz_tone::KeepRowThreads(qz_tone::PlanBands(rows, rowBytes, ThreadsFromEnvironment()).threads - 1);
}

void DoStart() {
  FilterRecord* fr = gFilterRecord;
  qz_tone::ResetConfig(config);
  uint8_t displayDialog = 0;  // the host's playback wish does not decide here
  const int16_t status = ReadScriptParams(&displayDialog);
  qz_tone::NormalizeConfig(config);

  if (PlanesToRequest(*fr) <= 0) {
    ReportError(fr, kNoImage);  // no planes to ask for
    return;
  }

  if (status != 0 || bParameter == 1) {
    VTLines::DialogContext dialog;
    dialog.record = fr;
    dialog.result = gResult;
    dialog.settings = &config;
    dialog.banner = qz_banner::StartDialogBanner;
    dialog.renderThreads = ThreadsFromEnvironment();
    switch (VTLines::RunSettingsDialog(dialog)) {
      case DialogOutcome::Failed:
        return;  // result and error string already set
      case DialogOutcome::Cancel:
        if (fr->abortProc) fr->abortProc();
        *gResult = userCanceledErr;
        return;
      case DialogOutcome::OK:
        break;
    }
  }
  if (!CanPaint(*fr)) {
    ReportError(fr, kNoPeriod);
    return;
  }
  KeepThreadsFor(*fr);
  RequestFilterRect(fr);
}

void DoContinue() {
  FilterRecord* fr = gFilterRecord;
  // The host must have delivered what was asked for in a layout the filter
  // can address; otherwise nothing could be painted.
  const bool wanted = !Empty(fr->inRect);
  if (wanted &&
      (!fr->inData || !fr->outData || !InputSteps(*fr).Usable() || !OutputSteps(*fr).Usable()))
    ReportError(fr, kNoImage);
  else if (DrawLines(*fr, config, nullptr, Options()) != 1)
    *gResult = userCanceledErr;
  fr->inRect = Rect16{0, 0, 0, 0};
  fr->outRect = Rect16{0, 0, 0, 0};
  fr->maskRect = Rect16{0, 0, 0, 0};
}

void Dispatch(int16_t selector, void* record) {
  switch (selector) {
    case filterSelectorAbout:
      DoAbout(static_cast<const AboutRecord*>(record));
      break;
    case filterSelectorParameters:
      bParameter = 1;
      break;
    case filterSelectorPrepare:
      break;
    case filterSelectorStart:
      DoStart();
      break;
    case filterSelectorContinue:
      DoContinue();
      break;
    case filterSelectorFinish:
      qz_tone::EndRowThreads();
      WriteScriptParams();
      break;
    default:
      *gResult = filterBadParameters;
      break;
  }
}

}  // namespace

// Nothing thrown may reach the host: an unexpected failure inside a call ends
// that call with a result the host understands, and the host stays intact.
QZ_EXPORT void PluginMain(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result) {
  (void)data;  // the per-plug-in data slot is not used
  if (!result) return;
  gFilterRecord = static_cast<FilterRecord*>(filterRecord);
  gResult = result;
  *result = noErr;
  // A host that passes no record to a step that needs one gets an error,
  // not a crash.
  const bool needsRecord = selector == filterSelectorStart || selector == filterSelectorContinue ||
                           selector == filterSelectorFinish;
  if (needsRecord && !filterRecord) {
    *result = filterBadParameters;
    return;
  }
  try {
    Dispatch(selector, filterRecord);
  } catch (const std::bad_alloc&) {
    *result = memFullErr;
  } catch (...) {
    *result = filterBadParameters;
  }
  // A step that fails ends the run (the host calls no finish then): the
  // run's threads end with it.
  if (*result != noErr) qz_tone::EndRowThreads();
}
