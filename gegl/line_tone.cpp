// "qzlines:line-tone", the line tone as a GEGL operation: the same lines,
// byte for byte, as the filter plug-in paints over an 8-bit document of the
// same resolution, with the pattern anchored to the image's origin.
//
// GEGL builds the operation's class from this file: gegl-op.h includes it
// once for each part it generates (the properties' storage, their
// registration, ...), with GEGL_PROPERTIES set for the properties below.
// The ranges, defaults and steps come from the settings table, in the
// dialog's units.

#include <babl/babl.h>
#include <gegl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gegl/tone_tile.h"
#include "render/tone.h"

#ifndef QZ_SHOWN
// A property of a numeric setting as the dialog shows it.
#define QZ_SHOWN(field, what) (qzgegl::ShownRangeOf(&qzgegl::tagConfig::field).what)
#endif

#ifdef GEGL_PROPERTIES

// GEGL's property declarations, one property to a paragraph.
// clang-format off
property_double (lpi, "Lines per inch", QZ_SHOWN(lines, defaultValue))
  description ("The ruling: lines per inch at the document's resolution")
  value_range (QZ_SHOWN(lines, minimum), QZ_SHOWN(lines, maximum))
  ui_steps    (QZ_SHOWN(lines, step), QZ_SHOWN(lines, page))
  ui_digits   (QZ_SHOWN(lines, digits))

property_double (dpi, "Resolution", qzgegl::kDefaultResolution)
  description ("The document's resolution in pixels per inch, which converts the ruling "
               "to pixels (GEGL buffers carry none)")
  value_range (qzgegl::kMinimumResolution, qzgegl::kMaximumResolution)
  ui_range    (qzgegl::kMinimumResolution, 1200.0)
  ui_steps    (1.0, 50.0)
  ui_digits   (1)

property_int (rate, "Coverage", int(QZ_SHOWN(rate, defaultValue)))
  description ("Per cent of each period the line covers")
  value_range (int(QZ_SHOWN(rate, minimum)), int(QZ_SHOWN(rate, maximum)))
  ui_steps    (int(QZ_SHOWN(rate, step)), int(QZ_SHOWN(rate, page)))

property_double (angle, "Angle", QZ_SHOWN(angle, defaultValue))
  description ("Angle of the lines in degrees: 0 is vertical, 90 and -90 horizontal")
  value_range (QZ_SHOWN(angle, minimum), QZ_SHOWN(angle, maximum))
  ui_steps    (QZ_SHOWN(angle, step), QZ_SHOWN(angle, page))
  ui_digits   (QZ_SHOWN(angle, digits))
  ui_meta     ("unit", "degree")

property_int (start, "Start position", int(QZ_SHOWN(moveX, defaultValue)))
  description ("Where the pattern starts, in per cent of one period")
  value_range (int(QZ_SHOWN(moveX, minimum)), int(QZ_SHOWN(moveX, maximum)))
  ui_steps    (int(QZ_SHOWN(moveX, step)), int(QZ_SHOWN(moveX, page)))

property_boolean (antialias, "Antialiasing", qzgegl::FlagDefault(&qzgegl::tagConfig::antialias))
  description ("Blend the pixels a line covers in part; off, a pixel is painted when a "
               "line covers at least half of it")

property_boolean (anti_moire, "Moire reduction", qzgegl::FlagDefault(&qzgegl::tagConfig::antiMoire))
  description ("Round the period and the line's thickness to whole pixels")

property_color (foreground, "Foreground colour", "black")
  description ("The colour of the lines (grey images take its luminance)")
// clang-format on

#else

#define GEGL_OP_FILTER
#define GEGL_OP_NAME line_tone
#define GEGL_OP_C_SOURCE line_tone.cpp

#include <gegl-op.h>

namespace {

// The 8-bit form of the input's model, in the input's colour space: grey or
// RGB, with or without alpha.
const Babl* ToneFormat(const Babl* source) {
  bool grey = false;
  bool alpha = true;
  const Babl* space = nullptr;
  if (source) {
    // Grey is one component besides alpha (Y, Y', Y'A, ...; Y'CbCr is not).
    alpha = babl_format_has_alpha(source) != 0;
    grey = babl_format_get_n_components(source) - (alpha ? 1 : 0) == 1;
    space = babl_format_get_space(source);
  }
  const char* name = grey ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8");
  return babl_format_with_space(name, space);
}

void prepare(GeglOperation* operation) {
  const Babl* format = ToneFormat(gegl_operation_get_source_format(operation, "input"));
  gegl_operation_set_format(operation, "input", format);
  gegl_operation_set_format(operation, "output", format);
}

// A mipmap level above 0 is the image scaled down by 2 to that power
// (GIMP's previews when zoomed out).
double LevelScale(gint level) { return 1.0 / double(1 << std::clamp(level, 0, 16)); }

qzgegl::TileTone ToneOf(const GeglProperties* o, const Babl* format, gint level) {
  qzgegl::TileTone tone;
  // Each value at the nearest of the dialog's steps, inside its range.
  tone.settings = qz_tone::StoredSettings(qz_tone::UserSettings{
      o->lpi, double(o->rate), o->angle, double(o->start), o->antialias != 0, o->anti_moire != 0});
  // The same lines on a scaled-down level are that much finer.
  tone.resolution = o->dpi * LevelScale(level);
  const int32_t components = babl_format_get_n_components(format);
  tone.alpha = babl_format_has_alpha(format) != 0;
  tone.colours = components - (tone.alpha ? 1 : 0);
  uint8_t rgb[3] = {0, 0, 0};
  gegl_color_get_pixel(o->foreground,
                       babl_format_with_space("R'G'B' u8", babl_format_get_space(format)), rgb);
  if (tone.colours == 1)
    tone.fore[0] = qzgegl::GreyOf(rgb[0], rgb[1], rgb[2]);
  else
    std::memcpy(tone.fore, rgb, 3);
  return tone;
}

// Renders `result` (in the coordinates of `level`). Nothing may be thrown
// into GEGL's C code: a band that cannot be had fails the region.
gboolean process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output,
                 const GeglRectangle* result, gint level) {
  const Babl* format = gegl_operation_get_format(operation, "output");
  const qzgegl::TileTone tone = ToneOf(GEGL_PROPERTIES(operation), format, level);
  const int64_t bytes = babl_format_get_bytes_per_pixel(format);
  if (result->width <= 0 || result->height <= 0) return TRUE;
  const int64_t rowBytes = int64_t(result->width) * bytes;
  if (rowBytes > INT32_MAX) return FALSE;
  // The region in bands of rows of about a megabyte: the renderer prepares
  // a pass per band, which would cost more than the pixels of a GEGL tile.
  const int32_t bandRows = int32_t(std::max<int64_t>(1, (int64_t(1) << 20) / rowBytes));
  try {
    std::vector<uint8_t> band(size_t(rowBytes) * size_t(std::min(bandRows, result->height)));
    for (int32_t y = result->y; y < result->y + result->height; y += bandRows) {
      const GeglRectangle rows{result->x, y, result->width,
                               std::min(bandRows, result->y + result->height - y)};
      gegl_buffer_get(input, &rows, LevelScale(level), format, band.data(), gint(rowBytes),
                      GEGL_ABYSS_NONE);
      qzgegl::PaintTile(tone, rows.x, rows.y, rows.width, rows.height, band.data(),
                        int32_t(rowBytes));
      gegl_buffer_set(output, &rows, level, format, band.data(), gint(rowBytes));
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

static void gegl_op_class_init(GeglOpClass* klass) {
  GeglOperationClass* operation_class = GEGL_OPERATION_CLASS(klass);
  GeglOperationFilterClass* filter_class = GEGL_OPERATION_FILTER_CLASS(klass);
  operation_class->prepare = prepare;
  operation_class->threaded = TRUE;
  filter_class->process = process;
  gegl_operation_class_set_keys(
      operation_class, "name", "qzlines:line-tone", "title", "Line Tone", "categories",
      "render:artistic", "position-dependent", "true", "description",
      "Parallel lines of a printed line screentone in the foreground colour over the image, "
      "the same bytes as the Lines[PR] filter plug-in gives an 8-bit document of the same "
      "resolution; the pattern starts at the image's origin",
      // GIMP 3 adds an operation with these keys to its menus.
      "gimp:menu-path", "<Image>/Filters/Render/Pattern", "gimp:menu-label", "Line Tone...",
      nullptr);
}

#endif
