// The host of the settings dialog's headless tests (tests/dialog, and the
// banner's in tests/banner): a session of the host library over an RGB
// document of its own, installed as the linked core's host (its record and
// result), so that the dialog built by a test requests, receives and shows
// its preview through the library's callbacks, as it does inside a run. The
// session's scripted colour picker gives the options' answer; a test that
// changes the answer from one click to the next installs its own
// colorServices (the session's answer is fixed for its life).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "banner/setting_form_banner.h"
#include "dialog/settings_dialog.h"
#include "plugin/globals.h"
#include "qzhost/session.h"
#include "settings/config.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result);

class HostFixture {
 public:
  // An RGB layer of `width` x `height` with `transparency` (0 or 1), the
  // filter rectangle the whole image. `adjust` changes the host's options
  // before the session is made (callbacks left out, buffers withheld...).
  HostFixture(int16_t width, int16_t height, int16_t transparency = 0,
              const std::function<void(qzhost::HostOptions&)>& adjust = {})
      : session(PluginMain, Options(width, height, transparency, adjust)), fr(session.Record()) {
    Install();
  }
  // The dialog behaved as a plug-in towards its host: no handle leaked, no
  // read or write outside the buffers, no malformed request.
  ~HostFixture() {
    for (const std::string& p : session.Problems()) ADD_FAILURE() << "host: " << p;
  }
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  // Makes this host the one the core's entry point talks to.
  void Install() {
    gFilterRecord = &fr;
    gResult = &result;
  }

  // What the host was asked.
  int AdvanceCalls() const { return int(session.Count(qzhost::HostCall::AdvanceState)); }
  int AbortCalls() const { return int(session.Count(qzhost::HostCall::Abort)); }
  int DisplayCalls() const { return int(session.Displays().size()); }
  const qzhost::DisplayRecord& LastDisplay() const { return session.Displays().back(); }
  // The host's error string (a Pascal string).
  const uint8_t* ErrorString() const { return *fr.errorString; }

  qzhost::HostSession session;
  FilterRecord& fr;
  int16_t result = 0;

 private:
  static qzhost::HostOptions Options(int16_t width, int16_t height, int16_t transparency,
                                     const std::function<void(qzhost::HostOptions&)>& adjust) {
    qzhost::HostOptions o;
    o.document = qzhost::Document::RgbLayer(width, height, transparency != 0);
    o.colorPicker.mode = qzhost::ColorPickerOptions::Mode::Scripted;
    if (adjust) adjust(o);
    return o;
  }
};

// What the start step gives a dialog it builds over the host installed last:
// its record and result, the run's settings, the product's banner.
inline VTLines::DialogContext InstalledContext() {
  VTLines::DialogContext c;
  c.record = gFilterRecord;
  c.result = gResult;
  c.settings = &config;
  c.banner = qz_banner::StartDialogBanner;
  return c;
}

// The settings as the start step leaves them before the dialog: defaults
// with the given overrides already normalised.
inline void SetConfig(uint32_t lines, uint32_t rate, uint32_t angle, uint32_t moveX,
                      uint8_t antialias = 1, uint8_t antiMoire = 0) {
  config = qz_tone::tagConfig{lines, rate, angle, moveX, antialias, antiMoire};
}
