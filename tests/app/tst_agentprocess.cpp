// The agent and the panel as separate processes of the built program, talking over the agent socket.
#include "app/agentserver.h"
#include "app/qmain.h"
#include "panelprocess.h"
#include "platform/instancelock.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

namespace {

// How long a start, a hand-over or an exit of the program may take before a row gives up on it. A bound, not a
// wait: every row waits for what the program logs or answers, and a machine busy with a build beside the
// suite can hold one start back for tens of seconds.
constexpr int kProcessBoundMs = 60000;

QJsonObject send(const QByteArray& line)
{
    QLocalSocket client;
    client.connectToServer(agentserver::agentPipeName());
    if (!client.waitForConnected(1000))
        return {};
    client.write(line + '\n');
    QByteArray reply;
    while (client.waitForReadyRead(3000))
        reply += client.readAll();
    reply += client.readAll();
    return QJsonDocument::fromJson(reply).object();
}

// The process holding the single-instance lock (its id is the lock file's first line), if it is ours.
qint64 lockHolder()
{
    const QString lock =
        ktr::platform::SingleInstanceLock::lockPath(QStringLiteral("KestrunePanel_SingleInstanceMutex"));
    const qint64 pid = ktr::test::readFile(lock).split('\n').value(0).toLongLong();
    if (pid <= 0 || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() !=
                        QFileInfo(QStringLiteral(KTR_PANEL_EXE)).canonicalFilePath())
        return 0;
    return pid;
}

} // namespace

class TestAgentProcess : public QObject
{
    Q_OBJECT
    QProcess* m_process = nullptr;

    bool startProgram(const QStringList& args, const QString& readyLine)
    {
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->start(QStringLiteral(KTR_PANEL_EXE), args);
        const bool ready =
            m_process->waitForStarted(10000) &&
            QTest::qWaitFor([&] { return ktr::test::panelLogText().contains(readyLine); }, kProcessBoundMs);
        // What the program said instead tells a start that went elsewhere (a hand-over) from a slow one.
        if (!ready)
            qWarning().noquote() << "no" << readyLine << "in the program's log:\n" << ktr::test::panelLogText();
        return ready;
    }

private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("KTR_AGENT_IDLE_SEC");
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
        delete m_process;
        m_process = nullptr;
        // A panel the agent started runs detached. Its process loses its program image before the kernel closes
        // its files, so the next row waits for the lock itself to be free, not for the process to look gone.
        if (const qint64 pid = lockHolder()) {
            ::kill(pid_t(pid), SIGKILL);
            const auto lockFree = [] {
                ktr::platform::SingleInstanceLock probe(QStringLiteral("KestrunePanel_SingleInstanceMutex"));
                return probe.tryAcquire() == ktr::platform::SingleInstanceLock::Result::Acquired;
            };
            if (!QTest::qWaitFor(lockFree, kProcessBoundMs))
                qWarning() << "panel" << pid << "still holds the lock";
        }
    }

    void panelAnswersOnTheSocket()
    {
        QVERIFY(startProgram({}, QStringLiteral("agent server listening:")));
        const QJsonObject reply = send(R"({"cmd":"ping","app":"test"})");
        QCOMPARE(reply.value("ok").toBool(), true);
        QCOMPARE(reply.value("logged_in").toBool(), false);
        QCOMPARE(reply.value("panel").toString(), qmain::panelVersionString());
        // "show" is answered; the panel brings its window back (here it is shown already) and runs on.
        QCOMPARE(send(R"({"cmd":"show"})").value("ok").toBool(), true);
        // A request after it answered: the panel took the show in and runs on.
        QCOMPARE(send(R"({"cmd":"ping"})").value("ok").toBool(), true);
        QCOMPARE(m_process->state(), QProcess::Running);
        ::kill(pid_t(m_process->processId()), SIGTERM);
        QVERIFY(m_process->waitForFinished(kProcessBoundMs));
        QCOMPARE(m_process->exitCode(), 0);
    }

    void agentEndsWhenIdle()
    {
        qputenv("KTR_AGENT_IDLE_SEC", "1");
        QVERIFY(startProgram({QStringLiteral("--agent")}, QStringLiteral("agent mode: tray shown (resident)")));
        QVERIFY(m_process->waitForFinished(kProcessBoundMs));
        QCOMPARE(m_process->exitCode(), 0);
        const QString log = ktr::test::panelLogText();
        QVERIFY(log.contains("agent mode: idle auto-exit enabled, idle(s) = 1"));
        QVERIFY(log.contains("agent mode: idle timeout, quitting"));
        QVERIFY(log.contains("agent mode: event loop exited, code 0"));
    }

    void showHandsOverToAPanel()
    {
        QVERIFY(startProgram({QStringLiteral("--agent")}, QStringLiteral("agent mode: tray shown (resident)")));
        const qint64 agentPid = m_process->processId();
        QCOMPARE(lockHolder(), agentPid);
        QCOMPARE(send(R"({"cmd":"show"})").value("cmd").toString(), QStringLiteral("show"));
        QVERIFY(m_process->waitForFinished(kProcessBoundMs));
        QCOMPARE(m_process->exitCode(), 0);

        // The new panel holds the lock and answers on the same socket.
        QVERIFY(
            QTest::qWaitFor([] { return ktr::test::panelLogText().contains("main window shown, entering event loop"); },
                            kProcessBoundMs));
        // It answers once its first frame is up, which a busy machine holds back.
        QVERIFY(QTest::qWaitFor([] { return send(R"({"cmd":"ping"})").value("ok").toBool(); }, kProcessBoundMs));
        const qint64 panelPid = lockHolder();
        QVERIFY(panelPid > 0);
        QVERIFY(panelPid != agentPid);
        const QString log = ktr::test::panelLogText();
        QVERIFY(log.contains("agent: promoting to GUI panel"));
        QVERIFY(!log.contains("agent server unavailable in GUI mode:"));
    }

    void secondStartAsksTheAgentToShowThePanel()
    {
        QVERIFY(startProgram({QStringLiteral("--agent")}, QStringLiteral("agent mode: tray shown (resident)")));
        const qint64 agentPid = m_process->processId();

        // A plain start finds no panel to wake, asks the agent and ends with 0; the agent hands over.
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(KTR_PANEL_EXE), {});
        QVERIFY(second.waitForFinished(kProcessBoundMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(m_process->waitForFinished(kProcessBoundMs));
        QVERIFY(ktr::test::panelLogText().contains("agent running without main window, request show"));
        QVERIFY(
            QTest::qWaitFor([] { return ktr::test::panelLogText().contains("main window shown, entering event loop"); },
                            kProcessBoundMs));
        QVERIFY(QTest::qWaitFor([&] { return lockHolder() > 0 && lockHolder() != agentPid; }, kProcessBoundMs));
    }

    // A start whose data folder's lock can't be taken (a folder planted at its place) is refused. An agent is
    // started by a session's autostart or another program, with nobody there to close a card: it says why in the
    // log and ends with 1 at once. A panel start (the near miss), which a person made, shows the card and waits.
    void refusedStartCardOnlyForAPerson_data()
    {
        QTest::addColumn<bool>("agent");
        QTest::newRow("agent") << true;
        QTest::newRow("panel") << false;
    }
    void refusedStartCardOnlyForAPerson()
    {
        QFETCH(bool, agent);
        const QString dataLock = ktr::test::panelDataDir() + QStringLiteral("/.kestrune-panel.lock");
        QFile::remove(dataLock); // the lock file an earlier row's panel left
        QVERIFY(QDir().mkpath(dataLock));
        const auto removePlanted = qScopeGuard([&dataLock] { QDir().rmdir(dataLock); });
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->start(QStringLiteral(KTR_PANEL_EXE), agent ? QStringList{QStringLiteral("--agent")} : QStringList());
        QVERIFY(m_process->waitForStarted(10000));
        if (agent) {
            QVERIFY(m_process->waitForFinished(kProcessBoundMs));
            QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_process->exitCode(), 1);
        }
        const QString refused = agent ? QStringLiteral("agent mode: start refused, the data folder's lock could not be "
                                                       "taken, exit 1")
                                      : QStringLiteral("start refused, the window is not opened; the user is told:");
        QVERIFY(QTest::qWaitFor([&] { return ktr::test::panelLogText().contains(refused); }, kProcessBoundMs));
        const QString log = ktr::test::panelLogText();
        QVERIFY2(log.contains(QStringLiteral("data folder lock unavailable: ") + dataLock), qPrintable(log));
        QCOMPARE(log.contains(QStringLiteral("start refused, the window is not opened")), !agent);
        QVERIFY(!log.contains(QStringLiteral("agent mode: tray shown")));
        // The panel's card waits for the person who started it.
        if (!agent)
            QCOMPARE(m_process->state(), QProcess::Running);
    }

    void secondStartWithNobodyAnsweringEndsWithZero()
    {
        // The lock is held, but neither a panel nor an agent answers (a hung holder).
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        ktr::platform::SingleInstanceLock lock(QStringLiteral("KestrunePanel_SingleInstanceMutex"));
        // The panel an earlier case left behind was killed; it frees the lock once it is reaped.
        QTRY_COMPARE_WITH_TIMEOUT(lock.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired, 10000);
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(KTR_PANEL_EXE), {});
        QVERIFY(second.waitForFinished(kProcessBoundMs));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(ktr::test::panelLogText().contains("agentRequestShow: connect failed:"));
    }
};

KTR_TEST_MAIN(TestAgentProcess)
#include "tst_agentprocess.moc"
