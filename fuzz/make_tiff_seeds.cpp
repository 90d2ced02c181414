// Writes the seeds of tiff_fuzz (fuzz/corpus/tiff_fuzz) with libtiff: one
// small file for each layout and storage the reader takes, and a few it
// refuses. The committed seeds are this program's output:
//   build/native/tests/filter_host/make_tiff_seeds fuzz/corpus/tiff_fuzz
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Page {
  uint32_t width = 4, height = 3;
  uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t extra = 0;  // EXTRASAMPLE_* of the last sample, when 'samples' has one
  uint32_t tile = 0;   // tile side, 0: strips of one row
  std::function<void(TIFF*)> tags;
};

bool WritePage(TIFF* tif, const Page& p) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
  if (p.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
  if (p.extra) {
    const uint16_t kind = p.extra;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (p.tags) p.tags(tif);
  const uint32_t perPlane = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.samples;
  const uint32_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
  const size_t sampleBytes = p.bits / 8;
  if (p.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
    std::vector<uint8_t> tile(size_t(p.tile) * p.tile * perPlane * sampleBytes);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < p.height; y += p.tile)
        for (uint32_t x = 0; x < p.width; x += p.tile) {
          for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(x + y * 3 + i * 7 + plane);
          if (TIFFWriteTile(tif, tile.data(), x, y, 0, uint16_t(plane)) < 0) return false;
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<uint8_t> row(size_t(p.width) * perPlane * sampleBytes);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < p.height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(y * 40 + i * 13 + plane * 5);
        if (TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)) < 0) return false;
      }
  }
  return TIFFWriteDirectory(tif) == 1;
}

bool Write(const std::string& path, const char* mode, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  if (!tif) return false;
  bool ok = true;
  for (const Page& p : pages) ok = ok && WritePage(tif, p);
  TIFFClose(tif);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto inCentimetres = [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.11);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 59.055);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  };
  const auto metadata = [](TIFF* tif) {
    static const uint8_t icc[] = {0, 0, 0,   20,  'q', 'z', 'h', 't', 2,   0x10,
                                  0, 0, 'm', 'n', 't', 'r', 'G', 'R', 'A', 'Y'};
    static const char xmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(sizeof icc), icc);
    TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(sizeof xmp - 1), xmp);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a page");
    TIFFSetField(tif, TIFFTAG_ARTIST, "caf\xc3\xa9");
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:12:18 21:55:04");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 600.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  };
  Page grey;
  grey.compression = COMPRESSION_LZW;
  Page rgb;
  rgb.width = 3, rgb.height = 2, rgb.samples = 3, rgb.photometric = PHOTOMETRIC_RGB;
  rgb.compression = COMPRESSION_ADOBE_DEFLATE, rgb.predictor = PREDICTOR_HORIZONTAL;
  rgb.tags = inCentimetres;
  Page rgba = rgb;
  rgba.samples = 4, rgba.extra = EXTRASAMPLE_UNASSALPHA, rgba.compression = COMPRESSION_NONE;
  rgba.predictor = PREDICTOR_NONE, rgba.tags = {};
  Page cmykTiled;
  cmykTiled.width = 20, cmykTiled.height = 17, cmykTiled.samples = 5;
  cmykTiled.photometric = PHOTOMETRIC_SEPARATED, cmykTiled.extra = EXTRASAMPLE_ASSOCALPHA;
  cmykTiled.compression = COMPRESSION_LZW, cmykTiled.tile = 16;
  Page cmykPlanes;
  cmykPlanes.samples = 4, cmykPlanes.photometric = PHOTOMETRIC_SEPARATED;
  cmykPlanes.planar = PLANARCONFIG_SEPARATE, cmykPlanes.compression = COMPRESSION_ADOBE_DEFLATE;
  Page whiteIsZero;
  whiteIsZero.samples = 2, whiteIsZero.photometric = PHOTOMETRIC_MINISWHITE;
  whiteIsZero.extra = EXTRASAMPLE_ASSOCALPHA, whiteIsZero.tags = metadata;
  Page deep = grey;
  deep.bits = 16;
  Page thumbnail = grey;
  thumbnail.width = 2, thumbnail.height = 1;
  thumbnail.tags = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE); };
  const struct {
    const char* name;
    const char* mode;
    std::vector<Page> pages;
  } seeds[] = {
      {"grey_lzw_4x3", "wl", {grey}},
      {"rgb_deflate_predictor_cm", "wl", {rgb}},
      {"rgba_big_endian", "wb", {rgba}},
      {"cmyk_premultiplied_tiled_lzw", "wl", {cmykTiled}},
      {"cmyk_planes_deflate", "wb", {cmykPlanes}},
      {"white_is_zero_metadata", "wl", {whiteIsZero}},
      {"sixteen_bit", "wl", {deep}},
      {"two_pages", "wl", {grey, rgb}},
      {"page_and_thumbnail", "wl", {grey, thumbnail}},
      {"bigtiff_grey", "w8", {grey}},
  };
  for (const auto& s : seeds) {
    if (!Write(dir + "/" + s.name, s.mode, s.pages)) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  // The first written file, cut short.
  std::FILE* in = std::fopen((dir + "/rgb_deflate_predictor_cm").c_str(), "rb");
  std::vector<uint8_t> bytes(4096);
  bytes.resize(in ? std::fread(bytes.data(), 1, bytes.size(), in) : 0);
  if (in) std::fclose(in);
  std::FILE* out = std::fopen((dir + "/truncated").c_str(), "wb");
  if (!out || bytes.size() < 2) return 1;
  std::fwrite(bytes.data(), 1, bytes.size() / 2, out);
  std::fclose(out);
  return 0;
}
