// The host callbacks: plain C functions with the interface's calling
// convention. They carry no user data, so each reaches the current session
// through CurrentImpl(). Nothing thrown may cross back into the plug-in:
// every body catches.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "qzhost/document.h"
#include "qzhost/session.h"
#include "session_impl.h"

namespace qzhost {

namespace {

template <typename R, typename F>
R Guarded(R fallback, F&& body) {
  HostSession::Impl* s = CurrentImpl();
  if (!s) return fallback;
  if (std::this_thread::get_id() != s->callThread) {
    ++s->foreignThreadCalls;
    return fallback;
  }
  try {
    return body(*s);
  } catch (...) {
    try {
      s->Problem("a host callback failed inside the host");
    } catch (...) {
    }
    return fallback;
  }
}

// ---- abort, progress, advanceState ----------------------------------------

Boolean PS_CALLBACK AbortProcImpl() {
  return Guarded<Boolean>(0, [](HostSession::Impl& s) {
    ++s.abortCalls;
    Boolean stop = s.options.abortAtCall > 0 && s.abortCalls >= s.options.abortAtCall;
    if (s.options.abortRequested && s.options.abortRequested()) stop = 1;
    s.Event(HostCall::Abort, 0, s.abortCalls, 0, stop);
    return stop;
  });
}

void PS_CALLBACK ProgressProcImpl(int32_t done, int32_t total) {
  Guarded<int>(0, [&](HostSession::Impl& s) {
    s.Event(HostCall::Progress, 0, done, total);
    if (s.options.progressObserver) s.options.progressObserver(done, total);
    return 0;
  });
}

OSErr PS_CALLBACK AdvanceStateImpl() {
  return Guarded<OSErr>(paramErr, [](HostSession::Impl& s) {
    const OSErr err = s.Deliver(Delivery::When::AdvanceState);
    s.Event(HostCall::AdvanceState, 0, 0, 0, err);
    return err;
  });
}

// ---- displayPixels, colorServices ------------------------------------------

OSErr PS_CALLBACK DisplayPixelsImpl(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                                    int32_t dstCol, void* context) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) {
    const OSErr err = s.DisplayPixels(source, srcRect, dstRow, dstCol, context);
    s.Event(HostCall::DisplayPixels, 0, dstRow, dstCol, err);
    return err;
  });
}

OSErr PS_CALLBACK ColorServicesImpl(ColorServicesInfo* info) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) -> OSErr {
    if (!info) {
      s.Event(HostCall::ColorServices, 0, 0, 0, paramErr);
      return paramErr;
    }
    s.colorRequests.push_back(*info);
    OSErr err = noErr;
    // A host reads the record by its own size; a shorter one is refused.
    if (info->infoSize < int32_t(sizeof(ColorServicesInfo))) {
      err = paramErr;
    } else if (info->selector == plugIncolorServicesChooseColor) {
      err = AnswerChooseColor(s, *info);
    } else if (info->selector == plugIncolorServicesConvertColor) {
      err = AnswerConvertColor(s, *info);
    } else if (info->selector == plugIncolorServicesGetSpecialColor) {
      const auto& c =
          info->selectorParameter.specialColorID == 0 ? s.document.foreColor : s.document.backColor;
      for (int i = 0; i < 4; ++i) info->colorComponents[i] = c[size_t(i)];
      info->resultSpace = plugIncolorServicesRGBSpace;
    } else {
      err = errPlugInHostInsufficient;
    }
    s.Event(HostCall::ColorServices, 0, info->selector, 0, err);
    return err;
  });
}

// ---- handles ----------------------------------------------------------------

Handle PS_CALLBACK NewHandleImpl(int32_t size) {
  return Guarded<Handle>(nullptr, [&](HostSession::Impl& s) -> Handle {
    Handle h = size < 0 ? nullptr : s.NewHandle(size);
    s.Event(HostCall::NewHandle, 0, size, 0, h != nullptr);
    return h;
  });
}

void PS_CALLBACK DisposeHandleImpl(Handle h) {
  Guarded<int>(0, [&](HostSession::Impl& s) {
    s.Event(HostCall::DisposeHandle);
    if (!h) return 0;  // disposing of nothing is harmless
    auto it = s.handles.find(h);
    if (it == s.handles.end()) {
      s.Problem(s.disposed.count(h) ? "a handle was disposed of twice"
                                    : "a handle the host never gave out was disposed of");
      return 0;
    }
    s.handles.erase(it);
    s.disposed.insert(h);
    return 0;
  });
}

void PS_CALLBACK DisposeRegularHandleImpl(Handle h) {
  Guarded<int>(0, [&](HostSession::Impl& s) {
    s.Problem("disposeRegularHandleProc was called; this host gives out no regular handles");
    (void)h;
    return 0;
  });
}

int32_t PS_CALLBACK GetHandleSizeImpl(Handle h) {
  return Guarded<int32_t>(0, [&](HostSession::Impl& s) {
    PSHandleRec* r = s.Find(h);
    const int32_t size = r ? int32_t(r->bytes.size()) : 0;
    s.Event(HostCall::GetHandleSize, 0, size);
    return size;
  });
}

OSErr PS_CALLBACK SetHandleSizeImpl(Handle h, int32_t size) {
  return Guarded<OSErr>(nilHandleErr, [&](HostSession::Impl& s) -> OSErr {
    PSHandleRec* r = s.Find(h);
    OSErr err = noErr;
    if (!r)
      err = nilHandleErr;
    else if (size < 0)
      err = paramErr;
    else if (r->locks > 0)
      err = memFullErr;  // a locked block cannot move
    else
      r->bytes.resize(size_t(size));
    s.Event(HostCall::SetHandleSize, 0, size, 0, err);
    return err;
  });
}

Ptr PS_CALLBACK LockHandleImpl(Handle h, Boolean) {
  return Guarded<Ptr>(nullptr, [&](HostSession::Impl& s) -> Ptr {
    PSHandleRec* r = s.Find(h);
    s.Event(HostCall::LockHandle, 0, 0, 0, r != nullptr);
    if (!r) return nullptr;
    ++r->locks;
    return r->bytes.data();
  });
}

void PS_CALLBACK UnlockHandleImpl(Handle h) {
  Guarded<int>(0, [&](HostSession::Impl& s) {
    PSHandleRec* r = s.Find(h);
    s.Event(HostCall::UnlockHandle, 0, 0, 0, r != nullptr);
    if (r && r->locks > 0) --r->locks;
    return 0;
  });
}

void PS_CALLBACK RecoverSpaceImpl(int32_t) {}

// ---- read descriptor suite -------------------------------------------------

PSReadDescriptorRec* FindRead(HostSession::Impl& s, PIReadDescriptor t) {
  auto it = s.readTokens.find(t);
  if (it != s.readTokens.end()) return it->second.get();
  s.Problem("a read descriptor token the host never gave out was used");
  return nullptr;
}

PIReadDescriptor PS_CALLBACK OpenReadImpl(Handle descriptor, DescriptorKeyID* keys) {
  return Guarded<PIReadDescriptor>(nullptr, [&](HostSession::Impl& s) -> PIReadDescriptor {
    std::vector<DescriptorKeyID> expected;
    for (DescriptorKeyID* k = keys; k && *k; ++k) expected.push_back(*k);
    s.expectedKeys.push_back(expected);
    PIReadDescriptor token = nullptr;
    if (!s.options.scripting.openReadFails) {
      auto rec = std::make_unique<PSReadDescriptorRec>();
      if (descriptor) {
        PSHandleRec* h = s.Find(descriptor);
        if (h && h->isDescriptor) rec->descriptor = h->descriptor;
        if (h && !h->isDescriptor) s.Problem("a handle that holds no descriptor was opened");
      }
      token = rec.get();
      s.readTokens.emplace(token, std::move(rec));
    }
    s.Event(HostCall::OpenReadDescriptor, 0, 0, 0, token != nullptr);
    return token;
  });
}

OSErr PS_CALLBACK CloseReadImpl(PIReadDescriptor token) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) -> OSErr {
    const OSErr err = s.readTokens.erase(token) ? noErr : paramErr;
    if (err) s.Problem("a read descriptor was closed twice or never opened");
    s.Event(HostCall::CloseReadDescriptor, 0, 0, 0, err);
    return err;
  });
}

Boolean PS_CALLBACK GetKeyImpl(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type,
                               int32_t* flags) {
  return Guarded<Boolean>(0, [&](HostSession::Impl& s) -> Boolean {
    PSReadDescriptorRec* r = FindRead(s, token);
    Boolean more = 0;
    DescriptorKeyID k = 0;
    if (r && r->next < r->descriptor.Items().size()) {
      const DescriptorItem& item = r->descriptor.Items()[r->next];
      r->current = ptrdiff_t(r->next++);
      k = item.key;
      if (key) *key = item.key;
      if (type) *type = item.type;
      if (flags) *flags = 0;
      more = 1;
    } else if (r) {
      r->current = -1;
    }
    s.Event(HostCall::GetKey, k, 0, 0, more);
    return more;
  });
}

// The item answered by the last getKey, for a getter of `type`.
template <typename T, typename Take>
OSErr GetValue(HostCall call, DescriptorTypeID type, PIReadDescriptor token, T* value, Take take) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) -> OSErr {
    PSReadDescriptorRec* r = FindRead(s, token);
    OSErr err = noErr;
    DescriptorKeyID k = 0;
    int64_t shown = 0;
    if (!r || r->current < 0 || !value) {
      err = paramErr;
    } else {
      const DescriptorItem& item = r->descriptor.Items()[size_t(r->current)];
      k = item.key;
      if (item.readError)
        err = item.readError;
      else if (item.type != type)
        err = paramErr;  // asked for another type than the one stored
      else
        shown = take(item, value);
    }
    s.Event(call, k, shown, 0, err);
    return err;
  });
}

OSErr PS_CALLBACK GetIntegerImpl(PIReadDescriptor token, int32_t* value) {
  return GetValue(HostCall::GetInteger, typeInteger, token, value,
                  [](const DescriptorItem& i, int32_t* v) {
                    *v = i.integer;
                    return int64_t(i.integer);
                  });
}

OSErr PS_CALLBACK GetBooleanImpl(PIReadDescriptor token, Boolean* value) {
  return GetValue(HostCall::GetBoolean, typeBoolean, token, value,
                  [](const DescriptorItem& i, Boolean* v) {
                    *v = i.boolean;
                    return int64_t(i.boolean);
                  });
}

OSErr PS_CALLBACK GetFloatImpl(PIReadDescriptor token, double* value) {
  return GetValue(HostCall::GetFloat, typeFloat, token, value,
                  [](const DescriptorItem& i, double* v) {
                    *v = i.real;
                    return int64_t(i.real);
                  });
}

// ---- write descriptor suite ------------------------------------------------

PSWriteDescriptorRec* FindWrite(HostSession::Impl& s, PIWriteDescriptor t) {
  auto it = s.writeTokens.find(t);
  if (it != s.writeTokens.end()) return it->second.get();
  s.Problem("a write descriptor token the host never gave out was used");
  return nullptr;
}

PIWriteDescriptor PS_CALLBACK OpenWriteImpl() {
  return Guarded<PIWriteDescriptor>(nullptr, [](HostSession::Impl& s) -> PIWriteDescriptor {
    PIWriteDescriptor token = nullptr;
    if (!s.options.scripting.openWriteFails) {
      auto rec = std::make_unique<PSWriteDescriptorRec>();
      token = rec.get();
      s.writeTokens.emplace(token, std::move(rec));
    }
    s.Event(HostCall::OpenWriteDescriptor, 0, 0, 0, token != nullptr);
    return token;
  });
}

OSErr PS_CALLBACK CloseWriteImpl(PIWriteDescriptor token, Handle* newDescriptor) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) -> OSErr {
    auto it = s.writeTokens.find(token);
    OSErr err = noErr;
    if (it == s.writeTokens.end()) {
      s.Problem("a write descriptor was closed twice or never opened");
      err = paramErr;
    } else {
      Handle h = s.NewDescriptorHandle(it->second->descriptor);
      s.writeTokens.erase(it);
      if (newDescriptor)
        *newDescriptor = h;
      else
        DisposeHandleImpl(h);
    }
    s.Event(HostCall::CloseWriteDescriptor, 0, 0, 0, err);
    return err;
  });
}

template <typename Add>
OSErr PutValue(HostCall call, PIWriteDescriptor token, DescriptorKeyID key, int64_t shown,
               Add add) {
  return Guarded<OSErr>(paramErr, [&](HostSession::Impl& s) -> OSErr {
    PSWriteDescriptorRec* w = FindWrite(s, token);
    OSErr err = paramErr;
    if (w) {
      add(w->descriptor);
      err = s.options.scripting.putError;
    }
    s.Event(call, key, shown, 0, err);
    return err;
  });
}

OSErr PS_CALLBACK PutIntegerImpl(PIWriteDescriptor token, DescriptorKeyID key, int32_t value) {
  return PutValue(HostCall::PutInteger, token, key, value,
                  [&](Descriptor& d) { d.Integer(key, value); });
}

OSErr PS_CALLBACK PutBooleanImpl(PIWriteDescriptor token, DescriptorKeyID key, Boolean value) {
  return PutValue(HostCall::PutBoolean, token, key, value,
                  [&](Descriptor& d) { d.Boolean(key, value); });
}

OSErr PS_CALLBACK PutFloatImpl(PIWriteDescriptor token, DescriptorKeyID key, const double* value) {
  return PutValue(HostCall::PutFloat, token, key, value ? int64_t(*value) : 0,
                  [&](Descriptor& d) { d.Float(key, value ? *value : 0.0); });
}

}  // namespace

void InstallCallbacks(HostSession::Impl& s) {
  FilterRecord& r = s.record;
  r.abortProc = AbortProcImpl;
  r.progressProc = ProgressProcImpl;
  r.hostProc = nullptr;
  r.processEvent = nullptr;
  r.displayPixels = s.options.provideDisplayPixels ? DisplayPixelsImpl : nullptr;
  r.advanceState = s.options.provideAdvanceState ? AdvanceStateImpl : nullptr;
  r.colorServices = s.options.colorPicker.present ? ColorServicesImpl : nullptr;

  HandleProcs& h = s.handleProcs;
  h.newProc = NewHandleImpl;
  h.disposeProc = DisposeHandleImpl;
  h.getSizeProc = GetHandleSizeImpl;
  h.setSizeProc = SetHandleSizeImpl;
  h.lockProc = LockHandleImpl;
  h.unlockProc = UnlockHandleImpl;
  h.recoverSpaceProc = RecoverSpaceImpl;
  h.disposeRegularHandleProc = DisposeRegularHandleImpl;

  ReadDescriptorProcs& rd = s.readProcs;
  rd.readDescriptorProcsVersion = 0;
  rd.numReadDescriptorProcs = 18;
  rd.openReadDescriptorProc = OpenReadImpl;
  rd.closeReadDescriptorProc = CloseReadImpl;
  rd.getKeyProc = GetKeyImpl;
  rd.getIntegerProc = GetIntegerImpl;
  rd.getFloatProc = GetFloatImpl;
  rd.getBooleanProc = GetBooleanImpl;

  WriteDescriptorProcs& wd = s.writeProcs;
  wd.writeDescriptorProcsVersion = 0;
  wd.numWriteDescriptorProcs = 16;
  wd.openWriteDescriptorProc = OpenWriteImpl;
  wd.closeWriteDescriptorProc = CloseWriteImpl;
  wd.putIntegerProc = PutIntegerImpl;
  wd.putFloatProc = PutFloatImpl;
  wd.putBooleanProc = PutBooleanImpl;
}

// ---- handle table ------------------------------------------------------------

Handle HostSession::Impl::NewHandle(int32_t size) {
  auto rec = std::make_unique<PSHandleRec>();
  rec->bytes.assign(size_t(size), 0);
  Handle h = reinterpret_cast<Handle>(rec.get());
  disposed.erase(h);  // the address may be reused
  handles.emplace(h, std::move(rec));
  return h;
}

Handle HostSession::Impl::NewDescriptorHandle(const Descriptor& d) {
  Handle h = NewHandle(0);
  PSHandleRec* rec = handles[h].get();
  rec->isDescriptor = true;
  rec->descriptor = d;
  rec->bytes.assign(d.Items().size() * 16, 0);  // a plausible flattened size
  return h;
}

PSHandleRec* HostSession::Impl::Find(Handle h) {
  auto it = handles.find(h);
  return it == handles.end() ? nullptr : it->second.get();
}

}  // namespace qzhost
