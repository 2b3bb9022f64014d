/*
 * Tests the background agent process: it serves a local socket, shows a tray icon, may quit after
 * an idle time and can hand over to the GUI panel. FakeProcess builds an AgentEnvironment whose
 * hooks record the process actions by name in order and model the instance lock. Tests compare
 * those lists to pin the order: install path written, lock released, panel launched, lock
 * reacquired after a failed launch, loop exit. request() acts as a socket client. The runAgentMode
 * tests drive the whole entry point through the real event loop and check the code that reaches
 * hardExit.
 */
#include "app/agentmode.h"
#include "app/agentserver.h"
#include "logcapture.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Records what the agent asks of the process.
struct FakeProcess
{
    QStringList calls;
    // The lock starts held. release clears it, and reacquire sets it to lockFree.
    bool lockHeld = true;
    bool launchWorks = true;
    // Whether reacquiring the lock after a failed launch succeeds.
    bool lockFree = true;
    // Read at launch time to show whether the agent's pipe was already gone when the panel
    // started.
    bool socketPresentAtLaunch = true;
    // -1 means exitLoop was never called.
    int exitCode = -1;

    // msPerIdleSecond scales the idle timer. 1000 gives real seconds, and tests pass less to
    // finish quickly.
    AgentEnvironment env(int msPerIdleSecond = 1000)
    {
        AgentEnvironment e;
        e.writeInstallPath = [this] { calls << "installPath"; };
        e.joinCleanupThread = [this] { calls << "join"; };
        e.holdsInstanceLock = [this] { return lockHeld; };
        e.releaseInstanceLock = [this] {
            calls << "release";
            lockHeld = false;
        };
        e.reacquireInstanceLock = [this] {
            calls << "reacquire";
            lockHeld = lockFree;
            return lockFree;
        };
        e.launchPanel = [this] {
            calls << "launch";
            socketPresentAtLaunch = QFile::exists(agentserver::agentPipeName());
            return launchWorks;
        };
        e.exitLoop = [this](int code) {
            calls << QStringLiteral("exit %1").arg(code);
            exitCode = code;
        };
        // Only records the code, so the test process keeps running.
        e.hardExit = [this](int code) { calls << QStringLiteral("hardExit %1").arg(code); };
        e.msPerIdleSecond = msPerIdleSecond;
        return e;
    }
};

// Sends one request line and waits for the server to close the connection.
QByteArray request(const QByteArray& line)
{
    // Returns empty if the connect fails within 1 s or the server has not closed within 2 s, so a
    // caller's startsWith check fails rather than blocking.
    QLocalSocket client;
    QByteArray received;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { received += client.readAll(); });
    client.connectToServer(agentserver::agentPipeName());
    if (!client.waitForConnected(1000))
        return {};
    client.write(line + '\n');
    const bool closed = QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 2000);
    return closed ? received : QByteArray();
}

} // namespace

class TestAgentMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Keeps one test's idle setting from reaching the next agent.
    void cleanup() { qunsetenv("KTR_AGENT_IDLE_SEC"); }

    void idleSetting_data()
    {
        QTest::addColumn<QByteArray>("value"); // null: unset
        QTest::addColumn<int>("intervalMs");   // 0: resident
        QTest::newRow("unset") << QByteArray() << 0;
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("-5") << QByteArray("-5") << 0;
        QTest::newRow("abc") << QByteArray("abc") << 0;
        // Both settings wait 30 s before quitting; the value is read as seconds and turned into
        // milliseconds.
        QTest::newRow("30") << QByteArray("30") << 30000;
        // 99999999 s is about 9.9e10 ms, which is more than INT_MAX (2147483647), so the interval
        // is capped there.
        QTest::newRow("longer than a timer counts") << QByteArray("99999999") << INT_MAX;
    }
    void idleSetting()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, intervalMs);
        if (!value.isNull())
            qputenv("KTR_AGENT_IDLE_SEC", value);
        ktr::test::LogCapture log;
        FakeProcess process;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        // start writes only the install path. The lock and the panel are not touched until a
        // handover.
        QCOMPARE(process.calls, QStringList{"installPath"});
        if (intervalMs == 0) {
            QVERIFY(!agent.idleTimer());
            QVERIFY(log.contains("agent mode: resident mode (no idle exit)"));
        } else {
            QVERIFY(agent.idleTimer()->isActive());
            QCOMPARE(agent.idleTimer()->interval(), intervalMs);
            // The log repeats the raw setting as given.
            QVERIFY(log.contains("agent mode: idle auto-exit enabled, idle(s) = " + QString::fromLatin1(value)));
        }
    }

    void clientsKeepTheAgentAliveUntilIdle()
    {
        // One idle "second" lasts 50 ms here: 30 of them are 1.5 s, far more than the 40 ms between the pings,
        // so a loaded machine that holds this process back for a while between two of them doesn't end the agent
        // early.
        qputenv("KTR_AGENT_IDLE_SEC", "30");
        // The idle time in milliseconds at 50 ms per idle second.
        constexpr int kIdleMs = 30 * 50;
        ktr::test::LogCapture log;
        FakeProcess process;
        AgentMode agent(process.env(50), nullptr);
        QVERIFY(agent.start(nullptr));
        // The clients keep coming for twice the idle time: the idle timer is the agent's own and takes no clock,
        // so real time passes between them.
        QElapsedTimer since;
        since.start();
        // The loop pings for 3 s, twice the 1.5 s idle time, and the agent must not exit during
        // it. Only the requests can keep it up that long.
        while (since.elapsed() < 2 * kIdleMs) {
            QTest::qWait(40);
            QVERIFY(request("{\"cmd\":\"ping\"}").startsWith("{\"cmd\":\"ping\""));
            QCOMPARE(process.exitCode, -1);
        }
        // Once the pings stop, the idle time runs out and the loop exits with 0. The 15 s timeout
        // leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(process.exitCode, 0, 15000);
        QVERIFY(log.contains("agent mode: idle timeout, quitting"));
    }

    void showHandsOverOnce()
    {
        ktr::test::LogCapture log;
        FakeProcess process;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        const QByteArray reply = request("{\"cmd\":\"show\"}");
        // The show reply is a single JSON line that echoes the command and carries ok and v. After
        // it the handover runs in order: release, launch, exit 0.
        QCOMPARE(reply, QByteArray("{\"cmd\":\"show\",\"ok\":true,\"v\":1}\n"));
        QTRY_VERIFY(agent.handingOver());
        QCOMPARE(process.calls, (QStringList{"installPath", "release", "launch", "exit 0"}));
        // The socket was gone before the panel started, so the panel can take the name.
        QVERIFY(!process.socketPresentAtLaunch);
        QVERIFY(log.contains("agent: promoting to GUI panel"));

        // A tray double-click, the menu entry and a second double-click arriving now start nothing more.
        Q_EMIT agent.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        agent.trayIcon()->contextMenu()->actions().at(0)->trigger();
        Q_EMIT agent.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(process.calls.count("launch"), 1);
    }

    void failedLaunchStaysResident()
    {
        ktr::test::LogCapture log;
        FakeProcess process;
        process.launchWorks = false;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        Q_EMIT agent.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        // A failed launch reacquires the lock and does not exit, so the agent keeps serving.
        QCOMPARE(process.calls, (QStringList{"installPath", "release", "launch", "reacquire"}));
        QVERIFY(log.contains("agent: failed to launch GUI panel, staying resident:"));
        QVERIFY(!agent.handingOver());
        QVERIFY(process.lockHeld);
        // Still serving, and a later request may try again.
        QVERIFY(request("{\"cmd\":\"ping\"}").startsWith("{\"cmd\":\"ping\""));
        process.launchWorks = true;
        // With launching fixed, a later show hands over and exits 0.
        QVERIFY(request("{\"cmd\":\"show\"}").startsWith("{\"cmd\":\"show\""));
        QTRY_VERIFY(agent.handingOver());
        QCOMPARE(process.calls.count("launch"), 2);
        QCOMPARE(process.exitCode, 0);
    }

    void failedLaunchWithTheLockTakenQuits()
    {
        ktr::test::LogCapture log;
        FakeProcess process;
        process.launchWorks = false;
        // Here the lock cannot be taken back, so the agent exits 0 instead of staying. It still
        // counts as handing over, which makes the later promote a no-op.
        process.lockFree = false;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        agent.promoteAgentToPanel();
        QCOMPARE(process.calls, (QStringList{"installPath", "release", "launch", "reacquire", "exit 0"}));
        QVERIFY(log.contains("agent: mutex owned by another instance, quitting"));
        QVERIFY(agent.handingOver());
        agent.promoteAgentToPanel();
        QCOMPARE(process.calls.count("launch"), 1);
    }

    void tray()
    {
        ktr::test::LogCapture log;
        FakeProcess process;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        QSystemTrayIcon* tray = agent.trayIcon();
        QVERIFY(tray);
        QVERIFY(!tray->icon().isNull());
        QCOMPARE(tray->toolTip(), Lang::tr("青岚舟面板 · 后台服务运行中"));
        const QList<QAction*> actions = tray->contextMenu()->actions();
        // The menu has two entries: open the panel, then quit the service.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), Lang::tr("打开主面板"));
        QCOMPARE(actions.at(1)->text(), Lang::tr("退出后台服务"));
        // Offscreen there is no tray: the agent says so and serves its socket all the same.
        QCOMPARE(log.contains("agent mode: no system tray available"), !QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(log.contains("agent mode: tray shown (resident)"));
        QVERIFY(agent.server()->isListening());

        // Context and middle clicks open nothing.
        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        Q_EMIT tray->activated(QSystemTrayIcon::MiddleClick);
        QCOMPARE(process.calls.count("launch"), 0);
        // The quit entry ends the loop with 0 and launches nothing.
        actions.at(1)->trigger();
        QCOMPARE(process.exitCode, 0);
        QCOMPARE(process.calls.count("launch"), 0);
    }

    // The agent reads the language the user chose in the panel; its tray follows a later switch too.
    void trayInTheStoredLanguage()
    {
        const QString settings = datadir::appDataDir() + QStringLiteral("/settings.json");
        // Language 1 in the panel's settings makes the tray English from the start. The guard
        // removes the file and restores Chinese.
        QVERIFY(ktr::test::writeFile(settings, "{\"language\": 1}"));
        const auto restore = qScopeGuard([&] {
            QFile::remove(settings);
            Lang::setLanguage(0);
        });
        FakeProcess process;
        AgentMode agent(process.env(), nullptr);
        QVERIFY(agent.start(nullptr));
        QCOMPARE(agent.trayIcon()->toolTip(), QStringLiteral("Kestrune Panel · Background service running"));
        QCOMPARE(agent.trayIcon()->contextMenu()->actions().at(1)->text(), QStringLiteral("Exit Background Service"));
        Lang::setLanguage(0);
        Lang::notifyChanged();
        // The tooltip changes along with the switch, without restarting the agent.
        QCOMPARE(agent.trayIcon()->toolTip(), QStringLiteral("青岚舟面板 · 后台服务运行中"));
    }

    void storedUiLanguage_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << QByteArray() << 0;
        QTest::newRow("english") << QByteArray("{\"language\": 1}") << 1;
        QTest::newRow("chinese") << QByteArray("{\"language\": 0}") << 0;
        // A missing file, broken JSON or a non-integer language value all read as 0.
        QTest::newRow("damaged") << QByteArray("{\"language\": 1") << 0;
        QTest::newRow("a string") << QByteArray("{\"language\": \"1\"}") << 0;
    }
    void storedUiLanguage()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        const QString path = ktr::test::testRoot() + QStringLiteral("/stored-language.json");
        QFile::remove(path);
        if (!content.isNull())
            QVERIFY(ktr::test::writeFile(path, content));
        QCOMPARE(agentmode::storedUiLanguage(path), expected);
        if (!content.isNull())
            QCOMPARE(ktr::test::readFile(path), content); // only read
    }

    void runEndsTheProcessWithTheLoopCode()
    {
        ktr::test::LogCapture log;
        FakeProcess process;
        // Queues exit(0) so runAgentMode's event loop returns at once. The run then joins the
        // cleanup thread and passes the loop code to hardExit.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCOMPARE(agentmode::runAgentMode(*qApp, process.env()), 0);
        QVERIFY(log.contains("agent mode: event loop exited, code 0"));
        QCOMPARE(process.calls, (QStringList{"installPath", "join", "hardExit 0"}));
        // The AgentMode that runAgentMode made is left as a child of qApp. Deleting it must remove
        // the pipe.
        qDeleteAll(qApp->findChildren<AgentMode*>());
        QVERIFY(!QFile::exists(agentserver::agentPipeName()));
    }

    void runWithoutTheSocketEndsWithCode2()
    {
        // Holding the pipe name here makes the agent's listen fail, so the run ends with code 2
        // and creates no tray. It still joins the cleanup thread and passes 2 to hardExit.
        AgentServer other;
        QVERIFY(other.start());
        ktr::test::LogCapture log;
        FakeProcess process;
        QCOMPARE(agentmode::runAgentMode(*qApp, process.env()), 2);
        QVERIFY(log.contains("agent mode: listen failed ->"));
        QCOMPARE(process.calls, (QStringList{"installPath", "join", "hardExit 2"}));
        const QList<AgentMode*> agents = qApp->findChildren<AgentMode*>();
        QCOMPARE(agents.size(), 1);
        QVERIFY(!agents.first()->trayIcon());
        qDeleteAll(agents);
    }
};

KTR_TEST_MAIN(TestAgentMode)
#include "tst_agentmode.moc"
