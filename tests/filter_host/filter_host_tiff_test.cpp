// filter-host with TIFF files and the standard streams, through its command
// line: the built program and plug-in, TIFF files the test writes itself with
// libtiff and reads back with it (cross-checked with tiffinfo where it is
// installed), each run compared with the same run on the equivalent PNG or
// with the host library's own run of the plug-in.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "cli_files.h"
#include "file_util.h"
#include "image_file.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "spawn.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(ReadWholeFile(Utf8Of(p), bytes, size_t(1) << 30, error)) << error;
  return bytes;
}

// Pixels with structure in every sample: `samples` bytes a pixel.
std::vector<uint8_t> Pattern(int32_t w, int32_t h, int32_t samples) {
  std::vector<uint8_t> p(size_t(w) * h * samples);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < samples; ++c)
        p[(size_t(y) * w + x) * samples + c] = uint8_t((x * 7 + y * 5 + c * 70) & 0xFF);
  return p;
}

// A TIFF to write: the pixels interleaved, and how the file stores them.
struct TiffSpec {
  uint32_t width = 37, height = 23;
  uint16_t samples = 3, bits = 8, photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_LZW, predictor = PREDICTOR_NONE;
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the kind of a sample beyond the colours
  bool separate = false;                    // planes stored apart
  uint32_t tile = 0;                        // tile side; 0: strips of 7 rows
  bool bigEndian = false;
  bool raw = false;     // pixels stored as they are, whatever the compression tag says
  bool noData = false;  // a directory with almost no pixel data
  std::vector<uint8_t> pixels;
  float xres = 300, yres = 300;
  uint16_t unit = RESUNIT_INCH;
  std::vector<uint8_t> icc;
  std::map<ttag_t, std::string> texts;
  int pages = 1;
};

int Colours(uint16_t photometric) {
  return photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
}

bool WritePage(TIFF* tif, const TiffSpec& t) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (t.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
  if (t.samples > Colours(t.photometric)) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &t.extra);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(t.xres));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(t.yres));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, t.unit);
  if (!t.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(t.icc.size()), t.icc.data());
  for (const auto& [tag, text] : t.texts) TIFFSetField(tif, tag, text.c_str());
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map(256);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  const uint32_t planes = t.separate ? t.samples : 1;
  const size_t perPixel = (t.separate ? 1 : t.samples) * size_t(t.bits / 8);
  // The bytes of one block of one plane, from the interleaved pixels.
  const auto block = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t plane) {
    std::vector<uint8_t> b(size_t(w) * h * perPixel);
    if (t.bits != 8) return b;
    for (uint32_t y = 0; y < h && y0 + y < t.height; ++y)
      for (uint32_t x = 0; x < w && x0 + x < t.width; ++x)
        for (size_t c = 0; c < perPixel; ++c)
          b[(size_t(y) * w + x) * perPixel + c] =
              t.pixels[((size_t(y0) + y) * t.width + x0 + x) * t.samples +
                       (t.separate ? plane : c)];
    return b;
  };
  if (t.noData) {
    // One strip of a few bytes, for a file of a few kilobytes.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    uint8_t some[16] = {};
    if (TIFFWriteRawStrip(tif, 0, some, sizeof some) < 0) return false;
  } else if (t.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile);
    for (uint32_t p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < t.height; y += t.tile)
        for (uint32_t x = 0; x < t.width; x += t.tile) {
          std::vector<uint8_t> b = block(x, y, t.tile, t.tile, p);
          if (TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, uint16_t(p)), b.data(),
                                   tmsize_t(b.size())) < 0)
            return false;
        }
  } else {
    const uint32_t rows = 7;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    for (uint32_t p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < t.height; y += rows) {
        std::vector<uint8_t> b = block(0, y, t.width, std::min(rows, t.height - y), p);
        const uint32_t strip = TIFFComputeStrip(tif, y, uint16_t(p));
        const tmsize_t n = t.raw ? TIFFWriteRawStrip(tif, strip, b.data(), tmsize_t(b.size()))
                                 : TIFFWriteEncodedStrip(tif, strip, b.data(), tmsize_t(b.size()));
        if (n < 0) return false;
      }
  }
  return TIFFWriteDirectory(tif) == 1;
}

void WriteTiff(const fs::path& path, const TiffSpec& t) {
  TIFF* tif = TIFFOpen(path.string().c_str(), t.bigEndian ? "wb" : "wl");
  ASSERT_TRUE(tif) << path;
  bool ok = true;
  for (int i = 0; i < t.pages; ++i) ok = ok && WritePage(tif, t);
  TIFFClose(tif);
  ASSERT_TRUE(ok) << path;
}

// A TIFF as libtiff reads it: its tags and its pixels, interleaved.
struct TiffRead {
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, photometric = 0, compression = 0, inkset = 0, unit = 0;
  std::vector<uint16_t> extras;
  float xres = 0, yres = 0;
  std::vector<uint8_t> icc, pixels;
  std::string xmp;
  std::map<ttag_t, std::string> texts;
};

TiffRead ReadTiff(const fs::path& path) {
  TiffRead r;
  TIFF* tif = TIFFOpen(path.string().c_str(), "r");
  EXPECT_TRUE(tif) << path;
  if (!tif) return r;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &r.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &r.compression);
  TIFFGetField(tif, TIFFTAG_INKSET, &r.inkset);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &r.unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.yres);
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds))
    r.extras.assign(kinds, kinds + count);
  uint32_t n = 0;
  void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data))
    r.icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &data)) r.xmp.assign(static_cast<char*>(data), n);
  for (ttag_t tag : {TIFFTAG_DOCUMENTNAME, TIFFTAG_ARTIST, TIFFTAG_IMAGEDESCRIPTION,
                     TIFFTAG_COPYRIGHT, TIFFTAG_DATETIME, TIFFTAG_SOFTWARE}) {
    const char* text = nullptr;
    if (TIFFGetField(tif, tag, &text) && text) r.texts[tag] = text;
  }
  const size_t row = size_t(TIFFScanlineSize(tif));
  r.pixels.resize(row * r.height);
  for (uint32_t y = 0; y < r.height; ++y)
    EXPECT_EQ(TIFFReadScanline(tif, r.pixels.data() + row * y, y, 0), 1) << path << " row " << y;
  TIFFClose(tif);
  return r;
}

// tiffinfo's description of a file, where the tool is installed (the
// Windows builds run under Wine, which cannot start it).
std::optional<std::string> TiffInfo(const fs::path& file, const fs::path& scratch) {
#if defined(_WIN32)
  (void)file, (void)scratch;
  return std::nullopt;
#else
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path tool = fs::path(dirs.substr(start, end - start)) / "tiffinfo";
    if (end > start && fs::exists(tool))
      return RunProgram(tool.string(), {file.string()}, scratch.string()).out;
    start = end + 1;
  }
  return std::nullopt;
#endif
}

Image PngImage(int32_t w, int32_t h, int32_t channels, std::vector<uint8_t> pixels) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels = std::move(pixels);
  img.resolution = 300;
  img.resolutionY = 150;
  return img;
}

class FilterHostTiff : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    dir_ = FreshTestFolder(fs::path(bin_) / "filter-host-tests");
  }

  fs::path File(const std::string& name) const { return dir_ / name; }
  std::string Path(const std::string& name) const { return Utf8Of(dir_ / name); }
  std::string Plugin() const { return Utf8Of(fs::path(bin_) / kPlugin); }
  std::string Program() const { return (fs::path(bin_) / kProgram).string(); }

  // A name is a file of the test's folder; "-" and options pass as they are.
  std::vector<std::string> Args(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"run", Plugin()};
    for (const std::string& a : args)
      all.push_back(a == "-" || a.rfind("--", 0) == 0 || a.find('.') == std::string::npos ||
                            a[0] == '#'
                        ? a
                        : Path(a));
    return all;
  }
  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(Program(), Args(args), dir_.string());
  }
  ProgramResult RunWithInput(const std::string& input, const std::vector<std::string>& args) {
    return RunProgramWithInput(Program(), Args(args), dir_.string(), Path(input));
  }

  std::vector<std::string> Leftovers(std::initializer_list<std::string> inputs) const {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = Utf8Of(e.path().filename());
      if (std::find(inputs.begin(), inputs.end(), n) == inputs.end()) extra.push_back(n);
    }
    return extra;
  }

  // The host library's own run of the plug-in on a CMYK document (with a
  // transparency plane when `samples` is 5), defaults played back.
  std::vector<uint8_t> DirectCmyk(const TiffSpec& t, std::array<uint8_t, 4> fore, double dpi) {
    qzhost::LoadResult loaded = qzhost::PluginModule::Load(Plugin());
    EXPECT_TRUE(loaded) << loaded.message;
    if (!loaded) return {};
    qzhost::HostOptions o;
    qzhost::Document& d = o.document;
    d.image = qzhost::Image(int32_t(t.width), int32_t(t.height), t.samples);
    d.image.pixels = t.pixels;
    d.imageMode = plugInModeCMYKColor;
    const bool alpha = t.samples == 5;
    d.inLayerPlanes = int16_t(alpha ? 4 : 0);
    d.inTransparencyMask = int16_t(alpha ? 1 : 0);
    d.inNonLayerPlanes = int16_t(alpha ? 0 : 4);
    d.planesExcludeTransparency = alpha;
    d.foreColor = fore;
    d.imageHRes = d.imageVRes = Fixed(dpi * 65536);
    const auto key = [](const char(&k)[5]) {
      return (uint32_t(uint8_t(k[0])) << 24) | (uint32_t(uint8_t(k[1])) << 16) |
             (uint32_t(uint8_t(k[2])) << 8) | uint32_t(uint8_t(k[3]));
    };
    qzhost::Descriptor settings;
    settings.Integer(key("Lins"), 500).Integer(key("Rate"), 20).Integer(key("Angl"), 900);
    settings.Integer(key("Movx"), 50).Boolean(key("Anti"), 1).Boolean(key("Moir"), 0);
    o.scripting.descriptor = settings;
    o.scripting.playInfo = plugInDialogSilent;
    qzhost::HostSession session(*loaded.module, o);
    EXPECT_EQ(session.Run().result, 0);
    return session.CurrentDocument().image.pixels;
  }

  std::string bin_;
  fs::path dir_;
};

// A pixel's alpha of 51 (a fifth) with colours that are multiples of five:
// premultiplied and divided back exactly.
std::vector<uint8_t> StraightAlpha(int32_t w, int32_t h, int32_t colours) {
  std::vector<uint8_t> p = Pattern(w, h, colours + 1);
  for (size_t i = 0; i < p.size(); i += size_t(colours) + 1) {
    const size_t px = i / (size_t(colours) + 1);
    const uint8_t a = px % 3 == 0 ? 0 : px % 3 == 1 ? 51 : 255;
    for (int32_t c = 0; c < colours; ++c) p[i + c] = a == 0 ? 0 : uint8_t(p[i + c] / 5 * 5);
    p[i + colours] = a;
  }
  return p;
}

std::vector<uint8_t> Premultiplied(std::vector<uint8_t> p, int32_t colours) {
  for (size_t i = 0; i < p.size(); i += size_t(colours) + 1)
    for (int32_t c = 0; c < colours; ++c) p[i + c] = uint8_t(p[i + c] * p[i + colours] / 255);
  return p;
}

TEST_F(FilterHostTiff, every_layout_and_storage_runs_as_the_equivalent_png) {
  const int32_t w = 37, h = 23;
  struct Case {
    const char* what;
    TiffSpec tiff;
    Image png;  // the same image as PNG
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, uint16_t photometric, uint16_t samples,
                       const std::function<void(TiffSpec&)>& adjust = {}) {
    TiffSpec t;
    t.photometric = photometric;
    t.samples = samples;
    t.pixels = Pattern(w, h, samples);
    t.yres = 150;
    if (adjust) adjust(t);
    cases.push_back({what, t, PngImage(w, h, samples, t.pixels)});
  };
  add("grey, LZW", PHOTOMETRIC_MINISBLACK, 1);
  add("grey and alpha, Deflate", PHOTOMETRIC_MINISBLACK, 2,
      [](TiffSpec& t) { t.compression = COMPRESSION_ADOBE_DEFLATE; });
  add("RGB, uncompressed, big-endian", PHOTOMETRIC_RGB, 3, [](TiffSpec& t) {
    t.compression = COMPRESSION_NONE;
    t.bigEndian = true;
  });
  add("RGB, Deflate with the predictor", PHOTOMETRIC_RGB, 3, [](TiffSpec& t) {
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    t.predictor = PREDICTOR_HORIZONTAL;
  });
  add("RGB, LZW with the predictor, in separate planes", PHOTOMETRIC_RGB, 3, [](TiffSpec& t) {
    t.predictor = PREDICTOR_HORIZONTAL;
    t.separate = true;
  });
  add("RGBA, LZW, in tiles", PHOTOMETRIC_RGB, 4, [](TiffSpec& t) { t.tile = 16; });
  add("resolution in centimetres", PHOTOMETRIC_RGB, 3, [](TiffSpec& t) {
    t.unit = RESUNIT_CENTIMETER;
    t.xres = 118.11f;
    t.yres = 59.055f;
  });
  {
    TiffSpec t;
    t.photometric = PHOTOMETRIC_MINISWHITE;
    t.samples = 1;
    t.pixels = Pattern(w, h, 1);
    t.yres = 150;
    std::vector<uint8_t> black = t.pixels;
    for (uint8_t& v : black) v = uint8_t(255 - v);
    cases.push_back({"grey, white is zero", t, PngImage(w, h, 1, black)});
  }
  {
    TiffSpec t;
    t.samples = 4;
    t.extra = EXTRASAMPLE_ASSOCALPHA;
    const std::vector<uint8_t> straight = StraightAlpha(w, h, 3);
    t.pixels = Premultiplied(straight, 3);
    t.yres = 150;
    t.tile = 16;
    t.separate = true;
    cases.push_back(
        {"RGBA premultiplied, tiles of separate planes", t, PngImage(w, h, 4, straight)});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTiff(File("in.tif"), c.tiff);
    WriteBytes(File("in.png"), EncodePng(c.png));
    const ProgramResult fromTiff = Run({"in.tif", "out.tif"});
    ASSERT_EQ(fromTiff.exitCode, 0) << fromTiff.err;
    EXPECT_EQ(fromTiff.err, "");
    const ProgramResult fromPng = Run({"in.png", "out.png"});
    ASSERT_EQ(fromPng.exitCode, 0) << fromPng.err;
    Image png;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("out.png"), png, error)) << error;
    const TiffRead out = ReadTiff(File("out.tif"));
    EXPECT_EQ(out.width, uint32_t(w));
    EXPECT_EQ(out.samples, png.channels);
    EXPECT_EQ(out.photometric, png.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    EXPECT_EQ(out.compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(out.extras, (png.channels % 2 == 0 ? std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA}
                                                 : std::vector<uint16_t>{}));
    EXPECT_EQ(out.unit, RESUNIT_INCH);
    EXPECT_NEAR(out.xres, 300, 0.01);
    EXPECT_NEAR(out.yres, 150, 0.01);
    EXPECT_TRUE(out.pixels == png.pixels) << "the TIFF's pixels differ from the PNG run's";
    if (const auto info = TiffInfo(File("out.tif"), dir_)) {
      EXPECT_NE(info->find("Resolution: 300, 150 pixels/inch"), std::string::npos) << *info;
      EXPECT_NE(info->find("Compression Scheme: AdobeDeflate"), std::string::npos) << *info;
      EXPECT_NE(info->find("Samples/Pixel: " + std::to_string(png.channels)), std::string::npos)
          << *info;
    }
  }
}

TEST_F(FilterHostTiff, each_compression_is_written_and_read_back_alike) {
  TiffSpec t;
  t.pixels = Pattern(int32_t(t.width), int32_t(t.height), 3);
  WriteTiff(File("in.tif"), t);
  const struct {
    std::vector<std::string> options;
    uint16_t scheme;
  } cases[] = {{{"--tiff-compression", "none"}, COMPRESSION_NONE},
               {{"--tiff-compression", "LZW"}, COMPRESSION_LZW},
               {{"--tiff-compression", "deflate", "--compression", "9"}, COMPRESSION_ADOBE_DEFLATE},
               {{"--compression", "0"}, COMPRESSION_ADOBE_DEFLATE}};
  std::vector<uint8_t> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"in.tif", "out.TIFF"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TiffRead out = ReadTiff(File("out.TIFF"));
    EXPECT_EQ(out.compression, c.scheme);
    if (first.empty()) first = out.pixels;
    EXPECT_TRUE(out.pixels == first);
  }
}

TEST_F(FilterHostTiff,
       a_cmyk_tiff_at_600_dpi_keeps_its_profile_and_takes_only_the_foregrounds_ink) {
  // Paper white with black ink in a gradient; a profile of CMYK's kind.
  TiffSpec t;
  t.width = 90, t.height = 60, t.samples = 4, t.photometric = PHOTOMETRIC_SEPARATED;
  t.xres = t.yres = 600;
  t.pixels.assign(size_t(t.width) * t.height * 4, 0);
  for (size_t i = 0; i < t.pixels.size(); i += 4) t.pixels[i + 3] = uint8_t(i / 4 % 90 * 2);
  t.icc.assign(560, 0x5A);
  std::memcpy(t.icc.data() + 16, "CMYK", 4);
  std::memcpy(t.icc.data() + 36, "acsp", 4);
  WriteTiff(File("page.tif"), t);
  const ProgramResult r = Run({"page.tif", "out.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TiffRead out = ReadTiff(File("out.tif"));
  EXPECT_EQ(out.photometric, PHOTOMETRIC_SEPARATED);
  EXPECT_EQ(out.inkset, INKSET_CMYK);
  EXPECT_EQ(out.samples, 4);
  EXPECT_EQ(out.icc, t.icc);
  EXPECT_EQ(out.unit, RESUNIT_INCH);
  EXPECT_EQ(out.xres, 600);
  EXPECT_EQ(out.yres, 600);
  // Black is black ink only: cyan, magenta and yellow stay clear, and the
  // lines add black.
  ASSERT_EQ(out.pixels.size(), t.pixels.size());
  size_t painted = 0;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i] | out.pixels[i + 1] | out.pixels[i + 2], 0) << "pixel " << i / 4;
    EXPECT_GE(out.pixels[i + 3], t.pixels[i + 3]) << "pixel " << i / 4;
    painted += out.pixels[i + 3] > t.pixels[i + 3];
  }
  EXPECT_GT(painted, 0u);
  EXPECT_TRUE(out.pixels == DirectCmyk(t, {0, 0, 0, 255}, 600));
  if (const auto info = TiffInfo(File("out.tif"), dir_)) {
    EXPECT_NE(info->find("Resolution: 600, 600 pixels/inch"), std::string::npos) << *info;
    EXPECT_NE(info->find("ICC Profile: <present>, 560 bytes"), std::string::npos) << *info;
    EXPECT_NE(info->find("separated"), std::string::npos) << *info;
  }

  // With alpha, in tiles, painted cyan: cyan ink only, over the layer's
  // transparency, as the host library paints it.
  TiffSpec a = t;
  a.samples = 5;
  a.tile = 16;
  a.pixels = Pattern(int32_t(a.width), int32_t(a.height), 5);
  for (size_t i = 0; i < a.pixels.size(); i += 5) a.pixels[i + 1] = a.pixels[i + 2] = 0;
  WriteTiff(File("layer.tif"), a);
  const ProgramResult cyan = Run({"layer.tif", "cyan.tif", "--foreground", "#00FFFF"});
  ASSERT_EQ(cyan.exitCode, 0) << cyan.err;
  const TiffRead layer = ReadTiff(File("cyan.tif"));
  EXPECT_EQ(layer.samples, 5);
  EXPECT_EQ(layer.extras, std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA});
  EXPECT_TRUE(layer.pixels == DirectCmyk(a, {255, 0, 0, 0}, 600));
  for (size_t i = 0; i < layer.pixels.size(); i += 5)
    ASSERT_EQ(layer.pixels[i + 1] | layer.pixels[i + 2], 0) << "pixel " << i / 5;

  // PNG holds no CMYK: refused before anything runs.
  const ProgramResult png = Run({"page.tif", "out.png"});
  EXPECT_EQ(png.exitCode, 2) << png.err;
  EXPECT_NE(png.err.find("CMYK"), std::string::npos) << png.err;
  EXPECT_FALSE(fs::exists(File("out.png")));
}

// A host that hands CMYK over with 255 for no ink gives the file the same
// ink: solid lines byte for byte, blended pixels within the one step that
// the blend's truncation toward the other end makes.
TEST_F(FilterHostTiff, a_cmyk_tiff_through_a_host_counting_ink_from_255_keeps_its_ink) {
  TiffSpec t;
  t.width = 50, t.height = 30, t.samples = 4, t.photometric = PHOTOMETRIC_SEPARATED;
  t.pixels = Pattern(int32_t(t.width), int32_t(t.height), 4);
  WriteTiff(File("page.tif"), t);
  for (const char* antialias : {"false", "true"}) {
    SCOPED_TRACE(antialias);
    const std::string aa = std::string("Antialiasing=") + antialias;
    const ProgramResult a = Run({"page.tif", "a.tif", "--param", aa, "--foreground", "#204080"});
    const ProgramResult b = Run({"page.tif", "b.tif", "--param", aa, "--foreground", "#204080",
                                 "--host-profile", "cmyk-inverted"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const std::vector<uint8_t> want = ReadTiff(File("a.tif")).pixels;
    const std::vector<uint8_t> got = ReadTiff(File("b.tif")).pixels;
    ASSERT_EQ(got.size(), want.size());
    EXPECT_NE(want, t.pixels);
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_EQ(worst, std::string(antialias) == "true" ? 1 : 0);
  }
}

TEST_F(FilterHostTiff, metadata_crosses_formats_where_it_maps) {
  Image img = PngImage(40, 30, 3, Pattern(40, 30, 3));
  img.metadata.iccName = "a profile";
  img.metadata.iccProfile.assign(300, 7);
  const auto text = [](const char* keyword, const char* value,
                       TextEntry::Kind kind = TextEntry::Plain) {
    TextEntry e;
    e.kind = kind;
    e.keyword = keyword;
    e.text = value;
    return e;
  };
  img.metadata.texts = {
      text("Title", "Page one"),
      text("Author", "Ren\xc3\xa9", TextEntry::International),
      text("Description", "A scan", TextEntry::Compressed),
      text("Copyright", "\xa9 2026"),  // Latin-1, as plain text is
      text("Software", "a scanner"),
      text("Creation Time", "2026:12:18 10:00:00"),
      text("Comment", "no TIFF tag for this"),
      text("XML:com.adobe.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
           TextEntry::International),
  };
  WriteBytes(File("in.png"), EncodePng(img));
  ProgramResult r = Run({"in.png", "out.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TiffRead tiff = ReadTiff(File("out.tif"));
  EXPECT_EQ(tiff.icc, img.metadata.iccProfile);
  EXPECT_NEAR(tiff.xres, 300, 0.01);
  EXPECT_NEAR(tiff.yres, 150, 0.01);
  EXPECT_EQ(tiff.texts, (std::map<ttag_t, std::string>{
                            {TIFFTAG_DOCUMENTNAME, "Page one"},
                            {TIFFTAG_ARTIST, "Ren\xc3\xa9"},
                            {TIFFTAG_IMAGEDESCRIPTION, "A scan"},
                            {TIFFTAG_COPYRIGHT, "\xc2\xa9 2026"},
                            {TIFFTAG_SOFTWARE, "a scanner"},
                            {TIFFTAG_DATETIME, "2026:12:18 10:00:00"},
                        }));
  EXPECT_EQ(tiff.xmp, img.metadata.texts.back().text);

  // And back to PNG: the same profile, texts and resolution.
  r = Run({"out.tif", "back.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Image back;
  std::string error;
  ASSERT_TRUE(ReadPngFile(Path("back.png"), back, error)) << error;
  EXPECT_EQ(back.metadata.iccProfile, img.metadata.iccProfile);
  EXPECT_EQ(back.resolution, 300.0);
  EXPECT_EQ(back.resolutionY, 150.0);
  std::map<std::string, std::string> texts;
  for (const TextEntry& e : back.metadata.texts) texts[e.keyword] = e.text;
  EXPECT_EQ(texts, (std::map<std::string, std::string>{
                       {"Title", "Page one"},
                       {"Author", "Ren\xc3\xa9"},
                       {"Description", "A scan"},
                       {"Copyright", "\xc2\xa9 2026"},
                       {"Software", "a scanner"},
                       {"Creation Time", "2026:12:18 10:00:00"},
                       {"XML:com.adobe.xmp", img.metadata.texts.back().text},
                   }));
}

TEST_F(FilterHostTiff, files_it_cannot_take_are_refused_with_the_reason_and_nothing_written) {
  TiffSpec base;
  base.width = 8, base.height = 8, base.samples = 1, base.photometric = PHOTOMETRIC_MINISBLACK;
  base.pixels = Pattern(8, 8, 1);
  const auto with = [&](const std::function<void(TiffSpec&)>& adjust) {
    TiffSpec t = base;
    adjust(t);
    return t;
  };
  const struct {
    const char* name;
    TiffSpec spec;
    std::vector<std::string> says;
  } cases[] = {
      {"deep.tif", with([](TiffSpec& t) { t.bits = 16; }), {"16-bit TIFF", "--depth 8"}},
      {"palette.tif", with([](TiffSpec& t) { t.photometric = PHOTOMETRIC_PALETTE; }), {"palette"}},
      {"jpeg.tif",
       with([](TiffSpec& t) {
         t.compression = COMPRESSION_JPEG;
         t.raw = true;
       }),
       {"JPEG", "only uncompressed, LZW, Deflate, PackBits"}},
      {"unknown.tif",
       with([](TiffSpec& t) {
         t.compression = 12345;
         t.raw = true;
       }),
       {"unknown scheme 12345"}},
      {"two-pages.tif", with([](TiffSpec& t) { t.pages = 2; }), {"more than one page"}},
      {"wide.tif",
       with([](TiffSpec& t) {
         t.width = 40000;
         t.noData = true;
       }),
       {"40000x8", "1 to 30000 pixels"}},
      {"huge.tif",
       with([](TiffSpec& t) {
         t.width = t.height = 30000;
         t.samples = 5;
         t.photometric = PHOTOMETRIC_SEPARATED;
         t.noData = true;
       }),
       {"30000x30000 CMYK with alpha", "4500000000 bytes", "at most"}},
      {"three-extra.tif",
       with([](TiffSpec& t) {
         t.samples = 4;
         t.pixels = Pattern(8, 8, 4);
       }),
       {"3 extra channels"}},
  };
  std::vector<std::string> inputs;
  for (const auto& c : cases) {
    WriteTiff(File(c.name), c.spec);
    inputs.push_back(c.name);
  }
  // Files cut short: the whole file cut in half (its directory, written
  // last, is lost), and, made by hand with the directory first, 8x8 grey
  // files whose single strip lacks most of its bytes.
  TiffSpec whole = base;
  whole.width = whole.height = 64;
  whole.pixels = Pattern(64, 64, 1);
  WriteTiff(File("whole.tif"), whole);
  std::vector<uint8_t> cut = ReadBytes(File("whole.tif"));
  cut.resize(cut.size() / 2);
  WriteBytes(File("truncated.tif"), cut);
  for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    const uint32_t entries[][3] = {// tag, type (3 short, 4 long), value
                                   {256, 3, 8},           {257, 3, 8}, {258, 3, 8},
                                   {259, 3, compression}, {262, 3, 1}, {273, 4, 122},
                                   {277, 3, 1},           {278, 3, 8}, {279, 4, 64}};
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
    for (const auto& e : entries)
      for (uint32_t v : {e[0] | (e[1] << 16), 1u, e[2]})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    b.insert(b.end(), 4, 0);                      // no next directory
    b.insert(b.end(), {0x80, 0x00, 0x20, 0x10});  // 4 of the 64 bytes
    WriteBytes(File(compression == COMPRESSION_NONE ? "short.tif" : "short-lzw.tif"), b);
  }
  inputs.insert(inputs.end(), {"whole.tif", "truncated.tif", "short.tif", "short-lzw.tif"});

  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  for (const auto& c : cases) runs.push_back({c.name, c.says});
  runs.push_back({"truncated.tif", {"damaged TIFF"}});
  runs.push_back({"short.tif", {"damaged TIFF"}});
  runs.push_back({"short-lzw.tif", {"damaged TIFF"}});
  for (const auto& [name, says] : runs) {
    SCOPED_TRACE(name);
    const ProgramResult r = Run({name, "out.tif"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    for (const std::string& s : says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = Utf8Of(e.path().filename());
      if (std::find(inputs.begin(), inputs.end(), n) == inputs.end()) left.push_back(n);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST_F(FilterHostTiff, standard_input_and_output_carry_the_image_and_need_a_format) {
  WriteBytes(File("in.png"), EncodePng(PngImage(30, 20, 3, Pattern(30, 20, 3))));
  ASSERT_EQ(Run({"in.png", "file.tif"}).exitCode, 0);
  ASSERT_EQ(Run({"file.tif", "file.png"}).exitCode, 0);
  // PNG in, TIFF out, and back: the same bytes as with files.
  const ProgramResult tiff = RunWithInput("in.png", {"-", "-", "--format", "tiff"});
  ASSERT_EQ(tiff.exitCode, 0) << tiff.err;
  EXPECT_EQ(tiff.err, "");
  const std::vector<uint8_t> fileTiff = ReadBytes(File("file.tif"));
  EXPECT_TRUE(std::vector<uint8_t>(tiff.out.begin(), tiff.out.end()) == fileTiff);
  const ProgramResult png = RunWithInput("file.tif", {"-", "-", "--format=PNG"});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  EXPECT_TRUE(std::vector<uint8_t>(png.out.begin(), png.out.end()) == ReadBytes(File("file.png")));
  // A file out of standard input.
  const ProgramResult named = RunWithInput("in.png", {"-", "named.tif"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(ReadBytes(File("named.tif")) == fileTiff);

  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } refusals[] = {
      {{"in.png", "-"}, 2, "--format"},
      {{"in.png", "out.png", "--format", "tiff"}, 2, "disagrees"},
      {{"in.png", "out.png", "--tiff-compression", "lzw"}, 2, "TIFF output"},
      {{"in.png", "out.tif", "--tiff-compression", "lzw", "--compression", "6"}, 2, "Deflate"},
      {{"in.png", "out.png", "--mask", "-"}, 2, "--mask -"},
      {{"-", "out.png"}, 4, "standard input: not a PNG or TIFF"},
  };
  WriteBytes(File("text.txt"), {'h', 'e', 'l', 'l', 'o'});
  for (const auto& c : refusals) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramResult r = RunWithInput("text.txt", c.args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Leftovers({"in.png", "file.tif", "file.png", "named.tif", "text.txt"}),
              std::vector<std::string>{});
  }
}

}  // namespace
