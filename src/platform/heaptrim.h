#pragma once

namespace ktr::platform {

// Hands memory the allocator holds but no longer uses back to the system (after a burst of work on worker
// threads, whose freed blocks otherwise stay with the process).
void releaseFreeHeap();

// Sets the allocator up for a program whose threads of the lowest priority decode pictures beside the GUI thread:
// every thread keeps an arena of its own (kHeapArenas at most, far more than the program's threads, on a machine of
// any number of cores), so the GUI thread's arena is never shared with a thread of low priority, which could lose
// its core while holding the arena's lock. Two arenas shared by every thread did so: a GUI thread that allocated or
// freed a picture waited for it, for tenths of a second beside busy programs. Called first at start, before any thread
// exists.
void setUpHeap();

} // namespace ktr::platform
