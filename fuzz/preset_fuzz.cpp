// Fuzz target: the preset reader. A preset that reads formats to text that
// reads back to the same settings, and formats the same again (a name that
// is not UTF-8 is written as code points, and so read back as UTF-8).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "preset.h"

namespace {
bool Same(const Preset& a, const Preset& b) {
  if (a.event != b.event || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const PresetItem &x = a.items[i], &y = b.items[i];
    if (x.key != y.key || x.type != y.type || x.value != y.value) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Preset preset;
  std::string error;
  if (!ParsePreset(text, preset, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  Preset back;
  const std::string formatted = FormatPreset(preset);
  if (!ParsePreset(formatted, back, error) || !Same(preset, back)) {
    std::fprintf(stderr, "the formatted preset does not read back: %s\n", error.c_str());
    std::abort();
  }
  Preset again;
  if (!ParsePreset(FormatPreset(back), again, error) || FormatPreset(again) != FormatPreset(back)) {
    std::fprintf(stderr, "formatting is not stable\n");
    std::abort();
  }
  return 0;
}
