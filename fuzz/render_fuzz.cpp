// Fuzz target: the product renderer (with and without its phase table)
// against the literal renderer, over settings, resolution, rectangle and
// host layout decoded from the input. Buffers are sized exactly as the
// layout says, so AddressSanitizer sees any access past them.
//
// Input bytes (missing bytes read as 0):
//   0 width & 63, 1 height & 31, 2 planes % 8 - 1, 3 column bytes % 9,
//   4 input stride - tight (signed, % 9), 5 output stride: bit 7 same as the
//   input, else tight + signed % 9, 6 flags (1 input transparency, 2 output
//   transparency, 4 preview, 8 abort), 7 abort call, 8-9 left, 10-11 top,
//   12-15 imageHRes, 16-31 lines, rate, angle, moveX (normalised as the
//   start step does), 32 antialias, 33 antiMoire, 34-37 foreColor,
//   38-41 the input pattern's start value, 42 the product's thread count (1 + value % 4),
//   43 the product's kernel row (0: the processor's best, else row (value - 1) % rows,
//   the best where the processor cannot run that row),
//   44 planar buffers too (bit 0; bit 1 planes in buffers of their own, bit 2 one buffer for
//   both): the same case with tight strides over planar buffers against the interleaved pass.
//   Multi-byte values are little-endian.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "render/kernels.h"
#include "render_case.h"

using qz_tone::KernelRows;
using qz_tone::NormalizeConfig;
using qz_tone::RenderKernels;

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : (at++, 0); }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
};

int32_t Clamp0(int32_t v) { return v < 0 ? 0 : v; }

RenderCase Decode(const uint8_t* data, size_t size, uint8_t& planar) {
  Reader r{data, size};
  RenderCase c;
  ToneLayout& l = c.layout;
  l.width = r.Byte() & 63;
  l.height = r.Byte() & 31;
  l.planes = int16_t(r.Byte() % 8 - 1);
  l.columnBytes = r.Byte() % 9;
  const int32_t tight = l.width * l.columnBytes;
  l.inRowBytes = Clamp0(tight + int8_t(r.Byte()) % 9);
  const uint8_t out = r.Byte();
  l.outRowBytes = (out & 0x80) ? l.inRowBytes : Clamp0(tight + int8_t(out << 1) / 2 % 9);
  const uint8_t flags = r.Byte();
  l.inTransparency = flags & 1;
  l.outTransparency = (flags >> 1) & 1;
  c.preview = (flags & 4) != 0;
  const uint8_t abortCall = r.Byte();
  c.abortAt = (flags & 8) ? abortCall % (l.height + 1) : -1;
  l.left = int16_t(r.Half());
  l.top = int16_t(r.Half());
  // Keep the rectangle inside 16-bit coordinates, as a host must.
  if (l.left > 32767 - l.width) l.left = int16_t(32767 - l.width);
  if (l.top > 32767 - l.height) l.top = int16_t(32767 - l.height);
  c.resolution = Fixed(r.Word());
  c.settings.lines = r.Word();
  c.settings.rate = r.Word();
  c.settings.angle = r.Word();
  c.settings.moveX = r.Word();
  NormalizeConfig(c.settings);
  c.settings.antialias = r.Byte();
  c.settings.antiMoire = r.Byte();
  for (uint8_t& f : c.fore) f = r.Byte();
  c.seed = r.Word();
  c.threads = 1 + r.Byte() % 4;
  if (const uint8_t row = r.Byte()) {
    int32_t count = 0;
    const RenderKernels* const* rows = KernelRows(count);
    const RenderKernels* chosen = rows[(row - 1) % count];
    if (chosen->usable()) c.kernels = chosen;
  }
  planar = r.Byte();
  // A zero stride is written by the literal renderer's copy as a zero-size
  // buffer; ToneHost treats 0 as "tight", so give it one byte of row.
  if (l.inRowBytes == 0) l.inRowBytes = tight == 0 ? 1 : tight;
  if (l.outRowBytes == 0) l.outRowBytes = l.inRowBytes;
  return c;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "render_fuzz: %s differs from the literal or the interleaved renderer\n",
               what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t planar = 0;
  const RenderCase c = Decode(data, size, planar);
  const RenderResult want = RunCase(c, Renderer::Reference);
  for (Renderer r : {Renderer::Product, Renderer::ProductWithoutTable}) {
    const RenderResult got = RunCase(c, r);
    if (got.result != want.result) Fail("the result");
    if (got.progress != want.progress || got.abortCalls != want.abortCalls) Fail("the progress");
    if (got.out != want.out) Fail("the output");
  }
  // Planar buffers of the same image give the interleaved pass's bytes and
  // calls.
  if ((planar & 1) && c.layout.width > 0 && c.layout.height > 0 && c.layout.columnBytes > 0) {
    RenderCase tight = c;
    tight.layout.inRowBytes = 0;
    tight.layout.outRowBytes = 0;
    const RenderResult interleaved = RunCase(tight, Renderer::Product);
    const PlanarRun got =
        RunPlanar(tight, (planar & 2) ? 64 : 0, (planar & 2) ? 1000 : 0, (planar & 4) != 0);
    if (got.r.result != interleaved.result) Fail("the planar result");
    if (got.r.progress != interleaved.progress || got.r.abortCalls != interleaved.abortCalls)
      Fail("the planar progress");
    if (got.r.out != interleaved.out || !got.padKept) Fail("the planar output");
  }
  return 0;
}
