// The log exports: the viewer's text file, the zip of the log root through the zip layer (and its deadline),
// the main window's folder copy when the zip fails, and exports that outlive their window.

#include "platform/clock.h"
#include "platform/ziparchive.h"
#include "support/logexport.h"
#include "support/logviewerdialog.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/log.h"
#include "ui/savefile.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A clock whose every reading lies a minute after the last: a run of a few files passes its deadline.
class SteppingClock final : public ktr::platform::Clock
{
public:
    // fetch_add returns the value before the add, so successive readings are 0, 60001, 120002 and
    // so on; each gap is just over a minute. Because the counter is atomic, a reading taken on a
    // worker thread still gets its own step.
    qint64 monotonicMs() const override { return m_ms.fetch_add(60001); }
    // The wall time is fixed, so only the monotonic reading moves between calls.
    QDateTime now() const override { return QDateTime(QDate(2026, 1, 15), QTime(10, 0)); }

private:
    // Mutable so that the const monotonicMs can advance it.
    mutable std::atomic<qint64> m_ms{0};
};

// A clock that holds the worker at its first reading until the test opens it.
class GateClock final : public ktr::platform::Clock
{
public:
    // Blocks whichever thread takes the reading until open() is called, then always returns 0.
    qint64 monotonicMs() const override
    {
        std::unique_lock lock(m_mutex);
        // Set before the wait, so waited() already reports true while the reader is still blocked.
        m_waited = true;
        // The predicate form covers spurious wakeups and also an open() that came before the wait
        // began.
        m_cv.wait(lock, [this] { return m_open; });
        return 0;
    }
    // The wall-clock reading is not gated; only the monotonic one blocks.
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // The flag is set under the same mutex the waiter checks, so a reader about to wait cannot
    // miss the notification.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Read under the mutex because the flag is written by the blocked thread.
    bool waited() const
    {
        std::lock_guard lock(m_mutex);
        return m_waited;
    }

private:
    // Mutex, condition variable and m_waited are mutable so the const monotonicMs can lock them
    // and record the wait; m_open is written only by the non-const open().
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable bool m_waited = false;
    bool m_open = false;
};

// Returns the archive's entry names sorted, so comparisons do not depend on the order stored in
// the zip. An archive that cannot be opened yields an empty list, which makes the comparison fail.
QStringList zipNames(const QString& path)
{
    ktr::platform::ZipReader reader;
    QStringList names;
    if (!reader.open(path, nullptr))
        return names;
    for (const ktr::platform::ZipEntryInfo& e : reader.entries())
        names.append(e.name);
    names.sort();
    return names;
}

// Runs the external unzip with -t, which reads and checks every entry. The exit code is 0 when all
// entries pass. If the process does not finish within 30 s, or cannot start, waitForFinished
// returns false and the result is -1.
int unzipTest(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitCode();
}

// Sorted names in the folder without . and .. entries. QDir::Hidden is not in the filter, so dot
// files never appear in this listing.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// The save-file seam skips the chooser and answers with path; an empty path is the cancel answer.
// When offered is given, the suggested name is written to it, so the pointer must outlive the
// seams.
ktr::dialogs::Seams saveAnswer(const QString& path, QString* offered = nullptr)
{
    ktr::dialogs::Seams seams;
    seams.saveFile = [path, offered](QWidget*, const QString&, const QString& suggested, const QString&) {
        if (offered)
            *offered = suggested;
        return path;
    };
    return seams;
}

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

    QString m_root;

private Q_SLOTS:
    // Installs logging in a fresh data folder and logs one line, so today's day folder holds an
    // app.log. Two older day folders are then written by hand: one with a rotated file and one
    // with a non-ASCII file name. The zip and copy tests below expect exactly these files.
    void initTestCase()
    {
        const QString data = ktr::test::freshDir(QStringLiteral("data"));
        logging::installLogging(data);
        qInfo() << "a line in today's log";
        m_root = logging::logRootDir();
        QVERIFY(ktr::test::writeFile(m_root + QStringLiteral("/2026-01-10/app.log"), "older day\n"));
        QVERIFY(ktr::test::writeFile(m_root + QStringLiteral("/2026-01-10/app.1.log"), "rotated\n"));
        QVERIFY(ktr::test::writeFile(m_root + QStringLiteral("/2026-01-11/日志.log"), "名字\n"));
    }

    // Rows trace both helpers: "/d/logs" gains ".zip" and strips back to "/d/logs". ".ZIP" counts
    // as the suffix in either case. ".tar" is neither added to nor stripped.
    void names_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("withSuffix");
        QTest::addColumn<QString>("base");
        QTest::newRow("typed without suffix") << "/d/logs"
                                              << "/d/logs.zip"
                                              << "/d/logs";
        QTest::newRow("upper-case suffix") << "/d/logs.ZIP"
                                           << "/d/logs.ZIP"
                                           << "/d/logs";
        QTest::newRow("another suffix stays") << "/d/logs.tar"
                                              << "/d/logs.tar"
                                              << "/d/logs.tar";
    }
    void names()
    {
        QFETCH(QString, target);
        QFETCH(QString, withSuffix);
        QFETCH(QString, base);
        QCOMPARE(logexport::withDefaultSuffix(target, QStringLiteral(".zip")), withSuffix);
        QCOMPARE(logexport::baseFolderFor(withSuffix), base);
        // The default name ends with a fixed prefix, today's date as yyyyMMdd and ".zip".
        QVERIFY(logexport::defaultZipPath().endsWith(QStringLiteral("/青岚舟面板日志_") +
                                                     QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                                     QStringLiteral(".zip")));
    }

    void textExport()
    {
        // The data folder need not exist; it only appears in the header text.
        LogViewerDialog dialog(QStringLiteral("/data"));
        const QString dir = ktr::test::freshDir(QStringLiteral("text"));
        QString offered;
        {
            // The answer has no suffix; exportText adds ".txt", which is why the file is read back
            // as mylog.txt.
            ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/mylog"), &offered));
            dialog.exportText();
        }
        // The name suggested to the chooser already carries the ".txt" suffix.
        QVERIFY(offered.endsWith(QStringLiteral(".txt")));
        const QByteArray written = ktr::test::readFile(dir + QStringLiteral("/mylog.txt"));
        // The file holds exactly the viewer's text as UTF-8 and, as the next check shows, has no
        // byte-order mark.
        QCOMPARE(written, dialog.text().toUtf8());
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        QVERIFY(written.contains("程序版本"));
        QCOMPARE(dialog.statusText(), QStringLiteral("已导出：%1").arg(dir + QStringLiteral("/mylog.txt")));

        // A path below a regular file can't be opened.
        {
            // The parent of this path is the file written just above, so the open fails and the
            // status reports a path that is not writable.
            ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/mylog.txt/x.txt")));
            dialog.exportText();
        }
        QCOMPARE(dialog.statusText(), QStringLiteral("导出失败，请检查目标路径是否可写"));
        // A full disk: the data reaches the disk only at the sync, which fails; the old file stays.
        {
            // Only the sync step is replaced. It returns false with a no-space reason, so the
            // write fails after the data was handed over.
            ktr::SaveFileSeams failing;
            failing.sync = [](int, QString* why) {
                *why = QStringLiteral("fsync failed: No space left on device");
                return false;
            };
            ktr::setSaveFileSeams(failing);
            // The guard restores the default save-file seams when the block ends, including when a
            // check in it returns early.
            const auto undo = qScopeGuard([] { ktr::setSaveFileSeams({}); });
            ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/mylog.txt")));
            dialog.exportText();
        }
        QCOMPARE(dialog.statusText(), QStringLiteral("导出失败：写入不完整，请检查磁盘空间"));
        // The target still holds the bytes of the first export.
        QCOMPARE(ktr::test::readFile(dir + QStringLiteral("/mylog.txt")), written);
        // The chosen name is a second name of another file: the name gets the text, the other file keeps its own.
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/other.json"), "{\"keep\": 1}"));
        // The hard link makes second.txt and other.json two names of one file. The checks below
        // pass only if the export gives second.txt new contents instead of writing into the shared
        // file.
        QVERIFY(::link(QFile::encodeName(dir + QStringLiteral("/other.json")).constData(),
                       QFile::encodeName(dir + QStringLiteral("/second.txt")).constData()) == 0);
        {
            ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/second.txt")));
            dialog.exportText();
        }
        QCOMPARE(ktr::test::readFile(dir + QStringLiteral("/second.txt")), written);
        QCOMPARE(ktr::test::readFile(dir + QStringLiteral("/other.json")), QByteArray("{\"keep\": 1}"));
        // Cancelled: nothing changes.
        {
            // An empty answer from the chooser is a cancel; the status keeps the message of the
            // previous export.
            ktr::dialogs::ScopedSeams seams(saveAnswer(QString()));
            dialog.exportText();
        }
        QCOMPARE(dialog.statusText(), QStringLiteral("已导出：%1").arg(dir + QStringLiteral("/second.txt")));
    }

    void zipOfTheLogRoot()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("zip"));
        const QString target = dir + QStringLiteral("/logs.zip");
        // The target already exists; the zip must replace it.
        QVERIFY(ktr::test::writeFile(target, "an older export"));
        QString error;
        // No cancel flag and no clock are passed; on failure the error text is shown in the
        // message.
        QVERIFY2(logexport::zipFolder(m_root, target, nullptr, nullptr, &error), qPrintable(error));
        QCOMPARE(unzipTest(target), 0);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // Folders appear as entries with a trailing slash next to their files. Today's folder
        // comes from the line logged in initTestCase.
        QCOMPARE(zipNames(target), (QStringList{QStringLiteral("2026-01-10/"), QStringLiteral("2026-01-10/app.1.log"),
                                                QStringLiteral("2026-01-10/app.log"), QStringLiteral("2026-01-11/"),
                                                QStringLiteral("2026-01-11/日志.log"), today + QLatin1Char('/'),
                                                today + QStringLiteral("/app.log")}));
        QCOMPARE(entries(dir), QStringList{QStringLiteral("logs.zip")}); // no partial left
        // The logs name the data folder, accounts and machines: the export is the owner's alone.
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        // Masking to the permission bits and comparing with 0600 means only the owner may read or
        // write the export.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A zip that fails after it began removes its own partial and leaves the existing target alone.
    void failedZipRemovesItsPartial()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("zipfail"));
        const QString target = dir + QStringLiteral("/logs.zip");
        QVERIFY(ktr::test::writeFile(target, "the user's file"));
        // Someone else's file under the first partial name is not ours to remove.
        QVERIFY(ktr::test::writeFile(target + QStringLiteral(".part"), "not ours"));
        // With this clock the deadline passes within the first few readings, so the zip fails part
        // way and reports it in error.
        SteppingClock clock;
        QString error;
        QVERIFY(!logexport::zipFolder(m_root, target, nullptr, &clock, &error));
        QVERIFY(error.contains(QStringLiteral("deadline")));
        // The listing holds only the two files that were there before. The zip's own partial,
        // under a different name, has been removed.
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("logs.zip"), QStringLiteral("logs.zip.part")}));
        QCOMPARE(ktr::test::readFile(target), QByteArray("the user's file"));
        QCOMPARE(ktr::test::readFile(target + QStringLiteral(".part")), QByteArray("not ours"));
        // Cancelled the same way.
        std::atomic<bool> cancel{true};
        QVERIFY(!logexport::zipFolder(m_root, target, &cancel, nullptr, &error));
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("logs.zip"), QStringLiteral("logs.zip.part")}));
    }

    // The zip fails; the copy goes to a folder this export creates, never into (or over) the user's own.
    void fallbackCopy_data()
    {
        QTest::addColumn<QStringList>("existing"); // folders there before
        QTest::addColumn<QString>("expected");
        QTest::newRow("free name") << QStringList{} << "logs";
        // Each taken name pushes the folder to the next _N suffix: with logs and logs_2 present,
        // the copy goes to logs_3.
        QTest::newRow("the user's folder of that name") << QStringList{QStringLiteral("logs")} << "logs_2";
        QTest::newRow("two taken") << QStringList{QStringLiteral("logs"), QStringLiteral("logs_2")} << "logs_3";
    }
    void fallbackCopy()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        const QString dir = ktr::test::freshDir(QStringLiteral("fallback"));
        // Each pre-existing folder gets a file, so the test can show it was neither entered nor
        // overwritten.
        for (const QString& e : existing)
            QVERIFY(ktr::test::writeFile(dir + QLatin1Char('/') + e + QStringLiteral("/mine.txt"), "keep me"));
        SteppingClock clock;
        // The stepping clock makes the zip fail, so the result must be a folder copy: ok is true,
        // zipped is false and path is the created folder.
        const logexport::Result r =
            logexport::exportArchive(m_root, dir + QStringLiteral("/logs.zip"), true, nullptr, &clock);
        QVERIFY(r.ok);
        QVERIFY(!r.zipped);
        QCOMPARE(r.path, dir + QLatin1Char('/') + expected);
        for (const QString& e : existing)
            QCOMPARE(ktr::test::readFile(dir + QLatin1Char('/') + e + QStringLiteral("/mine.txt")),
                     QByteArray("keep me"));
        QCOMPARE(ktr::test::readFile(r.path + QStringLiteral("/2026-01-10/app.1.log")), QByteArray("rotated\n"));
        QCOMPARE(ktr::test::readFile(r.path + QStringLiteral("/2026-01-11/日志.log")), QByteArray("名字\n"));
        // After falling back, nothing is left under the zip's name.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/logs.zip")));
    }

    void uncopyableFileDoesNotStopTheOthers()
    {
        const QString src = ktr::test::freshDir(QStringLiteral("copysrc"));
        QVERIFY(ktr::test::writeFile(src + QStringLiteral("/a.log"), "a"));
        QVERIFY(ktr::test::writeFile(src + QStringLiteral("/sub/c.log"), "c"));
        // Not checked below: entries() does not list dot files, so the copy of .hidden never shows
        // in the comparison.
        QVERIFY(ktr::test::writeFile(src + QStringLiteral("/.hidden"), "h"));
        // A named pipe cannot be copied as a file. It makes copyDirRecursive return false while
        // the regular files, before and after it in name order, are still copied.
        QCOMPARE(::mkfifo(QFile::encodeName(src + QStringLiteral("/b.fifo")).constData(), 0600), 0);
        QVERIFY(ktr::test::writeFile(src + QStringLiteral("/z.log"), "z"));
        // The destination folder does not exist yet; the copy creates it.
        const QString dst = ktr::test::freshDir(QStringLiteral("copydst")) + QStringLiteral("/out");
        QVERIFY(!logexport::copyDirRecursive(src, dst));
        QCOMPARE(entries(dst), (QStringList{QStringLiteral("a.log"), QStringLiteral("sub"), QStringLiteral("z.log")}));
        QCOMPARE(ktr::test::readFile(dst + QStringLiteral("/sub/c.log")), QByteArray("c"));
        // A target that can't be created (below a regular file) copies nothing.
        QVERIFY(!logexport::copyDirRecursive(src, src + QStringLiteral("/a.log/x")));
    }

    void windowExport_data()
    {
        QTest::addColumn<bool>("zipFails");
        QTest::newRow("zip") << false;
        QTest::newRow("zip fails, folder copy") << true;
    }
    void windowExport()
    {
        QFETCH(bool, zipFails);
        const QString dir = ktr::test::freshDir(QStringLiteral("window"));
        SteppingClock stepping;
        // The clock is global, so it stays installed until the toast shows the worker is done;
        // nullptr selects the default again.
        logexport::setClock(zipFails ? &stepping : nullptr);
        QList<QPair<QString, Toast::Kind>> toasts;
        QWidget window;
        {
            ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/exported")));
            // The export finishes asynchronously and reports once through this callback with the
            // text and the toast kind.
            logexport::exportLogsFromWindow(&window, [&](const QString& t, Toast::Kind kind) {
                toasts.append({t, kind});
            });
        }
        // QTRY_COMPARE runs the event loop until the toast arrives or the timeout passes, which
        // lets the background work deliver its result.
        QTRY_COMPARE(toasts.size(), 1);
        logexport::setClock(nullptr);
        // A zip gains ".zip" from the chooser's answer; the fallback folder keeps the answer as it
        // was.
        const QString path = zipFails ? dir + QStringLiteral("/exported") : dir + QStringLiteral("/exported.zip");
        QCOMPARE(toasts.first(), qMakePair(QStringLiteral("日志已导出：%1").arg(path), Toast::Info));
        if (!zipFails)
            QCOMPARE(unzipTest(path), 0);
        else
            QVERIFY(QFileInfo(path + QStringLiteral("/2026-01-10/app.log")).isFile());
    }

    void windowExportWithoutLogs()
    {
        // A log root that is gone: said at once, no chooser.
        const QString root = logging::logRootDir();
        const QString aside = root + QStringLiteral(".aside");
        // The log root is moved aside so it no longer exists.
        QVERIFY(QDir().rename(root, aside));
        bool asked = false;
        ktr::dialogs::Seams seams;
        seams.saveFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            asked = true;
            return QString();
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        QList<QPair<QString, Toast::Kind>> toasts;
        // A null window is accepted.
        logexport::exportLogsFromWindow(nullptr, [&](const QString& t, Toast::Kind kind) { toasts.append({t, kind}); });
        // The root is restored before the comparisons, because a failing QCOMPARE returns at once
        // and would leave later tests without logs.
        QVERIFY(QDir().rename(aside, root));
        QCOMPARE(toasts, (QList<QPair<QString, Toast::Kind>>{{QStringLiteral("暂无日志可导出"), Toast::Error}}));
        QVERIFY(!asked);
    }

    void viewerZip()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("viewerzip"));
        LogViewerDialog dialog(QStringLiteral("/data"));
        int asked = 0;
        ktr::dialogs::Seams seams;
        seams.saveFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            ++asked;
            return dir + QStringLiteral("/v");
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // exportZip asks once and returns while the zip runs, so zipBusy is already true on the
        // next line.
        dialog.exportZip();
        QVERIFY(dialog.zipBusy());
        dialog.exportZip(); // a second click while it runs does nothing
        // The chooser was asked only once.
        QCOMPARE(asked, 1);
        QTRY_VERIFY(!dialog.zipBusy());
        QCOMPARE(dialog.statusText(), QStringLiteral("已导出：%1").arg(dir + QStringLiteral("/v.zip")));
        QCOMPARE(unzipTest(dir + QStringLiteral("/v.zip")), 0);
        // Again, failing this time (the target folder is a regular file).
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/blocked"), "x"));
        // The changed lambda takes effect only through the new ScopedSeams built from it below.
        seams.saveFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            return dir + QStringLiteral("/blocked/v.zip");
        };
        ktr::dialogs::ScopedSeams failing(seams);
        dialog.exportZip();
        QTRY_VERIFY(!dialog.zipBusy());
        // A failed zip in the viewer does not fall back to a copy; the status sends the user to
        // the log folder button instead.
        QCOMPARE(dialog.statusText(), QStringLiteral("导出失败，请用「日志文件夹」手动复制"));
    }

    // The viewer closed while its zip runs: the worker stops, its partial goes, and nothing reports into
    // the dead dialog.
    void viewerDestroyedDuringZip()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("viewergone"));
        GateClock gate;
        // Installed before exportZip so the worker's first clock reading blocks.
        logexport::setClock(&gate);
        ktr::dialogs::ScopedSeams seams(saveAnswer(dir + QStringLiteral("/gone.zip")));
        auto* dialog = new LogViewerDialog(QStringLiteral("/data"));
        dialog->exportZip();
        QVERIFY(dialog->zipBusy());
        delete dialog; // the worker waits at its first reading of the clock until the dialog is gone
        // Releases the worker only after the dialog is deleted, so the worker resumes with its
        // dialog gone.
        gate.open();
        // Waits for every task in the global pool, so a worker run there has returned before the
        // clock it reads is uninstalled.
        QThreadPool::globalInstance()->waitForDone();
        logexport::setClock(nullptr);
        // Delivers anything the worker posted, including deferred deletions, while the test still
        // runs; a report into the deleted dialog would happen here.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Proves the worker reached the clock, so the deletion happened while the zip was under
        // way and not before it started.
        QVERIFY(gate.waited());
        QCOMPARE(entries(dir), QStringList{}); // cancelled: no zip, no partial
    }
};

KTR_TEST_MAIN(TestLogExport)
#include "tst_logexport.moc"
