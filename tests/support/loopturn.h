#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QtTest>

#include <algorithm>

namespace ktr::test {

// Returns once the event loop has run everything already queued for its next turn (posted calls, zero
// timers): what code under test put off "to the next turn" has happened by then. Lets a test show that
// such a deferred reaction did not come without waiting an arbitrary time for it.
inline bool loopTurned()
{
    QObject context; // a call still queued when this returns is dropped with it
    bool ran = false;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; });
}

// Runs the event loop for `ms` and returns the longest it went without a turn: a timer meant to come every 5 ms is
// timed. What holds the GUI thread (a call that waits on another program) shows as a long gap.
inline qint64 longestLoopGapMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(5);
    // The loop is watched for a time, not awaited for an event: its turns are what is measured.
    QTest::qWait(ms);
    return std::max(longest, clock.elapsed() - last);
}

} // namespace ktr::test
