// Loading the built plug-in module for a test, fresh for every test so that
// its process-wide state (the parameters flag) starts as after loading.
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

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A session over `options` with the loaded module.
  std::unique_ptr<qzhost::HostSession> Session(qzhost::HostOptions options);

  std::unique_ptr<qzhost::PluginModule> module_;
  // No plug-in call of a test may hang the run.
  std::unique_ptr<Watchdog> watchdog_;
};

// A small RGB document for runs where the pixels do not matter.
qzhost::Document SmallRgb();

}  // namespace qztest
