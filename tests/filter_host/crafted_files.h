// Hostile and damaged image files, written byte by byte: TIFFs whose
// layout lacks data or lies about it, PNGs whose image data ends wrongly,
// files of a few hundred bytes that declare images of gigabytes, and
// metadata at and past what the formats allow. One table (HostileFiles)
// holds the files every reader must refuse, each with what the refusal
// says; the tests run it through the program, make_crafted_files writes it
// out for the benchmark of peak memory and as fuzz seeds.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_png.h"

namespace crafted {

using Bytes = std::vector<uint8_t>;

inline Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes z(size);
  compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9);
  z.resize(size);
  return z;
}

// A zlib stream of one stored block holding `raw`, with the Adler-32 given
// (or the right one), for streams damaged at their end.
inline Bytes Stored(const Bytes& raw, bool withChecksum = true, int adlerDelta = 0) {
  // Sized first, then filled: GCC 12 for i686 sees growing inserts into a
  // small vector as out of bounds (a false positive).
  const uint16_t len = uint16_t(raw.size());
  Bytes z(7 + raw.size());
  const uint8_t head[7] = {
      0x78, 0x01, 0x01, uint8_t(len), uint8_t(len >> 8), uint8_t(~len), uint8_t(~len >> 8)};
  std::memcpy(z.data(), head, 7);
  if (!raw.empty()) std::memcpy(z.data() + 7, raw.data(), raw.size());
  if (withChecksum)
    fixture_png::Be32(z, uint32_t(adler32(1, raw.data(), uInt(raw.size())) + adlerDelta));
  return z;
}

// ---- PNG

struct PngChunk {
  std::string type;
  Bytes data;
};

// IHDR (of `depth` bits a sample), `before` chunks, one IDAT of `idat`,
// IEND.
inline Bytes Png(uint32_t w, uint32_t h, uint8_t colourType, bool interlaced, const Bytes& idat,
                 const std::vector<PngChunk>& before = {}, uint8_t depth = 8) {
  using namespace fixture_png;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, w);
  Be32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, uint8_t(interlaced ? 1 : 0)});
  Chunk(png, "IHDR", ihdr);
  for (const PngChunk& c : before) Chunk(png, c.type.c_str(), c.data);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

// Unfiltered rows of `rowBytes` each, `rows` of them, as the inflated data.
inline Bytes RawRows(size_t rowBytes, size_t rows, uint8_t value = 0x55) {
  Bytes raw;
  for (size_t y = 0; y < rows; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rowBytes, uint8_t(value + y));
  }
  return raw;
}

// The image data of an interlaced image: `pixels` (rows of `w` pixels of
// `pixelBytes` each) in Adam7's seven passes, every scanline unfiltered.
inline Bytes Adam7Rows(uint32_t w, uint32_t h, size_t pixelBytes, const Bytes& pixels) {
  static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  static const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  Bytes raw;
  for (int p = 0; p < 7; ++p) {
    if (x0[p] >= w || y0[p] >= h) continue;  // an empty pass has no scanlines
    for (uint32_t y = y0[p]; y < h; y += dy[p]) {
      raw.push_back(0);
      for (uint32_t x = x0[p]; x < w; x += dx[p]) {
        const uint8_t* px = pixels.data() + (size_t(y) * w + x) * pixelBytes;
        raw.insert(raw.end(), px, px + pixelBytes);
      }
    }
  }
  return raw;
}

// A small grey image whose image data is `idat`.
inline Bytes SmallGreyPng(const Bytes& idat) { return Png(8, 2, 0, false, idat); }

inline Bytes Latin1(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A chunk's data: a keyword, its zero, then `rest`.
inline Bytes Keyed(const std::string& keyword, const Bytes& rest) {
  Bytes d = Latin1(keyword);
  d.push_back(0);
  d.insert(d.end(), rest.begin(), rest.end());
  return d;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Phys(uint32_t x, uint32_t y, uint8_t unit) {
  Bytes d;
  fixture_png::Be32(d, x);
  fixture_png::Be32(d, y);
  d.push_back(unit);
  return d;
}

// ---- TIFF

enum TiffType : uint16_t { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kFloat = 11 };
struct TiffTag {
  uint16_t tag;
  TiffType type;
  std::vector<uint32_t> values;  // a rational as two values, a float as its bits
  Bytes bytes = {};              // the values of kUndefined
};

// A little-endian TIFF: the header, `data` from offset 8, then the one
// directory (its tags in the order given, which should ascend) and the
// values that do not fit in its entries.
inline Bytes Tiff(const std::vector<TiffTag>& tags, const Bytes& data) {
  const auto put16 = [](Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  Bytes t(8 + data.size());
  const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::memcpy(t.data(), header, 8);
  if (!data.empty()) std::memcpy(t.data() + 8, data.data(), data.size());
  if (t.size() % 2) t.push_back(0);
  const size_t ifd = t.size();
  put32(t, 4, uint32_t(ifd));
  t.resize(ifd + 2 + 12 * tags.size() + 4, 0);
  put16(t, ifd, uint32_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    const TiffTag& g = tags[i];
    const size_t e = ifd + 2 + 12 * i;
    const size_t width = g.type == kShort ? 2 : 4;
    const uint32_t count = uint32_t(g.type == kUndefined  ? g.bytes.size()
                                    : g.type == kRational ? g.values.size() / 2
                                                          : g.values.size());
    put16(t, e, g.tag);
    put16(t, e + 2, g.type);
    put32(t, e + 4, count);
    if (g.type == kUndefined && g.bytes.empty()) {
      // values: the count and the offset as they are, pointing anywhere
      put32(t, e + 4, g.values.at(0));
      put32(t, e + 8, g.values.at(1));
      continue;
    }
    if (g.type == kUndefined) {
      put32(t, e + 8, uint32_t(t.size()));
      t.insert(t.end(), g.bytes.begin(), g.bytes.end());
      if (t.size() % 2) t.push_back(0);
      continue;
    }
    size_t at = e + 8;
    if (g.values.size() * width > 4) {
      at = t.size();
      put32(t, e + 8, uint32_t(at));
      t.resize(at + g.values.size() * width, 0);
    }
    for (uint32_t v : g.values) {
      if (width == 2) {
        put16(t, at, v);
      } else {
        put32(t, at, v);
      }
      at += width;
    }
  }
  return t;
}

enum : uint16_t {
  kWidth = 256,
  kLength = 257,
  kBits = 258,
  kCompression = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kSamples = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanar = 284,
  kResolutionUnit = 296,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kExtraSamples = 338,
  kIccProfile = 34675,
};
constexpr uint32_t kDeflate = 8;

// A page's first tags: size, bits, compression, colours, samples.
inline std::vector<TiffTag> Page(uint32_t w, uint32_t h, uint32_t samples, uint32_t compression) {
  std::vector<TiffTag> tags = {{kWidth, kLong, {w}},
                               {kLength, kLong, {h}},
                               {kBits, kShort, std::vector<uint32_t>(samples, 8)},
                               {kCompression, kShort, {compression}},
                               {kPhotometric, kShort, {samples >= 3 ? 2u : 1u}}};
  return tags;
}

inline void Add(std::vector<TiffTag>& tags, std::vector<TiffTag> more) {
  tags.insert(tags.end(), more.begin(), more.end());
}

// An 8 x 6 grey page, uncompressed, in strips of `rowsPerStrip` rows whose
// data lies at offset 8; `offsets` and `counts` are how many entries the
// two arrays hold.
inline Bytes GreyStrips(uint32_t rowsPerStrip, size_t offsets, size_t counts) {
  const uint32_t strip = 8 * rowsPerStrip;
  const Bytes data(48, 0x80);
  std::vector<uint32_t> off, cnt;
  for (size_t i = 0; i < offsets; ++i) off.push_back(8 + uint32_t(i) * strip);
  for (size_t i = 0; i < counts; ++i) cnt.push_back(strip);
  std::vector<TiffTag> tags = Page(8, 6, 1, 1);
  Add(tags, {{kStripOffsets, kLong, off},
             {kSamples, kShort, {1}},
             {kRowsPerStrip, kLong, {rowsPerStrip}},
             {kStripByteCounts, kLong, cnt}});
  return Tiff(tags, data);
}

// A page of w x h with `samples` samples in blocks: strips of the whole
// height (one per plane when `planar`), or one tile of the whole image, each
// block's data the same few bytes of `block`.
inline Bytes OneBlockPage(uint32_t w, uint32_t h, uint32_t samples, uint32_t compression,
                          const Bytes& block, bool planar, bool tiled, uint32_t declaredCount = 0) {
  const uint32_t blocks = planar ? samples : 1;
  std::vector<uint32_t> off(blocks, 8),
      cnt(blocks, declaredCount ? declaredCount : uint32_t(block.size()));
  std::vector<TiffTag> tags = Page(w, h, samples, compression);
  if (!tiled) Add(tags, {{kStripOffsets, kLong, off}});
  Add(tags, {{kSamples, kShort, {samples}}});
  if (!tiled) Add(tags, {{kRowsPerStrip, kLong, {h}}, {kStripByteCounts, kLong, cnt}});
  if (planar) Add(tags, {{kPlanar, kShort, {2}}});
  if (tiled)
    Add(tags, {{kTileWidth, kLong, {w}},
               {kTileLength, kLong, {h}},
               {kTileOffsets, kLong, off},
               {kTileByteCounts, kLong, cnt}});
  if (samples == 4 || samples == 2) Add(tags, {{kExtraSamples, kShort, {2}}});
  return Tiff(tags, block);
}

// An 8 x 6 grey page in one strip, with `more` tags after its own.
inline Bytes GreyPage(std::vector<TiffTag> more) {
  std::vector<TiffTag> tags = Page(8, 6, 1, 1);
  Add(tags, {{kStripOffsets, kLong, {8}},
             {kSamples, kShort, {1}},
             {kRowsPerStrip, kLong, {6}},
             {kStripByteCounts, kLong, {48}}});
  Add(tags, std::move(more));
  return Tiff(tags, Bytes(48, 0x80));
}

// The same page whose resolution is `x` (a rational as two values, or a
// float's bits), in inches.
inline Bytes GreyWithResolution(TiffType type, std::vector<uint32_t> x) {
  return GreyPage(
      {{kXResolution, type, x}, {kYResolution, type, x}, {kResolutionUnit, kShort, {2}}});
}

// ---- The table

struct HostileFile {
  const char* name;
  Bytes bytes;
  // What the refusal says: each of `says`, and one of `saysOneOf` when given
  // (a bomb is refused by the 32-bit build's smaller limit before it is
  // found damaged).
  std::vector<std::string> says;
  std::vector<std::string> saysOneOf = {};
};

// The 32-bit build refuses an image of gigabytes by its size, or a block
// of gigabytes before that.
inline constexpr char kTooLarge[] = "bytes of pixels to decode; this build takes at most";
inline constexpr char kBlockTooLarge[] = "larger than this build can address";

// Every file here is refused (exit 4, nothing written) with memory far below
// its declared size.
inline std::vector<HostileFile> HostileFiles() {
  const Bytes zeros(200000, 0);
  const Bytes smallStream = Deflate(zeros);  // some 200 bytes
  const size_t kRow = 8;
  std::vector<HostileFile> files = {
      // Layouts that need more offsets or byte counts than the file gives.
      {"short-strip-offsets.tif", GreyStrips(2, 1, 3), {"StripOffsets", "3 strips"}},
      {"short-strip-byte-counts.tif", GreyStrips(2, 3, 1), {"StripByteCounts", "3 strips"}},
      {"one-row-strips-one-strip.tif", GreyStrips(1, 1, 1), {"6 strips"}},
      {"short-tile-offsets.tif",
       [] {
         std::vector<TiffTag> tags = Page(32, 32, 1, 1);
         Add(tags, {{kSamples, kShort, {1}},
                    {kTileWidth, kLong, {16}},
                    {kTileLength, kLong, {16}},
                    {kTileOffsets, kLong, {8}},
                    {kTileByteCounts, kLong, {256, 256, 256, 256}}});
         return Tiff(tags, Bytes(256, 0x80));
       }(),
       {"TileOffsets", "4 tiles"}},
      {"missing-planes.tif",
       [] {
         std::vector<TiffTag> tags = Page(8, 6, 3, 1);
         Add(tags, {{kStripOffsets, kLong, {8}},
                    {kSamples, kShort, {3}},
                    {kRowsPerStrip, kLong, {6}},
                    {kStripByteCounts, kLong, {48}},
                    {kPlanar, kShort, {2}}});
         return Tiff(tags, Bytes(48, 0x80));
       }(),
       {"3 strips"}},
      {"strip-past-the-end.tif",
       [] {
         std::vector<TiffTag> tags = Page(8, 6, 1, 1);
         Add(tags, {{kStripOffsets, kLong, {4000}},
                    {kSamples, kShort, {1}},
                    {kRowsPerStrip, kLong, {6}},
                    {kStripByteCounts, kLong, {48}}});
         return Tiff(tags, {});
       }(),
       {"strip 0 lies past the end of the file"}},
      // Files of a few hundred bytes that declare gigabytes.
      {"single-strip-bomb.tif",
       OneBlockPage(30000, 30000, 4, kDeflate, smallStream, false, false),
       {},
       {"strip 0 holds", kTooLarge, kBlockTooLarge}},
      {"single-strip-bomb-11000.tif",
       OneBlockPage(11000, 11000, 4, kDeflate, smallStream, false, false),
       {"strip 0 holds", "too few for its 484000000 bytes"}},
      // PackBits gives at most 128 bytes a byte; the fax codes at least a
      // bit a row.
      {"packbits-strip-bomb-11000.tif",
       OneBlockPage(11000, 11000, 4, 32773, Bytes(200, 0x81), false, false),
       {"strip 0 holds", "too few for its 484000000 bytes"}},
      {"g4-strip-bomb-11000.tif",
       [] {
         std::vector<TiffTag> tags = Page(11000, 11000, 1, 4);
         tags[2] = {kBits, kShort, {1}};
         tags[4] = {kPhotometric, kShort, {0}};
         Add(tags, {{kStripOffsets, kLong, {8}},
                    {kSamples, kShort, {1}},
                    {kRowsPerStrip, kLong, {11000}},
                    {kStripByteCounts, kLong, {200}}});
         return Tiff(tags, Bytes(200, 0));
       }(),
       {"strip 0 holds", "too few for its 15125000 bytes"}},
      {"uncompressed-strip-bomb.tif",
       OneBlockPage(30000, 30000, 4, 1, Bytes(64, 0), false, false, 3600000000u),
       {},
       {"lies past the end of the file", kTooLarge, kBlockTooLarge}},
      {"planar-bomb.tif",
       OneBlockPage(30000, 30000, 4, kDeflate, smallStream, true, false),
       {},
       {"strip 0 holds", kTooLarge, kBlockTooLarge}},
      {"tiled-bomb.tif",
       OneBlockPage(30000, 30000, 4, kDeflate, smallStream, false, true),
       {},
       {"tile 0 holds", kTooLarge, kBlockTooLarge}},
      {"interlaced-bomb.png",
       Png(30000, 30000, 6, true, smallStream),
       {},
       {"damaged PNG", kTooLarge}},
      {"interlaced-bomb-11000.png", Png(11000, 11000, 6, true, smallStream), {"damaged PNG"}},
      {"rows-bomb-11000.png", Png(11000, 11000, 6, false, Deflate({0})), {"damaged PNG"}},
      {"rows-bomb.png", Png(30000, 30000, 6, false, smallStream), {}, {"damaged PNG", kTooLarge}},
      // The end of the image data.
      {"cut-before-adler.png",
       SmallGreyPng(Stored(RawRows(kRow, 2), false)),
       {"ends before its zlib stream"}},
      {"wrong-adler.png", SmallGreyPng(Stored(RawRows(kRow, 2), true, 1)), {"Adler-32"}},
      {"wrong-adler-after-more-rows.png",
       SmallGreyPng(Stored(RawRows(kRow, 3), true, 1)),
       {"Adler-32"}},
  };
  // Metadata the formats do not allow, which would be cut, dropped or read
  // as the default.
  const Bytes rows = Stored(RawRows(kRow, 2));
  const std::vector<HostileFile> metadata = {
      {"text-with-a-zero.png",
       Png(8, 2, 0, false, rows, {{"tEXt", Keyed("Comment", Latin1(std::string("cut\0here", 8)))}}),
       {"zero byte"}},
      {"compressed-text-with-a-zero.png",
       Png(8, 2, 0, false, rows,
           {{"zTXt", Keyed("Comment", Cat({0}, Deflate(Latin1(std::string("cut\0here", 8)))))}}),
       {"zero byte"}},
      {"international-text-with-a-zero.png",
       Png(8, 2, 0, false, rows,
           {{"iTXt",
             Keyed("Comment", Cat({0, 0, 'e', 'n', 0, 0}, Latin1(std::string("a\0b", 3))))}}),
       {"zero byte"}},
      {"compressed-international-text-with-a-zero.png",
       Png(8, 2, 0, false, rows,
           {{"iTXt", Keyed("Comment",
                           Cat({1, 0, 'e', 'n', 0, 0}, Deflate(Latin1(std::string("a\0b", 3)))))}}),
       {"zero byte"}},
      {"phys-unit-2.png",
       Png(8, 2, 0, false, rows, {{"pHYs", Phys(11811, 11811, 2)}}),
       {"unit is 2"}},
      {"phys-2-to-the-31.png",
       Png(8, 2, 0, false, rows, {{"pHYs", Phys(0x80000000u, 0x80000000u, 1)}}),
       {"2147483648"}},
      {"phys-2-to-the-31-less-1.png",
       Png(8, 2, 0, false, rows, {{"pHYs", Phys(0x7FFFFFFFu, 0x7FFFFFFFu, 1)}}),
       {"resolution of", "outside the 1 to 32767"}},
      {"resolution-0-over-1.tif", GreyWithResolution(kRational, {0, 1}), {"resolution of 0.0"}},
      {"resolution-300-over-0.tif", GreyWithResolution(kRational, {300, 0}), {"resolution of 0.0"}},
      {"resolution-1-over-2-to-the-32.tif",
       GreyWithResolution(kRational, {1, 0xFFFFFFFFu}),
       {"resolution of 0.0"}},
      {"resolution-nan.tif", GreyWithResolution(kFloat, {0x7FC00000u}), {"XResolution"}},
      {"resolution-infinite.tif",
       GreyWithResolution(kFloat, {0x7F800000u}),
       {"resolution of", "outside the 1 to 32767"}},
      {"profile-past-the-end.tif",
       GreyPage({{kIccProfile, kUndefined, {4000, 100000}}}),
       {"ICC Profile"}},
  };
  files.insert(files.end(), metadata.begin(), metadata.end());
  // The end chunk cut inside its checksum.
  Bytes cut = SmallGreyPng(Stored(RawRows(kRow, 2)));
  cut.erase(cut.end() - 2, cut.end());
  files.push_back({"cut-inside-iend.png", cut, {"damaged PNG"}});
  return files;
}

}  // namespace crafted
