// A text helper that includes the host interface, as text/ may.
#pragma once

#include "plugin/host_api.h"
