// Text between the portable code's UTF-8 and the UTF-16 of Windows' wide
// strings, in one place for every target.
//
// Text that is not well formed is not refused but replaced, as the system's
// conversion without flags (MultiByteToWideChar, WideCharToMultiByte) does,
// so that a name still shows: each ill-formed part becomes U+FFFD. UTF-8: one U+FFFD for every
// maximal subpart of an ill-formed sequence (a lead byte and those continuation bytes that could
// still complete it), so a sequence cut short is one U+FFFD and a stray continuation byte one each;
// overlong forms, encoded surrogates and values above U+10FFFF are
// ill-formed. UTF-16: one U+FFFD for every unpaired surrogate. Embedded
// zeros are text like any other.
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace qztext {

// UTF-8 to UTF-16 in any string of 16-bit units.
template <class String16>
String16 Utf16As(std::string_view utf8) {
  static_assert(sizeof(typename String16::value_type) == 2, "UTF-16 needs 16-bit units");
  using Unit = typename String16::value_type;
  String16 out;
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(Unit(lead));
      ++i;
      continue;
    }
    // How many continuation bytes follow, and the range the first of them
    // must lie in (narrower after E0, ED, F0 and F4: no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    int more = 0;
    uint32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      c = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      c = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    size_t j = i + 1;
    if (more == 0) {  // never a lead byte
      out.push_back(Unit(0xFFFD));
      i = j;
      continue;
    }
    while (more > 0 && j < n) {
      const unsigned char next = static_cast<unsigned char>(utf8[j]);
      if (next < low || next > high) break;
      c = c << 6 | (next & 0x3Fu);
      low = 0x80;
      high = 0xBF;
      ++j;
      --more;
    }
    i = j;
    if (more > 0) {
      out.push_back(Unit(0xFFFD));
    } else if (c < 0x10000) {
      out.push_back(Unit(c));
    } else {
      c -= 0x10000;
      out.push_back(Unit(0xD800 + (c >> 10)));
      out.push_back(Unit(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

// Appends code point `c` (at most U+10FFFF, no surrogate) to `out` as
// UTF-8: the one encoder of the tree.
inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// UTF-16 in any 16-bit units to UTF-8.
template <class Unit>
std::string Utf8Of(std::basic_string_view<Unit> units) {
  static_assert(sizeof(Unit) == 2, "UTF-16 needs 16-bit units");
  std::string out;
  out.reserve(units.size());
  const size_t n = units.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = uint16_t(units[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && uint16_t(units[i + 1]) >= 0xDC00 &&
        uint16_t(units[i + 1]) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(units[i + 1]) - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

inline std::u16string Utf16(std::string_view utf8) { return Utf16As<std::u16string>(utf8); }
inline std::string Utf8(std::u16string_view utf16) { return Utf8Of(utf16); }

#if WCHAR_MAX == 0xFFFF
// Windows' wide strings, which are UTF-16.
inline std::wstring Wide(std::string_view utf8) { return Utf16As<std::wstring>(utf8); }
inline std::string Narrow(std::wstring_view wide) { return Utf8Of(wide); }
#endif

}  // namespace qztext
