// The plug-in as a host reaches it, for the tests of its steps: either the
// core linked into the test program (natively, where the test also sees the
// core's process state and drives its headless dialog), or the built module
// loaded by path through the host library (the shared object natively, the
// Windows DLL under Wine). A loaded module is loaded fresh for every test so
// that its process-wide state (the parameters flag) starts as after loading;
// the linked core's is reset to the same state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "tests/support/watchdog.h"

namespace qztest {

// The module's path as this platform's loader wants it. Under Wine the
// build's Linux path is reached through drive Z:.
std::string PluginPath();
// A loadable module that exports no PluginMain.
std::string NoEntryModulePath();

enum class Reach {
  Linked,  // PluginMain of the core linked into this program
  Loaded,  // PluginMain of the built module, loaded through the host library
};
// "linked", "loaded": the name of a test's instance.
std::string ReachName(const ::testing::TestParamInfo<Reach>& info);

class PluginTest : public ::testing::TestWithParam<Reach> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Linked() const { return GetParam() == Reach::Linked; }
  // The entry point as reached.
  PluginEntryProc Entry() const;
  // A session over `options` with the entry point as reached.
  std::unique_ptr<qzhost::HostSession> Session(qzhost::HostOptions options);

  std::unique_ptr<qzhost::PluginModule> module_;  // Loaded only
  // No plug-in call of a test may hang the run.
  std::unique_ptr<Watchdog> watchdog_;
};

// A small RGB document for runs where the pixels do not matter.
qzhost::Document SmallRgb();

}  // namespace qztest
