/*
 * Hands a start over to whichever process already holds the single-instance lock. handOverToHolder
 * runs the retry loop only through the HandOver callbacks, and defaultHandOver wires those to the
 * wake channel, agentRequestShow and a blocking sleep.
 */
#include "app/secondinstance.h"

#include "app/agentserver.h"
#include "platform/wakechannel.h"

#include <QDebug>
#include <QLocalSocket>
#include <QThread>

namespace secondinstance {

bool agentRequestShow()
{
    QLocalSocket socket;
    socket.connectToServer(agentserver::agentPipeName(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(1500)) {
        qWarning().noquote() << "agentRequestShow: connect failed:" << socket.errorString();
        return false;
    }
    socket.write(QByteArrayLiteral("{\"cmd\":\"show\"}\n"));
    socket.flush();
    // Counts as sent when flush already emptied the buffer, else when the rest goes out within 1.5
    // s.
    const bool sent = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(1500);
    socket.disconnectFromServer();
    return sent;
}

HandOver defaultHandOver()
{
    HandOver h;
    h.wakePanel = [] { return ktr::platform::sendWake(); };
    h.askAgent = [] { return agentRequestShow(); };
    h.wait = [](int ms) { QThread::msleep(ulong(ms)); };
    return h;
}

int runSecondInstance(bool agentMode, const HandOver& handOver)
{
    if (agentMode) {
        qInfo().noquote() << "agent mode: panel already running, exit without waking window";
        return 0;
    }
    // A failed hand-over still ends with 0, so this start never becomes a second panel.
    handOverToHolder(handOver);
    return 0;
}

bool handOverToHolder(const HandOver& handOver)
{
    // Runs at least once even when attempts is zero or negative. The wait comes only between
    // attempts, so the defaults give 19 waits of 100 ms plus each call's own timeouts.
    for (int attempt = 0; attempt < qMax(1, handOver.attempts); ++attempt) {
        if (attempt > 0)
            handOver.wait(handOver.intervalMs);
        if (handOver.wakePanel()) {
            qInfo().noquote() << "second instance detected, wake existing window and exit";
            return true;
        }
        // No panel answered: the lock belongs to an agent, which starts a panel when asked.
        if (attempt == 0)
            qInfo().noquote() << "agent running without main window, request show";
        if (handOver.askAgent()) {
            if (attempt > 0)
                qInfo().noquote() << "hand-over succeeded after" << attempt + 1 << "attempts";
            return true;
        }
    }
    qWarning().noquote() << "hand-over failed: neither a panel nor an agent answered after" << handOver.attempts
                         << "attempts";
    return false;
}

} // namespace secondinstance
