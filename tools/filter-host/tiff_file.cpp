#include "tiff_file.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// One file's bytes and libtiff's first error about it: the client data
// libtiff hands back to every callback.
struct Stream {
  // Reading: bytes in memory, or an open file.
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  std::FILE* file = nullptr;
  // Writing: into memory, which libtiff may also seek in and read back.
  std::vector<uint8_t>* out = nullptr;
  uint64_t pos = 0;
  std::string error;
  // A warning that means the layout's data is missing or inconsistent
  // (see Promote): the reason the file is refused though libtiff went on.
  std::string damage;
};

// The name libtiff is given for the stream, which some of its messages
// start with.
constexpr char kStreamName[] = "TIFF";

void Record(Stream* s, const char* fmt, va_list ap) {
  if (!s || !s->error.empty()) return;
  char text[400];
  std::vsnprintf(text, sizeof text, fmt, ap);
  s->error = text;
  const std::string prefix = std::string(kStreamName) + ": ";
  if (s->error.rfind(prefix, 0) == 0) s->error.erase(0, prefix.size());
}

// The tags whose values decide where the pixels are and how they are laid
// out. libtiff reads a directory with one of them unreadable by ignoring
// the tag (a default then stands in for it) or, for a short offset or byte
// count array, by padding it with zeros, so that the file's own header is
// decoded as pixels; both only warn.
constexpr const char* kLayoutTags[] = {
    "ImageWidth",
    "ImageLength",
    "BitsPerSample",
    "Compression",
    "PhotometricInterpretation",
    "StripOffsets",
    "SamplesPerPixel",
    "RowsPerStrip",
    "StripByteCounts",
    "PlanarConfiguration",
    "TileWidth",
    "TileLength",
    "TileOffsets",
    "TileByteCounts",
    "ExtraSamples",
    "SampleFormat",
    "Predictor",
    "InkSet",
    "FillOrder",
    "XResolution",
    "YResolution",
    "ResolutionUnit",
    "ICC Profile",
};

// Whether a warning is promoted to an error: a layout tag (or a resolution,
// which would silently become the default, or the colour profile, which
// would silently be lost) that libtiff ignored, trimmed or padded. Its messages for that are "...
// for \"TAG\"; tag ignored", "...
// \"TAG\" (N, expecting M); tag trimmed" and the like. Other warnings are
// repairs that lose nothing and stay silent: a missing or implausible
// StripByteCounts recomputed from the layout (a strip that then lacks data
// still fails to decode), an IFD loop (the next page is left), nonstandard
// tile sizes, old-style LZW codes, an ASCII value without its final zero.
std::string Promote(const char* fmt, va_list ap, bool error) {
  if (!error && !std::strstr(fmt, "; tag ")) return "";
  char text[400];
  std::vsnprintf(text, sizeof text, fmt, ap);
  const char* open = std::strchr(text, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (!close) return "";
  const std::string tag(open + 1, close);
  for (const char* name : kLayoutTags) {
    if (tag != name) continue;
    std::string reason = text;
    if (const size_t cut = reason.rfind("; tag "); cut != std::string::npos) reason.erase(cut);
    const std::string prefix = std::string(kStreamName) + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    if (reason.size() > 1 && std::islower(uint8_t(reason[1])))
      reason[0] = char(std::tolower(uint8_t(reason[0])));
    return reason;
  }
  return "";
}

int OnWarning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Stream*>(user);
  if (s && s->damage.empty()) s->damage = Promote(fmt, ap, false);
  return 1;
}

// An error about a layout tag while the directory is read does not stop
// libtiff, which then goes on without the tag ("Bad value nan for
// XResolution"): promoted as well.
int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Stream*>(user);
  va_list copy;
  va_copy(copy, ap);
  if (s && s->damage.empty()) s->damage = Promote(fmt, copy, true);
  va_end(copy);
  Record(s, fmt, ap);
  return 1;  // handled: the process-wide handlers are not called
}

// The few messages libtiff reports outside a file's own handler go to the
// process-wide handlers: kept when they name our stream, never printed.
void OnUnattachedError(thandle_t client, const char*, const char* fmt, va_list ap) {
  Record(static_cast<Stream*>(client), fmt, ap);
}

void SilenceLibrary() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(OnUnattachedError);
    TIFFSetWarningHandlerExt(nullptr);
    return true;
  }();
  (void)silenced;
}

int Seek64(std::FILE* f, int64_t offset, int whence) {
#if defined(_WIN32)
  return _fseeki64(f, offset, whence);
#else
  return fseeko(f, off_t(offset), whence);
#endif
}
int64_t Tell64(std::FILE* f) {
#if defined(_WIN32)
  return _ftelli64(f);
#else
  return int64_t(ftello(f));
#endif
}

Stream& Of(thandle_t h) { return *static_cast<Stream*>(h); }

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
  Stream& s = Of(h);
  if (n <= 0) return 0;
  if (s.file) return tmsize_t(std::fread(buf, 1, size_t(n), s.file));
  const uint8_t* base = s.out ? s.out->data() : s.data;
  const uint64_t size = s.out ? s.out->size() : s.size;
  if (s.pos >= size) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(n), size - s.pos);
  std::memcpy(buf, base + s.pos, size_t(count));
  s.pos += count;
  return tmsize_t(count);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
  Stream& s = Of(h);
  if (!s.out || n < 0) return -1;
  const uint64_t end = s.pos + uint64_t(n);
  if (end > s.out->max_size() || end < s.pos) return -1;
  if (end > s.out->size()) s.out->resize(size_t(end));
  if (n > 0) std::memcpy(s.out->data() + s.pos, buf, size_t(n));
  s.pos = end;
  return n;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  Stream& s = Of(h);
  if (s.file) {
    if (offset > uint64_t(INT64_MAX) && whence == SEEK_SET) return toff_t(-1);
    if (Seek64(s.file, int64_t(offset), whence) != 0) return toff_t(-1);
    return toff_t(Tell64(s.file));
  }
  const uint64_t size = s.out ? s.out->size() : s.size;
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.pos : size;
  // Negative offsets come as their two's complement: the sum wraps back.
  s.pos = base + offset;
  return s.pos;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  Stream& s = Of(h);
  return s.out ? s.out->size() : s.size;
}

// Bytes in memory are handed to the library as a mapped file: strips are
// decoded straight from them.
int MapProc(thandle_t h, void** base, toff_t* size) {
  Stream& s = Of(h);
  if (s.file || s.out) return 0;
  *base = const_cast<uint8_t*>(s.data);
  *size = s.size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

Tiff Open(Stream& s, const char* mode, uint64_t maxPixelBytes = kMaxPixelBytes) {
  SilenceLibrary();
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &s);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &s);
  // No single buffer of the library needs more than the image's bytes or
  // the largest metadata value.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(), tmsize_t(std::max<uint64_t>(maxPixelBytes, kMaxMetadataValue + (1 << 20))));
  return Tiff(TIFFClientOpenExt(kStreamName, mode, &s, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, options.get()));
}

// The texts that have a TIFF tag, by the PNG keyword that means the same
// (the keywords the PNG format registers, and its keyword for XMP).
struct TextTag {
  ttag_t tag;
  const char* keyword;
};
constexpr TextTag kTextTags[] = {
    {TIFFTAG_DOCUMENTNAME, "Title"},           {TIFFTAG_ARTIST, "Author"},
    {TIFFTAG_IMAGEDESCRIPTION, "Description"}, {TIFFTAG_COPYRIGHT, "Copyright"},
    {TIFFTAG_DATETIME, "Creation Time"},       {TIFFTAG_SOFTWARE, "Software"},
};
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string u;
  for (char ch : s) {
    const uint8_t c = uint8_t(ch);
    if (c < 0x80) {
      u += ch;
    } else {
      u += char(0xC0 | (c >> 6));
      u += char(0x80 | (c & 0x3F));
    }
  }
  return u;
}

// A TIFF text as a PNG text: ASCII as plain text, UTF-8 as international
// text, anything else taken as Latin-1, plain text's own encoding.
TextEntry TextFromTiff(const char* keyword, std::string text) {
  TextEntry e;
  e.keyword = keyword;
  e.kind = !IsAscii(text) && IsUtf8(text) ? TextEntry::International : TextEntry::Plain;
  e.text = std::move(text);
  return e;
}

// A PNG text as TIFF text: UTF-8 (plain and compressed PNG text is Latin-1).
std::string TextForTiff(const TextEntry& e) {
  return e.kind == TextEntry::International || IsAscii(e.text) ? e.text : Latin1ToUtf8(e.text);
}

// TIFF's DateTime has one form, "YYYY:MM:DD HH:MM:SS"; a PNG creation time
// in another form has no place there.
bool IsTiffDateTime(const std::string& t) {
  static const char kForm[] = "dddd:dd:dd dd:dd:dd";
  if (t.size() != sizeof kForm - 1) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (kForm[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kForm[i]) return false;
  return true;
}

void ReadMetadata(TIFF* tif, Image& out) {
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // A value of zero, below it or not a number (libtiff reads x/0 as 0) is
  // kept as 0, infinity as it is: the run refuses both as out of range
  // unless --dpi replaces them, as it does a value just out of range.
  const auto perInch = [&](float v) -> std::optional<double> {
    if (std::isinf(v) && v > 0) return double(v);
    if (!(v > 0)) return 0.0;
    // Centimetres rounded to tenths of an inch, as a PNG's metres are;
    // inches only rid of the float's last bits (96.1 reads as 96.0999985).
    if (unit == RESUNIT_CENTIMETER) return std::round(double(v) * 2.54 * 10.0) / 10.0;
    return std::round(double(v) * 10000.0) / 10000.0;
  };
  // Without a unit (RESUNIT_NONE) the two values give only the pixels'
  // shape: no resolution.
  if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
    float x = 0, y = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) out.resolution = perInch(x);
    if (out.resolution && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) out.resolutionY = perInch(y);
  }
  ImageMetadata& m = out.metadata;
  uint32_t count = 0;
  void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count) {
    const auto* p = static_cast<const uint8_t*>(data);
    m.iccProfile.assign(p, p + count);
  }
  for (const TextTag& t : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(tif, t.tag, &text) && text && *text)
      m.texts.push_back(TextFromTiff(t.keyword, text));
  }
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) && data && count) {
    std::string xmp(static_cast<const char*>(data), count);
    xmp.resize(std::strlen(xmp.c_str()));  // a packet padded with zero bytes
    if (!xmp.empty()) {
      TextEntry e;
      e.kind = TextEntry::International;
      e.keyword = kXmpKeyword;
      e.text = std::move(xmp);
      m.texts.push_back(std::move(e));
    }
  }
  uint16_t orientation = 0;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    m.orientation = orientation;
}

// What the filter takes from a page's layout, or the reason it cannot.
struct Layout {
  int colours = 0;
  int samples = 0;
  int bits = 8;  // per sample in the file: 1 (black and white), 8, or 16 (reduced)
  bool cmyk = false;
  bool minIsWhite = false;
  bool premultiplied = false;
  bool separate = false;  // planes stored apart
};

// Uncompressed, LZW, Deflate or PackBits, with no predictor or horizontal
// differencing; the CCITT fax codes for black and white (libtiff's codecs,
// which refuse them for anything else).
bool CheckCompression(TIFF* tif, uint16_t compression, uint16_t bits, std::string& error) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      if (bits == 1) break;
      error = "CCITT fax coded TIFF of " + std::to_string(bits) +
              " bits per sample: fax codes hold black and white (1 bit) only";
      return false;
    default: {
      const TIFFCodec* codec = TIFFFindCODEC(compression);
      error = std::string("TIFF compressed with ") +
              (codec ? codec->name : "unknown scheme " + std::to_string(compression)) +
              ": only uncompressed, LZW, Deflate, PackBits and (black and white) CCITT G3 and "
              "G4 TIFFs are supported (save it with one of those)";
      return false;
    }
  }
  // The predictor belongs to LZW and Deflate (libtiff knows the tag only
  // for them).
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE) {
    uint16_t predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    if (predictor != PREDICTOR_NONE && predictor != PREDICTOR_HORIZONTAL) {
      error = "TIFF with predictor " + std::to_string(predictor) +
              (predictor == PREDICTOR_FLOATINGPOINT ? " (floating point)" : "") +
              ": only none and horizontal differencing are supported";
      return false;
    }
  }
  return true;
}

// Unsigned samples of 8 bits, or of 16 when they are to be reduced; 1-bit
// black and white is checked with the colours.
bool CheckSampleFormat(uint16_t bits, uint16_t format, const ReadOptions& options,
                       std::string& error) {
  if (bits == 16 && !options.sixteenToEight) {
    error =
        "16-bit TIFF: only 8 bits per sample are supported (--depth 8 converts it, losing the "
        "low 8 bits)";
    return false;
  }
  if (bits != 8 && bits != 16 && bits != 1) {
    error = std::to_string(bits) +
            "-bit TIFF: only 8 bits per sample are supported, and 1-bit black and white (convert "
            "it to 8-bit first)";
    return false;
  }
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
    error = std::string(format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                        : format == SAMPLEFORMAT_INT  ? "signed"
                                                      : "complex") +
            " TIFF samples: only unsigned 8-bit samples are supported";
    return false;
  }
  return true;
}

// A separated page's inks must be the four of CMYK.
bool CheckInks(TIFF* tif, std::string& error) {
  uint16_t inkset = INKSET_CMYK, inks = 4;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (inkset != INKSET_CMYK || (TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inks) && inks != 4)) {
    error =
        "separated TIFF with inks other than cyan, magenta, yellow and black: only "
        "CMYK is supported";
    return false;
  }
  return true;
}

// The colours of the page's photometric interpretation: grey (either way
// round), RGB or CMYK. `l` starts afresh.
bool ReadColours(TIFF* tif, Layout& l, std::string& error) {
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    error = "damaged TIFF: no PhotometricInterpretation";
    return false;
  }
  l = Layout{};
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      l.minIsWhite = true;
      [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK:
      l.colours = 1;
      return true;
    case PHOTOMETRIC_RGB:
      l.colours = 3;
      return true;
    case PHOTOMETRIC_SEPARATED:
      if (!CheckInks(tif, error)) return false;
      l.colours = 4;
      l.cmyk = true;
      return true;
    case PHOTOMETRIC_PALETTE:
      error =
          "palette (indexed-colour) TIFF: only grey, RGB and CMYK are supported (convert "
          "it to RGB first)";
      return false;
    case PHOTOMETRIC_YCBCR:
      error = "YCbCr TIFF: only grey, RGB and CMYK are supported";
      return false;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      error = "Lab TIFF: only grey, RGB and CMYK are supported";
      return false;
    default:
      error = "TIFF of photometric interpretation " + std::to_string(photometric) +
              ": only grey, RGB and CMYK are supported";
      return false;
  }
}

// The colours and at most one extra sample, read as transparency.
bool ReadSamples(TIFF* tif, uint16_t samples, Layout& l, std::string& error) {
  if (samples < l.colours) {
    error = "damaged TIFF: " + std::to_string(samples) + " samples per pixel for " +
            std::to_string(l.colours) + " colours";
    return false;
  }
  if (samples > l.colours + 1) {
    error = "TIFF with " + std::to_string(samples - l.colours) +
            " extra channels besides its colours: only one, transparency, is supported";
    return false;
  }
  l.samples = samples;
  if (samples > l.colours) {
    uint16_t count = 0;
    uint16_t* types = nullptr;
    // An extra sample of unspecified meaning is read as transparency, as
    // libtiff's own reader does.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) && count >= 1 && types)
      l.premultiplied = types[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return true;
}

bool CheckLayout(TIFF* tif, const ReadOptions& options, Layout& l, std::string& error) {
  uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!CheckCompression(tif, compression, bits, error)) return false;
  if (!CheckSampleFormat(bits, format, options, error)) return false;
  if (!ReadColours(tif, l, error)) return false;
  if (!ReadSamples(tif, samples, l, error)) return false;
  if (bits == 1 && (l.colours != 1 || samples != 1)) {
    error = "1-bit TIFF of " + std::to_string(samples) +
            " samples per pixel: only 1-bit black and white (one grey sample) is supported";
    return false;
  }
  l.bits = bits;
  l.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  return true;
}

// Into the image's form, in place: grey as black is zero, alpha straight.
void Normalise(const Layout& l, uint8_t* p, size_t pixels) {
  if (!l.minIsWhite && !(l.premultiplied && l.samples > l.colours)) return;
  const int n = l.samples;
  for (size_t i = 0; i < pixels; ++i, p += n) {
    if (l.premultiplied && n > l.colours) {
      const unsigned a = p[l.colours];
      for (int c = 0; c < l.colours; ++c)
        p[c] = a == 0 ? 0 : uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    if (l.minIsWhite) p[0] = uint8_t(255 - p[0]);
  }
}

std::string Damaged(const Stream& s, const std::string& fallback) {
  return "damaged TIFF: " + (s.error.empty() ? fallback : s.error);
}

// The page's size, refused when a side is zero or above the limit.
bool ReadSize(TIFF* tif, uint32_t& width, uint32_t& height, std::string& error) {
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > uint32_t(kMaxImageSide) ||
      height > uint32_t(kMaxImageSide)) {
    error = "the image's size (" + SizeText(width, height) +
            ") is out of range; each side must be 1 to " + std::to_string(kMaxImageSide) +
            " pixels";
    return false;
  }
  return true;
}

bool CheckPixelBytes(uint32_t width, uint32_t height, const Layout& l, uint64_t bytes,
                     uint64_t maxPixelBytes, std::string& error) {
  if (bytes <= maxPixelBytes) return true;
  error = "the image is " + SizeText(width, height) + " " + LayoutName(l.samples, l.cmyk) + ", " +
          std::to_string(bytes) + " bytes of pixels to decode; this build takes at most " +
          std::to_string(maxPixelBytes) + " (" + std::to_string(maxPixelBytes >> 20) + " MiB)";
  return false;
}

// Blocks of the file, strips or tiles: width x height pixels of one plane
// (planes stored apart) or of all.
struct Blocks {
  bool tiled = false;
  uint32_t rowsPerStrip = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t samples = 0;
  uint64_t bytes = 0;     // of a block once in 8 bits
  uint64_t rawRow = 0;    // bytes of a block's row as decoded: 1-bit rows end on a whole byte
  uint64_t rawBytes = 0;  // of a block as decoded
};

// The page's blocks, refused when one is empty or larger than both the
// image's `bytes` and 16 MiB.
bool ReadBlockShape(TIFF* tif, const Layout& l, uint32_t width, uint32_t height, uint64_t bytes,
                    Blocks& b, std::string& error) {
  b.tiled = TIFFIsTiled(tif) != 0;
  b.rowsPerStrip = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &b.rowsPerStrip);
  if (b.rowsPerStrip == 0 || b.rowsPerStrip > height) b.rowsPerStrip = height;
  b.width = width;
  b.height = b.rowsPerStrip;
  if (b.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &b.width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &b.height);
  }
  b.samples = l.separate ? 1 : uint64_t(l.samples);
  b.bytes = uint64_t(b.width) * b.height * b.samples;
  b.rawRow = (uint64_t(b.width) * b.samples * uint64_t(l.bits) + 7) / 8;
  b.rawBytes = b.rawRow * b.height;
  if (b.width == 0 || b.height == 0 || b.bytes > std::max<uint64_t>(bytes, uint64_t(16) << 20)) {
    error = "damaged TIFF: " + std::string(b.tiled ? "tiles" : "strips") + " of " +
            SizeText(b.width, b.height) + " for a " + SizeText(width, height) + " image";
    return false;
  }
  return true;
}

// Decoding a page's pixels into `out`, which grows by the rows decoded.
// On failure `out` is emptied and `error` says why.
struct PixelRead {
  TIFF* tif;
  const Stream& s;
  const Layout& l;
  const Blocks& b;
  uint32_t width;
  uint32_t height;
  size_t rowBytes;
  Image& out;
  std::string& error;
  const RowProgress& progress;
  uint64_t expansion = 0;  // MaxExpansion of the page's compression
  uint64_t claimed = 0;    // the decoded bytes of the blocks checked so far
};

// The most bytes one byte of a block can decode to, for the compressions
// whose bound is known (0: no bound known, nothing is checked). Deflate
// gives at most 1032 bytes a byte (a 258-byte match in two bits); an LZW
// code of at least 9 bits gives at most 4096 bytes (the longest string of
// its table); PackBits at most 128 (a run of 128 from a count and a byte).
// CCITT codes every row with at least one bit (a 2-D row like the one
// above is a single code), so a byte gives at most 8 rows of `rowBytes`
// (the decoded row). A small constant on top covers the streams' own
// headers.
uint64_t MaxExpansion(uint16_t compression, uint64_t rowBytes) {
  switch (compression) {
    case COMPRESSION_PACKBITS:
      return 128;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return 8 * std::max<uint64_t>(rowBytes, 1);
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    case COMPRESSION_LZW:
      return 4096;
    default:
      return 0;
  }
}
constexpr uint64_t kStreamSlack = 64;

// Before a block's pixels get memory: its bytes lie inside the file and are
// enough, at the compression's largest ratio, for the `want` bytes it must
// decode to; so are all the blocks' bytes for all the blocks checked so far
// (blocks that share their data cannot together hold more than the file
// does). A small file that declares a large image thus fails with memory in
// proportion to its size, never the declared one.
bool CheckBlockData(PixelRead& r, const char* what, uint32_t index, uint64_t want) {
  const uint64_t offset = TIFFGetStrileOffset(r.tif, index);
  const uint64_t count = TIFFGetStrileByteCount(r.tif, index);
  std::string problem;
  if (count == 0) {
    problem = "has no data";
  } else if (offset > r.s.size || count > r.s.size - offset) {
    problem = "lies past the end of the file (" + std::to_string(count) + " bytes at offset " +
              std::to_string(offset) + " of a " + std::to_string(r.s.size) + "-byte file)";
  } else if (r.expansion) {
    const uint64_t most = count * r.expansion + kStreamSlack;
    r.claimed += want;
    if (most < want)
      problem = "holds " + std::to_string(count) + " bytes, too few for its " +
                std::to_string(want) + " bytes of pixels";
    else if (r.claimed > r.s.size * r.expansion + kStreamSlack)
      problem = "shares its data with other " + std::string(what) +
                "s: the file's bytes cannot hold all their pixels";
  }
  if (problem.empty()) return true;
  r.out = Image{};
  r.error = "damaged TIFF: " + std::string(what) + " " + std::to_string(index) + " " + problem;
  return false;
}

bool FailBlock(PixelRead& r, const char* what, uint32_t index) {
  r.out = Image{};
  r.error = Damaged(r.s, std::string(what) + " " + std::to_string(index) + " cannot be decoded");
  return false;
}

// True when the progress callback stops the run after `rowsDone` rows.
bool Stopped(PixelRead& r, uint32_t rowsDone) {
  if (!r.progress || r.progress(int32_t(rowsDone), int32_t(r.height))) return false;
  r.out = Image{};
  r.error = "interrupted";
  return true;
}

// Strips of whole interleaved rows are decoded in place.
bool DecodeStripsInPlace(PixelRead& r) {
  const uint32_t rowsPerStrip = r.b.rowsPerStrip;
  uint32_t strip = 0;
  for (uint32_t y = 0; y < r.height; y += rowsPerStrip, ++strip) {
    const uint32_t rows = std::min(rowsPerStrip, r.height - y);
    const size_t size = size_t(rows) * r.rowBytes;
    if (!CheckBlockData(r, "strip", strip, size)) return false;
    r.out.pixels.resize(r.out.pixels.size() + size);
    uint8_t* dest = r.out.pixels.data() + size_t(y) * r.rowBytes;
    if (TIFFReadEncodedStrip(r.tif, strip, dest, tmsize_t(size)) != tmsize_t(size))
      return FailBlock(r, "strip", strip);
    Normalise(r.l, dest, size_t(rows) * r.width);
    if (Stopped(r, y + rows)) return false;
  }
  return true;
}

// Plane `p` of the block at (x, y), `rows` high: its index and its bytes.
uint32_t BlockIndex(PixelRead& r, uint32_t x, uint32_t y, int p) {
  return r.b.tiled ? TIFFComputeTile(r.tif, x, y, 0, uint16_t(p))
                   : TIFFComputeStrip(r.tif, y, uint16_t(p));
}
uint64_t BlockBytes(PixelRead& r, uint32_t rows) {
  return r.b.tiled ? r.b.rawBytes : uint64_t(rows) * r.b.rawRow;
}

// Decodes plane `p` of the block at (x, y), `rows` high, into `block`, which
// is first made large enough.
bool DecodeBlock(PixelRead& r, uint32_t x, uint32_t y, uint32_t rows, int p,
                 std::vector<uint8_t>& block) {
  const uint32_t index = BlockIndex(r, x, y, p);
  const tmsize_t want = tmsize_t(BlockBytes(r, rows));
  if (block.size() < size_t(want)) block.resize(size_t(want));
  const tmsize_t got = r.b.tiled ? TIFFReadEncodedTile(r.tif, index, block.data(), want)
                                 : TIFFReadEncodedStrip(r.tif, index, block.data(), want);
  if (got != want) return FailBlock(r, r.b.tiled ? "tile" : "strip", index);
  return true;
}

// `count` samples of `bits` (1, or 16 in the machine's byte order, as
// libtiff hands them out) as 8 bits: black and white as 0 and 255.
void ToEightBits(const uint8_t* src, int bits, uint8_t* dest, size_t count) {
  if (bits == 1) {
    for (size_t i = 0; i < count; ++i) dest[i] = (src[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0;
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, src + 2 * i, 2);
    dest[i] = EightBitsOf(v);
  }
}

// Copies the block's `cols` x `rows` pixels of plane `p` (or of all planes)
// to (x, y) of the image.
void CopyBlock(PixelRead& r, const std::vector<uint8_t>& block, uint32_t x, uint32_t y,
               uint32_t rows, uint32_t cols, int p) {
  const int samples = r.l.samples;
  std::vector<uint8_t> wide;
  if (r.l.bits != 8) wide.resize(size_t(r.b.width * r.b.samples));
  for (uint32_t row = 0; row < rows; ++row) {
    const uint8_t* src = block.data() + size_t(row) * r.b.rawRow;
    if (r.l.bits != 8) {
      ToEightBits(src, r.l.bits, wide.data(), wide.size());
      src = wide.data();
    }
    uint8_t* dest = r.out.pixels.data() + size_t(y + row) * r.rowBytes + size_t(x) * samples;
    if (!r.l.separate) {
      std::memcpy(dest, src, size_t(cols) * samples);
    } else {
      for (uint32_t c = 0; c < cols; ++c) dest[size_t(c) * samples + p] = src[c];
    }
  }
}

// Tiles, or strips of planes stored apart: each block is decoded into a
// buffer of its own and copied into its place.
bool DecodeByBlocks(PixelRead& r) {
  std::vector<uint8_t> block;
  const int planes = r.l.separate ? r.l.samples : 1;
  for (uint32_t y = 0; y < r.height; y += r.b.height) {
    const uint32_t rows = std::min(r.b.height, r.height - y);
    // Every block of the row checked before the row gets its memory.
    for (uint32_t x = 0; x < r.width; x += r.b.width)
      for (int p = 0; p < planes; ++p)
        if (!CheckBlockData(r, r.b.tiled ? "tile" : "strip", BlockIndex(r, x, y, p),
                            BlockBytes(r, rows)))
          return false;
    r.out.pixels.resize(r.out.pixels.size() + size_t(rows) * r.rowBytes);
    for (uint32_t x = 0; x < r.width; x += r.b.width) {
      const uint32_t cols = std::min(r.b.width, r.width - x);
      for (int p = 0; p < planes; ++p) {
        if (!DecodeBlock(r, x, y, rows, p, block)) return false;
        CopyBlock(r, block, x, y, rows, cols, p);
      }
    }
    Normalise(r.l, r.out.pixels.data() + size_t(y) * r.rowBytes, size_t(rows) * r.width);
    if (Stopped(r, y + rows)) return false;
  }
  return true;
}

// Further pages would be lost in the output: refused. Reduced-resolution
// copies of the page (previews) are left behind, as they would no longer
// show it; so is a further directory that cannot be read.
bool HasFurtherPage(TIFF* tif) {
  if (TIFFLastDirectory(tif) || !TIFFReadDirectory(tif)) return false;
  uint32_t kind = 0;
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind);
  return !(kind & FILETYPE_REDUCEDIMAGE);
}

// Opens the file and reads its first directory: null, with the reason in
// `error`, when it cannot be read or a warning was promoted (see Promote).
Tiff OpenPage(Stream& s, std::string& error, uint64_t maxPixelBytes) {
  // Without strip chopping: strips are decoded in place anyway, and the
  // chopping computes sizes that overflow a 32-bit build before the
  // declared size can be checked.
  Tiff owner = Open(s, "rc", maxPixelBytes);
  TIFF* tif = owner.get();
  if (!tif) {
    // A strip or tile larger than the build's address space.
    error = s.error == "Integer overflow"
                ? "the TIFF's strips or tiles are larger than this build can address"
                : Damaged(s, "cannot read its header");
    return nullptr;
  }
  if (!s.damage.empty()) {
    // A short offset or byte-count array: said as what it is.
    error = "damaged TIFF: " + s.damage;
    for (const char* array : {"StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts"})
      if (s.damage == std::string("incorrect count for \"") + array + "\"")
        error =
            std::string("damaged TIFF: ") + array + " has fewer values than the " +
            std::to_string(TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) +
            (TIFFIsTiled(tif) ? " tiles" : " strips") + " of its layout";
    return nullptr;
  }
  return owner;
}

// The page's size and layout in `out`.
void Describe(uint32_t width, uint32_t height, const Layout& l, Image& out) {
  out.width = int32_t(width);
  out.height = int32_t(height);
  out.channels = l.samples;
  out.cmyk = l.cmyk;
  out.format = ImageFormat::Tiff;
}

bool Decode(Stream& s, Image& out, std::string& error, uint64_t maxPixelBytes,
            const RowProgress& progress, const ReadOptions& options) {
  out = Image{};
  Tiff owner = OpenPage(s, error, maxPixelBytes);
  TIFF* tif = owner.get();
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  if (!ReadSize(tif, width, height, error)) return false;
  Layout l;
  if (!CheckLayout(tif, options, l, error)) return false;
  const uint64_t bytes = uint64_t(width) * height * uint64_t(l.samples);
  if (!CheckPixelBytes(width, height, l, bytes, maxPixelBytes, error)) return false;
  Blocks b;
  if (!ReadBlockShape(tif, l, width, height, bytes, b, error)) return false;

  // Grown as the file's blocks are decoded, each block checked first (see
  // CheckBlockData), so that the memory in use follows the data the file
  // really holds. Reserved at once only as far as the file's bytes could
  // fill it (a decoded byte holds 8 / bits samples).
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t expansion = MaxExpansion(compression, b.rawRow);
  if (expansion)
    out.pixels.reserve(
        size_t(std::min(bytes, (s.size * expansion + kStreamSlack) * 8 / uint64_t(l.bits))));
  PixelRead r{tif, s,     l,        b,        width, height, size_t(width) * size_t(l.samples),
              out, error, progress, expansion};
  const bool inPlace = !b.tiled && !l.separate && l.bits == 8;
  if (!(inPlace ? DecodeStripsInPlace(r) : DecodeByBlocks(r))) return false;

  ReadMetadata(tif, out);
  if (HasFurtherPage(tif)) {
    out = Image{};
    error =
        "TIFF of more than one page: only single-page TIFFs are supported (the other "
        "pages would be lost)";
    return false;
  }
  Describe(width, height, l, out);
  return true;
}

template <typename T>
bool Set(TIFF* tif, ttag_t tag, T value) {
  return TIFFSetField(tif, tag, value) == 1;
}

// Rows per strip: strips of about 64 KiB (large enough for Deflate's
// window, small enough for readers that load a strip at a time).
constexpr size_t kStripBytes = 64 * 1024;

// The page's size, layout, strips and compression. No predictor: the
// horizontal differences of line tone compress worse than its bytes
// (Deflate output 10 to 14 per cent larger with it).
bool SetLayoutTags(TIFF* tif, const PixelsView& image, int colours, uint32_t rowsPerStrip,
                   TiffCompression compression, int deflateLevel) {
  const int photometric = image.cmyk     ? PHOTOMETRIC_SEPARATED
                          : colours == 1 ? PHOTOMETRIC_MINISBLACK
                                         : PHOTOMETRIC_RGB;
  const int scheme = compression == TiffCompression::Lzw       ? COMPRESSION_LZW
                     : compression == TiffCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                               : COMPRESSION_NONE;
  bool ok = Set(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width)) &&
            Set(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height)) &&
            Set(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            Set(tif, TIFFTAG_SAMPLESPERPIXEL, image.channels) &&
            Set(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            Set(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            Set(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) && Set(tif, TIFFTAG_COMPRESSION, scheme);
  if (ok && image.cmyk) ok = Set(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (ok && image.channels > colours) {
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind) == 1;
  }
  if (ok && compression == TiffCompression::Deflate)
    ok = Set(tif, TIFFTAG_ZIPQUALITY, std::clamp(deflateLevel, 0, 9));
  return ok;
}

// The resolution in pixels per inch, when the image has one.
bool SetResolutionTags(TIFF* tif, const PixelsView& image) {
  if (!image.resolution || !(*image.resolution > 0)) return true;
  const double y =
      image.resolutionY && *image.resolutionY > 0 ? *image.resolutionY : *image.resolution;
  return Set(tif, TIFFTAG_XRESOLUTION, *image.resolution) && Set(tif, TIFFTAG_YRESOLUTION, y) &&
         Set(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// The profile, the orientation, the first text of each keyword that has a
// tag, and the first XMP packet.
bool SetMetadataTags(TIFF* tif, const ImageMetadata& m) {
  if (!m.iccProfile.empty()) {
    const uint32_t size = uint32_t(m.iccProfile.size());
    if (TIFFSetField(tif, TIFFTAG_ICCPROFILE, size, m.iccProfile.data()) != 1) return false;
  }
  if (m.orientation && !Set(tif, TIFFTAG_ORIENTATION, int(*m.orientation))) return false;
  for (const TextTag& t : kTextTags) {
    for (const TextEntry& e : m.texts) {
      if (e.keyword != t.keyword || e.text.empty()) continue;
      const std::string text = TextForTiff(e);
      if ((t.tag != TIFFTAG_DATETIME || IsTiffDateTime(text)) && !Set(tif, t.tag, text.c_str()))
        return false;
      break;
    }
  }
  for (const TextEntry& e : m.texts) {
    if (e.keyword != kXmpKeyword || e.text.empty()) continue;
    return TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(e.text.size()), e.text.data()) == 1;
  }
  return true;
}

// The rows in strips of `rowsPerStrip`. Without a predictor (which rewrites
// the bytes it is given) the encoders only read the strips: they are passed
// in place. False when a strip cannot be written, or with `interrupted`
// set when `progress` stops the run.
bool WriteStrips(TIFF* tif, const PixelsView& image, uint32_t rowsPerStrip,
                 const RowProgress& progress, bool& interrupted) {
  const size_t rowBytes = size_t(image.width) * size_t(image.channels);
  uint32_t index = 0;
  for (uint32_t y = 0; y < uint32_t(image.height); y += rowsPerStrip, ++index) {
    const uint32_t rows = std::min(rowsPerStrip, uint32_t(image.height) - y);
    const tmsize_t size = tmsize_t(size_t(rows) * rowBytes);
    auto* first = const_cast<uint8_t*>(image.pixels + size_t(y) * rowBytes);
    if (TIFFWriteEncodedStrip(tif, index, first, size) != size) return false;
    if (progress && !progress(int32_t(y + rows), image.height)) {
      interrupted = true;
      return false;
    }
  }
  return true;
}

}  // namespace

bool LooksLikeTiff(const uint8_t* head, size_t size) {
  if (size < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  const bool big = head[0] == 'M' && head[1] == 'M';
  const unsigned version = little ? head[2] | (head[3] << 8) : (head[2] << 8) | head[3];
  return (little || big) && (version == 42 || version == 43);
}

bool DecodeTiff(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
                uint64_t maxPixelBytes, const RowProgress& progress, const ReadOptions& options) {
  out = Image{};
  if (!LooksLikeTiff(bytes.data(), bytes.size())) {
    error = "not a TIFF file";
    return false;
  }
  Stream s;
  s.data = bytes.data();
  s.size = bytes.size();
  return Decode(s, out, error, maxPixelBytes, progress, options);
}

namespace {

// `s` over `file`, from its start, once it is known to be a TIFF.
bool StreamOf(std::FILE* file, Stream& s, std::string& error) {
  s.file = file;
  if (Seek64(file, 0, SEEK_END) != 0 || Tell64(file) < 0) {
    error = "cannot read the file";
    return false;
  }
  s.size = uint64_t(Tell64(file));
  uint8_t head[4] = {};
  if (Seek64(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 4, file) != 4 ||
      !LooksLikeTiff(head, 4) || Seek64(file, 0, SEEK_SET) != 0) {
    error = std::ferror(file) ? "cannot read the file" : "not a TIFF file";
    return false;
  }
  return true;
}

}  // namespace

bool ReadTiffHeader(std::FILE* file, Image& out, std::string& error, const ReadOptions& options) {
  out = Image{};
  Stream s;
  if (!StreamOf(file, s, error)) return false;
  Tiff owner = OpenPage(s, error, kMaxPixelBytes);
  TIFF* tif = owner.get();
  uint32_t width = 0, height = 0;
  Layout l;
  if (!tif || !ReadSize(tif, width, height, error) || !CheckLayout(tif, options, l, error))
    return false;
  Describe(width, height, l, out);
  return true;
}

bool ReadTiffStream(std::FILE* file, Image& out, std::string& error, const RowProgress& progress,
                    const ReadOptions& options) {
  out = Image{};
  Stream s;
  if (!StreamOf(file, s, error)) return false;
  if (!Decode(s, out, error, kMaxPixelBytes, progress, options)) {
    if (std::ferror(file)) error = "cannot read the file";
    return false;
  }
  return true;
}

bool EncodeTiff(const PixelsView& image, TiffCompression compression, int deflateLevel,
                const ByteSink& sink, std::string& error, const RowProgress& progress) {
  const int colours = image.cmyk ? 4 : image.channels <= 2 ? 1 : 3;
  if (image.width <= 0 || image.height <= 0 || image.channels < colours ||
      image.channels > colours + 1 || !image.pixels) {
    error = "nothing to encode";
    return false;
  }
  if (image.metadata && !MetadataFits(*image.metadata, error)) return false;
  const size_t rowBytes = size_t(image.width) * size_t(image.channels);
  const uint32_t rowsPerStrip =
      uint32_t(std::clamp<size_t>(kStripBytes / rowBytes, 1, size_t(image.height)));
  std::vector<uint8_t> bytes;
  Stream s;
  s.out = &bytes;
  {
    // Little-endian, classic TIFF: what every reader takes.
    Tiff owner = Open(s, "wl");
    TIFF* tif = owner.get();
    if (!tif) {
      error = "cannot encode the TIFF: " + (s.error.empty() ? "out of memory" : s.error);
      return false;
    }
    bool ok = SetLayoutTags(tif, image, colours, rowsPerStrip, compression, deflateLevel) &&
              SetResolutionTags(tif, image) &&
              (!image.metadata || SetMetadataTags(tif, *image.metadata));
    bool interrupted = false;
    if (ok) ok = WriteStrips(tif, image, rowsPerStrip, progress, interrupted);
    if (interrupted) {
      error = "interrupted";
      return false;
    }
    if (ok) ok = TIFFWriteDirectory(tif) == 1;
    if (!ok) {
      error = "cannot encode the TIFF: " + (s.error.empty() ? "libtiff failed" : s.error);
      return false;
    }
  }
  if (!sink(bytes.data(), bytes.size())) {
    error = "the output could not be written";
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeTiff(const Image& image, TiffCompression compression, int deflateLevel) {
  std::vector<uint8_t> tiff;
  std::string error;
  PixelsView view{image.width,      image.height,      image.channels, image.pixels.data(),
                  image.resolution, image.resolutionY, &image.metadata};
  view.cmyk = image.cmyk;
  if (!EncodeTiff(
          view, compression, deflateLevel,
          [&](const uint8_t* p, size_t n) {
            tiff.insert(tiff.end(), p, p + n);
            return true;
          },
          error))
    tiff.clear();
  return tiff;
}
