// The plug-in's own state of the fixture tree.
#pragma once

#include "plugin/host_api.h"
