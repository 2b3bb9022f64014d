/*
 * Thin wrappers over glibc's malloc tuning: trim free heap, cap arenas.
 */
#include "platform/heaptrim.h"

#include <malloc.h>

namespace ktr::platform {

void releaseFreeHeap()
{
    malloc_trim(0);
}

void setUpHeap()
{
    constexpr int kHeapArenas = 64;
    mallopt(M_ARENA_MAX, kHeapArenas);
}

} // namespace ktr::platform
