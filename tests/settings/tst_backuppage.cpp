// The settings dialog's backups: the worker and its progress card, the backup page against a real
// snapshot folder, the help and about page, and the preview renders.
#include "../backup/backupfixture.h"
#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "backup/backupjobs.h"
#include "backup/backupscheduler.h"
#include "logcapture.h"
#include "looktable.h"
#include "manualclock.h"
#include "platform/procmemory.h"
#include "quietactions.h"
#include "settings/aboutinfo.h"
#include "settings/backupformat.h"
#include "settings/backuppreview.h"
#include "settings/backupprogressdialog.h"
#include "settings/settingsaboutpage.h"
#include "settings/settingsbackuppage.h"
#include "settings/settingsdialog.h"
#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/savefile.h"
#include "ui/servicehost.h"
#include "ui/theme.h"
#include "windowmouse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Tests the settings dialog's backup side from three angles: the pure text helpers (sizes, failure
// sentences, labels, build date, site text, memory parsing), the progress card and its painted
// track, and the backup and about pages inside a shown SettingsDialog. Page tests build a Dialog
// fixture, which owns a BackupJobs controller, a JobsActions bridge forwarding to BackupEngine and
// BackupScheduler, and the dialog registered as the controller's viewer. Worker tests swap the
// controller's executor for a FakeExecutor through ScopedExecutor, so jobs can be held, inspected
// and released from the test thread. Every modal card is answered by a runner from answer(),
// installed with ScopedCardRunner, which records what the card said into a CardLog. File choosers,
// folder choosers and URL opening go through ktr::dialogs seams, and cleanup puts theme and
// language back after each test.
struct CardLog
{
    // Window title of every card the runner answered, in the order the cards came up.
    QStringList titles;
    // One entry per answered card, parallel to titles: its non-empty label texts joined with '|'.
    // Tests check first() or last() for the notice they expect, so a card that was never shown
    // leaves the list shorter.
    QStringList texts;
};

// Joins the text of every QLabel below the card, skipping empty ones, with '|' between them; a
// card without labels gives an empty string.
QString cardText(QDialog& card)
{
    QStringList parts;
    for (QLabel* l : card.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            parts << l->text();
    return parts.join(QLatin1Char('|'));
}

// Answers every card with the button of this text (else rejects it), recording what it showed.
CardRunner answer(const QString& button, CardLog* log, std::function<void()> during = {})
{
    // Captured by copy, so the runner outlives the caller's locals; log is a plain pointer, so the
    // CardLog must live as long as the runner is installed.
    return [=](QDialog& card) {
        if (log) {
            log->titles << card.windowTitle();
            log->texts << cardText(card);
        }
        // Runs after the card is recorded and before any button is pressed, so a test can change
        // the disk while the question is still open, as the deleted-file and new-snapshot tests
        // do.
        if (during)
            during();
        // Buttons are matched by their exact visible text, so tests in English pass Lang::tr of
        // the Chinese label; the first match wins.
        for (QPushButton* b : card.findChildren<QPushButton*>())
            if (b->text() == button) {
                // The card is shown, then the matching button clicked, and the result it leaves on
                // the dialog is handed back to the code that raised the card.
                card.show();
                b->click();
                return card.result();
            }
        // No button carries that text: the card is rejected, so the caller sees the rejected
        // result.
        card.reject();
        return card.result();
    };
}

// The program's side of the dialog for its backups, as the main window's bridge does it: a real controller and
// the real snapshot folder; the dialog's other actions do nothing.
struct JobsActions : ktr::test::QuietActions
{
    // Held by reference: the controller must outlive these actions, which Dialog ensures by
    // declaring jobs before actions.
    BackupJobs& jobs;
    // The data folder; defaultBackupDir derives the default snapshot folder from it through
    // BackupEngine::backupDir.
    QString dataDir;
    JobsActions(BackupJobs& backupJobs, const QString& folder) : jobs(backupJobs), dataDir(folder) {}
    BackupStart startBackup(const BackupJobs::Job& job) override
    {
        // A start the controller turns down because a job is already running is reported as Busy,
        // which is what makes the page show its "already running" notice instead of a second card.
        return jobs.start(job) ? BackupStart::Started : BackupStart::Busy;
    }
    void cancelBackup() override { jobs.cancel(); }
    QString defaultBackupDir() const override { return BackupEngine::backupDir(dataDir); }
    QList<BackupEngine::SnapshotInfo> backupSnapshots(const QString& folder) const override
    {
        return BackupEngine::listSnapshots(folder);
    }
    // The page decides the age; listThrottleRefreshAndStaleParts shows a part file a little over
    // six hours old going on a forced refresh while a fresh one stays.
    void removeStaleBackupParts(const QString& folder, int maxAgeSecs) override
    {
        BackupEngine::removeStaleParts(folder, maxAgeSecs);
    }
    bool isBackupDirBlockedByFile(const QString& folder) const override
    {
        // The page asks this before a backup, so a backup folder that is a regular file, or lies
        // below one, can be named on the card.
        return BackupScheduler::isBlockedByFile(folder);
    }
    // The opened dialog is the viewer: the controller's progress and ends go to its backup page.
    void showIn(SettingsDialog* dialog)
    {
        // After this the controller reports to this dialog; the two connections below carry
        // progress and the end of a job to the backup page.
        jobs.setViewer(dialog);
        SettingsBackupPage* page = dialog->backupPage();
        // The dialog is the context object, so Qt drops both connections when the dialog is
        // destroyed; the raw page pointer captured here is then never called again, and the tests
        // that reset the dialog mid-job depend on that.
        QObject::connect(&jobs, &BackupJobs::progressed, dialog,
                         [page](int percent, const QString& text) { page->onBackupProgress(percent, text); });
        QObject::connect(&jobs, &BackupJobs::finished, dialog,
                         [page](const BackupJobs::Result& result, BackupJobs::Op op, const QString& backupDir) {
                             page->onBackupFinished(result, op, backupDir);
                         });
    }
};

// Fixture for one page test. Members are destroyed in reverse order, so the dialog goes first,
// then the actions, then the controller, as when the settings window closes while the main
// window's controller lives on.
struct Dialog
{
    // The record the main window owns; the dialog edits a copy and writes back only on OK, so
    // tests write here to act as the program (a last backup time) and read it to prove the copy
    // was not written.
    AppSettings live;
    // Number of snapshotRestored signals, i.e. restores the main window side would reload for; it
    // keeps counting after the dialog is reset.
    int restored = 0;
    // The layout the last restore's worker read for the window, as BackupJobs offered it.
    std::shared_ptr<const ConfigStore::LayoutRead> restoredLayout;
    BackupJobs jobs; // the main window's, outliving the dialog
    JobsActions actions;
    std::unique_ptr<SettingsDialog> dialog;

    explicit Dialog(const QString& dataDir, const AppSettings& start = AppSettings())
        : live(start), actions(jobs, dataDir)
    {
        // Points at this fixture's counter; the connection has no context object and so lasts as
        // long as jobs, which is as long as the fixture.
        int* counter = &restored;
        // No parent: the unique_ptr owns the dialog, and resetting it is how tests close the
        // window mid-job.
        dialog = std::make_unique<SettingsDialog>(&live, dataDir, &actions, nullptr);
        actions.showIn(dialog.get());
        QObject::connect(&jobs, &BackupJobs::snapshotRestored, [this, counter] {
            ++*counter;
            // Taken while the signal fires, since the controller holds the read layout only during
            // the take-up (createThenRestoreTheOldestOfTheKept checks it is empty afterwards).
            restoredLayout = jobs.restoredLayout();
        });
        dialog->show();
        // Waits until the window is exposed, so hit rectangles and synthetic clicks land on
        // laid-out, painted geometry.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    SettingsDialog& d() { return *dialog; }
    SettingsBackupPage& page() { return *dialog->backupPage(); }
    // Clicks the centre of the element's hit rectangle in window coordinates, as a user's click
    // would arrive; an element not laid out on the current page gives a null rectangle and the
    // failure message names its kind and row.
    void click(const settingsids::Element& id)
    {
        const QRect r = dialog->hitRectInWindow(id);
        QVERIFY2(!r.isNull(), qPrintable(QStringLiteral("%1 %2").arg(int(id.kind)).arg(id.row)));
        ktr::test::clickAt(dialog.get(), r.center());
    }
};

// The calling thread's nice value.
int threadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, gettid());
    // On failure -100 comes back, outside the nice range of -20 to 19, so a comparison with a real
    // value fails.
    return errno == 0 ? nice : -100;
}

// An executor that records its jobs (and the nice value of the thread each ran on) and, when told, waits until
// released.
struct FakeExecutor
{
    // Shared into every executor fn() makes; true by default, so jobs return at once unless a test
    // stores false before starting one.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(true);
    // Every job the executor received, in arrival order; appended on the worker thread under
    // mutex.
    std::shared_ptr<QList<BackupJobs::Job>> jobs = std::make_shared<QList<BackupJobs::Job>>();
    // Parallel to jobs: the nice value of the thread each job ran on, read at entry.
    std::shared_ptr<QList<int>> nices = std::make_shared<QList<int>>();
    // Guards jobs and nices between the worker thread that appends and the test thread that reads
    // through count().
    std::shared_ptr<QMutex> mutex = std::make_shared<QMutex>();
    // Template for what every job returns; fn() copies it, so it must be set before fn() is
    // called, as each test does.
    BackupJobs::Result result;

    // Each call returns a fresh Executor sharing the same release flag, record lists and mutex, so
    // several wrappers around one FakeExecutor all record into one place.
    BackupJobs::Executor fn() const
    {
        return [r = release, j = jobs, n = nices, m = mutex, result = result](const BackupJobs::Job& job) {
            {
                QMutexLocker lock(m.get());
                j->append(job);
                n->append(threadNice());
            }
            // Held on a worker thread until the test lets go; the flag is an atomic shared with the cancel
            // checks below, with nothing to wake a waiter, so the stand-in job looks at it as the engine would.
            while (!r->load())
                QThread::msleep(2);
            // Starts from the template, marks restores by the job's op, and reports cancelled if
            // either the template says so or the job's flag was raised by the time the job was let
            // go.
            BackupJobs::Result out = result;
            out.wasRestore = job.op == BackupJobs::Op::Restore;
            out.cancelled = out.cancelled || job.cancel->load();
            return out;
        };
    }
    int count() const
    {
        // Locked because the worker thread may be appending at the same moment; QTRY_COMPARE polls
        // this until the job has started.
        QMutexLocker lock(mutex.get());
        return int(jobs->size());
    }
};

struct ScopedExecutor
{
    // setExecutor hands back the executor it replaces; it is kept and put back by the destructor,
    // so a fake lasts only for the enclosing scope.
    explicit ScopedExecutor(BackupJobs::Executor e) : previous(BackupJobs::setExecutor(std::move(e))) {}
    ~ScopedExecutor() { BackupJobs::setExecutor(std::move(previous)); }
    BackupJobs::Executor previous;
};

QString makeDataDir(const QString& name)
{
    // Each call gives a fresh folder holding a light-theme settings.json and a layout with one
    // group named "A"; tests compare settings.json bytes against it to tell whether a restore
    // rewrote the file or left it alone.
    const QString dir = ktr::test::freshDir(name);
    ktr::test::writeFile(dir + QStringLiteral("/settings.json"), R"({"darkTheme":false})");
    ktr::test::writeFile(dir + QStringLiteral("/layout.json"), R"({"groups":[{"name":"A"}]})");
    return dir;
}

QString snapshotName(int n)
{
    // n fills a two-digit field, padded with '0': 1 gives "01", 9 gives "09". The names differ
    // only there, and the page lists them newest first, so a higher n is a newer row; the tests
    // below count on that order.
    return QStringLiteral("Kestrune-Auto-20260101-1200%1-000.zip").arg(n, 2, 10, QLatin1Char('0'));
}

void setLook(bool dark, int language)
{
    // Both are process-wide; cleanup calls this with light theme and language 0 after every test.
    theme::setDarkTheme(dark);
    Lang::setLanguage(language);
}

} // namespace

class TestBackupPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function, once per data row, so a test that fails after
    // switching to dark or English leaves nothing behind for the next one.
    void cleanup() { setLook(false, 0); }

    // ---- texts ------------------------------------------------------------------------------------------

    void byteSizes_data()
    {
        // Bytes below 1024 are whole bytes; KB are whole and truncated, so 1048575 (1023.99 KB)
        // shows as 1023 KB; from 1 MiB on, MB with one decimal and no larger unit, so 5 GiB shows
        // as 5120.0 MB.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("5GiB") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
    }
    void byteSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(backupformat::formatByteSize(bytes), text);
    }

    // An engine's technical detail never reaches the card: a sentence for the operation does (in English
    // too); a sentence of ours is translated.
    void failureTexts_data()
    {
        // Language 0 is the Chinese interface and 1 the English one, as Lang::setLanguage takes
        // them throughout this file.
        QTest::addColumn<int>("language");
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zip entry") << 0 << BackupJobs::Op::Restore << "unsafe zip entry: layout.json"
                                   << "还原快照失败，详细原因已写入运行日志。";
        QTest::newRow("robocopy") << 0 << BackupJobs::Op::Create << "robocopy failed: 8"
                                  << "创建备份快照失败，详细原因已写入运行日志。";
        QTest::newRow("target en") << 1 << BackupJobs::Op::Restore << "cannot write restore target: /x"
                                   << "Restoring the snapshot failed. The details are in the log.";
        QTest::newRow("export") << 0 << BackupJobs::Op::Export << "rename failed"
                                << "导出备份文件失败，详细原因已写入运行日志。";
        // A sentence of the program's own is not replaced by the operation's generic sentence: it
        // passes through, translated.
        QTest::newRow("ours en") << 1 << BackupJobs::Op::Restore << "还原前快照创建失败，已中止还原"
                                 << "Failed to create the pre-restore snapshot; restore aborted";
        // An empty message still gets the generic sentence for its operation.
        QTest::newRow("empty") << 0 << BackupJobs::Op::Create << ""
                               << "创建备份快照失败，详细原因已写入运行日志。";
    }
    void failureTexts()
    {
        QFETCH(int, language);
        QFETCH(BackupJobs::Op, op);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Lang::setLanguage(language);
        const QString text = backupformat::backupFailureText(op, message);
        // Set back before the comparison, so a failing row does not leave English on for the next
        // row.
        Lang::setLanguage(0);
        QCOMPARE(text, shown);
    }

    void intervalAndRetentionLabels_data()
    {
        // Only 1, 7 and 30 days have their own words (daily, weekly, monthly); 3 uses the "every N
        // days" form while 2 and 14 show a bare "N days". Retention always reads as N copies.
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("retain");
        QTest::newRow("1") << 1 << "每天"
                           << "1 份";
        QTest::newRow("2") << 2 << "2 天"
                           << "2 份";
        QTest::newRow("3") << 3 << "每 3 天"
                           << "3 份";
        QTest::newRow("7") << 7 << "每周"
                           << "7 份";
        QTest::newRow("14") << 14 << "14 天"
                            << "14 份";
        QTest::newRow("30") << 30 << "每月"
                            << "30 份";
    }
    void intervalAndRetentionLabels()
    {
        QFETCH(int, days);
        QFETCH(QString, interval);
        QFETCH(QString, retain);
        QCOMPARE(backupformat::backupIntervalLabel(days), interval);
        QCOMPARE(backupformat::backupRetainLabel(days), retain);
    }

    void buildDates_data()
    {
        // Input in the compiler's date form, with the day padded by a space; text that is no date
        // comes back with runs of spaces collapsed and ends trimmed.
        QTest::addColumn<QString>("compiler");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Nov 12 2026"
                               << "2026-11-12";
        QTest::newRow("padded day") << "Jan  5 2026"
                                    << "2026-01-05";
        QTest::newRow("garbage") << "  not  a date "
                                 << "not a date";
    }
    void buildDates()
    {
        QFETCH(QString, compiler);
        QFETCH(QString, text);
        QCOMPARE(aboutinfo::buildDateFrom(compiler), text);
        // Besides the table, the real build date must parse as yyyy-MM-dd.
        QVERIFY(QDate::fromString(aboutinfo::buildDateString(), QStringLiteral("yyyy-MM-dd")).isValid());
    }

    // The about page names the service the program talks to: the one named at run time before the one built
    // in; one refused (plain http to a host that is not this machine) names the built-in one, none a dash.
    void aboutSite_data()
    {
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<QString>("runTime");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("community");
        QTest::newRow("none") << QString() << QString() << "—"
                              << "—";
        QTest::newRow("built in") << "https://service.example" << QString() << "service.example"
                                  << "service.example/social.html";
        // Plain http is accepted for a loopback address, and the port is left out of the text
        // shown.
        QTest::newRow("named at run time") << QString() << "http://127.0.0.1:8765"
                                           << "127.0.0.1"
                                           << "127.0.0.1/social.html";
        QTest::newRow("run time before built in") << "https://service.example"
                                                  << "https://other.example"
                                                  << "other.example"
                                                  << "other.example/social.html";
        // Plain http to a host that is not this machine is refused; with no built-in host either,
        // both texts become a dash.
        QTest::newRow("refused at run time") << QString() << "http://service.example"
                                             << "—"
                                             << "—";
    }
    void aboutSite()
    {
        QFETCH(QString, builtIn);
        QFETCH(QString, runTime);
        QFETCH(QString, site);
        QFETCH(QString, community);
        // The variable is put back afterwards so later tests see the environment they started
        // with.
        const QByteArray saved = qgetenv("KTR_SERVICE_HOST");
        ktr::setDefaultServiceHostForTesting(QUrl(builtIn));
        qputenv("KTR_SERVICE_HOST", runTime.toUtf8());
        // false asks for the site text, true for the community page, which appends /social.html to
        // the same host.
        const QString shownSite = aboutinfo::aboutSiteText(false);
        const QString shownCommunity = aboutinfo::aboutSiteText(true);
        qputenv("KTR_SERVICE_HOST", saved);
        ktr::resetDefaultServiceHostForTesting();
        QCOMPARE(shownSite, site);
        QCOMPARE(shownCommunity, community);
    }

    void versionFromTheBuild()
    {
        // The version comes from the project's CMake version, three numbers.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(aboutinfo::fileVersionString())
                    .hasMatch());
        // A three-number version of all zeros also fails.
        QVERIFY(aboutinfo::fileVersionString() != QStringLiteral("0.0.0"));
    }

    void memoryLine_data()
    {
        // Input in the key/value form the process status file uses, values in kB; both VmRSS and
        // VmHWM must parse for success, in either order.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("rss");
        QTest::addColumn<qint64>("peak");
        // 1024 kB becomes 1048576 bytes of resident memory and 2048 kB becomes 2097152 of peak; a
        // missing peak, a non-number or an MB unit fails with both outputs zero.
        QTest::newRow("both") << QByteArray("Name:\tx\nVmHWM:\t  2048 kB\nVmRSS:\t  1024 kB\n") << true
                              << qint64(1048576) << qint64(2097152);
        QTest::newRow("no peak") << QByteArray("VmRSS:\t  1024 kB\n") << false << qint64(0) << qint64(0);
        QTest::newRow("garbage") << QByteArray("VmRSS: lots\nVmHWM: 12 MB\n") << false << qint64(0) << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0) << qint64(0);
    }
    void memoryLine()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, ok);
        // Null outputs are allowed: this call only checks the return value.
        QCOMPARE(ktr::platform::parseProcessMemory(status, nullptr, nullptr), ok);
        if (ok) {
            QFETCH(qint64, rss);
            QFETCH(qint64, peak);
            qint64 gotRss = 0, gotPeak = 0;
            QVERIFY(ktr::platform::parseProcessMemory(status, &gotRss, &gotPeak));
            QCOMPARE(gotRss, rss);
            QCOMPARE(gotPeak, peak);
        }
        // This process can read its own counters.
        QVERIFY(SettingsAboutPage::memoryLine().contains(QStringLiteral(" MB（本次运行峰值 ")));
    }

    // ---- progress card ----------------------------------------------------------------------------------

    void rangedMapping_data()
    {
        // rangedProgress(lo, hi, p) clamps p into 0..100 and maps it linearly with truncation: 48
        // in 0..45 gives 21 (21.6), in 45..100 gives 45 + 26 (26.4) = 71; 1 gives 0 and 45, as
        // 0.45 and 0.55 truncate to 0.
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("first");  // 0..45
        QTest::addColumn<int>("second"); // 45..100
        QTest::newRow("-5") << -5 << 0 << 45;
        QTest::newRow("0") << 0 << 0 << 45;
        QTest::newRow("1") << 1 << 0 << 45;
        QTest::newRow("48") << 48 << 21 << 71;
        QTest::newRow("100") << 100 << 45 << 100;
        QTest::newRow("150") << 150 << 45 << 100;
    }
    void rangedMapping()
    {
        QFETCH(int, engine);
        QFETCH(int, first);
        QFETCH(int, second);
        QCOMPARE(backupjobs::rangedProgress(0, 45, engine), first);
        QCOMPARE(backupjobs::rangedProgress(45, 100, engine), second);
    }

    void progressCardAnimatesThenFollowsTheEngine()
    {
        int cancels = 0;
        // The callback counts cancels, so repeated presses can be checked to reach it only once.
        BackupProgressDialog card(nullptr, QStringLiteral("正在创建备份快照…"), [&cancels] { ++cancels; });
        // Starts indeterminate: percent -1 with a 28 ms animation timer running.
        QCOMPARE(card.animationTimer()->interval(), 28);
        QVERIFY(card.animationTimer()->isActive());
        QCOMPARE(card.percent(), -1);
        // Firing timeout directly steps the animation without waiting for the timer; two steps
        // give phase 6, and the track shows the same phase.
        QMetaObject::invokeMethod(card.animationTimer(), "timeout");
        QMetaObject::invokeMethod(card.animationTimer(), "timeout");
        QCOMPARE(card.phase(), 6);
        QCOMPARE(card.track()->phase(), 6);

        // -5 becomes 0 and ends the animation; 150 is drawn as 100; an earlier step never pulls it back.
        Lang::setLanguage(1);
        card.setProgress(-5, QStringLiteral("正在创建备份快照…"));
        QCOMPARE(card.percent(), 0);
        QVERIFY(!card.animationTimer()->isActive());
        // The label is the translated text, three spaces and the percent.
        QCOMPARE(card.labelText(), Lang::tr("正在创建备份快照…") + QStringLiteral("   0%"));
        // With English on, the raw Chinese text must not show: the card translates what it is
        // given.
        QVERIFY(card.labelText() != QStringLiteral("正在创建备份快照…   0%"));
        card.setProgress(60, QStringLiteral("x"));
        // 40 after 60 is ignored: the card never goes back, and the track keeps 60 too.
        card.setProgress(40, QStringLiteral("x"));
        QCOMPARE(card.percent(), 60);
        QCOMPARE(card.track()->percent(), 60);
        // 150 is drawn and labelled as 100.
        card.setProgress(150, QStringLiteral("x"));
        QCOMPARE(card.labelText(), QStringLiteral("x   100%"));

        // One cancel however often it is pressed; later progress is ignored.
        card.cancelButton()->click();
        card.cancelButton()->click();
        // A real mouse click on the now disabled button does nothing either, so the count stays at
        // one.
        QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QVERIFY(!card.cancelButton()->isEnabled());
        // After a cancel the label says the job is being cancelled, and later progress no longer
        // replaces it.
        QCOMPARE(card.labelText(), Lang::tr("正在取消…"));
        card.setProgress(100, QStringLiteral("y"));
        QCOMPARE(card.labelText(), Lang::tr("正在取消…"));
    }

    void progressTrackPaints_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("phase");
        // First and last blue column on a 320-column track.
        QTest::addColumn<int>("blueFrom"); // first and last blue column, in 320 px
        QTest::addColumn<int>("blueTo");
        // At 50 % the fill runs over columns 0..159; while the percent is unknown a block of 112
        // columns is drawn, at 0..111 for phase 0 and at 104..215 for phase 50.
        QTest::newRow("50%") << 50 << 0 << 0 << 159;
        QTest::newRow("unknown, phase 0") << -1 << 0 << 0 << 111;
        QTest::newRow("unknown, phase 50") << -1 << 50 << 104 << 215;
    }
    void progressTrackPaints()
    {
        QFETCH(int, percent);
        QFETCH(int, phase);
        QFETCH(int, blueFrom);
        QFETCH(int, blueTo);
        ProgressTrack track;
        track.resize(320, 8);
        track.setPercent(percent);
        track.setPhase(phase);
        // Starts transparent, so only what the track paints shows; cleanup leaves the light theme
        // on, which these colours belong to.
        QImage img(track.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        track.render(&img);
        const QColor blue(0x00, 0x67, 0xC0);
        const QColor grey(0xEE, 0xEE, 0xEE);
        // Sampled 4 columns inside each end, away from the rounded ends' edges, at the middle of
        // the 8-pixel height.
        QCOMPARE(img.pixelColor(blueFrom + 4, 4), blue);
        QCOMPARE(img.pixelColor(blueTo - 4, 4), blue);
        // Grey is checked outside the blue only where the track goes on there: before column 104
        // at phase 50, and after 159 and 215.
        if (blueFrom > 8)
            QCOMPARE(img.pixelColor(blueFrom - 4, 4), grey);
        if (blueTo < 310)
            QCOMPARE(img.pixelColor(blueTo + 5, 4), grey);
    }

    // The progress card follows the theme as the message card does: its fill, its text, the empty track and
    // the cancel button.
    void progressCardFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("emptyTrack");
        QTest::newRow("light") << false << QColor(Qt::white) << QColor(0xEE, 0xEE, 0xEE);
        QTest::newRow("dark") << true << QColor(0x2B, 0x2B, 0x2B) << QColor(0x45, 0x45, 0x45);
    }
    void progressCardFollowsTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, fill);
        QFETCH(QColor, emptyTrack);
        theme::setDarkTheme(dark);
        BackupProgressDialog card(nullptr, QStringLiteral("正在创建备份快照…"), [] {});
        card.setProgress(10, QStringLiteral("正在创建备份快照…"));
        card.show();
        QApplication::processEvents();
        const QImage img = card.grab().toImage();
        // Each theme's render is kept under the row's tag for looking at by eye.
        ktr::test::saveShot(img, QStringLiteral("progress-card-%1").arg(QTest::currentDataTag()));
        // Inside the card, between the label and the track; the track's empty end.
        const QPoint trackPos = card.track()->mapTo(&card, QPoint(0, 0));
        // Five pixels above the track, halfway across the card: the card's own fill.
        QCOMPARE(img.pixelColor(card.width() / 2, trackPos.y() - 5), fill);
        // Ten pixels before the track's right end, at 10 % progress: the empty part of the track.
        QCOMPARE(img.pixelColor(trackPos.x() + card.track()->width() - 10, trackPos.y() + 4), emptyTrack);
        // The label's text and the button's face stand out from the card the same way in both themes.
        const double cardL = fill.lightnessF();
        QLabel* label = card.findChild<QLabel*>();
        QVERIFY(label);
        const QRect textRect(label->mapTo(&card, QPoint(0, 0)), label->size());
        // Largest lightness difference between any pixel in the label's rectangle and the card
        // fill; above 0.5 means dark text on light or light text on dark, depending on the theme.
        double textContrast = 0;
        for (int y = textRect.top(); y <= textRect.bottom(); ++y)
            for (int x = textRect.left(); x <= textRect.right(); ++x)
                textContrast = std::max(textContrast, std::abs(img.pixelColor(x, y).lightnessF() - cardL));
        QVERIFY2(textContrast > 0.5, qPrintable(QString::number(textContrast)));
        // Six pixels in from the button's left edge at half its height, clear of its text: the
        // face must stay within 0.2 lightness of the card, so the button does not stand out as a
        // block.
        const QPoint b = card.cancelButton()->mapTo(&card, QPoint(6, card.cancelButton()->height() / 2));
        const QColor face = img.pixelColor(b);
        QVERIFY2(std::abs(face.lightnessF() - cardL) < 0.2, qPrintable(face.name()));
        card.hide();
    }

    // ---- worker -----------------------------------------------------------------------------------------

    void oneOperationAtATimeAndEscapeKeepsTheOutcome()
    {
        Dialog f(makeDataDir(QStringLiteral("one")));
        FakeExecutor fake;
        // The job is held on the worker thread until the test lets go, so the page can be probed
        // while it runs.
        fake.release->store(false);
        fake.result.ok = true;
        ScopedExecutor exec(fake.fn());
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));

        f.page().runBackupOp(BackupJobs::Op::Create, QString(), QString());
        // Waits until the worker thread has entered the executor.
        QTRY_COMPARE(fake.count(), 1);
        QPointer<BackupProgressDialog> card = f.page().progressCard();
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->labelText(), QStringLiteral("正在创建备份快照…"));
        // Escape only hides the card: the cancel flag stays down and the job keeps running.
        QTest::keyClick(card.data(), Qt::Key_Escape);
        QVERIFY(!card->isVisible());
        QVERIFY(!fake.jobs->first().cancel->load());
        QVERIFY(f.jobs.running());
        // A second request is refused with a notice, and the card closed with Escape comes back.
        f.page().runBackupOp(BackupJobs::Op::Export, QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(log.texts.size(), 1);
        QVERIFY(log.texts.first().contains(QStringLiteral("已有备份、还原或导出正在进行，请等它完成后再试。")));
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->labelText(), QStringLiteral("正在创建备份快照…"));

        // Once released, the job's end shows the success card, the progress card is deleted (the
        // QPointer goes null) and the executor has still run one job only.
        fake.release->store(true);
        QTRY_VERIFY(!f.jobs.running());
        QCOMPARE(log.texts.size(), 2);
        QVERIFY(log.texts.last().contains(QStringLiteral("已创建备份快照。")));
        QTRY_VERIFY(card.isNull());
        QCOMPARE(fake.count(), 1);
    }

    void labelsAndUnknownOperations_data()
    {
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << BackupJobs::Op::None << QString();
        // A value outside the enumeration is handled like None.
        QTest::newRow("no enumerator's value") << static_cast<BackupJobs::Op>(7) << QString();
    }
    void labelsAndUnknownOperations()
    {
        QFETCH(BackupJobs::Op, op);
        QFETCH(QString, label);
        // No executor is swapped in here: the job runs as the controller runs it, and the card
        // comes up with an empty label.
        Dialog f(makeDataDir(QStringLiteral("unknown")));
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));
        f.page().runBackupOp(op, QString(), QString());
        QCOMPARE(f.page().progressCard()->labelText(), label);
        QTRY_VERIFY(!f.jobs.running());
        QCOMPARE(log.texts.size(), 1);
        // The job ends with a card naming an unknown operation.
        QVERIFY(log.texts.first().contains(QStringLiteral("未知操作")));
    }

    void cancelledRestoreReloadsAndSaysCancelled()
    {
        // A restore that succeeded although a cancel arrived reloads, then says "cancelled".
        Dialog f(makeDataDir(QStringLiteral("cancelled")));
        FakeExecutor fake;
        // Success and cancelled at once: the files are written, so the window side reloads
        // (restored becomes 1) while the card reports the cancel.
        fake.result.ok = true;
        fake.result.cancelled = true;
        ScopedExecutor exec(fake.fn());
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));
        f.page().runBackupOp(BackupJobs::Op::Restore, QStringLiteral("/x.zip"), QString());
        QTRY_VERIFY(!f.jobs.running());
        QCOMPARE(f.restored, 1);
        QVERIFY(log.texts.first().contains(QStringLiteral("已取消。")));
    }

    void closingTheDialogDuringARestoreStillReloads()
    {
        Dialog f(makeDataDir(QStringLiteral("closed")));
        FakeExecutor fake;
        // Held so the dialog can be destroyed while the restore is still in the executor.
        fake.release->store(false);
        fake.result.ok = true;
        ScopedExecutor exec(fake.fn());
        ScopedCardRunner cards(answer(QStringLiteral("确定"), nullptr));
        f.page().runBackupOp(BackupJobs::Op::Restore, QStringLiteral("/x.zip"), QString());
        QTRY_COMPARE(fake.count(), 1);
        const std::shared_ptr<std::atomic<bool>> flag = fake.jobs->first().cancel;
        // Destroys the dialog, which also ends its connections to the controller.
        f.dialog.reset();
        QVERIFY(flag->load()); // the dialog's end asks the worker to stop
        // Released only after the dialog is gone, so the end arrives with no page to show it on.
        fake.release->store(true);
        // The restore reports success (with the cancel it could no longer honour): its files are on disk,
        // so the main window's side reloads although the dialog is gone.
        QTRY_COMPARE(f.restored, 1);
    }

    // The dialog goes (closed, the lock, an unlock) while an operation runs: the operation is asked to stop
    // and the panel is told how it ended, whatever that was.
    void closingTheDialogLeavesTheOutcomeToThePanel_data()
    {
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("honoursCancel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failed");
        // A backup honours the cancel that closing sends and is reported as cancelled by the
        // closed window; these outcomes count as failed.
        QTest::newRow("backup cancelled") << BackupJobs::Op::Create << false << true << QString()
                                          << QStringLiteral("设置窗口已关闭，「立即备份」已取消。") << true;
        // A restore's failure text is given to the panel after the operation's name.
        QTest::newRow("restore failed") << BackupJobs::Op::Restore << false << false << QStringLiteral("磁盘已满")
                                        << QStringLiteral("「还原」失败：磁盘已满") << true;
        // Without a message, the panel gets a generic retry sentence after the operation's name.
        QTest::newRow("export failed, no text") << BackupJobs::Op::Export << false << false << QString()
                                                << QStringLiteral("「导出备份」失败：操作失败，请稍后重试。") << true;
        // Export does not honour the cancel, so a finished export is reported as done, not failed.
        QTest::newRow("export done") << BackupJobs::Op::Export << true << false << QString()
                                     << QStringLiteral("已导出备份文件。") << false;
    }
    void closingTheDialogLeavesTheOutcomeToThePanel()
    {
        QFETCH(BackupJobs::Op, op);
        QFETCH(bool, ok);
        QFETCH(bool, honoursCancel);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(bool, failed);
        Dialog f(makeDataDir(QStringLiteral("gone")));
        FakeExecutor fake;
        fake.release->store(false);
        fake.result.ok = ok;
        fake.result.message = message;
        // Built before the wrapper so it carries the row's ok and message.
        auto inner = fake.fn();
        // The fake reports the cancel only where the real operation honours it (export does not).
        ScopedExecutor exec([inner, honoursCancel](const BackupJobs::Job& job) {
            BackupJobs::Result r = inner(job);
            if (!honoursCancel)
                r.cancelled = false;
            return r;
        });
        QList<QPair<QString, bool>> told;
        // The panel's side: every outcome the controller gives it once the viewer is gone.
        QObject::connect(&f.jobs, &BackupJobs::outcomeForPanel, [&told](const QString& t, bool bad) {
            told.append({t, bad});
        });
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));
        f.page().runBackupOp(op, QStringLiteral("/x.zip"), QStringLiteral("/y.zip"));
        QTRY_COMPARE(fake.count(), 1);
        f.dialog.reset();
        fake.release->store(true);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().first, text);
        QCOMPARE(told.first().second, failed);
        // No card was shown: with the dialog gone, the outcome goes only to the panel.
        QVERIFY(log.texts.isEmpty());
    }

    // The page shows the last successful automatic backup from the live record, which the automatic backup
    // writes while the dialog is open.
    void lastAutomaticSuccessIsShown()
    {
        AppSettings start;
        Dialog f(makeDataDir(QStringLiteral("last")), start);
        QCOMPARE(f.page().lastAutoBackupText(), QStringLiteral("尚无成功的自动备份"));
        // Written to the live record after the dialog opened, yet the text changes at once: the
        // page reads the live record, not its copy. Month, day and hour are unpadded and seconds
        // dropped.
        f.live.backupLastAt = QStringLiteral("2026-05-10T07:05:09");
        QCOMPARE(f.page().lastAutoBackupText(), QStringLiteral("上次成功：2026/5/10 7:05"));
        Lang::setLanguage(1);
        QCOMPARE(f.page().lastAutoBackupText(), QStringLiteral("Last success: 2026/5/10 7:05"));
        Lang::setLanguage(0);
    }

    void cancelBackupWorkerPollsTheFuture()
    {
        Dialog f(makeDataDir(QStringLiteral("poll")));
        FakeExecutor fake;
        fake.release->store(false);
        // This executor sits until the job's cancel flag goes up, then lets the fake through, so
        // the job ends only because of the cancel.
        ScopedExecutor exec([fn = fake.fn(), release = fake.release](const BackupJobs::Job& job) {
            // A job's cancel flag is a plain atomic with nothing to wake a waiter: the engine looks at it
            // between files, and this stand-in for a long job looks at it the same way.
            while (!job.cancel->load())
                QThread::msleep(5);
            release->store(true);
            return fn(job);
        });
        ScopedCardRunner cards(answer(QStringLiteral("确定"), nullptr));
        f.page().runBackupOp(BackupJobs::Op::Create, QString(), QString());
        QElapsedTimer timer;
        timer.start();
        // Raises the cancel and waits up to 2 s; coming back well under 1 s shows the wait ends as
        // soon as the worker does, not at the end of the budget.
        f.jobs.cancelAndWait(2000);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY(!f.jobs.running());
    }

    void cancelBackupWorkerGivesUpAfterItsBudget()
    {
        Dialog f(makeDataDir(QStringLiteral("budget")));
        FakeExecutor fake;
        fake.release->store(false);
        ScopedExecutor exec(fake.fn());
        ScopedCardRunner cards(answer(QStringLiteral("确定"), nullptr));
        f.page().runBackupOp(BackupJobs::Op::Create, QString(), QString());
        // The fake ignores the cancel, so the wait runs out and this exact warning must be logged.
        QTest::ignoreMessage(QtWarningMsg, "settings backup worker still running on exit; cancel requested");
        QElapsedTimer timer;
        timer.start();
        f.jobs.cancelAndWait(200);
        // Took the whole 200 ms budget, with 10 ms allowed for timer granularity.
        QVERIFY(timer.elapsed() >= 190);
        // Let go afterwards, so the worker thread ends before the fixture is destroyed.
        fake.release->store(true);
        QTRY_VERIFY(!f.jobs.running());
    }

    // ---- against the real engine ------------------------------------------------------------------------

    void createThenRestoreTheOldestOfTheKept()
    {
        const QString data = makeDataDir(QStringLiteral("real"));
        AppSettings start;
        // Keep 10, so ten ordinary snapshots stay listed.
        start.backupRetain = 10;
        Dialog f(data, start);
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));
        f.d().setPage(settingspageid::Page::Backup);
        QCOMPARE(f.page().snapshotRows().size(), 0);
        // An empty folder shows 0 snapshots and 0 B, and no "latest" part.
        QVERIFY(f.page().backupSummary().startsWith(QStringLiteral("共 0 个快照，占用 0 B")));
        QVERIFY(!f.page().backupSummary().contains(QStringLiteral("最近一份")));

        f.click(settingsids::BackupNow); // 立即备份
        // The real engine writes a zip on the worker thread; up to 20 s is allowed for slow
        // machines.
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        QVERIFY2(log.texts.last().contains(QStringLiteral("已创建备份快照。")), qPrintable(log.texts.join('\n')));
        QCOMPARE(f.page().snapshotRows().size(), 1);
        const QString first = f.page().snapshotRows().first().path;

        // Nine newer snapshots, made of other data: the first one is now the oldest of the ten kept.
        ktr::test::writeFile(data + QStringLiteral("/settings.json"), R"({"darkTheme":true})");
        const QString folder = f.page().effectiveBackupDir();
        QString error;
        for (int i = 0; i < 9; ++i)
            QVERIFY(!BackupEngine::createSnapshot(folder, data, &error, false, {}, nullptr, nullptr).isEmpty());
        // Lists again at once, past the page's listing throttle.
        f.click(settingsids::RefreshSnapshots); // 刷新
        QCOMPARE(f.page().snapshotRows().size(), 10);
        QCOMPARE(f.page().snapshotRows().last().path, first);

        // Answers the restore question with "yes"; runAction raises and answers it before it
        // returns.
        ScopedCardRunner yes(answer(QStringLiteral("是"), &log));
        // Row 9, action 0: restore the last row, the oldest; action 1 on a row deletes it.
        f.d().runAction(settingsids::Element(settingsids::Kind::Snapshot, 9, 0));
        // Replaces the "yes" runner so the outcome card is answered with OK.
        ScopedCardRunner ok(answer(QStringLiteral("确定"), &log));
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        QVERIFY2(log.texts.last().contains(QStringLiteral("已恢复快照")), qPrintable(log.texts.join('\n')));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), QByteArray(R"({"darkTheme":false})"));
        QCOMPARE(f.restored, 1);
        // The window takes up the restored layout as the worker read it, not parsing it on the GUI thread.
        QVERIFY(f.restoredLayout);
        // The layout read belongs to this data folder's layout file, holds its one group "A", and
        // is still current on disk.
        QCOMPARE(f.restoredLayout->path, ConfigStore::layoutFileIn(data));
        QCOMPARE(f.restoredLayout->groups.size(), 1);
        QCOMPARE(f.restoredLayout->groups.first().name, QStringLiteral("A"));
        QVERIFY(ConfigStore::readStillCurrent(*f.restoredLayout, ConfigStore::layoutFileIn(data)));
        QVERIFY(!f.jobs.restoredLayout()); // only while the restore is being taken up
        QVERIFY(QFile::exists(first));
        // Ten kept plus the one just restored from.
        QCOMPARE(f.page().snapshotRows().size(), 11);
        // The restore first made a pre-restore snapshot, which is the newest and so listed first.
        QVERIFY(f.page().snapshotRows().first().preRestore);
    }

    // With "keep 2" and two pre-restore snapshots, restoring the older one makes a third, which pushes the
    // older over the limit: the prune after the restore never takes the snapshot just restored, picked from the
    // list or chosen as a file through another spelling of the folder.
    void restoringTheOlderPreRestoreSnapshotKeepsIt_data()
    {
        // The chosen path runs through a symbolic link, so it is spelled differently from the
        // listed path of the same file.
        QTest::addColumn<bool>("chosen"); // picked with "restore from a file" through a link to the folder
        QTest::newRow("from the list") << false;
        QTest::newRow("chosen through a link to the folder") << true;
    }
    void restoringTheOlderPreRestoreSnapshotKeepsIt()
    {
        QFETCH(bool, chosen);
        const QString data = makeDataDir(QStringLiteral("prekeep"));
        AppSettings start;
        // Keep 2, so the restore's third snapshot pushes the older one past the limit.
        start.backupRetain = 2;
        Dialog f(data, start);
        f.d().setPage(settingspageid::Page::Backup);
        const QString folder = f.page().effectiveBackupDir();
        QString error;
        // true makes a pre-restore snapshot; error receives the reason if it fails.
        const QString older = BackupEngine::createSnapshot(folder, data, &error, true, {}, nullptr, nullptr);
        QVERIFY2(!older.isEmpty(), qPrintable(error));
        ktr::test::writeFile(data + QStringLiteral("/settings.json"), R"({"darkTheme":true})");
        const QString newer = BackupEngine::createSnapshot(folder, data, &error, true, {}, nullptr, nullptr);
        QVERIFY2(!newer.isEmpty(), qPrintable(error));
        f.click(settingsids::RefreshSnapshots); // 刷新
        QCOMPARE(f.page().snapshotRows().size(), 2);
        QCOMPARE(f.page().snapshotRows().last().path, older);

        const QString link = ktr::test::freshDir(QStringLiteral("prekeeplink")) + QStringLiteral("/backups");
        // A link to the snapshot folder; the open-file seam returns the older snapshot through it.
        QVERIFY(QFile::link(folder, link));
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            return link + QLatin1Char('/') + QFileInfo(older).fileName();
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        CardLog log;
        ScopedCardRunner yes(answer(QStringLiteral("是"), &log));
        if (chosen)
            f.click(settingsids::RestoreFromFile); // 从文件还原
        else
            f.d().runAction(settingsids::Element(settingsids::Kind::Snapshot, 1, 0));
        ScopedCardRunner ok(answer(QStringLiteral("确定"), &log));
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        QVERIFY2(log.texts.last().contains(QStringLiteral("已恢复快照")), qPrintable(log.texts.join('\n')));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), QByteArray(R"({"darkTheme":false})"));
        // The snapshot just restored from is still on disk and listed, although keep 2 would have
        // pruned it.
        QVERIFY(QFile::exists(older));
        QStringList listed;
        for (const auto& row : f.page().snapshotRows())
            listed << row.path;
        QVERIFY2(listed.contains(older), qPrintable(listed.join('\n')));
        // The restore's own safety snapshot and the newer one are the two kept; the one restored stays beside.
        QCOMPARE(listed.size(), 3);
        QVERIFY(listed.contains(newer));
    }

    // A file the snapshot had to leave out is named on the card that says the snapshot was made, or the user
    // would believe it holds that file.
    void leftOutFilesAreNamedOnTheCard()
    {
        const QString data = makeDataDir(QStringLiteral("leftout"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/apps/tool/locked.bin"), "secret"));
        // CI runs as root, where no mode makes a file unreadable: the engine's opener refuses this one.
        backupdetail::setFileOpener([](const QString& path) {
            if (path.endsWith(QStringLiteral("/locked.bin"))) {
                errno = EACCES;
                return -1;
            }
            return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        });
        // Puts the default opener back when the test leaves, even when a QVERIFY returns early.
        struct Restore
        {
            ~Restore() { backupdetail::setFileOpener({}); }
        } restoreOpener;
        Dialog f(data);
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));
        f.d().setPage(settingspageid::Page::Backup);
        f.click(settingsids::BackupNow); // 立即备份
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        // The snapshot is still made, without the refused file.
        QCOMPARE(f.page().snapshotRows().size(), 1);
        QVERIFY(!log.texts.isEmpty());
        QVERIFY2(log.texts.last().contains(QStringLiteral("已创建备份快照。")), qPrintable(log.texts.last()));
        // The card names the file by its path relative to the data folder.
        QVERIFY2(
            log.texts.last().contains(Lang::tr("无法读取，未放入快照：%1").arg(QStringLiteral("apps/tool/locked.bin"))),
            qPrintable(log.texts.last()));
    }

    // "立即备份" into a backup folder that is a regular file says what is wrong and where to change it, as the
    // automatic backup does, instead of pointing at the log; so does a restore, which snapshots first.
    void aBackupFolderThatIsAFileIsNamed_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("below"); // the folder's path below the file
        QTest::newRow("zh, the file itself") << 0 << QString();
        QTest::newRow("en, below the file") << 1 << QStringLiteral("/snaps");
    }
    void aBackupFolderThatIsAFileIsNamed()
    {
        QFETCH(int, language);
        QFETCH(QString, below);
        const QString data = makeDataDir(QStringLiteral("blocked"));
        // A regular file where a folder is expected; the English row puts the folder below that
        // file.
        const QString blocker = ktr::test::freshDir(QStringLiteral("blocker")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "not a folder"));
        AppSettings start;
        start.backupDir = blocker + below;
        Lang::setLanguage(language);
        Dialog f(data, start);
        CardLog log;
        // The OK button's text in the current language.
        ScopedCardRunner cards(answer(Lang::tr("确定"), &log));
        f.d().setPage(settingspageid::Page::Backup);
        f.click(settingsids::BackupNow); // 立即备份
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        // The card names the blocked folder and points to the folder field, in the interface's
        // language.
        const QString expected =
            Lang::tr("备份目录「%1」不是文件夹，无法创建快照，请在上方「备份目录」中更改。").arg(blocker + below);
        // A restore failing at the folder with "Not a directory" gets the same sentence, as its
        // pre-restore snapshot fails there too.
        const QString restoreText = backupformat::backupFailureText(
            BackupJobs::Op::Restore, QStringLiteral("cannot create x.part: Not a directory"), blocker + below, true);
        // Switched back before the checks; both texts were built in the row's language above.
        Lang::setLanguage(0);
        QVERIFY(!log.texts.isEmpty());
        QVERIFY2(log.texts.last().contains(expected), qPrintable(log.texts.last()));
        QCOMPARE(restoreText, expected);
        // Export writes where the user picks: the folder is not its concern.
        QCOMPARE(backupformat::backupFailureText(BackupJobs::Op::Export, QString(), blocker, true),
                 Lang::tr("导出备份文件失败，详细原因已写入运行日志。"));
    }

    // A snapshot the list does not hold (brought from another computer, renamed by hand) is restored from the
    // zip the user picks, after the same question as a listed one.
    void restoreFromAChosenZip()
    {
        Dialog f(makeDataDir(QStringLiteral("chosen")));
        FakeExecutor fake;
        fake.result.ok = true;
        ScopedExecutor exec(fake.fn());
        const QString zip = ktr::test::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/my panel.zip");
        // Only two bytes: the fake executor never unpacks it, so only the path and the question
        // matter.
        QVERIFY(ktr::test::writeFile(zip, "PK"));
        // One answer per chooser opening: cancelled, then the zip for the question answered "no",
        // then the zip again for "yes".
        QStringList answers{QString(), zip, zip};
        QStringList filters;
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString& filter) {
            filters << filter;
            return answers.takeFirst();
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        f.d().setPage(settingspageid::Page::Backup);
        QCOMPARE(f.page().snapshotRows().size(), 0);
        // An empty choice stops before any question.
        f.click(settingsids::RestoreFromFile); // the chooser cancelled
        {
            ScopedCardRunner no(answer(QStringLiteral("否"), nullptr));
            f.click(settingsids::RestoreFromFile); // the question answered no
        }
        // Neither the cancelled chooser nor the refused question started a job.
        QCOMPARE(fake.count(), 0);
        CardLog log;
        ScopedCardRunner yes(answer(QStringLiteral("是"), &log));
        f.click(settingsids::RestoreFromFile);
        QTRY_COMPARE(fake.count(), 1);
        QCOMPARE(fake.jobs->first().op, BackupJobs::Op::Restore);
        // The job gets the chosen path in native separators.
        QCOMPARE(fake.jobs->first().first, QDir::toNativeSeparators(zip));
        // The restore and the safety snapshot before it run below the GUI thread, which a busy machine then
        // gives its core back at once.
        QCOMPARE(fake.nices->first(), std::min(19, threadNice() + 10));
        QVERIFY2(log.texts.first().contains(QStringLiteral("还原将用该快照覆盖当前设置与数据")),
                 qPrintable(log.texts.first()));
        // The chooser offers zip archives only.
        QCOMPARE(filters.first(), QStringLiteral("ZIP 压缩包 (*.zip)"));
        QTRY_VERIFY(!f.jobs.running());
    }

    // Restores of files that are no snapshot (damaged, foreign, too large to unpack), tried again and again:
    // nothing is written, so the automatic snapshot stays listed, and the card says what is wrong, in the
    // user's language.
    void refusedRestoresWriteNothing_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("text");     // zh, before the arguments
        QTest::addColumn<QStringList>("args"); // each translated
        // 5000 zero bytes stated as 4 compressed: a ratio of 1250, above the 1000 the card names
        // as the limit.
        backuptest::RawEntry bomb = backuptest::file("bomb.bin", QByteArray(5000, '\0'));
        bomb.statedCompressed = 4;
        // Streamed with a data descriptor, its directory stating a byte more than it holds.
        backuptest::RawEntry shortEntry = backuptest::file("notes.txt", "some streamed notes");
        shortEntry.streamed = true;
        shortEntry.statedSize = shortEntry.data.size() + 1;
        // A valid snapshot zip; cut 30 bytes short below, it is the damaged case.
        const QByteArray whole = backuptest::rawZip({backuptest::file("settings.json", "{}")});
        // Every case runs in both languages.
        for (int language : {0, 1}) {
            const char* lang = language ? "en" : "zh";
            QTest::addRow("%s: damaged", lang)
                << language << whole.left(whole.size() - 30)
                << QStringLiteral("所选文件已损坏（不是完整的 zip 压缩包），未做任何改动") << QStringList();
            // A zip with neither settings.json nor layout.json counts as another program's.
            QTest::addRow("%s: another program's zip", lang)
                << language << backuptest::rawZip({backuptest::file("photos/beach.jpg", "jpeg")})
                << QStringLiteral("所选文件不是本程序的备份快照（其中没有 settings.json 或 layout.json），未做任何改动")
                << QStringList();
            QTest::addRow("%s: too large to unpack", lang)
                << language << backuptest::rawZip({backuptest::file("settings.json", "{}"), bomb})
                << QStringLiteral("所选文件中的 %1 解压后过大（超过压缩大小的 %2 倍），已拒绝解压，未做任何改动")
                << QStringList{QStringLiteral("bomb.bin"), QStringLiteral("1000")};
            // A layout whose "groups" is a number, not a list: refused with the file's name and
            // the reason.
            QTest::addRow("%s: a layout the start would set aside", lang)
                << language << backuptest::rawZip({backuptest::file("layout.json", R"({"groups": 5})")})
                << QStringLiteral("所选快照中的 %1 不能被本程序采用（%2），未做任何改动")
                << QStringList{QStringLiteral("layout.json"), QStringLiteral("“groups” 不是分组列表")};
            // The streamed entry's directory states more bytes than it holds: reported as a
            // damaged zip.
            QTest::addRow("%s: an entry shorter than its directory states", lang)
                << language << backuptest::rawZip({backuptest::file("settings.json", "{}"), shortEntry})
                << QStringLiteral("所选文件已损坏（不是完整的 zip 压缩包），未做任何改动") << QStringList();
        }
    }
    void refusedRestoresWriteNothing()
    {
        QFETCH(int, language);
        QFETCH(QByteArray, zip);
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        const QString data = makeDataDir(QStringLiteral("refused"));
        AppSettings start;
        start.backupRetain = 10;
        Lang::setLanguage(language);
        Dialog f(data, start);
        CardLog log;
        ScopedCardRunner ok(answer(Lang::tr("确定"), &log));
        f.d().setPage(settingspageid::Page::Backup);
        QString error;
        // One ordinary snapshot, which must still be the only row after every refused attempt.
        QVERIFY(!BackupEngine::createSnapshot(f.page().effectiveBackupDir(), data, &error, false, {}, nullptr, nullptr)
                     .isEmpty());
        f.click(settingsids::RefreshSnapshots); // 刷新
        QCOMPARE(f.page().snapshotRows().size(), 1);
        const QString path = ktr::test::freshDir(QStringLiteral("picked")) + QStringLiteral("/picked.zip");
        QVERIFY(ktr::test::writeFile(path, zip));
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
        ktr::dialogs::ScopedSeams scoped(seams);
        // The sentence and each argument are translated separately, then filled in.
        QString expected = Lang::tr(text);
        for (const QString& arg : std::as_const(args))
            expected = expected.arg(Lang::tr(arg));
        // Four attempts in a row, so a refusal that left a pre-restore snapshot or any file behind
        // would show in the row count.
        for (int i = 0; i < 4; ++i) {
            ScopedCardRunner yes(answer(Lang::tr("是"), &log));
            f.click(settingsids::RestoreFromFile); // 从文件还原…
            ScopedCardRunner okAgain(answer(Lang::tr("确定"), &log));
            QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
            QVERIFY2(log.texts.last().contains(expected), qPrintable(log.texts.last()));
        }
        Lang::setLanguage(0);
        // No reload, one listed row that is not pre-restore, and settings.json byte for byte as
        // before.
        QCOMPARE(f.restored, 0);
        QCOMPARE(f.page().snapshotRows().size(), 1);
        QVERIFY(!f.page().snapshotRows().first().preRestore);
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), QByteArray(R"({"darkTheme":false})"));
    }

    // A restore brings back the snapshot's settings but keeps this computer's backup folder (the one the page
    // lists, also when it was just chosen), last backup time and recording folder, and says so. The last backup
    // time is the panel's at the restore: an automatic backup that ran while the dialog was open set it.
    void restoreKeepsThisComputersFolders_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("backupWhileOpen");
        QTest::newRow("zh") << 0 << false;
        QTest::newRow("en") << 1 << false;
        QTest::newRow("zh, an automatic backup while the dialog is open") << 0 << true;
    }
    void restoreKeepsThisComputersFolders()
    {
        QFETCH(int, language);
        QFETCH(bool, backupWhileOpen);
        const QString data = ktr::test::freshDir(QStringLiteral("keeplocal"));
        const QString chosen = ktr::test::freshDir(QStringLiteral("chosenbackups"));
        const QString recordings = ktr::test::freshDir(QStringLiteral("recordings"));
        // The snapshot was made when the defaults were in use, long ago.
        QVERIFY(ktr::test::writeFile(
            data + QStringLiteral("/settings.json"),
            R"({"darkTheme":true,"backupDir":"","backupLastAt":"2020-01-01T08:00:00","monitorDir":""})"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/layout.json"), R"({"groups":[{"name":"A"}]})"));
        QString error;
        // Made into the chosen folder, not the default one, so only choosing that folder lists it.
        QVERIFY(!BackupEngine::createSnapshot(chosen, data, &error, false, {}, nullptr, nullptr).isEmpty());
        // Since then: another theme, a recording folder and a last backup of today.
        AppSettings start;
        start.darkTheme = false;
        start.backupLastAt = QStringLiteral("2026-12-11T04:00:00");
        start.monitorDir = recordings;
        // The current file and the live record agree: light theme, the recording folder and a
        // recent last backup.
        QVERIFY(ktr::test::writeFile(
            data + QStringLiteral("/settings.json"),
            QStringLiteral(R"({"darkTheme":false,"backupDir":"","backupLastAt":"%1","monitorDir":"%2"})")
                .arg(start.backupLastAt, recordings)
                .toUtf8()));
        Lang::setLanguage(language);
        Dialog f(data, start);
        f.d().setPage(settingspageid::Page::Backup);
        QString lastBackup = start.backupLastAt;
        if (backupWhileOpen) {
            // The scheduler writes the live record while the dialog holds its copy from the opening.
            ktr::test::ManualClock clock(QDateTime(QDate(2026, 12, 12), QTime(9, 30, 0)));
            BackupScheduler::Host host;
            host.settings = &f.live;
            host.dataDir = [data] { return data; };
            host.saveSettings = [] { return true; };
            BackupScheduler scheduler(host);
            scheduler.setClock(&clock);
            // The snapshot task writes nothing; the check below shows the run still records the
            // clock's time in the live record.
            scheduler.setSnapshotTask(
                [](const QString&, const QString&, int, const std::atomic<bool>*) { return QString(); });
            QSignalSpy ran(&scheduler, &BackupScheduler::runFinished);
            scheduler.runIfDue();
            // Waits up to 10 s for the run to end.
            QVERIFY(ran.wait(10000));
            lastBackup = clock.now().toString(Qt::ISODate);
            QCOMPARE(f.live.backupLastAt, lastBackup);
        }
        // The folder is chosen in the page (not yet confirmed with OK); its snapshot is listed.
        ktr::dialogs::Seams seams;
        seams.folder = [&](QWidget*, const QString&, const QString&) { return chosen; };
        ktr::dialogs::ScopedSeams scoped(seams);
        // Clicking the backup folder field asks the folder seam, which gives the chosen folder, in
        // the dialog's copy only.
        f.click(settingsids::of(&AppSettings::backupDir));
        QCOMPARE(f.page().snapshotRows().size(), 1);
        CardLog log;
        ScopedCardRunner yes(answer(Lang::tr("是"), &log));
        // Row 0, action 0: restore the one snapshot in the chosen folder.
        f.d().runAction(settingsids::Element(settingsids::Kind::Snapshot, 0, 0));
        ScopedCardRunner ok(answer(Lang::tr("确定"), &log));
        QTRY_VERIFY_WITH_TIMEOUT(!f.jobs.running(), 20000);
        const QString kept = Lang::tr("本机的备份目录、上次备份时间与录屏目录已保留，未被快照中的设置替换。");
        Lang::setLanguage(0);
        QVERIFY2(log.texts.last().contains(kept), qPrintable(log.texts.last()));
        QCOMPARE(f.restored, 1);
        QByteArray text;
        // Read with a 1 MiB cap.
        QCOMPARE(ktr::readFileCapped(data + QStringLiteral("/settings.json"), 1 << 20, &text), ktr::ReadStatus::Ok);
        const QJsonObject restored = QJsonDocument::fromJson(text).object();
        QCOMPARE(restored.value(QStringLiteral("darkTheme")).toBool(), true); // the snapshot's
        // The folder is stored in native separators; the last backup time is the panel's at the
        // restore, which the scheduler run may have moved on.
        QCOMPARE(restored.value(QStringLiteral("backupDir")).toString(), QDir::toNativeSeparators(chosen));
        QCOMPARE(restored.value(QStringLiteral("backupLastAt")).toString(), lastBackup);
        QCOMPARE(restored.value(QStringLiteral("monitorDir")).toString(), recordings);
    }

    void rowsAreFoundAgainAfterAQuestion_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("delete") << false;
        QTest::newRow("restore") << true;
    }
    void rowsAreFoundAgainAfterAQuestion()
    {
        QFETCH(bool, restore);
        Dialog f(makeDataDir(QStringLiteral("stale")));
        FakeExecutor fake;
        ScopedExecutor exec(fake.fn());
        f.d().setPage(settingspageid::Page::Backup);
        const QString folder = f.page().effectiveBackupDir();
        // Files named like snapshots with three bytes in them: listing goes by name, and the fake
        // executor never opens them.
        for (int i = 0; i < 3; ++i)
            ktr::test::writeFile(folder + QLatin1Char('/') + snapshotName(i), "zip");
        f.click(settingsids::RefreshSnapshots);
        QCOMPARE(f.page().snapshotRows().size(), 3);
        // Row 1 is snapshotName(1), between the newer 2 and the older 0.
        const QString chosen = f.page().snapshotRows().at(1).path;
        // While the question is open, another snapshot appears and the list is read again: row 1 is
        // now another snapshot.
        const auto relist = [&] {
            ktr::test::writeFile(folder + QLatin1Char('/') + snapshotName(9), "zip");
            // true lists the folder again at once; relayout then rebuilds the rows from that
            // listing.
            f.page().backupSummaryText(true);
            f.d().relayout();
        };
        {
            // The relist runs while the question is open, so row 1 now holds snapshotName(2).
            ScopedCardRunner yes(answer(QStringLiteral("是"), nullptr, relist));
            // Row 1 lies under the footer at this height: its action, as the row's button runs it.
            f.d().runAction(restore ? settingsids::Element(settingsids::Kind::Snapshot, 1, 0)
                                    : settingsids::Element(settingsids::Kind::Snapshot, 1, 1));
        }
        ScopedCardRunner ok(answer(QStringLiteral("确定"), nullptr));
        // The restore job and the delete both act on the file that was asked about, not on what
        // row 1 holds now.
        if (restore) {
            QTRY_COMPARE(fake.count(), 1);
            QCOMPARE(fake.jobs->first().first, chosen);
            QTRY_VERIFY(!f.jobs.running());
        } else {
            QVERIFY(!QFile::exists(chosen));
            // Four files minus the deleted one: three rows, each still on disk.
            QCOMPARE(f.page().snapshotRows().size(), 3);
            for (const SettingsBackupPage::SnapshotRow& row : f.page().snapshotRows())
                QVERIFY(QFile::exists(row.path));
        }
    }

    void listThrottleRefreshAndStaleParts()
    {
        Dialog f(makeDataDir(QStringLiteral("throttle")));
        ktr::test::ManualClock clock;
        // The page's listing throttle runs on this clock, advanced by hand below.
        f.page().setClock(&clock);
        const QString missing = ktr::test::testRoot() + QStringLiteral("/nowhere/Backups");
        // Points the dialog's copy at a folder that does not exist.
        AppSettings s = f.d().editedSettings();
        s.backupDir = missing;
        f.d().setEditedSettings(s);
        f.d().setPage(settingspageid::Page::Backup);
        QVERIFY(!QDir(missing).exists()); // the page only lists: a missing folder is not created
        QVERIFY(f.page().snapshotRows().isEmpty());
        QVERIFY(QDir().mkpath(missing));
        ktr::test::writeFile(missing + QLatin1Char('/') + snapshotName(1), "zip");
        // 1499 ms after the last listing: within the 1.5 s throttle, so the new file is not listed
        // yet.
        clock.advance(1499);
        f.d().relayout();
        QCOMPARE(f.page().snapshotRows().size(), 0); // within 1.5 s of the last listing
        // At 1500 ms the folder is listed again.
        clock.advance(1);
        f.d().relayout();
        QCOMPARE(f.page().snapshotRows().size(), 1);
        QVERIFY(f.page().backupSummary().contains(QStringLiteral("；最近一份：")));
        // Within the throttle the folder is not listed again, but a new language shows at once.
        Lang::setLanguage(1);
        f.d().relayout();
        Lang::setLanguage(0);
        // The English summary holds no Chinese word, though the folder was not listed again.
        QVERIFY2(!f.page().backupSummary().contains(QStringLiteral("快照")), qPrintable(f.page().backupSummary()));

        // A forced refresh removes partial files older than six hours whose writer is gone.
        const QString part = missing + QStringLiteral("/Kestrune-Auto-20260101-120000-000.zip.999999.part");
        const QString fresh = missing + QStringLiteral("/Kestrune-Auto-20260101-120001-000.zip.999999.part");
        ktr::test::writeFile(part, "x");
        ktr::test::writeFile(fresh, "x");
        QFile old(part);
        QVERIFY(old.open(QIODevice::ReadWrite));
        // 21700 s back, just over the six hours of 21600 s; the other part keeps the current time.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-21700), QFileDevice::FileModificationTime));
        old.close();
        // An ordinary relayout leaves parts alone; only a forced refresh removes them.
        f.d().relayout();
        QVERIFY(QFile::exists(part));
        f.click(settingsids::RefreshSnapshots);
        QVERIFY(!QFile::exists(part));
        QVERIFY(QFile::exists(fresh));
    }

    void pageActions()
    {
        const QString data = makeDataDir(QStringLiteral("actions"));
        Dialog f(data);
        f.d().setPage(settingspageid::Page::Backup);
        QStringList opened;
        QString folderAsked;
        const QString chosen = ktr::test::freshDir(QStringLiteral("chosen"));
        ktr::dialogs::Seams seams;
        seams.openUrl = [&](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        };
        seams.folder = [&](QWidget*, const QString&, const QString& start) {
            folderAsked = start;
            return chosen;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        CardLog log;
        ScopedCardRunner cards(answer(QStringLiteral("确定"), &log));

        // The toggle changes the dialog's copy only.
        const bool autoBefore = f.d().editedSettings().backupAuto;
        f.click(settingsids::of(&AppSettings::backupAuto));
        QCOMPARE(f.d().editedSettings().backupAuto, !autoBefore);
        // Listing never created the default folder; opening it does, then passes its path to the
        // URL seam.
        QVERIFY(!QFileInfo::exists(BackupEngine::backupDir(data)));
        f.click(settingsids::OpenBackupFolder);
        QCOMPARE(opened, QStringList{BackupEngine::backupDir(data)});
        QVERIFY(QFileInfo(BackupEngine::backupDir(data)).isDir()); // opening it makes it
        // The folder chooser starts from the current folder; what it returns is shown in native
        // separators.
        f.click(settingsids::of(&AppSettings::backupDir));
        QCOMPARE(folderAsked, BackupEngine::backupDir(data));
        QCOMPARE(f.page().effectiveBackupDir(), QDir::toNativeSeparators(chosen));
        // The new folder is empty: export stops at a notice card.
        f.click(settingsids::ExportSnapshot); // nothing to export in the new folder
        QCOMPARE(log.texts.size(), 1);
        QVERIFY(log.texts.first().contains(QStringLiteral("当前没有可导出的快照。")));
        // The field's reset goes back to the default folder.
        f.click(settingsids::of(&AppSettings::backupDir, settingsids::kReset));
        QCOMPARE(f.page().effectiveBackupDir(), BackupEngine::backupDir(data));
        // The folder stays in the copy until OK.
        QCOMPARE(f.live.backupDir, QString());
    }

    // The list shows the chosen folder alone: the folder left behind is named under the summary while it holds
    // snapshots, and the note goes once the user is back in it.
    void changingTheFolderNamesTheOldOne_data()
    {
        // How many snapshots the default folder holds before the folder changes.
        QTest::addColumn<int>("held"); // snapshots in the default folder
        QTest::addColumn<QString>("chosenSuffix");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("lead");
        // The note's lead names the count of snapshots left behind, in the interface's language.
        QTest::newRow("two left behind") << 2 << "" << 0 << "此前的 2 个快照仍在原目录：";
        QTest::newRow("one, in English") << 1 << "" << 1 << "1 earlier snapshot stays in the old folder: ";
        // Nothing left behind: no note.
        QTest::newRow("none left behind") << 0 << "" << 0 << "";
        // The same folder written with a trailing separator: nothing was left anywhere.
        QTest::newRow("the same folder") << 2 << "same" << 0 << "";
    }
    void changingTheFolderNamesTheOldOne()
    {
        QFETCH(int, held);
        QFETCH(QString, chosenSuffix);
        QFETCH(int, language);
        QFETCH(QString, lead);
        setLook(false, language);
        const QString data = makeDataDir(QStringLiteral("moved"));
        const QString old = BackupEngine::backupDir(data);
        QVERIFY(QDir().mkpath(old));
        for (int i = 0; i < held; ++i)
            QVERIFY(ktr::test::writeFile(old + QLatin1Char('/') + snapshotName(i), "zip"));
        Dialog f(data);
        f.d().setPage(settingspageid::Page::Backup);
        // All snapshots of the default folder are listed before the change.
        QCOMPARE(f.page().snapshotRows().size(), held);
        const QString chosen =
            chosenSuffix.isEmpty() ? ktr::test::freshDir(QStringLiteral("newer")) : old + QLatin1Char('/');
        ktr::dialogs::Seams seams;
        seams.folder = [&](QWidget*, const QString&, const QString&) { return chosen; };
        ktr::dialogs::ScopedSeams scoped(seams);
        f.click(settingsids::of(&AppSettings::backupDir));
        QCOMPARE(f.page().oldBackupNoteLead(), lead);
        QCOMPARE(f.page().oldBackupDir(), lead.isEmpty() ? QString() : old);
        QCOMPARE(f.page().oldBackupNoteRect().isNull(), lead.isEmpty());
        if (!lead.isEmpty()) {
            // The new folder has none, so the note sits directly under the summary.
            QVERIFY(f.page().snapshotRows().isEmpty());
            // Scrolled into view, the line is drawn: text ink across its rectangle.
            for (int i = 0; i < 100 && f.page().oldBackupNoteRect().bottom() > f.d().height() - 64; ++i) {
                QWheelEvent wheel(QPointF(400, 300), f.d().mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(f.dialog.get(), &wheel);
            }
            const QRect note = f.page().oldBackupNoteRect();
            // Now between the 60-pixel header and the footer.
            QVERIFY(note.top() > 60 && note.bottom() < f.d().height() - 64);
            const QImage shown = f.d().grab().toImage();
            // The background just left of the note; pixels differing from it count as ink.
            const QColor paper = shown.pixelColor(note.left() - 4, note.center().y());
            int ink = 0;
            for (int x = note.left(); x < note.right(); ++x)
                for (int y = note.top(); y <= note.bottom(); ++y)
                    ink += shown.pixelColor(x, y) != paper;
            // More than 200 such pixels across the line.
            QVERIFY2(ink > 200, qPrintable(QString::number(ink)));
            // Scrolls back up until the reset button is below the header, so the click on its
            // centre reaches it.
            for (int i = 0;
                 i < 100 &&
                 f.d().hitRectInWindow(settingsids::of(&AppSettings::backupDir, settingsids::kReset)).top() < 60;
                 ++i) {
                QWheelEvent wheel(QPointF(400, 300), f.d().mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(f.dialog.get(), &wheel);
            }
        }
        // Back to the default folder: its snapshots are listed again and the note goes.
        f.click(settingsids::of(&AppSettings::backupDir, settingsids::kReset));
        QCOMPARE(f.page().snapshotRows().size(), held);
        QCOMPARE(f.page().oldBackupNoteLead(), QString());
        QVERIFY(f.page().oldBackupNoteRect().isNull());
    }

    void exportProposesTheNewestInHome()
    {
        Dialog f(makeDataDir(QStringLiteral("export")));
        FakeExecutor fake;
        ScopedExecutor exec(fake.fn());
        f.d().setPage(settingspageid::Page::Backup);
        const QString folder = f.page().effectiveBackupDir();
        ktr::test::writeFile(folder + QLatin1Char('/') + snapshotName(1), "zip");
        ktr::test::writeFile(folder + QLatin1Char('/') + snapshotName(2), "zip");
        f.click(settingsids::RefreshSnapshots);
        QString proposed;
        ktr::dialogs::Seams seams;
        seams.saveFile = [&](QWidget*, const QString&, const QString& suggested, const QString&) {
            proposed = suggested;
            return ktr::test::testRoot() + QStringLiteral("/out.zip");
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        ScopedCardRunner cards(answer(QStringLiteral("确定"), nullptr));
        f.click(settingsids::ExportSnapshot);
        // The save chooser proposes the newest snapshot's name in the home folder.
        QCOMPARE(proposed, QDir::homePath() + QLatin1Char('/') + f.page().snapshotRows().first().name);
        QTRY_COMPARE(fake.count(), 1);
        QCOMPARE(fake.jobs->first().op, BackupJobs::Op::Export);
        // The export job reads the newest snapshot's path.
        QCOMPARE(fake.jobs->first().first, f.page().snapshotRows().first().path);
        QTRY_VERIFY(!f.jobs.running());
    }

    void deletingAVanishedSnapshotLogs()
    {
        Dialog f(makeDataDir(QStringLiteral("vanished")));
        f.d().setPage(settingspageid::Page::Backup);
        const QString path = f.page().effectiveBackupDir() + QLatin1Char('/') + snapshotName(1);
        ktr::test::writeFile(path, "zip");
        f.click(settingsids::RefreshSnapshots);
        ktr::test::LogCapture capture;
        // The file goes while the delete question is open.
        ScopedCardRunner yes(answer(QStringLiteral("是"), nullptr, [&] { QFile::remove(path); }));
        // Row 0, action 1: delete.
        f.click(settingsids::Element(settingsids::Kind::Snapshot, 0, 1));
        // The failed delete is logged, and the list, read again, is empty.
        QVERIFY(capture.contains(QStringLiteral("delete snapshot failed:")));
        QCOMPARE(f.page().snapshotRows().size(), 0);
    }

    void invalidTimeShowsADash()
    {
        // An invalid time shows a dash; a valid one year/month/day with month, day and hour
        // unpadded.
        QCOMPARE(backupformat::snapshotTimeText(QDateTime()), QStringLiteral("—"));
        QCOMPARE(backupformat::snapshotTimeText(QDateTime(QDate(2026, 3, 4), QTime(5, 6))),
                 QStringLiteral("2026/3/4 5:06"));
    }

    // ---- help and about ---------------------------------------------------------------------------------

    void aboutPageRectangles()
    {
        Dialog f(makeDataDir(QStringLiteral("about")));
        f.d().setPage(settingspageid::Page::About);
        // W depends on the dialog's width; the right-hand buttons are placed from it.
        const int W = f.d().width() - 200;
        struct Expect
        {
            settingsids::Element id;
            QRect rect;
        };
        // The three bottom buttons split W - 48 into equal thirds, 8 pixels apart, starting at x
        // 192.
        const int c = (W - 48) / 3;
        const QList<Expect> expected = {
            {settingsids::OpenServiceSite, QRect(QPoint(W + 60, 217), QPoint(W + 159, 244))},
            {settingsids::OpenSocialPage, QRect(QPoint(W + 60, 245), QPoint(W + 159, 272))},
            {settingsids::CheckUpdate, QRect(QPoint(W + 60, 360), QPoint(W + 159, 387))},
            {settingsids::of(&AppSettings::updateChannel, 0), QRect(QPoint(260, 360), QPoint(347, 387))},
            {settingsids::of(&AppSettings::updateChannel, 1), QRect(QPoint(347, 360), QPoint(434, 387))},
            {settingsids::ReleaseMemory, QRect(QPoint(W + 60, 474), QPoint(W + 159, 501))},
            {settingsids::AboutClearIconCache, QRect(QPoint(W + 60, 514), QPoint(W + 159, 541))},
            {settingsids::AboutOpenDataFolder, QRect(QPoint(W + 60, 554), QPoint(W + 159, 581))},
            {settingsids::OpenLogViewer, QRect(QPoint(W - 48, 594), QPoint(W + 51, 621))},
            {settingsids::ExportLogs, QRect(QPoint(W + 60, 594), QPoint(W + 159, 621))},
            {settingsids::UninstallKeepData, QRect(192, 705, c, 28)},
            {settingsids::UninstallAll, QRect(192 + c + 8, 705, c, 28)},
            {settingsids::FactoryReset, QRect(192 + 2 * (c + 8), 705, c, 28)},
        };
        // In the page's own coordinates, the content's (its top is 78 below the page title).
        const SettingsPage& about = *f.d().page(settingspageid::Page::About);
        for (const Expect& e : expected)
            QCOMPARE(about.elementRect(e.id), e.rect);
        // The about page's content ends at 935.
        QCOMPARE(f.d().contentBottom(), 935);
        // The pills follow each other 10 px apart, each its label's advance + 48 wide.
        QRect previous;
        for (settingsids::Action id :
             {settingsids::UserAgreement, settingsids::PrivacyPolicy, settingsids::LgplNotice}) {
            const QRect pill = about.elementRect(id);
            QVERIFY(!pill.isNull());
            QCOMPARE(pill.top(), 878);
            QCOMPARE(pill.bottom(), 909);
            // QRect::right() is left + width - 1, so + 11 leaves a 10-pixel gap.
            QCOMPARE(pill.left(), previous.isNull() ? 192 : previous.right() + 11);
            previous = pill;
        }
    }

    void aboutLinksAndUpdate()
    {
        Dialog f(makeDataDir(QStringLiteral("links")));
        f.d().setPage(settingspageid::Page::About);
        QList<QUrl> opened;
        ktr::dialogs::Seams seams;
        seams.openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        for (settingsids::Action id :
             {settingsids::OpenServiceSite, settingsids::OpenSocialPage, settingsids::UserAgreement,
              settingsids::PrivacyPolicy, settingsids::LgplNotice}) {
            f.d().runAction(id);
        }
        // Each of the five actions opens one URL.
        QCOMPARE(opened.size(), 5);
        // The second is the community page, the fifth the LGPL notice chosen by query.
        QCOMPARE(opened.at(1).path(), QStringLiteral("/social.html"));
        QCOMPARE(opened.at(4).query(), QStringLiteral("type=lgpl"));
        for (const QUrl& url : opened)
            QCOMPARE(url.host(), ktr::serviceHost().host());
        f.d().runAction(settingsids::of(&AppSettings::updateChannel, 1));
        // The channel pill changes the dialog's copy.
        QCOMPARE(f.d().editedSettings().updateChannel, 1);
        f.d().runAction(settingsids::ReleaseMemory); // reclaim: returns memory to the system, nothing to see
    }

    // ---- renders ----------------------------------------------------------------------------------------

    void pagesRender_data() { ktr::test::addThemeAndLanguageRows(); }
    void pagesRender()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        setLook(dark, language);
        const QString data = makeDataDir(QStringLiteral("render"));
        Dialog f(data);
        f.d().setPage(settingspageid::Page::Backup);
        const QString folder = f.page().effectiveBackupDir();
        // A 2048-byte snapshot, so the summary shows a non-zero size.
        ktr::test::writeFile(folder + QLatin1Char('/') + snapshotName(1), QByteArray(2048, 'x'));
        // A pre-restore snapshot beside the ordinary one.
        ktr::test::writeFile(folder + QStringLiteral("/Kestrune-PreRestore-20260101-120002-000.zip"), "zip");
        // Lists the folder at once, so the render shows both files.
        f.page().backupSummaryText(true);
        f.d().relayout();
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QImage backup = f.d().grab().toImage();
        ktr::test::saveShot(backup, QStringLiteral("backup-page-") + tag);
        // The path box of the folder row, T + 294 .. T + 325 from x 196, before its text starts.
        const QColor pathFill = dark ? QColor(0x22, 0x22, 0x22) : QColor(0xF3, 0xF4, 0xF6);
        // 78 + 310 lies in the path box's 294..325 band from the content top.
        QCOMPARE(backup.pixelColor(200, 78 + 310), pathFill);
        f.d().setPage(settingspageid::Page::About);
        QImage about = f.d().grab().toImage();
        ktr::test::saveShot(about, QStringLiteral("about-page-") + tag);
        // A point inside the about page's card: its fill in each theme.
        const QColor card = dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xFC, 0xFC, 0xFE);
        QCOMPARE(about.pixelColor(182, 200), card);
    }

    void previewRenders()
    {
        const QString folder = ktr::test::freshDir(QStringLiteral("preview"));
        // Writes the preview PNGs into the folder.
        backuppreview::previewBackupDialogs(folder);
        backuppreview::renderBackupNavIconCandidates(folder);
        // Every preview must load as an image and is kept for looking at by eye.
        for (const char* name :
             {"msg-info", "msg-question", "msg-warning", "progress-backup", "progress-backup-45", "backup-nav-icons"}) {
            const QImage img(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
            QVERIFY2(!img.isNull(), name);
            ktr::test::saveShot(img, QStringLiteral("preview-") + QLatin1String(name));
        }
        const QImage icons(folder + QStringLiteral("/backup-nav-icons.png"));
        // The icon sheet is 420 by 150.
        QCOMPARE(icons.size(), QSize(420, 150));
        // The 45 % bar: blue at 40 % of the track, grey at 60 % (card margin 14, content 24 in).
        const QImage at45(folder + QStringLiteral("/progress-backup-45.png"));
        const QImage at0(folder + QStringLiteral("/progress-backup.png"));
        // The 45 % render must differ from the one at zero.
        QVERIFY(at45 != at0);

        // A folder that does not exist: the previews write nothing there and do not create it.
        const QString missing = folder + QStringLiteral("/missing");
        backuppreview::previewBackupDialogs(missing);
        backuppreview::renderBackupNavIconCandidates(missing);
        QVERIFY(!QDir(missing).exists());
    }
};

KTR_TEST_MAIN(TestBackupPage)
#include "tst_backuppage.moc"
