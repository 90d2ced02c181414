#include "info_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli_args.h"
#include "qzhost/descriptor.h"
#include "settings/config.h"

using qz_tone::FlagSetting;
using qz_tone::kFlagSettings;
using qz_tone::kNumericSettings;
using qz_tone::NumericSetting;
using qz_tone::ShownText;

using qzhost::AeteEvent;
using qzhost::AeteFlagsText;
using qzhost::AeteInfo;
using qzhost::AeteParameter;
using qzhost::AeteSuite;
using qzhost::FourCCText;
using qzhost::PiplEntryPoint;
using qzhost::PiplFilterCase;
using qzhost::PiplFilterCaseName;
using qzhost::PiplInfo;
using qzhost::PiplModeNames;
using qzhost::PiplTerminology;

namespace {

constexpr uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

std::string Line(const std::string& label, const std::string& value) {
  std::string s = label + ":";
  if (s.size() < 20)
    s.resize(20, ' ');
  else
    s += ' ';
  return s + value + "\n";
}

std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s + " ";
}

const char* ArchitectureOf(uint32_t key) {
  switch (key) {
    case Code("wx86"):
      return "32-bit x86 Windows";
    case Code("8664"):
      return "64-bit x86 Windows";
    case Code("wa64"):
      return "64-bit ARM Windows";
    default:
      return "other";
  }
}

std::string Handling(uint8_t value) {
  switch (value) {
    case 0:
      return "cannot filter";
    case 1:
      return "straight data";
    default:
      return "handling " + std::to_string(value);
  }
}

std::string CaseFlags(uint8_t flags) {
  static const char* const kBits[4] = {
      "host does not copy the source first",
      "works on blank data",
      "filters layer masks",
      "writes outside the selection",
  };
  std::string s = Hex(flags, 2);
  std::string set;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(flags & (1 << bit))) continue;
    if (!set.empty()) set += ", ";
    set += kBits[bit];
  }
  if (flags & 0xF0) set += set.empty() ? "other bits" : ", other bits";
  return set.empty() ? s : s + " (" + set + ")";
}

// Each parameter of the terminology that is a setting of the filter's
// table, with the units and range of its value and of its option.
std::string SettingUnits(const AeteInfo& aete) {
  std::string out;
  for (const AeteSuite& s : aete.suites)
    for (const AeteEvent& e : s.events)
      for (const AeteParameter& p : e.parameters) {
        const char* option = SettingOptionName(p.key);
        std::string text;
        for (const NumericSetting& n : kNumericSettings)
          if (n.key == p.key)
            text = std::to_string(n.minimum) + " to " + std::to_string(n.maximum) + " " + n.unit +
                   ", default " + std::to_string(n.defaultValue) + "; " + option + " " +
                   ShownText(n, n.minimum) + " to " + ShownText(n, n.maximum) + " " + n.shownUnit;
        for (const FlagSetting& f : kFlagSettings)
          if (f.key == p.key)
            text = std::string("true or false, default ") + (f.defaultValue ? "true" : "false") +
                   "; " + option + " on|off";
        if (!text.empty() && option)
          out += "  " + Padded(p.name, 14) + Padded(FourCCText(p.key), 4) + text + "\n";
      }
  return out.empty()
             ? out
             : "settings (value as scripted, and the option in the dialog's units):\n" + out;
}

}  // namespace

std::string FormatPluginInfo(const std::string& pluginPath, const PiplInfo& pipl,
                             const std::optional<AeteInfo>& aete) {
  std::string out;
  out += Line("plug-in", pluginPath);
  if (pipl.kind) {
    const std::string code = FourCCText(*pipl.kind);
    out += Line("kind", (*pipl.kind == Code("8BFM") ? "filter (" : "other (") + code + ")");
  }
  if (pipl.name) out += Line("menu name", *pipl.name);
  if (pipl.category) out += Line("category", *pipl.category);
  if (pipl.interfaceVersion)
    out += Line("interface version", std::to_string(*pipl.interfaceVersion >> 16) + "." +
                                         std::to_string(*pipl.interfaceVersion & 0xFFFF));
  for (const PiplEntryPoint& e : pipl.entryPoints)
    out +=
        Line("entry point", e.name + " (" + FourCCText(e.key) + ", " + ArchitectureOf(e.key) + ")");
  if (pipl.modes) {
    std::string names;
    for (const std::string& n : PiplModeNames(*pipl.modes))
      names += (names.empty() ? "" : ", ") + n;
    std::string bytes;
    for (uint8_t b : *pipl.modes) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X", b);
      bytes += (bytes.empty() ? "" : " ") + std::string(buf);
    }
    out += Line("image modes", (names.empty() ? "none" : names) + " (flags " + bytes + ")");
  }
  if (pipl.enableExpression) out += Line("enable expression", *pipl.enableExpression);
  if (!pipl.filterCases.empty()) {
    out += "filter cases:\n";
    for (size_t i = 0; i < pipl.filterCases.size(); ++i) {
      const PiplFilterCase& c = pipl.filterCases[i];
      out += "  " + Padded(PiplFilterCaseName(i), 41) + "input " + Handling(c.inputHandling) +
             ", output " + Handling(c.outputHandling) + ", flags " + CaseFlags(c.flags) + "\n";
    }
  }
  if (pipl.terminology) {
    const PiplTerminology& t = *pipl.terminology;
    out += Line("scripting", "class " + FourCCText(t.classId) + ", event " + FourCCText(t.eventId) +
                                 ", terminology resource " + std::to_string(t.resourceId) +
                                 " (version " + std::to_string(t.version) + "), unique name " +
                                 t.scriptName);
  }
  if (!aete) return out;
  out += Line("terminology", "version " + std::to_string(aete->majorVersion) + "." +
                                 std::to_string(aete->minorVersion) + ", language " +
                                 std::to_string(aete->language) + ", script " +
                                 std::to_string(aete->script));
  for (const AeteSuite& s : aete->suites) {
    out += "  suite \"" + s.name + "\" (" + FourCCText(s.code) + "): " + s.description +
           "; level " + std::to_string(s.level) + ", version " + std::to_string(s.version) + "\n";
    for (const AeteEvent& e : s.events) {
      out += "  event \"" + e.name + "\" (class " + FourCCText(e.eventClass) + ", id " +
             FourCCText(e.eventId) + "): " + e.description + "\n";
      out += "    reply: " + FourCCText(e.replyType) +
             (e.replyDescription.empty() ? "" : " \"" + e.replyDescription + "\"") + ", flags " +
             Hex(e.replyFlags, 4) + "\n";
      out += "    direct parameter: " + FourCCText(e.directType) +
             (e.directDescription.empty() ? "" : " \"" + e.directDescription + "\"") + ", flags " +
             Hex(e.directFlags, 4) + " (" + AeteFlagsText(e.directFlags) + ")\n";
      out += "    parameters:\n";
      out += "      " + Padded("name", 14) + Padded("key", 4) + Padded("type", 4) +
             Padded("flags", 6) + "description\n";
      for (const AeteParameter& p : e.parameters)
        out += "      " + Padded(p.name, 14) + Padded(FourCCText(p.key), 4) +
               Padded(FourCCText(p.type), 4) + Padded(Hex(p.flags, 4), 6) + p.description + "\n";
    }
    out += "  classes " + std::to_string(s.classCount) + ", comparison operators " +
           (s.comparisonCount ? std::to_string(*s.comparisonCount) : "?") + ", enumerations " +
           (s.enumerationCount ? std::to_string(*s.enumerationCount) : "?") + "\n";
  }
  if (aete->trailingBytes)
    out += "  (" + std::to_string(aete->trailingBytes) + " bytes after the terminology)\n";
  return out + SettingUnits(*aete);
}
