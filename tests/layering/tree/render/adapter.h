// The adapter of the fixture tree: it may know the host.
#pragma once

#include "plugin/host_api.h"
