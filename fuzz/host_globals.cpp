// The process-wide host state the renderer reads, for fuzz targets that
// link the renderer without the plug-in's entry point.
#include "plugin/globals.h"

FilterRecord* gFilterRecord = nullptr;
int16_t* gResult = nullptr;
int32_t bParameter = 0;
