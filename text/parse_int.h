// Signed 32-bit decimal integers read from text, in one place for every
// target: command-line values, environment variables, the dialog's boxes.
#pragma once

#include <cstdint>
#include <string_view>

namespace qztext {

// `text` as a signed 32-bit integer: an optional sign, then one or more
// decimal digits and nothing else (no spaces; a caller that allows them
// trims first). Returns false, leaving `value` alone, for anything else and
// for a number beyond -2147483648 .. 2147483647.
inline bool ParseInt32(std::string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return false;  // no longer fits, with either sign
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

}  // namespace qztext
