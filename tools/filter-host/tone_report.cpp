#include "tone_report.h"

#include <cstdio>

#include "render/draw_lines.h"
#include "render/host_layout.h"
#include "render/render_pass.h"

using qz_render::HorizontalResolution;

using qz_tone::LinePass;
using qz_tone::NormalizeConfig;
using qz_tone::NumericSetting;
using qz_tone::NumericSettingOf;
using qz_tone::PassRect;
using qz_tone::ShownText;
using qz_tone::tagConfig;

std::string ToneReport(const FilterRecord& record, const tagConfig& settings) {
  tagConfig c = settings;
  NormalizeConfig(c);
  // The pass as the plug-in computes it over the rectangle it was given, at
  // the resolution it reads (72 where the host leaves it unset).
  const Fixed res = HorizontalResolution(record);
  const PassRect rect{record.inRect.top, record.inRect.left, record.inRect.bottom,
                      record.inRect.right};
  const LinePass pass = ComputeLinePass(rect, res, c);
  const double dpi = double(res >> 16) + double(res & 0xFFFF) / 65536.0;
  const NumericSetting& lines = NumericSettingOf(&tagConfig::lines);
  const NumericSetting& angle = NumericSettingOf(&tagConfig::angle);
  const NumericSetting& start = NumericSettingOf(&tagConfig::moveX);
  char text[512];
  std::snprintf(text, sizeof text,
                "tone: %.2f dpi; asked %s lines per inch, rate %u per cent, angle %s degrees, "
                "start %s, antialias %s, anti-moire %s\n",
                dpi, ShownText(lines, c.lines).c_str(), unsigned(c.rate),
                ShownText(angle, c.angle).c_str(), ShownText(start, c.moveX).c_str(),
                c.antialias ? "on" : "off", c.antiMoire == 1 ? "on" : "off");
  std::string out = text;
  if (pass.block_width <= 0) return out + "tone: no period at this resolution\n";
  // The pass holds the period and the line in 1/8 pixel.
  const double period = pass.block_width / 8.0, line = pass.edge / 8.0;
  std::snprintf(text, sizeof text,
                "tone: period %.3f px, line width %.3f px (%.1f per cent); ruling drawn %.2f "
                "lines per inch\n",
                period, line, 100.0 * line / period, dpi / period);
  return out + text;
}
