// Whether the renderer's vector paths are compiled: SSE2 where the target
// has it, unless the build asks for the scalar paths (QZ_RENDER_SCALAR, the
// second build of the renderer that the tests compare with the first).
#pragma once

#if defined(__SSE2__) && !defined(QZ_RENDER_SCALAR)
#define QZ_RENDER_SSE2 1
#include <emmintrin.h>
#else
#define QZ_RENDER_SSE2 0
#endif
