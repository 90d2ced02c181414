// The banner page's address.
#pragma once

#include <string>

#include "ui/geometry.h"

namespace qz_banner {

// The advertisement server's base address (scheme, host, optional port, no
// trailing slash) chosen when the plug-in was built; empty when the build has
// no banner.
const char* BannerBaseUrl();

// The page address: `baseUrl` followed by the ad page's path and a query
// naming the dialog's face colour (six upper-case hex digits, red, green,
// blue; its alpha is left out) and this plug-in. Empty when `baseUrl` is
// empty. One trailing slash of the base is dropped, so that the path is not
// doubled.
std::string BannerAddress(const std::string& baseUrl, ui::Color face);

}  // namespace qz_banner
