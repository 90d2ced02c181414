#include "image_file.h"

#include <spng.h>
#include <spng_image_end.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "file_util.h"
#include "png_deflate.h"
#include "png_inflate.h"
#include "tiff_file.h"

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Ancillary chunks are kept in memory by the codec: a text or a profile
// larger than kMaxMetadataValue (uncompressed), or more of them than
// kMaxMetadataBytes in all, is refused on reading, and never written.
// The codec's limit is one byte larger: it keeps a zero after a text.
constexpr size_t kMaxChunkBytes = kMaxMetadataValue + 1;
constexpr size_t kMaxChunkCache = kMaxMetadataBytes + (size_t(1) << 20);

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string Reason(int err) {
  switch (err) {
    case SPNG_ESIGNATURE:
      return "not a PNG file";
    case SPNG_EIO:
    case SPNG_EOF:
    case SPNG_IO_EOF:
    case SPNG_IO_ERROR:  // what our readers of memory, files and streams say
      return "damaged PNG: the file ends early";
    case SPNG_EIDAT_TOO_SHORT:
      return "damaged PNG: the image data ends before the image's last row";
    case SPNG_ECHUNK_LIMITS:
      return "a text or ICC profile chunk holds more than " +
             std::to_string(kMaxMetadataValue >> 20) + " MiB, or all of them more than " +
             std::to_string(kMaxMetadataBytes >> 20) + " MiB, which this program does not read";
    case QZ_SPNG_ESTREAM_END:
      return "damaged PNG: the image data ends before its zlib stream and checksum";
    case QZ_SPNG_ECHECKSUM:
      return "damaged PNG: the image data's checksum (Adler-32) does not match";
    default:
      break;
  }
  const char* text = spng_strerror(err);
  return std::string("damaged PNG: ") + (text && *text ? text : "error " + std::to_string(err));
}

std::string Bounded(const char* text, size_t max) {
  return text ? std::string(text, strnlen(text, max)) : std::string();
}

// The colour and text chunks, copied out of the codec's context (which owns
// them). Chunks that are not there are no error.
int ReadMetadata(spng_ctx* ctx, ImageMetadata& m) {
  spng_iccp iccp{};
  if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile && iccp.profile_len) {
    m.iccName = Bounded(iccp.profile_name, sizeof iccp.profile_name);
    m.iccProfile.assign(iccp.profile, iccp.profile + iccp.profile_len);
  }
  // A file may hold a profile or the sRGB chunk, not both; readers that
  // find both go by the profile, so the profile is what is kept.
  uint8_t intent = 0;
  if (spng_get_srgb(ctx, &intent) == 0 && m.iccProfile.empty()) m.srgbIntent = intent;
  uint32_t gamma = 0;
  if (spng_get_gama_int(ctx, &gamma) == 0) m.gamma = gamma;
  spng_chrm_int c{};
  if (spng_get_chrm_int(ctx, &c) == 0)
    m.chromaticities = {c.white_point_x, c.white_point_y, c.red_x,  c.red_y,
                        c.green_x,       c.green_y,       c.blue_x, c.blue_y};
  uint32_t count = 0;
  if (spng_get_text(ctx, nullptr, &count) == 0 && count) {
    std::vector<spng_text> texts(count);
    if (int err = spng_get_text(ctx, texts.data(), &count)) return err;
    for (const spng_text& t : texts) {
      TextEntry e;
      e.kind = t.type == SPNG_ZTXT   ? TextEntry::Compressed
               : t.type == SPNG_ITXT ? TextEntry::International
                                     : TextEntry::Plain;
      e.keyword = Bounded(t.keyword, sizeof t.keyword);
      if (t.text) e.text.assign(t.text, t.length);

      e.compressed = t.type == SPNG_ITXT && t.compression_flag != 0;
      e.language = (t.language_tag ? t.language_tag : "");
      e.translatedKeyword = (t.translated_keyword ? t.translated_keyword : "");
      m.texts.push_back(std::move(e));
    }
  }
  return 0;
}

// Hands the metadata to the encoder, which keeps pointers into `m` until it
// has written the file. What the decoder accepted the encoder may still
// refuse (it checks keywords and names more strictly): such a chunk is left
// out rather than failing the run.
void WriteMetadata(spng_ctx* ctx, const ImageMetadata& m, std::vector<spng_text>& texts) {
  if (!m.iccProfile.empty()) {
    spng_iccp iccp{};
    std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "%s",
                  m.iccName.empty() ? "ICC profile" : m.iccName.c_str());
    iccp.profile_len = m.iccProfile.size();
    iccp.profile = reinterpret_cast<char*>(const_cast<uint8_t*>(m.iccProfile.data()));
    spng_set_iccp(ctx, &iccp);
  }
  if (m.srgbIntent && m.iccProfile.empty()) spng_set_srgb(ctx, *m.srgbIntent);
  if (m.gamma) spng_set_gama_int(ctx, *m.gamma);
  if (m.chromaticities) {
    const auto& c = *m.chromaticities;
    spng_chrm_int chrm{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    spng_set_chrm_int(ctx, &chrm);
  }
  for (const TextEntry& e : m.texts) {
    if (e.text.empty()) continue;  // the format holds no empty text chunk
    spng_text t{};
    std::snprintf(t.keyword, sizeof t.keyword, "%s", e.keyword.c_str());
    t.type = e.kind == TextEntry::Compressed      ? SPNG_ZTXT
             : e.kind == TextEntry::International ? SPNG_ITXT
                                                  : SPNG_TEXT;
    t.length = e.text.size();
    t.text = const_cast<char*>(e.text.c_str());
    t.compression_flag = e.compressed ? 1 : 0;
    t.language_tag = const_cast<char*>(e.language.c_str());
    t.translated_keyword = const_cast<char*>(e.translatedKeyword.c_str());
    // Each on its own first: the encoder takes the list whole or not at all.
    if (spng_set_text(ctx, &t, 1) == 0) texts.push_back(t);
  }
  if (!texts.empty()) spng_set_text(ctx, texts.data(), uint32_t(texts.size()));
}

// The chunks as the codec reads them, watched for what it would change in
// silence: a pHYs chunk that it finds invalid is discarded (the image then
// has no resolution), and a text is cut at a zero byte. Only the data of
// those chunks is looked at; the rest is skipped.
struct ChunkWatch {
  enum Kind { Other, Phys, Text, CompressedText, InternationalText };
  uint64_t at = 0;         // bytes seen
  uint64_t next = 8;       // where the next chunk starts (after the signature)
  uint8_t header[8] = {};  // the current chunk's length and type, as read
  uint64_t dataStart = 0, dataEnd = 0;
  Kind kind = Other;
  std::optional<std::array<uint8_t, 9>> phys;  // the first pHYs chunk's data
  // The current text chunk: its zero bytes, an international text's
  // compression flag (the byte after the keyword's zero), and the inflate
  // state of a compressed text, whose zeros are counted as it inflates.
  size_t zeros = 0;
  uint64_t firstZero = 0;
  bool compressed = false;
  struct InflateEnd {
    void operator()(z_stream* z) const {
      inflateEnd(z);
      delete z;
    }
  };
  std::unique_ptr<z_stream, InflateEnd> stream;
  size_t inflated = 0;
  bool textWithZero = false;

  void StartChunk() {
    const uint64_t length = (uint64_t(header[0]) << 24) | (uint64_t(header[1]) << 16) |
                            (uint64_t(header[2]) << 8) | header[3];
    dataStart = next + 8;
    dataEnd = dataStart + length;
    next = dataEnd + 4;
    const auto is = [&](const char* type) { return std::memcmp(header + 4, type, 4) == 0; };
    kind = !phys && length == 9 && is("pHYs") ? Phys
           : is("tEXt")                       ? Text
           : is("zTXt")                       ? CompressedText
           : is("iTXt")                       ? InternationalText
                                              : Other;
    if (kind == Phys) phys.emplace();
    zeros = 0;
    compressed = false;
  }

  void StartInflating() {
    auto* z = new z_stream{};
    if (inflateInit(z) != Z_OK) {
      delete z;
      return;
    }
    stream.reset(z);
    inflated = 0;
  }

  // Inflates a compressed text's bytes, counting the zeros it holds, up to
  // the codec's limit (past it the codec refuses the chunk anyway).
  void Inflate(const uint8_t* p, size_t n) {
    uint8_t out[4096];
    stream->next_in = const_cast<uint8_t*>(p);
    stream->avail_in = uInt(n);
    while (stream && stream->avail_in) {
      stream->next_out = out;
      stream->avail_out = sizeof out;
      const int ret = inflate(stream.get(), Z_NO_FLUSH);
      const size_t got = sizeof out - stream->avail_out;
      if (std::memchr(out, 0, got)) textWithZero = true;
      inflated += got;
      if (ret != Z_OK || inflated > kMaxChunkBytes) stream.reset();
    }
  }

  void SeeData(uint64_t pos, const uint8_t* p, size_t n) {
    if (kind == Phys) {
      std::memcpy(phys->data() + (pos - dataStart), p, n);
      return;
    }
    size_t k = 0;
    for (; k < n && !stream; ++k) {
      if (kind == InternationalText && zeros >= 1 && pos + k == firstZero + 1)
        compressed = p[k] != 0;
      if (p[k] == 0 && zeros++ == 0) firstZero = pos + k;
      // A compressed text's stream follows the compression method (zTXt),
      // or the language's and the translated keyword's zeros (iTXt).
      if ((kind == CompressedText && zeros >= 1 && pos + k == firstZero + 1) ||
          (kind == InternationalText && compressed && zeros == 4 && p[k] == 0))
        StartInflating();
    }
    if (stream && k < n) Inflate(p + k, n - k);
  }

  void EndChunk() {
    // Plain text: the keyword's zero. International text: the keyword's,
    // the flag and method (zero when uncompressed), the language's and the
    // translated keyword's.
    if ((kind == Text && zeros > 1) || (kind == InternationalText && !compressed && zeros > 5))
      textWithZero = true;
    stream.reset();
    kind = Other;
  }

  void See(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
      const uint64_t pos = at + i;
      if (pos >= next && pos < next + 8) {
        header[pos - next] = p[i++];
        if (pos - next == 7) StartChunk();
      } else if (kind != Other && pos < dataEnd) {
        const size_t span = size_t(std::min<uint64_t>(dataEnd - pos, n - i));
        SeeData(pos, p + i, span);
        i += span;
        if (pos + span == dataEnd) EndChunk();
      } else {
        // Nothing to see up to the next header.
        if (kind != Other) EndChunk();
        i += size_t(std::min<uint64_t>(next - pos, n - i));
      }
    }
    at += n;
  }

  // What the chunks seen so far hold that the format does not allow, or
  // empty.
  std::string Fault() const {
    if (textWithZero)
      return "damaged PNG: a text chunk holds a zero byte in its text, which no PNG text may "
             "hold";
    return PhysFault();
  }

  // A pHYs chunk that the format does not allow, or empty.
  std::string PhysFault() const {
    if (!phys) return "";
    const auto value = [&](int k) {
      const uint8_t* v = phys->data() + k;
      return (uint64_t(v[0]) << 24) | (uint64_t(v[1]) << 16) | (uint64_t(v[2]) << 8) | v[3];
    };
    const uint8_t unit = (*phys)[8];
    if (unit > 1)
      return "damaged PNG: its pHYs chunk's unit is " + std::to_string(unit) +
             " (0 for none, 1 for the metre)";
    for (int k : {0, 4})
      if (value(k) > 0x7FFFFFFFu)
        return "damaged PNG: its pHYs chunk holds " + std::to_string(value(k)) +
               " pixels per unit, above the format's largest number (2147483647)";
    return "";
  }
};

// A PNG read as it comes: the `got` bytes of `head` (bytes in memory, or
// those already read from `file`), then the rest of `file` if any.
struct PngStream {
  std::FILE* file;
  const uint8_t* head;
  size_t got;
  size_t used = 0;
  ChunkWatch watch;
};

// An early end is reported as SPNG_IO_ERROR: the codec takes SPNG_IO_EOF
// while reading the end chunk's checksum for its own "discard this chunk"
// code (both are -1), and would accept a file cut there.
int ReadPngStream(spng_ctx*, void* user, void* dest, size_t length) {
  auto* s = static_cast<PngStream*>(user);
  auto* d = static_cast<uint8_t*>(dest);
  const size_t fromHead = std::min(length, s->got - s->used);
  if (fromHead) std::memcpy(d, s->head + s->used, fromHead);
  s->used += fromHead;
  const size_t rest = length - fromHead;
  if (rest && !(s->file && std::fread(d + fromHead, 1, rest, s->file) == rest))
    return SPNG_IO_ERROR;
  s->watch.See(d, length);
  return 0;
}

// How the codec is asked for the rows: its output format and flags, the
// channels it decodes, and whether a palette of greys is narrowed to one
// byte per pixel afterwards.
struct PngLayout {
  int channels = 0;
  int fmt = SPNG_FMT_PNG;
  int flags = 0;
  bool narrowToGrey = false;
  // 16-bit grey or RGB (with or without alpha): decoded as the file holds
  // it and reduced to 8 bits here, a key colour (tRNS) compared at 16 bits.
  bool sixteen = false;
  std::optional<std::array<uint16_t, 3>> key;

  // Bytes of a pixel as the codec decodes it.
  int DecodedBytes() const { return sixteen ? 2 * (channels - (key ? 1 : 0)) : channels; }

  int OutChannels() const { return narrowToGrey ? 1 : channels; }
};

uint64_t PixelBytes(const spng_ihdr& ihdr, int channels) {
  return uint64_t(ihdr.width) * ihdr.height * uint64_t(channels);
}

// Sets the codec's checks and limits, then reads the header and refuses a
// size out of range or a depth the filter does not take.
bool ReadHeader(spng_ctx* ctx, spng_ihdr& ihdr, const ReadOptions& options, std::string& error) {
  // Checksums: every chunk's CRC and the image data's Adler-32 (the
  // defaults, set here so that they stay so).
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_image_limits(ctx, uint32_t(kMaxImageSide), uint32_t(kMaxImageSide));
  spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCache);

  if (int err = spng_get_ihdr(ctx, &ihdr)) {
    if (err == SPNG_EWIDTH || err == SPNG_EHEIGHT || err == SPNG_EUSER_WIDTH ||
        err == SPNG_EUSER_HEIGHT) {
      error = "the image's size is out of range; each side must be 1 to " +
              std::to_string(kMaxImageSide) + " pixels";
    } else {
      error = Reason(err);
    }
    return false;
  }
  if (ihdr.bit_depth == 16 && !options.sixteenToEight) {
    error =
        "16-bit PNG: only 8 bits per sample are supported (--depth 8 converts it, losing the "
        "low 8 bits)";
    return false;
  }
  // The chunks before the image data, read here so that their first fault
  // is the reason given (the codec's later calls only report that it
  // stopped).
  if (int err = spng_decode_chunks(ctx)) {
    error = Reason(err);
    return false;
  }
  return true;
}

// A palette of greys only is read as grey (the masks drawing programs
// save), other palettes as RGB: every row is decoded as RGB and, for
// greys, narrowed to one byte per pixel. A palette with transparency is
// read as RGBA.
bool ChoosePaletteLayout(spng_ctx* ctx, bool hasTrns, PngLayout& layout, std::string& error) {
  spng_plte plte{};
  if (int err = spng_get_plte(ctx, &plte)) {
    error = Reason(err);
    return false;
  }
  if (hasTrns) {
    layout.channels = 4;
    layout.fmt = SPNG_FMT_RGBA8;
    layout.flags = SPNG_DECODE_TRNS;
    return true;
  }
  layout.channels = 3;
  layout.fmt = SPNG_FMT_RGB8;
  layout.narrowToGrey = true;
  for (uint32_t i = 0; i < plte.n_entries; ++i) {
    const spng_plte_entry& e = plte.entries[i];
    if (e.red != e.green || e.green != e.blue) layout.narrowToGrey = false;
  }
  return true;
}

bool ChooseLayout(spng_ctx* ctx, const spng_ihdr& ihdr, PngLayout& layout, std::string& error) {
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  // SPNG_FMT_RAW: the samples as the file holds them, big-endian.
  layout.sixteen = ihdr.bit_depth == 16;
  if (layout.sixteen) layout.fmt = SPNG_FMT_RAW;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      layout.channels = 1;
      if (ihdr.bit_depth < 8) layout.fmt = SPNG_FMT_G8;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      layout.channels = 3;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      layout.channels = 2;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      layout.channels = 4;
      break;
    case SPNG_COLOR_TYPE_INDEXED:
      if (!ChoosePaletteLayout(ctx, hasTrns, layout, error)) return false;
      break;
    default:
      error =
          "unsupported PNG layout: an unknown colour type; only grey, grey with alpha, RGB, RGBA "
          "and palette images are supported";
      return false;
  }
  // A single key colour (tRNS) for grey or RGB: read with an alpha channel.
  if (hasTrns && (layout.channels == 1 || layout.channels == 3) &&
      ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
    if (layout.sixteen) {
      layout.key = layout.channels == 1 ? std::array<uint16_t, 3>{trns.gray, 0, 0}
                                        : std::array<uint16_t, 3>{trns.red, trns.green, trns.blue};
      ++layout.channels;
      return true;
    }
    layout.fmt = layout.channels == 1 ? SPNG_FMT_GA8 : SPNG_FMT_RGBA8;
    layout.flags = SPNG_DECODE_TRNS;
    ++layout.channels;
  }
  return true;
}

bool CheckPixelBytes(const spng_ihdr& ihdr, const PngLayout& layout, std::string& error) {
  const uint64_t bytes = PixelBytes(ihdr, layout.OutChannels());
  if (bytes <= kMaxPixelBytes) return true;
  error = "the image is " + SizeText(ihdr.width, ihdr.height) + " " +
          LayoutName(layout.OutChannels()) + ", " + std::to_string(bytes) +
          " bytes of pixels to decode; this build takes at most " + std::to_string(kMaxPixelBytes) +
          " (" + std::to_string(kMaxPixelBytes >> 20) + " MiB)";
  return false;
}

void ReadResolution(spng_ctx* ctx, Image& out) {
  spng_phys phys{};
  // Zero pixels a metre is kept as a resolution of 0, which the run
  // refuses unless --dpi replaces it.
  if (spng_get_phys(ctx, &phys) == 0 && phys.unit_specifier == 1) {
    // Pixels per metre, a whole number, so a resolution in pixels per inch
    // comes back up to 0.0127 off (300 is stored as 11811 per metre,
    // 299.9994). Rounded to tenths, every resolution given in tenths reads
    // back exactly as it was written.
    out.resolution = std::round(double(phys.ppu_x) * 0.0254 * 10.0) / 10.0;
    if (phys.ppu_y > 0) out.resolutionY = std::round(double(phys.ppu_y) * 0.0254 * 10.0) / 10.0;
  }
}

// The most bytes of image data a PNG of `fileBytes` can inflate to: zlib
// gives at most 1032 bytes a byte (a 258-byte match in two bits), and a few
// for the stream's own header. 0: the size is not known.
uint64_t MostInflated(uint64_t fileBytes) { return fileBytes ? fileBytes * 1032 + 64 : 0; }

// The bytes of one row as the file stores them, filter byte included.
uint64_t StoredRowBytes(const spng_ihdr& ihdr) {
  static const int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bits = uint64_t(ihdr.width) * kSamples[ihdr.color_type % 7] * ihdr.bit_depth;
  return 1 + (bits + 7) / 8;
}

// Room for the rows a file of `fileBytes` can hold at most: the whole image
// for any file that really holds it, a fraction for a small file that
// declares a large image.
void ReserveRows(const spng_ihdr& ihdr, uint64_t fileBytes, size_t outRowBytes, Image& out) {
  const uint64_t most = MostInflated(fileBytes);
  if (!most) return;
  const uint64_t rows = std::min<uint64_t>(ihdr.height, most / StoredRowBytes(ihdr) + 1);
  out.pixels.reserve(size_t(rows * outRowBytes));
}

// `count` pixels of `size` bytes (1 to 4), one every `srcStep` bytes, to
// one every `destStep` bytes: a copy of a known size for each, not a call.
template <size_t N>
void CopyEvery(const uint8_t* src, size_t srcStep, uint8_t* dest, size_t destStep, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k, src += srcStep, dest += destStep) std::memcpy(dest, src, N);
}
void CopyEvery(size_t size, const uint8_t* src, size_t srcStep, uint8_t* dest, size_t destStep,
               uint32_t count) {
  switch (size) {
    case 1:
      return CopyEvery<1>(src, srcStep, dest, destStep, count);
    case 2:
      return CopyEvery<2>(src, srcStep, dest, destStep, count);
    case 3:
      return CopyEvery<3>(src, srcStep, dest, destStep, count);
    default:
      return CopyEvery<4>(src, srcStep, dest, destStep, count);
  }
}

// Pixels of 16-bit samples as the file holds them (big-endian) in 8 bits,
// those of the key colour transparent.
void ReduceSixteen(const PngLayout& layout, const uint8_t* src, uint8_t* dest, size_t pixels) {
  const int samples = layout.channels - (layout.key ? 1 : 0);
  for (size_t i = 0; i < pixels; ++i) {
    bool keyed = layout.key.has_value();
    for (int c = 0; c < samples; ++c, src += 2) {
      const uint16_t v = uint16_t(src[0] << 8 | src[1]);
      if (layout.key && v != (*layout.key)[size_t(c)]) keyed = false;
      *dest++ = EightBitsOf(v);
    }
    if (layout.key) *dest++ = keyed ? 0 : 255;
  }
}

// Copies `count` pixels of `row` (in the codec's layout), from `first`, one
// every `step`, to `dest` in the image's layout (16-bit samples reduced).
void TakePixels(const PngLayout& layout, const uint8_t* row, uint32_t first, uint32_t step,
                uint32_t count, uint8_t* dest) {
  const size_t in = size_t(layout.DecodedBytes()), out = size_t(layout.OutChannels());
  row += size_t(first) * in;
  if (!layout.sixteen) return CopyEvery(out, row, size_t(step) * in, dest, out, count);
  if (step == 1) return ReduceSixteen(layout, row, dest, count);
  for (uint32_t k = 0; k < count; ++k, row += size_t(step) * in, dest += out)
    ReduceSixteen(layout, row, dest, 1);
}

// Row by row, so that the memory in use grows with the rows the file
// really holds: a small file that declares a large image fails before
// it has cost the declared size. False when `progress` stops the run;
// otherwise `err` is the codec's outcome.
bool DecodeRows(spng_ctx* ctx, const spng_ihdr& ihdr, const PngLayout& layout, uint64_t fileBytes,
                Image& out, const RowProgress& progress, int& err) {
  const size_t outRowBytes = size_t(ihdr.width) * size_t(layout.OutChannels());
  ReserveRows(ihdr, fileBytes, outRowBytes, out);
  const bool convert = layout.narrowToGrey || layout.sixteen;
  std::vector<uint8_t> row(convert ? size_t(ihdr.width) * size_t(layout.DecodedBytes()) : 0);
  err = spng_decode_image(ctx, nullptr, 0, layout.fmt, layout.flags | SPNG_DECODE_PROGRESSIVE);
  int32_t rows = 0;
  while (!err) {
    out.pixels.resize(out.pixels.size() + outRowBytes);
    uint8_t* dest = out.pixels.data() + out.pixels.size() - outRowBytes;
    err = spng_decode_row(ctx, convert ? row.data() : dest, convert ? row.size() : outRowBytes);
    if (convert && (!err || err == SPNG_EOI))
      TakePixels(layout, row.data(), 0, 1, ihdr.width, dest);
    if (progress && !progress(++rows, int32_t(ihdr.height))) return false;
  }
  if (err == SPNG_EOI)
    err = out.pixels.size() == outRowBytes * ihdr.height ? 0 : SPNG_EIDAT_TOO_SHORT;
  return true;
}

// Adam7, the seven passes of an interlaced image: the first column and row
// of each, and the steps between its columns and rows. The last pass holds
// the odd rows whole.
constexpr uint32_t kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t kPassStepY[7] = {8, 8, 8, 4, 4, 2, 2};

uint32_t PassSide(uint32_t side, uint32_t first, uint32_t step) {
  return side > first ? (side - first + step - 1) / step : 0;
}

// An interlaced image's first six passes spread over every row of it. Each
// is kept packed, growing with the rows decoded, and spread over the image
// only when the last pass begins (half of the image's bytes have then
// arrived), which then decodes straight into the image. A small file that
// declares a large image costs what its passes hold, not the image.
bool DecodeInterlaced(spng_ctx* ctx, const spng_ihdr& ihdr, const PngLayout& layout, Image& out,
                      const RowProgress& progress, int& err) {
  const size_t outPixel = size_t(layout.OutChannels());
  const size_t outRowBytes = size_t(ihdr.width) * outPixel;
  std::array<std::vector<uint8_t>, 6> passes;
  bool spread = false;
  const auto spreadPasses = [&] {
    out.pixels.resize(outRowBytes * ihdr.height);
    for (int p = 0; p < 6; ++p) {
      const uint32_t w = PassSide(ihdr.width, kPassX[p], kPassStepX[p]);
      const uint8_t* src = passes[size_t(p)].data();
      const size_t rows = w ? passes[size_t(p)].size() / (w * outPixel) : 0;
      for (size_t r = 0; r < rows; ++r, src += w * outPixel) {
        uint8_t* dest = out.pixels.data() + (kPassY[p] + r * kPassStepY[p]) * outRowBytes;
        CopyEvery(outPixel, src, outPixel, dest + kPassX[p] * outPixel, kPassStepX[p] * outPixel,
                  w);
      }
      passes[size_t(p)] = {};
    }
    spread = true;
  };
  int32_t scanlines = 0, done = 0;
  for (int p = 0; p < 7; ++p)
    if (PassSide(ihdr.width, kPassX[p], kPassStepX[p]))
      scanlines += int32_t(PassSide(ihdr.height, kPassY[p], kPassStepY[p]));
  std::vector<uint8_t> row(size_t(ihdr.width) * size_t(layout.DecodedBytes()));
  err = spng_decode_image(ctx, nullptr, 0, layout.fmt, layout.flags | SPNG_DECODE_PROGRESSIVE);
  while (!err) {
    spng_row_info info{};
    if ((err = spng_get_row_info(ctx, &info))) break;
    const int p = int(info.pass);
    if (p == 6 && !spread) spreadPasses();
    // The last pass's rows are whole: straight into the image unless
    // narrowed or reduced.
    uint8_t* const imageRow =
        p == 6 ? out.pixels.data() + size_t(info.row_num) * outRowBytes : nullptr;
    const bool direct = imageRow && !layout.narrowToGrey && !layout.sixteen;
    err = spng_decode_row(ctx, direct ? imageRow : row.data(), direct ? outRowBytes : row.size());
    if (err && err != SPNG_EOI) break;
    if (p == 6) {
      if (!direct) TakePixels(layout, row.data(), 0, 1, ihdr.width, imageRow);
    } else {
      const uint32_t w = PassSide(ihdr.width, kPassX[p], kPassStepX[p]);
      std::vector<uint8_t>& pass = passes[size_t(p)];
      pass.resize(pass.size() + w * outPixel);
      TakePixels(layout, row.data(), kPassX[p], kPassStepX[p], w,
                 pass.data() + pass.size() - w * outPixel);
    }
    ++done;
    if (progress && !progress(done, scanlines)) return false;
  }
  // The codec reports the end of the last scanline of an image whose last
  // pass is not the seventh only on the next call.
  if (err == SPNG_EOI) {
    err = done == scanlines ? 0 : SPNG_EIDAT_TOO_SHORT;
    if (!err && !spread) spreadPasses();
  }
  return true;
}

// Large pages whose rows need nothing but unfiltering: the image data on two
// threads (png_inflate.cpp), straight from the file.
bool TakesTwoThreads(const spng_ihdr& ihdr, const PngLayout& layout, size_t size) {
  return ihdr.interlace_method == SPNG_INTERLACE_NONE && ihdr.bit_depth == 8 &&
         ihdr.color_type != SPNG_COLOR_TYPE_INDEXED && layout.fmt == SPNG_FMT_PNG &&
         layout.flags == 0 && !layout.narrowToGrey && PngInflateInTwo(size);
}

// The chunks before the image data from the codec's context, which has read
// them; the image data on two threads; the chunks after it through a second
// context, which reads them behind a one-pixel image of the same layout.
// Returns the codec's error code, or -1 when `progress` stopped it.
int DecodeInTwo(spng_ctx* ctx, const PngSource& source, const spng_ihdr& ihdr,
                const PngLayout& layout, Image& out, const RowProgress& progress,
                ChunkWatch& afterWatch) {
  if (int err = ReadMetadata(ctx, out.metadata)) return err;
  const size_t rowBytes = size_t(ihdr.width) * size_t(layout.channels);
  uint8_t next[8];
  if (int err = ReadPngImageData(source, int32_t(ihdr.height), rowBytes, layout.channels,
                                 out.pixels, next, progress))
    return err;
  // The one-pixel image, the header of the chunk after the image data, then
  // the rest of the file as it comes.
  // Its bytes are watched as the first context's are (ChunkWatch); an early
  // end is SPNG_IO_ERROR for the reason ReadPngStream gives.
  struct Behind {
    std::vector<uint8_t> start;
    size_t at = 0;
    const PngSource* source;
    ChunkWatch* watch;
  } behind{OnePixelPngStart(ihdr.color_type, layout.channels), 0, &source, &afterWatch};
  behind.start.insert(behind.start.end(), next, next + 8);
  Context after(spng_ctx_new(0));
  if (!after) throw std::bad_alloc();
  spng_set_crc_action(after.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(after.get(), kMaxChunkBytes, kMaxChunkCache);
  spng_set_png_stream(
      after.get(),
      [](spng_ctx*, void* user, void* to, size_t n) -> int {
        auto* b = static_cast<Behind*>(user);
        auto* p = static_cast<uint8_t*>(to);
        const size_t own = std::min(n, b->start.size() - b->at);
        std::memcpy(p, b->start.data() + b->at, own);
        b->at += own;
        if (own != n && !b->source->read(p + own, n - own)) return SPNG_IO_ERROR;
        b->watch->See(p, n);
        return 0;
      },
      &behind);
  uint8_t pixel[4];
  int err = spng_decode_image(after.get(), pixel, size_t(layout.channels), SPNG_FMT_PNG, 0);
  if (!err) err = spng_decode_chunks(after.get());
  ImageMetadata more;
  if (!err) err = ReadMetadata(after.get(), more);
  for (TextEntry& t : more.texts) out.metadata.texts.push_back(std::move(t));
  return err;
}

// Reads the header and the chunks before the image data, refuses what the
// filter cannot take, then decodes straight into `out.pixels`: the file's
// declared size is checked before anything of that size is allocated, and
// the codec stops inflating once the declared rows are complete.
bool Decode(spng_ctx* ctx, const ChunkWatch& watch, Image& out, std::string& error,
            uint64_t fileBytes, const RowProgress& progress, const ReadOptions& options,
            const PngSource* source = nullptr) {
  out = Image{};
  spng_ihdr ihdr{};
  if (!ReadHeader(ctx, ihdr, options, error)) return false;
  error = watch.Fault();
  if (!error.empty()) return false;
  PngLayout layout;
  if (!ChooseLayout(ctx, ihdr, layout, error)) return false;
  if (!CheckPixelBytes(ihdr, layout, error)) return false;
  ReadResolution(ctx, out);

  size_t size = 0;
  if (int err = spng_decoded_image_size(ctx, layout.fmt, &size)) {
    error = Reason(err);
    return false;
  }
  if (size != PixelBytes(ihdr, layout.DecodedBytes())) {
    error = "damaged PNG: unexpected decoded size";
    return false;
  }
  int err = 0;
  // The two-thread reader holds the image's memory from the start: only for
  // a file whose bytes can fill it (a small file that declares a large image
  // is read on one, which grows with the rows it holds).
  const bool inTwo = source && TakesTwoThreads(ihdr, layout, size) &&
                     uint64_t(ihdr.height) * StoredRowBytes(ihdr) <= MostInflated(fileBytes);
  ChunkWatch afterWatch;  // the chunks after the image data, when in two
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  bool stopped = false;
  if (inTwo) {
    err = DecodeInTwo(ctx, *source, ihdr, layout, out, progress, afterWatch);
    stopped = err == -1;
  } else {
    stopped = !(interlaced ? DecodeInterlaced(ctx, ihdr, layout, out, progress, err)
                           : DecodeRows(ctx, ihdr, layout, fileBytes, out, progress, err));
  }
  if (stopped) {
    out = Image{};
    error = "interrupted";
    return false;
  }
  // The last row read the image data to its end (see spng_image_end.c).
  if (err == SPNG_EIDAT_STREAM)
    if (const int fault = qz_spng_image_data_fault(ctx)) err = fault;
  // The rest of the file up to its end chunk: the image data chunk's own
  // checksum is checked only once it has been read to its end.
  if (!err && !inTwo) err = spng_decode_chunks(ctx);
  if (!err && !inTwo) err = ReadMetadata(ctx, out.metadata);
  if (err) {
    out = Image{};
    error = Reason(err);
    return false;
  }
  error = inTwo ? afterWatch.Fault() : watch.Fault();  // the chunks after the image data
  if (!error.empty()) {
    out = Image{};
    return false;
  }
  out.width = int32_t(ihdr.width);
  out.height = int32_t(ihdr.height);
  out.channels = layout.OutChannels();
  return true;
}

}  // namespace

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The name's extension, without the dot; empty when it has none.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

bool DecodePngStream(std::FILE* file, const uint8_t* head, size_t got, uint64_t fileBytes,
                     Image& out, std::string& error, const RowProgress& progress,
                     const ReadOptions& options) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  PngStream stream{file, head, got, 0, {}};
  spng_set_png_stream(ctx.get(), ReadPngStream, &stream);
  // The image data on two threads straight from the file, when it can go
  // back to its start (a pipe cannot: then on one).
  const PngSource source{
      [file] { return std::fseek(file, 8, SEEK_SET) == 0; },
      [file](uint8_t* to, size_t n) { return std::fread(to, 1, n, file) == n; },
      [file](size_t n) {
        // In steps a long of any width can take.
        for (; n > 0; n -= std::min<size_t>(n, 1u << 30))
          if (std::fseek(file, long(std::min<size_t>(n, 1u << 30)), SEEK_CUR) != 0) return false;
        return true;
      }};
  if (!Decode(ctx.get(), stream.watch, out, error, fileBytes, progress, options,
              fileBytes ? &source : nullptr)) {
    if (std::ferror(file)) error = "cannot read the file";
    return false;
  }
  return true;
}

// The size of a file that can seek, else 0.
uint64_t SizeOf(std::FILE* file) {
#if defined(_WIN32)
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  const int64_t size = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const int64_t size = int64_t(ftello(file));
#endif
  return size > 0 ? uint64_t(size) : 0;
}

}  // namespace

bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::optional<ImageFormat> FormatForName(const std::string& path) {
  // No extension (a device, a FIFO): PNG, as ever.
  if (!HasExtension(path)) return ImageFormat::Png;
  const std::string ext = ExtensionOf(path);
  if (ext == "png") return ImageFormat::Png;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  return {};
}

const char* KnownImageExtensions() { return ".png, .tif or .tiff"; }

std::optional<ImageFormat> FormatForWord(const std::string& word) {
  const std::string w = Lower(word);
  if (w == "png") return ImageFormat::Png;
  if (w == "tiff" || w == "tif") return ImageFormat::Tiff;
  return {};
}

const char* FormatName(ImageFormat format) { return format == ImageFormat::Tiff ? "TIFF" : "PNG"; }

std::optional<TiffCompression> TiffCompressionForWord(const std::string& word) {
  const std::string w = Lower(word);
  if (w == "none") return TiffCompression::None;
  if (w == "lzw") return TiffCompression::Lzw;
  if (w == "deflate" || w == "zip") return TiffCompression::Deflate;
  return {};
}

std::optional<ImageFormat> FormatForContent(const uint8_t* head, size_t size) {
  if (size >= 8 && std::memcmp(head, kSignature, 8) == 0) return ImageFormat::Png;
  if (LooksLikeTiff(head, size)) return ImageFormat::Tiff;
  return {};
}

bool DecodeImage(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
                 const RowProgress& progress, const ReadOptions& options) {
  out = Image{};
  const std::optional<ImageFormat> format = FormatForContent(bytes.data(), bytes.size());
  if (!format) {
    error = "not a PNG or TIFF file";
    return false;
  }
  return *format == ImageFormat::Tiff
             ? DecodeTiff(bytes, out, error, kMaxPixelBytes, progress, options)
             : DecodePng(bytes, out, error, progress, options);
}

bool ReadImageFile(const std::string& path, Image& out, std::string& error,
                   const RowProgress& progress, const ReadOptions& options) {
  out = Image{};
  std::unique_ptr<std::FILE, FileClose> file(OpenFile(path, "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  return ReadImageStream(file.get(), out, error, progress, options);
}

bool ReadImageStream(std::FILE* file, Image& out, std::string& error, const RowProgress& progress,
                     const ReadOptions& options) {
  out = Image{};
  // The format from the first bytes, before anything is held: a stream of
  // anything else is refused after eight bytes.
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) {
    error = "cannot read the file";
    return false;
  }
  const std::optional<ImageFormat> format = FormatForContent(head, got);
  if (!format) {
    error = "not a PNG or TIFF file";
    return false;
  }
  bool seekable = std::fseek(file, 0, SEEK_CUR) == 0;
  const uint64_t fileBytes = seekable ? SizeOf(file) : 0;
  if (seekable && std::fseek(file, long(got), SEEK_SET) != 0) seekable = false;
  if (*format == ImageFormat::Png) {
    // Read as it comes, so that a stream is refused at its first fault.
    return DecodePngStream(file, head, got, fileBytes, out, error, progress, options);
  }
  if (seekable) return ReadTiffStream(file, out, error, progress, options);
  // A pipe or another stream that cannot go back: a TIFF's directory can
  // be anywhere, so the rest is read whole, within the limit for input
  // held in memory.
  std::vector<uint8_t> bytes(head, head + got);
  if (!ReadStream(file, bytes, size_t(kMaxInputBytes), error)) return false;
  return DecodeImage(bytes, out, error, progress, options);
}

bool ReadImageHeader(const std::string& path, Image& out, std::string& error) {
  out = Image{};
  // Only a regular file is read twice: a FIFO or a device gives its bytes
  // once, to the reader of the pixels.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(
          std::filesystem::path(std::u8string(path.begin(), path.end())), ec)) {
    error = "not a regular file";
    return false;
  }
  std::unique_ptr<std::FILE, FileClose> file(OpenFile(path, "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  const std::optional<ImageFormat> format = FormatForContent(head, got);
  if (!format || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    error = format ? "cannot read the file" : "not a PNG or TIFF file";
    return false;
  }
  // Only the size and the layout: a 16-bit file's depth is the reader's
  // to refuse or reduce.
  ReadOptions sizeOnly;
  sizeOnly.sixteenToEight = true;
  if (*format == ImageFormat::Tiff) return ReadTiffHeader(file.get(), out, error, sizeOnly);
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  PngStream stream{file.get(), nullptr, 0, 0, {}};
  spng_set_png_stream(ctx.get(), ReadPngStream, &stream);
  spng_ihdr ihdr{};
  PngLayout layout;
  if (!ReadHeader(ctx.get(), ihdr, sizeOnly, error) ||
      !ChooseLayout(ctx.get(), ihdr, layout, error))
    return false;
  out.width = int32_t(ihdr.width);
  out.height = int32_t(ihdr.height);
  out.channels = layout.OutChannels();
  return true;
}

bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
               const RowProgress& progress, const ReadOptions& options) {
  out = Image{};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  Context ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  PngStream stream{nullptr, bytes.data(), bytes.size(), 0, {}};
  spng_set_png_stream(ctx.get(), ReadPngStream, &stream);
  size_t at = 8;
  const PngSource source{[&] {
                           at = 8;
                           return true;
                         },
                         [&](uint8_t* to, size_t n) {
                           if (n > bytes.size() - at) return false;
                           std::memcpy(to, bytes.data() + at, n);
                           at += n;
                           return true;
                         },
                         [&](size_t n) {
                           if (n > bytes.size() - at) return false;
                           at += n;
                           return true;
                         }};
  return Decode(ctx.get(), stream.watch, out, error, bytes.size(), progress, options, &source);
}

bool ReadPngFile(const std::string& path, Image& out, std::string& error) {
  if (!ReadImageFile(path, out, error)) return false;
  if (out.format == ImageFormat::Png) return true;
  out = Image{};
  error = "not a PNG file";
  return false;
}

bool MetadataFits(const ImageMetadata& m, std::string& error) {
  const auto tooLarge = [&](const std::string& what, size_t bytes, size_t most) {
    error = what + " is " + std::to_string(bytes) + " bytes, more than the " +
            std::to_string(most >> 20) + " MiB this program writes and reads back";
    return false;
  };
  size_t total = m.iccProfile.size();
  if (m.iccProfile.size() > kMaxMetadataValue)
    return tooLarge("the ICC profile", m.iccProfile.size(), kMaxMetadataValue);
  for (const TextEntry& e : m.texts) {
    if (e.text.size() > kMaxMetadataValue)
      return tooLarge("the text '" + e.keyword + "'", e.text.size(), kMaxMetadataValue);
    total += e.text.size();
  }
  if (total > kMaxMetadataBytes) return tooLarge("the metadata", total, kMaxMetadataBytes);
  return true;
}

std::string SizeText(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

const char* LayoutName(int channels, bool cmyk) {
  if (cmyk) return channels == 5 ? "CMYK with alpha" : "CMYK";
  switch (channels) {
    case 1:
      return "grey";
    case 2:
      return "grey with alpha";
    case 3:
      return "RGB";
    default:
      return "RGBA";
  }
}

bool EncodePng(const PixelsView& image, int compression, const ByteSink& sink, std::string& error,
               const RowProgress& progress) {
  static const uint8_t kColourType[5] = {0, SPNG_COLOR_TYPE_GRAYSCALE,
                                         SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR,
                                         SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  if (image.cmyk) {
    error = "a CMYK image has no PNG form (write it as TIFF)";
    return false;
  }
  if (image.channels < 1 || image.channels > 4 || image.width <= 0 || image.height <= 0) {
    error = "nothing to encode";
    return false;
  }
  if (image.metadata && !MetadataFits(*image.metadata, error)) return false;
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  struct Stream {
    const ByteSink* sink;
    bool stopped = false;
  } stream{&sink};
  spng_set_png_stream(
      ctx.get(),
      [](spng_ctx*, void* user, void* data, size_t length) -> int {
        auto* s = static_cast<Stream*>(user);
        if (!(*s->sink)(static_cast<const uint8_t*>(data), length)) {
          s->stopped = true;
          return SPNG_IO_ERROR;
        }
        return 0;
      },
      &stream);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(image.width);
  ihdr.height = uint32_t(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = kColourType[image.channels];
  spng_set_ihdr(ctx.get(), &ihdr);
  if (image.resolution && *image.resolution > 0) {
    const auto perMetre = [](double dpi) {
      const double v = std::round(dpi / 0.0254);
      return v >= 2147483647.0 ? 2147483647u : v < 1 ? 1u : uint32_t(v);
    };
    spng_phys phys{};
    phys.ppu_x = perMetre(*image.resolution);
    phys.ppu_y =
        image.resolutionY && *image.resolutionY > 0 ? perMetre(*image.resolutionY) : phys.ppu_x;
    phys.unit_specifier = 1;
    spng_set_phys(ctx.get(), &phys);
  }
  std::vector<spng_text> texts;
  if (image.metadata) WriteMetadata(ctx.get(), *image.metadata, texts);
  // The signature, the header and the chunks before the image data from
  // the codec; the image data compressed on every core (png_deflate.cpp),
  // with the "up" filter on every row (nearly the compression of choosing
  // per row, at a fraction of the time), none at level 0; then the end.
  if (int err = spng_encode_chunks(ctx.get())) {
    const char* text = spng_strerror(err);
    error = stream.stopped
                ? "the output could not be written"
                : std::string("cannot encode the PNG: ") + (text ? text : "unknown error");
    return false;
  }
  const size_t rowBytes = size_t(image.width) * size_t(image.channels);
  if (!WritePngImageData(image.pixels, rowBytes, image.height, compression, 0, sink, progress,
                         error))
    return false;
  static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (!sink(kEnd, sizeof kEnd)) {
    error = "the output could not be written";
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodePng(const Image& image, int compression) {
  std::vector<uint8_t> png;
  std::string error;
  const PixelsView view{image.width,      image.height,      image.channels, image.pixels.data(),
                        image.resolution, image.resolutionY, &image.metadata};
  if (!EncodePng(
          view, compression,
          [&](const uint8_t* p, size_t n) {
            png.insert(png.end(), p, p + n);
            return true;
          },
          error))
    png.clear();
  return png;
}

bool EncodeImage(const PixelsView& image, const EncodeOptions& options, const ByteSink& sink,
                 std::string& error, const RowProgress& progress) {
  if (options.format == ImageFormat::Tiff)
    return EncodeTiff(image, options.tiffCompression, options.compression, sink, error, progress);
  return EncodePng(image, options.compression, sink, error, progress);
}
