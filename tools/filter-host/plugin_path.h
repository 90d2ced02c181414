// Where the plug-in is when the command line names none: the module named
// by the environment variable QZLINES_PLUGIN, else the one installed with
// the program, in its own folder (the Windows archive, a build folder) or in
// ../lib/qzlines/ beside it (cmake --install).
#pragma once

#include <string>

// The plug-in module's file name in this build ("qzlinesPR.so",
// "$qzlinesPR.8bf").
const char* PluginFileName();

// The module to load, with how it was found ("QZLINES_PLUGIN", "beside the
// program") in `how`. False with the places tried in `error` when there is
// none.
bool LocatePlugin(std::string& path, std::string& how, std::string& error);
