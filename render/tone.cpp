#include "render/tone.h"

#include <cmath>

namespace qz_tone {

namespace {

int32_t RowBytesOf(const ToneImage& image) {
  return image.rowBytes > 0 ? image.rowBytes : image.width * image.channels;
}

bool Addressable(const ToneImage& image) {
  return image.pixels && image.width > 0 && image.height > 0 && image.channels >= 1 &&
         image.channels <= 5 && int64_t(image.width) * image.channels <= RowBytesOf(image) &&
         (!image.alpha || image.channels >= 2);
}

BufferLayout LayoutOf(const ToneImage& image) {
  return BufferLayout{RowBytesOf(image), image.channels, 1, image.channels};
}

// The stored value of a user value already rounded to a whole step, or
// false where it is none of the setting's values.
bool FromSteps(const NumericSetting& s, double steps, uint32_t& stored) {
  const double value = steps + double(s.shownZero);
  if (!(value >= double(s.minimum) && value <= double(s.maximum))) return false;
  stored = uint32_t(value);
  return true;
}

// Each number in user units with the stored field it stands for.
struct NumberField {
  double UserSettings::*user;
  uint32_t tagConfig::*stored;
};
constexpr NumberField kNumberFields[] = {
    {&UserSettings::linesPerInch, &tagConfig::lines},
    {&UserSettings::coverage, &tagConfig::rate},
    {&UserSettings::angle, &tagConfig::angle},
    {&UserSettings::start, &tagConfig::moveX},
};

}  // namespace

double UserValue(const NumericSetting& s, uint32_t stored) {
  return (double(stored) - double(s.shownZero)) / double(s.perShownUnit);
}

bool StoredValue(const NumericSetting& s, double user, uint32_t& stored) {
  return FromSteps(s, std::round(user * double(s.perShownUnit)), stored);
}

tagConfig StoredSettings(const UserSettings& user) {
  tagConfig c{};
  ResetConfig(c);
  for (const NumberField& f : kNumberFields) {
    const NumericSetting& s = NumericSettingOf(f.stored);
    const double steps = std::round(user.*f.user * double(s.perShownUnit));
    const double lowest = double(s.minimum) - double(s.shownZero);
    const double highest = double(s.maximum) - double(s.shownZero);
    // NaN takes the default; everything else lands inside the range.
    if (steps == steps)
      FromSteps(s, steps < lowest ? lowest : steps > highest ? highest : steps, c.*f.stored);
  }
  c.antialias = user.antialias ? 1 : 0;
  c.antiMoire = user.antiMoire ? 1 : 0;
  NormalizeConfig(c);
  return c;
}

UserSettings UserSettingsOf(const tagConfig& c) {
  UserSettings u;
  for (const NumberField& f : kNumberFields)
    u.*f.user = UserValue(NumericSettingOf(f.stored), c.*f.stored);
  u.antialias = c.antialias != 0;
  u.antiMoire = c.antiMoire == 1;
  return u;
}

int32_t Render(const ToneImage& in, const ToneImage& out, const tagConfig& settings,
               const ToneOptions& options) {
  if (!(options.dpi > 0.0 && options.dpi < 32768.0)) return 0;  // 16.16 holds below 32768
  if (!Addressable(in) || !Addressable(out) || in.width != out.width || in.height != out.height ||
      in.channels != out.channels || in.alpha != out.alpha)
    return 0;
  TonePass p;
  p.rect = PassRect{0, 0, in.height, in.width};
  p.originLeft = options.left;
  p.originTop = options.top;
  p.resolution = int32_t(std::lround(options.dpi * 65536.0));
  p.in = in.pixels;
  p.inLayout = LayoutOf(in);
  p.out = out.pixels;
  p.outLayout = LayoutOf(out);
  p.planes = in.alpha ? in.channels - 1 : in.channels;
  p.inTransparency = in.alpha;
  p.outTransparency = out.alpha;
  for (int i = 0; i < 4; ++i) p.fore[i] = options.ink[i];
  p.settings = settings;
  p.host = options.host;
  return RenderTone(p, options.render);
}

}  // namespace qz_tone
