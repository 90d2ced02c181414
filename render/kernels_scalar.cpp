// The scalar row: every sweep is left to the callers' scalar code.
#include "render/kernels.h"

namespace qz_tone {

namespace {
bool Always() { return true; }
}  // namespace

extern const RenderKernels kScalarKernels;
const RenderKernels kScalarKernels{"scalar", &Always, nullptr, nullptr, nullptr, WordPaint::Scalar};

extern const PlaneKernels kScalarPlanes;
const PlaneKernels kScalarPlanes{nullptr, nullptr};

}  // namespace qz_tone
