/*
 * Exercises startup steps of qmain: the version string, recording the install path in the user's
 * store, the deferred InstallPathWrite, the window self-heal and the temp cleanup thread. Stores
 * are redirected by pointing the XDG config variables at fresh folders, or at a regular file that
 * blocks writing. Each test restores those variables before its checks. Outcomes are read back
 * from the captured log, the store files and the widget itself.
 */
#include "app/qmain.h"
#include "platform/registry.h"

#include "logcapture.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionHasThreeNumbers()
    {
        QCOMPARE(qmain::panelVersionString(), QStringLiteral(KTR_PROJECT_VERSION));
        // Beyond matching the build's version macro, it must be exactly three dot-separated
        // numbers, such as 1.2.3.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+$)")).match(qmain::panelVersionString()).hasMatch());
    }

    // An ordinary start writes the user's store only; the machine-wide one stays untouched even when it is
    // writable (as for root), and nothing but that one value goes into the user's.
    void installPath_data()
    {
        QTest::addColumn<bool>("machineWritable");
        QTest::addColumn<bool>("userWritable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both writable") << true << true << "install path written to HKCU:";
        QTest::newRow("per user only") << false << true << "install path written to HKCU:";
        QTest::newRow("machine-wide only") << true << false << "install path not written (no permission):";
        QTest::newRow("neither") << false << false << "install path not written (no permission):";
    }
    void installPath()
    {
        QFETCH(bool, machineWritable);
        QFETCH(bool, userWritable);
        QFETCH(QString, expected);
        // A regular file where a folder should be makes a store unwritable, even for root.
        const QString blocker = ktr::test::freshDir(QStringLiteral("reg")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "x"));
        const QString machineDir = ktr::test::freshDir(QStringLiteral("etc-xdg"));
        const QString userDir = ktr::test::freshDir(QStringLiteral("config"));
        const QByteArray savedMachine = qgetenv("XDG_CONFIG_DIRS");
        const QByteArray savedUser = qgetenv("XDG_CONFIG_HOME");
        // A store whose folder path runs through the blocker file cannot be created, so the row's
        // flag alone decides whether it is writable.
        qputenv("XDG_CONFIG_DIRS", (machineWritable ? machineDir : blocker).toUtf8());
        qputenv("XDG_CONFIG_HOME", (userWritable ? userDir : blocker).toUtf8());
        ktr::test::LogCapture log;
        qmain::writeInstallPath();
        const QString user = ktr::platform::readRegistryString(ktr::platform::RegistryHive::CurrentUser,
                                                               QLatin1String(ktr::platform::kInstallPathKey),
                                                               QLatin1String(ktr::platform::kInstallPathName));
        const QStringList stores = ktr::platform::installPathStoresOf(QCoreApplication::applicationDirPath());
        // Restored before any check, since a failing QVERIFY returns at once and would leave later
        // tests on the redirected stores.
        qputenv("XDG_CONFIG_DIRS", savedMachine);
        qputenv("XDG_CONFIG_HOME", savedUser);
        QVERIFY2(log.contains(expected + QLatin1Char(' ') + QCoreApplication::applicationDirPath()),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
        // Hidden entries count too, so even a dot-file in the machine-wide folder fails the row.
        QCOMPARE(QDir(machineDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // With the user store blocked, only the log line and the untouched machine folder are
        // checked.
        if (userWritable) {
            QCOMPARE(user, QCoreApplication::applicationDirPath());
            // The stores list must name only the registry.ini below userDir.
            QCOMPARE(stores, QStringList{userDir + QStringLiteral("/Kestrune/registry.ini")});
        }
    }

    // The panel records the install path once its window has painted, on the pool; the quit waits for that
    // write, and writes the value itself when the window never painted. Either way the value is in the file on
    // the disk when finish() returns, and a blocked store is reported, not taken for written.
    void installPathWrittenBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("userWritable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("after the first frame") << true << true << "install path written to HKCU:";
        QTest::newRow("quit before the first frame") << false << true << "install path written to HKCU:";
        QTest::newRow("store blocked, after the first frame")
            << true << false << "install path not written (no permission):";
        QTest::newRow("store blocked, quit before the first frame")
            << false << false << "install path not written (no permission):";
    }
    void installPathWrittenBeforeTheEnd()
    {
        QFETCH(bool, started);
        QFETCH(bool, userWritable);
        QFETCH(QString, expected);
        const QString blocker = ktr::test::freshDir(QStringLiteral("reg-end")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "x"));
        const QString userDir = ktr::test::freshDir(QStringLiteral("config-end"));
        const QByteArray savedUser = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (userWritable ? userDir : blocker).toUtf8());
        const QString file = userDir + QStringLiteral("/Kestrune/registry.ini");
        ktr::test::LogCapture log;
        {
            // Held in a block so the write object is gone before the environment is restored
            // below.
            qmain::InstallPathWrite write;
            if (started)
                write.start();
            write.finish();
            // What the file holds now, read past any cache of this process.
            QFile stored(file);
            // A file that cannot be opened reads as empty, which fails the contains check in the
            // writable case.
            const QByteArray bytes = stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
            if (userWritable)
                QVERIFY2(bytes.contains("InstallPath=" + QCoreApplication::applicationDirPath().toUtf8()), bytes);
            else
                QVERIFY(!QFileInfo::exists(file));
            // Once finished, neither call writes again.
            QVERIFY(QFile::remove(file) || !userWritable);
            write.start();
            write.finish();
            // The file was removed above (a blocked store made no file to remove), so its absence
            // proves the second start and finish wrote nothing.
            QVERIFY(!QFileInfo::exists(file));
        }
        qputenv("XDG_CONFIG_HOME", savedUser);
        QVERIFY2(log.contains(expected + QLatin1Char(' ') + QCoreApplication::applicationDirPath()),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
    }

    void selfHeal_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("finding");
        // Its x above 1000 also selects the centring check at the end.
        QTest::newRow("on no screen") << QPoint(5000, 4000) << true << "geo 5000,4000 -> 居中";
        QTest::newRow("hidden") << QPoint(10, 10) << false << "hidden/minimized -> showNormal";
        QTest::newRow("fine") << QPoint(10, 10) << true << "";
    }
    void selfHeal()
    {
        QFETCH(QPoint, position);
        QFETCH(bool, shown);
        QFETCH(QString, finding);
        QWidget w;
        w.resize(300, 200);
        w.setWindowOpacity(0.5);
        // Compared after the heal against this read-back value, not the literal 0.5.
        const qreal opacity = w.windowOpacity(); // stored in 8 bits
        w.move(position);
        if (shown)
            w.show();
        ktr::test::LogCapture log;
        qmain::startupSelfHeal(&w);
        // Whatever the row, the heal must leave the window visible, at its size and opacity, and
        // overlapping the primary screen's available area.
        QVERIFY(w.isVisible());
        QCOMPARE(w.size(), QSize(300, 200));
        QCOMPARE(w.windowOpacity(), opacity);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.intersects(w.frameGeometry()));
        // An empty finding means nothing was reset, so only the fixed pass line is expected.
        // Otherwise the reset line ending in the finding and the opacity note must both appear.
        if (finding.isEmpty()) {
            QVERIFY(log.contains(QStringLiteral("启动体检通过：可视且位置有效")));
        } else {
            QVERIFY2(log.contains(QStringLiteral("启动自愈：窗口不可见，已复位 -> ") + finding),
                     qPrintable(log.messages().join(QLatin1Char('\n'))));
            QVERIFY(log.contains(QStringLiteral("| 现在 opacity")));
        }
        // The window must be centred in the available area: for a 1920x1080 area at 0,0, the
        // 300x200 window goes to (810, 440).
        if (position.x() > 1000)
            QCOMPARE(w.pos(), QPoint(area.left() + (area.width() - 300) / 2, area.top() + (area.height() - 200) / 2));
    }

    void cleanupThreadRunsOnceAndJoinsAnyNumberOfTimes()
    {
        const QString leftover = QDir::tempPath() + QStringLiteral("/ktrbak_prog_old.txt");
        QVERIFY(ktr::test::writeFile(leftover, "x"));
        // Access and modification times are both set two days back, and the cleanup is expected to
        // delete the file.
        const qint64 t = QDateTime::currentSecsSinceEpoch() - 2 * 86400;
        timespec times[2] = {{t, 0}, {t, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), times, 0), 0);
        qmain::joinTempCleanupThread(); // never started: returns at once
        ktr::test::LogCapture log;
        qmain::startTempCleanupThread();
        QTRY_VERIFY(!QFileInfo::exists(leftover)); // joining at once would stop it before its first entry
        qmain::joinTempCleanupThread();
        // Exactly one leftover is removed, and the join finds the thread already finished rather
        // than still running.
        QVERIFY(log.contains(QStringLiteral("temp backup leftovers cleaned: 1")));
        QVERIFY(!log.contains(QStringLiteral("still running")));
        // A second join after the thread has ended must return as well.
        qmain::joinTempCleanupThread();
    }
};

KTR_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
