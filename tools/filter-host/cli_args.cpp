#include "cli_args.h"

#include <cmath>
#include <cstdlib>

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
    if (name == "--dialog") {
      if (inlineValue) {
        error = "--dialog takes no value";
        return false;
      }
      run.dialog = true;
      continue;
    }
    static const char* const kWithValue[] = {"--param", "--preset",       "--save-preset",
                                             "--mask",  "--dpi",          "--foreground",
                                             "--rect",  "--host-profile", "--compression"};
    bool known = false;
    for (const char* k : kWithValue) known = known || name == k;
    if (!known) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    auto once = [&](bool alreadySet) {
      if (alreadySet) error = name + " is given more than once";
      return !alreadySet;
    };
    if (name == "--param") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--param needs NAME=VALUE, got '" + value + "'";
        return false;
      }
      run.params.push_back({value.substr(0, eq), value.substr(eq + 1)});
    } else if (name == "--preset") {
      if (!once(run.preset.has_value())) return false;
      run.preset = value;
    } else if (name == "--save-preset") {
      if (!once(run.savePreset.has_value())) return false;
      run.savePreset = value;
    } else if (name == "--mask") {
      if (!once(run.mask.has_value())) return false;
      run.mask = value;
    } else if (name == "--dpi") {
      if (!once(run.dpi.has_value())) return false;
      double dpi = 0;
      // The record carries the resolution as 16.16 fixed point.
      if (!ParseDecimal(value, dpi) || dpi < 1 || dpi > 32767) {
        error = "--dpi needs a resolution from 1 to 32767 pixels per inch, got '" + value + "'";
        return false;
      }
      run.dpi = dpi;
    } else if (name == "--compression") {
      if (!once(run.compression.has_value())) return false;
      int32_t level = 0;
      if (!ParseInt32(value, level) || level < 0 || level > 9) {
        error = "--compression needs a level from 0 (none) to 9 (smallest), got '" + value + "'";
        return false;
      }
      run.compression = level;
    } else if (name == "--foreground") {
      if (!once(run.foreground.has_value())) return false;
      ForegroundArgument fg;
      if (!ParseForeground(value, fg)) {
        error = "--foreground needs '#rrggbb' or a grey level 0 to 255, got '" + value + "'";
        return false;
      }
      run.foreground = fg;
    } else if (name == "--rect") {
      if (!once(run.rect.has_value())) return false;
      RectArgument r;
      if (!ParseRect(value, r)) {
        error =
            "--rect needs x,y,width,height (whole numbers, width and height at least 1), got '" +
            value + "'";
        return false;
      }
      run.rect = r;
    } else if (name == "--host-profile") {
      if (!once(run.hostProfile.has_value())) return false;
      run.hostProfile = value;
    }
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
  return R"(usage:
  filter-host info PLUGIN
  filter-host run PLUGIN INPUT.png OUTPUT.png [options]

Applies a filter plug-in to a PNG image (8-bit grey, grey with alpha, RGB or
RGBA) through the plug-in's own entry point, as an image editor does.

options of run:
  --param NAME=VALUE     a scripting parameter, by its name or four-character
                         key (--param Lines=425, --param Rate=30,
                         --param Antialiasing=false); repeatable
  --preset FILE          replay the settings saved by --save-preset
  --save-preset FILE     save the settings the plug-in recorded, as JSON
  --dpi N                document resolution in pixels per inch (default:
                         the PNG's own, else 72)
  --foreground COLOUR    '#rrggbb', or a grey level 0-255 (default black)
  --rect X,Y,W,H         filter only this rectangle
  --mask FILE            a selection: an 8-bit grey PNG of the image's size
  --compression N        zlib level of the output, 0 (none, fastest) to 9
                         (smallest, slowest); default 1
  --dialog               show the plug-in's dialog (Windows build)
  --host-profile NAME    run as a host that fills its record that way:
                         complete (default), unset-steps, no-layers, planar,
                         no-resolution (docs/hosts.md)

exit status: 0 success, 1 the filter reported an error, 2 bad arguments,
3 cancelled, 4 an image or preset file cannot be read or written,
5 the plug-in cannot be loaded.
)";
}
