// The print formats users send, through the built program: 1-bit TIFF
// (min-is-white and min-is-black) uncompressed, PackBits and CCITT G3 and
// G4 coded by libtiff itself, and 16-bit PNG and TIFF, refused with a hint
// or reduced to 8 bits with --depth 8. Each run is compared with the same
// run on the 8-bit PNG the file should read as.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "cli_files.h"
#include "file_util.h"
#include "fixture_png.h"
#include "image_file.h"
#include "spawn.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kW = 45, kH = 29;

// Black and white line art: a disc and a bar, as 0 (black) and 255.
std::vector<uint8_t> LineArt() {
  std::vector<uint8_t> p(size_t(kW) * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const int dx = int(x) - 15, dy = int(y) - 14;
      p[y * kW + x] = dx * dx + dy * dy < 100 || (x > 32 && x < 37) ? 0 : 255;
    }
  return p;
}

// 16-bit samples with structure in the low byte too.
uint16_t Deep(uint32_t x, uint32_t y, uint32_t c) {
  return uint16_t(x * 1400 + y * 977 + c * 20011 + (x ^ y) * 3);
}

// A kW x kH TIFF open for its strips, of `rowsPerStrip` rows each.
TIFF* NewTiff(const std::string& path, uint16_t bits, uint16_t samples, uint16_t photometric,
              uint16_t compression, uint32_t rowsPerStrip) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return nullptr;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  return tif;
}

class Formats : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    dir_ = FreshTestFolder(fs::path(bin_) / "filter-host-format-tests");
  }
  std::string Path(const std::string& name) const { return Utf8Of(dir_ / name); }
  ProgramResult Filter(const std::string& in, const std::string& out,
                       std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"run",     Utf8Of(fs::path(bin_) / kPlugin),
                                     Path(in),  Path(out),
                                     "--dpi",   "300",
                                     "--lpi",   "40",
                                     "--angle", "30"};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram((fs::path(bin_) / kProgram).string(), args, dir_.string());
  }
  std::string Bytes(const std::string& name) {
    std::vector<uint8_t> b;
    std::string error;
    if (!ReadWholeFile(Path(name), b, size_t(1) << 26, error)) return "(missing: " + error + ")";
    return std::string(b.begin(), b.end());
  }
  // The 8-bit PNG the file should read as, filtered.
  std::string Expected(const Image& img) {
    WriteBytes(dir_ / "expected-in.png", EncodePng(img));
    const ProgramResult r = Filter("expected-in.png", "expected.png");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Bytes("expected.png");
  }

  std::string bin_;
  fs::path dir_;
};

TEST_F(Formats, bilevel_tiff_reads_as_black_and_white_in_every_coding) {
  const std::vector<uint8_t> art = LineArt();
  Image grey;
  grey.width = kW, grey.height = kH, grey.channels = 1, grey.pixels = art;
  const std::string want = Expected(grey);
  const struct {
    const char* name;
    uint16_t compression;
  } codings[] = {{"none", COMPRESSION_NONE},
                 {"packbits", COMPRESSION_PACKBITS},
                 {"g3", COMPRESSION_CCITTFAX3},
                 {"g4", COMPRESSION_CCITTFAX4}};
  for (const uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
    for (const auto& c : codings) {
      const std::string name =
          std::string(c.name) + (photometric == PHOTOMETRIC_MINISWHITE ? "-miw" : "-mib") + ".tif";
      TIFF* tif = NewTiff(Path(name), 1, 1, photometric, c.compression, 8);
      ASSERT_TRUE(tif);
      // Bits packed from the most significant, a row ending on a byte; a
      // set bit is white for min-is-black, black for min-is-white.
      const size_t rowBytes = (kW + 7) / 8;
      for (uint32_t y = 0, strip = 0; y < kH; y += 8, ++strip) {
        const uint32_t rows = std::min<uint32_t>(8, kH - y);
        std::vector<uint8_t> bits(rowBytes * rows);
        for (uint32_t r = 0; r < rows; ++r)
          for (uint32_t x = 0; x < kW; ++x)
            if ((art[(y + r) * kW + x] == 255) == (photometric == PHOTOMETRIC_MINISBLACK))
              bits[r * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        ASSERT_GE(TIFFWriteEncodedStrip(tif, strip, bits.data(), tmsize_t(bits.size())), 0);
      }
      TIFFClose(tif);
      const ProgramResult r = Filter(name, name + ".png");
      EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
      EXPECT_EQ(Bytes(name + ".png"), want) << name;
    }
  }
}

TEST_F(Formats, sixteen_bit_files_are_refused_with_the_hint_or_reduced_on_request) {
  // Grey PNG, RGB PNG with a key colour (a transparent pixel), RGB TIFF.
  Image grey, keyed, rgb;
  std::vector<std::vector<uint8_t>> greyRows, keyedRows;
  const uint16_t key[3] = {Deep(2, 3, 0), Deep(2, 3, 1), Deep(2, 3, 2)};
  grey.width = keyed.width = rgb.width = kW;
  grey.height = keyed.height = rgb.height = kH;
  grey.channels = 1, keyed.channels = 4, rgb.channels = 3;
  std::vector<uint16_t> tiffSamples;
  for (uint32_t y = 0; y < kH; ++y) {
    greyRows.emplace_back();
    keyedRows.emplace_back();
    for (uint32_t x = 0; x < kW; ++x) {
      const uint16_t g = Deep(x, y, 0);
      greyRows.back().insert(greyRows.back().end(), {uint8_t(g >> 8), uint8_t(g)});
      grey.pixels.push_back(EightBitsOf(g));
      for (uint32_t c = 0; c < 3; ++c) {
        const uint16_t v = Deep(x, y, c);
        keyedRows.back().insert(keyedRows.back().end(), {uint8_t(v >> 8), uint8_t(v)});
        keyed.pixels.push_back(EightBitsOf(v));
        rgb.pixels.push_back(EightBitsOf(v));
        tiffSamples.push_back(v);
      }
      keyed.pixels.push_back(x == 2 && y == 3 ? 0 : 255);
    }
  }
  WriteBytes(dir_ / "grey16.png", FixturePng(kW, kH, 16, 0, greyRows));
  std::vector<uint8_t> trns;
  for (uint16_t k : key) trns.insert(trns.end(), {uint8_t(k >> 8), uint8_t(k)});
  WriteBytes(dir_ / "keyed16.png", FixturePng(kW, kH, 16, 2, keyedRows, {{"tRNS", trns}}));
  TIFF* tif = NewTiff(Path("rgb16.tif"), 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, kH);
  ASSERT_TRUE(tif);
  ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, tiffSamples.data(), tmsize_t(tiffSamples.size() * 2)), 0);
  TIFFClose(tif);

  const struct {
    const char* name;
    const Image& as;
  } cases[] = {{"grey16.png", grey}, {"keyed16.png", keyed}, {"rgb16.tif", rgb}};
  for (const auto& c : cases) {
    const ProgramResult refused = Filter(c.name, "refused.png");
    EXPECT_EQ(refused.exitCode, 4) << c.name << ": " << refused.err;
    EXPECT_NE(refused.err.find("16-bit"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--depth 8"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "refused.png"));
    const ProgramResult reduced = Filter(c.name, "reduced.png", {"--depth", "8"});
    EXPECT_EQ(reduced.exitCode, 0) << c.name << ": " << reduced.err;
    EXPECT_EQ(Bytes("reduced.png"), Expected(c.as)) << c.name;
  }
  EXPECT_EQ(Filter("grey16.png", "x.png", {"--depth", "16"}).exitCode, 2);
}

}  // namespace
