#include "png_inflate.h"

#include <spng.h>
#include <spng_image_end.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "png_deflate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this many pixel bytes one thread does it all: starting a thread
// and handing rows over would cost more than it saves.
constexpr uint64_t kMinTwoThreadBytes = uint64_t(1) << 20;
// Chunk data is read this much at a time, and rows are handed over after
// at most this many bytes inflated.
constexpr size_t kReadBlock = size_t(256) << 10;
constexpr size_t kHandOver = size_t(128) << 10;
// The image's memory is made ready this far beyond the data inflated: a
// file that declares more rows than it holds costs at most this much more
// than it holds.
constexpr size_t kAhead = size_t(8) << 20;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsIdat(const uint8_t* head) { return std::memcmp(head + 4, "IDAT", 4) == 0; }

// The reading and inflating side, on its own thread: writes the filtered
// rows into `base` as far as `limit` lets it and says how far it got.
class Inflater {
 public:
  Inflater(const PngSource& source, uint8_t* base, size_t total)
      : source_(source), base_(base), total_(total) {}

  void Run() {
    const int err = Inflate();
    std::lock_guard<std::mutex> lock(mutex);
    error = err;
    finished = true;
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  // Under `mutex`:
  size_t inflated = 0;  // bytes of filtered rows written
  size_t limit = 0;     // bytes of `base` ready to be written
  bool stop = false;    // the reader wants no more
  bool finished = false;
  int error = 0;
  // The header of the chunk after the last IDAT chunk, once finished.
  uint8_t next[8] = {};

 private:
  int Inflate() {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return SPNG_EZLIB_INIT;
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    uint8_t head[8];
    // The chunks before the image data, read and checked by the codec.
    for (;;) {
      if (!source_.read(head, 8)) return SPNG_EOF;
      if (U32(head) > kMaxChunkLength) return SPNG_ECHUNK_SIZE;
      if (IsIdat(head)) break;
      if (!source_.skip(size_t(U32(head)) + 4)) return SPNG_EOF;
    }
    std::vector<uint8_t> block(kReadBlock);
    uint8_t spill[4096];  // inflated bytes beyond the rows, which the codec ignores too
    size_t done = 0;
    bool streamEnd = false;
    while (IsIdat(head)) {
      const uint32_t length = U32(head);
      if (length > kMaxChunkLength) return SPNG_ECHUNK_SIZE;
      uLong crc = crc32(0, head + 4, 4);
      for (size_t left = length; left > 0;) {
        const size_t n = std::min(left, block.size());
        if (!source_.read(block.data(), n)) return SPNG_EOF;
        crc = crc32(crc, block.data(), uInt(n));
        left -= n;
        z.next_in = block.data();
        z.avail_in = uInt(n);
        while (z.avail_in > 0 && !streamEnd) {
          if (done < total_) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stop || limit > done; });
            if (stop) return 0;
            z.next_out = base_ + done;
            z.avail_out = uInt(std::min(limit - done, kHandOver));
          } else {
            z.next_out = spill;
            z.avail_out = sizeof spill;
          }
          const uInt room = z.avail_out;
          const int result = inflate(&z, Z_NO_FLUSH);
          if (result == Z_STREAM_END) {
            streamEnd = true;
          } else if (result != Z_OK) {
            // A damaged stream, or its Adler-32 wrong: said as the codec
            // says it for a small page (spng_image_end.c).
            return z.msg && std::strcmp(z.msg, "incorrect data check") == 0
                       ? int(QZ_SPNG_ECHECKSUM)
                       : int(SPNG_EIDAT_STREAM);
          }
          if (done < total_) {
            done += room - z.avail_out;
            std::lock_guard<std::mutex> lock(mutex);
            inflated = done;
            changed.notify_all();
          }
        }
      }
      uint8_t stored[4];
      if (!source_.read(stored, 4)) return SPNG_EOF;
      if (U32(stored) != uint32_t(crc)) return SPNG_ECHUNK_CRC;
      if (!source_.read(head, 8)) return SPNG_EOF;
    }
    std::memcpy(next, head, 8);
    if (done < total_) return SPNG_EIDAT_TOO_SHORT;
    // All rows are there; the stream's end and Adler-32 must be too.
    return streamEnd ? 0 : QZ_SPNG_ESTREAM_END;
  }

  const PngSource& source_;
  uint8_t* const base_;
  const size_t total_;
};

uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The Paeth filter from byte `i` on, byte by byte.
void PaethFrom(size_t i, const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n,
               size_t bpp) {
  for (; i < n; ++i) out[i] = uint8_t(in[i] + Paeth(out[i - bpp], above[i], above[i - bpp]));
}

#if defined(__SSE2__)
// Three or four bytes a pixel: a whole pixel at a time, one sample a 16-bit
// lane (the fourth lane of a three-byte pixel is carried along unused).
// Reads and writes only bytes of the row.
template <size_t bpp>
void PaethPixels(const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const auto load = [&](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  };
  const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  // The first pixel: nothing to its left, so the byte above.
  for (size_t i = 0; i < bpp; ++i) out[i] = uint8_t(in[i] + above[i]);
  // Its left neighbour's fourth byte is read before it is written: unused.
  __m128i a = load(out), c = load(above);
  size_t i = bpp;
  for (; i + 4 <= n; i += bpp) {
    const __m128i b = load(above + i), x = load(in + i);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i ma = _mm_cmpeq_epi16(pa, least);
    const __m128i mb = _mm_andnot_si128(ma, _mm_cmpeq_epi16(pb, least));
    const __m128i pred = _mm_or_si128(_mm_or_si128(_mm_and_si128(ma, a), _mm_and_si128(mb, b)),
                                      _mm_andnot_si128(_mm_or_si128(ma, mb), c));
    a = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
    const int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
    std::memcpy(out + i, &v, bpp);
    c = b;
  }
  PaethFrom(i, in, above, out, n, bpp);
}
#endif

}  // namespace

bool PngInflateInTwo(uint64_t pixelBytes) {
  const char* forced = std::getenv(kPngThreadsVariable);
  if (forced && std::strcmp(forced, "1") == 0) return false;
  return pixelBytes >= kMinTwoThreadBytes;
}

bool UnfilterRow(uint8_t type, const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n,
                 size_t bpp) {
  const size_t first = std::min(bpp, n);
  switch (type) {
    case 0:
      std::memcpy(out, in, n);
      return true;
    case 1:
      std::memcpy(out, in, first);
      for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(in[i] + out[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < first; ++i) out[i] = uint8_t(in[i] + (above[i] >> 1));
      for (size_t i = bpp; i < n; ++i)
        out[i] = uint8_t(in[i] + ((unsigned(out[i - bpp]) + above[i]) >> 1));
      return true;
    case 4:
#if defined(__SSE2__)
      if ((bpp == 3 || bpp == 4) && n >= 4) {
        (bpp == 3 ? PaethPixels<3> : PaethPixels<4>)(in, above, out, n);
        return true;
      }
#endif
      for (size_t i = 0; i < first; ++i) out[i] = uint8_t(in[i] + above[i]);
      PaethFrom(bpp, in, above, out, n, bpp);
      return true;
    default:
      return false;
  }
}

std::vector<uint8_t> OnePixelPngStart(uint8_t colourType, int channels) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char* type, const uint8_t* data, size_t n) {
    const size_t at = png.size();
    png.resize(at + 12 + n);
    uint8_t* p = &png[at];
    p[0] = uint8_t(n >> 24);
    p[1] = uint8_t(n >> 16);
    p[2] = uint8_t(n >> 8);
    p[3] = uint8_t(n);
    std::memcpy(p + 4, type, 4);
    if (n) std::memcpy(p + 8, data, n);
    const uint32_t crc = uint32_t(crc32(0, p + 4, uInt(4 + n)));
    p[8 + n] = uint8_t(crc >> 24);
    p[9 + n] = uint8_t(crc >> 16);
    p[10 + n] = uint8_t(crc >> 8);
    p[11 + n] = uint8_t(crc);
  };
  const uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, colourType, 0, 0, 0};
  chunk("IHDR", ihdr, sizeof ihdr);
  const uint8_t row[5] = {};  // the filter byte and the pixel's samples
  uint8_t z[64];
  uLongf length = sizeof z;
  compress(z, &length, row, uLong(1 + channels));
  chunk("IDAT", z, length);
  return png;
}

int ReadPngImageData(const PngSource& source, int32_t rows, size_t rowBytes, int bytesPerPixel,
                     std::vector<uint8_t>& pixels, uint8_t (&next)[8],
                     const RowProgress& progress) {
  const size_t stored = rowBytes + 1;
  const size_t total = size_t(rows) * stored;
  // Each filtered row lands beyond the place of its decoded row, so the
  // rows are decoded in place, in order: the image's memory and one row.
  if (!source.start()) return SPNG_EIO;
  pixels.clear();
  pixels.reserve(total);
  uint8_t* const base = pixels.data();
  pixels.resize(std::min(total, kAhead));
  Inflater inflater(source, base, total);
  inflater.limit = pixels.size();
  std::thread worker;
  try {
    worker = std::thread([&] { inflater.Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: all of it inflated first, then unfiltered.
    pixels.resize(total);
    inflater.limit = total;
    inflater.Run();
  }
  const auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(inflater.mutex);
      inflater.stop = true;
      inflater.changed.notify_all();
    }
    if (worker.joinable()) worker.join();
  };

  std::vector<uint8_t> row(stored), zeros(rowBytes, 0);
  int err = 0;
  for (int32_t y = 0; y < rows && !err; ++y) {
    const size_t need = size_t(y + 1) * stored;
    {
      std::unique_lock<std::mutex> lock(inflater.mutex);
      while (inflater.inflated < need && !inflater.finished) {
        // Memory for more rows, before the inflater runs out of it.
        if (inflater.limit < total && inflater.limit - inflater.inflated < kAhead / 2) {
          const size_t more = std::min(total, inflater.inflated + kAhead);
          lock.unlock();
          pixels.resize(more);  // within the capacity: nothing moves
          lock.lock();
          inflater.limit = more;
          inflater.changed.notify_all();
          continue;
        }
        inflater.changed.wait(lock);
      }
      if (inflater.inflated < need) break;  // the inflater's error says why
    }
    std::memcpy(row.data(), base + size_t(y) * stored, stored);
    uint8_t* out = base + size_t(y) * rowBytes;
    const uint8_t* above = y == 0 ? zeros.data() : out - rowBytes;
    if (!UnfilterRow(row[0], row.data() + 1, above, out, rowBytes, size_t(bytesPerPixel)))
      err = SPNG_EFILTER;
    if (!err && progress && !progress(y + 1, rows)) err = -1;
  }
  stop();
  if (!err) err = inflater.error;
  if (err) {
    pixels.clear();
    return err;
  }
  pixels.resize(size_t(rows) * rowBytes);
  std::memcpy(next, inflater.next, 8);
  return 0;
}
