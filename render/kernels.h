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

// How the phase table walk paints one pixel of three colour bytes and its
// own transparency byte (see TransparentPaint).
enum class WordPaint { Scalar, Vector };

struct RenderKernels {
  const char* name;
  // Whether this processor (and its system) runs the row.
  bool (*usable)();
  // out[b] = (keep[o] * in[b] + add[o]) / 255 with o = (offset + b) mod
  // wrap, for b from 0 on; keep and add hold wrap + kSweepPad entries, the
  // last repeating the first, and wrap >= kSweepPad. `stream`: the output
  // goes around the caches (a pass much larger than they are, whose output
  // would only push out what the sweep reads next), and is ordered before
  // the kernel returns. Returns the bytes done.
  ptrdiff_t (*blendPattern)(const uint8_t* in, uint8_t* out, ptrdiff_t bytes, int32_t offset,
                            const uint8_t* keep, const uint16_t* add, int32_t wrap, bool stream);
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

}  // namespace qz_tone
