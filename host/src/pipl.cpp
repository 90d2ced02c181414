#include "qzhost/pipl.h"

#include <cstdio>
#include <utility>

#include "byte_reader.h"
#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "text/fourcc.h"

namespace qzhost {

namespace {

std::string At(size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "at byte %zu", offset);
  return buf;
}

// Decodes one '8BIM' property whose meaning a host knows. Returns false when
// the data does not hold what the key promises.
bool DecodeProperty(const PiplProperty& p, PiplInfo& out, std::string& why) {
  ByteReader r(p.data.data(), p.data.size());
  switch (p.key) {
    case FourCC("kind"):
      out.kind = r.U32();
      break;
    case FourCC("name"):
      out.name = r.PascalString();
      break;
    case FourCC("catg"):
      out.category = r.PascalString();
      break;
    case FourCC("vers"):
      out.interfaceVersion = r.U32();
      break;
    case FourCC("wx86"):
    case FourCC("8664"):
    case FourCC("wa64"):
      out.entryPoints.push_back({p.key, r.CString()});
      break;
    case FourCC("hstm"): {
      PiplTerminology t;
      t.version = r.U32();
      t.classId = r.U32();
      t.eventId = r.U32();
      t.resourceId = r.U16();
      t.scriptName = r.CString();
      out.terminology = t;
      break;
    }
    case FourCC("mode"):
      out.modes = p.data;
      break;
    case FourCC("enbl"):
      out.enableExpression = r.CString();
      break;
    case FourCC("fici"):
      if (p.data.size() % 4 != 0) {
        why = "its length is not a whole number of four-byte records";
        return false;
      }
      for (size_t i = 0; i + 4 <= p.data.size(); i += 4)
        out.filterCases.push_back({p.data[i], p.data[i + 1], p.data[i + 2], p.data[i + 3]});
      break;
    default:
      break;  // a property this host does not interpret
  }
  if (!r.ok()) {
    why = "its data ends inside the value";
    return false;
  }
  return true;
}

}  // namespace

bool ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error) {
  out = PiplInfo{};
  ByteReader r(data, size);
  out.signature = r.U16();
  out.version = r.U32();
  const uint32_t count = r.U32();
  if (!r.ok()) {
    error = "the property list is shorter than its 10-byte header";
    return false;
  }
  if (out.signature != 1) {
    error = "the property list's signature is " + std::to_string(out.signature) + ", not 1";
    return false;
  }
  // Every property takes at least 16 bytes, which bounds a corrupt count.
  if (count > r.remaining() / 16) {
    error = "the property list claims " + std::to_string(count) + " properties in " +
            std::to_string(size) + " bytes";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = r.offset();
    PiplProperty p;
    p.vendor = r.U32();
    p.key = r.U32();
    p.id = int32_t(r.U32());
    const uint32_t length = r.U32();
    const uint8_t* bytes = r.ok() && length <= r.remaining() ? r.Bytes(length) : nullptr;
    if (!bytes) {
      error = "property " + std::to_string(i + 1) + " ('" + FourCCText(p.key) + "', " + At(start) +
              ") runs past the end of the property list";
      return false;
    }
    p.data.assign(bytes, bytes + length);
    // Properties start on four-byte boundaries relative to the data; the
    // last one may end without its fill.
    const size_t fill = (4 - length % 4) % 4;
    r.Skip(fill < r.remaining() ? fill : r.remaining());
    std::string why;
    if (p.vendor == FourCC("8BIM") && !DecodeProperty(p, out, why)) {
      error = "property '" + FourCCText(p.key) + "' (" + At(start) + "): " + why;
      out.properties.push_back(std::move(p));
      return false;
    }
    out.properties.push_back(std::move(p));
  }
  return true;
}

std::vector<std::string> PiplModeNames(const std::vector<uint8_t>& modes) {
  static const char* const kNames[16] = {
      "Bitmap",  "Grayscale", "Indexed", "RGB",   "CMYK",  "HSL",    "HSB",     "Multichannel",
      "Duotone", "Lab",       "Gray16",  "RGB48", "Lab48", "CMYK64", "mode 14", "mode 15"};
  std::vector<std::string> names;
  for (size_t mode = 0; mode < 16 && mode / 8 < modes.size(); ++mode)
    if (modes[mode / 8] & (0x80 >> (mode % 8))) names.push_back(kNames[mode]);
  return names;
}

const char* PiplFilterCaseName(size_t index) {
  static const char* const kNames[7] = {
      "flat image without selection",
      "flat image with selection",
      "floating selection",
      "editable transparency without selection",
      "editable transparency with selection",
      "protected transparency without selection",
      "protected transparency with selection",
  };
  return index < 7 ? kNames[index] : "further case";
}

}  // namespace qzhost
