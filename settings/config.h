// The tone settings record shared by every step of a filter run.
#pragma once

#include <cstdint>
#include <string>

namespace qz_tone {

// Field order and widths are fixed: four unsigned 32-bit settings, two flag
// bytes. 0xFFFFFFFF in a numeric field means "not set yet" and exists only
// between ResetConfig and NormalizeConfig.
struct tagConfig {
  uint32_t lines;     // tenths of a line per inch, 100..1000
  uint32_t rate;      // per cent of each period covered by the line, 5..75
  uint32_t angle;     // tenths of a degree, offset by 90 degrees, 0..1800
  uint32_t moveX;     // start phase in per cent of one period, 0..100
  uint8_t antialias;  // nonzero: blend partly covered pixels
  uint8_t antiMoire;  // exactly 1: round period and thickness to whole pixels
};

constexpr uint32_t kConfigUnset = 0xFFFFFFFFu;

bool operator==(const tagConfig& a, const tagConfig& b);

// One numeric setting: the single table that the clamps, the scripting
// reader and writer, the terminology resource (its names and order), the
// dialog (its ranges and how it shows the values) and the command-line
// host (its option for the setting) use. A new setting is a row here, its
// control's place in the dialog, and its tests.
struct NumericSetting {
  const char* name;         // terminology name ("Lines")
  const char* description;  // terminology description
  uint32_t key;             // descriptor key ("Lins")
  uint32_t tagConfig::*field;
  uint32_t minimum;
  uint32_t maximum;
  uint32_t defaultValue;
  bool clampBelow;  // angle and start have no lower clamp (0 is their minimum)
  // How the dialog shows the value: (value - shownZero) / perShownUnit, in
  // tenths when perShownUnit is 10 (the angle 900 is shown as 0.0 degrees).
  uint32_t shownZero;
  uint32_t perShownUnit;  // 1 or 10
  const char* unit;       // of the value as stored and scripted
  const char* shownUnit;  // of the value as the dialog shows it
  // The place of the setting among the numeric parameters of the scripting
  // terminology (0 first), which lists them in an order of its own.
  int terminologyOrder;
  // The dialog's row of slider and text box that shows it (0 the top one).
  int dialogRow;
  // filter-host's option for the setting, in the dialog's units: its name,
  // its value's name and its help lines ('\n' between them).
  const char* option;
  const char* optionValue;
  const char* optionHelp;
};

struct FlagSetting {
  const char* name;
  const char* description;
  uint32_t key;
  uint8_t tagConfig::*field;
  uint8_t defaultValue;
  int dialogRow;       // the dialog's check box that shows it (0 the top one)
  const char* option;  // filter-host's option for it, "on|off"
  const char* optionHelp;
};

// In the order the fields are normalised and written to a descriptor.
extern const NumericSetting kNumericSettings[4];
extern const FlagSetting kFlagSettings[2];

// The row of the table that describes `field`.
const NumericSetting& NumericSettingOf(uint32_t tagConfig::*field);

// A stored value as the dialog shows it: "-45.0" for the angle 450, "0" for
// the start 50, "-" and "." whatever the locale.
std::string ShownText(const NumericSetting& s, int64_t value);

// Every byte 0, numeric fields unset, antiMoire 0, antialias 1.
void ResetConfig(tagConfig& c);

// Unset fields take their default; the rest are clamped with unsigned
// comparisons, so a negative scripted value lands on the maximum.
void NormalizeConfig(tagConfig& c);

}  // namespace qz_tone
