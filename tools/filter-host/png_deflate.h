// A PNG's image data (its IDAT chunks) compressed on several threads.
//
// The rows are filtered (each with "up", or with none at level 0) and cut
// into bands of about a mebibyte; each band is deflated on its own, its
// dictionary primed with the 32 KiB of filtered bytes before it, and ended
// on a byte boundary with an empty stored block, so that the bands joined
// in order are one deflate stream. The zlib header goes before the first,
// and the Adler-32 of the whole, combined from the bands', after the last.
// Readers see an ordinary PNG; the bytes differ from those of one deflate
// stream run from start to end (the band ends cost a few bytes each), the
// pixels do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_file.h"

// The environment variable that forces the thread count (1 to 64), for
// measurements; otherwise every core, as far as the bands go.
constexpr const char* kPngThreadsVariable = "QZ_PNG_THREADS";

// The threads a page of `bytes` filtered bytes is compressed on: one below
// two bands, else the cores (or the variable above), at most one a band.
int PngDeflateThreads(uint64_t bytes);

// Writes the IDAT chunks of `rows` rows of `rowBytes` bytes each (tight,
// `pixels` the first) to `sink`, at zlib level `level` (0 to 9), on
// `threads` threads (0: PngDeflateThreads). The sink and `progress` are
// called on the calling thread only, in order. Returns false with the
// reason in `error`: "interrupted" when `progress` stopped it, "the output
// could not be written" when the sink did.
bool WritePngImageData(const uint8_t* pixels, size_t rowBytes, int32_t rows, int level, int threads,
                       const ByteSink& sink, const RowProgress& progress, std::string& error);
