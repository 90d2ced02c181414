// Process-wide host state, valid for the current PluginMain call.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

extern FilterRecord* gFilterRecord;  // the record of the current call
extern int16_t* gResult;             // where the current call's result goes
extern int32_t bParameter;           // set by the parameters selector, never cleared

// Owner-window adapter: the host's main window, as the owner of a modal window.
class WindowWrapper {
 public:
  explicit WindowWrapper(intptr_t hwnd) : _hwnd(hwnd) {}
  intptr_t Handle() const { return _hwnd; }

 private:
  intptr_t _hwnd;
};

// The host window found in a record's platform data, or 0.
inline intptr_t HostWindowOf(const PlatformData* pd) { return pd ? pd->hwnd : 0; }
