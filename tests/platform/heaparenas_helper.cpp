// Sets the allocator up as the panel's start does, then starts threads, all alive at once, and tells which arena a
// block each of them allocated came from, for the allocator set-up's test.
//   heaparenas_helper <threads at the program's priority> <threads at the lowest priority>
// Prints one line a thread: "gui", "program" or "lowered" and the arena (0: the main arena), the GUI thread's first.
// Exits 64 on wrong arguments.
#include "platform/heaptrim.h"
#include "platform/process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Larger than what a thread's own cache of freed blocks keeps (1032 bytes) and far below the size the allocator maps
// apart: the arena of the thread that asks hands it out.
constexpr size_t kBlock = 4096;

// The arena a block came from, as glibc keeps it: the size word before the block has its third bit set for a block of
// an arena other than the main one, whose heaps are aligned to their largest size (64 MiB on 64-bit, twice the
// largest mmap threshold) and start with the arena's address. 0 for the main arena.
uintptr_t arenaOf(const void* block)
{
    constexpr size_t kNonMainArena = 0x4;
    constexpr uintptr_t kHeapMaxSize = uintptr_t(64) << 20;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const size_t size = *reinterpret_cast<const size_t*>(at - sizeof(size_t));
    if ((size & kNonMainArena) == 0)
        return 0;
    return *reinterpret_cast<const uintptr_t*>(at & ~(kHeapMaxSize - 1));
}

bool count(const char* text, int* n)
{
    try {
        size_t used = 0;
        *n = std::stoi(text, &used);
        return text[used] == '\0' && *n >= 0;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ktr::platform::setUpHeap(); // first, before any thread, as the panel's start does
    int program = 0;
    int lowered = 0;
    if (argc != 3 || !count(argv[1], &program) || !count(argv[2], &lowered))
        return 64;
    const int threadCount = program + lowered;
    std::vector<void*> blocks(size_t(threadCount), nullptr);
    std::latch allocated(threadCount);
    std::latch release(1);
    std::vector<std::thread> threads;
    // The program's threads first, the lowered ones after them, as the icon loader's start after the rest of a start.
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            if (i >= program)
                ktr::platform::lowestCurrentThreadPriority();
            blocks[size_t(i)] = std::malloc(kBlock);
            allocated.count_down();
            release.wait();
            std::free(blocks[size_t(i)]);
        });
    }
    allocated.wait();
    void* own = std::malloc(kBlock);
    std::printf("gui %#zx\n", size_t(arenaOf(own)));
    for (int i = 0; i < threadCount; ++i)
        std::printf("%s %#zx\n", i < program ? "program" : "lowered", size_t(arenaOf(blocks[size_t(i)])));
    std::fflush(stdout);
    release.count_down();
    for (std::thread& t : threads)
        t.join();
    std::free(own);
    return 0;
}
