#include "plugin_fixture.h"

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "plugin_path.h"
#include "tests/support/wine_paths.h"

#if QZ_TEST_LINKED_CORE
#include "plugin/globals.h"
#include "ui/headless.h"

extern "C" void PluginMain(int16_t selector, void* filterRecord, intptr_t* data, int16_t* result);
#endif

namespace qztest {

std::string PluginPath() { return WindowsPath(QZ_TEST_PLUGIN_PATH); }
std::string NoEntryModulePath() { return WindowsPath(QZ_TEST_NO_ENTRY_MODULE_PATH); }

namespace {

// A shared object with GNU unique symbols (the module has two, from inline
// statics of the C++ library) is never unloaded: it stays mapped after
// dlclose, and with it its process-wide state. Natively each
// test therefore loads a copy of its own, which the loader takes for another
// module; the copy is removed once mapped. A Windows DLL is unloaded when
// freed, and loaded from its place.
qzhost::LoadResult LoadFresh() {
#ifdef _WIN32
  return qzhost::PluginModule::Load(PluginPath());
#else
  namespace fs = std::filesystem;
  static int copies = 0;
  const fs::path original(PluginPath());
  const fs::path dir = original.parent_path() / "fresh-modules";
  std::error_code error;
  fs::create_directories(dir, error);
  const fs::path copy = dir / (std::to_string(::getpid()) + "-" + std::to_string(++copies) + "-" +
                               original.filename().string());
  if (!fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error)) {
    qzhost::LoadResult failed;
    failed.message = "cannot copy the module: " + error.message();
    return failed;
  }
  qzhost::LoadResult loaded = qzhost::PluginModule::Load(copy.string());
  fs::remove(copy, error);
  return loaded;
#endif
}

}  // namespace

std::string ReachName(const ::testing::TestParamInfo<Reach>& info) {
  return info.param == Reach::Linked ? "linked" : "loaded";
}

void PluginTest::SetUp() {
  watchdog_ = std::make_unique<Watchdog>(
      std::chrono::seconds(60), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  if (Linked()) {
#if QZ_TEST_LINKED_CORE
    bParameter = 0;
    ui::headless::SetModalDriver(nullptr);  // a shown dialog closes at once: Cancel
#else
    FAIL() << "the core is not linked into this program";
#endif
    return;
  }
  qzhost::LoadResult loaded = LoadFresh();
  ASSERT_TRUE(loaded) << loaded.message;
  module_ = std::move(loaded.module);
}

void PluginTest::TearDown() {
#if QZ_TEST_LINKED_CORE
  ui::headless::SetModalDriver(nullptr);
#endif
  module_.reset();
  watchdog_.reset();
}

PluginEntryProc PluginTest::Entry() const {
#if QZ_TEST_LINKED_CORE
  if (Linked()) return PluginMain;
#endif
  return module_ ? module_->Entry() : nullptr;
}

std::unique_ptr<qzhost::HostSession> PluginTest::Session(qzhost::HostOptions options) {
  return std::make_unique<qzhost::HostSession>(Entry(), std::move(options));
}

qzhost::Document SmallRgb() { return qzhost::Document::Flat(plugInModeRGBColor, 24, 16); }

}  // namespace qztest
