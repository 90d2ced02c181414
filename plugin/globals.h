// Process-wide host state, valid for the current PluginMain call. Only the
// plug-in's own files (plugin/) see it: the dialog and the renderer get the
// record, the result and the settings as arguments.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"
#include "settings/config.h"

extern FilterRecord* gFilterRecord;  // the record of the current call
extern int16_t* gResult;             // where the current call's result goes
extern int32_t bParameter;           // set by the parameters selector, never cleared
extern qz_tone::tagConfig config;    // the settings of the run, from start to finish

// Owner-window adapter: the host's main window, as the owner of a modal window.
class WindowWrapper {
 public:
  explicit WindowWrapper(intptr_t hwnd) : _hwnd(hwnd) {}
  intptr_t Handle() const { return _hwnd; }

 private:
  intptr_t _hwnd;
};
