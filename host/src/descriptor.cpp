#include "qzhost/descriptor.h"

#include <cstdio>

namespace qzhost {

Descriptor& Descriptor::Integer(DescriptorKeyID key, int32_t v) {
  DescriptorItem i;
  i.key = key;
  i.type = typeInteger;
  i.integer = v;
  items_.push_back(i);
  return *this;
}

Descriptor& Descriptor::Boolean(DescriptorKeyID key, ::Boolean v) {
  DescriptorItem i;
  i.key = key;
  i.type = typeBoolean;
  i.boolean = v;
  items_.push_back(i);
  return *this;
}

Descriptor& Descriptor::Float(DescriptorKeyID key, double v) {
  DescriptorItem i;
  i.key = key;
  i.type = typeFloat;
  i.real = v;
  items_.push_back(i);
  return *this;
}

Descriptor& Descriptor::Failing(DescriptorKeyID key, DescriptorTypeID type, OSErr err) {
  DescriptorItem i;
  i.key = key;
  i.type = type;
  i.readError = err;
  items_.push_back(i);
  return *this;
}

const DescriptorItem* Descriptor::Find(DescriptorKeyID key) const {
  for (const DescriptorItem& i : items_)
    if (i.key == key) return &i;
  return nullptr;
}

std::optional<int32_t> Descriptor::GetInteger(DescriptorKeyID key) const {
  const DescriptorItem* i = Find(key);
  if (!i || i->type != typeInteger) return std::nullopt;
  return i->integer;
}

std::optional<::Boolean> Descriptor::GetBoolean(DescriptorKeyID key) const {
  const DescriptorItem* i = Find(key);
  if (!i || i->type != typeBoolean) return std::nullopt;
  return i->boolean;
}

std::string Descriptor::KeyList() const {
  std::string s;
  for (const DescriptorItem& i : items_) {
    if (!s.empty()) s += ' ';
    s += FourCCText(i.key);
  }
  return s;
}

bool operator==(const DescriptorItem& a, const DescriptorItem& b) {
  return a.key == b.key && a.type == b.type && a.integer == b.integer && a.boolean == b.boolean &&
         a.real == b.real && a.readError == b.readError;
}

std::string FourCCText(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned c = (code >> shift) & 0xFF;
    if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s;
}

}  // namespace qzhost
