// The exit status of filter-host: one value per kind of outcome, so that a
// batch script can tell a bad file from a cancelled run. The table in
// docs/filter-host.md lists the same values; keep the two in step.
#pragma once

enum ExitCode : int {
  kExitSuccess = 0,
  kExitFilterError = 1,        // the plug-in ended a step with an error result
  kExitBadArguments = 2,       // usage, unknown parameter, wrong value type, bad preset
  kExitCancelled = 3,          // the dialog's Cancel; Ctrl-C on Windows (elsewhere: SIGINT)
  kExitImageError = 4,         // an image, mask or preset file cannot be read or written
  kExitPluginNotLoadable = 5,  // missing module, no entry point, unreadable resources
};
