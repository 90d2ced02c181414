// filter-host run: a PNG or TIFF in, the filter applied through the plug-in's
// entry point by the host library, an image of the same layout out.
//
// Order of work, so that nothing runs on bad input and nothing half-done is
// left behind: the command line's form (main.cpp), the plug-in and its
// declarations, the parameters against its terminology, the input files,
// then the run, then the outputs, staged to temporary files and renamed only
// when all of them were written. The pixels are held once by the session,
// lent to the plug-in as its input beside its output buffer while it runs,
// and that buffer is encoded straight into the output file.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_util.h"
#include "image_file.h"
#include "interrupt.h"
#include "messages.h"
#include "plugin/host_api.h"
#include "plugin_path.h"
#include "preset.h"
#include "progress_bar.h"
#include "qzhost/aete.h"
#include "qzhost/cmyk.h"
#include "qzhost/descriptor.h"
#include "qzhost/document.h"
#include "qzhost/host_profile.h"
#include "qzhost/pipl.h"
#include "qzhost/plugin_declarations.h"
#include "qzhost/session.h"
#include "run_page.h"
#include "settings/config.h"
#include "suggest.h"
#include "system_info.h"
#include "text/parse_int.h"
#include "tone_report.h"

using qz_tone::FlagSetting;
using qz_tone::kConfigUnset;
using qz_tone::kFlagSettings;
using qz_tone::kNumericSettings;
using qz_tone::NormalizeConfig;
using qz_tone::NumericSetting;
using qz_tone::ResetConfig;
using qz_tone::ShownText;
using qz_tone::tagConfig;

using qzhost::AeteEvent;
using qzhost::AeteInfo;
using qzhost::AeteParameter;
using qzhost::AeteSuite;
using qzhost::FourCCText;
using qzhost::LoadedPlugin;

namespace {

constexpr size_t kMaxPresetBytes = 1024 * 1024;

// The run's progress bar, whose line a message ends first.
thread_local ProgressBar* gProgress = nullptr;

// What the run is doing, for the message when memory runs out.
thread_local std::string gStep;

void SetStep(std::string step) { gStep = std::move(step); }

int Fail(int code, const std::string& message) {
  if (gProgress) gProgress->End();
  Say(MessageKind::Error, message);
  return code;
}

std::string TypeName(uint32_t type) { return "'" + FourCCText(type) + "'"; }

const AeteParameter* ParameterByKey(const std::optional<AeteInfo>& aete, uint32_t key) {
  if (!aete) return nullptr;
  for (const AeteSuite& s : aete->suites)
    for (const AeteEvent& e : s.events)
      for (const AeteParameter& p : e.parameters)
        if (p.key == key) return &p;
  return nullptr;
}

std::string ParameterList(const std::optional<AeteInfo>& aete) {
  std::string s;
  if (!aete) return s;
  for (const AeteSuite& suite : aete->suites)
    for (const AeteEvent& e : suite.events)
      for (const AeteParameter& p : e.parameters)
        s += (s.empty() ? "" : ", ") + p.name + " (" + FourCCText(p.key) + ")";
  return s;
}

// Puts `item` in place of an earlier item of its key, or at the end.
void Overlay(std::vector<PresetItem>& items, const PresetItem& item) {
  for (PresetItem& i : items) {
    if (i.key == item.key) {
      i = item;
      return;
    }
  }
  items.push_back(item);
}

// A --param name: the terminology name in any case, else the key, exactly or
// in any case when only one key matches so. Null with a reason (and the name
// of the nearest parameter, by name or key) in `message` when none does.
const AeteParameter* ResolveParameter(const AeteInfo& aete, const std::string& nameOrKey,
                                      std::string& message) {
  if (const AeteParameter* p = FindAeteParameter(aete, nameOrKey)) return p;
  const AeteParameter* found = nullptr;
  int matches = 0;
  // The nearest parameter by its name or its key, named by its name.
  std::vector<std::string> names;
  size_t nearest = SIZE_MAX;
  std::string nearestName;
  for (const AeteSuite& s : aete.suites)
    for (const AeteEvent& e : s.events)
      for (const AeteParameter& p : e.parameters) {
        if (EqualsIgnoringAsciiCase(FourCCText(p.key), nameOrKey)) {
          found = &p;
          ++matches;
        }
        const size_t d =
            std::min(EditDistance(nameOrKey, p.name), EditDistance(nameOrKey, FourCCText(p.key)));
        if (d < nearest) {
          nearest = d;
          names = {p.name};
        } else if (d == nearest) {
          names.push_back(p.name);
        }
      }
  if (matches == 1) return found;
  // Only a single nearest parameter is suggested, and only a near one.
  if (names.size() == 1 && nearest <= std::max<size_t>(1, nameOrKey.size() / 3))
    nearestName = names[0];
  message = matches > 1 ? "keys of several parameters match '" + nameOrKey +
                              "' but for their case; give the key exactly"
                        : "no parameter of that name or key" +
                              (nearestName.empty() ? "" : " (did you mean " + nearestName + "?)");
  return nullptr;
}

// What the plug-in's own clamps make of a scripted value of a setting of the
// table: a note on standard error when it is not the value given.
void NoteClamping(const std::string& what, uint32_t key, int32_t value) {
  for (const NumericSetting& s : kNumericSettings) {
    if (s.key != key) continue;
    tagConfig c;
    ResetConfig(c);
    c.*s.field = uint32_t(value);
    NormalizeConfig(c);
    const uint32_t got = c.*s.field;
    if (got == uint32_t(value)) return;
    std::string why;
    if (uint32_t(value) == kConfigUnset)
      why = "-1 marks an unset value, which takes the default";
    else if (value < 0)
      why = "a negative value reads as a large one, above the range " + std::to_string(s.minimum) +
            " to " + std::to_string(s.maximum);
    else
      why = std::string(uint32_t(value) < s.minimum ? "below" : "above") + " the range " +
            std::to_string(s.minimum) + " to " + std::to_string(s.maximum);
    const char* option = SettingOptionName(key);
    Say(MessageKind::Note,
        what + ": " + why + " (" + s.unit + "); the plug-in uses " + std::to_string(got) + ", " +
            ShownText(s, got) + " " + s.shownUnit + " as the dialog shows it" +
            (option ? std::string(" (") + option + " takes the dialog's units)" : std::string()));
    return;
  }
}

// Where each key's value came from, for the clamping notes: empty when the
// value was checked against its range already.
using Origins = std::vector<std::pair<uint32_t, std::string>>;

void SetOrigin(Origins& origins, uint32_t key, const std::string& what) {
  for (auto& o : origins)
    if (o.first == key) {
      o.second = what;
      return;
    }
  origins.emplace_back(key, what);
}

// The --preset file, read and parsed; `code` is set when the file cannot
// be read.
bool LoadPreset(const std::string& path, Preset& preset, int& code, std::string& message) {
  std::vector<uint8_t> bytes;
  std::string error;
  SetStep("reading preset '" + path + "'");
  if (!ReadWholeFile(path, bytes, kMaxPresetBytes, error)) {
    code = kExitImageError;
    message = "cannot read preset '" + path + "': " + error;
    return false;
  }
  if (!ParsePreset(std::string(bytes.begin(), bytes.end()), preset, error)) {
    message = "preset '" + path + "': " + error;
    return false;
  }
  return true;
}

// The preset's items, each a parameter of the plug-in's terminology of the
// type it declares.
bool AddPresetSettings(const std::string& path, const LoadedPlugin& plugin,
                       std::vector<PresetItem>& items, Origins& origins, int& code,
                       std::string& message) {
  Preset preset;
  if (!LoadPreset(path, preset, code, message)) return false;
  if (preset.event && plugin.pipl.terminology &&
      *preset.event != plugin.pipl.terminology->eventId) {
    message = "preset '" + path + "' belongs to event '" + FourCCText(*preset.event) +
              "', not to this plug-in's '" + FourCCText(plugin.pipl.terminology->eventId) + "'";
    return false;
  }
  for (const PresetItem& item : preset.items) {
    // A key the plug-in does not know would make it ignore the whole
    // descriptor and ask for a dialog instead: refuse it here.
    const AeteParameter* p = ParameterByKey(plugin.aete, item.key);
    if (!p) {
      message = "preset '" + path + "': key '" + FourCCText(item.key) +
                "' is not a parameter of this plug-in";
      return false;
    }
    if (PresetTypeFromCode(p->type) != item.type) {
      message = "preset '" + path + "': '" + FourCCText(item.key) + "' is of type " +
                TypeName(p->type) + " in the plug-in's terminology";
      return false;
    }
    Overlay(items, item);
    SetOrigin(origins, item.key,
              "preset '" + path + "': " + FourCCText(item.key) + "=" + std::to_string(item.value));
  }
  return true;
}

// The value of `arg`, written as `what`, as an item of parameter `p`: a
// whole number or a boolean word, by the parameter's type.
bool ParamItem(const ParamArgument& arg, const std::string& what, const AeteParameter& p,
               PresetItem& item, std::string& message) {
  item.key = p.key;
  item.name = p.name;
  const std::optional<PresetType> type = PresetTypeFromCode(p.type);
  if (type == PresetType::Long) {
    item.type = PresetType::Long;
    if (!ParseInt32(arg.value, item.value)) {
      message = what + ": " + p.name + " takes a whole number ('long')";
      return false;
    }
  } else if (type == PresetType::Bool) {
    item.type = PresetType::Bool;
    bool b = false;
    if (!ParseBooleanWord(arg.value, b)) {
      message = what + ": " + p.name + " takes true or false ('bool')";
      return false;
    }
    item.value = b ? 1 : 0;
  } else {
    message = what + ": " + p.name + " is of type " + TypeName(p.type) +
              ", which filter-host cannot pass";
    return false;
  }
  return true;
}

// Each --param, a parameter of the terminology that no setting option
// also sets.
bool AddParamSettings(const RunArguments& a, const LoadedPlugin& plugin,
                      std::vector<PresetItem>& items, Origins& origins, std::string& message) {
  for (const ParamArgument& arg : a.params) {
    const std::string what = "--param " + arg.name + "=" + arg.value;
    if (!plugin.aete) {
      message = what + ": the plug-in declares no scripting parameters";
      return false;
    }
    std::string why;
    const AeteParameter* p = ResolveParameter(*plugin.aete, arg.name, why);
    if (!p) {
      message = what + ": " + why + "; the plug-in has " + ParameterList(plugin.aete);
      return false;
    }
    for (const SettingArgument& s : a.settings) {
      if (s.key == p->key) {
        message = what + " and " + s.option + " " + s.text + " both set " + p->name +
                  "; give only one of them";
        return false;
      }
    }
    PresetItem item;
    if (!ParamItem(arg, what, *p, item, message)) return false;
    Overlay(items, item);
    SetOrigin(origins, item.key, what);
  }
  return true;
}

// Each setting option, whose key the terminology must list with the type
// of the setting: 'bool' for the flags, 'long' for the numbers.
bool AddOptionSettings(const RunArguments& a, const LoadedPlugin& plugin,
                       std::vector<PresetItem>& items, Origins& origins, std::string& message) {
  for (const SettingArgument& s : a.settings) {
    const AeteParameter* p = ParameterByKey(plugin.aete, s.key);
    bool flag = false;
    for (const FlagSetting& f : kFlagSettings) flag = flag || f.key == s.key;
    const std::optional<PresetType> type = p ? PresetTypeFromCode(p->type) : std::nullopt;
    if (!p || type != (flag ? PresetType::Bool : PresetType::Long)) {
      message = s.option + ": the plug-in has no " + (flag ? "'bool'" : "'long'") +
                " parameter of key '" + FourCCText(s.key) + "'";
      return false;
    }
    Overlay(items, PresetItem{s.key, *type, s.value, p->name});
    SetOrigin(origins, s.key, "");  // checked against the range already
  }
  return true;
}

// The settings to play back: the preset's, then each --param and setting
// option over them.
bool CollectSettings(const RunArguments& a, const LoadedPlugin& plugin,
                     std::vector<PresetItem>& items, int& code, std::string& message) {
  code = kExitBadArguments;
  Origins origins;
  if (a.preset && !AddPresetSettings(*a.preset, plugin, items, origins, code, message))
    return false;
  if (!AddParamSettings(a, plugin, items, origins, message)) return false;
  if (!AddOptionSettings(a, plugin, items, origins, message)) return false;
  for (const PresetItem& item : items)
    if (item.type == PresetType::Long)
      for (const auto& o : origins)
        if (o.first == item.key && !o.second.empty()) NoteClamping(o.second, item.key, item.value);
  return true;
}

// Without any settings the plug-in would ask for its dialog; a batch run
// plays back the filter's defaults instead (the single settings table the
// plug-in itself is built from), for the keys the terminology lists.
void DefaultSettings(const LoadedPlugin& plugin, std::vector<PresetItem>& items) {
  for (const NumericSetting& s : kNumericSettings)
    if (const AeteParameter* p = ParameterByKey(plugin.aete, s.key))
      items.push_back({s.key, PresetType::Long, int32_t(s.defaultValue), p->name});
  for (const FlagSetting& s : kFlagSettings)
    if (const AeteParameter* p = ParameterByKey(plugin.aete, s.key))
      items.push_back({s.key, PresetType::Bool, s.defaultValue, p->name});
}

// "-" names the standard streams for INPUT and OUTPUT only.
constexpr char kStandardStream[] = "-";

// Progress of reading or writing rows on the bar, stopped by Ctrl-C.
RowProgress RowsOn(ProgressBar& progress) {
  return [&progress](int32_t done, int32_t rows) {
    progress.Update(done, rows);
    return !InterruptRequested();
  };
}

bool ReadImage(const RunArguments& a, const std::string& what, const std::string& path,
               Image& image, std::string& message, ProgressBar& progress) {
  std::string error;
  ReadOptions options;
  options.sixteenToEight = a.depth == 8;
  progress.Phase("reading");
  SetStep(what == "image" && path == kStandardStream ? "reading the image from standard input"
                                                     : "reading " + what + " '" + path + "'");
  if (what == "image" && path == kStandardStream) {
    SetBinaryMode(stdin);
    if (ReadImageStream(stdin, image, error, RowsOn(progress), options)) return true;
    message = "cannot read the image from standard input: " + error;
    return false;
  }
  if (ReadImageFile(path, image, error, RowsOn(progress), options)) return true;
  message = "cannot read " + what + " '" + path + "': " + error;
  return false;
}

// Before anything runs: the files named must not overwrite each other (the
// output may be the input: the input is read whole before the output is
// written), and the outputs must be places that can be written safely.
bool CheckFiles(const RunArguments& a, std::string& message) {
  struct Named {
    const char* what;
    const std::string* path;
  };
  // The outputs' names first: on Windows a device's name must be refused
  // before anything opens it.
  std::string error;
  if (a.output != kStandardStream && !OutputFile::CheckTarget(a.output, error, a.force)) {
    message = "cannot write '" + a.output + "': " + error + "; nothing was run";
    return false;
  }
  if (a.savePreset && !OutputFile::CheckTarget(*a.savePreset, error, a.force)) {
    message = "cannot write preset '" + *a.savePreset + "': " + error + "; nothing was run";
    return false;
  }
  std::vector<Named> files = {{"the input", &a.input}, {"the output", &a.output}};
  if (a.mask) files.push_back({"--mask", &*a.mask});
  if (a.savePreset) files.push_back({"--save-preset", &*a.savePreset});
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      if (i == 0 && j == 1) continue;  // the output replaces the input: allowed
      if (*files[i].path == kStandardStream || *files[j].path == kStandardStream) continue;
      if (SameFile(*files[i].path, *files[j].path)) {
        message = std::string(files[i].what) + " '" + *files[i].path + "' and " + files[j].what +
                  " '" + *files[j].path + "' are the same file; nothing was run";
        return false;
      }
    }
  }
  return true;
}

std::string ResultText(OSErr result) {
  switch (result) {
    case filterBadParameters:
      return "filterBadParameters";
    case filterBadMode:
      return "filterBadMode";
    case errReportString:
      return "errReportString";
    case memFullErr:
      return "memFullErr";
    case paramErr:
      return "paramErr";
    case readErr:
      return "readErr";
    default:
      return "";
  }
}

const char* SelectorName(int16_t selector) {
  switch (selector) {
    case filterSelectorAbout:
      return "about";
    case filterSelectorParameters:
      return "parameters";
    case filterSelectorPrepare:
      return "prepare";
    case filterSelectorStart:
      return "start";
    case filterSelectorContinue:
      return "continue";
    case filterSelectorFinish:
      return "finish";
    default:
      return "unknown";
  }
}

int Cancelled() { return Fail(kExitCancelled, "cancelled; nothing was written"); }

std::string InputName(const RunArguments& a) {
  return a.input == kStandardStream ? "from standard input" : "'" + a.input + "'";
}

// The image, which must be one the output's format can hold. Returns
// kExitSuccess, or the exit code after reporting.
int ReadInput(const RunArguments& a, ImageFormat outputFormat, Image& input,
              ProgressBar& progress) {
  std::string message;
  if (!ReadImage(a, "image", a.input, input, message, progress))
    return InterruptRequested() ? Cancelled() : Fail(kExitImageError, message);
  if (input.cmyk && outputFormat == ImageFormat::Png)
    return Fail(kExitBadArguments,
                "image " + InputName(a) +
                    " is CMYK, which PNG cannot hold; write it as TIFF (an output name "
                    "ending in .tif or .tiff, or --format tiff); nothing was run");
  return kExitSuccess;
}

// The --mask image's layout and size (from its header, or decoded): grey
// without alpha, the image's size. Returns kExitSuccess, or the exit code
// after reporting.
int CheckMaskShape(const RunArguments& a, const Image& input, const Image& mask) {
  if (mask.model() != ColourModel::Grey || mask.hasAlpha())
    return Fail(kExitImageError, "mask '" + *a.mask +
                                     "' must be a grey PNG without alpha, or a grey TIFF "
                                     "without alpha");
  if (mask.width != input.width || mask.height != input.height)
    return Fail(kExitImageError, "mask '" + *a.mask + "' is " + std::to_string(mask.width) + "x" +
                                     std::to_string(mask.height) + ", the image is " +
                                     std::to_string(input.width) + "x" +
                                     std::to_string(input.height));
  return kExitSuccess;
}

// The --mask image, checked from its header before its pixels are decoded
// (a header that cannot be read is left to the reader's own message).
int ReadMask(const RunArguments& a, const Image& input, std::optional<Image>& mask,
             ProgressBar& progress) {
  if (!a.mask) return kExitSuccess;
  Image header;
  std::string error;
  if (ReadImageHeader(*a.mask, header, error))
    if (int code = CheckMaskShape(a, input, header); code != kExitSuccess) return code;
  std::string message;
  mask.emplace();
  if (!ReadImage(a, "mask", *a.mask, *mask, message, progress))
    return InterruptRequested() ? Cancelled() : Fail(kExitImageError, message);
  return CheckMaskShape(a, input, *mask);
}

// The image's own resolution, unless --dpi replaces it, must be one the
// filter can be given. Returns kExitSuccess, or the exit code after
// reporting.
int CheckResolution(const RunArguments& a, const Image& input) {
  if (a.dpi || !input.resolution ||
      !(*input.resolution < kMinResolution || *input.resolution > kMaxResolution))
    return kExitSuccess;
  char text[64];
  std::snprintf(text, sizeof text, *input.resolution < 1e9 ? "%.1f" : "%.4g", *input.resolution);
  return Fail(kExitImageError,
              "image " + InputName(a) + " declares a resolution of " + text +
                  (input.format == ImageFormat::Tiff ? " pixels per inch (XResolution)"
                                                     : " pixels per inch (pHYs)") +
                  ", outside the 1 to 32767 the filter can be given; give one with --dpi");
}

// The image's size, mode and planes; its pixels move into the document.
void DescribeImage(Image& input, qzhost::Document& doc) {
  const ColourModel model = input.model();
  doc.image.width = input.width;
  doc.image.height = input.height;
  doc.image.planes = input.channels;
  doc.image.pixels = std::move(input.pixels);  // one copy of the pixels, the session's
  // CMYK as an editor passes a CMYK document: four planes of ink, 0 none
  // and 255 full, as in the TIFF file.
  doc.imageMode = model == ColourModel::Grey   ? plugInModeGrayScale
                  : model == ColourModel::Cmyk ? plugInModeCMYKColor
                                               : plugInModeRGBColor;
  // An image with alpha is passed as a layer with a transparency plane, as
  // an editor passes a layer; one without as a flat image.
  if (input.hasAlpha()) {
    doc.inLayerPlanes = int16_t(input.colorChannels());
    doc.inTransparencyMask = 1;
    doc.inNonLayerPlanes = 0;
    // The filter composites over the transparency byte that follows the
    // colour bytes; the record's planes field must count only those.
    doc.planesExcludeTransparency = true;
  } else {
    doc.inLayerPlanes = 0;
    doc.inTransparencyMask = 0;
    doc.inNonLayerPlanes = int16_t(input.colorChannels());
  }
}

// The --rect, which must start inside the image, clipped to it. Returns
// kExitSuccess, or the exit code after reporting.
int SetFilterRect(const RunArguments& a, const Image& input, qzhost::Document& doc) {
  if (!a.rect) return kExitSuccess;
  const RectArgument& r = *a.rect;
  if (r.x >= input.width || r.y >= input.height)
    return Fail(kExitBadArguments, "--rect " + std::to_string(r.x) + "," + std::to_string(r.y) +
                                       ",...: lies outside the " + std::to_string(input.width) +
                                       "x" + std::to_string(input.height) + " image");
  // Clipped to the image: a selection cannot reach beyond it either.
  const int32_t right = int32_t(std::min<int64_t>(int64_t(r.x) + r.width, input.width));
  const int32_t bottom = int32_t(std::min<int64_t>(int64_t(r.y) + r.height, input.height));
  doc.filterRect = Rect16{int16_t(r.y), int16_t(r.x), int16_t(bottom), int16_t(right)};
  return kExitSuccess;
}

// The foreground colour in the document's mode.
void SetForeground(const ForegroundArgument& fg, ColourModel model, qzhost::Document& doc) {
  if (model == ColourModel::Grey) {
    // Grey documents take the colour's luminance (Rec. 601 weights), or the
    // grey level given.
    doc.foreColor[0] =
        fg.grey ? fg.level
                : uint8_t((299 * fg.rgb[0] + 587 * fg.rgb[1] + 114 * fg.rgb[2] + 500) / 1000);
  } else if (model == ColourModel::Cmyk) {
    // The ink the host's colour picker gives for the colour: black and
    // greys are black ink only.
    doc.foreColor = qzhost::CmykFromRgb(fg.rgb[0], fg.rgb[1], fg.rgb[2]);
  } else {
    doc.foreColor = {fg.rgb[0], fg.rgb[1], fg.rgb[2], 0};
  }
}

// The mask as the document's selection; its pixels move into it.
void SetSelection(Image& mask, qzhost::Document& doc) {
  doc.selection.emplace();
  doc.selection->width = mask.width;
  doc.selection->height = mask.height;
  doc.selection->planes = 1;
  doc.selection->pixels = std::move(mask.pixels);
}

// The settings as the scripting descriptor the plug-in plays back.
qzhost::Descriptor SettingsDescriptor(const std::vector<PresetItem>& settings) {
  qzhost::Descriptor d;
  for (const PresetItem& item : settings) {
    if (item.type == PresetType::Long)
      d.Integer(item.key, item.value);
    else
      d.Boolean(item.key, Boolean(item.value));
  }
  return d;
}

// Step 1, the document: the settings to play back (the preset's, the
// --param values, else the defaults), the image and mask read and checked,
// the resolution, rectangle and foreground colour, all filled into
// `options`. The image's pixels move into `options`; `input` keeps the rest
// of it (resolution, metadata) for the outputs, and `dpi` the resolution the
// filter is given. Returns kExitSuccess, or the exit code after reporting.
int BuildDocument(const RunArguments& a, const std::vector<PresetItem>& settings,
                  ImageFormat outputFormat, qzhost::HostOptions& options, Image& input, double& dpi,
                  ProgressBar& progress) {
  int code = 0;
  if (code = ReadInput(a, outputFormat, input, progress); code != kExitSuccess) return code;
  std::optional<Image> mask;
  if (code = ReadMask(a, input, mask, progress); code != kExitSuccess) return code;
  if (code = CheckResolution(a, input); code != kExitSuccess) return code;
  if (!a.dpi && !input.resolution) {
    if (a.requireDpi)
      return Fail(kExitImageError, "image " + InputName(a) +
                                       " gives no resolution, and --require-dpi asks for one; "
                                       "give it with --dpi");
    Say(MessageKind::Warning, "image " + InputName(a) +
                                  " gives no resolution; filtered at 72 pixels per inch (give "
                                  "the page's own with --dpi)");
  }

  qzhost::Document& doc = options.document;
  const ColourModel model = input.model();
  DescribeImage(input, doc);
  dpi = a.dpi ? *a.dpi : input.resolution ? *input.resolution : 72.0;
  doc.imageHRes = doc.imageVRes = Fixed(dpi * 65536.0 + 0.5);
  if (code = SetFilterRect(a, input, doc); code != kExitSuccess) return code;
  SetForeground(a.foreground.value_or(ForegroundArgument{}), model, doc);
  if (mask) SetSelection(*mask, doc);
  // The whole image in one request is within the plug-in's space: the
  // limits of the image files are the memory limits of this program.
  options.maxSpace = int32_t(std::min<uint64_t>(kMaxPixelBytes, INT32_MAX));
  options.keepOriginal = false;  // a failed run writes nothing anyway
  // The decoded image is the plug-in's input and its output buffer is
  // encoded as it stands: the pixels twice in memory at the peak, not three
  // times, and one copy of them made, not three. Tight rows for that; the
  // output's guard areas still catch a plug-in that writes around it.
  options.adoptImage = true;
  options.rowSpareBytes = 0;

  if (!settings.empty()) options.scripting.descriptor = SettingsDescriptor(settings);
  return kExitSuccess;
}

// The settings the plug-in recorded, as a settings record.
tagConfig RecordedConfig(const qzhost::Descriptor& recorded) {
  tagConfig c;
  ResetConfig(c);
  for (const qzhost::DescriptorItem& item : recorded.Items()) {
    for (const NumericSetting& s : kNumericSettings)
      if (s.key == item.key && item.type == typeInteger) c.*s.field = uint32_t(item.integer);
    for (const FlagSetting& s : kFlagSettings)
      if (s.key == item.key && item.type == typeBoolean) c.*s.field = item.boolean ? 1 : 0;
  }
  return c;
}

// What the plug-in left: the image's pixels (tight rows, the input's
// layout) and the settings it recorded.
using WriteStep =
    std::function<int(const uint8_t* pixels, const std::optional<qzhost::Descriptor>&)>;

// Step 2, the run: the host session over `options` as `profile` fills it,
// the filter run with a progress bar and Ctrl-C as its abort, its failure,
// cancellation or error reported. Only after a successful run is `write`
// given the result: while the session still holds it for a run of its own,
// else (a page of a batch) from a copy once the session has ended and the
// plug-in is free for the next page. Its code is returned.
int RunFilter(const RunArguments& a, const LoadedPlugin& plugin, const qzhost::HostProfile& profile,
              qzhost::HostOptions options, ProgressBar& progress, std::mutex* pluginLock,
              const WriteStep& write) {
  options.scripting.playInfo = a.dialog ? plugInDialogDisplay : plugInDialogSilent;

  progress.Phase("filtering");
  SetStep("filtering image " + InputName(a));
  const int interruptAt = TestInterruptAtCall();
  int32_t abortCalls = 0;
  options.abortRequested = [&] {
    if (interruptAt > 0 && ++abortCalls == interruptAt) TestInterrupt();
    return InterruptRequested();
  };
  options.progressObserver = [&](int32_t done, int32_t total) { progress.Update(done, total); };

  // The host's main window only owns the plug-in's dialog; a command-line
  // run does not show it.
  options.showHostWindow = false;

  qzhost::ApplyHostProfile(profile, options);

  const qzhost::Image& image = options.document.image;
  const size_t resultBytes = size_t(image.width) * size_t(image.height) * size_t(image.planes);
  std::unique_lock<std::mutex> held;
  if (pluginLock) held = std::unique_lock<std::mutex>(*pluginLock);
  if (InterruptRequested()) return Cancelled();
  std::optional<qzhost::HostSession> session;
  session.emplace(*plugin.module, std::move(options));
  // Where no window can be opened at all (no desktop; under Wine, no X
  // server for the session), the plug-in's dialog cannot open either, and
  // the plug-in would end as if the user had cancelled it.
  if (a.dialog && !session->HostWindow())
    return Fail(kExitFilterError,
                "--dialog: no window can be opened here (under Wine: is the X server of "
                "DISPLAY running?); nothing was written");
  qzhost::RunPlan plan;
  plan.parameters = a.dialog;  // as an editor does when the user picks the menu item
  const qzhost::RunReport report = session->Run(plan);
  if (report.result == noErr && !InterruptRequested()) progress.Update(1, 1);

  if (!report.fault.empty())
    return Fail(kExitFilterError, "the plug-in failed: " + report.fault + "; nothing was written");
  for (const std::string& p : session->Problems()) Say(MessageKind::Warning, p);
  if (report.result == userCanceledErr || InterruptRequested()) return Cancelled();
  if (report.result != noErr) {
    std::string text = "the filter reported an error at its " +
                       std::string(SelectorName(report.failedSelector)) + " step: result " +
                       std::to_string(report.result);
    if (const std::string name = ResultText(report.result); !name.empty())
      text += " (" + name + ")";
    const Str255* es = session->Record().errorString;
    if (report.result == errReportString && es && (*es)[0] > 0)
      text += ": " + std::string(reinterpret_cast<const char*>(&(*es)[1]), (*es)[0]);
    return Fail(kExitFilterError, text + "; nothing was written");
  }

  // The tone drawn, from the settings the plug-in recorded and the record it
  // was given: a warning now when it cannot show as lines, the readout once
  // the outputs are in place.
  const std::optional<qzhost::Descriptor> recorded = session->CurrentDescriptor();
  std::string tone;
  if (recorded) {
    const tagConfig c = RecordedConfig(*recorded);
    if (const std::string w = ToneWarning(session->Record(), c); !w.empty())
      Say(MessageKind::Warning, InputName(a) + ": " + w);
    if (a.verbose) tone = ToneReport(session->Record(), c);
  } else if (a.verbose) {
    tone = "tone: the plug-in recorded no settings\n";
  }
  int code = kExitSuccess;
  if (pluginLock) {
    // The plug-in is free for the next page while this one is encoded.
    const uint8_t* pixels = session->ResultPixels();
    const std::vector<uint8_t> result(pixels, pixels + resultBytes);
    session.reset();
    held.unlock();
    code = write(result.data(), recorded);
  } else {
    code = write(session->ResultPixels(), recorded);
  }
  progress.End(code == kExitSuccess);
  if (code == kExitSuccess && !tone.empty()) Say(MessageKind::Plain, tone);
  return code;
}

// Puts the staged outputs in place, the preset first and, of both, those
// written into a stream (a device, a FIFO, standard output) before those
// renamed into place: a stream can still fail for want of room or a reader,
// a rename of a complete file hardly does, so that a failure leaves every
// output as it was wherever that can be. Returns kExitSuccess, or the exit
// code after reporting.
int CommitOutputs(const RunArguments& a, OutputFile& image, OutputFile& presetFile,
                  const std::string& outputName) {
  struct Staged {
    OutputFile* file;
    std::string name;
  };
  std::vector<Staged> order;
  if (a.savePreset) order.push_back({&presetFile, "preset '" + *a.savePreset + "'"});
  order.push_back({&image, outputName});
  std::stable_partition(order.begin(), order.end(),
                        [](const Staged& s) { return s.file->CommitsIntoStream(); });
  std::string error;
  for (const Staged& s : order) {
    SetStep("writing " + s.name);
    if (!s.file->Commit(error))
      return Fail(kExitImageError, "cannot write " + s.name + ": " + error);
  }
  return kExitSuccess;
}

// Step 3, the outputs: the result image and, with --save-preset, the
// settings the plug-in recorded, each staged complete before the first is
// renamed into place, so that a failure or Ctrl-C leaves nothing half-done.
// Returns kExitSuccess, or the exit code after reporting.
int WriteOutputs(const RunArguments& a, const LoadedPlugin& plugin, const uint8_t* result,
                 const std::optional<qzhost::Descriptor>& recorded, const Image& input, double dpi,
                 const EncodeOptions& encoding, ProgressBar& progress) {
  std::vector<uint8_t> presetBytes;
  if (a.savePreset) {
    if (!recorded)
      return Fail(kExitFilterError, "the plug-in recorded no settings; nothing was written");
    Preset preset;
    if (plugin.pipl.terminology) preset.event = plugin.pipl.terminology->eventId;
    for (const qzhost::DescriptorItem& item : recorded->Items()) {
      PresetItem p;
      p.key = item.key;
      if (const AeteParameter* par = ParameterByKey(plugin.aete, item.key)) p.name = par->name;
      if (item.type == typeInteger) {
        p.type = PresetType::Long;
        p.value = item.integer;
      } else if (item.type == typeBoolean) {
        p.type = PresetType::Bool;
        p.value = item.boolean ? 1 : 0;
      } else {
        return Fail(kExitFilterError, "the plug-in recorded '" + FourCCText(item.key) +
                                          "' as type " + TypeName(item.type) +
                                          ", which a preset cannot hold; nothing was written");
      }
      preset.items.push_back(p);
    }
    const std::string text = FormatPreset(preset);
    presetBytes.assign(text.begin(), text.end());
  }

  // Every output complete before the first replaces anything.
  OutputFile image, presetFile;
  std::string error;
  // --dpi gives both axes; otherwise the file's vertical resolution is kept.
  const std::optional<double> dpiY = a.dpi ? dpi : input.resolutionY.value_or(dpi);
  PixelsView view{input.width, input.height, input.channels, result, dpi, dpiY, &input.metadata};
  view.cmyk = input.cmyk;
  const bool toStdout = a.output == kStandardStream;
  const std::string outputName = toStdout ? "standard output" : "'" + a.output + "'";
  progress.Phase("writing");
  SetStep("writing " + std::string(toStdout ? "standard output" : "image " + outputName));
  // The system's reason when the file refuses the bytes (a full disk), which
  // the encoder would only know as a failed write.
  std::string writeError;
  const bool written =
      (toStdout ? image.OpenStandardOutput(error) : image.Open(a.output, error, a.force)) &&
      EncodeImage(
          view, encoding, [&](const uint8_t* p, size_t n) { return image.Write(p, n, writeError); },
          error, RowsOn(progress)) &&
      image.Close(error);
  if (!written && InterruptRequested()) return Cancelled();
  if (!written)
    return Fail(kExitImageError,
                "cannot write " + outputName + ": " + (writeError.empty() ? error : writeError));
  if (a.savePreset && !presetFile.Stage(*a.savePreset, presetBytes, error, a.force))
    return Fail(kExitImageError, "cannot write preset '" + *a.savePreset + "': " + error);
  if (InterruptRequested()) return Cancelled();  // the staged files go with their owners
  return CommitOutputs(a, image, presetFile, outputName);
}

// The output's format and compression, from the output's name, --format
// and the compression options, checked against each other. Returns
// kExitSuccess, or the exit code after reporting.
int ChooseEncoding(const RunArguments& a, EncodeOptions& encoding) {
  for (const auto& [option, path] : {std::pair{"--mask", &a.mask}, std::pair{"--preset", &a.preset},
                                     std::pair{"--save-preset", &a.savePreset}}) {
    if (*path == kStandardStream)
      return Fail(kExitBadArguments, std::string(option) +
                                         " -: the standard streams are for INPUT and OUTPUT "
                                         "only (name a file named - as ./-)");
  }
  if (a.output == kStandardStream) {
    if (!a.format)
      return Fail(kExitBadArguments,
                  "output - (standard output) needs --format png or --format tiff");
    // As compressors do: an image's bytes on a terminal are of no use.
    if (!a.force && StdoutIsTerminal())
      return Fail(kExitBadArguments,
                  "output - is a terminal: not writing an image to it (redirect standard "
                  "output to a file or a pipe, or give --force)");
    encoding.format = *a.format;
  } else {
    const std::optional<ImageFormat> byName = FormatForName(a.output);
    if (!byName)
      return Fail(kExitBadArguments, "output '" + a.output +
                                         "': unknown image format; the name must end in " +
                                         KnownImageExtensions());
    // A name without an extension (a device, a FIFO) takes --format.
    if (a.format && HasExtension(a.output) && *a.format != *byName)
      return Fail(kExitBadArguments, "--format " + std::string(FormatName(*a.format)) +
                                         " disagrees with output '" + a.output + "', a name for " +
                                         FormatName(*byName));
    encoding.format = a.format && !HasExtension(a.output) ? *a.format : *byName;
  }
  if (encoding.format == ImageFormat::Png && a.tiffCompression)
    return Fail(kExitBadArguments, "--tiff-compression applies to TIFF output; the output is PNG");
  encoding.tiffCompression = a.tiffCompression.value_or(kDefaultTiffCompression);
  if (a.compression && encoding.format == ImageFormat::Tiff &&
      encoding.tiffCompression != TiffCompression::Deflate)
    return Fail(
        kExitBadArguments,
        "--compression sets the zlib level of PNG and Deflate TIFF output; this TIFF is " +
            std::string(encoding.tiffCompression == TiffCompression::Lzw ? "LZW" : "uncompressed") +
            " (add --tiff-compression deflate)");
  encoding.compression = a.compression.value_or(kDefaultCompression);
  return kExitSuccess;
}

}  // namespace

const std::string& RunStep() { return gStep; }

int PrepareRun(const RunArguments& a, RunContext& context) {
  SetQuiet(a.quiet);
  if (a.quiet && a.verbose)
    return Fail(kExitBadArguments, "--quiet and --verbose exclude each other");
#if !defined(_WIN32)
  if (a.dialog)
    return Fail(kExitBadArguments,
                "--dialog needs the Windows build: the native plug-in has no window system");
#endif

  context.profile = qzhost::FindHostProfile(a.hostProfile.value_or("complete"));
  if (!context.profile)
    return Fail(kExitBadArguments, "--host-profile " + *a.hostProfile +
                                       ": no such profile; there are " +
                                       qzhost::HostProfileNames());
  // A host without scripting procedures can only pass settings through the
  // plug-in's dialog.
  if (!context.profile->scriptingProcs && !a.dialog)
    return Fail(kExitBadArguments,
                "--host-profile " + std::string(context.profile->name) +
                    ": such a host plays no settings back; use it with --dialog");

  // From here on Ctrl-C is a request to stop: before the run it stops the
  // run from starting, during the run the plug-in sees it through abortProc,
  // after it nothing is renamed into place.
  InstallInterruptHandler();
  std::string message;
  context.pluginPath = a.plugin;
  if (context.pluginPath.empty()) {
    std::string how;
    if (!LocatePlugin(context.pluginPath, how, message))
      return Fail(kExitPluginNotLoadable, message);
    if (a.verbose) Say(MessageKind::Plain, "plug-in: " + context.pluginPath + " (" + how + ")\n");
  }
  SetStep("loading plug-in '" + context.pluginPath + "'");
  if (!qzhost::LoadPlugin(context.pluginPath, context.plugin, message))
    return Fail(kExitPluginNotLoadable, message);

  int code = kExitSuccess;
  if (!CollectSettings(a, context.plugin, context.settings, code, message))
    return Fail(code, message);
  if (context.settings.empty() && !a.dialog) DefaultSettings(context.plugin, context.settings);
  return kExitSuccess;
}

int RunPage(const RunArguments& a, const RunContext& context, const PageSharing* sharing) {
  EncodeOptions encoding;
  if (const int code = ChooseEncoding(a, encoding); code != kExitSuccess) return code;
  std::string message;
  if (!CheckFiles(a, message)) return Fail(kExitImageError, message);

  qzhost::HostOptions options;
  Image input;
  double dpi = 0;
  ProgressBar progress(!sharing && !a.quiet && StderrIsTerminal());
  gProgress = &progress;
  struct Forget {
    ~Forget() { gProgress = nullptr; }
  } forget;
  if (const int code =
          BuildDocument(a, context.settings, encoding.format, options, input, dpi, progress);
      code != kExitSuccess)
    return code;
  // The pixels read, and their encoded form while it is written, beside
  // the other pages'.
  const uint64_t held = uint64_t(options.document.image.pixels.size()) * 2;
  struct Reservation {
    const PageSharing* sharing;
    uint64_t bytes;
    ~Reservation() {
      if (sharing && sharing->release) sharing->release(bytes);
    }
  } reservation{sharing && sharing->reserve ? sharing : nullptr, held};
  if (reservation.sharing) sharing->reserve(held);
  return RunFilter(a, context.plugin, *context.profile, std::move(options), progress,
                   sharing ? sharing->plugin : nullptr,
                   [&](const uint8_t* result, const std::optional<qzhost::Descriptor>& rec) {
                     return WriteOutputs(a, context.plugin, result, rec, input, dpi, encoding,
                                         progress);
                   });
}

int RunCommand(const RunArguments& a) {
  RunContext context;
  if (const int code = PrepareRun(a, context); code != kExitSuccess) return code;
  return RunPage(a, context, nullptr);
}
