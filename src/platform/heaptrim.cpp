#include "platform/heaptrim.h"

#include <malloc.h>

namespace ktr::platform {

void releaseFreeHeap()
{
    malloc_trim(0);
}

void limitHeapArenas(int arenas)
{
    mallopt(M_ARENA_MAX, arenas);
}

} // namespace ktr::platform
