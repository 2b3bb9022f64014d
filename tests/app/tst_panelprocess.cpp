// Starts the built panel as the user would (offscreen, with this test's own HOME and XDG folders).
#include "fakeservicehost.h"
#include "panelprocess.h"
#include "platform/fsentry.h"
#include "platform/version.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

int indexOf(const QStringList& lines, const QString& text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines.at(i).contains(text))
            return i;
    return -1;
}

// Whether a panel answers a ping on the agent socket of a runtime folder (this test's when none is named): it is
// up and listening for other starts.
bool panelAnswers(const QString& runtimeDir = QString())
{
    QLocalSocket client;
    client.connectToServer((runtimeDir.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : runtimeDir) +
                           QStringLiteral("/KestrunePanel_") + QString::number(::getuid()));
    if (!client.waitForConnected(500))
        return false;
    client.write("{\"cmd\":\"ping\"}\n");
    client.waitForBytesWritten(1000);
    return client.waitForReadyRead(2000) && client.readAll().contains("\"ok\":true");
}

// Every file below folder (its path relative to folder) with its bytes, to compare before and after.
QMap<QString, QByteArray> treeContent(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        tree.insert(rel, it.fileInfo().isDir() ? QByteArray("(folder)") : ktr::test::readFile(path));
    }
    return tree;
}

// Runs a short-lived start to its end; returns its exit code (-1 when it crashed or hung).
int runToEnd(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KTR_PANEL_EXE), args);
    // A whole preview run takes several seconds, many more under the sanitizers.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestPanelProcess : public QObject
{
    Q_OBJECT
    QProcess* m_panel = nullptr;

    bool startPanel(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        m_panel = new QProcess(this);
        m_panel->setProcessChannelMode(QProcess::ForwardedChannels);
        m_panel->setProcessEnvironment(env);
        m_panel->start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        if (!m_panel->waitForStarted(10000))
            return false;
        // Polls the log (no fixed sleep) until the panel is in its event loop.
        return QTest::qWaitFor(
            [] {
                return indexOf(ktr::test::panelLogLines(), QStringLiteral("main window shown, entering event loop")) >=
                       0;
            },
            15000);
    }

private Q_SLOTS:
    void cleanup()
    {
        if (m_panel && m_panel->state() != QProcess::NotRunning) {
            m_panel->kill();
            m_panel->waitForFinished();
        }
        delete m_panel;
        m_panel = nullptr;
        // Whatever a failed row planted at the locks' places goes, so the next row starts clean.
        for (const QString& planted :
             {qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrunePanel_SingleInstanceMutex.lock"),
              ktr::test::panelDataDir() + QStringLiteral("/.kestrune-panel.lock")}) {
            const QFileInfo at(planted);
            if (at.isDir() && !at.isSymLink())
                QDir(planted).removeRecursively();
            else
                QFile::remove(planted);
        }
    }

    // The X server going away (the end of the session) ends the panel with code 1 and the reason in its log, not
    // with a crash: no crash report is left for the next start to show. It goes just after the window is shown,
    // while the start's worker threads still run. The end is keyed on the state of the toolkit's X connection, not
    // on the words the toolkit says it in: a Qt that words it otherwise (played by a layer between the panel and its
    // message handlers, through LD_PRELOAD) ends it the same way.
    void xServerGoneEndsWithoutACrash_data()
    {
        QTest::addColumn<bool>("otherWords");
        QTest::newRow("Qt's words") << false;
        QTest::newRow("other words") << true;
    }
    void xServerGoneEndsWithoutACrash()
    {
        QFETCH(bool, otherWords);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        QVERIFY2(!xvfb.isEmpty(), "Xvfb is not installed (scripts/deps.sh installs it)");
        // A server of the panel's own, which the test can take away without losing its own display.
        QProcess server;
        server.start(xvfb,
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(10000));
        QByteArray number;
        QVERIFY(QTest::qWaitFor(
            [&] {
                number += server.readAllStandardOutput();
                return number.contains('\n');
            },
            30000));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        const QString seen = QDir::tempPath() + QStringLiteral("/qtwording-seen");
        QFile::remove(seen);
        if (otherWords) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KTR_QTWORDING_LIB));
            env.insert(QStringLiteral("KTR_QTWORDING_SEEN"), seen);
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        }
        const QDir data(ktr::test::panelDataDir());
        const QStringList reports = {QStringLiteral("crash.log"), QStringLiteral("crash-*.dmp")};
        for (const QString& report : data.entryList(reports, QDir::Files))
            QVERIFY(QFile::remove(data.filePath(report)));
        QVERIFY(startPanel(env));

        server.terminate();
        QVERIFY(server.waitForFinished(15000));
        QVERIFY(m_panel->waitForFinished(30000));
        QCOMPARE(m_panel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_panel->exitCode(), 1);
        QCOMPARE(data.entryList(reports, QDir::Files), QStringList());
        // Ended by the panel's own end, whichever message came first once the connection broke (the toolkit's
        // own, in the row's words, or one of the panel's).
        const QStringList log = ktr::test::panelLogLines();
        QVERIFY2(indexOf(log, QStringLiteral("[display] the connection to the X server broke")) >= 0,
                 qPrintable(log.join(QLatin1Char('\n'))));
        if (otherWords) {
            QVERIFY(QFileInfo::exists(seen));
            QCOMPARE(indexOf(log, QStringLiteral("The X11 connection broke")), -1);
        }
    }

    void quitSignalRunsTheQuitHandler_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitSignalRunsTheQuitHandler()
    {
        QFETCH(int, signal);
        QVERIFY(startPanel());
        // The quit handler writes both files again.
        const QString settingsFile = ktr::test::panelDataDir() + QStringLiteral("/settings.json");
        const QString layoutFile = ktr::test::panelDataDir() + QStringLiteral("/layout.json");
        QFile::remove(settingsFile);
        QFile::remove(layoutFile);
        ::kill(static_cast<pid_t>(m_panel->processId()), signal);
        QVERIFY(m_panel->waitForFinished(15000));
        QCOMPARE(m_panel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_panel->exitCode(), 0);

        const QStringList lines = ktr::test::panelLogLines();
        const QStringList inOrder = {QStringLiteral("startup: "),
                                     QStringLiteral("main window shown, entering event loop"),
                                     QStringLiteral("startup state: opacity"),
                                     QStringLiteral("aboutToQuit: stopping recorder, persisting state and releasing "
                                                    "icon cache"),
                                     QStringLiteral("event loop exited, code 0")};
        int at = 0;
        for (const QString& text : inOrder) {
            at = indexOf(lines, text, at);
            QVERIFY2(at >= 0, qPrintable(text + QStringLiteral("\n--- log:\n") + lines.join(QLatin1Char('\n'))));
        }
        QVERIFY(QFileInfo::exists(settingsFile));
        QVERIFY(QFileInfo::exists(layoutFile));
        // The install path goes into the user's store; the machine-wide one is never written by a start.
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kestrune/registry.ini")));
        QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Kestrune")));
    }

    // A user's first start writes the install path and its made-up layout once the window has painted, while
    // it runs: both files are there without a quit.
    void firstStartWritesItsFilesAfterTheFirstFrame()
    {
        const QString store = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kestrune/registry.ini");
        const QString layoutFile = ktr::test::panelDataDir() + QStringLiteral("/layout.json");
        QFile::remove(store);
        QFile::remove(layoutFile);
        QVERIFY(startPanel());
        const QString written = QStringLiteral("install path written to HKCU:");
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(ktr::test::panelLogLines(), written) >= 0, 15000);
        const QStringList lines = ktr::test::panelLogLines();
        const int frame = indexOf(lines, QStringLiteral("first frame shown"));
        QVERIFY2(frame >= 0 && frame < indexOf(lines, written), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(QFileInfo::exists(store));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(layoutFile), 15000);
        QCOMPARE(m_panel->state(), QProcess::Running);
    }

    // Answered on the terminal with no display at all (Qt's xcb platform would abort trying to reach one), with a data
    // folder that can't be made and a home that must stay empty: no application object, no panel, no log.
    void terminalAnswers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outHas"); // every text in the standard output; empty: no output
        QTest::addColumn<QString>("errHas");     // the one line on the standard error; empty: none
        const QStringList help = {"--agent", "--icon-probe=", "--ui-preview=", "--help", "--version"};
        QTest::newRow("--help") << QStringList{"--help"} << "C" << 0 << (help + QStringList{"Usage:"}) << "";
        QTest::newRow("-h") << QStringList{"-h"} << "en_GB.UTF-8" << 0 << (help + QStringList{"Usage:"}) << "";
        QTest::newRow("--help in Chinese")
            << QStringList{"--help"} << "zh_CN.UTF-8" << 0 << (help + QStringList{"用法："}) << "";
        QTest::newRow("--help after a run mode") << QStringList{"--agent", "--help"} << "C" << 0 << help << "";
        QTest::newRow("--help after Qt's own option")
            << QStringList{"-platform", "xcb", "--help"} << "C" << 0 << help << "";
        QTest::newRow("--version") << QStringList{"--version"} << "C" << 0
                                   << QStringList{"kestrune-panel " + ktr::platform::compiledVersion() + "\n"} << "";
        QTest::newRow("unknown long option") << QStringList{"--bogus"} << "C" << 2 << QStringList() << "--bogus";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "C" << 2 << QStringList() << "-x";
        QTest::newRow("a run mode with a value it does not take")
            << QStringList{"--agent=1"} << "C" << 2 << QStringList() << "--agent=1";
        QTest::newRow("a run mode without its =")
            << QStringList{"--icon-probe"} << "C" << 2 << QStringList() << "--icon-probe";
        QTest::newRow("one letter more") << QStringList{"--helpx"} << "C" << 2 << QStringList() << "--helpx";
        QTest::newRow("another case") << QStringList{"--Version"} << "C" << 2 << QStringList() << "--Version";
        QTest::newRow("unknown, in Chinese")
            << QStringList{"--bogus"} << "zh_CN.UTF-8" << 2 << QStringList() << "未知选项 --bogus";
        QTest::newRow("unknown before --help")
            << QStringList{"--bogus", "--help"} << "C" << 2 << QStringList() << "--bogus";
        // A run without its display says so in one line and ends, instead of Qt's abort and core dump.
        const QString unset = QStringLiteral("the panel needs an X11 display to run, and DISPLAY is not set");
        QTest::newRow("no display") << QStringList() << "C" << 1 << QStringList() << unset;
        QTest::newRow("no display, in Chinese")
            << QStringList() << "zh_CN.UTF-8" << 1 << QStringList() << "面板需要 X11 显示才能运行，但没有设置 DISPLAY";
        QTest::newRow("a plain argument, no display") << QStringList{"notes.txt"} << "C" << 1 << QStringList() << unset;
        QTest::newRow("the agent, no display") << QStringList{"--agent"} << "C" << 1 << QStringList() << unset;
        QTest::newRow("a display that can't be opened")
            << QStringList{"-display", ":987"} << "C" << 1 << QStringList()
            << "the panel needs an X11 display to run, and the display :987 can't be opened";
    }
    void terminalAnswers()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outHas);
        QFETCH(QString, errHas);
        const QString root = ktr::test::freshDir(QStringLiteral("terminal"));
        const QString blocker = root + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "x"));
        const QString home = root + QStringLiteral("/home");
        const QString runtime = root + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // the platform that needs a display
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), blocker + QStringLiteral("/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), blocker + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), blocker + QStringLiteral("/etc-xdg"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KTR_PANEL_EXE), args);
        QVERIFY(p.waitForFinished(15000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(QString::number(p.exitCode()) + QLatin1Char(' ') + err));
        if (outHas.isEmpty())
            QCOMPARE(out, QString());
        for (const QString& text : outHas)
            QVERIFY2(out.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + out));
        if (errHas.isEmpty()) {
            QCOMPARE(err, QString());
        } else {
            QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
            QVERIFY2(err.contains(errHas), qPrintable(err));
        }
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
        QCOMPARE(QDir(home).entryList(all), QStringList());
        QCOMPARE(QDir(runtime).entryList(all), QStringList());
        QCOMPARE(QDir(root).entryList(all), (QStringList{"file", "home", "runtime"}));
    }

    // A second start whose wake came too late asks the agent socket, which the panel serves as well: that "show"
    // brings the window back too, instead of being answered and dropped.
    void agentShowBringsThePanelBack()
    {
        QVERIFY(startPanel());
        // The agent socket is served from the first turns of the event loop on.
        QVERIFY(QTest::qWaitFor([] { return panelAnswers(); }, 15000));
        QLocalSocket client;
        client.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrunePanel_") +
                               QString::number(::getuid()));
        QVERIFY(client.waitForConnected(5000));
        client.write("{\"cmd\":\"show\"}\n");
        QVERIFY(client.waitForBytesWritten(5000));
        QVERIFY(client.waitForReadyRead(5000) && client.readAll().contains("\"ok\":true"));
        QVERIFY(QTest::qWaitFor(
            [] {
                return indexOf(ktr::test::panelLogLines(),
                               QStringLiteral("window brought back at another start's request")) >= 0;
            },
            15000));
    }

    void secondStartsEndWithZero()
    {
        QVERIFY(startPanel());
        // Its sockets for other starts open after the first frame, which a busy machine can hold back longer
        // than a second start tries to reach it.
        QVERIFY(QTest::qWaitFor([] { return panelAnswers(); }, 30000));
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(runToEnd({QStringLiteral("--agent")}), 0);
        // The diagnostic runs don't look at the lock at all.
        QCOMPARE(runToEnd({QStringLiteral("--icon-probe=") + ktr::test::testRoot() + QStringLiteral("/probe")}), 0);
        const QString previewDir = ktr::test::testRoot() + QStringLiteral("/preview");
        QCOMPARE(runToEnd({QStringLiteral("--ui-preview=") + previewDir}), 0);
        QCOMPARE(m_panel->state(), QProcess::Running);

        const QStringList lines = ktr::test::panelLogLines();
        QVERIFY(indexOf(lines, QStringLiteral("second instance detected, wake existing window and exit")) >= 0);
        QVERIFY(indexOf(lines, QStringLiteral("agent mode: panel already running, exit without waking window")) >= 0);
        QVERIFY(indexOf(lines, QStringLiteral("icon probe:")) >= 0);
        QVERIFY(indexOf(lines, QStringLiteral("ui preview written to ") + previewDir) >= 0);
        QCOMPARE(lines.filter(QStringLiteral("main window shown")).size(), 1);

        ::kill(static_cast<pid_t>(m_panel->processId()), SIGTERM);
        QVERIFY(m_panel->waitForFinished(15000));
        QCOMPARE(m_panel->exitCode(), 0);
    }

    // Something planted at the single-instance lock's place (a link, a dangling link, a folder) once let every
    // start open a window on the same data folder. The data folder's own lock still keeps one panel: the
    // second start hands over to the first and ends, and what was planted is left as it was.
    void plantedSessionLockStillOnePanel_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link") << "link";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("folder") << "folder";
    }
    void plantedSessionLockStillOnePanel()
    {
        QFETCH(QString, planted);
        const QString lock =
            qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrunePanel_SingleInstanceMutex.lock");
        const QString victim = ktr::test::freshDir(QStringLiteral("victim")) + QStringLiteral("/notes.txt");
        QVERIFY(ktr::test::writeFile(victim, "the user's"));
        if (planted == QLatin1String("link"))
            QVERIFY(QFile::link(victim, lock));
        else if (planted == QLatin1String("dangling link"))
            QVERIFY(QFile::link(victim + QStringLiteral(".gone"), lock));
        else
            QVERIFY(QDir().mkpath(lock));
        QVERIFY(startPanel());
        QVERIFY(QTest::qWaitFor([] { return panelAnswers(); }, 30000)); // its sockets for other starts are up
        QCOMPARE(runToEnd({}), 0);
        QCOMPARE(runToEnd({QStringLiteral("--agent")}), 0);
        QCOMPARE(m_panel->state(), QProcess::Running);
        const QStringList lines = ktr::test::panelLogLines();
        QCOMPARE(lines.filter(QStringLiteral("main window shown")).size(), 1);
        QVERIFY(indexOf(lines, QStringLiteral("single-instance lock unavailable: ") + lock) >= 0);
        QVERIFY(indexOf(lines, QStringLiteral("the data folder is held by another process")) >= 0);
        ::kill(static_cast<pid_t>(m_panel->processId()), SIGTERM);
        QVERIFY(m_panel->waitForFinished(15000));
        QCOMPARE(ktr::test::readFile(victim), QByteArray("the user's"));
        const QFileInfo after(lock);
        QCOMPARE(after.isSymLink(), planted != QLatin1String("folder"));
        QCOMPARE(after.isDir() && !after.isSymLink(), planted == QLatin1String("folder"));
        if (after.isSymLink())
            QVERIFY(QFile::remove(lock));
        else
            QVERIFY(QDir(lock).removeRecursively());
    }

    // The data folder's lock is the one guard between two runtime folders. With something planted at its place
    // (a dangling link, a folder, a second name of a file of the user's), a start with the test's runtime folder
    // and one with another (a second session) each opened a panel on the same data folder, and the first to quit
    // wrote over the other's edits. Now neither opens a window: each says which lock and why, and what was
    // planted is left as it was. With nothing planted (the near miss) the first opens and the second, which
    // can't reach it from its own runtime folder, finds the data folder held.
    void spoiledDataFolderLockOpensNoPanel_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("second name of a file") << "second name of a file";
    }
    void spoiledDataFolderLockOpensNoPanel()
    {
        QFETCH(QString, planted);
        const QString dataLock = ktr::test::panelDataDir() + QStringLiteral("/.kestrune-panel.lock");
        const QString victim = ktr::test::freshDir(QStringLiteral("victim")) + QStringLiteral("/notes.txt");
        QVERIFY(ktr::test::writeFile(victim, "the user's"));
        QVERIFY(QDir().mkpath(ktr::test::panelDataDir()));
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        if (planted == QLatin1String("dangling link"))
            QVERIFY(QFile::link(victim + QStringLiteral(".gone"), dataLock));
        else if (planted == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(dataLock));
        else if (planted == QLatin1String("second name of a file"))
            QVERIFY(::link(QFile::encodeName(victim).constData(), QFile::encodeName(dataLock).constData()) == 0);
        const bool spoiled = planted != QLatin1String("nothing");
        const QString refused = QStringLiteral("start refused, the window is not opened; the user is told:");
        const QString shown = QStringLiteral("main window shown");
        // The log of both starts (one data folder) until the given number of them ended their start either way.
        const auto startsEnded = [&](int starts) {
            return QTest::qWaitFor(
                [&] {
                    const QStringList lines = ktr::test::panelLogLines();
                    return lines.filter(refused).size() + lines.filter(shown).size() >= starts;
                },
                30000);
        };

        QProcess first;
        first.start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(startsEnded(1));
        if (!spoiled)
            QVERIFY(QTest::qWaitFor([] { return panelAnswers(); }, 30000)); // its sockets for other starts are up
        const QString run2 = ktr::test::freshDir(QStringLiteral("run2"));
        QVERIFY(QFile::setPermissions(run2, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run2);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(startsEnded(2));

        const QStringList lines = ktr::test::panelLogLines();
        QCOMPARE(lines.filter(shown).size(), spoiled ? 0 : 1);
        QCOMPARE(lines.filter(refused).size(), spoiled ? 2 : 1);
        if (spoiled)
            QCOMPARE(lines.filter(QStringLiteral("data folder lock unavailable: ") + dataLock).size(), 2);
        else
            QVERIFY(indexOf(lines, QStringLiteral("the data folder is held by another process")) >= 0);
        for (QProcess* p : {&second, &first}) {
            p->kill();
            p->waitForFinished();
        }
        QCOMPARE(ktr::test::readFile(victim), QByteArray("the user's"));
        const QFileInfo after(dataLock);
        if (planted == QLatin1String("dangling link"))
            QVERIFY(after.isSymLink());
        else if (planted == QLatin1String("folder"))
            QVERIFY(after.isDir() && !after.isSymLink());
        else if (spoiled)
            QCOMPARE(ktr::test::readFile(dataLock), QByteArray("the user's"));
    }

    // With no lock to be had at all, nothing shows the data folder free: no window opens, the log says why.
    // (The message card then waits for the user; the test ends the process.)
    void noLockAtAllOpensNoWindow()
    {
        const QString lock =
            qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrunePanel_SingleInstanceMutex.lock");
        const QString dataLock = ktr::test::panelDataDir() + QStringLiteral("/.kestrune-panel.lock");
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        QVERIFY(QFile::link(lock + QStringLiteral(".gone"), lock));
        QVERIFY(QDir().mkpath(dataLock));
        QProcess p;
        p.start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        QVERIFY(p.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor(
            [] {
                return indexOf(ktr::test::panelLogLines(),
                               QStringLiteral("start refused, the window is not opened; the user is told:")) >= 0;
            },
            15000));
        const QStringList lines = ktr::test::panelLogLines();
        QCOMPARE(lines.filter(QStringLiteral("main window shown")).size(), 0);
        QVERIFY(indexOf(lines, QStringLiteral("no lock could be taken")) >= 0);
        QVERIFY(indexOf(lines, lock) >= 0 && indexOf(lines, dataLock) >= 0);
        p.kill();
        p.waitForFinished();
        QVERIFY(QFileInfo(lock).isSymLink());
        QVERIFY(QFileInfo(dataLock).isDir());
        QVERIFY(QFile::remove(lock));
        QVERIFY(QDir().rmdir(dataLock));
    }

    // A log folder that can't be made (a regular file holds its name) in a data folder the panel writes: the panel
    // still opens, and its log's own failure reaches the standard error once, not once for every message.
    void unwritableLogFolderIsToldOnce()
    {
        const QString xdgData = ktr::test::freshDir(QStringLiteral("blocked"));
        QVERIFY(ktr::test::writeFile(xdgData + QStringLiteral("/Kestrune/KestrunePanel/logs"), "not a folder"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdgData);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        QVERIFY(p.waitForStarted(10000));
        // The panel answers on its agent socket once its window is up: it is in its loop, past many messages.
        QVERIFY(QTest::qWaitFor([] { return panelAnswers(); }, 30000));
        p.kill();
        p.waitForFinished();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("[KestrunePanel] log mkdir failed: ")), 1);
        QCOMPARE(err.count(QStringLiteral("log open failed")), 0);
    }

    // Two panels from two runtime folders (two sessions) on a data folder nothing can be written to at start: a
    // read-only mount or a full disk (the file system fails as such below the data folder, through a preloaded
    // library), or a data folder that can't be made below a regular file. Both open without the data folder's
    // lock. The folder then becomes writable while both run (the remount, the space freed, a folder in place of the
    // file) and both quit: neither wrote anything there in its run, not at quit either, so neither laid its state
    // over the other's (nor over a panel started since, which would hold the lock). A full disk at start opened no
    // panel at all before. The file-system layer records every write-side call below the folder: before the folder
    // heals only the start's own probe and lock were tried there (its log waited for the decision: no day folder, no
    // line, no prune of the old day), and after it nothing at all.
    void unsavedPanelsNeverWriteTheDataFolder_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("rollbackLeft"); // a restore cut short left its rollback folder beside the data folder
        QTest::newRow("read-only mount") << "read-only" << false;
        QTest::newRow("full disk at start") << "full" << false;
        QTest::newRow("data folder below a regular file") << "below a file" << false;
        // The run asks nothing about it (that question is the lock holder's): it starts and leaves it as it is.
        QTest::newRow("read-only mount, a restore's rollback folder left") << "read-only" << true;
    }
    void unsavedPanelsNeverWriteTheDataFolder()
    {
        QFETCH(QString, fault);
        QFETCH(bool, rollbackLeft);
        const QString root = ktr::test::freshDir(QStringLiteral("unsaved"));
        const QString xdgData = root + QStringLiteral("/share");
        const QString dataDir = xdgData + QStringLiteral("/Kestrune/KestrunePanel");
        const QString healed = root + QStringLiteral("/healed");
        const QString record = root + QStringLiteral("/record.txt");
        const auto recorded = [&record] {
            return QString::fromUtf8(ktr::test::readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdgData);
        if (fault == QLatin1String("below a file")) {
            QVERIFY(ktr::test::writeFile(xdgData, "in the way"));
        } else {
            // A user's data folder from earlier runs: read, never changed.
            QVERIFY(ktr::test::writeFile(dataDir + QStringLiteral("/settings.json"), R"({"darkTheme": true})"));
            QVERIFY(ktr::test::writeFile(dataDir + QStringLiteral("/layout.json"),
                                         R"({"groups": [{"items": [], "name": "kept"}]})"));
            QVERIFY(ktr::test::writeFile(dataDir + QStringLiteral("/logs/2020-01-01/app.log"), "an old day\n"));
            if (rollbackLeft)
                QVERIFY(ktr::test::writeFile(dataDir + QStringLiteral(".__restore_bak/layout.json"), "{}"));
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KTR_FSFAULT_LIB));
            env.insert(QStringLiteral("KTR_FSFAULT_DIR"), dataDir);
            env.insert(QStringLiteral("KTR_FSFAULT_ERRNO"),
                       QString::number(fault == QLatin1String("full") ? ENOSPC : EROFS));
            env.insert(QStringLiteral("KTR_FSFAULT_UNTIL"), healed);
            env.insert(QStringLiteral("KTR_FSFAULT_RECORD"), record);
            // A sanitized build wants its runtime first in the list; the library is harmless before it.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        }
        const QMap<QString, QByteArray> before = treeContent(xdgData);
        QProcess panels[2];
        QString runtimes[2];
        for (int i = 0; i < 2; ++i) {
            runtimes[i] = ktr::test::freshDir(QStringLiteral("run%1").arg(i));
            QVERIFY(QFile::setPermissions(runtimes[i], QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimes[i]);
            panels[i].setProcessEnvironment(env);
            panels[i].start(QStringLiteral(KTR_PANEL_EXE), QStringList());
            QVERIFY(panels[i].waitForStarted(10000));
        }
        for (const QString& runtime : runtimes)
            QVERIFY(QTest::qWaitFor([&runtime] { return panelAnswers(runtime); }, 30000));

        QStringList tried = recorded();
        tried.removeIf([&dataDir](const QString& line) {
            return line.contains(dataDir + QStringLiteral("/.kestrune-write-probe-")) ||
                   line.endsWith(dataDir + QStringLiteral("/.kestrune-panel.lock"));
        });
        QVERIFY2(tried.isEmpty(), qPrintable(QStringLiteral("tried before the decision:\n") + tried.join('\n')));
        QVERIFY(ktr::test::writeFile(record, QByteArray()));

        // The data folder can be written from now on.
        if (fault == QLatin1String("below a file"))
            QVERIFY(QFile::remove(xdgData) && QDir().mkpath(xdgData));
        else
            QVERIFY(ktr::test::writeFile(healed, ""));
        const QMap<QString, QByteArray> healedTree = treeContent(xdgData);
        for (QProcess& p : panels)
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        for (QProcess& p : panels) {
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
        }
        QCOMPARE(treeContent(xdgData), healedTree);
        QVERIFY2(recorded().isEmpty(), qPrintable(recorded().join('\n')));
        const QMap<QString, QByteArray> none;
        QCOMPARE(healedTree, fault == QLatin1String("below a file") ? none : before);
        // The log went to the standard error: the data folder is not written for it either.
        for (QProcess& p : panels) {
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("this run keeps the data folder unwritten: ") + dataDir),
                     qPrintable(err));
            QVERIFY2(err.contains(QStringLiteral("aboutToQuit: stopping recorder")), qPrintable(err));
        }
    }

    // A signal (EINTR) or a busy file system (EAGAIN) failing the data folder's lock or its write probe once says
    // nothing of the folder: the start tries again and runs saved, as always. The same error one time more than the
    // start tries again (the near miss) stands: the lock refuses the panel, the probe opens it saying that nothing can
    // be saved.
    void transientErrorAtStartIsTriedAgain_data()
    {
        QTest::addColumn<QString>("name"); // the entry the error hits
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("told"); // the log line that says the start gave up; empty: none
        const int bound = ktr::platform::kTransientRetries;
        const QString lock = QStringLiteral(".kestrune-panel.lock");
        const QString probe = QStringLiteral(".kestrune-write-probe-");
        const QString refused = QStringLiteral("start refused, the window is not opened");
        const QString unsaved = QStringLiteral("the data folder can't be written");
        QTest::newRow("lock, EINTR once") << lock << EINTR << 1 << QString();
        QTest::newRow("lock, EAGAIN once") << lock << EAGAIN << 1 << QString();
        QTest::newRow("lock, EINTR as often as tried again") << lock << EINTR << bound << QString();
        QTest::newRow("lock, EINTR once more than tried again") << lock << EINTR << bound + 1 << refused;
        QTest::newRow("lock, EAGAIN once more than tried again") << lock << EAGAIN << bound + 1 << refused;
        QTest::newRow("probe, EINTR once") << probe << EINTR << 1 << QString();
        QTest::newRow("probe, EAGAIN once") << probe << EAGAIN << 1 << QString();
        QTest::newRow("probe, EAGAIN as often as tried again") << probe << EAGAIN << bound << QString();
        QTest::newRow("probe, EINTR once more than tried again") << probe << EINTR << bound + 1 << unsaved;
        QTest::newRow("probe, EAGAIN once more than tried again") << probe << EAGAIN << bound + 1 << unsaved;
    }
    void transientErrorAtStartIsTriedAgain()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QFETCH(int, times);
        QFETCH(QString, told);
        QVERIFY(QDir().mkpath(ktr::test::panelDataDir()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KTR_FSFAULT_LIB));
        env.insert(QStringLiteral("KTR_FSFAULT_DIR"), ktr::test::panelDataDir());
        env.insert(QStringLiteral("KTR_FSFAULT_NAME"), name);
        env.insert(QStringLiteral("KTR_FSFAULT_ERRNO"), QString::number(error));
        env.insert(QStringLiteral("KTR_FSFAULT_TRANSIENT"), QString::number(times));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        QDir(ktr::test::panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        m_panel = new QProcess(this);
        m_panel->setProcessEnvironment(env);
        m_panel->start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        QVERIFY(m_panel->waitForStarted(10000));
        const QString shown = QStringLiteral("main window shown, entering event loop");
        const QString refused = QStringLiteral("start refused, the window is not opened");
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList lines = ktr::test::panelLogLines();
                return indexOf(lines, shown) >= 0 || indexOf(lines, refused) >= 0;
            },
            15000));
        const QStringList lines = ktr::test::panelLogLines();
        QVERIFY2(indexOf(lines, QStringLiteral("data folder lock unavailable")) < 0 || told == refused,
                 qPrintable(lines.join('\n')));
        const QString unsaved = QStringLiteral("the data folder can't be written");
        QCOMPARE(indexOf(lines, refused) >= 0, told == refused);
        QCOMPARE(indexOf(lines, unsaved) >= 0, told == unsaved);
        // A panel that runs saved holds the data folder's lock.
        if (told.isEmpty())
            QVERIFY(QFileInfo::exists(ktr::test::panelDataDir() + QStringLiteral("/.kestrune-panel.lock")));
    }

    // The panel as a new user starts it from a build without a service address: it opens no Internet socket
    // and looks up no name, past the moments its start-up steps and first notice poll would run, and its log
    // holds no network failure. The same start with the fake host's address reaches the host, so the
    // recording (every connect and name lookup of the process, through LD_PRELOAD) is seen to see.
    void noServiceNoConnection_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::newRow("no service") << false;
        QTest::newRow("the fake host's address") << true;
    }
    void noServiceNoConnection()
    {
        QFETCH(bool, configured);
        if (!configured && !QByteArray(KTR_EXPECTED_BUILTIN_HOST).isEmpty())
            QSKIP("this build carries a service address");
        ktr::test::FakeServiceHost host(ktr::test::FakeServiceHost::Scheme::Http);
        QVERIFY(host.listen());
        const QString connectLog = ktr::test::freshDir(QStringLiteral("connect")) + QStringLiteral("/attempts.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KTR_CONNECTLOG_LIB));
        env.insert(QStringLiteral("KTR_CONNECT_LOG"), connectLog);
        // A sanitized build wants its runtime first in the list; the recording library is harmless before it.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        if (configured)
            env.insert(QStringLiteral("KTR_SERVICE_HOST"), host.baseUrl().toString());
        else
            env.remove(QStringLiteral("KTR_SERVICE_HOST"));
        QVERIFY(startPanel(env));
        const auto attempts = [&connectLog] {
            QFile f(connectLog);
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       : QStringList();
        };
        if (configured) {
            // The first notice poll, 3 s after the start.
            QTRY_VERIFY_WITH_TIMEOUT(!host.requests().isEmpty(), 15000);
            QVERIFY(attempts().contains(QStringLiteral("connect 127.0.0.1:") + QString::number(host.baseUrl().port())));
        } else {
            // Nothing to wait for when nothing may happen: past the start-up account step (2.5 s) and the
            // first notice poll (3 s), with a margin.
            QTest::qWait(4500);
            QCOMPARE(attempts(), QStringList());
            QCOMPARE(host.requests().size(), 0);
            const QStringList lines = ktr::test::panelLogLines();
            QVERIFY(indexOf(lines, QStringLiteral("[servicehost] no service host configured")) >= 0);
            for (const QString& line : lines)
                QVERIFY2(!line.contains(QLatin1String("transportError")) && !line.contains(QLatin1String("http =")),
                         qPrintable(line));
        }
        ::kill(static_cast<pid_t>(m_panel->processId()), SIGTERM);
        QVERIFY(m_panel->waitForFinished(15000));
        QCOMPARE(m_panel->exitCode(), 0);
    }
};

KTR_TEST_MAIN(TestPanelProcess)
#include "tst_panelprocess.moc"
