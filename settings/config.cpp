#include "settings/config.h"

#include <cstdio>
#include <cstring>

#include "text/fourcc.h"

namespace qz_tone {

using qztext::FourCC;

bool operator==(const tagConfig& a, const tagConfig& b) {
  return a.lines == b.lines && a.rate == b.rate && a.angle == b.angle && a.moveX == b.moveX &&
         a.antialias == b.antialias && a.antiMoire == b.antiMoire;
}

const NumericSetting kNumericSettings[4] = {
    {"Lines", "Lines Per Inch", FourCC("Lins"), &tagConfig::lines, 100, 1000, 500, true, 0, 10,
     "tenths of a line per inch", "lines per inch", 0, 0, "--lpi", "N",
     "ruling in lines per inch, as the dialog shows it"},
    {"Rate", "Proportion of area of dots", FourCC("Rate"), &tagConfig::rate, 5, 75, 20, true, 0, 1,
     "per cent of each period the line covers", "per cent", 1, 1, "--rate", "N",
     "share of each period the line covers, per cent"},
    {"Angle", "Rotation angle", FourCC("Angl"), &tagConfig::angle, 0, 1800, 900, false, 900, 10,
     "tenths of a degree, plus 90 degrees", "degrees", 3, 2, "--angle", "DEGREES",
     "angle of the lines as the dialog shows it\n(0: vertical)"},
    {"MoveX", "Draw position (Holizon)", FourCC("Movx"), &tagConfig::moveX, 0, 100, 50, false, 50,
     1, "per cent of a period, plus 50", "per cent of a period", 2, 3, "--start", "N",
     "start position in per cent of a period, as the\ndialog shows it (0: no shift)"},
};

const FlagSetting kFlagSettings[2] = {
    {"Antialiasing", "Antialiasing", FourCC("Anti"), &tagConfig::antialias, 1, 0, "--antialias",
     "blend partly covered pixels"},
    {"AntiMoire", "Suppressed Moire", FourCC("Moir"), &tagConfig::antiMoire, 0, 1, "--anti-moire",
     "round period and line width to whole pixels"},
};

const NumericSetting& NumericSettingOf(uint32_t tagConfig::*field) {
  for (const NumericSetting& s : kNumericSettings)
    if (s.field == field) return s;
  return kNumericSettings[0];  // every field has its row
}

std::string ShownText(const NumericSetting& s, int64_t value) {
  const int64_t shown = value - int64_t(s.shownZero);
  if (s.perShownUnit != 10) return std::to_string(shown);
  const int64_t a = shown < 0 ? -shown : shown;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%lld", shown < 0 ? "-" : "", (long long)(a / 10),
                (long long)(a % 10));
  return text;
}

void ResetConfig(tagConfig& c) {
  std::memset(&c, 0, sizeof c);
  for (const NumericSetting& s : kNumericSettings) c.*s.field = kConfigUnset;
  c.antiMoire = 0;
  c.antialias = 1;
}

void NormalizeConfig(tagConfig& c) {
  for (const NumericSetting& s : kNumericSettings) {
    uint32_t& v = c.*s.field;
    if (v == kConfigUnset)
      v = s.defaultValue;
    else if (s.clampBelow && v < s.minimum)
      v = s.minimum;
    else if (v > s.maximum)
      v = s.maximum;
  }
}

}  // namespace qz_tone
