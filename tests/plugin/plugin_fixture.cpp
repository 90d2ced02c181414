#include "plugin_fixture.h"

#include "plugin_path.h"
#include "tests/support/wine_paths.h"

namespace qztest {

namespace {

using qztest::WindowsPath;

}  // namespace

std::string PluginPath() { return WindowsPath(QZ_TEST_PLUGIN_PATH); }
std::string NoEntryModulePath() { return WindowsPath(QZ_TEST_NO_ENTRY_MODULE_PATH); }

void PluginTest::SetUp() {
  watchdog_ = std::make_unique<Watchdog>(
      std::chrono::seconds(60), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  qzhost::LoadResult loaded = qzhost::PluginModule::Load(PluginPath());
  ASSERT_TRUE(loaded) << loaded.message;
  module_ = std::move(loaded.module);
}

void PluginTest::TearDown() {
  module_.reset();
  watchdog_.reset();
}

std::unique_ptr<qzhost::HostSession> PluginTest::Session(qzhost::HostOptions options) {
  return std::make_unique<qzhost::HostSession>(*module_, std::move(options));
}

qzhost::Document SmallRgb() { return qzhost::Document::Flat(plugInModeRGBColor, 24, 16); }

}  // namespace qztest
