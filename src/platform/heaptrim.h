#pragma once

namespace ktr::platform {

// Hands memory the allocator holds but no longer uses back to the system (after a burst of work on worker
// threads, whose freed blocks otherwise stay with the process).
void releaseFreeHeap();

// Lets the threads started from now on share at most `arenas` allocator arenas (with the main thread's), rather
// than one of their own each: an arena keeps the pages its thread's freed blocks lie between, so every thread
// that decodes pictures left megabytes behind for good.
void limitHeapArenas(int arenas);

} // namespace ktr::platform
