// Fuzz target: the readers of a plug-in's property list and terminology,
// which take the bytes of any module given on the command line. The first
// byte picks the reader; AddressSanitizer sees any read past the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qzhost/aete.h"
#include "qzhost/pipl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact copy, so that a read past the end is past an allocation.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  std::string error;
  if (data[0] & 1) {
    qzhost::AeteInfo aete;
    if (!qzhost::ParseAete(bytes.data(), bytes.size(), aete, error) && error.empty()) std::abort();
  } else {
    qzhost::PiplInfo pipl;
    if (!qzhost::ParsePipl(bytes.data(), bytes.size(), pipl, error) && error.empty()) std::abort();
  }
  return 0;
}
