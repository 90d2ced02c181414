// Test module only: the banner's base address comes from the test program
// (its loopback server listens on a port chosen when the test runs), through
// the environment variable QZ_TEST_BANNER_BASE_URL. The product module is
// built with the build's BANNER_BASE_URL instead and reads nothing.
#include <windows.h>

#include "banner/banner_address.h"

namespace qz_banner {

const char* BannerBaseUrl() {
  static char url[256];
  const DWORD n = GetEnvironmentVariableA("QZ_TEST_BANNER_BASE_URL", url, sizeof url);
  if (n == 0 || n >= sizeof url) url[0] = '\0';
  return url;
}

}  // namespace qz_banner
