// A header beside the file that names it.
#pragma once

#include "text/plain.h"
