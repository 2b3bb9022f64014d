#pragma once

#include <QTimer>
#include <QtTest/QtTest>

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

} // namespace ktr::test
