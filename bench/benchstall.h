#pragma once

// Stalls of the machine itself, told apart from a program's blocks. On a virtual machine the host now and then
// takes a core away from the guest for tens of milliseconds; the guest does not see it as time off the core, so
// the thread that was on it is billed the stall as its own CPU time. A thread that spins on another core and
// watches its own progress sees such a stall as a gap in which its CPU clock went on as if it had run. A gap in
// which its CPU clock stood still is the guest's scheduler giving the core to another thread, not a stall.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

class StallProbe
{
public:
    // A stretch of CLOCK_MONOTONIC, in milliseconds.
    struct Span
    {
        double start = 0;
        double end = 0;
    };

    // Gaps shorter than this are the probe's own clock reads and the kernel's ticks.
    static constexpr double kGapMs = 2.0;

    static double nowMs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }

    StallProbe() : m_thread([this] { spin(); }) {}
    ~StallProbe()
    {
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The stalls seen so far that end after `from`.
    std::vector<Span> stallsSince(double from) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Span> out;
        for (const Span& s : m_stalls) {
            if (s.end > from)
                out.push_back(s);
        }
        return out;
    }

    // How much of `span` lay within the stalls seen.
    double overlap(const Span& span) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double total = 0;
        for (const Span& s : m_stalls)
            total += std::max(0.0, std::min(span.end, s.end) - std::max(span.start, s.start));
        return total;
    }

private:
    static double cpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }

    void spin()
    {
        double lastWall = nowMs();
        double lastCpu = cpuMs();
        while (!m_stop.load(std::memory_order_relaxed)) {
            const double wall = nowMs();
            const double cpu = cpuMs();
            const double gap = wall - lastWall;
            // More than half the gap billed as run: the core was gone, not given to another thread.
            if (gap > kGapMs && cpu - lastCpu > gap / 2) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stalls.push_back({lastWall, wall});
            }
            lastWall = wall;
            lastCpu = cpu;
        }
    }

    mutable std::mutex m_mutex;
    std::vector<Span> m_stalls;
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: started once the rest is there
};
