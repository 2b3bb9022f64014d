#include "platform/heaptrim.h"

#include <malloc.h>

namespace ktr::platform {

void releaseFreeHeap()
{
    malloc_trim(0);
}

void limitHeapArenas()
{
    constexpr int kArenas = 2;
    mallopt(M_ARENA_MAX, kArenas);
}

} // namespace ktr::platform
