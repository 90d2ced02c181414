#include "cli_args.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "settings/config.h"
#include "suggest.h"

using qz_tone::FlagSetting;
using qz_tone::kFlagSettings;
using qz_tone::kNumericSettings;
using qz_tone::NumericSetting;
using qz_tone::ShownText;

namespace {

bool ParseDecimal(const std::string& t, double& value) {
  // Digits with at most one point; no signs, exponents, "inf" or locale.
  bool digit = false, point = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  double v = 0, scale = 1;
  bool fraction = false;
  for (char c : t) {
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (fraction) {
      scale /= 10;
      v += (c - '0') * scale;
    } else {
      v = v * 10 + (c - '0');
    }
  }
  value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseForeground(const std::string& t, ForegroundArgument& fg) {
  if (t.size() == 7 && t[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      const int hi = HexDigit(t[1 + 2 * i]), lo = HexDigit(t[2 + 2 * i]);
      if (hi < 0 || lo < 0) return false;
      fg.rgb[i] = uint8_t(hi * 16 + lo);
    }
    return true;
  }
  int32_t level = 0;
  if (!ParseInt32(t, level) || level < 0 || level > 255 || t[0] == '-' || t[0] == '+') return false;
  fg.grey = true;
  fg.level = uint8_t(level);
  fg.rgb = {fg.level, fg.level, fg.level};
  return true;
}

bool ParseRect(const std::string& t, RectArgument& r) {
  int32_t v[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = t.find(',', start);
    if ((i < 3) != (comma != std::string::npos)) return false;
    const std::string part = t.substr(start, i < 3 ? comma - start : std::string::npos);
    if (part.empty() || part[0] == '+' || part[0] == '-' || !ParseInt32(part, v[i])) return false;
    start = comma + 1;
  }
  r = {v[0], v[1], v[2], v[3]};
  return r.width > 0 && r.height > 0;
}

// The options of run, each declared once: the parser below and UsageText
// both read this table. `apply` stores a value already split from its
// option; it returns false with a one-line reason in `error`.
struct RunOption {
  const char* name;       // as typed (in any case), "--dpi"
  const char* valueName;  // the value's name in the help, or null for a flag
  const char* help;       // help lines, '\n' between them
  bool (*apply)(const std::string& value, RunArguments& run, std::string& error);
  // A setting of the filter in the dialog's units, for the key of its row in
  // the settings table (apply is null): the range and default in the help
  // and the checks come from that row.
  uint32_t settingKey = 0;
};

// Stores a value that may be given only once.
template <typename T>
bool Once(const char* name, std::optional<T>& field, T value, std::string& error) {
  if (field.has_value()) {
    error = std::string(name) + " is given more than once";
    return false;
  }
  field = std::move(value);
  return true;
}

// A choice of several options that exclude each other, made once.
template <typename T>
bool Once(const char* name, std::optional<T>& field, T value, std::string& error,
          const char* other) {
  if (field.has_value() && *field != value) {
    error = std::string(name) + " and " + other + " exclude each other";
    return false;
  }
  return Once(name, field, value, error);
}

// Checks and converts a once-only value: refuses a repeat before the value.
template <typename T>
bool OnceParsed(const char* name, std::optional<T>& field, const std::string& value,
                bool (*parse)(const std::string&, T&), const std::string& needs,
                std::string& error) {
  if (field.has_value()) {
    error = std::string(name) + " is given more than once";
    return false;
  }
  T parsed{};
  if (!parse(value, parsed)) {
    error = std::string(name) + " needs " + needs + ", got '" + value + "'";
    return false;
  }
  field = parsed;
  return true;
}

bool ParseDpi(const std::string& t, double& dpi) {
  // The record carries the resolution as 16.16 fixed point.
  return ParseDecimal(t, dpi) && dpi >= 1 && dpi <= 32767;
}

bool ParseCompression(const std::string& t, int32_t& level) {
  return ParseInt32(t, level) && level >= 0 && level <= 9;
}

bool ParseJobs(const std::string& t, int32_t& jobs) {
  return ParseInt32(t, jobs) && jobs >= 1 && jobs <= 256 && t[0] != '+';
}

// Only 8: the depth the filter works in.
bool ParseDepth(const std::string& t, int32_t& depth) {
  if (t != "8") return false;
  depth = 8;
  return true;
}

bool ParseFormat(const std::string& t, ImageFormat& format) {
  const std::optional<ImageFormat> f = FormatForWord(t);
  if (f) format = *f;
  return f.has_value();
}

bool ParseTiffCompression(const std::string& t, TiffCompression& c) {
  const std::optional<TiffCompression> v = TiffCompressionForWord(t);
  if (v) c = *v;
  return v.has_value();
}

// Before the settings' options.
const RunOption kOptionsBeforeSettings[] = {
    {"--param", "NAME=VALUE",
     "a scripting parameter, by its name or four-character\n"
     "key (--param Lines=425, --param Rate=30,\n"
     "--param Antialiasing=false); repeatable",
     [](const std::string& v, RunArguments& run, std::string& error) {
       const size_t eq = v.find('=');
       if (eq == std::string::npos || eq == 0) {
         error = "--param needs NAME=VALUE, got '" + v + "'";
         return false;
       }
       run.params.push_back({v.substr(0, eq), v.substr(eq + 1)});
       return true;
     }},
    {"--preset", "FILE", "replay the settings saved by --save-preset",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return Once("--preset", run.preset, v, error);
     }},
    {"--save-preset", "FILE", "save the settings the plug-in recorded, as JSON",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return Once("--save-preset", run.savePreset, v, error);
     }},
    {"--dpi", "N",
     "document resolution in pixels per inch (default:\n"
     "the file's own, else 72)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--dpi", run.dpi, v, ParseDpi,
                         "a resolution from 1 to 32767 pixels per inch", error);
     }},
    {"--foreground", "COLOUR", "'#rrggbb', or a grey level 0-255 (default black)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--foreground", run.foreground, v, ParseForeground,
                         "'#rrggbb' or a grey level 0 to 255", error);
     }},
    {"--rect", "X,Y,W,H", "filter only this rectangle",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--rect", run.rect, v, ParseRect,
                         "x,y,width,height (whole numbers, width and height at least 1)", error);
     }},
    {"--mask", "FILE", "a selection: a grey PNG or TIFF of the image's size",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return Once("--mask", run.mask, v, error);
     }},
    {"--compression", "N",
     "zlib level of the output, 0 (none, fastest) to 9\n"
     "(smallest, slowest); default 1 (PNG, Deflate TIFF)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--compression", run.compression, v, ParseCompression,
                         "a level from 0 (none) to 9 (smallest)", error);
     }},
};

// After the settings' options, which the settings table gives.
const RunOption kOptionsAfterSettings[] = {
    {"--verbose", nullptr,
     "print the tone drawn: period and line width in\n"
     "pixels, the ink really drawn, the ruling achieved;\n"
     "and the plug-in used when none is named",
     [](const std::string&, RunArguments& run, std::string&) {
       run.verbose = true;
       return true;
     }},
    {"--format", "png|tiff",
     "the output's format; needed when OUTPUT is -\n"
     "(standard output), else it follows OUTPUT's extension",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--format", run.format, v, ParseFormat, "png or tiff", error);
     }},
    {"--tiff-compression", "C",
     "how TIFF output is compressed: none, lzw or\n"
     "deflate (the default)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--tiff-compression", run.tiffCompression, v, ParseTiffCompression,
                         "none, lzw or deflate", error);
     }},
    {"--dialog", nullptr, "show the plug-in's dialog (Windows build)",
     [](const std::string&, RunArguments& run, std::string&) {
       run.dialog = true;
       return true;
     }},
    {"--out-dir", "DIR",
     "a batch: write every INPUT into DIR, named after\n"
     "it (PLUGIN INPUT... then; see --suffix, --jobs)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       if (v.empty()) {
         error = "--out-dir needs a folder";
         return false;
       }
       return Once("--out-dir", run.outDir, v, error);
     }},
    {"--suffix", "TEXT",
     "batch: added to each output's name before its\n"
     "extension (p01.png -> p01TEXT.png; default none)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       if (v.find('/') != std::string::npos || v.find('\\') != std::string::npos) {
         error = "--suffix '" + v + "': a suffix cannot hold a folder separator";
         return false;
       }
       return Once("--suffix", run.suffix, v, error);
     }},
    {"--jobs", "N",
     "batch: pages at once, 1 to 256 (default: half the\n"
     "processors, within the free memory)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--jobs", run.jobs, v, ParseJobs, "a count from 1 to 256", error);
     }},
    {"--stop-on-error", nullptr, "batch: start no further page once one failed",
     [](const std::string&, RunArguments& run, std::string&) {
       run.stopOnError = true;
       return true;
     }},
    {"--skip-existing", nullptr, "batch: leave an output that exists as it is",
     [](const std::string&, RunArguments& run, std::string& error) {
       return Once("--skip-existing", run.existing, ExistingOutput::Skip, error, "--overwrite");
     }},
    {"--overwrite", nullptr,
     "batch: replace an output that exists (without this\n"
     "or --skip-existing such a page fails)",
     [](const std::string&, RunArguments& run, std::string& error) {
       return Once("--overwrite", run.existing, ExistingOutput::Replace, error, "--skip-existing");
     }},
    {"--require-dpi", nullptr,
     "refuse an image that gives no resolution, instead\n"
     "of assuming 72 pixels per inch",
     [](const std::string&, RunArguments& run, std::string&) {
       run.requireDpi = true;
       return true;
     }},
    {"--depth", "8",
     "convert 16-bit samples to 8 bits (lossy); without\n"
     "it a 16-bit image is refused",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return OnceParsed("--depth", run.depth, v, ParseDepth, "8", error);
     }},
    {"--quiet", nullptr, "print errors only: no notes, warnings or progress",
     [](const std::string&, RunArguments& run, std::string&) {
       run.quiet = true;
       return true;
     }},
    {"--force", nullptr,
     "replace write-protected outputs (keeping them\nwrite-protected) and write an image to "
     "standard\n"
     "output even when it is a terminal",
     [](const std::string&, RunArguments& run, std::string&) {
       run.force = true;
       return true;
     }},
    {"--host-profile", "NAME",
     "run as a host that fills its record that way:\n"
     "complete (default), unset-steps, no-layers, planar,\n"
     "no-resolution, window-bitmap, cmyk-inverted\n"
     "(docs/hosts.md)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return Once("--host-profile", run.hostProfile, v, error);
     }},
};

// The short forms, which are matched exactly.
constexpr std::pair<const char*, const char*> kShortOptions[] = {
    {"-j", "--jobs"}, {"-q", "--quiet"}, {"-f", "--force"}};

const char* ShortName(const char* name) {
  for (const auto& [shortName, longName] : kShortOptions)
    if (std::strcmp(longName, name) == 0) return shortName;
  return nullptr;
}

// Every option of run in the order of the help: the settings' options
// come from the settings table's rows.
const std::vector<RunOption>& RunOptions() {
  static const std::vector<RunOption> options = [] {
    std::vector<RunOption> all(std::begin(kOptionsBeforeSettings),
                               std::end(kOptionsBeforeSettings));
    for (const NumericSetting& n : kNumericSettings)
      all.push_back(RunOption{n.option, n.optionValue, n.optionHelp, nullptr, n.key});
    for (const FlagSetting& f : kFlagSettings)
      all.push_back(RunOption{f.option, "on|off", f.optionHelp, nullptr, f.key});
    all.insert(all.end(), std::begin(kOptionsAfterSettings), std::end(kOptionsAfterSettings));
    return all;
  }();
  return options;
}

const RunOption* FindRunOption(const std::string& name) {
  std::string wanted = name;
  for (const auto& [shortName, longName] : kShortOptions)
    if (name == shortName) wanted = longName;
  for (const RunOption& o : RunOptions())
    if (EqualsIgnoringAsciiCase(wanted, o.name)) return &o;
  return nullptr;
}

const RunOption* OptionOfSetting(uint32_t key) {
  for (const RunOption& o : RunOptions())
    if (o.settingKey == key) return &o;
  return nullptr;
}

const NumericSetting* NumericByKey(uint32_t key) {
  for (const NumericSetting& s : kNumericSettings)
    if (s.key == key) return &s;
  return nullptr;
}

const FlagSetting* FlagByKey(uint32_t key) {
  for (const FlagSetting& s : kFlagSettings)
    if (s.key == key) return &s;
  return nullptr;
}

std::vector<std::string> RunOptionNames() {
  std::vector<std::string> names = {"--help"};
  for (const RunOption& o : RunOptions()) names.push_back(o.name);
  return names;
}

// The words a value may be, for the shell completions.
std::vector<std::string> OptionChoices(const RunOption& o) {
  if (o.settingKey && FlagByKey(o.settingKey)) return {"on", "off"};
  const std::string name = o.name;
  if (name == "--format") return {"png", "tiff"};
  if (name == "--tiff-compression") return {"none", "lzw", "deflate"};
  if (name == "--host-profile")
    return {"complete", "unset-steps", "no-layers", "planar", "no-resolution"};
  if (name == "--depth") return {"8"};
  return {};
}

bool IsHelpOption(const std::string& a) {
  return a == "-h" || EqualsIgnoringAsciiCase(a, "--help");
}

// A decimal in the dialog's steps (tenths or whole numbers), with an
// optional sign, as a count of steps. Digits beyond the step must be zeros.
bool ParseSteps(const std::string& t, uint32_t perUnit, int64_t& steps) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int64_t whole = 0, fraction = 0;
  bool digits = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    digits = true;
    whole = std::min<int64_t>(whole * 10 + (t[i] - '0'), int64_t(1) << 40);
  }
  if (i < t.size() && t[i] == '.') {
    size_t place = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++place) {
      digits = true;
      if (place == 0 && perUnit == 10)
        fraction = t[i] - '0';
      else if (t[i] != '0')
        return false;  // finer than the dialog's step
    }
  }
  if (!digits || i != t.size()) return false;
  steps = (whole * perUnit + fraction) * (negative ? -1 : 1);
  return true;
}

// "10.0 to 100.0 lines per inch, default 50.0", from the table's row.
std::string ShownRange(const NumericSetting& s) {
  return ShownText(s, s.minimum) + " to " + ShownText(s, s.maximum) + " " + s.shownUnit +
         ", default " + ShownText(s, s.defaultValue);
}

}  // namespace

bool ParseBooleanWord(const std::string& t, bool& value) {
  std::string w;
  for (char c : t) w += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (w == "true" || w == "1" || w == "yes" || w == "on") {
    value = true;
    return true;
  }
  if (w == "false" || w == "0" || w == "no" || w == "off") {
    value = false;
    return true;
  }
  return false;
}

bool IsModuleName(const std::string& path) {
  const size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return false;
  const std::string ext = LowerAscii(path.substr(dot));
  return ext == ".8bf" || ext == ".so" || ext == ".dll";
}

std::vector<OptionDoc> RunOptionDocs() {
  std::vector<OptionDoc> docs;
  for (const RunOption& o : RunOptions()) {
    OptionDoc d;
    d.name = o.name;
    if (const char* s = ShortName(o.name)) d.shortName = s;
    if (o.valueName) d.valueName = o.valueName;
    d.help = o.help;
    std::replace(d.help.begin(), d.help.end(), '\n', ' ');
    if (const NumericSetting* n = NumericByKey(o.settingKey)) d.help += "; " + ShownRange(*n);
    if (const FlagSetting* f = FlagByKey(o.settingKey))
      d.help += std::string("; default ") + (f->defaultValue ? "on" : "off");
    d.choices = OptionChoices(o);
    docs.push_back(d);
  }
  return docs;
}

const char* SettingOptionName(uint32_t key) {
  const RunOption* o = OptionOfSetting(key);
  return o ? o->name : nullptr;
}

bool ParseSettingValue(const std::string& option, uint32_t key, const std::string& text,
                       int32_t& value, std::string& error) {
  if (FlagByKey(key)) {
    bool on = false;
    if (!ParseBooleanWord(text, on)) {
      error = option + " needs on or off, got '" + text + "'";
      return false;
    }
    value = on ? 1 : 0;
    return true;
  }
  const NumericSetting* n = NumericByKey(key);
  if (!n) {
    error = option + ": no such setting";
    return false;
  }
  int64_t steps = 0;
  if (!ParseSteps(text, n->perShownUnit, steps)) {
    error = option + " needs " +
            (n->perShownUnit == 10 ? "a number in steps of 0.1" : std::string("a whole number")) +
            " (" + n->shownUnit + "), got '" + text + "'";
    return false;
  }
  const int64_t stored = steps + int64_t(n->shownZero);
  if (stored < int64_t(n->minimum) || stored > int64_t(n->maximum)) {
    error = option + " " + text + ": out of range; it takes " + ShownText(*n, n->minimum) + " to " +
            ShownText(*n, n->maximum) + " " + n->shownUnit;
    return false;
  }
  value = int32_t(stored);
  return true;
}

namespace {

// "help", "-h" or "--help" as the command, with at most one command after
// "help" to tell of.
bool ParseHelp(const std::string& command, const std::vector<std::string>& args, CommandLine& out,
               std::string& error) {
  out.kind = CommandLine::Kind::Help;
  if (command == "help" && args.size() > 1) {
    const std::string topic = LowerAscii(args[1]);
    if (args.size() > 2 || (topic != "info" && topic != "run" && topic != "help")) {
      error = "help takes one command, info or run, got '" + args[1] + "'" +
              DidYouMean(args[1], {"info", "run"});
      return false;
    }
    out.helpTopic = topic == "help" ? "" : topic;
  }
  return true;
}

bool ParseInfo(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  // "info -- NAME" for a plug-in whose name starts with a dash.
  const bool marked = args.size() == 3 && args[1] == "--";
  if (args.size() == 2 && IsHelpOption(args[1])) {
    out.kind = CommandLine::Kind::Help;
    out.helpTopic = "info";
    return true;
  }
  if (args.size() == 1) {
    out.kind = CommandLine::Kind::Info;  // the plug-in looked for
    return true;
  }
  if (!marked && (args.size() != 2 || (args[1].size() > 1 && args[1][0] == '-'))) {
    error = args.size() == 2
                ? "info takes no option '" + args[1] + "'" + DidYouMean(args[1], {"--help"}) +
                      "; usage: filter-host info [PLUGIN]"
                : "usage: filter-host info [PLUGIN]";
    return false;
  }
  out.kind = CommandLine::Kind::Info;
  out.plugin = args[marked ? 2 : 1];
  return true;
}

// An option word as written: --name VALUE or --name=VALUE.
struct OptionWord {
  std::string name;
  std::string value;
  bool inlineValue = false;
};

OptionWord SplitOption(const std::string& a) {
  OptionWord word{a, "", false};
  if (const size_t eq = a.find('='); eq != std::string::npos && a.compare(0, 2, "--") == 0) {
    word.name = a.substr(0, eq);
    word.value = a.substr(eq + 1);
    word.inlineValue = true;
  }
  return word;
}

// A setting's option, given once, its value in the dialog's units.
bool AddSetting(uint32_t key, const std::string& name, const std::string& value, RunArguments& run,
                std::string& error) {
  for (const SettingArgument& given : run.settings) {
    if (given.key == key) {
      error = name + " is given more than once";
      return false;
    }
  }
  SettingArgument setting{key, 0, name, value};
  if (!ParseSettingValue(name, key, value, setting.value, error)) return false;
  run.settings.push_back(setting);
  return true;
}

// The option `word` of args[i], taking its value from the next argument
// (and moving `i` past it) when the option needs one not given inline.
bool ApplyOption(const std::vector<std::string>& args, size_t& i, const OptionWord& word,
                 RunArguments& run, std::string& error) {
  const RunOption* option = FindRunOption(word.name);
  if (!option) {
    error = "unknown option '" + word.name + "'" + DidYouMean(word.name, RunOptionNames());
    return false;
  }
  const std::string name = option->name;
  std::string value = word.value;
  if (!option->valueName) {
    if (word.inlineValue) {
      error = name + " takes no value";
      return false;
    }
  } else if (!word.inlineValue) {
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    value = args[++i];
  }
  if (option->settingKey) return AddSetting(option->settingKey, name, value, run, error);
  return option->apply(value, run, error);
}

// The names after run: [PLUGIN] INPUT OUTPUT, or with --out-dir
// [PLUGIN] INPUT...; PLUGIN may be left out (it is then looked for), and in
// a batch it is told from the inputs by its name.
bool PlacePositionals(const std::vector<std::string>& names, RunArguments& run,
                      std::string& error) {
  if (run.Batch()) {
    const bool plugin = !names.empty() && IsModuleName(names[0]);
    if (names.size() < (plugin ? 2u : 1u)) {
      error = "usage: filter-host run [PLUGIN] INPUT... --out-dir DIR [options]";
      return false;
    }
    if (plugin) run.plugin = names[0];
    run.inputs.assign(names.begin() + (plugin ? 1 : 0), names.end());
    return true;
  }
  if (names.size() == 2 && IsModuleName(names[0])) {
    error = "run " + names[0] + " " + names[1] +
            ": no OUTPUT given; usage: filter-host run [PLUGIN] INPUT OUTPUT [options]";
    return false;
  }
  if (names.size() != 2 && names.size() != 3) {
    error = "usage: filter-host run [PLUGIN] INPUT OUTPUT [options] (or INPUT... --out-dir DIR)";
    return false;
  }
  const size_t first = names.size() - 2;
  if (first == 1) run.plugin = names[0];
  run.input = names[first];
  run.output = names[first + 1];
  return true;
}

bool ParseRun(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  out.kind = CommandLine::Kind::Run;
  RunArguments& run = out.run;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionWord word = SplitOption(a);
    if (IsHelpOption(word.name) && !word.inlineValue) {
      out = CommandLine{};
      out.kind = CommandLine::Kind::Help;
      out.helpTopic = "run";
      return true;
    }
    if (!ApplyOption(args, i, word, run, error)) return false;
  }
  return PlacePositionals(positional, run, error);
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  out = CommandLine{};
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  const std::string command = LowerAscii(args[0]);
  if (command == "-h" || command == "--help" || command == "help")
    return ParseHelp(command, args, out, error);
  if (command == "--version") {
    out.kind = CommandLine::Kind::Version;
    return true;
  }
  if (command == "info") return ParseInfo(args, out, error);
  if (command != "run") {
    error = "unknown command '" + args[0] + "' (expected info, run or help)" +
            DidYouMean(args[0], {"info", "run", "help"});
    return false;
  }
  return ParseRun(args, out, error);
}

namespace {

// Help lines beside a column of `column`, '\n' between them in `help`.
std::string Beside(const std::string& head, const std::string& help, size_t column) {
  std::string text = head;
  text.resize(std::max(column, head.size() + 1), ' ');
  size_t start = 0;
  for (bool first = true; start <= help.size(); first = false) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    if (!first) text += std::string(column, ' ');
    text += help.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return text;
}

std::string RunOptionsText() {
  // Each option's name and value in a column of 23, its help beside it.
  constexpr size_t kColumn = 23;
  std::string text;
  for (const RunOption& o : RunOptions()) {
    std::string help = o.help;
    if (const NumericSetting* n = NumericByKey(o.settingKey)) help += "\n" + ShownRange(*n);
    if (const FlagSetting* f = FlagByKey(o.settingKey))
      help += std::string("; default ") + (f->defaultValue ? "on" : "off");
    const char* shortName = ShortName(o.name);
    text += Beside("  " + (shortName ? std::string(shortName) + ", " : std::string()) + o.name +
                       (o.valueName ? std::string(" ") + o.valueName : ""),
                   help, 2 + kColumn);
  }
  return text;
}

// The settings as --param takes them, with the option for each.
std::string SettingsText() {
  std::string text =
      "\nthe filter's settings, as --param NAME=VALUE stores them (the plug-in\n"
      "clamps a value outside the range, and filter-host says so):\n";
  for (const NumericSetting& s : kNumericSettings) {
    const RunOption* o = OptionOfSetting(s.key);
    text += Beside("  " + std::string(s.name) + " (" + qzhost::FourCCText(s.key) + ")",
                   std::to_string(s.minimum) + " to " + std::to_string(s.maximum) + " " + s.unit +
                       ", default " + std::to_string(s.defaultValue) +
                       (o ? std::string("\n(") + o->name + " takes the dialog's units)" : ""),
                   25);
  }
  for (const FlagSetting& s : kFlagSettings) {
    const RunOption* o = OptionOfSetting(s.key);
    text += Beside("  " + std::string(s.name) + " (" + qzhost::FourCCText(s.key) + ")",
                   std::string("true or false, default ") + (s.defaultValue ? "true" : "false") +
                       (o ? std::string(" (") + o->name + ")" : ""),
                   25);
  }
  return text +
         "names, keys and options may be written in any case; a setting given both\n"
         "by its option and by --param is refused.\n";
}

const char kExitText[] = R"(
exit status: 0 success, 1 the filter reported an error, 2 bad arguments,
3 cancelled by the dialog (and Ctrl-C on Windows), 4 an image or preset file
cannot be read or written, 5 the plug-in cannot be loaded. Ctrl-C ends the
program by SIGINT, after removing what it had begun to write.
)";

const char kInfoText[] = R"(usage: filter-host info [PLUGIN]

Prints what the plug-in declares in its resources, without calling it: kind,
menu name, entry point, image modes, filter cases, the scripting terminology,
and each setting with its units and range. The Windows build runs none of the
DLL's code; natively the module's initialisers, finalisers and its
PluginResourceData export run, in a child process.
)";

}  // namespace

std::string UsageText(const std::string& topic) {
  if (topic == "info") return kInfoText;
  const std::string runHead = R"(usage: filter-host run [PLUGIN] INPUT OUTPUT [options]
       filter-host run [PLUGIN] INPUT... --out-dir DIR [options]

Applies a filter plug-in to a PNG or TIFF image (8-bit grey, RGB, or from
TIFF also CMYK, each with or without alpha) through the plug-in's own entry
point, as an image editor does. INPUT's format is read from its content,
OUTPUT's follows its extension (.png, .tif, .tiff); - is standard input or
output.

PLUGIN left out: the module named by QZLINES_PLUGIN, else the one installed
beside the program. With --out-dir every INPUT is filtered into DIR, several
pages at once, one line per page and a summary; the exit status is 0 only
when every page was written (or skipped as asked), else that of the first
failed page.

options of run:
)";
  if (topic == "run") return runHead + RunOptionsText() + SettingsText() + kExitText;
  return std::string(R"(usage:
  filter-host info [PLUGIN]
  filter-host run [PLUGIN] INPUT OUTPUT [options]
  filter-host run [PLUGIN] INPUT... --out-dir DIR [options]
  filter-host help [COMMAND]      (also COMMAND --help)
  filter-host --version

Applies a filter plug-in to a PNG or TIFF image (8-bit grey, RGB, or from
TIFF also CMYK, each with or without alpha) through the plug-in's own entry
point, as an image editor does. INPUT's format is read from its content,
OUTPUT's follows its extension (.png, .tif, .tiff); - is standard input or
output.

PLUGIN left out: the module named by QZLINES_PLUGIN, else the one installed
beside the program. With --out-dir every INPUT is filtered into DIR, several
pages at once, one line per page and a summary; the exit status is 0 only
when every page was written (or skipped as asked), else that of the first
failed page.

options of run:
)") + RunOptionsText() +
         SettingsText() + kExitText;
}
