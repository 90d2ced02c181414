// A filter record made the plug-in's record of the current call while this
// lives, for the tests of the entry points that read it (DrawLines).
#pragma once

#include "plugin/globals.h"

class InstalledRecord {
 public:
  explicit InstalledRecord(FilterRecord& record) : previous_(gFilterRecord) {
    gFilterRecord = &record;
  }
  InstalledRecord(const InstalledRecord&) = delete;
  InstalledRecord& operator=(const InstalledRecord&) = delete;
  ~InstalledRecord() { gFilterRecord = previous_; }

 private:
  FilterRecord* previous_;
};
