#include "plugin/script_params.h"

#include <cstddef>
#include <iterator>

#include "plugin/globals.h"
#include "plugin/host_api.h"
#include "settings/config.h"
#include "text/fourcc.h"

using qz_tone::FlagSetting;
using qz_tone::kFlagSettings;
using qz_tone::kNumericSettings;
using qz_tone::NumericSetting;

namespace {

void DisposeDescriptor(PIDescriptorParameters* p) {
  if (!p->descriptor) return;
  HandleProcs* hp = gFilterRecord->handleProcs;
  if (hp && hp->disposeProc) hp->disposeProc(p->descriptor);
}

}  // namespace

int16_t ReadScriptParams(uint8_t* displayDialog) {
  // The keys the filter asks for: the table's numbers, "Movy" (asked for
  // and refused when present, as the filter always has), the table's flags,
  // and the 0 that ends the list. The host may mark keys in this array as it
  // finds them: keep it writable and alive until the descriptor is closed.
  DescriptorKeyID keys[std::size(kNumericSettings) + 1 + std::size(kFlagSettings) + 1] = {};
  size_t n = 0;
  for (const NumericSetting& s : kNumericSettings) keys[n++] = s.key;
  keys[n++] = FourCC("Movy");
  for (const FlagSetting& s : kFlagSettings) keys[n++] = s.key;

  PIDescriptorParameters* p = gFilterRecord->descriptorParameters;
  if (!p) return -1;

  bool got = false;
  ReadDescriptorProcs* rp = p->readDescriptorProcs;
  PIReadDescriptor token = nullptr;
  if (rp && rp->openReadDescriptorProc) token = rp->openReadDescriptorProc(p->descriptor, keys);
  // A host may fill a suite only partly; a missing procedure reads as a host
  // error instead of a call through null.
  if (token && rp->getKeyProc) {
    OSErr err = noErr;
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    int32_t flags = 0;
    // The next key is fetched before the error test: after a failed key one
    // more key is fetched, and not processed, before the loop ends.
    while (rp->getKeyProc(token, &key, &type, &flags)) {
      if (err != noErr) break;
      got = true;
      bool numeric = false;
      for (const NumericSetting& s : kNumericSettings) {
        if (s.key != key) continue;
        numeric = true;
        int32_t v = 0;
        err = rp->getIntegerProc ? rp->getIntegerProc(token, &v) : OSErr(paramErr);
        if (err == noErr) config.*s.field = static_cast<uint32_t>(v);
      }
      bool flag = false;
      for (const FlagSetting& s : kFlagSettings) {
        if (s.key != key) continue;
        flag = true;
        Boolean b = 0;
        err = rp->getBooleanProc ? rp->getBooleanProc(token, &b) : OSErr(paramErr);
        if (err == noErr) config.*s.field = b;
      }
      if (!numeric && !flag) err = readErr;  // "Movy" included
    }
    if (err == readErr) got = false;
  }
  if (token) {
    if (rp->closeReadDescriptorProc) rp->closeReadDescriptorProc(token);
    DisposeDescriptor(p);
    p->descriptor = nullptr;
  }
  *displayDialog = p->playInfo == plugInDialogDisplay ? 1 : 0;
  return got ? 0 : -1;
}

int16_t WriteScriptParams() {
  PIDescriptorParameters* p = gFilterRecord->descriptorParameters;
  if (!p || !p->writeDescriptorProcs) return 0;
  WriteDescriptorProcs* wp = p->writeDescriptorProcs;
  if (!wp->openWriteDescriptorProc || !wp->closeWriteDescriptorProc) return 0;
  PIWriteDescriptor token = wp->openWriteDescriptorProc();
  if (!token) return 0;
  for (const NumericSetting& s : kNumericSettings)
    if (wp->putIntegerProc) wp->putIntegerProc(token, s.key, static_cast<int32_t>(config.*s.field));
  for (const FlagSetting& s : kFlagSettings)
    if (wp->putBooleanProc) wp->putBooleanProc(token, s.key, config.*s.field);
  DisposeDescriptor(p);
  Handle fresh = nullptr;
  wp->closeWriteDescriptorProc(token, &fresh);
  p->descriptor = fresh;
  p->recordInfo = plugInDialogOptional;
  return 0;
}
