#pragma once

namespace ktr::platform {

// Hands memory the allocator holds but no longer uses back to the system (after a burst of work on worker
// threads, whose freed blocks otherwise stay with the process). It takes the lock of every arena in turn, waiting for
// any thread that holds one: the icon loader's, after a batch of icons, runs on its relay
// (iconloader::releaseFreedMemory), not on the GUI thread.
void releaseFreeHeap();

// Sets the allocator up for a program whose threads of the lowest priority decode pictures beside the GUI thread:
// every thread keeps an arena of its own (kHeapArenas at most, far more than the program's threads, on a machine of
// any number of cores), so the GUI thread's arena is never shared with a thread of low priority, which could lose
// its core while holding the arena's lock. Two arenas shared by every thread did so: a GUI thread that allocated or
// freed a picture waited for it, for tenths of a second beside busy programs. Fewer arenas than threads can't keep
// the GUI thread's to itself: the allocator hands a thread past the limit an arena whose lock is free, taking them in
// turn from the GUI thread's. An arena a thread holds costs little when no thread holds a whole large picture (the
// loader's threads read them shrunk). The arena of a thread that ends passes to the next thread that starts, and
// freeing a block takes the lock of the arena it came from: so the GUI thread frees only what threads of its own
// priority made (the icon loader hands it copies), and the loader's threads never end. Called first at start,
// before any thread exists.
void setUpHeap();

} // namespace ktr::platform
