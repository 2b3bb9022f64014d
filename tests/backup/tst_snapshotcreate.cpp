/*
 * Exercises BackupEngine::createSnapshot end to end on real folders: which files go into the zip,
 * the progress percents it reports, file modes, the refusals it shares with the restore, the names
 * it must leave out, cancellation and deadlines, name collisions, the engine lock and a full disk.
 * Helpers in the anonymous namespace build a fixture data folder, list a zip's entry names sorted,
 * run createSnapshot while gathering every percent into a Run, and check a percent series against
 * its phases. Slots that install a ManualClock rely on cleanup to unset it; slots that change the
 * file opener, TMPDIR, XDG_RUNTIME_DIR or the lock wait put them back before verifying or in a
 * destructor.
 */
#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "backupfixture.h"
#include "logcapture.h"
#include "manualclock.h"
#include "model/configstore.h"
#include "platform/ziparchive.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace backuptest;

namespace {

// A data folder below a path with blanks and a quote, holding every case the exclusions decide.
QString makeFixture(QString* expectedSettings = nullptr)
{
    // The root is a fresh folder plus a child whose name holds blanks and an apostrophe, so every
    // path the engine builds from it must survive quoting.
    const QString root = ktr::test::freshDir(QStringLiteral("fixture")) + QStringLiteral("/it's my data");
    // QVERIFY inside the lambda only returns from the lambda, so a failed write is recorded but
    // makeFixture goes on building the rest.
    const auto w = [&root](const char* rel, const QByteArray& data) {
        QVERIFY(ktr::test::writeFile(root + QLatin1Char('/') + QString::fromUtf8(rel), data));
    };
    w("settings.json", "{\"a\":1}");
    // 70000 bytes of one letter compresses well yet is larger than the small files, giving the zip
    // one entry of real size.
    w("layout.json", QByteArray(70000, 'L'));
    w("logs/2026-01-01/app.log", "log");
    w("logs/notes.txt", "in logs");
    w("Cache/iconsnap/x.png", "png");
    // An older snapshot inside the default Backups folder; it must not be carried into the new
    // one.
    w("Backups/Kestrune-Auto-20250101-000000-000.zip", "old snapshot");
    // Upper-case extension checks that the log exclusion ignores case, while my.logs below shows a
    // folder merely containing "log" in its name is kept.
    w("x.LOG", "upper-case log");
    w("my.logs/a.txt", "kept");
    w("apps/_cache/demo.package.zip", "a download the market can fetch again");
    w("apps/demo/app.bin", "an installed app");
    w(".hidden", "dot file");
    w("中文目录/数据 文件.txt", "non-ASCII");
    w("café.txt", "accent");
    // An empty folder gives the zip nothing to store; the expected entry list in
    // snapshotHoldsExactlyTheKeptFiles holds files only.
    QDir(root).mkpath(QStringLiteral("empty folder"));
    ::symlink("settings.json", QFile::encodeName(root + QStringLiteral("/link.json")).constData());
    // The caller may pass null when it doesn't need the path to compare modification times.
    if (expectedSettings)
        *expectedSettings = root + QStringLiteral("/settings.json");
    return root;
}

// Returns the zip's entry names sorted, so comparisons don't depend on the order the engine wrote
// them.
QStringList zipNames(const QString& zip)
{
    ktr::platform::ZipReader r;
    QString error;
    if (!r.open(zip, &error))
        return {QStringLiteral("<unreadable: ") + error + QLatin1Char('>')};
    QStringList names;
    for (const auto& e : r.entries())
        names << e.name;
    names.sort();
    return names;
}

// Everything one createSnapshot call reports: the returned path (empty on failure), its error
// text, whether it stopped by cancellation, and each percent in the order received.
struct Run
{
    QString path;
    QString error;
    bool cancelled = false;
    QList<int> percents;
};

// Thin wrapper around createSnapshot that records progress; onPercent lets a test act at a chosen
// percent (cancel, move the clock, plant a file) while the run is under way.
Run create(const QString& backupDir, const QString& dataDir, bool preRestore = false,
           const std::function<void(int)>& onPercent = {}, const std::atomic<bool>* cancel = nullptr)
{
    Run run;
    run.path = BackupEngine::createSnapshot(
        backupDir, dataDir, &run.error, preRestore,
        [&run, &onPercent](int p, const QString& status) {
            // Every progress call must carry the same status text; a different one fails the test
            // from inside the callback.
            QCOMPARE(status, QStringLiteral("正在创建备份快照…"));
            run.percents << p;
            if (onPercent)
                onPercent(p);
        },
        cancel, &run.cancelled);
    return run;
}

// Checks the shape of a full run: 1 first, 3 to 48 while copying, 50 to 98 while zipping, 100
// last, strictly rising, with 49 and 99 never used. At least four values means the copy start,
// copy end, zip end and 100 all appeared.
void verifySeries(const QList<int>& p)
{
    QVERIFY(p.size() >= 4);
    QCOMPARE(p.first(), 1);
    QCOMPARE(p.last(), 100);
    QVERIFY(p.contains(3));
    QVERIFY(p.contains(48));
    QVERIFY(p.contains(98));
    // 49 and 99 are the gaps between phases; seeing one would mean a phase overran its range.
    QVERIFY(!p.contains(49));
    QVERIFY(!p.contains(99));
    // Strict increase also rules out duplicates, so the engine must not report the same percent
    // twice.
    for (int i = 1; i < p.size(); ++i)
        QVERIFY2(p.at(i) > p.at(i - 1), qPrintable(QStringLiteral("not rising at %1").arg(i)));
    for (int v : p)
        QVERIFY(v == 1 || v == 100 || (v >= 3 && v <= 48) || (v >= 50 && v <= 98));
}

// Permission bits of a path as an octal mode, e.g. 0600, or -1 when stat fails, so a missing file
// never matches an expected mode.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestSnapshotCreate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Several slots install a ManualClock that lives on their stack; unsetting it after each slot
    // keeps the engine from holding a pointer to a destroyed clock.
    void cleanup() { BackupEngine::setClock(nullptr); }

    void snapshotHoldsExactlyTheKeptFiles()
    {
        QString settingsPath;
        const QString data = makeFixture(&settingsPath);
        // Snapshot goes to the default backup folder for the data folder, which is the Backups
        // folder the fixture already seeded with an old zip.
        const Run run = create(BackupEngine::backupDir(data), data);
        QVERIFY2(!run.path.isEmpty(), qPrintable(run.error));
        QVERIFY(QFileInfo(run.path).fileName().startsWith(QLatin1String("Kestrune-Auto-")));
        QVERIFY(BackupEngine::isSnapshotName(QFileInfo(run.path).fileName()));
        // Kept: ordinary files at any depth, including non-ASCII names and my.logs. Left out:
        // logs/, Cache/, Backups/, x.LOG, apps/_cache, .hidden, the empty folder and the symlink.
        const QStringList expected = {QStringLiteral("apps/demo/app.bin"), QStringLiteral("café.txt"),
                                      QStringLiteral("layout.json"),       QStringLiteral("my.logs/a.txt"),
                                      QStringLiteral("settings.json"),     QStringLiteral("中文目录/数据 文件.txt")};
        QCOMPARE(zipNames(run.path), expected);
        verifySeries(run.percents);
        // No staging items with the ktrbak_ prefix may remain in the temporary folder after a
        // successful run.
        QVERIFY(tempItems(QStringLiteral("ktrbak_")).isEmpty());
        // A partial file left beside the finished zip would show up here as a *.part entry.
        QVERIFY(QDir(QFileInfo(run.path).absolutePath()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

        // Entry times are the files' own.
        ktr::platform::ZipReader r;
        QString error;
        QVERIFY(r.open(run.path, &error));
        for (const auto& e : r.entries()) {
            if (e.name == QLatin1String("settings.json"))
                QCOMPARE(e.modified.toSecsSinceEpoch(), QFileInfo(settingsPath).lastModified().toSecsSinceEpoch());
            // Every entry, including the one-line files, must have stored bytes; a zero would mean
            // the data was lost.
            QVERIFY(e.compressedSize > 0);
        }

        // Independent readers accept it: unzip's test and Python's zipfile, which also reads the UTF-8 flag.
        QByteArray out;
        QCOMPARE(runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), run.path}, &out), 0);
        // The script runs zipfile's CRC check, requires flag bit 0x800 on any entry whose name is
        // not pure ASCII, and prints the sorted names joined by "|", so its output must equal the
        // expected list joined the same way.
        const QString script = QStringLiteral("import sys, zipfile\n"
                                              "z = zipfile.ZipFile(sys.argv[1])\n"
                                              "assert z.testzip() is None\n"
                                              "for i in z.infolist():\n"
                                              "    ascii = all(ord(c) < 128 for c in i.filename)\n"
                                              "    assert ascii or (i.flag_bits & 0x800), i.filename\n"
                                              "print('|'.join(sorted(i.filename for i in z.infolist())))\n");
        QCOMPARE(runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, run.path}, &out), 0);
        QCOMPARE(QString::fromUtf8(out).trimmed(), expected.join(QLatin1Char('|')));
        // Reads one non-ASCII entry by its UTF-8 name and writes its raw bytes, so the content
        // round-trips through an independent reader.
        QCOMPARE(
            runTool(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral(
                         "import sys,zipfile;sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('中文目录/数据 "
                         "文件.txt'))"),
                     run.path},
                    &out),
            0);
        QCOMPARE(out, QByteArray("non-ASCII"));
    }

    // Snapshots hold the account token and the device id: private files in a private folder, wherever
    // that folder lies, and an exported copy as private. Nothing is staged in the temporary folder, which
    // may not even be a folder.
    // Making and restoring agree: a snapshot the restore would refuse is not made, and the sentence says why
    // (more files than a restore takes, settings or a layout larger than the start reads). At each bound the
    // snapshot is made and the restore takes it.
    void snapshotTheRestoreWouldRefuseIsNotMade_data()
    {
        // Counts files anywhere below the data folder, so one row can sit exactly on
        // kMaxSnapshotEntries.
        QTest::addColumn<int>("files"); // files in the data folder, settings.json among them
        QTest::addColumn<QString>("document");
        QTest::addColumn<qint64>("size");   // of the document
        QTest::addColumn<QString>("error"); // as the zh table has it; empty: made and restorable
        QTest::addColumn<QStringList>("args");
        // The bounds come from the engine and the config store themselves, so each row stays
        // exactly one off or on the bound if those constants change.
        const int n = int(backupdetail::kMaxSnapshotEntries);
        const qint64 s = ConfigStore::kMaxSettingsBytes;
        const qint64 l = ConfigStore::kMaxLayoutBytes;
        const QString settings = QStringLiteral("settings.json");
        const QString layout = QStringLiteral("layout.json");
        const QString tooMany = QStringLiteral("数据目录中有 %1 个文件，多于快照能还原的 %2 个，未创建快照");
        const QString tooLarge =
            QStringLiteral("数据目录中的 %1 大于 %2 MB，程序不会读取它，含有它的快照无法还原，未创建快照");
        // With n files the snapshot holds n entries; n + 1 is refused with both counts as
        // arguments, n + 1 then n, filling %1 and %2 in order.
        QTest::newRow("one file under the entry bound") << n - 1 << settings << qint64(2) << QString() << QStringList();
        QTest::newRow("files at the entry bound") << n << settings << qint64(2) << QString() << QStringList();
        QTest::newRow("one file over the entry bound")
            << n + 1 << settings << qint64(2) << tooMany << QStringList{QString::number(n + 1), QString::number(n)};
        // Size rows write settings.json at exactly the tested size; one file in total means no
        // padding files are added.
        QTest::newRow("settings one byte under") << 1 << settings << s - 1 << QString() << QStringList();
        QTest::newRow("settings at the bound") << 1 << settings << s << QString() << QStringList();
        // The second argument is the megabyte figure the message shows for settings; layout's row
        // shows 64.
        QTest::newRow("settings one byte over") << 1 << settings << s + 1 << tooLarge << QStringList{settings, "16"};
        // Two files: settings.json and layout.json, so no padding files are added.
        QTest::newRow("layout at the bound") << 2 << layout << l << QString() << QStringList();
        QTest::newRow("layout one byte over") << 2 << layout << l + 1 << tooLarge << QStringList{layout, "64"};
    }
    void snapshotTheRestoreWouldRefuseIsNotMade()
    {
        QFETCH(int, files);
        QFETCH(QString, document);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        QFETCH(QStringList, args);
        const QString data = ktr::test::freshDir(QStringLiteral("bounds")) + QStringLiteral("/data");
        const QString backups = ktr::test::freshDir(QStringLiteral("boundsnaps"));
        // settings.json is written first in every row; in settings rows it is overwritten below
        // with the padded document.
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), R"({"darkTheme":true})"));
        // Each document gets members the program understands, so a file of the tested size is
        // still well-formed for its kind.
        const QByteArray members = document == QStringLiteral("layout.json") ? R"("groups":[])" : R"("darkTheme":true)";
        if (error.isEmpty()) {
            // paddedJson produces a document of exactly size bytes, so accepted rows test the
            // bound with readable content.
            QVERIFY(ktr::test::writeFile(data + QLatin1Char('/') + document, paddedJson(members, size)));
        } else {
            // Refused from its size alone: a file of holes, never read.
            QFile big(data + QLatin1Char('/') + document);
            // resize on a new file extends it with holes, so a file over the bound costs no disk
            // space and the test depends on the engine rejecting it by size.
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(size));
        }
        QDir(data).mkpath(QStringLiteral("apps/many"));
        // Only top-level files count here: settings.json, plus layout.json in layout rows.
        // Example: the "files at the entry bound" row needs n files, finds 1, and creates n - 1
        // empty ones in apps/many.
        const int more = files - int(QDir(data).entryList(QDir::Files).size());
        for (int i = 0; i < more; ++i) {
            // O_EXCL makes a name collision fail the QVERIFY rather than silently reuse a file and
            // leave the count short.
            const int fd =
                ::open(QFile::encodeName(data + QStringLiteral("/apps/many/") + QString::number(i)).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QString said;
        const QString zip = BackupEngine::createSnapshot(backups, data, &said, false, {}, nullptr, nullptr);
        QString expected;
        // The untranslated text from the row is passed through Lang::tr and then filled argument
        // by argument, matching how the engine must compose its sentence.
        if (!error.isEmpty()) {
            expected = Lang::tr(error);
            for (const QString& arg : args)
                expected = expected.arg(arg);
        }
        QCOMPARE(said, expected);
        QCOMPARE(zip.isEmpty(), !error.isEmpty());
        if (zip.isEmpty()) {
            // A refused snapshot leaves the backup folder with no entries at all, hidden ones
            // included, so no partial zip or marker survives.
            QCOMPARE(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
            return;
        }
        // Accepted rows must hold every file, so the entry count equals the file count of the row.
        QCOMPARE(zipNames(zip).size(), files);
        QString refusal;
        // The restore's own check must take whatever was made, especially at each bound.
        QVERIFY2(BackupEngine::checkRestorable(zip, ktr::test::freshDir(QStringLiteral("boundsinto")), &refusal),
                 qPrintable(refusal));
    }

    void snapshotIsPrivateAndNeedsNoTemporaryFolder()
    {
        const QString data = makeFixture();
        const QString shared = ktr::test::freshDir(QStringLiteral("shared"));
        // The parent folder is world-readable, so only the engine's own modes can keep the
        // snapshot private.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0755) == 0);
        // TMPDIR is pointed at a plain file; any attempt to stage in the temporary folder would
        // fail and make the run fail.
        const QString notAFolder = ktr::test::freshDir(QStringLiteral("tmpfile")) + QStringLiteral("/plain-file");
        QVERIFY(ktr::test::writeFile(notAFolder, "x"));
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const Run run = create(shared + QStringLiteral("/Backups"), data);
        QString error;
        const bool exported = !run.path.isEmpty() &&
                              BackupEngine::exportSnapshot(run.path, shared + QStringLiteral("/exported.zip"), &error);
        // TMPDIR is put back before any QVERIFY, since a failing check returns from the slot and
        // would leave it pointing at a file for later tests.
        qputenv("TMPDIR", savedTmp);
        QVERIFY2(!run.path.isEmpty(), qPrintable(run.error));
        QVERIFY2(exported, qPrintable(error));
        // The snapshot is 0600 and the Backups folder the engine made is 0700 even though its
        // parent is 0755.
        QCOMPARE(modeOf(run.path), 0600);
        QCOMPARE(modeOf(shared + QStringLiteral("/Backups")), 0700);
        QCOMPARE(modeOf(shared + QStringLiteral("/exported.zip")), 0600);
        // Only the two expected names remain in the shared folder, so nothing was staged beside
        // them.
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Backups"), QStringLiteral("exported.zip")}));
    }

    // A file that can't be read is left out and named; the snapshot of the rest is made.
    void unreadableFileIsLeftOutAndNamed()
    {
        const QString data = ktr::test::freshDir(QStringLiteral("unreadable"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{}"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/apps/locked.bin"), "secret"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/other.txt"), "other"));
        // Mode 000 on one file under apps; the snapshot must skip it and keep the two readable
        // files.
        QVERIFY(::chmod(QFile::encodeName(data + QStringLiteral("/apps/locked.bin")).constData(), 0) == 0);
        // Reads as an ordinary user would: a file of mode 000 can't be opened.
        backupdetail::setFileOpener([](const QString& path) {
            struct stat st
            {
            };
            if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 0777) == 0) {
                errno = EACCES;
                return -1;
            }
            // Every other file opens read-only with O_CLOEXEC.
            return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        });
        QString error;
        QStringList warnings;
        const QString path = BackupEngine::createSnapshot(BackupEngine::backupDir(data), data, &error, false, {},
                                                          nullptr, nullptr, &warnings);
        // The default opener is restored before the QVERIFYs, so a failure here can't leave the
        // fake opener active for later tests.
        backupdetail::setFileOpener({});
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(zipNames(path), (QStringList{QStringLiteral("other.txt"), QStringLiteral("settings.json")}));
        // One warning, naming the skipped file by its path relative to the data folder.
        QCOMPARE(warnings, QStringList{Lang::tr("无法读取，未放入快照：%1").arg(QStringLiteral("apps/locked.bin"))});
    }

    // A name that is not valid UTF-8 can't be spelled in the snapshot, and a path a restore could not put back
    // in place can't be restored: the file (or the folder with what it holds) is left out and named, in the
    // warnings the card shows and in the log, never silently, and the snapshot made is one the restore takes.
    // Beside them, valid UTF-8 names, one holding U+FFFD itself, and a name one character off go in as they are,
    // and so do the good names the folder lists after a bad one (whatever order the folder lists them in, some of
    // a dozen come after it).
    void unspellableNameIsLeftOutAndNamed_data()
    {
        // A raw byte name, written with open so the bytes reach the file system without being
        // encoded.
        QTest::addColumn<QByteArray>("rawName");    // a file below the data folder, "/" separating folders
        QTest::addColumn<QString>("named");         // what the warning names; empty: the file is in the snapshot
        QTest::addColumn<bool>("spellable");        // the name is UTF-8, but a restore could not place the file
        QTest::addColumn<QByteArrayList>("beside"); // good file names in the data folder beside it
        // U+FFFD stands in for bytes that are not valid UTF-8 in the name the warning shows.
        const QString replacement(QChar::ReplacementCharacter);
        QByteArrayList dozen;
        for (int i = 0; i < 12; ++i)
            dozen.append(QByteArray("good-") + QByteArray::number(i) + (i % 2 ? ".png" : "-\xc3\xa9.txt"));
        QTest::newRow("a Latin-1 file name")
            << QByteArray("caf\xe9.png") << QStringLiteral("caf%1.png").arg(replacement) << false << QByteArrayList();
        // The bad byte is in the folder's name, so the warning names the folder alone and nothing
        // under it goes in.
        QTest::newRow("a file in a Latin-1 folder")
            << QByteArray("pi\xe8"
                          "ces/a.txt")
            << QStringLiteral("pi%1ces").arg(replacement) << false << QByteArrayList();
        // Valid UTF-8 with a two-byte é; no warning and the file is kept.
        QTest::newRow("a UTF-8 name") << QByteArray("caf\xc3\xa9.png") << QString() << true << QByteArrayList();
        // The bytes EF BF BD encode U+FFFD itself; a valid name that happens to hold the
        // replacement character must not be taken for a bad one.
        QTest::newRow("a UTF-8 name holding U+FFFD")
            << QByteArray("caf\xef\xbf\xbd.png") << QString() << true << QByteArrayList();
        // With twelve good names in the same folder, some are listed after the bad one; they must
        // still go in.
        QTest::newRow("a Latin-1 file name among a dozen good ones")
            << QByteArray("caf\xe9.png") << QStringLiteral("caf%1.png").arg(replacement) << false << dozen;
        QTest::newRow("a Latin-1 folder among a dozen good files")
            << QByteArray("pi\xe8"
                          "ces/a.txt")
            << QStringLiteral("pi%1ces").arg(replacement) << false << dozen;
        // A restore refuses ":" in an entry's name and reads "\\" as a folder separator.
        QTest::newRow("a name with a colon")
            << QByteArray("a:b.txt") << QStringLiteral("a:b.txt") << true << QByteArrayList();
        QTest::newRow("a file in a folder with a colon")
            << QByteArray("x:y/a.txt") << QStringLiteral("x:y/a.txt") << true << QByteArrayList();
        QTest::newRow("a name with a backslash")
            << QByteArray("c\\d.txt") << QStringLiteral("c\\d.txt") << true << QByteArrayList();
        // The near miss: a semicolon is neither refused nor a separator, so the file goes in.
        QTest::newRow("a name with a semicolon") << QByteArray("a;b.txt") << QString() << true << QByteArrayList();
    }
    void unspellableNameIsLeftOutAndNamed()
    {
        QFETCH(QByteArray, rawName);
        QFETCH(QString, named);
        QFETCH(bool, spellable);
        QFETCH(QByteArrayList, beside);
        const QString data = ktr::test::freshDir(QStringLiteral("unspellable"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{}"));
        QStringList kept{QStringLiteral("settings.json")};
        // Good names are written as files at the data folder's top level, each holding its own
        // name as content, and all must appear in the zip.
        for (const QByteArray& good : beside) {
            QVERIFY(ktr::test::writeFile(data + QLatin1Char('/') + QString::fromUtf8(good), good));
            kept.append(QString::fromUtf8(good));
        }
        const QByteArray root = QFile::encodeName(data);
        // When the raw name has a folder part, only that first level is made, with the raw bytes
        // as its name.
        if (rawName.contains('/'))
            QCOMPARE(::mkdir((root + '/' + rawName.left(rawName.indexOf('/'))).constData(), 0700), 0);
        // O_EXCL guards against reusing a name; the file gets five bytes of content.
        const int fd = ::open((root + '/' + rawName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bytes", 5), ssize_t(5));
        ::close(fd);

        // The capture must exist before createSnapshot so the left-out line lands in it.
        ktr::test::LogCapture log;
        QString error;
        QStringList warnings;
        const QString path = BackupEngine::createSnapshot(BackupEngine::backupDir(data), data, &error, false, {},
                                                          nullptr, nullptr, &warnings);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        // An empty "named" means the raw name was accepted and must appear in the zip, decoded as
        // UTF-8.
        if (named.isEmpty())
            kept.append(QString::fromUtf8(rawName));
        kept.sort();
        QCOMPARE(zipNames(path), kept);
        if (named.isEmpty()) {
            QCOMPARE(warnings, QStringList());
            QVERIFY(!log.contains(QStringLiteral("left out")));
        } else if (!spellable) {
            QCOMPARE(warnings, QStringList{Lang::tr("文件名不是有效的 UTF-8，未放入快照：%1").arg(named)});
            QVERIFY(log.contains(QStringLiteral("createSnapshot: name not valid UTF-8, left out: ") + data +
                                 QLatin1Char('/') + named));
        } else {
            QCOMPARE(warnings,
                     QStringList{Lang::tr("路径含有“:”或“\\”，还原时无法放回原处，未放入快照：%1").arg(named)});
            QVERIFY(log.contains(QStringLiteral("createSnapshot: name a restore can't place, left out: ") + data +
                                 QLatin1Char('/') + named));
        }
        // Whatever was left out, the snapshot made is one the restore takes.
        QString refusal;
        // Whichever names were left out, the restore's check must take the snapshot that was made.
        QVERIFY2(BackupEngine::checkRestorable(path, ktr::test::freshDir(QStringLiteral("unspellableinto")), &refusal),
                 qPrintable(refusal));
    }

    void effectiveSnapshotFolderIsLeftOutWhereverItLies_data()
    {
        // "." makes the data folder itself the backup folder, so snapshots land among the data
        // they copy.
        QTest::addColumn<QString>("backupRel"); // relative to the data folder; "." is the data folder itself
        QTest::addColumn<QStringList>("expected");
        // The backup folder snaps/mine is left out with the old zip in it, while snapsibling.txt,
        // whose name merely starts with "snaps", is kept.
        QTest::newRow("custom folder inside")
            << "snaps/mine" << QStringList{QStringLiteral("a.txt"), QStringLiteral("snapsibling.txt")};
        // When the data folder is the backup folder, only snapshot-named zips at its top are left
        // out; the zip under snaps/mine is ordinary data there and is kept.
        QTest::newRow("the data folder itself")
            << "."
            << QStringList{QStringLiteral("a.txt"), QStringLiteral("snaps/mine/Kestrune-Auto-20250101-000000-000.zip"),
                           QStringLiteral("snapsibling.txt")};
    }
    void effectiveSnapshotFolderIsLeftOutWhereverItLies()
    {
        QFETCH(QString, backupRel);
        QFETCH(QStringList, expected);
        const QString data = ktr::test::freshDir(QStringLiteral("scoped"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/a.txt"), "a"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/snapsibling.txt"), "s"));
        QVERIFY(
            ktr::test::writeFile(data + QStringLiteral("/snaps/mine/Kestrune-Auto-20250101-000000-000.zip"), "old"));
        // cleanPath turns "data/." into the data folder itself, so the engine sees the same path
        // it would be given.
        const QString backupDir = QDir::cleanPath(data + QLatin1Char('/') + backupRel);
        // Only the "." row needs an old snapshot at the top of the data folder, where the backup
        // folder then lies.
        if (backupRel == QLatin1String("."))
            QVERIFY(ktr::test::writeFile(data + QStringLiteral("/Kestrune-Auto-20250101-000000-001.zip"), "old"));
        const Run first = create(backupDir, data);
        QVERIFY2(!first.path.isEmpty(), qPrintable(first.error));
        QCOMPARE(zipNames(first.path), expected);
        // The next snapshot does not carry the first one either.
        const Run second = create(backupDir, data);
        QVERIFY2(!second.path.isEmpty(), qPrintable(second.error));
        QCOMPARE(zipNames(second.path), expected);
    }

    void percentSeriesFollowsTheCadence_data()
    {
        QTest::addColumn<int>("files");
        // 32 files takes the every-file branch; 100 files takes every eighth plus the last.
        QTest::newRow("32 files") << 32;
        QTest::newRow("100 files") << 100;
    }
    void percentSeriesFollowsTheCadence()
    {
        QFETCH(int, files);
        const QString data = ktr::test::freshDir(QStringLiteral("series"));
        // Each file is 1000 bytes, with content varying by index, so equal sizes make byte
        // progress match file counts.
        for (int i = 0; i < files; ++i)
            QVERIFY(ktr::test::writeFile(data + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                                         QByteArray(1000, char('a' + i % 26))));
        const Run run = create(BackupEngine::backupDir(data), data);
        QVERIFY2(!run.path.isEmpty(), qPrintable(run.error));
        verifySeries(run.percents);
        QList<int> zipping;
        for (int p : run.percents) {
            // Only the zip phase's values, 50 to 98, are compared; verifySeries already checked
            // the rest.
            if (p >= 50 && p <= 98)
                zipping << p;
        }
        // Progress after every file up to 32, else after every eighth and the last: equal files make
        // the zip phase's percents exactly those of the reported counts.
        QList<int> expected;
        // The factors of 1000, the size of each file, cancel, leaving min(98, 50 + i * 48 / files)
        // truncated. For 100 files: i = 8 gives 53 and i = 100 gives 98; for 32 files: i = 1 gives
        // 51, i = 2 gives 53.
        for (int i = 1; i <= files; ++i) {
            if (files <= 32 || i % 8 == 0 || i == files) {
                const int p = std::min(98, 50 + int(double(i) * 1000.0 * 48.0 / (double(files) * 1000.0)));
                // Consecutive reports that round to the same percent appear once, since
                // verifySeries requires strictly rising values.
                if (expected.isEmpty() || expected.last() != p)
                    expected << p;
            }
        }
        QCOMPARE(zipping, expected);
    }

    void onlyExcludedContentGivesAnEmptySnapshot()
    {
        const QString data = ktr::test::freshDir(QStringLiteral("onlylogs"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/logs/a.txt"), "x"));
        // Lower-case "cache" here, against "Cache" in the fixture: both are expected to be left
        // out.
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/cache/b"), "x"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/c.log"), "x"));
        // preRestore is true, so the file name carries the PreRestore prefix rather than Auto.
        const Run run = create(BackupEngine::backupDir(data), data, true);
        QVERIFY2(!run.path.isEmpty(), qPrintable(run.error));
        QVERIFY(QFileInfo(run.path).fileName().startsWith(QLatin1String("Kestrune-PreRestore-")));
        // Joined with commas, an archive with no entries compares equal to the empty string.
        QCOMPARE(zipNames(run.path).join(QLatin1Char(',')), QString());
        // With nothing to copy or zip, the series is just the copy start, the copy end at 48 and
        // 100.
        QCOMPARE(run.percents, (QList<int>{1, 48, 100}));
    }

    void stopsCleanlyWhenCancelledOrLate_data()
    {
        QTest::addColumn<int>("atPercent");
        QTest::addColumn<bool>("viaDeadline");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cancelled");
        // Percent 3 falls while copying and 50 while zipping, so each phase is stopped once by
        // cancellation and once by the deadline.
        QTest::newRow("cancel while copying") << 3 << false << "已取消" << true;
        QTest::newRow("cancel while zipping") << 50 << false << "已取消" << true;
        // A deadline stop reports its own error text and does not set the cancelled flag.
        QTest::newRow("deadline while copying") << 3 << true << "备份操作超时" << false;
        QTest::newRow("deadline while zipping") << 50 << true << "备份操作超时" << false;
    }
    void stopsCleanlyWhenCancelledOrLate()
    {
        QFETCH(int, atPercent);
        QFETCH(bool, viaDeadline);
        QFETCH(QString, error);
        QFETCH(bool, cancelled);
        ktr::test::ManualClock clock;
        // The manual clock lets the deadline pass on demand instead of waiting in real time;
        // cleanup unsets it.
        BackupEngine::setClock(&clock);
        const QString data = ktr::test::freshDir(QStringLiteral("stopping"));
        // Forty files of 4096 bytes give the run enough progress steps to be interrupted in both
        // phases.
        for (int i = 0; i < 40; ++i)
            QVERIFY(ktr::test::writeFile(data + QStringLiteral("/f%1").arg(i), QByteArray(4096, 'x')));
        const QString backups = BackupEngine::backupDir(data);
        std::atomic<bool> cancel{false};
        bool fired = false;
        const Run run = create(
            backups, data, false,
            [&](int p) {
                // Acts only once, at the first percent reaching the row's threshold, so later
                // callbacks don't move the clock again.
                if (fired || p < atPercent)
                    return;
                fired = true;
                if (viaDeadline)
                    clock.advance(backupengine::backupTimeoutMs(qint64(1) << 50) + 1);
                else
                    cancel.store(true);
            },
            &cancel);
        // If the callback never reached the threshold, the run was not interrupted and the
        // remaining checks would mean nothing.
        QVERIFY(fired);
        QVERIFY(run.path.isEmpty());
        QCOMPARE(run.error, error);
        QCOMPARE(run.cancelled, cancelled);
        // Whichever way it stopped, the backup folder holds no files and the temporary folder no
        // ktrbak_ items.
        QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());
        QVERIFY(tempItems(QStringLiteral("ktrbak_")).isEmpty());
    }

    void neverReplacesASnapshotThatAppearedMidRun()
    {
        ktr::test::ManualClock clock;
        BackupEngine::setClock(&clock);
        const QString data = ktr::test::freshDir(QStringLiteral("race"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/a.txt"), "a"));
        const QString backups = BackupEngine::backupDir(data);
        // The name a snapshot made at the clock's current time would take, built with the same
        // prefix and time format.
        const QString finalPath = QDir(backups).absoluteFilePath(
            QStringLiteral("Kestrune-Auto-") + clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
            QStringLiteral(".zip"));
        bool planted = false;
        const Run run = create(backups, data, false, [&](int p) {
            // Once zipping has begun, another file is written at that exact name, so it exists
            // before the engine moves the finished zip into place.
            if (p >= 50 && !planted)
                planted = ktr::test::writeFile(finalPath, "someone else's");
        });
        QVERIFY(planted);
        // The other file stays as it is; the new snapshot takes the next free millisecond.
        const QString next = QDir(backups).absoluteFilePath(
            QStringLiteral("Kestrune-Auto-") + clock.now().addMSecs(1).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
            QStringLiteral(".zip"));
        QCOMPARE(run.path, next);
        // The planted file keeps its content, so the engine never overwrote it.
        QCOMPARE(ktr::test::readFile(finalPath), QByteArray("someone else's"));
        QCOMPARE(QDir(backups).entryList(QDir::Files, QDir::Name),
                 (QStringList{QFileInfo(finalPath).fileName(), QFileInfo(next).fileName()}));
    }

    // Snapshots made within one millisecond (a create-now right after a pre-restore snapshot, or a fast
    // machine) each get their own name.
    void snapshotsOfOneMillisecondAllKept()
    {
        ktr::test::ManualClock clock;
        BackupEngine::setClock(&clock);
        const QString data = ktr::test::freshDir(QStringLiteral("samems"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/a.txt"), "a"));
        const QString backups = BackupEngine::backupDir(data);
        QSet<QString> paths;
        // Three runs under an unmoved clock all want the same millisecond; each must end with its
        // own path.
        for (int i = 0; i < 3; ++i) {
            const Run run = create(backups, data, false);
            QVERIFY2(!run.path.isEmpty(), qPrintable(run.error));
            paths.insert(run.path);
        }
        QCOMPARE(paths.size(), 3);
        // listSnapshots counts all three, so the stepped names are still recognised as snapshots.
        QCOMPARE(BackupEngine::listSnapshots(backups).size(), 3);
    }

    void missingDataFolderFailsLikeTheCopy()
    {
        const QString root = ktr::test::freshDir(QStringLiteral("missing"));
        ktr::test::LogCapture log;
        // The data folder "nothing" does not exist, so the copy step fails.
        const Run run = create(root + QStringLiteral("/Backups"), root + QStringLiteral("/nothing"));
        QVERIFY(run.path.isEmpty());
        // The copy's code is a cause for the log: written there, while the user reads where to find it.
        const QStringList copy = log.messages().filter(QStringLiteral("createSnapshot: robocopy failed: "));
        QCOMPARE(copy.size(), 1);
        QVERIFY(copy.first().startsWith(QLatin1String("createSnapshot: robocopy failed: ")));
        // 33 is the length of the prefix "createSnapshot: robocopy failed: ", so mid(33) is the
        // code that follows it, which must be at least 8.
        QVERIFY(copy.first().mid(33).toInt() >= 8);
        // The user sees only the generic message pointing to the log, not the code.
        QCOMPARE(run.error, Lang::tr("创建备份快照失败，详细原因已写入运行日志。"));
        QVERIFY(tempItems(QStringLiteral("ktrbak_")).isEmpty());
    }

    void cancelOnEntryTouchesNothing()
    {
        const QString root = ktr::test::freshDir(QStringLiteral("early"));
        // Cancelled before the call begins; the engine must stop before reporting progress or
        // creating the backup folder.
        std::atomic<bool> cancel{true};
        const Run run = create(root + QStringLiteral("/Backups"), root, false, {}, &cancel);
        QCOMPARE(run.error, QStringLiteral("已取消"));
        QVERIFY(run.cancelled);
        QVERIFY(run.percents.isEmpty());
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Backups")));
    }

    // The engine lock never lies in a shared folder: with the session's runtime folder unset (su, cron, ssh)
    // it goes to the private folder the scripts use, so a link another user plants at the name it had in the
    // temporary folder creates nothing, and the backup works. A link or a foreign file at its own name is
    // refused with a message; a lock held past a short wait gives up with one.
    void engineLockIsPrivate_data()
    {
        QTest::addColumn<bool>("runtimeSet");
        // "old link": a link at the lock's name in the temporary folder; "link": a link at the
        // lock's current name; "foreign": a lock file owned by another user; "held": a lock held
        // by this process.
        QTest::addColumn<QString>("plant"); // "old link", "link", "foreign", "held"
        QTest::addColumn<QString>("error"); // empty: the snapshot is made
        // Links at the old temporary name must not matter, with or without the runtime folder, and
        // the snapshot is made.
        QTest::newRow("runtime folder unset, a link at the old name") << false << "old link" << QString();
        QTest::newRow("runtime folder set, a link at the old name") << true << "old link" << QString();
        // A link at the lock's own name is refused in both runtime settings, with the same message
        // as a foreign file.
        QTest::newRow("a link at the lock's name")
            << true << "link" << QStringLiteral("备份锁文件不属于当前用户或无法打开，已中止（详情见运行日志）");
        QTest::newRow("runtime folder unset, a link at the lock's name")
            << false << "link" << QStringLiteral("备份锁文件不属于当前用户或无法打开，已中止（详情见运行日志）");
        QTest::newRow("another user's lock file")
            << true << "foreign" << QStringLiteral("备份锁文件不属于当前用户或无法打开，已中止（详情见运行日志）");
        // A held lock gives up after the shortened wait with its own message.
        QTest::newRow("held past the wait")
            << true << "held" << QStringLiteral("另一个备份或还原正在进行，等了一会儿仍未结束，请稍后重试");
    }
    void engineLockIsPrivate()
    {
        QFETCH(bool, runtimeSet);
        QFETCH(QString, plant);
        QFETCH(QString, error);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The destructor puts XDG_RUNTIME_DIR and the default wait back even when a QVERIFY or
        // QSKIP returns early.
        struct Restore
        {
            QByteArray runtime;
            ~Restore()
            {
                qputenv("XDG_RUNTIME_DIR", runtime);
                backupdetail::EngineLock::setWaitMs(10000);
            }
        } restore{runtime};
        if (!runtimeSet)
            qunsetenv("XDG_RUNTIME_DIR");
        // A 300 ms wait keeps the held row quick; the default put back afterwards is 10000 ms.
        backupdetail::EngineLock::setWaitMs(300);
        const QString root = ktr::test::freshDir(QStringLiteral("lockdata"));
        const QString data = root + QStringLiteral("/data");
        const QString backups = root + QStringLiteral("/backups");
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{}"));
        QVERIFY(QDir().mkpath(backups));
        // The link target lies in its own fresh folder and is never created; its existence
        // afterwards would show something wrote through a planted link.
        const QString victim = ktr::test::freshDir(QStringLiteral("victim")) + QStringLiteral("/planted");
        QStringList lockPaths;
        // createSnapshot locks both the data and the backup folder, so every plant is made at both
        // lock paths.
        for (const QString& folder : {data, backups}) {
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            // Rebuilds the old temporary-folder name: the first 20 hex characters of the SHA-1 of
            // the canonical path.
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
            const QString oldName = QDir::tempPath() + QStringLiteral("/ktr-backup-") + hash + QStringLiteral(".lock");
            const QString lockPath = backupdetail::EngineLock::lockPathFor(folder);
            QVERIFY(!lockPath.isEmpty());
            // The current lock path must not be the old one in the temporary folder, whatever the
            // runtime setting.
            QVERIFY2(!lockPath.startsWith(QDir::tempPath() + QStringLiteral("/ktr-backup-")), qPrintable(lockPath));
            lockPaths << lockPath;
            if (plant == QLatin1String("old link"))
                QVERIFY(QFile::link(victim, oldName));
            else if (plant == QLatin1String("link"))
                QVERIFY(QFile::link(victim, lockPath));
        }
        if (plant == QLatin1String("foreign")) {
            // Giving a file to another user needs root, so the row is skipped otherwise.
            if (::geteuid() != 0)
                QSKIP("needs root to give a file to another user");
            // An empty file at the data folder's lock path, owned by uid and gid 65534.
            QVERIFY(ktr::test::writeFile(lockPaths.first(), ""));
            QCOMPARE(::chown(QFile::encodeName(lockPaths.first()).constData(), 65534, 65534), 0);
        }
        std::unique_ptr<backupdetail::EngineLock> holder;
        if (plant == QLatin1String("held")) {
            // The holder locks the data folder in this process, so createSnapshot's own lock on
            // the same folder must wait and fail.
            holder = std::make_unique<backupdetail::EngineLock>(QStringList{data}, nullptr);
            QVERIFY(holder->acquired());
        }
        QElapsedTimer timer;
        timer.start();
        QString said;
        const QString zip = BackupEngine::createSnapshot(backups, data, &said, false, {}, nullptr, nullptr);
        // Under 5 seconds: a held lock must give up after the short wait rather than the default
        // one.
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(zip.isEmpty(), !error.isEmpty());
        QCOMPARE(said, error);
        QVERIFY(!QFileInfo::exists(victim));
        // The root-owned-by-another file is removed so it doesn't outlast the row at the shared
        // lock path.
        if (plant == QLatin1String("foreign"))
            QFile::remove(lockPaths.first());
    }

    // A snapshot into a backup folder whose disk fills up says the disk is full and where, not only the zip
    // layer's "Write error"; no partial file is left. One that fits (the near miss) is made.
    void fullDiskIsToldWithTheFolder_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("fits");
        // 64 KiB fits on the small disk and 2 MiB does not; incompressible data keeps the zip from
        // shrinking below the file's size.
        QTest::newRow("fits") << (64 << 10) << true;
        QTest::newRow("fills the disk") << (2 << 20) << false;
    }
    void fullDiskIsToldWithTheFolder()
    {
        QFETCH(int, bytes);
        QFETCH(bool, fits);
        // SmallDisk mounts a small file system; processes that may not mount skip the slot.
        backuptest::SmallDisk disk(QStringLiteral("smalldisk"), 512);
        if (!disk.mounted())
            QSKIP("this process may not mount a small file system to fill");
        const QString data = ktr::test::freshDir(QStringLiteral("fulldata"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{}"));
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/big.bin"), backuptest::incompressible(bytes)));
        const QString backups = disk.path() + QStringLiteral("/Backups");
        QString error;
        const QString zip = BackupEngine::createSnapshot(backups, data, &error, false, {}, nullptr, nullptr);
        QCOMPARE(!zip.isEmpty(), fits);
        if (fits)
            return;
        // The message must name the backup folder, not just repeat the zip layer's write error.
        QCOMPARE(error, QStringLiteral("磁盘已满：「%1」所在的磁盘没有剩余空间，操作未能完成。请清理磁盘空间后重试。")
                            .arg(backups));
        // Hidden entries are included, so no partial or staging file is left on the full disk.
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Two jobs on one folder exclude each other however the folder is named: by its real path, through a link
    // to it or to a folder above it (also before the folder is made), with "." and ".." or a trailing slash. A
    // folder beside it, one letter longer, is another folder (the near miss): both jobs go ahead.
    void oneFolderOneLockHoweverSpelled_data()
    {
        // All paths are relative to the slot's fresh root; "real" is a folder and "link" a symlink
        // to it.
        QTest::addColumn<QString>("first");  // below the test's root
        QTest::addColumn<QString>("second"); // "link" names a link to "real"
        QTest::addColumn<bool>("exclude");
        QTest::newRow("real path and through a link") << "real/Backups"
                                                      << "link/Backups" << true;
        QTest::newRow("through a link and real path") << "link/Backups"
                                                      << "real/Backups" << true;
        // backups-link points at real/Backups directly, so the second job names the folder through
        // a link to the folder itself.
        QTest::newRow("a link to the folder itself") << "real/Backups"
                                                     << "backups-link" << true;
        // real/Later/Backups does not exist yet, so the lock must resolve through the link even
        // for a folder that has not been made.
        QTest::newRow("not made yet, through a link") << "real/Later/Backups"
                                                      << "link/Later/Backups" << true;
        QTest::newRow("dot, dot-dot and a trailing slash") << "real/Backups"
                                                           << "real/./x/../Backups/" << true;
        // Backupss is a real folder beside Backups; reached through the link, it must still get a
        // different lock.
        QTest::newRow("one letter longer") << "real/Backups"
                                           << "link/Backupss" << false;
        // The folder above is another folder, so its lock differs even though it contains the
        // first one.
        QTest::newRow("the folder above") << "real/Backups"
                                          << "link" << false;
    }
    void oneFolderOneLockHoweverSpelled()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, exclude);
        struct Restore
        {
            // Puts the default wait back even when a check fails and returns early.
            ~Restore() { backupdetail::EngineLock::setWaitMs(10000); }
        } restore;
        // A 200 ms wait keeps each excluding row short, since the second lock must wait it out
        // before failing.
        backupdetail::EngineLock::setWaitMs(200);
        const QString root = ktr::test::freshDir(QStringLiteral("spelled"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/real/Backups")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/real/Backupss")));
        QVERIFY(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link")));
        QVERIFY(QFile::link(root + QStringLiteral("/real/Backups"), root + QStringLiteral("/backups-link")));
        // The holder stays alive until the slot ends, so the second lock is attempted while the
        // first is held.
        const backupdetail::EngineLock holder({root + QLatin1Char('/') + first}, nullptr);
        QVERIFY(holder.acquired());
        const backupdetail::EngineLock other({root + QLatin1Char('/') + second}, nullptr);
        // Exclusion and equal lock paths must agree: same folder, same path and refusal; different
        // folder, different path and both acquired.
        QCOMPARE(!other.acquired(), exclude);
        QCOMPARE(backupdetail::EngineLock::lockPathFor(root + QLatin1Char('/') + first) ==
                     backupdetail::EngineLock::lockPathFor(root + QLatin1Char('/') + second),
                 exclude);
    }
};

KTR_TEST_MAIN(TestSnapshotCreate)
#include "tst_snapshotcreate.moc"
