#include "render/adapter.h"
#include "beside.h"
#include "text/plain.h"
