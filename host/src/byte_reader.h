// A bounds-checked little-endian reader over bytes that come from outside
// (a plug-in's resources). Every read checks the remaining length first; a
// failed read leaves the reader in the failed state and returns zero, so a
// parser can read a whole record and test ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qzhost {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  // Offset of the first read that did not fit, for error messages.
  size_t failedAt() const { return failedAt_; }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    const uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                       (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  // One length byte, then that many characters.
  std::string PascalString() {
    const uint8_t n = U8();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Characters up to a zero byte, which must lie inside the data.
  std::string CString() {
    if (!ok_) return {};
    for (size_t i = pos_; i < size_; ++i) {
      if (data_[i] != 0) continue;
      std::string s(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
      pos_ = i + 1;
      return s;
    }
    Fail();
    return {};
  }
  const uint8_t* Bytes(size_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  void Skip(size_t n) { Bytes(n); }

 private:
  bool Need(size_t n) {
    if (!ok_) return false;
    if (n > size_ - pos_) {
      Fail();
      return false;
    }
    return true;
  }
  void Fail() {
    if (ok_) failedAt_ = pos_;
    ok_ = false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t failedAt_ = 0;
  bool ok_ = true;
};

}  // namespace qzhost
