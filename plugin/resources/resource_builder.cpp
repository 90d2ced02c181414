#include "plugin/resources/resource_builder.h"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "plugin/host_api.h"
#include "settings/config.h"
#include "text/fourcc.h"

using qz_tone::FlagSetting;
using qz_tone::kFlagSettings;
using qz_tone::kNumericSettings;
using qz_tone::NumericSetting;

// Both resources are read by hosts on little-endian Windows: every integer is
// stored least significant byte first. A four-character code is a 32-bit
// value whose first character is the most significant byte, so in the file
// its characters appear reversed ("8BIM" is stored as 4D 49 42 38, "MIB8").

namespace {

class ByteWriter {
 public:
  void Word(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
  }
  void Long(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(uint8_t(v >> shift));
  }
  void Code(uint32_t fourCC) { Long(fourCC); }
  void Byte(uint8_t v) { bytes_.push_back(v); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Chars(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  // Length byte, then the characters, no terminator.
  void Pascal(std::string_view s) {
    if (s.size() > 255) throw std::length_error("Pascal string longer than 255 characters");
    Byte(uint8_t(s.size()));
    Chars(s);
  }
  // The characters, then one zero byte.
  void CString(std::string_view s) {
    Chars(s);
    Byte(0);
  }
  size_t Size() const { return bytes_.size(); }
  void PatchLong(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t kVendor = FourCC("8BIM");  // the interface's own vendor code

// One property: vendor, key, ID 0, data length, data. The data length is
// known only once the data is written, so it is patched afterwards.
class Property {
 public:
  Property(ByteWriter& w, uint32_t key) : w_(w) {
    w_.Code(kVendor);
    w_.Code(key);
    w_.Long(0);  // property ID: 0 for every property of this list
    lengthAt_ = w_.Size();
    w_.Long(0);  // data length, patched by End()
    dataAt_ = w_.Size();
  }
  // For data that is or ends in a string: zero bytes up to the smallest
  // multiple of four strictly greater than the natural length. A natural
  // length that is already a multiple of four therefore gains four zeros.
  // Hosts step to the next property at data + roundup(length, 4); because the
  // padding is counted in the length, no further alignment bytes follow.
  void EndWithStringPadding() {
    const size_t natural = w_.Size() - dataAt_;
    w_.Zeros((natural / 4 + 1) * 4 - natural);
    End();
  }
  // For fixed-size data (kind, version, modes, filter cases): no padding.
  void End() { w_.PatchLong(lengthAt_, uint32_t(w_.Size() - dataAt_)); }

 private:
  ByteWriter& w_;
  size_t lengthAt_ = 0;
  size_t dataAt_ = 0;
};

constexpr std::string_view kMenuName = "Lines[PR]";
constexpr std::string_view kCategory = "Kemaro";
constexpr std::string_view kEntryPoint = "PluginMain";  // the library's one export
// The filter's unique scripting name: hosts tell recorded filter events apart by it.
constexpr std::string_view kScriptingName = "QUORRALSOFTWAREQZLINES";
constexpr uint32_t kEventCode = FourCC("lins");  // class, event and suite code alike
// The five image modes the filter is offered for, spelled as the host's
// enable-expression language expects. The text is kept exactly as the filter
// has always declared it, including the missing blank after "RGBMode,"; the
// expression's parser does not depend on blanks.
constexpr std::string_view kEnableExpression =
    "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)";

// Mode flags, most significant bit first: 0x80 bitmap, 0x40 grey scale,
// 0x20 indexed colour, 0x10 RGB, 0x08 CMYK, 0x04 HSL, 0x02 HSB, 0x01
// multichannel. Grey, RGB, CMYK, HSL and HSB: the modes of the expression.
constexpr uint8_t kModeFlags = 0x40 | 0x10 | 0x08 | 0x04 | 0x02;  // 0x5E

// The numeric setting at `place` of the terminology's own order.
const NumericSetting& NumericAtTerminologyPlace(int place) {
  for (const NumericSetting& s : kNumericSettings)
    if (s.terminologyOrder == place) return s;
  throw std::logic_error("settings table lacks a terminology place");
}

}  // namespace

std::vector<uint8_t> BuildPropertyList(uint32_t codeKey) {
  ByteWriter w;
  w.Word(1);  // signature word
  w.Long(0);  // property-list version
  w.Long(9);  // property count
  {
    Property p(w, FourCC("kind"));  // plug-in kind: a filter module
    w.Code(FourCC("8BFM"));
    p.End();
  }
  {
    Property p(w, FourCC("name"));  // name in the filter menu
    w.Pascal(kMenuName);            // 10 bytes, padded to 12
    p.EndWithStringPadding();
  }
  {
    Property p(w, FourCC("catg"));  // category: the filter submenu
    w.Pascal(kCategory);            // 7 bytes, padded to 8
    p.EndWithStringPadding();
  }
  {
    Property p(w, FourCC("vers"));  // interface version: major << 16 | minor
    w.Long(0x00010000);             // 1.0
    p.End();
  }
  {
    Property p(w, codeKey);  // entry point for this architecture
    w.CString(kEntryPoint);  // 11 bytes, padded to 12
    p.EndWithStringPadding();
  }
  {
    Property p(w, FourCC("hstm"));        // scripting terminology
    w.Long(0);                            // terminology version
    w.Code(kEventCode);                   // class code, equal to the terminology's event class
    w.Code(kEventCode);                   // event code, equal to the terminology's event ID
    w.Word(uint16_t(kPluginResourceId));  // ID of the terminology resource
    w.CString(kScriptingName);            // 37 bytes in all, padded to 40
    p.EndWithStringPadding();
  }
  {
    Property p(w, FourCC("mode"));  // supported image modes
    w.Byte(kModeFlags);
    w.Byte(0x00);  // duotone, Lab and the 16-bit modes: none supported
    w.Zeros(2);    // fill
    p.End();
  }
  {
    Property p(w, FourCC("enbl"));  // enable expression
    w.CString(kEnableExpression);   // 72 bytes, padded to 76
    p.EndWithStringPadding();
  }
  {
    // Filter case information: one record for each of the interface's seven
    // cases, in its order (flat image without and with selection, floating
    // selection, editable transparency without and with selection, protected
    // transparency without and with selection). Every case is treated alike:
    Property p(w, FourCC("fici"));
    for (int filterCase = 0; filterCase < 7; ++filterCase) {
      w.Byte(1);     // input: straight data, neither matted nor cleared
      w.Byte(1);     // output: straight data, taken unchanged
      w.Byte(0x04);  // flags: works on layer masks (bit 2) only; the host does not copy
                     // source to destination first (bit 0), the filter does not work on
                     // blank data (bit 1) and writes nothing outside the selection (bit 3)
      w.Byte(0);     // reserved
    }
    p.End();
  }
  return w.Take();
}

std::vector<uint8_t> BuildTerminology() {
  // Every field follows the previous one directly: no alignment byte is
  // stored anywhere, also not after a Pascal string of odd total length.
  ByteWriter w;
  w.Word(1);  // signature word
  w.Byte(1);  // major version
  w.Byte(0);  // minor version
  w.Word(0);  // language: English
  w.Word(0);  // script: Roman
  w.Word(1);  // suite count

  // The suite:
  w.Pascal("Kemaro");        // name
  w.Pascal("Kemaro Lines");  // description
  w.Code(kEventCode);        // suite code
  w.Word(1);                 // level
  w.Word(1);                 // version
  w.Word(1);                 // event count

  // The event:
  w.Pascal("Kemaro Lines");  // name
  w.Pascal("Kemaro Lines");  // description
  w.Code(kEventCode);        // event class
  w.Code(kEventCode);        // event ID

  // The reply: none.
  w.Code(FourCC("null"));  // type
  w.Pascal("");            // description: empty
  w.Word(0x0000);          // flags

  // The direct parameter: the image the event acts on.
  w.Code(FourCC("#ImR"));  // type: image reference
  w.Pascal("");            // description: empty
  w.Word(0xB000);          // flags: optional (bit 15), single item (bit 14 clear),
                           // enumerated (bit 13), changes the document's state (bit 12)

  // The six recorded parameters: the four numbers (in the terminology's own
  // order, the table's terminologyOrder), then the two options. Names,
  // descriptions and keys come from the settings table that the scripting
  // reader and writer use, so the terminology cannot name a key the
  // descriptor lacks.
  w.Word(uint16_t(std::size(kNumericSettings) + std::size(kFlagSettings)));  // parameter count
  for (int place = 0; place < int(std::size(kNumericSettings)); ++place) {
    const NumericSetting& s = NumericAtTerminologyPlace(place);
    w.Pascal(s.name);         // name
    w.Code(s.key);            // key: the descriptor key
    w.Code(typeInteger);      // type: 32-bit integer
    w.Pascal(s.description);  // description
    w.Word(0x0000);           // flags: required, single, not enumerated
  }
  for (const FlagSetting& s : kFlagSettings) {
    w.Pascal(s.name);
    w.Code(s.key);
    w.Code(typeBoolean);  // type: boolean
    w.Pascal(s.description);
    w.Word(0x0000);
  }

  w.Word(0);  // class count
  w.Word(0);  // comparison-operator count
  w.Word(0);  // enumeration count; nothing follows
  return w.Take();
}
