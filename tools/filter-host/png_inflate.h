// A PNG's image data (its IDAT chunks) read on two threads: one reads the
// chunks, checks their CRCs and inflates the stream (zlib checks its
// Adler-32), the calling one takes the rows off it and undoes their filters
// in place, each row as soon as it is there. For 8-bit images whose rows
// need nothing else (grey, grey with alpha, RGB, RGBA; no palette, no key
// colour, not interlaced): the codec does the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "image_file.h"

// Where the file's bytes come from: `start` goes to just after the
// signature, `read` gives exactly `n` bytes or false, `skip` passes over `n`
// bytes.
struct PngSource {
  std::function<bool()> start;
  std::function<bool(uint8_t* to, size_t n)> read;
  std::function<bool(size_t n)> skip;
};

// Whether a page of `pixelBytes` is read on two threads (large enough to
// gain; not when the PNG threads are forced to 1, kPngThreadsVariable).
bool PngInflateInTwo(uint64_t pixelBytes);

// Passes over the chunks before the image data (the codec has read and
// checked them), then decodes the image data of `rows` rows of `rowBytes`
// bytes (`bytesPerPixel` each) into `pixels` (made `rows * rowBytes` tight
// bytes; its memory grows with the data inflated, not with the size
// declared). `next` gets the first 8 bytes after the last IDAT chunk (the
// next chunk's length and type); the source goes on after them. Returns 0,
// or the codec's error code for what is wrong (SPNG_ECHUNK_CRC,
// SPNG_EIDAT_TOO_SHORT, ...), or -1 when `progress` stopped it.
int ReadPngImageData(const PngSource& source, int32_t rows, size_t rowBytes, int bytesPerPixel,
                     std::vector<uint8_t>& pixels, uint8_t (&next)[8], const RowProgress& progress);

// The start of a PNG of one black pixel of `colourType` (8 bits, `channels`
// samples), without its end: the signature, the header and the image data.
// Followed by the chunks after a file's image data, it lets the codec read
// and check those chunks without the image.
std::vector<uint8_t> OnePixelPngStart(uint8_t colourType, int channels);

// Undoes PNG filter `type` (0 to 4) of one row of `n` bytes, `bpp` bytes a
// pixel: `in` the filtered bytes, `above` the row above as decoded (zeros
// above the first), `out` the row. False for an unknown type.
bool UnfilterRow(uint8_t type, const uint8_t* in, const uint8_t* above, uint8_t* out, size_t n,
                 size_t bpp);
