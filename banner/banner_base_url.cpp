// The one external value of the plug-in: where its banner comes from. It is
// a setting of the build (BANNER_BASE_URL), kept in this file alone so that
// a test module can be linked with a loopback address in its place.
#include "banner/banner_address.h"

#ifndef QZ_BANNER_BASE_URL
#define QZ_BANNER_BASE_URL ""
#endif

namespace qz_banner {

const char* BannerBaseUrl() { return QZ_BANNER_BASE_URL; }

}  // namespace qz_banner
