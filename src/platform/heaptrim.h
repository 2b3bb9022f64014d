#pragma once

namespace ktr::platform {

// Hands memory the allocator holds but no longer uses back to the system (after a burst of work on worker
// threads, whose freed blocks otherwise stay with the process).
void releaseFreeHeap();

// Lets the process's threads share two allocator arenas (the main thread's and one for all the others) rather
// than take one each: an arena keeps the pages its thread's freed blocks lie between, so every thread that
// decoded pictures (the icon loader has four, with the snapshot writer five) left megabytes behind for good.
// Called first at start, before any thread exists.
void limitHeapArenas();

} // namespace ktr::platform
