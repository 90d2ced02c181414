#include "image_file.h"

#include <cmath>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "file_util.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger files are refused before decoding; the pixels of the largest image
// the host accepts fit several times in this much compressed data.
constexpr size_t kMaxFileBytes = size_t(512) * 1024 * 1024;
// What the front end and the host will hold at once is a few copies of the
// pixels; keep one copy well inside a 32-bit address space.
constexpr uint64_t kMaxPixelBytes = uint64_t(256) * 1024 * 1024;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBigEndian32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

struct PngHeader {
  uint32_t width = 0, height = 0;
  uint8_t bitDepth = 0, colorType = 0;
  bool colourKey = false;  // a tRNS chunk: one colour stands for transparent
  std::optional<double> resolution;
};

// Walks the chunks before the image data: the header's layout decides what
// is refused, and the physical-size chunk gives the document resolution.
// stb decodes the pixels; this reads only the few header fields stb does not
// report.
bool ReadHeader(const std::vector<uint8_t>& b, PngHeader& h, std::string& error) {
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  size_t pos = 8;
  bool haveHeader = false;
  while (b.size() - pos >= 12) {
    const uint32_t length = BigEndian32(&b[pos]);
    const uint8_t* type = &b[pos + 4];
    if (length > b.size() - pos - 12) break;  // damaged: let the decoder say so
    const uint8_t* data = &b[pos + 8];
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      h.width = BigEndian32(data);
      h.height = BigEndian32(data + 4);
      h.bitDepth = data[8];
      h.colorType = data[9];
      haveHeader = true;
    } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9 && data[8] == 1) {
      // Pixels per metre, a whole number, so a resolution in pixels per
      // inch comes back up to 0.0127 off (300 is stored as 11811 per metre,
      // 299.9994). Rounded to tenths, every resolution given in tenths
      // reads back exactly as it was written.
      const uint32_t perMetre = BigEndian32(data);
      if (perMetre > 0) h.resolution = std::round(perMetre * 0.0254 * 10.0) / 10.0;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      h.colourKey = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + size_t(length);
  }
  if (!haveHeader) {
    error = "damaged PNG: no image header";
    return false;
  }
  return true;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error) {
  out = Image{};
  PngHeader h;
  if (!ReadHeader(bytes, h, error)) return false;
  const int len = bytes.size() > size_t(INT32_MAX) ? INT32_MAX : int(bytes.size());
  if (h.bitDepth == 16 || stbi_is_16_bit_from_memory(bytes.data(), len)) {
    error = "16-bit PNG: only 8 bits per sample are supported (convert it to 8-bit first)";
    return false;
  }
  const char* layout = nullptr;
  switch (h.colorType) {
    case 0:
      layout = h.bitDepth == 8 ? nullptr : "grey with fewer than 8 bits per pixel";
      break;
    case 2:
    case 4:
    case 6:
      break;
    case 3:
      layout = "indexed colour (palette)";
      break;
    default:
      layout = "an unknown colour type";
      break;
  }
  if (layout) {
    error = std::string("unsupported PNG layout: ") + layout +
            "; only 8-bit grey, grey with alpha, RGB and RGBA are supported";
    return false;
  }
  if (h.width == 0 || h.height == 0 || h.width > uint32_t(kMaxImageSide) ||
      h.height > uint32_t(kMaxImageSide)) {
    error = "the image is " + std::to_string(h.width) + "x" + std::to_string(h.height) +
            " pixels; each side must be 1 to " + std::to_string(kMaxImageSide);
    return false;
  }
  if (uint64_t(h.width) * h.height * 4 > kMaxPixelBytes) {
    error = "the image is too large (" + std::to_string(h.width) + "x" + std::to_string(h.height) +
            " pixels)";
    return false;
  }
  // The channel count is asked for explicitly: for a colour-keyed image stb
  // adds an alpha channel to the pixels but reports the file's count.
  static const int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
  const int n = kChannels[h.colorType] + (h.colourKey && h.colorType <= 2 ? 1 : 0);
  int w = 0, ht = 0, fileChannels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), len, &w, &ht, &fileChannels, n);
  if (!pixels) {
    error = std::string("damaged PNG: ") + stbi_failure_reason();
    return false;
  }
  out.width = w;
  out.height = ht;
  out.channels = n;
  out.pixels.assign(pixels, pixels + size_t(w) * size_t(ht) * size_t(n));
  out.resolution = h.resolution;
  stbi_image_free(pixels);
  return true;
}

bool ReadPngFile(const std::string& path, Image& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, kMaxFileBytes, error)) return false;
  return DecodePng(bytes, out, error);
}

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(context);
        const auto* p = static_cast<const uint8_t*>(data);
        v->insert(v->end(), p, p + size);
      },
      &png, image.width, image.height, image.channels, image.pixels.data(),
      image.width * image.channels);
  // stb writes the signature and the 25-byte header chunk first; the
  // physical-size chunk belongs right after them, before the image data.
  constexpr size_t kAfterHeader = 8 + 25;
  if (image.resolution && *image.resolution > 0 && png.size() > kAfterHeader) {
    const double perMetre = std::round(*image.resolution / 0.0254);
    const uint32_t ppm = perMetre >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(perMetre);
    std::vector<uint8_t> chunk;
    PutBigEndian32(chunk, 9);
    const size_t typeAt = chunk.size();
    chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
    PutBigEndian32(chunk, ppm);
    PutBigEndian32(chunk, ppm);
    chunk.push_back(1);  // unit: metre
    PutBigEndian32(chunk, Crc32(chunk.data() + typeAt, chunk.size() - typeAt));
    png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  }
  return png;
}
