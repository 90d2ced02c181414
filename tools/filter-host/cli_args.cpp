#include "cli_args.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
  const char* name;       // as typed, "--dpi"
  const char* valueName;  // the value's name in the help, or null for a flag
  const char* help;       // help lines, '\n' between them
  bool (*apply)(const std::string& value, RunArguments& run, std::string& error);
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

const RunOption kRunOptions[] = {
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
    {"--host-profile", "NAME",
     "run as a host that fills its record that way:\n"
     "complete (default), unset-steps, no-layers, planar,\n"
     "no-resolution (docs/hosts.md)",
     [](const std::string& v, RunArguments& run, std::string& error) {
       return Once("--host-profile", run.hostProfile, v, error);
     }},
};

const RunOption* FindRunOption(const std::string& name) {
  for (const RunOption& o : kRunOptions)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

bool ParseInt32(const std::string& t, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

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

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  out = CommandLine{};
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    out.kind = CommandLine::Kind::Help;
    return true;
  }
  if (command == "--version") {
    out.kind = CommandLine::Kind::Version;
    return true;
  }
  if (command == "info") {
    if (args.size() != 2) {
      error = "usage: filter-host info PLUGIN";
      return false;
    }
    out.kind = CommandLine::Kind::Info;
    out.plugin = args[1];
    return true;
  }
  if (command != "run") {
    error = "unknown command '" + command + "' (expected info or run)";
    return false;
  }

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
    // --name VALUE or --name=VALUE
    std::string name = a, value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); eq != std::string::npos && a.compare(0, 2, "--") == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const RunOption* option = FindRunOption(name);
    if (!option) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!option->valueName) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!option->apply(value, run, error)) return false;
  }
  if (positional.size() != 3) {
    error = "usage: filter-host run PLUGIN INPUT OUTPUT [options]";
    return false;
  }
  run.plugin = positional[0];
  run.input = positional[1];
  run.output = positional[2];
  return true;
}

std::string UsageText() {
  std::string text = R"(usage:
  filter-host info PLUGIN
  filter-host run PLUGIN INPUT OUTPUT [options]

Applies a filter plug-in to a PNG or TIFF image (8-bit grey, RGB, or from
TIFF also CMYK, each with or without alpha) through the plug-in's own entry
point, as an image editor does. INPUT's format is read from its content,
OUTPUT's follows its extension (.png, .tif, .tiff); - is standard input or
output.

options of run:
)";
  // Each option's name and value in a column of 23, its help beside it.
  constexpr size_t kColumn = 23;
  for (const RunOption& o : kRunOptions) {
    std::string head = std::string(o.name) + (o.valueName ? std::string(" ") + o.valueName : "");
    head.resize(std::max(kColumn, head.size() + 1), ' ');
    text += "  " + head;
    for (const char* line = o.help; *line;) {
      const char* end = std::strchr(line, '\n');
      if (!end) end = line + std::strlen(line);
      if (line != o.help) text += std::string(2 + kColumn, ' ');
      text += std::string(line, end) + "\n";
      line = *end ? end + 1 : end;
    }
  }
  return text + R"(
exit status: 0 success, 1 the filter reported an error, 2 bad arguments,
3 cancelled, 4 an image or preset file cannot be read or written,
5 the plug-in cannot be loaded.
)";
}
