#include "qzhost/aete.h"

#include <cstdio>
#include <utility>

#include "byte_reader.h"

namespace qzhost {

namespace {

bool Fail(const ByteReader& r, const std::string& what, std::string& error) {
  error = "the terminology ends inside " + what + " (at byte " + std::to_string(r.failedAt()) + ")";
  return false;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool ParseAete(const uint8_t* data, size_t size, AeteInfo& out, std::string& error) {
  out = AeteInfo{};
  ByteReader r(data, size);
  out.signature = r.U16();
  out.majorVersion = r.U8();
  out.minorVersion = r.U8();
  out.language = r.U16();
  out.script = r.U16();
  const uint16_t suites = r.U16();
  if (!r.ok()) return Fail(r, "its header", error);
  if (out.signature != 1) {
    error = "the terminology's signature is " + std::to_string(out.signature) + ", not 1";
    return false;
  }
  for (uint16_t s = 0; s < suites; ++s) {
    AeteSuite suite;
    suite.name = r.PascalString();
    suite.description = r.PascalString();
    suite.code = r.U32();
    suite.level = r.U16();
    suite.version = r.U16();
    const uint16_t events = r.U16();
    if (!r.ok()) return Fail(r, "suite " + std::to_string(s + 1), error);
    for (uint16_t e = 0; e < events; ++e) {
      AeteEvent ev;
      ev.name = r.PascalString();
      ev.description = r.PascalString();
      ev.eventClass = r.U32();
      ev.eventId = r.U32();
      ev.replyType = r.U32();
      ev.replyDescription = r.PascalString();
      ev.replyFlags = r.U16();
      ev.directType = r.U32();
      ev.directDescription = r.PascalString();
      ev.directFlags = r.U16();
      const uint16_t params = r.U16();
      if (!r.ok()) return Fail(r, "event " + std::to_string(e + 1), error);
      for (uint16_t p = 0; p < params; ++p) {
        AeteParameter par;
        par.name = r.PascalString();
        par.key = r.U32();
        par.type = r.U32();
        par.description = r.PascalString();
        par.flags = r.U16();
        if (!r.ok()) return Fail(r, "parameter " + std::to_string(p + 1), error);
        ev.parameters.push_back(std::move(par));
      }
      suite.events.push_back(std::move(ev));
    }
    suite.classCount = r.U16();
    if (r.ok() && suite.classCount == 0) {
      suite.comparisonCount = r.U16();
      if (r.ok() && *suite.comparisonCount == 0) suite.enumerationCount = r.U16();
    }
    if (!r.ok()) return Fail(r, "the counts after the events", error);
    out.suites.push_back(std::move(suite));
    // The lists behind a nonzero count are not decoded, so nothing after
    // them can be found either.
    const AeteSuite& last = out.suites.back();
    if (last.classCount != 0 || last.comparisonCount != 0 || last.enumerationCount != 0) break;
  }
  out.trailingBytes = r.remaining();
  return true;
}

const AeteParameter* FindAeteParameter(const AeteInfo& aete, const std::string& nameOrKey) {
  for (const AeteSuite& s : aete.suites)
    for (const AeteEvent& e : s.events)
      for (const AeteParameter& p : e.parameters)
        if (EqualsIgnoringCase(p.name, nameOrKey)) return &p;
  if (nameOrKey.size() != 4) return nullptr;
  const uint32_t key = (uint32_t(uint8_t(nameOrKey[0])) << 24) |
                       (uint32_t(uint8_t(nameOrKey[1])) << 16) |
                       (uint32_t(uint8_t(nameOrKey[2])) << 8) | uint32_t(uint8_t(nameOrKey[3]));
  for (const AeteSuite& s : aete.suites)
    for (const AeteEvent& e : s.events)
      for (const AeteParameter& p : e.parameters)
        if (p.key == key) return &p;
  return nullptr;
}

std::string AeteFlagsText(uint16_t flags) {
  // Most significant bit first: optional, list, enumerated, changes state.
  std::string s = (flags & 0x8000) ? "optional" : "required";
  s += (flags & 0x4000) ? ", list" : ", single";
  if (flags & 0x2000) s += ", enumerated";
  if (flags & 0x1000) s += ", changes state";
  return s;
}

}  // namespace qzhost
