// The host's scripting descriptors: ordered lists of keyed values, as the
// action recorder stores a filter's settings.
//
// A descriptor handed to the plug-in lives in a host handle (see
// HostSession); the plug-in reads it through the read suite and records new
// ones through the write suite. For tests a value can carry a host error that
// the read suite answers instead of the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/host_api.h"

namespace qzhost {

struct DescriptorItem {
  DescriptorKeyID key = 0;
  DescriptorTypeID type = 0;  // typeInteger, typeBoolean or typeFloat
  int32_t integer = 0;
  Boolean boolean = 0;
  double real = 0;
  // Non-zero: the read suite's getter answers this error and stores nothing.
  OSErr readError = noErr;
};

class Descriptor {
 public:
  Descriptor& Integer(DescriptorKeyID key, int32_t v);
  Descriptor& Boolean(DescriptorKeyID key, ::Boolean v);
  Descriptor& Float(DescriptorKeyID key, double v);
  // A value whose getter fails with `err` (for example readErr or paramErr).
  Descriptor& Failing(DescriptorKeyID key, DescriptorTypeID type, OSErr err);

  const std::vector<DescriptorItem>& Items() const { return items_; }
  std::vector<DescriptorItem>& Items() { return items_; }
  bool Empty() const { return items_.empty(); }

  // The first item with `key`, if any.
  const DescriptorItem* Find(DescriptorKeyID key) const;
  std::optional<int32_t> GetInteger(DescriptorKeyID key) const;
  std::optional<::Boolean> GetBoolean(DescriptorKeyID key) const;

  // The keys in order, as four-character text ("Lins Rate ...").
  std::string KeyList() const;

  bool operator==(const Descriptor&) const = default;

 private:
  std::vector<DescriptorItem> items_;
};

bool operator==(const DescriptorItem& a, const DescriptorItem& b);

// "Lins" from 0x4C696E73; non-printable bytes as '?'.
std::string FourCCText(uint32_t code);

}  // namespace qzhost
