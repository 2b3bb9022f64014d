/*
 * Unit tests for the backup engine's file-level rules: the size-based timeout, which paths and
 * folders are excluded, tree walking and copying, listing and pruning snapshot archives, exporting
 * one archive, and clearing leftovers of interrupted or dead runs. Each test builds its own
 * folder, writes files with chosen names, ages and birth order, calls one engine function and
 * checks what remains on disk. Staleness tests start helper processes, including a second copy of
 * this program that runs only holdUntilStdinCloses, so that a process id can be shown alive or
 * ended while the check runs.
 */
#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "backupfixture.h"
#include "logcapture.h"
#include "platform/processes.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backuptest;

namespace {

// Sets both access and modification times to now minus seconds, on the link itself rather than its
// target, and returns whether the call succeeded.
bool age(const QString& path, qint64 seconds)
{
    const qint64 t = QDateTime::currentSecsSinceEpoch() - seconds;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = t;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes a file whose birth time differs from the one before it, so an order by time is the creation order
// whatever the file system's time resolution.
bool writeAfter(const QString& path, QDateTime* last)
{
    for (;;) {
        if (!ktr::test::writeFile(path, "z"))
            return false;
        // Falls back to the modification time where the file system reports no birth time.
        const QDateTime born =
            QFileInfo(path).birthTime().isValid() ? QFileInfo(path).birthTime() : QFileInfo(path).lastModified();
        // A strictly later time is required, so two files written within one tick of a coarse
        // clock can't tie; otherwise the file is removed and written again.
        if (!last->isValid() || born > *last) {
            *last = born;
            return true;
        }
        QFile::remove(path);
    }
}

// Gives only the names of the listed snapshots, in list order, so whole orderings compare in one
// line.
QStringList names(const QList<BackupEngine::SnapshotInfo>& list)
{
    QStringList out;
    for (const auto& s : list)
        out << s.name;
    return out;
}

// A process of this very program that lives until its standard input closes.
QProcess* startTwin()
{
    // The caller owns the process; the test wraps it in a unique_ptr.
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // holdUntilStdinCloses does nothing unless this variable is set, so the ordinary test run
    // passes through that slot at once.
    env.insert(QStringLiteral("KTR_HOLD_STDIN"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    // Passing the slot's name as the argument makes the child run that one test function only.
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("holdUntilStdinCloses")});
    p->waitForStarted();
    return p;
}

} // namespace

namespace {

// Builds the same "pid-startTicks" form as a run tag for any process, or an empty string if its
// entry can't be read.
QString tagOf(qint64 pid)
{
    ktr::platform::ProcessEntry entry;
    return ktr::platform::readProcessEntry(pid, &entry) ? QStringLiteral("%1-%2").arg(pid).arg(entry.startTicks)
                                                        : QString();
}

// This process's id with another start time: what a run whose id was taken over since left behind.
QString deadRunTag()
{
    ktr::platform::ProcessEntry entry;
    const qint64 pid = QCoreApplication::applicationPid();
    ktr::platform::readProcessEntry(pid, &entry);
    // Adding one to the start ticks makes a tag whose id is alive but whose start time no longer
    // matches, which must count as a gone writer.
    return QStringLiteral("%1-%2").arg(pid).arg(entry.startTicks + 1);
}

} // namespace

class TestBackupStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Blocks on standard input until the parent closes it or the read fails, keeping the twin
    // alive for exactly as long as staleParts needs.
    void holdUntilStdinCloses()
    {
        if (!qEnvironmentVariableIsSet("KTR_HOLD_STDIN"))
            return;
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }

    void timeoutFollowsTheSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("ms");
        // The rows imply 120000 ms for zero bytes and below, plus 1000 ms per 8 MiB: one GiB is
        // 128 such steps, giving 248000. At 119789322240 bytes that is 14280 steps, 14400000 ms,
        // the cap; 8 MiB less gives 14399000.
        QTest::newRow("negative") << qint64(-1) << 120000;
        QTest::newRow("zero") << qint64(0) << 120000;
        QTest::newRow("1 GiB") << qint64(1) * 1024 * 1024 * 1024 << 248000;
        QTest::newRow("at the cap") << qint64(119789322240) << 14400000;
        QTest::newRow("past the cap") << qint64(119789322241) << 14400000;
        QTest::newRow("just below the cap") << qint64(119789322240 - 8388608) << 14399000;
    }
    void timeoutFollowsTheSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, ms);
        QCOMPARE(backupengine::backupTimeoutMs(bytes), ms);
    }

    void exclusionRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("excluded");
        // Folder components named logs, cache or Backups exclude a path at any depth and in any
        // case, backslashes count as separators, and .log files are excluded by extension; a final
        // component is a file name, so a file called logs stays.
        QTest::newRow("logs folder") << "logs/a.txt" << true;
        QTest::newRow("backslashes") << "\\cache\\x.bin" << true;
        QTest::newRow("nested Backups") << "sub/Backups/z.zip" << true;
        QTest::newRow("upper-case log") << "notes.LOG" << true;
        QTest::newRow("file named logs") << "logs" << false;
        QTest::newRow("catalog") << "catalog.txt" << false;
        QTest::newRow("my.logs folder") << "my.logs/a.txt" << false;
        QTest::newRow("empty") << "" << false;
    }
    void exclusionRules()
    {
        QFETCH(QString, path);
        QFETCH(bool, excluded);
        QCOMPARE(backupengine::isBackupExcluded(path), excluded);
    }

    void excludedFolderNames()
    {
        // Folder names match whole and case-insensitively; near misses such as log, caches or
        // my.logs do not match, and neither does an empty name.
        for (const char* n : {"logs", "LOGS", "Cache", "backups", ".__restore_bak"})
            QVERIFY2(backupengine::isExcludedDirName(QString::fromLatin1(n)), n);
        for (const char* n : {"my.logs", "log", "caches", ""})
            QVERIFY2(!backupengine::isExcludedDirName(QString::fromLatin1(n)), n);
    }

    void treeWalksShareTheRules()
    {
        const QString data = ktr::test::freshDir(QStringLiteral("tree"));
        const auto w = [&data](const char* rel, int size) {
            QVERIFY(ktr::test::writeFile(data + QLatin1Char('/') + QString::fromUtf8(rel), QByteArray(size, 'x')));
        };
        // Each size is distinct, so the expected sum shows exactly which files were counted.
        w("a.txt", 10);
        w("sub/b.txt", 20);
        w("logs/c.txt", 400);
        w("d.log", 800);
        w("my.logs/e.txt", 40);
        w(".hidden", 1600);
        w("mine/old.zip", 3200);
        ::symlink("a.txt", QFile::encodeName(data + QStringLiteral("/link")).constData());
        // The size walk counts what a link to a file points at (10 more), as a plain listing does.
        QCOMPARE(backupengine::dirSizeBytes(data, nullptr), qint64(10 + 20 + 40 + 3200 + 10));

        QStringList files;
        // The last argument names a folder to leave out; the result also leaves out the hidden
        // file and the link, keeping three files.
        backupengine::collectSnapshotFiles(data, QString(), files, data + QStringLiteral("/mine"));
        for (QString& f : files)
            f = QDir(data).relativeFilePath(f);
        files.sort();
        QCOMPARE(files,
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("my.logs/e.txt"), QStringLiteral("sub/b.txt")}));

        const QString copy = ktr::test::freshDir(QStringLiteral("treecopy"));
        // A file already at the target is overwritten with the source's content and its
        // modification time.
        QVERIFY(ktr::test::writeFile(copy + QStringLiteral("/a.txt"), "replaced"));
        QVERIFY(backupengine::copyTreeWithExclusions(data, copy, nullptr, data + QStringLiteral("/mine")));
        QCOMPARE(treeContent(copy).keys(),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("my.logs/e.txt"), QStringLiteral("sub/b.txt")}));
        QCOMPARE(ktr::test::readFile(copy + QStringLiteral("/a.txt")), QByteArray(10, 'x'));
        QCOMPARE(QFileInfo(copy + QStringLiteral("/a.txt")).lastModified(),
                 QFileInfo(data + QStringLiteral("/a.txt")).lastModified());

        // Copying fails for a missing source, for a cancel flag already set before the walk
        // begins, and for a target that can't be created.
        QVERIFY(!backupengine::copyTreeWithExclusions(data + QStringLiteral("/absent"), copy, nullptr));
        std::atomic<bool> cancel{true};
        QVERIFY(!backupengine::copyTreeWithExclusions(data, ktr::test::freshDir(QStringLiteral("cancelled")), &cancel));
        // A target below a regular file can't be made.
        QVERIFY(!backupengine::copyTreeWithExclusions(data, copy + QStringLiteral("/a.txt/inside"), nullptr));
    }

    void listsOnlySnapshotsNewestFirst()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("list"));
        // Only names with the exact case-sensitive Auto or PreRestore prefix, a time stamp and a
        // counter, ending in .zip, are snapshots; the foreign names break one of these rules each.
        const QStringList ours = {QStringLiteral("Kestrune-Auto-20260101-100000-042.zip"),
                                  QStringLiteral("Kestrune-Auto-20260101-100000-043.zip"),
                                  QStringLiteral("Kestrune-PreRestore-20260102-080000-000.zip")};
        const QStringList foreign = {QStringLiteral("holiday.zip"), QStringLiteral("Kestrune-Auto-copy.zip"),
                                     QStringLiteral("kestrune-auto-20260101-100000-044.zip"),
                                     QStringLiteral("Kestrune-Auto-20260101-100000-045.zip.bak")};
        for (const QString& n : ours + foreign)
            QVERIFY(ktr::test::writeFile(dir + QLatin1Char('/') + n, n.toUtf8()));
        const QList<BackupEngine::SnapshotInfo> list = BackupEngine::listSnapshots(dir);
        // Created in this order, so the newest is the last one whatever the file system's time resolution.
        QCOMPARE(names(list), (QStringList{ours.at(2), ours.at(1), ours.at(0)}));
        QVERIFY(list.first().isPreRestore);
        QVERIFY(!list.last().isPreRestore);
        // The size is the byte count written, which is the file name itself.
        QCOMPARE(list.first().size, qint64(ours.at(2).toUtf8().size()));
        QCOMPARE(list.first().path, QDir(dir).absoluteFilePath(ours.at(2)));
        QVERIFY(BackupEngine::listSnapshots(dir + QStringLiteral("/none")).isEmpty());

        // A keep count of zero or below leaves all three snapshots.
        BackupEngine::purgeOld(dir, 0);
        BackupEngine::purgeOld(dir, -1);
        QCOMPARE(BackupEngine::listSnapshots(dir).size(), 3);
        BackupEngine::purgeOld(dir, 1);
        // One of each kind: the newest pre-restore snapshot and the newest automatic one.
        QCOMPARE(names(BackupEngine::listSnapshots(dir)), (QStringList{ours.at(2), ours.at(1)}));
        // Pruning never touches files that aren't snapshots.
        for (const QString& n : foreign)
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + n), qPrintable(n));
    }

    void purgeKeepsTheNewestOfEachPrefix()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("purge"));
        QStringList made;
        QDateTime last;
        // The test writes i = 0 and 2 as PreRestore and i = 1, 3 and 4 as Auto, and writeAfter
        // makes i the birth order.
        for (int i = 0; i < 5; ++i) {
            // Oldest first: PreRestore, Auto, PreRestore, Auto, Auto.
            const QString n = QStringLiteral("Kestrune-%1-20260101-10000%2-000.zip")
                                  .arg(i % 2 == 0 && i < 4 ? QStringLiteral("PreRestore") : QStringLiteral("Auto"))
                                  .arg(i);
            QVERIFY(writeAfter(dir + QLatin1Char('/') + n, &last));
            made << n;
        }
        BackupEngine::purgeOld(dir, 2);
        // Each kind keeps its two newest: the oldest automatic one goes, both pre-restore ones stay.
        QCOMPARE(names(BackupEngine::listSnapshots(dir)),
                 (QStringList{made.at(4), made.at(3), made.at(2), made.at(0)}));
    }

    // Restores (and refused tries) write a pre-restore snapshot each: however many, they never push out a
    // snapshot the user or the schedule made; among themselves the newest keep are kept.
    void preRestoreSnapshotsNeverPushOutAutomaticOnes_data()
    {
        // Automatic snapshots are written first and so are older than every pre-restore one.
        QTest::addColumn<int>("autos");       // made first, oldest
        QTest::addColumn<int>("preRestores"); // made after them
        QTest::addColumn<int>("keep");
        // With one automatic snapshot and eleven pre-restore ones, ten pre-restore ones remain and
        // the automatic one stays.
        QTest::newRow("one automatic, eleven restores, keep 10") << 1 << 11 << 10;
        QTest::newRow("keep automatic ones exactly, one restore more") << 3 << 4 << 3;
        QTest::newRow("one restore, automatic ones one over") << 4 << 1 << 3;
    }
    void preRestoreSnapshotsNeverPushOutAutomaticOnes()
    {
        QFETCH(int, autos);
        QFETCH(int, preRestores);
        QFETCH(int, keep);
        const QString dir = ktr::test::freshDir(QStringLiteral("purgekinds"));
        QStringList autoNames;
        QStringList preNames;
        QDateTime last;
        // The two-digit counter keeps the generated names unique across both kinds.
        for (int i = 0; i < autos + preRestores; ++i) {
            const bool pre = i >= autos;
            const QString n = QStringLiteral("Kestrune-%1-20260101-1000%2-000.zip")
                                  .arg(pre ? QStringLiteral("PreRestore") : QStringLiteral("Auto"))
                                  .arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(writeAfter(dir + QLatin1Char('/') + n, &last));
            (pre ? preNames : autoNames).prepend(n); // newest first
        }
        BackupEngine::purgeOld(dir, keep);
        // Pre-restore snapshots are all newer, so in the newest-first listing they come before the
        // automatic ones, each kind cut to keep.
        QStringList expected = preNames.mid(0, keep) + autoNames.mid(0, keep);
        QCOMPARE(names(BackupEngine::listSnapshots(dir)), expected);
    }

    // A restore prunes after it has made its own pre-restore snapshot, which may push the one it read, the
    // oldest, over the limit: that one (the spare) stays however its path is spelled; the rest of the rule holds.
    void purgeSparesTheSnapshotARestoreRead_data()
    {
        // A relative spare path is taken below the test's root folder, so other/ and link/ resolve
        // there.
        QTest::addColumn<QString>("spare"); // below the test's folder: "<dir>" is the snapshot folder
        QTest::addColumn<bool>("oldestKept");
        QTest::newRow("no spare: the oldest pre-restore one goes") << QString() << false;
        QTest::newRow("the restored one, the oldest, stays") << "<dir>/oldest" << true;
        QTest::newRow("named through a link to the folder") << "link/oldest" << true;
        QTest::newRow("named through a sub-folder and ..") << "<dir>/sub/../oldest" << true;
        // Sparing a snapshot that is kept anyway doesn't let the oldest one stay in its place.
        QTest::newRow("a kept one spared: nothing more stays") << "<dir>/middle" << false;
        QTest::newRow("the same name in another folder") << "other/oldest" << false;
    }
    void purgeSparesTheSnapshotARestoreRead()
    {
        QFETCH(QString, spare);
        QFETCH(bool, oldestKept);
        const QString root = ktr::test::freshDir(QStringLiteral("purgespare"));
        const QString dir = root + QStringLiteral("/snapshots");
        // The sub folder must exist for the sub/.. spelling to resolve to the snapshot folder.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
        QVERIFY(QFile::link(dir, root + QStringLiteral("/link")));
        QDateTime last;
        QStringList made; // oldest first: the one restored from, a second, the restore's own
        for (int i = 0; i < 3; ++i) {
            const QString n = QStringLiteral("Kestrune-PreRestore-20260101-10000%1-000.zip").arg(i);
            QVERIFY(writeAfter(dir + QLatin1Char('/') + n, &last));
            made << n;
        }
        const QString automatic = QStringLiteral("Kestrune-Auto-20260101-090000-000.zip");
        // The automatic snapshot is written last, so it heads the newest-first listing.
        QVERIFY(writeAfter(dir + QLatin1Char('/') + automatic, &last));
        // A file with the oldest snapshot's name in another folder checks that a spare is matched
        // by resolved location, not by name.
        QVERIFY(ktr::test::writeFile(root + QStringLiteral("/other/") + made[0], "z"));
        QString path = spare;
        path.replace(QStringLiteral("<dir>"), dir)
            .replace(QStringLiteral("oldest"), made[0])
            .replace(QStringLiteral("middle"), made[1]);
        if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
            path = root + QLatin1Char('/') + path;
        // Three pre-restore snapshots over a limit of two would drop the oldest, made[0], unless
        // the spare resolves to it.
        BackupEngine::purgeOld(dir, 2, path);
        QStringList expected{automatic, made[2], made[1]};
        if (oldestKept)
            expected << made[0];
        QCOMPARE(names(BackupEngine::listSnapshots(dir)), expected);
    }

    void exportCopiesWholeOrNothing()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("export"));
        const QString src = dir + QStringLiteral("/Kestrune-Auto-20260101-100000-000.zip");
        QByteArray content;
        // Three full 64 KiB blocks plus 17 bytes of a repeating pattern, so a truncated or
        // misordered copy compares unequal.
        for (int i = 0; i < 3 * 65536 + 17; ++i)
            content.append(char(i * 31));
        QVERIFY(ktr::test::writeFile(src, content));
        QString error;
        // Missing parent folders of the target, out and deeper, are created.
        QVERIFY(BackupEngine::exportSnapshot(src, dir + QStringLiteral("/out/deeper/copy.zip"), &error));
        QCOMPARE(ktr::test::readFile(dir + QStringLiteral("/out/deeper/copy.zip")), content);

        QVERIFY(!BackupEngine::exportSnapshot(dir + QStringLiteral("/missing.zip"), dir + QStringLiteral("/x.zip"),
                                              &error));
        // A missing source gives this exact message.
        QCOMPARE(error, QStringLiteral("快照文件不存在"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/plain"), "file"));
        // A target folder below a regular file can't be made, which gives the not-writable-folder
        // message.
        QVERIFY(!BackupEngine::exportSnapshot(src, dir + QStringLiteral("/plain/sub/x.zip"), &error));
        QCOMPARE(error, QStringLiteral("导出失败，目标目录不可写"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/taken.zip")));
        // A directory already at the target makes the export fail with the general path message
        // and remains a directory afterwards.
        QVERIFY(!BackupEngine::exportSnapshot(src, dir + QStringLiteral("/taken.zip"), &error));
        QCOMPARE(error, QStringLiteral("导出失败，请检查目标路径是否可写"));
        QVERIFY(QFileInfo(dir + QStringLiteral("/taken.zip")).isDir());
        // A folder given as the source fails and leaves no target file behind.
        QVERIFY(!BackupEngine::exportSnapshot(dir + QStringLiteral("/out"), dir + QStringLiteral("/y.zip"), &error));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/y.zip")));
    }

    void staleParts()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("parts"));
        const QString base = QStringLiteral("Kestrune-Auto-20260101-100000-000.zip");
        // The sleeper is a live process that isn't this program, so its id doesn't protect a part
        // file from the age rule.
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        std::unique_ptr<QProcess> twin(startTwin());
        QVERIFY(twin->state() == QProcess::Running);
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForFinished());
        // 21600 seconds is the staleness limit passed to removeStaleParts.
        const qint64 six = 21600;
        const QString deadTag = deadRunTag();
        struct Case
        {
            QString name;
            qint64 ageSecs;
            bool kept;
        };
        // Four entries go: sleeper's and the ended process's parts at the limit, the x part whose
        // tag isn't an id, and the dead run tag's part at age 0. The rest stay as a live writer's,
        // a part one minute under the limit, or names that aren't snapshot parts.
        const QList<Case> cases = {
            {base + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid()), 10 * six, true},
            {QStringLiteral("Kestrune-Auto-20260101-100000-001.zip.%1.part").arg(twin->processId()), 10 * six, true},
            {QStringLiteral("Kestrune-Auto-20260101-100000-002.zip.%1.part").arg(sleeper.processId()), six, false},
            {QStringLiteral("Kestrune-Auto-20260101-100000-003.zip.%1.part").arg(ended.processId()), six, false},
            {QStringLiteral("Kestrune-Auto-20260101-100000-004.zip.%1.part").arg(ended.processId()), six - 60, true},
            {QStringLiteral("Kestrune-Auto-20260101-100000-005.zip.x.part"), six, false},
            // A run tag (id and start time) proves a writer gone at once, whatever the age; a live one keeps.
            {QStringLiteral("Kestrune-Auto-20260101-100000-006.zip.%1.part").arg(deadTag), 0, false},
            {QStringLiteral("Kestrune-Auto-20260101-100000-007.zip.%1.part").arg(backupdetail::runTag()), 10 * six,
             true},
            {QStringLiteral("Kestrune-PreRestore-20260101-100000-008.zip.%1.part").arg(tagOf(twin->processId())),
             10 * six, true},
            {QStringLiteral("download.part"), 10 * six, true},
            {QStringLiteral("film.2.part"), 10 * six, true},
        };
        for (const Case& c : cases) {
            QVERIFY(ktr::test::writeFile(dir + QLatin1Char('/') + c.name, "partial"));
            QVERIFY(age(dir + QLatin1Char('/') + c.name, c.ageSecs));
        }
        ktr::test::LogCapture log;
        // The return value counts removed files.
        QCOMPARE(BackupEngine::removeStaleParts(dir, int(six)), 4);
        for (const Case& c : cases)
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + c.name) == c.kept, qPrintable(c.name));
        QVERIFY(log.contains(QStringLiteral("stale backup part removed:")));
        // Closing the twin's input ends its read loop, so it exits and can be waited on.
        twin->closeWriteChannel();
        QVERIFY(twin->waitForFinished());
        sleeper.kill();
        sleeper.waitForFinished();
        // A missing folder removes nothing and returns 0.
        QCOMPARE(BackupEngine::removeStaleParts(dir + QStringLiteral("/none"), 1), 0);
    }

    // A killed restore's work folders beside the data folder go at the next start when their run is proven
    // gone; those of a live run and names that tell nothing stay.
    void deadRunsWorkFoldersGoAtOnce()
    {
        const QString parent = ktr::test::freshDir(QStringLiteral("deadruns"));
        const QString data = parent + QStringLiteral("/data");
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{}"));
        // Work folders are named after the data folder, then .ktrrest_, a run tag and a suffix.
        const QString dead = QStringLiteral("data.ktrrest_%1-0a1b").arg(deadRunTag());
        const QString live = QStringLiteral("data.ktrrest_%1-0a1b").arg(backupdetail::runTag());
        QVERIFY(ktr::test::writeFile(parent + QLatin1Char('/') + dead + QStringLiteral("/apps/big.bin"), "unpacked"));
        QVERIFY(ktr::test::writeFile(parent + QLatin1Char('/') + live + QStringLiteral("/a"), "in use"));
        // A folder whose tag names no run tells nothing and stays.
        QVERIFY(QDir().mkpath(parent + QStringLiteral("/data.ktrrest_unknown")));
        // A dead tag beside another folder's name is not this data folder's work and stays.
        QVERIFY(QDir().mkpath(parent + QStringLiteral("/other.ktrrest_%1-0a1b").arg(deadRunTag())));
        const QString backups = data + QStringLiteral("/Backups");
        const QString part = QStringLiteral("Kestrune-Auto-20260101-100000-000.zip.%1.part").arg(deadRunTag());
        QVERIFY(ktr::test::writeFile(backups + QLatin1Char('/') + part, "half a snapshot"));
        // Two removals: the dead run's work folder and its part file in the backups folder.
        QCOMPARE(BackupEngine::removeDeadRunLeftovers(data, backups), 2);
        QStringList expected{QStringLiteral("data"), live, QStringLiteral("data.ktrrest_unknown"),
                             QStringLiteral("other.ktrrest_%1-0a1b").arg(deadRunTag())};
        expected.sort();
        // The live run's folder and both unrelated names remain beside data.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
        QVERIFY(QDir(backups).isEmpty());
    }
};

// Runs the test class and is the main function the twin re-enters.
KTR_TEST_MAIN(TestBackupStore)
#include "tst_backupstore.moc"
