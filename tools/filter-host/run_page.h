// The steps of `run` that a single run and every page of a batch share:
// the plug-in loaded once with the settings to play back (PrepareRun), then
// one image in, filtered and written (RunPage).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli_args.h"
#include "preset.h"
#include "qzhost/host_profile.h"
#include "qzhost/plugin_declarations.h"

// What every page of a run shares.
struct RunContext {
  const qzhost::HostProfile* profile = nullptr;
  qzhost::LoadedPlugin plugin;
  std::string pluginPath;
  // The settings played back: the preset's, the --param values and setting
  // options, else the filter's defaults.
  std::vector<PresetItem> settings;
};

// The checks of the command line that need no file, the plug-in (looked
// for when none is named) and the settings. Returns kExitSuccess, or the
// exit code after reporting.
int PrepareRun(const RunArguments& a, RunContext& context);

// How a page of a batch shares the process with the pages beside it.
struct PageSharing {
  // The plug-in and the host library's session serve one page at a time:
  // held from the session's start to its end.
  std::mutex* plugin = nullptr;
  // Called with the bytes a page holds once its image is read; blocks until
  // they fit beside the other pages'. `release` gives them back.
  std::function<void(uint64_t bytes)> reserve;
  std::function<void(uint64_t bytes)> release;
};

// One image: read, filtered, written, as `a` names them. `sharing` null: a
// run of its own (the result is encoded straight from the session).
// Returns kExitSuccess, or the exit code after reporting.
int RunPage(const RunArguments& a, const RunContext& context, const PageSharing* sharing);
