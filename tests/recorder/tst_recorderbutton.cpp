// The main window's side of the screen recorder: the button starts the process-wide recorder only with a
// folder, says why a start failed, stops a running one, and passes on the recorder's pauses (its own words
// for each cause) and their ends. The recorder runs on fakes: no screen, no disk, no encoder.

#include "fakerecorder.h"
#include "manualclock.h"
#include "recorder/recorderbutton.h"
#include "testenv.h"
#include "ui/appsettings.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>

class TestRecorderButton : public QObject
{
    Q_OBJECT

    ktr::test::ManualClock m_clock;
    ktr::test::FakeActivity m_activity;
    ktr::test::FakeScreen m_screen;
    ktr::test::FakeFiles m_files;
    std::atomic<qint64> m_freeBytes{100000LL * 1048576};
    bool m_captureAvailable = true;

private Q_SLOTS:
    void init()
    {
        m_captureAvailable = true;
        m_activity.installs = 0;
        ScreenMonitor::Seams seams =
            ktr::test::fakeMonitorSeams(&m_clock, &m_activity, &m_screen, &m_files, &m_freeBytes);
        seams.available = [this](QString* why) {
            *why = QStringLiteral("no screen here");
            return m_captureAvailable;
        };
        ScreenMonitor::instance()->setSeams(seams);
    }
    void cleanup()
    {
        ScreenMonitor::instance()->stop();
        QVERIFY(!ScreenMonitor::instance()->isRunning());
    }

    // A press with the recorder stopped: without a folder it asks for setting up and starts nothing; a folder
    // it can't make or a screen it can't read fail with the reason; a folder it can use starts it.
    void pressStartsOnlyWithAFolder_data()
    {
        QTest::addColumn<QString>("folder"); // "ok": a fresh folder
        QTest::addColumn<bool>("captureAvailable");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("why");
        const QString file = ktr::test::freshDir(QStringLiteral("btn")) + QStringLiteral("/plain");
        ktr::test::writeFile(file, "x");
        QTest::newRow("folder set") << "ok" << true << int(RecorderButton::Outcome::Started) << QString();
        QTest::newRow("no folder") << "" << true << int(RecorderButton::Outcome::NeedsSetup) << QString();
        QTest::newRow("folder below a file")
            << file + QStringLiteral("/rec") << true << int(RecorderButton::Outcome::Failed)
            << QStringLiteral("无法创建录屏文件夹：") + file + QStringLiteral("/rec");
        QTest::newRow("no screen") << "ok" << false << int(RecorderButton::Outcome::Failed)
                                   << QStringLiteral("no screen here");
    }
    void pressStartsOnlyWithAFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, captureAvailable);
        QFETCH(int, outcome);
        QFETCH(QString, why);
        m_captureAvailable = captureAvailable;
        RecorderButton button;
        QSignalSpy active(&button, &RecorderButton::activeChanged);
        AppSettings settings;
        settings.monitorDir = folder == QLatin1String("ok") ? ktr::test::freshDir(QStringLiteral("rec")) : folder;
        QString reason;
        QCOMPARE(int(button.toggle(settings, &reason)), outcome);
        QCOMPARE(reason, why);
        const bool started = outcome == int(RecorderButton::Outcome::Started);
        QCOMPARE(ScreenMonitor::instance()->isRunning(), started);
        QCOMPARE(active.size(), started ? 1 : 0);
        if (started)
            QCOMPARE(active.at(0).at(0).toBool(), true);
        QCOMPARE(m_activity.installs.load() > 0, started);
    }

    // A press with the recorder running stops it, whatever the settings now say (the folder cleared
    // meanwhile), and the button hears that it stopped.
    void pressStopsARunningRecorder()
    {
        RecorderButton button;
        QSignalSpy active(&button, &RecorderButton::activeChanged);
        AppSettings settings;
        settings.monitorDir = ktr::test::freshDir(QStringLiteral("rec"));
        QCOMPARE(button.toggle(settings), RecorderButton::Outcome::Started);
        settings.monitorDir.clear();
        QCOMPARE(button.toggle(settings), RecorderButton::Outcome::Stopped);
        QTRY_VERIFY(!ScreenMonitor::instance()->isRunning());
        QTRY_COMPARE(active.size(), 2);
        QCOMPARE(active.at(1).at(0).toBool(), false);
    }

    // The recorder's pauses reach the window in the button's words (low disk space has a signal of its own,
    // never a second text), and so does their end.
    void pausesArePassedOn_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("text"); // empty: no paused signal
        QTest::newRow("low disk") << int(RecorderCore::PauseCause::LowDisk) << QString();
        QTest::newRow("folder missing")
            << int(RecorderCore::PauseCause::FolderMissing)
            << QStringLiteral("录屏文件夹不见了，录屏已暂停（文件夹恢复后会自动继续）：/media/usb/rec");
        QTest::newRow("not a folder") << int(RecorderCore::PauseCause::NotAFolder)
                                      << QStringLiteral(
                                             "录屏保存位置不是文件夹，录屏已暂停（恢复后会自动继续）：/media/usb/rec");
        QTest::newRow("write failed") << int(RecorderCore::PauseCause::WriteFailed)
                                      << QStringLiteral("录屏文件写入失败，录屏已暂停，稍后会自动重试：/media/usb/rec");
    }
    void pausesArePassedOn()
    {
        QFETCH(int, cause);
        QFETCH(QString, text);
        RecorderButton button;
        QSignalSpy paused(&button, &RecorderButton::paused);
        QSignalSpy resumed(&button, &RecorderButton::resumed);
        QSignalSpy diskFull(&button, &RecorderButton::diskFull);
        ScreenMonitor* monitor = ScreenMonitor::instance();
        emit monitor->paused(cause, QStringLiteral("/media/usb/rec"));
        if (cause == int(RecorderCore::PauseCause::LowDisk))
            emit monitor->diskFull();
        emit monitor->resumed();
        // Queued from the recorder's thread: the resume, sent last, arrives last.
        QTRY_COMPARE(resumed.size(), 1);
        QCOMPARE(paused.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty())
            QCOMPARE(paused.at(0).at(0).toString(), text);
        QCOMPARE(diskFull.size(), text.isEmpty() ? 1 : 0);
    }
};

KTR_TEST_MAIN(TestRecorderButton)
#include "tst_recorderbutton.moc"
