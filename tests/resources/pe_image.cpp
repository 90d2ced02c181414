#include "pe_image.h"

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

}  // namespace

std::optional<PeImage> ReadPeImage(const std::vector<uint8_t>& file, std::string* why) {
  Reader r(file);
  auto fail = [&](const char* reason) {
    *why = reason;
    return std::nullopt;
  };
  if (!r.Has(0, 64) || file[0] != 'M' || file[1] != 'Z') return fail("no MZ header");
  const uint32_t pe = r.U32(0x3C);
  if (!r.Has(pe, 24) || r.U32(pe) != 0x00004550) return fail("no PE signature");

  PeImage image;
  image.machine = r.U16(pe + 4);
  const uint16_t sectionCount = r.U16(pe + 6);
  const uint16_t optionalSize = r.U16(pe + 20);
  const uint64_t optional = pe + 24;
  if (!r.Has(optional, optionalSize) || optionalSize < 2) return fail("truncated optional header");
  const uint16_t magic = r.U16(optional);
  uint64_t directories;  // the data directory table inside the optional header
  if (magic == 0x10B)
    directories = 96;  // PE32
  else if (magic == 0x20B)
    directories = 112;  // PE32+
  else
    return fail("unknown optional header magic");
  if (optionalSize < directories) return fail("optional header lacks its directories");
  const uint32_t directoryCount = r.U32(optional + directories - 4);
  if (optionalSize < directories + uint64_t(directoryCount) * 8)
    return fail("directories exceed the header");
  auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
    if (index >= directoryCount) return {0, 0};
    const uint64_t at = optional + directories + index * 8;
    return {r.U32(at), r.U32(at + 4)};
  };

  const uint64_t table = optional + optionalSize;
  if (!r.Has(table, uint64_t(sectionCount) * 40)) return fail("truncated section table");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = table + i * 40;
    Reader::Section s{r.U32(at + 12), r.U32(at + 8), r.U32(at + 20), r.U32(at + 16)};
    if (!r.Has(s.rawOffset, s.rawSize)) return fail("section data outside the file");
    r.sections.push_back(s);
  }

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
