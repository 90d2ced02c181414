#include "banner/banner_address.h"

#include <cstdio>

namespace qz_banner {

std::string BannerAddress(const std::string& baseUrl, ui::Color face) {
  if (baseUrl.empty()) return {};
  std::string address = baseUrl;
  if (address.back() == '/') address.pop_back();
  char colour[7];
  std::snprintf(colour, sizeof colour, "%02X%02X%02X", unsigned(face.r), unsigned(face.g),
                unsigned(face.b));
  address += "/shohin/ad_soft.php?bg=";
  address += colour;
  address += "&target=qzlines";
  return address;
}

}  // namespace qz_banner
