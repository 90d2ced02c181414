#include "beside.h"
#include "render/adapter.h"
#include "text/plain.h"
