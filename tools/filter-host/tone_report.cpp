#include "tone_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "render/host_layout.h"
#include "render/render_pass.h"
#include "settings/config.h"

using qz_render::HorizontalResolution;

using qz_tone::BufferLayout;
using qz_tone::LinePass;
using qz_tone::NormalizeConfig;
using qz_tone::NumericSetting;
using qz_tone::NumericSettingOf;
using qz_tone::PassRect;
using qz_tone::RenderOptions;
using qz_tone::RenderTone;
using qz_tone::ShownText;
using qz_tone::tagConfig;
using qz_tone::TonePass;

namespace {

// Two pixels to a period: a line and a gap of at least a pixel each.
constexpr int32_t kShowableBlock = 2 * 8;

struct ToneFacts {
  tagConfig settings;
  Fixed resolution = 0;
  double dpi = 0;
  LinePass pass;
};

ToneFacts Facts(const FilterRecord& record, const tagConfig& settings) {
  ToneFacts f;
  f.settings = settings;
  NormalizeConfig(f.settings);
  // The pass as the plug-in computes it over the rectangle it was given, at
  // the resolution it reads (72 where the host leaves it unset).
  f.resolution = HorizontalResolution(record);
  const PassRect rect{record.inRect.top, record.inRect.left, record.inRect.bottom,
                      record.inRect.right};
  f.pass = ComputeLinePass(rect, f.resolution, f.settings);
  f.dpi = double(f.resolution >> 16) + double(f.resolution & 0xFFFF) / 65536.0;
  return f;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// What the renderer draws where lines cannot show, and what would show them.
std::string FineLinesText(const ToneFacts& f) {
  const double period = f.pass.block_width / 8.0;
  const double lpi = f.settings.lines / 10.0;
  const double coverage = 100.0 * MeasuredCoverage(f.resolution, f.settings);
  const NumericSetting& lines = NumericSettingOf(&tagConfig::lines);
  std::string text = Format("lines %.3f px apart cannot show as lines", period) +
                     Format(" (%.1f lines per inch at %.2f dpi);", lpi, f.dpi) +
                     Format(" the page gets an even tone of %.1f per cent ink instead;", coverage);
  // At most this ruling at this resolution, at least this resolution for
  // this ruling: two pixels to a period.
  const double maxLpi = std::floor(f.dpi / 2.0 * 10.0) / 10.0;
  if (maxLpi * 10.0 >= lines.minimum)
    text += Format(" give at most %.1f lines per inch (--lpi) at this resolution, or", maxLpi);
  else
    text += " give";
  text += Format(" a resolution of at least %.0f dpi (--dpi)", std::ceil(2.0 * lpi));
  return text;
}

}  // namespace

double MeasuredCoverage(int32_t resolution, const tagConfig& settings) {
  tagConfig c = settings;
  NormalizeConfig(c);
  const LinePass probe = ComputeLinePass(PassRect{0, 0, 1, 1}, resolution, c);
  if (probe.block_width <= 0) return 0;
  // Whole periods across (a multiple of the period's eighths of a pixel is
  // a multiple of eight periods), and enough rows for the angle to turn.
  const int32_t width =
      probe.block_width * std::max<int32_t>(1, (4096 + probe.block_width - 1) / probe.block_width);
  const int32_t height = 32;
  std::vector<uint8_t> in(size_t(width) * height, 255), out(in.size());
  TonePass pass;
  pass.rect = PassRect{0, 0, height, width};
  pass.resolution = resolution;
  pass.in = in.data();
  pass.inLayout = BufferLayout{width, 1, 1, 1};
  pass.out = out.data();
  pass.outLayout = BufferLayout{width, 1, 1, 1};
  pass.planes = 1;
  pass.settings = c;
  RenderOptions options;
  options.threads = 1;
  RenderTone(pass, options);
  uint64_t ink = 0;
  for (uint8_t v : out) ink += 255u - v;
  return double(ink) / (255.0 * double(out.size()));
}

std::string ToneReport(const FilterRecord& record, const tagConfig& settings) {
  const ToneFacts f = Facts(record, settings);
  const tagConfig& c = f.settings;
  const NumericSetting& lines = NumericSettingOf(&tagConfig::lines);
  const NumericSetting& angle = NumericSettingOf(&tagConfig::angle);
  const NumericSetting& start = NumericSettingOf(&tagConfig::moveX);
  char text[512];
  std::snprintf(text, sizeof text,
                "tone: %.2f dpi; asked %s lines per inch, rate %u per cent, angle %s degrees, "
                "start %s, antialias %s, anti-moire %s\n",
                f.dpi, ShownText(lines, c.lines).c_str(), unsigned(c.rate),
                ShownText(angle, c.angle).c_str(), ShownText(start, c.moveX).c_str(),
                c.antialias ? "on" : "off", c.antiMoire == 1 ? "on" : "off");
  std::string out = text;
  if (f.pass.block_width <= 0) return out + "tone: no period at this resolution\n";
  if (f.pass.block_width < kShowableBlock) {
    std::snprintf(text, sizeof text,
                  "tone: period %.3f px, below 2 pixels: no lines are drawn but an even tone of "
                  "%.1f per cent ink\n",
                  f.pass.block_width / 8.0, 100.0 * MeasuredCoverage(f.resolution, f.settings));
    return out + text;
  }
  // The pass holds the period and the line in 1/8 pixel.
  const double period = f.pass.block_width / 8.0, line = f.pass.edge / 8.0;
  // The line as set, and as drawn: the renderer's coverage of a pixel
  // includes the end of the line, and antialiasing spreads it.
  const double ink = MeasuredCoverage(f.resolution, f.settings);
  std::snprintf(text, sizeof text,
                "tone: period %.3f px, line width %.3f px set (%.1f per cent), %.3f px drawn "
                "(%.1f per cent ink); ruling drawn %.2f lines per inch\n",
                period, line, 100.0 * line / period, ink * period, 100.0 * ink, f.dpi / period);
  return out + text;
}

std::string ToneWarning(const FilterRecord& record, const tagConfig& settings) {
  const ToneFacts f = Facts(record, settings);
  if (f.pass.block_width <= 0 || f.pass.block_width >= kShowableBlock) return "";
  return FineLinesText(f);
}
