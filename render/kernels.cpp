/*
 * Probes the rows once for the best usable one and pairs a row with its plane kernels.
 */
#include "render/kernels.h"

namespace qz_tone {

extern const RenderKernels kScalarKernels;
extern const RenderKernels kSse2Kernels;
extern const RenderKernels kAvx2Kernels;

namespace {

// From the plainest to the best; BestKernels takes the last usable one.
const RenderKernels* const kRows[] = {&kScalarKernels, &kSse2Kernels, &kAvx2Kernels};

const RenderKernels& FindBest() {
  // Row 0 stays the result when no vector row is usable.
  const RenderKernels* best = kRows[0];
  for (const RenderKernels* row : kRows)
    if (row->usable()) best = row;
  return *best;
}

}  // namespace

const RenderKernels* const* KernelRows(int32_t& count) {
  count = int32_t(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

const RenderKernels& BestKernels() {
  // The first call runs the search; later calls, from any thread, reuse its result.
  static const RenderKernels& best = FindBest();
  return best;
}

extern const PlaneKernels kScalarPlanes;
extern const PlaneKernels kSse2Planes;
extern const PlaneKernels kAvx2Planes;

const PlaneKernels& PlaneKernelsOf(const RenderKernels& row) {
  // Rows match by address, so a copied vector row would get the scalar planes, whose kernels are
  // null.
  if (&row == &kAvx2Kernels) return kAvx2Planes;
  if (&row == &kSse2Kernels) return kSse2Planes;
  return kScalarPlanes;
}

}  // namespace qz_tone
