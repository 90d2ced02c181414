#include "banner/desktop.h"

#include <algorithm>
#include <cstdint>

namespace qz_banner {

namespace {
constexpr int kSlackX = 100;
constexpr int kSlackY = 10;
}  // namespace

ui::Rect DesktopRect(const std::vector<ui::Rect>& screens) {
  // 64-bit edges: a screen at the far end of the int range must not wrap.
  long long left = 0, top = 0, right = 0, bottom = 0;
  for (const ui::Rect& s : screens) {
    left = std::min<long long>(left, s.x);
    top = std::min<long long>(top, s.y);
    right = std::max<long long>(right, static_cast<long long>(s.x) + s.width);
    bottom = std::max<long long>(bottom, static_cast<long long>(s.y) + s.height);
  }
  auto clampInt = [](long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  };
  return ui::Rect{clampInt(left), clampInt(top), clampInt(right - left), clampInt(bottom - top)};
}

ui::Point KeepOnDesktop(const ui::Rect& desktop, ui::Point reference, const ui::Rect& banner,
                        const ui::Rect& dialog) {
  const long long left = desktop.x, top = desktop.y;
  const long long right = left + desktop.width, bottom = top + desktop.height;
  const long long rx = reference.x, ry = reference.y;
  long long x = dialog.x, y = dialog.y;
  if (rx < left - kSlackX) x = left;
  if (ry < top - kSlackY) y = top;
  if (rx + banner.width > right + kSlackX) x = right - dialog.width;
  if (ry + banner.height > bottom + kSlackY) y = bottom - dialog.height;
  auto clampInt = [](long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  };
  return ui::Point{clampInt(x), clampInt(y)};
}

}  // namespace qz_banner
