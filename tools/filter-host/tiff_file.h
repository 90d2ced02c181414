// TIFF files in and out, through libtiff (image_file.h dispatches to them).
//
// Read: the first page, 8 bits per unsigned sample (16 reduced to 8 when
// asked; 1-bit black and white expanded to 0 and 255), grey (black or white
// is zero), RGB or CMYK, each with or without one alpha sample, in strips or
// tiles, interleaved or in separate planes, uncompressed, LZW, Deflate
// (with or without the horizontal predictor) or PackBits, and 1-bit pages
// also CCITT G3 and G4 fax coded. Everything else is refused
// with the reason before any pixel is decoded, and so is a file whose
// declared size exceeds the limits of image_file.h. Premultiplied alpha is
// divided out: the image holds straight alpha, as PNG does.
//
// Written: the image's layout, interleaved, in strips, with its resolution
// in pixels per inch, its ICC profile, and the texts that have a TIFF tag.
//
// libtiff's errors and warnings never reach standard error: the first error
// of a file becomes the reason returned.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_file.h"

// Whether the bytes start as a TIFF file does (classic or BigTIFF, either
// byte order).
bool LooksLikeTiff(const uint8_t* head, size_t size);

// `maxPixelBytes` lowers the limit of the pixels' size (for the fuzz target,
// which keeps within its memory).
bool DecodeTiff(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
                uint64_t maxPixelBytes = kMaxPixelBytes, const RowProgress& progress = {},
                const ReadOptions& options = {});
// From an open file, read from its start; the file stays open.
bool ReadTiffStream(std::FILE* file, Image& out, std::string& error,
                    const RowProgress& progress = {}, const ReadOptions& options = {});

// The page's size and layout (`out` without pixels), from its directory.
bool ReadTiffHeader(std::FILE* file, Image& out, std::string& error,
                    const ReadOptions& options = {});

// Encodes `image` as TIFF (built in memory, since a TIFF's header points to
// its directory at the end, then handed to `sink` whole). `deflateLevel`, a
// zlib level 0 to 9, applies to Deflate only.
bool EncodeTiff(const PixelsView& image, TiffCompression compression, int deflateLevel,
                const ByteSink& sink, std::string& error, const RowProgress& progress = {});
// The same into memory (for tests); empty on failure.
std::vector<uint8_t> EncodeTiff(const Image& image,
                                TiffCompression compression = kDefaultTiffCompression,
                                int deflateLevel = kDefaultCompression);
