#include "module_format.h"

#include <cstddef>

namespace qzhost {

namespace {

uint64_t Le(const std::vector<uint8_t>& b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[size_t(at) + size_t(i)];
  return v;
}

std::string Truncated(uint64_t size, uint64_t needed) {
  return "the file is truncated or damaged: it has " + std::to_string(size) +
         " bytes, its headers describe at least " + std::to_string(needed);
}

// The ELF machine (e_machine) of this program's build, and the names of
// those a module may be built for instead.
#if defined(__x86_64__)
constexpr uint64_t kElfMachine = 62;
#elif defined(__i386__)
constexpr uint64_t kElfMachine = 3;
#elif defined(__aarch64__)
constexpr uint64_t kElfMachine = 183;
#elif defined(__arm__)
constexpr uint64_t kElfMachine = 40;
#elif defined(__riscv)
constexpr uint64_t kElfMachine = 243;
#else
constexpr uint64_t kElfMachine = 0;  // not known here: the loader decides
#endif

std::string ElfMachineName(uint64_t machine) {
  switch (machine) {
    case 3:
      return "32-bit x86";
    case 62:
      return "x86-64";
    case 40:
      return "32-bit ARM";
    case 183:
      return "64-bit ARM";
    case 243:
      return "RISC-V";
    case 8:
      return "MIPS";
    case 20:
      return "32-bit PowerPC";
    case 21:
      return "64-bit PowerPC";
    case 22:
      return "IBM S/390";
    case 2:
      return "SPARC";
    case 43:
      return "64-bit SPARC";
    case 258:
      return "LoongArch";
    default:
      return "machine number " + std::to_string(machine);
  }
}

std::string ElfProblem(const std::vector<uint8_t>& b) {
  const uint64_t size = b.size();
  if (size < 16 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
    return "not a shared object (no ELF header)";
  const bool wide = b[4] == 2;
  if (b[4] != (sizeof(void*) == 8 ? 2 : 1))
    return std::string("built for ") + (wide ? "64-bit" : "32-bit") + " programs, not for this " +
           (sizeof(void*) == 8 ? "64-bit" : "32-bit") + " one";
  if (b[5] != 1) return "not a little-endian shared object";
  const uint64_t header = wide ? 64 : 52;
  if (size < header) return Truncated(size, header);
  if (Le(b, 16, 2) != 3) return "not a shared object (an ELF file of another type)";
  if (const uint64_t machine = Le(b, 18, 2); kElfMachine && machine != kElfMachine)
    return "built for another machine (" + ElfMachineName(machine) + "), not for this " +
           ElfMachineName(kElfMachine) + " program";
  const uint64_t phoff = wide ? Le(b, 32, 8) : Le(b, 28, 4);
  const uint64_t shoff = wide ? Le(b, 40, 8) : Le(b, 32, 4);
  const uint64_t phentsize = Le(b, wide ? 54 : 42, 2), phnum = Le(b, wide ? 56 : 44, 2);
  const uint64_t shentsize = Le(b, wide ? 58 : 46, 2), shnum = Le(b, wide ? 60 : 48, 2);
  if (phnum == 0 || phentsize < (wide ? 56u : 32u)) return "damaged ELF header";
  if (phoff > size || phnum * phentsize > size - phoff)
    return Truncated(size, phoff + phnum * phentsize);
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t p = phoff + i * phentsize;
    if (Le(b, p, 4) != 1) continue;  // only loaded segments are mapped from the file
    const uint64_t offset = wide ? Le(b, p + 8, 8) : Le(b, p + 4, 4);
    const uint64_t filesz = wide ? Le(b, p + 32, 8) : Le(b, p + 16, 4);
    if (offset > size || filesz > size - offset) return Truncated(size, offset + filesz);
  }
  if (shnum && (shoff > size || shnum * shentsize > size - shoff))
    return Truncated(size, shoff + shnum * shentsize);
  return {};
}

std::string PeProblem(const std::vector<uint8_t>& b) {
  const uint64_t size = b.size();
  if (size < 64 || b[0] != 'M' || b[1] != 'Z') return "not a Windows module (no MZ header)";
  const uint64_t pe = Le(b, 0x3C, 4);
  if (pe > size || size - pe < 24) return Truncated(size, pe + 24);
  if (b[size_t(pe)] != 'P' || b[size_t(pe) + 1] != 'E' || b[size_t(pe) + 2] || b[size_t(pe) + 3])
    return "not a Windows module (no PE header)";
  const uint64_t machine = Le(b, pe + 4, 2);
  const uint64_t ours = sizeof(void*) == 8 ? 0x8664 : 0x14C;
  if (machine != ours)
    return std::string("built for another machine (") +
           (machine == 0x8664  ? "64-bit x86"
            : machine == 0x14C ? "32-bit x86"
                               : "not x86") +
           "), not for this " + (sizeof(void*) == 8 ? "64-bit" : "32-bit") + " program";
  if ((Le(b, pe + 22, 2) & 0x2000) == 0) return "not a DLL (a Windows program)";
  const uint64_t sections = Le(b, pe + 6, 2);
  const uint64_t table = pe + 24 + Le(b, pe + 20, 2);
  if (table > size || sections * 40 > size - table) return Truncated(size, table + sections * 40);
  for (uint64_t i = 0; i < sections; ++i) {
    const uint64_t s = table + i * 40;
    const uint64_t raw = Le(b, s + 16, 4), pointer = Le(b, s + 20, 4);
    if (raw && (pointer > size || raw > size - pointer)) return Truncated(size, pointer + raw);
  }
  // The symbol table and its string table, which builds with symbols keep
  // at the end of the file: a cut there shows nowhere else.
  const uint64_t symbols = Le(b, pe + 12, 4), count = Le(b, pe + 16, 4);
  if (symbols) {
    const uint64_t strings = symbols + count * 18;
    if (symbols > size || count * 18 > size - symbols || size - strings < 4)
      return Truncated(size, strings + 4);
    const uint64_t length = Le(b, strings, 4);
    if (length > size - strings) return Truncated(size, strings + length);
  }
  return {};
}

// The file offset of relative virtual address `rva`, through the section
// table, when the file holds `length` bytes there.
bool PeOffset(const std::vector<uint8_t>& b, uint64_t rva, uint64_t length, uint64_t& offset) {
  const uint64_t size = b.size();
  const uint64_t pe = Le(b, 0x3C, 4);
  const uint64_t sections = Le(b, pe + 6, 2);
  const uint64_t table = pe + 24 + Le(b, pe + 20, 2);
  for (uint64_t i = 0; i < sections; ++i) {
    const uint64_t s = table + i * 40;
    const uint64_t va = Le(b, s + 12, 4), raw = Le(b, s + 16, 4), pointer = Le(b, s + 20, 4);
    if (rva < va || rva - va >= raw || length > raw - (rva - va)) continue;
    offset = pointer + (rva - va);
    return offset <= size && length <= size - offset;
  }
  return false;
}

}  // namespace

bool PeExportsName(const std::vector<uint8_t>& b, std::string_view name) {
  if (!PeProblem(b).empty()) return false;
  const uint64_t pe = Le(b, 0x3C, 4);
  const uint64_t optional = pe + 24, optionalSize = Le(b, pe + 20, 2);
  if (optionalSize < 2 || optional + optionalSize > b.size()) return false;
  const uint64_t magic = Le(b, optional, 2);
  const uint64_t countAt = magic == 0x20B ? 108 : 92, dirs = countAt + 4;
  if ((magic != 0x10B && magic != 0x20B) || optionalSize < dirs + 8) return false;
  if (Le(b, optional + countAt, 4) < 1) return false;
  const uint64_t exportRva = Le(b, optional + dirs, 4);
  uint64_t dir = 0;
  if (!exportRva || !PeOffset(b, exportRva, 40, dir)) return false;
  const uint64_t names = Le(b, dir + 24, 4), namesRva = Le(b, dir + 32, 4);
  uint64_t table = 0;
  if (names > b.size() / 4 || !PeOffset(b, namesRva, names * 4, table)) return false;
  for (uint64_t i = 0; i < names; ++i) {
    uint64_t at = 0;
    if (!PeOffset(b, Le(b, table + i * 4, 4), name.size() + 1, at)) continue;
    if (std::string_view(reinterpret_cast<const char*>(b.data()) + at, name.size()) == name &&
        b[size_t(at + name.size())] == 0)
      return true;
  }
  return false;
}

std::string ModuleFileProblem(const std::vector<uint8_t>& bytes, ModuleFormat format) {
  if (bytes.empty()) return "the file is empty";
  return format == ModuleFormat::Elf ? ElfProblem(bytes) : PeProblem(bytes);
}

}  // namespace qzhost
