// The native module's stand-in for a resource section (see resource_data.h).
// The Windows DLL does not contain this file: there the resources are real
// and the DLL exports nothing but PluginMain.
#include "plugin/resources/resource_data.h"

#include <vector>

#include "plugin/export.h"
#include "plugin/host_api.h"
#include "plugin/resources/resource_builder.h"
#include "text/fourcc.h"

#ifndef QZ_PIPL_CODE_KEY
#error "QZ_PIPL_CODE_KEY names the entry-point property of this build"
#endif

namespace {

// Resource types are matched as Windows matches named types: without regard
// to ASCII case, so a host asking for "PiPL" finds the list on both platforms.
bool SameType(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
    const char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

}  // namespace

QZ_EXPORT const unsigned char* PluginResourceData(const char* type, int32_t id, uint32_t* size) {
  if (size) *size = 0;
  if (!type || id != kPluginResourceId) return nullptr;
  try {
    // Built once, on first use, and kept for the life of the module.
    static const std::vector<uint8_t> propertyList = BuildPropertyList(FourCC(QZ_PIPL_CODE_KEY));
    static const std::vector<uint8_t> terminology = BuildTerminology();
    const std::vector<uint8_t>* bytes = nullptr;
    if (SameType(type, "PIPL"))
      bytes = &propertyList;
    else if (SameType(type, "AETE"))
      bytes = &terminology;
    if (!bytes) return nullptr;
    if (size) *size = uint32_t(bytes->size());
    return bytes->data();
  } catch (...) {
    return nullptr;  // out of memory: the host sees no resource
  }
}
