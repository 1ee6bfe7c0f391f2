#include "platform/core/FreeMemory.h"

#include <malloc.h>

namespace pemblo {

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace pemblo
