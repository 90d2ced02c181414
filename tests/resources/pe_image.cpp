#include "pe_image.h"

#include <utility>

#include "text/utf.h"

namespace {

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}

  bool Has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  uint16_t U16(uint64_t at) const { return Has(at, 2) ? uint16_t(b_[at] | b_[at + 1] << 8) : 0; }
  uint32_t U32(uint64_t at) const {
    return Has(at, 4) ? uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 |
                            uint32_t(b_[at + 3]) << 24
                      : 0;
  }

  struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
  };
  std::vector<Section> sections;

  // File offset of a relative virtual address, if it lies in a section's data.
  std::optional<uint64_t> Offset(uint32_t rva) const {
    for (const Section& s : sections) {
      const uint64_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
        const uint64_t delta = rva - s.virtualAddress;
        if (delta >= s.rawSize) return std::nullopt;  // in the zero-filled tail
        return uint64_t(s.rawOffset) + delta;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> CString(uint32_t rva) const {
    const auto at = Offset(rva);
    if (!at) return std::nullopt;
    std::string s;
    for (uint64_t i = *at; i < b_.size(); ++i) {
      if (b_[i] == 0) return s;
      s.push_back(char(b_[i]));
    }
    return std::nullopt;  // unterminated
  }

 private:
  const std::vector<uint8_t>& b_;
};

// The headers every reader needs: the data directories and the sections.
struct Headers {
  uint16_t machine = 0;
  std::vector<std::pair<uint32_t, uint32_t>> directories;  // address, size

  std::pair<uint32_t, uint32_t> Directory(uint32_t index) const {
    return index < directories.size() ? directories[index] : std::pair<uint32_t, uint32_t>{0, 0};
  }
};

// Fills h and r.sections, or returns the reason the headers are malformed.
const char* ReadHeaders(const std::vector<uint8_t>& file, Reader& r, Headers& h) {
  if (!r.Has(0, 64) || file[0] != 'M' || file[1] != 'Z') return "no MZ header";
  const uint32_t pe = r.U32(0x3C);
  if (!r.Has(pe, 24) || r.U32(pe) != 0x00004550) return "no PE signature";

  h.machine = r.U16(pe + 4);
  const uint16_t sectionCount = r.U16(pe + 6);
  const uint16_t optionalSize = r.U16(pe + 20);
  const uint64_t optional = pe + 24;
  if (!r.Has(optional, optionalSize) || optionalSize < 2) return "truncated optional header";
  const uint16_t magic = r.U16(optional);
  uint64_t directories;  // the data directory table inside the optional header
  if (magic == 0x10B)
    directories = 96;  // PE32
  else if (magic == 0x20B)
    directories = 112;  // PE32+
  else
    return "unknown optional header magic";
  if (optionalSize < directories) return "optional header lacks its directories";
  const uint32_t directoryCount = r.U32(optional + directories - 4);
  if (optionalSize < directories + uint64_t(directoryCount) * 8)
    return "directories exceed the header";
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const uint64_t at = optional + directories + uint64_t(i) * 8;
    h.directories.emplace_back(r.U32(at), r.U32(at + 4));
  }

  const uint64_t table = optional + optionalSize;
  if (!r.Has(table, uint64_t(sectionCount) * 40)) return "truncated section table";
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = table + uint64_t(i) * 40;
    Reader::Section s{r.U32(at + 12), r.U32(at + 8), r.U32(at + 20), r.U32(at + 16)};
    if (!r.Has(s.rawOffset, s.rawSize)) return "section data outside the file";
    r.sections.push_back(s);
  }
  return nullptr;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::vector<uint8_t>& file, std::string* why) {
  Reader r(file);
  auto fail = [&](const char* reason) {
    *why = reason;
    return std::nullopt;
  };
  Headers h;
  if (const char* reason = ReadHeaders(file, r, h)) return fail(reason);
  PeImage image;
  image.machine = h.machine;
  auto directory = [&](uint32_t index) { return h.Directory(index); };

  // Import directory (1): 20-byte descriptors, the DLL name's address at
  // offset 12, ended by a descriptor of zeros.
  if (const auto [rva, size] = directory(1); rva != 0 && size != 0) {
    const auto at = r.Offset(rva);
    if (!at) return fail("import directory outside the sections");
    for (uint64_t d = *at;; d += 20) {
      if (!r.Has(d, 20)) return fail("unterminated import directory");
      const uint32_t nameRva = r.U32(d + 12);
      if (nameRva == 0 && r.U32(d + 16) == 0) break;
      const auto name = r.CString(nameRva);
      if (!name) return fail("bad imported DLL name");
      image.importedDlls.push_back(*name);
    }
  }

  // Delay-load directory (13): 32-byte descriptors, the name at offset 4.
  if (const auto [rva, size] = directory(13); rva != 0 && size != 0) {
    const auto at = r.Offset(rva);
    if (!at) return fail("delay-load directory outside the sections");
    for (uint64_t d = *at;; d += 32) {
      if (!r.Has(d, 32)) return fail("unterminated delay-load directory");
      const uint32_t nameRva = r.U32(d + 4);
      if (nameRva == 0) break;
      const auto name = r.CString(nameRva);
      if (!name) return fail("bad delay-loaded DLL name");
      image.delayLoadedDlls.push_back(*name);
    }
  }

  // Export directory (0): name at 12, function count at 20, name count at
  // 24, the table of name addresses at 32.
  if (const auto [rva, size] = directory(0); rva != 0 && size != 0) {
    const auto at = r.Offset(rva);
    if (!at || !r.Has(*at, 40)) return fail("export directory outside the sections");
    image.hasExportDirectory = true;
    const auto name = r.CString(r.U32(*at + 12));
    if (!name) return fail("bad export directory name");
    image.exportDirectoryName = *name;
    image.exportedFunctionCount = r.U32(*at + 20);
    const uint32_t nameCount = r.U32(*at + 24);
    const auto names = r.Offset(r.U32(*at + 32));
    if (nameCount != 0 && (!names || !r.Has(*names, uint64_t(nameCount) * 4)))
      return fail("export name table outside the sections");
    for (uint32_t i = 0; i < nameCount; ++i) {
      const auto exported = r.CString(r.U32(*names + i * 4));
      if (!exported) return fail("bad export name");
      image.exportedNames.push_back(*exported);
    }
  }
  return image;
}

// The resource directory (2) is a tree of three levels (type, name,
// language) of 16-byte directories, each followed by 8-byte entries: the
// name or ID, and the offset of a subdirectory (high bit set) or of a
// 16-byte data entry (the data's address and size). Offsets are relative to
// the start of the tree.
//
// The version resource is a tree of blocks, each: uint16 length (of the
// whole block), uint16 value length (bytes for binary values, UTF-16 units
// for text), uint16 type (0 binary, 1 text), the key in UTF-16 ending in
// zero, padding to 4 bytes, the value, padding to 4 bytes, the children up
// to the block's end. Alignment counts from the start of the resource data.
namespace {

struct Block {
  uint64_t begin = 0, end = 0;  // within the resource data
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  uint64_t value = 0;     // where the value starts
  uint64_t children = 0;  // where the children start
};

class VersionReader {
 public:
  explicit VersionReader(const std::vector<uint8_t>& d) : r_(d), size_(d.size()) {}

  // The block at `at`, which must end by `limit`.
  std::optional<Block> At(uint64_t at, uint64_t limit) const {
    if (limit > size_ || !r_.Has(at, 6) || at + 6 > limit) return std::nullopt;
    Block b;
    b.begin = at;
    const uint16_t length = r_.U16(at);
    b.valueLength = r_.U16(at + 2);
    b.type = r_.U16(at + 4);
    if (length < 6 || at + length > limit) return std::nullopt;
    b.end = at + length;
    uint64_t p = at + 6;
    for (;; p += 2) {
      if (p + 2 > b.end) return std::nullopt;  // unterminated key
      const char16_t c = char16_t(r_.U16(p));
      if (c == 0) break;
      b.key.push_back(c);
    }
    b.value = Align(p + 2);
    if (b.value > b.end) return std::nullopt;
    uint64_t valueBytes = b.type == 1 ? uint64_t(b.valueLength) * 2 : b.valueLength;
    if (valueBytes > b.end - b.value) {
      // Some writers count a text value in bytes rather than units: a text
      // ends with its block. A binary value past its block is malformed.
      if (b.type != 1) return std::nullopt;
      valueBytes = b.end - b.value;
    }
    b.children = Align(b.value + valueBytes);
    if (b.children > b.end) b.children = b.end;
    return b;
  }

  std::vector<Block> Children(const Block& parent, bool* ok) const {
    std::vector<Block> out;
    for (uint64_t p = parent.children; p < parent.end;) {
      const auto child = At(p, parent.end);
      if (!child) {
        *ok = false;
        return out;
      }
      out.push_back(*child);
      p = Align(child->end);
    }
    return out;
  }

  // A text value: UTF-16 up to its zero or the end of its block, as UTF-8.
  std::string Text(const Block& b) const {
    std::u16string units;
    for (uint64_t p = b.value; p + 2 <= b.end; p += 2) {
      const char16_t c = char16_t(r_.U16(p));
      if (c == 0) break;
      units.push_back(c);
    }
    return qztext::Utf8(units);
  }

  uint32_t U32(uint64_t at) const { return r_.U32(at); }

 private:
  static uint64_t Align(uint64_t p) { return (p + 3) & ~uint64_t(3); }

  Reader r_;
  uint64_t size_;
};

}  // namespace

std::optional<std::string> PeVersionInfo::String(const std::string& key) const {
  for (const auto& [k, v] : strings)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<PeVersionInfo> ReadPeVersionInfo(const std::vector<uint8_t>& file, std::string* why) {
  Reader r(file);
  auto fail = [&](const char* reason) {
    *why = reason;
    return std::nullopt;
  };
  Headers h;
  if (const char* reason = ReadHeaders(file, r, h)) return fail(reason);
  const auto [treeRva, treeSize] = h.Directory(2);
  if (treeRva == 0 || treeSize == 0) return fail("no version resource");  // no resources at all
  const auto tree = r.Offset(treeRva);
  if (!tree) return fail("resource directory outside the sections");

  // Entry `id` of the directory at `dir` (relative to the tree), or with id
  // 0 the first entry with a numeric ID. Returns the entry's offset field.
  auto find = [&](uint32_t dir, uint32_t id, uint32_t* foundId) -> std::optional<uint32_t> {
    const uint64_t at = *tree + dir;
    if (!r.Has(at, 16)) return std::nullopt;
    const uint32_t named = r.U16(at + 12), ids = r.U16(at + 14);
    if (!r.Has(at + 16, (uint64_t(named) + ids) * 8)) return std::nullopt;
    for (uint32_t i = named; i < named + ids; ++i) {
      const uint64_t e = at + 16 + uint64_t(i) * 8;
      const uint32_t entryId = r.U32(e);
      if (id == 0 || entryId == id) {
        if (foundId) *foundId = entryId;
        return r.U32(e + 4);
      }
    }
    return std::nullopt;
  };
  constexpr uint32_t kSubdirectory = 0x80000000u;
  const auto types = find(0, 16, nullptr);  // RT_VERSION
  if (!types) return fail("no version resource");
  if (!(*types & kSubdirectory)) return fail("malformed resource directory");
  const auto names = find(*types & ~kSubdirectory, 0, nullptr);
  if (!names || !(*names & kSubdirectory)) return fail("malformed resource directory");
  uint32_t language = 0;
  const auto data = find(*names & ~kSubdirectory, 0, &language);
  if (!data || (*data & kSubdirectory)) return fail("malformed resource directory");
  if (!r.Has(*tree + *data, 16)) return fail("resource data entry outside the file");
  const uint32_t dataRva = r.U32(*tree + *data), dataSize = r.U32(*tree + *data + 4);
  const auto dataAt = r.Offset(dataRva);
  if (!dataAt || !r.Has(*dataAt, dataSize)) return fail("version resource outside the sections");
  const std::vector<uint8_t> bytes(file.begin() + std::ptrdiff_t(*dataAt),
                                   file.begin() + std::ptrdiff_t(*dataAt + dataSize));

  VersionReader v(bytes);
  const auto root = v.At(0, bytes.size());
  if (!root || qztext::Utf8(root->key) != "VS_VERSION_INFO")
    return fail("malformed version resource");
  if (root->valueLength < 52 || v.U32(root->value) != 0xFEEF04BDu)
    return fail("version resource without its fixed part");
  PeVersionInfo info;
  info.language = uint16_t(language);
  auto halves = [&](uint64_t at) {
    const uint32_t ms = v.U32(at), ls = v.U32(at + 4);
    return std::array<uint16_t, 4>{uint16_t(ms >> 16), uint16_t(ms), uint16_t(ls >> 16),
                                   uint16_t(ls)};
  };
  info.fileVersion = halves(root->value + 8);
  info.productVersion = halves(root->value + 16);
  info.fileFlags = v.U32(root->value + 28);
  info.fileOs = v.U32(root->value + 32);
  info.fileType = v.U32(root->value + 36);

  bool ok = true;
  for (const Block& group : v.Children(*root, &ok)) {
    const std::string key = qztext::Utf8(group.key);
    if (key == "StringFileInfo") {
      const auto tables = v.Children(group, &ok);
      if (tables.empty() || !info.stringTable.empty()) continue;
      info.stringTable = qztext::Utf8(tables[0].key);
      for (const Block& s : v.Children(tables[0], &ok))
        info.strings.emplace_back(qztext::Utf8(s.key), v.Text(s));
    } else if (key == "VarFileInfo") {
      for (const Block& var : v.Children(group, &ok)) {
        if (qztext::Utf8(var.key) != "Translation") continue;
        for (uint64_t p = var.value; p + 4 <= var.value + var.valueLength; p += 4)
          info.translations.push_back(v.U32(p));
      }
    }
  }
  if (!ok) return fail("malformed block in the version resource");
  return info;
}
