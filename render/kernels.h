// The renderer's vector kernels, one row per instruction set, chosen at run
// time: the best row the processor runs, unless a caller names one (the
// tests run every row in one binary and hold them to the same bytes).
//
// A row's kernels do the bulk of a sweep and return how much they did; the
// caller finishes the rest with the scalar code, which is also the whole of
// the scalar row (its kernels are null). Adding a row is one file of
// kernels (kernels_<set>.cpp) and one entry of the table in kernels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz_tone {

// Entries past `wrap` that a sweep's pattern repeats (see FusedRows), and
// the least `wrap` a kernel may assume: enough for the widest row's step.
constexpr int32_t kSweepPad = 32;

// The pattern of an opaque sweep, by byte o of an even `wrap` (at least
// kSweepPad): keep[q][m] and add[q][m] are keep and add + 1 of byte
// o = q + 2m, for m up to wrap / 2 + kSweepPad (the pattern repeating).
// With the even and the odd bytes of a block in 16-bit lanes of their own,
// a block from any offset is then whole loads without a shuffle, and
// ((keep * in + add + 1) * 257) >> 16, one high product, is the exact
// quotient by 255 of any numerator up to 255 * 255.
struct SweepPlanes {
  const uint16_t* keep[2];
  const uint16_t* add[2];
  int32_t wrap;
  // The same pattern by byte o (add without the + 1), for o up to wrap +
  // kSweepPad: the AVX2 row's blocks widen it.
  const uint8_t* keepBytes;
  const uint16_t* addWords;
};

// How the phase table walk paints one pixel of three colour bytes and its
// own transparency byte (see TransparentPaint).
enum class WordPaint { Scalar, Vector };

struct RenderKernels {
  const char* name;
  // Whether this processor (and its system) runs the row.
  bool (*usable)();
  // out[b] = (keep[o] * in[b] + add[o]) / 255 with o = (offset + b) mod
  // wrap, for b from 0 on, the pattern's keep and add given by parity (see
  // SweepPlanes); `in` and `out` apart. `stream`: the output goes around the
  // caches (a pass much larger than they are, whose output would only push
  // out what the sweep reads next), and is ordered before the kernel
  // returns. Returns the bytes done: all of them from one block on.
  ptrdiff_t (*blendPattern)(const uint8_t* in, uint8_t* out, ptrdiff_t bytes, int32_t offset,
                            const SweepPlanes& planes, bool stream);
  // Four-byte pixels of three colour bytes and their transparency byte,
  // pixel x blended at level levels[(offset + x) mod wrap] over its own
  // transparency as PixelPainter blends (0: copied as it is, 255: solid
  // `fore`), levels as keep above. Returns the pixels done.
  ptrdiff_t (*blendTransparent)(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                                const uint8_t* levels, int32_t offset, int32_t wrap,
                                const uint8_t* fore);
  // The same over two-byte pixels of a grey byte and its transparency byte.
  ptrdiff_t (*blendGreyTransparent)(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                                    const uint8_t* levels, int32_t offset, int32_t wrap,
                                    const uint8_t* fore);
  WordPaint words;
};

// The rows of the table, the scalar row first; `count` receives how many.
const RenderKernels* const* KernelRows(int32_t& count);
// The last usable row of the table: the processor's best.
const RenderKernels& BestKernels();

// Rows of pixels whose planes lie apart, each plane's bytes one after
// another (a column step of 1), gathered into interleaved pixels and
// scattered back (see RenderApart). A row's kernels do the bulk for 2, 3
// and 4 planes and return the pixels done (0 for other counts); the caller
// does the rest with its scalar loop, which is also the whole of the
// scalar row (its kernels are null).
struct PlaneKernels {
  // out[x * count + p] = planes[p][x] for x from 0 on.
  ptrdiff_t (*interleave)(const uint8_t* const* planes, int32_t count, uint8_t* out,
                          ptrdiff_t pixels);
  // planes[p][x] = in[x * count + p] for x from 0 on. `stream`: the planes
  // go around the caches (as for blendPattern, ordered before the kernel
  // returns); each of them then starts on a 16-byte line.
  ptrdiff_t (*deinterleave)(const uint8_t* in, int32_t count, uint8_t* const* planes,
                            ptrdiff_t pixels, bool stream);
};

// The plane kernels of a row of KernelRows (usable where the row is).
const PlaneKernels& PlaneKernelsOf(const RenderKernels& row);

}  // namespace qz_tone
