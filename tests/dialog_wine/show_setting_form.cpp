// Shows the real settings dialog of the built DLL for a screenshot: runs the
// filter through the test host, prints the dialog's screen rectangle as
// "RECT left top right bottom" once it is drawn, and closes it when the file
// named by the first argument appears (or after 30 seconds).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "plugin_path.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "tests/support/setting_form_window.h"
#include "tests/support/window_watch.h"
#include "tests/support/wine_paths.h"

namespace {

using qztest::WindowsPath;

}  // namespace

int main(int argc, char** argv) {
  const std::string done = argc > 1 ? WindowsPath(argv[1]) : std::string();
  qzhost::LoadResult loaded = qzhost::PluginModule::Load(WindowsPath(QZ_TEST_PLUGIN_PATH));
  if (!loaded) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", loaded.message.c_str());
    return 1;
  }
  qzhost::HostOptions o;
  o.document = qzhost::Document::Flat(plugInModeRGBColor, 640, 480);
  o.document.foreColor = {40, 60, 160, 0};
  qzhost::HostSession session(*loaded.module, std::move(o));
  qztest::WindowWatcher watcher(
      qztest::kDialogCaption,
      [&](const qztest::FoundWindow& w) {
        HWND dlg = reinterpret_cast<HWND>(w.hwnd);
        Sleep(1000);  // let every control paint
        RECT r{};
        GetWindowRect(dlg, &r);
        std::printf("RECT %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        std::fflush(stdout);
        for (int i = 0; i < 300; ++i) {
          if (!done.empty() && GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) break;
          Sleep(100);
        }
        PostMessageW(dlg, WM_CLOSE, 0, 0);
      },
      std::chrono::seconds(30));
  session.Run();
  watcher.Wait();
  return watcher.Found() ? 0 : 2;
}
