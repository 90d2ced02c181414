// A ToneHost whose record is the plug-in's record of the current call while
// it lives, for the tests of the entry points that read it (DrawLines,
// DrawPixel).
#pragma once

#include "plugin/globals.h"
#include "tone_host.h"

class InstalledHost : public ToneHost {
 public:
  explicit InstalledHost(const ToneLayout& layout) : ToneHost(layout), previous_(gFilterRecord) {
    gFilterRecord = &record;
  }
  ~InstalledHost() override { gFilterRecord = previous_; }

 private:
  FilterRecord* previous_;
};
