#include "settings/config.h"

#include <cstring>

#include "plugin/host_api.h"

tagConfig config;

bool operator==(const tagConfig& a, const tagConfig& b) {
  return a.lines == b.lines && a.rate == b.rate && a.angle == b.angle && a.moveX == b.moveX &&
         a.antialias == b.antialias && a.antiMoire == b.antiMoire;
}

const NumericSetting kNumericSettings[4] = {
    {"Lines", "Lines Per Inch", FourCC("Lins"), &tagConfig::lines, 100, 1000, 500, true},
    {"Rate", "Proportion of area of dots", FourCC("Rate"), &tagConfig::rate, 5, 75, 20, true},
    {"Angle", "Rotation angle", FourCC("Angl"), &tagConfig::angle, 0, 1800, 900, false},
    {"MoveX", "Draw position (Holizon)", FourCC("Movx"), &tagConfig::moveX, 0, 100, 50, false},
};

const FlagSetting kFlagSettings[2] = {
    {"Antialiasing", "Antialiasing", FourCC("Anti"), &tagConfig::antialias, 1},
    {"AntiMoire", "Suppressed Moire", FourCC("Moir"), &tagConfig::antiMoire, 0},
};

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
