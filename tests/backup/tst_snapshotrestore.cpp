#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "backup/rollbackprompt.h"
#include "backupfixture.h"
#include "logcapture.h"
#include "manualclock.h"
#include "model/configstore.h"
#include "platform/fsentry.h"
#include "platform/instancelock.h"
#include "platform/ziparchive.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/savefile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent>

#include <atomic>
#include <limits>
#include <optional>
#include <sys/stat.h>

using namespace backuptest;
using backupdetail::kRestoreSpareBytes;
using backupdetail::setFreeSpaceProbe;

namespace {

// No probe: the check asks the real disk, which has room for the small snapshots of these tests.
constexpr qint64 kRealDisk = std::numeric_limits<qint64>::min();

struct Run
{
    bool ok = false;
    QString error;
    bool cancelled = false;
    QList<int> percents;
};

Run restore(const QString& zip, const QString& data, const std::function<void(int)>& onPercent = {},
            const std::atomic<bool>* cancel = nullptr)
{
    Run run;
    run.ok = BackupEngine::restoreSnapshot(
        zip, data, &run.error,
        [&run, &onPercent](int p, const QString& status) {
            QCOMPARE(status, QStringLiteral("正在还原快照…"));
            run.percents << p;
            if (onPercent)
                onPercent(p);
        },
        cancel, &run.cancelled);
    return run;
}

// The restore's sentence for a failure whose cause only the log can tell.
QString seeTheLog()
{
    return Lang::tr("还原快照失败，详细原因已写入运行日志。");
}

// The log line of such a cause, as the restore writes it where it finds the failure.
QString logged(const QString& cause)
{
    return QStringLiteral("restoreSnapshot: ") + cause;
}

QString notASnapshot()
{
    return Lang::tr("所选文件不是本程序的备份快照（其中没有 settings.json 或 layout.json），未做任何改动");
}

QString writeZip(const QString& name, const QList<RawEntry>& entries)
{
    const QString path = ktr::test::freshDir(QStringLiteral("zips")) + QLatin1Char('/') + name;
    ktr::test::writeFile(path, rawZip(entries));
    return path;
}

// A data folder with an old settings file and a file no snapshot holds.
QString makeData()
{
    const QString data = ktr::test::freshDir(QStringLiteral("parent")) + QStringLiteral("/data");
    ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{\"s\":\"old\",\"darkTheme\":false}");
    ktr::test::writeFile(data + QStringLiteral("/only-here.txt"), "stays");
    ktr::test::writeFile(data + QStringLiteral("/sub/deep.txt"), "old deep");
    return data;
}

} // namespace

class TestSnapshotRestore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { BackupEngine::setClock(nullptr); }

    void laysTheSnapshotOverTheDataFolder()
    {
        const QString data = makeData();
        const QString zip =
            writeZip(QStringLiteral("good.zip"), {file("settings.json", "{\"s\":\"new\",\"darkTheme\":true}"),
                                                  file("sub/deep.txt", "new deep"), file("新的/文件.txt", "fresh")});
        const Run run = restore(zip, data);
        QVERIFY2(run.ok, qPrintable(run.error));
        const QMap<QString, QByteArray> expected = {
            {QStringLiteral("settings.json"), "{\"s\":\"new\",\"darkTheme\":true}"},
            {QStringLiteral("sub/deep.txt"), "new deep"},
            {QStringLiteral("新的/文件.txt"), "fresh"},
            {QStringLiteral("only-here.txt"), "stays"}};
        QCOMPARE(treeContent(data), expected);
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
        QCOMPARE(BackupEngine::rollbackDir(data),
                 QFileInfo(data).absolutePath() + QStringLiteral("/data.__restore_bak"));
        QVERIFY(tempItems(QStringLiteral("ktrrest_")).isEmpty());
        QCOMPARE(run.percents.first(), 1);
        QCOMPARE(run.percents.last(), 100);
        QVERIFY(run.percents.contains(3) && run.percents.contains(60) && run.percents.contains(98));
    }

    void ourOwnSnapshotRoundTrips()
    {
        const QString data = makeData();
        // Deflated, 2 MiB of zero bytes would shrink past the ratio a restore refuses: it is stored instead.
        ktr::test::writeFile(data + QStringLiteral("/zeros.bin"), QByteArray(2 * 1024 * 1024, '\0'));
        QVERIFY(QFile::setPermissions(data + QStringLiteral("/settings.json"), QFile::ReadOwner | QFile::WriteOwner));
        QString error;
        const QString zip =
            BackupEngine::createSnapshot(BackupEngine::backupDir(data), data, &error, false, {}, nullptr, nullptr);
        QVERIFY2(!zip.isEmpty(), qPrintable(error));
        const QMap<QString, QByteArray> before = treeContent(data);
        ktr::test::writeFile(data + QStringLiteral("/settings.json"), "changed later");
        ktr::platform::ZipReader reader;
        QVERIFY(reader.open(zip, &error));
        for (const ktr::platform::ZipEntryInfo& e : reader.entries()) {
            if (e.name == QLatin1String("zeros.bin"))
                QCOMPARE(e.compressedSize, e.size);
            else
                QVERIFY(e.compressedSize < e.size + 64);
        }
        const Run run = restore(zip, data);
        QVERIFY2(run.ok, qPrintable(run.error));
        QCOMPARE(treeContent(data), before);
        const QFile::Permissions kept = QFile::permissions(data + QStringLiteral("/settings.json"));
        QVERIFY(kept.testFlag(QFile::ReadOwner) && kept.testFlag(QFile::WriteOwner));
        QVERIFY(!kept.testFlag(QFile::ReadGroup) && !kept.testFlag(QFile::ReadOther));
    }

    void failureAfterAPartialCopyRollsBack()
    {
        // "b" is a file in the data folder, so the snapshot's "b/x" can't be written; by then the zip's
        // earlier files are already in place.
        const QString data = makeData();
        ktr::test::writeFile(data + QStringLiteral("/b"), "a file named b");
        const QMap<QString, QByteArray> before = treeContent(data);
        const QString zip =
            writeZip(QStringLiteral("conflict.zip"), {file("settings.json", "{\"s\":\"new\",\"darkTheme\":true}"),
                                                      file("added.txt", "added"), file("b/x", "cannot land")});
        bool sawCopy = false;
        ktr::test::LogCapture log;
        const Run run = restore(zip, data, [&](int p) {
            if (p > 60)
                sawCopy = true;
        });
        QVERIFY(!run.ok);
        QVERIFY(sawCopy);
        QVERIFY2(log.messages().contains(logged(QStringLiteral("cannot write restore target: b/x"))),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
        QCOMPARE(run.error, seeTheLog());
        QCOMPARE(treeContent(data), before);
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
    }

    void firstInstallHasNoRollbackAndIsEmptiedOnFailure()
    {
        ktr::test::ManualClock clock;
        BackupEngine::setClock(&clock);
        const QString data = ktr::test::freshDir(QStringLiteral("first")) + QStringLiteral("/data");
        const QString zip = writeZip(QStringLiteral("first.zip"), {file("settings.json", "{}"), file("a.txt", "a"),
                                                                   file("b.txt", "b"), file("c/d.txt", "d")});
        bool sawRollback = false;
        const Run run = restore(zip, data, [&](int p) {
            sawRollback = sawRollback || QFileInfo::exists(BackupEngine::rollbackDir(data));
            if (p > 60) // the first file is in the data folder: the deadline passes now
                clock.advance(backupengine::backupTimeoutMs(qint64(1) << 50) + 1);
        });
        QVERIFY(!run.ok);
        QCOMPARE(run.error, QStringLiteral("备份操作超时"));
        QVERIFY(!run.cancelled);
        QVERIFY(!sawRollback);
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void refusesHostileArchivesBeforeTouchingData_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<QString>("error"); // empty: the restore succeeds
        const RawEntry ok = file("settings.json", "{}");
        auto typed = [](const QByteArray& name, quint32 mode) {
            RawEntry e = file(name, "target");
            e.mode = mode;
            return e;
        };
        RawEntry bomb = file("bomb.bin", QByteArray(5000, '\0'));
        bomb.statedCompressed = 4; // 1250 times its compressed size
        RawEntry latin = file("caf\xe9.txt", "x");
        latin.utf8Flag = false;
        RawEntry longer = file("longer.txt", "much more than stated");
        longer.statedSize = 4;
        longer.statedCompressed = 4;
        QTest::newRow("parent") << QList<RawEntry>{ok, file("../x", "x")} << "unsafe zip entry: ..\\x";
        QTest::newRow("deep parent") << QList<RawEntry>{ok, file("a/../../x", "x")} << "unsafe zip entry: a\\..\\..\\x";
        QTest::newRow("absolute") << QList<RawEntry>{ok, file("/abs", "x")} << "unsafe zip entry: \\abs";
        QTest::newRow("backslash absolute") << QList<RawEntry>{ok, file("\\abs", "x")} << "unsafe zip entry: \\abs";
        QTest::newRow("drive") << QList<RawEntry>{ok, file("C:x", "x")} << "unsafe zip entry: C:x";
        QTest::newRow("stream") << QList<RawEntry>{ok, file("a:b", "x")} << "unsafe zip entry: a:b";
        QTest::newRow("backslash parent") << QList<RawEntry>{ok, file("..\\x", "x")} << "unsafe zip entry: ..\\x";
        QTest::newRow("parent last") << QList<RawEntry>{ok, file("a/..", "x")} << "unsafe zip entry: a\\..";
        QTest::newRow("file of nothing") << QList<RawEntry>{ok, file(".", "x")} << "unsafe zip entry: .";
        QTest::newRow("symbolic link") << QList<RawEntry>{ok, typed("link", 0120777)} << "unsafe zip entry: link";
        QTest::newRow("character device") << QList<RawEntry>{ok, typed("dev", 0020644)} << "unsafe zip entry: dev";
        QTest::newRow("block device") << QList<RawEntry>{ok, typed("blk", 0060644)} << "unsafe zip entry: blk";
        QTest::newRow("fifo") << QList<RawEntry>{ok, typed("pipe", 0010644)} << "unsafe zip entry: pipe";
        QTest::newRow("duplicate names") << QList<RawEntry>{ok, file("twice.txt", "1"), file("twice.txt", "2")}
                                         << "unsafe zip entry: twice.txt";
        QTest::newRow("file and folder of one name")
            << QList<RawEntry>{ok, file("a", "1"), file("a/b", "2")} << "unsafe zip entry: a\\b";
        QTest::newRow("not UTF-8") << QList<RawEntry>{ok, latin} << QStringLiteral("unsafe zip entry: caf\u00e9.txt");
        QTest::newRow("inflates past 1000x") << QList<RawEntry>{ok, bomb} << "unsafe zip entry: bomb.bin";
        QTest::newRow("more data than stated") << QList<RawEntry>{ok, longer} << "unsafe zip entry: longer.txt";
        QTest::newRow("folder entries only")
            << QList<RawEntry>{typed("dir/", 0040755), typed("dir/sub/", 0040755)} << notASnapshot();
    }
    void refusesHostileArchivesBeforeTouchingData()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(QString, error);
        for (RawEntry& e : entries) {
            if ((e.mode & 0170000) == 0040000)
                e.data.clear();
        }
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        const QString outside = QFileInfo(data).absolutePath() + QStringLiteral("/x");
        ktr::test::LogCapture log;
        const Run run = restore(writeZip(QStringLiteral("hostile.zip"), entries), data);
        QCOMPARE(run.ok, error.isEmpty());
        // An English cause is one for the log: written there, while the user reads where to find it.
        if (!error.isEmpty() && error.at(0).unicode() < 0x80) {
            QVERIFY2(log.messages().contains(logged(error)), qPrintable(log.messages().join(QLatin1Char('\n'))));
            QCOMPARE(run.error, seeTheLog());
        } else {
            QCOMPARE(run.error, error);
        }
        QCOMPARE(treeContent(data), before);
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/abs")));
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
        QVERIFY(tempItems(QStringLiteral("ktrrest_")).isEmpty());
    }

    // A zip that is not a snapshot is refused before the data folder is touched.
    void refusesWhatIsNotASnapshot_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<QString>("error");
        QTest::newRow("a readme and photos")
            << QList<RawEntry>{file("README.md", "# holiday"), file("photos/beach.jpg", "\xff\xd8jpeg")}
            << notASnapshot();
        QTest::newRow("empty zip") << QList<RawEntry>{} << notASnapshot();
        QTest::newRow("settings below the root")
            << QList<RawEntry>{file("inner/settings.json", "{}")} << notASnapshot();
        QTest::newRow("garbage settings") << QList<RawEntry>{file("settings.json", "\x01\x02 not json {")}
                                          << Lang::tr("所选快照中的 %1 已损坏，不是有效的备份快照，未做任何改动")
                                                 .arg(QStringLiteral("settings.json"));
        QList<RawEntry> many{file("settings.json", "{}")};
        for (int i = 0; i < 50000; ++i)
            many << file("f" + QByteArray::number(i), QByteArray());
        QTest::newRow("50,001 entries")
            << many << Lang::tr("所选文件有 %1 个条目，不是本程序的备份快照，未做任何改动").arg(50001);
    }
    void refusesWhatIsNotASnapshot()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(QString, error);
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        const Run run = restore(writeZip(QStringLiteral("notasnapshot.zip"), entries), data);
        QVERIFY(!run.ok);
        QCOMPARE(run.error, error);
        QCOMPARE(treeContent(data), before);
        QCOMPARE(QDir(QFileInfo(data).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("data")});
    }

    // The check made before anything is written (before the pre-restore snapshot) tells the user what is wrong
    // with the chosen file, in the user's language: damaged, not a snapshot, too large to unpack, settings or
    // a layout the start would set aside, more than the disk holds. A whole snapshot passes, one byte off does
    // not. Nothing is written either way.
    void checkSaysWhatIsWrong_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("error");    // as the zh table has it; empty: restorable
        QTest::addColumn<QStringList>("args"); // its placeholders' values, each translated
        QTest::addColumn<qint64>("freeSlack"); // the disk's free space less what the restore needs; kRealDisk
        const QByteArray whole =
            rawZip({file("settings.json", "{\"s\":\"new\",\"darkTheme\":true}"), file("notes.txt", "some notes")});
        const QString damaged = QStringLiteral("所选文件已损坏（不是完整的 zip 压缩包），未做任何改动");
        const QString misshapen = QStringLiteral("所选快照中的 %1 不能被本程序采用（%2），未做任何改动");
        const QString documentDamaged = QStringLiteral("所选快照中的 %1 已损坏，不是有效的备份快照，未做任何改动");
        const QString noRoom = QStringLiteral(
            "所选快照解压后将写入 %1，另需为还原前快照留出 %2，而数据目录所在磁盘仅剩 %3 可用，未做任何改动");
        QByteArray flipped = whole;
        const qsizetype at = flipped.indexOf("some notes");
        flipped[at] = 'S'; // one byte of an entry's data: its CRC no longer agrees
        RawEntry bomb = file("bomb.bin", QByteArray(5000, '\0'));
        bomb.statedCompressed = 4;
        // Streamed with a data descriptor, the directory stating one byte more than the entry holds.
        RawEntry streamed = file("notes.txt", "some streamed notes");
        streamed.streamed = true;
        RawEntry short1 = streamed;
        short1.statedSize = streamed.data.size() + 1;
        // Forty entries of 40 MB each, every one within the inflation ratio, in a zip of a few KB.
        QList<RawEntry> large{file("settings.json", "{}")};
        for (int i = 0; i < 40; ++i) {
            RawEntry e = file("big" + QByteArray::number(i) + ".bin", "x");
            e.statedSize = 40'000'000;
            e.statedCompressed = 40'000;
            large.append(e);
        }
        const QByteArray layoutOk = R"({"groups":[{"name":"A","items":[{"path":"/bin/true"}]}]})";
        const QByteArray settingsOk = R"({"darkTheme":true,"s":"new"})";
        const qint64 real = kRealDisk;
        for (int language : {0, 1}) {
            const char* lang = language ? "en" : "zh";
            const auto row = [lang, language, real](const char* name, const QByteArray& zip, const QString& error,
                                                    const QStringList& args = {}, qint64 slack = kRealDisk) {
                QTest::addRow("%s: %s", lang, name) << language << zip << error << args << slack;
                Q_UNUSED(real);
            };
            row("a whole snapshot", whole, {});
            row("cut short", whole.left(whole.size() - 30), damaged);
            row("not a zip at all", "PK\3\4 nothing more", damaged);
            row("one byte of data off", flipped, damaged);
            row("photos", rawZip({file("photos/beach.jpg", "\xff\xd8jpeg")}),
                QStringLiteral("所选文件不是本程序的备份快照（其中没有 settings.json 或 layout.json），未做任何改动"));
            row("an unsafe entry", rawZip({file("settings.json", "{}"), file("../x", "x")}),
                QStringLiteral("所选文件不是本程序的备份快照（含有不安全或不支持的条目），未做任何改动"));
            row("too large to unpack", rawZip({file("settings.json", "{}"), bomb}),
                QStringLiteral("所选文件中的 %1 解压后过大（超过压缩大小的 %2 倍），已拒绝解压，未做任何改动"),
                {QStringLiteral("bomb.bin"), QStringLiteral("1000")});
            row("damaged settings", rawZip({file("settings.json", "{ broken")}), documentDamaged,
                {QStringLiteral("settings.json")});
            row("settings that are a list", rawZip({file("settings.json", "[1]")}), documentDamaged,
                {QStringLiteral("settings.json")});
            // The shapes the start sets aside, each beside the one it reads.
            row("a layout of the shape the start reads", rawZip({file("layout.json", layoutOk)}), {});
            row("a layout whose groups are a number", rawZip({file("layout.json", R"({"groups": 5})")}), misshapen,
                {QStringLiteral("layout.json"), QStringLiteral("“groups” 不是分组列表")});
            row("a group named by a number, its items an object",
                rawZip({file("layout.json", R"({"groups":[{"name":7,"items":{"path":"/bin/true"}}]})")}), misshapen,
                {QStringLiteral("layout.json"), QStringLiteral("有分组的名称不是文本")});
            row("a group whose items are an object",
                rawZip({file("layout.json", R"({"groups":[{"name":"A","items":{"path":"/bin/true"}}]})")}), misshapen,
                {QStringLiteral("layout.json"), QStringLiteral("有分组的“items”不是图标列表")});
            row("settings with one member the start reads", rawZip({file("settings.json", settingsOk)}), {});
            row("settings without a member the start reads",
                rawZip({file("settings.json", R"({"version":2,"data":{"darkTheme":true}})")}), misshapen,
                {QStringLiteral("settings.json"), QStringLiteral("其中没有一项是本程序能读取的设置")});
            row("an empty layout stands for the defaults", rawZip({file("layout.json", "")}), {});
            // A streamed entry whose directory states more than it holds.
            row("streamed, whole", rawZip({file("settings.json", "{}"), streamed}), {});
            row("streamed, one byte short of its directory", rawZip({file("settings.json", "{}"), short1}), damaged);
            // Room on the disk for what the snapshot writes and the pre-restore snapshot, and a spare.
            row("the disk has exactly the room", whole, {}, {}, 0);
            row("the disk is one byte short", whole, noRoom,
                {QStringLiteral("38 bytes"), QStringLiteral("16.0 MB"), QStringLiteral("16.0 MB")}, -1);
            row("40 entries of 40 MB on a disk of 1 GB", rawZip(large), noRoom,
                {QStringLiteral("1.5 GB"), QStringLiteral("16.0 MB"), QStringLiteral("1.0 GB")},
                (qint64(1) << 30) - (qint64(40) * 40'000'000 + 2 + 42 + kRestoreSpareBytes));
        }
    }
    void checkSaysWhatIsWrong()
    {
        QFETCH(int, language);
        QFETCH(QByteArray, zip);
        QFETCH(QString, error);
        QFETCH(QStringList, args);
        QFETCH(qint64, freeSlack);
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        const QString path = ktr::test::freshDir(QStringLiteral("checked")) + QStringLiteral("/chosen.zip");
        QVERIFY(ktr::test::writeFile(path, zip));
        // The restore needs what the zip states, what the pre-restore snapshot takes (the data folder's 42
        // bytes) and the spare; the probe stands for a disk with freeSlack bytes more (or less) than that.
        if (freeSlack != kRealDisk) {
            ktr::platform::ZipReader reader;
            QVERIFY(reader.open(path, nullptr));
            qint64 stated = 0;
            for (const ktr::platform::ZipEntryInfo& e : reader.entries())
                stated += e.size;
            QCOMPARE(backupengine::dirSizeBytes(data, nullptr), qint64(42));
            const qint64 free = stated + 42 + kRestoreSpareBytes + freeSlack;
            setFreeSpaceProbe([free](const QString&) { return free; });
        }
        Lang::setLanguage(language);
        QString said;
        const bool ok = BackupEngine::checkRestorable(path, data, &said);
        setFreeSpaceProbe({});
        QString expected;
        if (!error.isEmpty()) {
            expected = Lang::tr(error);
            for (const QString& arg : args)
                expected = expected.arg(Lang::tr(arg));
        }
        Lang::setLanguage(0);
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(said, expected);
        if (language == 1 && !error.isEmpty())
            QVERIFY2(said != error, "no English for the text");
        QCOMPARE(treeContent(data), before);
        QCOMPARE(QDir(QFileInfo(data).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("data")});
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("chosen.zip")});
    }

    // The restore's bounds at their limits: the number of entries, and the sizes of the settings and the layout
    // the start reads. At a bound and one under, the snapshot is taken; one over, it is refused with the reason.
    void boundsAtTheirLimits_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error"); // translated; empty: restorable
        const int n = int(backupdetail::kMaxSnapshotEntries);
        const qint64 s = ConfigStore::kMaxSettingsBytes;
        const qint64 l = ConfigStore::kMaxLayoutBytes;
        const auto tooLarge = [](const char* rel, int mb) {
            return Lang::tr("所选快照中的 %1 不能被本程序采用（%2），未做任何改动")
                .arg(QString::fromLatin1(rel), Lang::tr("文件大于 %1 MB，程序不会读取它").arg(mb));
        };
        const QByteArray settings = "settings.json";
        const QByteArray layout = "layout.json";
        QTest::newRow("entries one under") << n - 1 << settings << qint64(2) << QString();
        QTest::newRow("entries at the bound") << n << settings << qint64(2) << QString();
        QTest::newRow("entries one over")
            << n + 1 << settings << qint64(2)
            << Lang::tr("所选文件有 %1 个条目，不是本程序的备份快照，未做任何改动").arg(n + 1);
        QTest::newRow("settings one byte under") << 1 << settings << s - 1 << QString();
        QTest::newRow("settings at the bound") << 1 << settings << s << QString();
        QTest::newRow("settings one byte over") << 1 << settings << s + 1 << tooLarge("settings.json", 16);
        QTest::newRow("layout one byte under") << 1 << layout << l - 1 << QString();
        QTest::newRow("layout at the bound") << 1 << layout << l << QString();
        QTest::newRow("layout one byte over") << 1 << layout << l + 1 << tooLarge("layout.json", 64);
    }
    void boundsAtTheirLimits()
    {
        QFETCH(int, entries);
        QFETCH(QByteArray, document);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        // Deflated, so a document of 64 MB makes a zip of about 2 MB.
        RawEntry doc =
            file(document,
                 size == 2 ? QByteArray("{}")
                           : paddedJson(document == "layout.json" ? R"("groups":[])" : R"("darkTheme":true)", size));
        doc.streamed = true;
        QList<RawEntry> list{doc};
        for (int i = 1; i < entries; ++i)
            list.append(file("apps/many/" + QByteArray::number(i), QByteArray()));
        const QString path = writeZip(QStringLiteral("bounds.zip"), list);
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        QString said;
        QCOMPARE(BackupEngine::checkRestorable(path, data, &said), error.isEmpty());
        QCOMPARE(said, error);
        QCOMPARE(treeContent(data), before);
    }

    // Stated sizes are the zip's word, up to 2^62 an entry. What they add up to is held at the largest a qint64
    // holds, never wrapped: a zip that states more than any disk holds is refused with the space sentence
    // before an entry is read. One entry of 2^62 on a disk said to hold it passes that check and is then read
    // through and found short: the check does not refuse all that is large.
    void statedSizesPastWhatADiskHoldsAreRefusedUnread_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("tooLarge");
        const qint64 e62 = qint64(1) << 62;
        const qint64 most = std::numeric_limits<qint64>::max();
        // The zip's settings.json states 2 bytes, the data folder holds 42.
        const qint64 room = e62 + 2 + 42 + kRestoreSpareBytes;
        QTest::newRow("2^62 + 2^62, a disk of 2^63 - 1") << QList<qint64>{e62, e62} << most << true;
        QTest::newRow("2^63 - 1 in all, a disk of 2^63 - 1") << QList<qint64>{e62, e62 - 3} << most << true;
        QTest::newRow("one entry of 2^62, the disk one byte short") << QList<qint64>{e62} << room - 1 << true;
        QTest::newRow("one entry of 2^62, the disk holds it") << QList<qint64>{e62} << room << false;
    }
    void statedSizesPastWhatADiskHoldsAreRefusedUnread()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(qint64, free);
        QFETCH(bool, tooLarge);
        QList<RawEntry> entries{file("settings.json", "{}")};
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            RawEntry e = file("big" + QByteArray::number(i) + ".bin", "x");
            e.statedSize = sizes.at(i);
            e.statedCompressed = sizes.at(i) / 512; // well within the inflation ratio
            entries.append(e);
        }
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        const QString path = writeZip(QStringLiteral("stated.zip"), entries);
        setFreeSpaceProbe([free](const QString&) { return free; });
        QString said;
        const bool ok = BackupEngine::checkRestorable(path, data, &said);
        setFreeSpaceProbe({});
        QVERIFY(!ok);
        const QString noRoom = QStringLiteral("所选快照解压后将写入 ");
        QVERIFY2(said.startsWith(noRoom) == tooLarge, qPrintable(said));
        if (!tooLarge)
            QCOMPARE(said, QStringLiteral("所选文件已损坏（不是完整的 zip 压缩包），未做任何改动"));
        QCOMPARE(treeContent(data), before);
    }

    // What a snapshot never holds (logs, caches, snapshots) is never laid over the data folder: such a zip
    // could otherwise replace the user's other snapshots, which no rollback keeps.
    void entriesASnapshotNeverHoldsAreLeftOut()
    {
        const QString data = makeData();
        const QString mine = QStringLiteral("Kestrune-Auto-20250101-000000-000.zip");
        ktr::test::writeFile(data + QStringLiteral("/Backups/") + mine, "my snapshot");
        ktr::test::writeFile(data + QStringLiteral("/MySnaps/") + mine, "my other snapshot");
        ktr::test::writeFile(data + QStringLiteral("/logs/today.txt"), "my log");
        const QString zipPath = data + QStringLiteral("/MySnaps/Kestrune-Auto-20250102-000000-000.zip");
        QVERIFY(ktr::test::writeFile(
            zipPath, rawZip({file("settings.json", "{}"), file("Backups/" + mine.toUtf8(), "evil"),
                             file("backups/other.zip", "evil"), file("MySnaps/" + mine.toUtf8(), "evil"),
                             file("logs/today.txt", "evil"), file("sub/Cache/x.png", "evil"), file("x.log", "evil"),
                             file("apps/_cache/demo.package.zip", "evil"), file("apps/demo/app.bin", "app")})));
        const QMap<QString, QByteArray> before = treeContent(data);
        const Run run = restore(zipPath, data);
        QVERIFY2(run.ok, qPrintable(run.error));
        QMap<QString, QByteArray> expected = before;
        expected.insert(QStringLiteral("settings.json"), "{}");
        expected.insert(QStringLiteral("apps/demo/app.bin"), "app");
        QCOMPARE(treeContent(data), expected);
    }

    // A zip of the data folder made while a panel ran (zip -r takes hidden files) holds the panel's lock file and
    // other runtime files of ours. The restore takes none of them: the running panel's lock file stays the one
    // it holds, so a start from another runtime folder still finds the data folder held. A name one character
    // off (not hidden) is the user's own and comes back.
    void theRunningPanelsLockFileStays()
    {
        const QString data = makeData();
        ktr::platform::SingleInstanceLock running(data, QStringLiteral(".kestrune-panel.lock"));
        QCOMPARE(running.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
        const ktr::platform::EntryStat lockBefore = ktr::platform::entryStat(running.path());
        const QByteArray heldBy = ktr::test::readFile(running.path());
        const QString zip =
            writeZip(QStringLiteral("zip-r.zip"),
                     {file("settings.json", "{}"), file(".kestrune-panel.lock", "1\nKestrunePanel\nelsewhere\n"),
                      file(".kestrune-write-probe-Ab12Cd", "k"), file("sub/.hidden", "h"), file(".config/x.txt", "x"),
                      file("kestrune-panel.lock", "the user's own")});
        const Run run = restore(zip, data);
        QVERIFY2(run.ok, qPrintable(run.error));

        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), QByteArray("{}"));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/kestrune-panel.lock")), QByteArray("the user's own"));
        const QStringList hidden = {".kestrune-write-probe-Ab12Cd", "sub/.hidden", ".config"};
        for (const QString& rel : hidden)
            QVERIFY2(!ktr::platform::entryStat(data + QLatin1Char('/') + rel).exists, qPrintable(rel));
        const ktr::platform::EntryStat lockAfter = ktr::platform::entryStat(running.path());
        QVERIFY(lockAfter.exists && lockAfter.isRegular);
        QCOMPARE(ktr::test::readFile(running.path()), heldBy);
        QCOMPARE(lockAfter.modifiedSecs, lockBefore.modifiedSecs);
        ktr::platform::SingleInstanceLock fromAnotherSession(data, QStringLiteral(".kestrune-panel.lock"));
        QCOMPARE(fromAnotherSession.tryAcquire(), ktr::platform::SingleInstanceLock::Result::HeldElsewhere);
        running.release();
    }

    // A restore killed while it moves files in leaves a rollback folder that puts the data back exactly,
    // and nothing in the temporary folder. A journal with a line that points outside the data folder (a
    // parent part, an absolute path, a folder of the data that is a link to elsewhere) is refused whole, and a
    // rollback folder without its journal is never put back: the data folder and the rollback stay as they are.
    void killedWhileMovingLeavesACompleteRollback_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("as the restore left it") << QString();
        QTest::newRow("journal line with ..") << QStringLiteral("dotdot");
        QTest::newRow("journal line with an absolute path") << QStringLiteral("absolute");
        QTest::newRow("journal line through a link") << QStringLiteral("link");
        QTest::newRow("journal missing: incomplete rollback") << QStringLiteral("incomplete");
    }
    void killedWhileMovingLeavesACompleteRollback()
    {
        QFETCH(QString, tamper);
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        const QString notAFolder = ktr::test::freshDir(QStringLiteral("tmpfile")) + QStringLiteral("/plain-file");
        QVERIFY(ktr::test::writeFile(notAFolder, "x"));
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const QString zip =
            writeZip(QStringLiteral("killed.zip"), {file("settings.json", "{}"), file("added/new.txt", "new"),
                                                    file("sub/deep.txt", "new deep"), file(".hidden", "h")});
        backupdetail::setMoveSeam([](int moved) { return moved == 3; });
        const Run killed = restore(zip, data);
        backupdetail::setMoveSeam({});
        qputenv("TMPDIR", savedTmp);
        QVERIFY(!killed.ok);
        QVERIFY(treeContent(data) != before);
        bool complete = false;
        QCOMPARE(BackupEngine::findLeftoverRollback(data, &complete), BackupEngine::rollbackDir(data));
        QVERIFY(complete);
        if (!tamper.isEmpty()) {
            const QString rollback = BackupEngine::rollbackDir(data);
            const QString journal = backupdetail::rollbackJournalPath(rollback);
            // A file of the user's outside the data folder, which a line of the journal names.
            const QString outside = ktr::test::freshDir(QStringLiteral("outside"));
            QString victim = QFileInfo(data).absolutePath() + QStringLiteral("/victim.txt");
            QByteArray line;
            if (tamper == QLatin1String("dotdot")) {
                line = "+" + QUrl::toPercentEncoding(QStringLiteral("../victim.txt"));
            } else if (tamper == QLatin1String("absolute")) {
                line = "+" + QUrl::toPercentEncoding(victim);
            } else if (tamper == QLatin1String("link")) {
                victim = outside + QStringLiteral("/victim.txt");
                QVERIFY(QFile::link(outside, data + QStringLiteral("/out")));
                line = "+" + QUrl::toPercentEncoding(QStringLiteral("out/victim.txt"));
            }
            QVERIFY(ktr::test::writeFile(victim, "the user's own"));
            if (tamper == QLatin1String("incomplete")) {
                QVERIFY(QFile::remove(journal));
                QVERIFY(!QFileInfo::exists(backupdetail::rollbackMarkerPath(rollback)));
            } else {
                QByteArray text = ktr::test::readFile(journal);
                QVERIFY(text.startsWith("kestrune restore journal 1\n"));
                QVERIFY(ktr::test::writeFile(journal, text + line + "\n"));
            }
            const QMap<QString, QByteArray> leftByTheKill = treeContent(data);
            const QMap<QString, QByteArray> rollbackHeld = treeContent(rollback);
            QString error;
            QVERIFY(!BackupEngine::putBackRollback(data, &error));
            QVERIFY(!error.isEmpty());
            QVERIFY(error.contains(rollback));
            QCOMPARE(treeContent(data), leftByTheKill);
            QCOMPARE(treeContent(rollback), rollbackHeld);
            QCOMPARE(ktr::test::readFile(victim), QByteArray("the user's own"));
            return;
        }
        QString asked;
        ktr::dialogs::Seams seams;
        seams.question = [&](QWidget*, const QString&, const QString& text) {
            asked = text;
            return ktr::dialogs::Answer::Yes;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        QCOMPARE(rollbackprompt::offerLeftoverRollback(nullptr, data), RollbackOutcome::PutBack);
        QVERIFY(asked.contains(BackupEngine::rollbackDir(data)));
        QCOMPARE(treeContent(data), before);
        QVERIFY(BackupEngine::findLeftoverRollback(data, nullptr).isEmpty());

        // Unkilled, the same restore succeeds with TMPDIR a file.
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const Run run = restore(zip, data);
        qputenv("TMPDIR", savedTmp);
        QVERIFY2(run.ok, qPrintable(run.error));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/sub/deep.txt")), QByteArray("new deep"));
    }

    // This computer's members go into the snapshot's settings before these reach the data folder: a restore ended
    // after any number of files moved in (as a kill ends it) leaves the data folder's settings as they were or
    // with those members, never with the snapshot's values of them. The snapshot's own settings come back to the
    // caller as they were; a snapshot without settings leaves the data folder's, an empty file stands for the
    // defaults.
    void keptMembersTravelWithTheRestoredSettings_data()
    {
        QTest::addColumn<QByteArray>("settings"); // the snapshot's; "-": it holds none
        QTest::addColumn<int>("stopAfter");       // files moved in when the run ends as a kill ends it; 0: whole
        const QByteArray lifted = R"({"protectPasswordHash":"","darkTheme":true,"backupDir":"/snap"})";
        QTest::newRow("ended after the file before the settings") << lifted << 1;
        QTest::newRow("ended after the settings") << lifted << 2;
        QTest::newRow("ended after the file after them") << lifted << 3;
        QTest::newRow("run to its end") << lifted << 0;
        QTest::newRow("empty settings, run to its end") << QByteArray() << 0;
        QTest::newRow("no settings in the snapshot") << QByteArray("-") << 0;
    }
    void keptMembersTravelWithTheRestoredSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, stopAfter);
        const QString data = makeData();
        const QByteArray hash = "pbkdf2$1$0011$2233";
        const QByteArray local =
            QJsonDocument(QJsonObject{{"protectPasswordHash", QString::fromLatin1(hash)}, {"backupDir", "/here"}})
                .toJson(QJsonDocument::Compact);
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), local));
        QList<RawEntry> entries{file("a.txt", "a")};
        if (settings != "-")
            entries.append(file("settings.json", settings));
        else
            entries.append(file("layout.json", ""));
        entries.append(file("z.txt", "z"));
        const QString zip = writeZip(QStringLiteral("kept.zip"), entries);
        const QJsonObject keep{{"protectPasswordHash", QString::fromLatin1(hash)}, {"backupDir", "/here"}};
        backupdetail::setMoveSeam([stopAfter](int moved) { return moved == stopAfter; });
        std::optional<QJsonObject> held;
        QString error;
        const bool ok = BackupEngine::restoreSnapshot(zip, data, &error, {}, nullptr, nullptr, keep, &held);
        backupdetail::setMoveSeam({});
        QCOMPARE(ok, stopAfter == 0);
        const QByteArray onDisk = ktr::test::readFile(data + QStringLiteral("/settings.json"));
        const QJsonObject found = QJsonDocument::fromJson(onDisk).object();
        QCOMPARE(found.value("protectPasswordHash").toString(), QString::fromLatin1(hash));
        QCOMPARE(found.value("backupDir").toString(), QStringLiteral("/here"));
        const bool replaced = settings != "-" && (stopAfter == 0 || stopAfter >= 2);
        QCOMPARE(onDisk == local, !replaced);
        if (replaced)
            QCOMPARE(found.value("darkTheme").toBool(), !settings.isEmpty()); // the rest is the snapshot's
        if (stopAfter != 0)
            return;
        QCOMPARE(held.has_value(), settings != "-");
        if (held)
            QCOMPARE(*held, QJsonDocument::fromJson(settings).object());
    }

    // What a restore writes, the next start reads. This computer's members laid over a snapshot's compact settings
    // used to be written indented: 6 MB of compact settings became 33 MB, past the 16 MB the start reads, and the
    // next start came up unlocked on default settings. Now the restored file is indented while that is within the
    // bound, compact once it is not, and a snapshot whose settings are over the bound even compact, once the members
    // are in, is refused with the size sentence before the data folder is touched (by the check a restore makes
    // first, too). At the bound, one byte under and over, sized as written; a snapshot that holds the members
    // already is laid down as it is, at the bound.
    void keptSettingsStayWithinWhatTheStartReads_data()
    {
        QTest::addColumn<int>("pad");    // numbers in an array the snapshot carries: each grows 5.5 times indented
        QTest::addColumn<int>("form");   // the size set for: -1 none, 0 the indented, 1 the compact written form
        QTest::addColumn<int>("offset"); // bytes over the bound (negative: under)
        QTest::addColumn<bool>("holdsMembers"); // the snapshot holds this computer's members already
        QTest::addColumn<QString>("written");   // "indented", "compact", "as is" or "" (refused)
        const int grows = 3000000;
        QTest::newRow("6 MB compact, 33 MB indented") << grows << -1 << 0 << false << "compact";
        QTest::newRow("compact one byte under") << grows << 1 << -1 << false << "compact";
        QTest::newRow("compact at the bound") << grows << 1 << 0 << false << "compact";
        QTest::newRow("compact one byte over") << grows << 1 << 1 << false << "";
        QTest::newRow("indented at the bound") << 0 << 0 << 0 << false << "indented";
        QTest::newRow("indented one byte over") << 0 << 0 << 1 << false << "compact";
        QTest::newRow("at the bound with the members in it") << grows << 1 << 0 << true << "as is";
    }
    void keptSettingsStayWithinWhatTheStartReads()
    {
        QFETCH(int, pad);
        QFETCH(int, form);
        QFETCH(int, offset);
        QFETCH(bool, holdsMembers);
        QFETCH(QString, written);
        const qint64 cap = ConfigStore::kMaxSettingsBytes;
        const QString hash = QStringLiteral("pbkdf2$1$0011$2233");
        const QJsonObject keep{{"protectPasswordHash", hash},
                               {"uiLocked", true},
                               {"obfuscateEnabled", true},
                               {"obfuscateMap", QJsonObject{{"/a", "/b"}}},
                               {"backupDir", "/here"}};
        // The snapshot's settings, compact: lifted protection, a long note and the numbers.
        const auto snapshotText = [&](qint64 note) {
            QByteArray text = "{\"darkTheme\":true,\"note\":\"" + QByteArray(note, 'x') + "\",\"pad\":[";
            text.reserve(text.size() + 2 * qsizetype(pad) + 64);
            for (int i = 0; i < pad; ++i)
                text += i + 1 < pad ? "0," : "0";
            text += "],\"protectPasswordHash\":\"\",\"uiLocked\":false}";
            if (!holdsMembers)
                return text;
            QJsonObject o = QJsonDocument::fromJson(text).object();
            for (auto it = keep.begin(); it != keep.end(); ++it)
                o.insert(it.key(), it.value());
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // The size the restore writes it in the given form, the members laid over it.
        const auto writtenSize = [&](const QByteArray& text, int asForm) {
            QJsonObject o = QJsonDocument::fromJson(text).object();
            for (auto it = keep.begin(); it != keep.end(); ++it)
                o.insert(it.key(), it.value());
            return qint64(
                QJsonDocument(o).toJson(asForm == 0 ? QJsonDocument::Indented : QJsonDocument::Compact).size());
        };
        QByteArray text = snapshotText(0);
        if (form >= 0)
            text = snapshotText(cap + offset - writtenSize(text, form));
        QVERIFY(text.size() <= cap); // the snapshot's own file is one the start reads
        const QString zip =
            writeZip(QStringLiteral("grows.zip"), {file("settings.json", text), file("layout.json", "")});
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);

        QString checked;
        QCOMPARE(BackupEngine::checkRestorable(zip, data, &checked, nullptr, nullptr, keep), !written.isEmpty());
        QString error;
        std::optional<QJsonObject> held;
        const bool ok = BackupEngine::restoreSnapshot(zip, data, &error, {}, nullptr, nullptr, keep, &held);
        QCOMPARE(ok, !written.isEmpty());
        if (written.isEmpty()) {
            const QString sentence = Lang::tr("所选快照中的 %1 不能被本程序采用（%2），未做任何改动")
                                         .arg("settings.json", Lang::tr("文件大于 %1 MB，程序不会读取它").arg(16));
            QCOMPARE(checked, sentence);
            QCOMPARE(error, sentence);
            QCOMPARE(treeContent(data), before);
            QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
            return;
        }
        const QByteArray onDisk = ktr::test::readFile(data + QStringLiteral("/settings.json"));
        QVERIFY2(onDisk.size() <= cap, qPrintable(QString::number(onDisk.size())));
        if (written == QLatin1String("as is"))
            QCOMPARE(onDisk, text);
        else
            QCOMPARE(onDisk.startsWith("{\n"), written == QLatin1String("indented"));
        if (form == (written == QLatin1String("indented") ? 0 : 1))
            QCOMPARE(onDisk.size(), cap + offset);
        // The next start reads the settings, with this computer's protection in force.
        ConfigStore store(data);
        AppSettings read;
        QSize size;
        store.loadSettings(read, size);
        QCOMPARE(read.protectPasswordHash, hash);
        QVERIFY(read.uiLocked);
        QVERIFY(read.obfuscateEnabled);
        QCOMPARE(read.obfuscateMap, (QMap<QString, QString>{{"/a", "/b"}}));
        QVERIFY(read.darkTheme); // the rest is the snapshot's
        QVERIFY(held.has_value());
        QCOMPARE(held->value("protectPasswordHash").toString(), holdsMembers ? hash : QString());
    }

    // This computer's members are written into the snapshot's settings before anything reaches the data folder:
    // where that write fails (the writer's commit fails here, as a full disk would make it), the restore ends there,
    // the data folder as it was, and the log says why. A snapshot that holds this computer's values already needs
    // no write (the near miss) and is restored whatever the writer would do.
    void keptMembersThatCannotBeWrittenStopTheRestore_data()
    {
        QTest::addColumn<bool>("holdsMembers");
        QTest::newRow("the members differ") << false;
        QTest::newRow("the snapshot holds them already") << true;
    }
    void keptMembersThatCannotBeWrittenStopTheRestore()
    {
        QFETCH(bool, holdsMembers);
        const QString hash = QStringLiteral("pbkdf2$1$0011$2233");
        const QJsonObject keep{{"protectPasswordHash", hash}, {"uiLocked", true}};
        const QByteArray settings =
            holdsMembers
                ? QJsonDocument(QJsonObject{{"protectPasswordHash", hash}, {"uiLocked", true}, {"darkTheme", true}})
                      .toJson()
                : QByteArray(R"({"protectPasswordHash":"","darkTheme":true})");
        const QString zip = writeZip(QStringLiteral("keep.zip"), {file("settings.json", settings), file("a.txt", "a")});
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        int commits = 0;
        ktr::SaveFileSeams seams;
        seams.commit = [&commits](QSaveFile& written) {
            if (!written.fileName().endsWith(QLatin1String("/settings.json")))
                return written.commit();
            ++commits;
            return false;
        };
        ktr::setSaveFileSeams(seams);
        const auto undo = qScopeGuard([] { ktr::setSaveFileSeams({}); });
        ktr::test::LogCapture log;
        QString error;
        std::optional<QJsonObject> held;
        const bool ok = BackupEngine::restoreSnapshot(zip, data, &error, {}, nullptr, nullptr, keep, &held);
        QCOMPARE(ok, holdsMembers);
        QCOMPARE(commits, holdsMembers ? 0 : 1);
        if (holdsMembers) {
            QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), settings);
            return;
        }
        QCOMPARE(error, seeTheLog());
        QVERIFY2(log.messages()
                         .filter(logged(QStringLiteral("cannot keep this computer's settings: cannot write: ")))
                         .size() == 1,
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
        QCOMPARE(treeContent(data), before);
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
        QVERIFY(!QFileInfo::exists(backupdetail::restoreWorkPath(data)));
    }

    void aLinkInTheDataFolderDoesNotCarryFilesOut()
    {
        const QString data = makeData();
        const QString outside = ktr::test::freshDir(QStringLiteral("elsewhere"));
        QVERIFY(::symlink(QFile::encodeName(outside).constData(),
                          QFile::encodeName(data + QStringLiteral("/linked")).constData()) == 0);
        ktr::test::LogCapture log;
        const Run run = restore(writeZip(QStringLiteral("escape.zip"), {file("settings.json", "{}"), file("a.txt", "a"),
                                                                        file("linked/evil.txt", "x")}),
                                data);
        QVERIFY(!run.ok);
        QVERIFY2(log.messages().contains(logged(QStringLiteral("unsafe restore target: linked/evil.txt"))),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
        QCOMPARE(run.error, seeTheLog());
        QVERIFY(QDir(outside).isEmpty());
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/a.txt")));
    }

    void emptyEntriesCountByNumber()
    {
        const QString data = makeData();
        QList<RawEntry> entries;
        entries << file("settings.json", QByteArray());
        for (int i = 1; i < 100; ++i)
            entries << file(QStringLiteral("e%1").arg(i).toUtf8(), QByteArray());
        const Run run = restore(writeZip(QStringLiteral("empty.zip"), entries), data);
        QVERIFY2(run.ok, qPrintable(run.error));
        QList<int> unpacking;
        for (int p : run.percents) {
            if (p > 3 && p <= 60)
                unpacking << p;
        }
        QList<int> expected;
        for (int i = 8; i <= 100; i += (i == 96 ? 4 : 8))
            expected << std::min(60, 3 + int(double(i) / 100.0 * 57.0));
        QCOMPARE(unpacking, expected);
        QCOMPARE(QFileInfo(data + QStringLiteral("/e99")).size(), 0);
    }

    void deadlineFollowsTheUncompressedTotal()
    {
        // 24 MiB that pack small: three times the packed size would allow 120 s, the data 129 s.
        QByteArray block(1024, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 7919) % 251);
        QByteArray big;
        for (int i = 0; i < 24 * 1024; ++i)
            big += block;
        const QString src = ktr::test::freshDir(QStringLiteral("bigsrc"));
        ktr::test::writeFile(src + QStringLiteral("/big.bin"), big);
        ktr::test::writeFile(src + QStringLiteral("/settings.json"), "{}");
        QString error;
        const QString zip = BackupEngine::createSnapshot(ktr::test::freshDir(QStringLiteral("bigsnap")), src, &error,
                                                         false, {}, nullptr, nullptr);
        QVERIFY2(!zip.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo(zip).size() * 3 < 8 * 1024 * 1024);
        for (const qint64 lateBy : {qint64(125000), qint64(130000)}) {
            ktr::test::ManualClock clock;
            BackupEngine::setClock(&clock);
            const QString data = ktr::test::freshDir(QStringLiteral("bigdata"));
            bool advanced = false;
            const Run run = restore(zip, data, [&](int p) {
                if (p == 3 && !advanced) {
                    advanced = true;
                    clock.advance(lateBy);
                }
            });
            BackupEngine::setClock(nullptr);
            QVERIFY(advanced);
            QCOMPARE(run.ok, lateBy < 129000);
            QCOMPARE(run.error, run.ok ? QString() : QStringLiteral("备份操作超时"));
        }
    }

    // Whatever fails, the caller gets one kind of text: the user's sentence, already in the language shown
    // (English here), never a Chinese source text nor the English cause the log holds.
    void failuresAreTheUsersSentenceInTheirLanguage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("source"); // as the code writes it; %1 is the rollback folder
        const QString busy = QStringLiteral("另一个备份或还原正在进行，等了一会儿仍未结束，请稍后重试");
        QTest::newRow("restore, engine busy") << "restore busy" << busy;
        QTest::newRow("put back, engine busy") << "put back busy" << busy;
        QTest::newRow("snapshot, engine busy") << "create busy" << busy;
        QTest::newRow("restore, no file") << "restore missing"
                                          << "快照文件不存在";
        QTest::newRow("export, no file") << "export missing"
                                         << "快照文件不存在";
        QTest::newRow("restore, rollback left behind")
            << "restore rollback"
            << "上次未完成的还原留下了回滚目录，为保护其中的数据已中止本次还原：%1";
        QTest::newRow("restore, cause for the log") << "restore log"
                                                    << "还原快照失败，详细原因已写入运行日志。";
        QTest::newRow("snapshot, cause for the log") << "create log"
                                                     << "创建备份快照失败，详细原因已写入运行日志。";
    }
    void failuresAreTheUsersSentenceInTheirLanguage()
    {
        QFETCH(QString, what);
        QFETCH(QString, source);
        const QString data = makeData();
        const QString rollback = BackupEngine::rollbackDir(data);
        const QString zip = writeZip(QStringLiteral("fine.zip"), {file("settings.json", "{}")});
        const QString missing = QFileInfo(data).absolutePath() + QStringLiteral("/no.zip");
        if (what == QLatin1String("put back busy") || what == QLatin1String("restore rollback")) {
            QVERIFY(QDir().mkpath(rollback));
            QVERIFY(ktr::test::writeFile(backupdetail::rollbackMarkerPath(rollback), "complete"));
        }
        std::unique_ptr<backupdetail::EngineLock> holder;
        if (what.endsWith(QLatin1String("busy"))) {
            backupdetail::EngineLock::setWaitMs(50);
            holder = std::make_unique<backupdetail::EngineLock>(QStringList{data}, nullptr);
            QVERIFY(holder->acquired());
        }
        Lang::setLanguage(1);
        const bool named = source.contains(QLatin1String("%1"));
        const QString expected = named ? Lang::tr(source).arg(rollback) : Lang::tr(source);
        QString error;
        bool ok = true;
        if (what == QLatin1String("restore busy") || what == QLatin1String("restore rollback"))
            ok = BackupEngine::restoreSnapshot(zip, data, &error, {}, nullptr, nullptr);
        else if (what == QLatin1String("restore missing"))
            ok = BackupEngine::restoreSnapshot(missing, data, &error, {}, nullptr, nullptr);
        else if (what == QLatin1String("restore log"))
            ok = BackupEngine::restoreSnapshot(
                writeZip(QStringLiteral("hostile.zip"), {file("settings.json", "{}"), file("../x", "x")}), data, &error,
                {}, nullptr, nullptr);
        else if (what == QLatin1String("put back busy"))
            ok = BackupEngine::putBackRollback(data, &error);
        else if (what == QLatin1String("export missing"))
            ok = BackupEngine::exportSnapshot(missing, data + QStringLiteral("/out.zip"), &error);
        else if (what == QLatin1String("create busy"))
            ok = !BackupEngine::createSnapshot(BackupEngine::backupDir(data), data, &error, false, {}, nullptr, nullptr)
                      .isEmpty();
        else if (what == QLatin1String("create log"))
            ok = !BackupEngine::createSnapshot(BackupEngine::backupDir(data), data + QStringLiteral("/nothing"), &error,
                                               false, {}, nullptr, nullptr)
                      .isEmpty();
        Lang::setLanguage(0);
        backupdetail::EngineLock::setWaitMs(10000);
        QVERIFY(!ok);
        QVERIFY2(expected != (named ? source.arg(rollback) : source), "no English for the text");
        QCOMPARE(error, expected);
    }

    void leftBehindRollbackIsNeverReplaced()
    {
        const QString data = makeData();
        const QString rollback = BackupEngine::rollbackDir(data);
        ktr::test::writeFile(rollback + QStringLiteral("/settings.json"), "the only old copy");
        const Run run = restore(writeZip(QStringLiteral("any.zip"), {file("settings.json", "new")}), data);
        QVERIFY(!run.ok);
        QVERIFY(run.error.contains(rollback));
        QCOMPARE(ktr::test::readFile(rollback + QStringLiteral("/settings.json")), QByteArray("the only old copy"));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")),
                 QByteArray("{\"s\":\"old\",\"darkTheme\":false}"));
    }

    void cancelDuringTheCopyRollsBack()
    {
        const QString data = makeData();
        const QMap<QString, QByteArray> before = treeContent(data);
        QList<RawEntry> entries{file("settings.json", "{}")};
        for (int i = 0; i < 20; ++i)
            entries << file(QStringLiteral("n%1.txt").arg(i).toUtf8(), "new");
        std::atomic<bool> cancel{false};
        const Run run = restore(
            writeZip(QStringLiteral("cancel.zip"), entries), data,
            [&](int p) {
                if (p > 60)
                    cancel.store(true);
            },
            &cancel);
        QVERIFY(!run.ok);
        QCOMPARE(run.error, QStringLiteral("已取消"));
        QVERIFY(run.cancelled);
        QCOMPARE(treeContent(data), before);
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
    }

    void startUpOffersTheLeftBehindRollback_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<ktr::dialogs::Answer>("answer");
        QTest::addColumn<RollbackOutcome>("outcome");
        using ktr::dialogs::Answer;
        QTest::newRow("complete, put back") << true << Answer::Yes << RollbackOutcome::PutBack;
        QTest::newRow("complete, declined") << true << Answer::No << RollbackOutcome::Kept;
        QTest::newRow("complete, closed") << true << Answer::Dismissed << RollbackOutcome::Left;
        QTest::newRow("incomplete, keep aside") << false << Answer::Yes << RollbackOutcome::Kept;
        QTest::newRow("incomplete, declined") << false << Answer::No << RollbackOutcome::Left;
        QTest::newRow("incomplete, closed") << false << Answer::Dismissed << RollbackOutcome::Left;
    }
    void startUpOffersTheLeftBehindRollback()
    {
        QFETCH(bool, complete);
        QFETCH(ktr::dialogs::Answer, answer);
        QFETCH(RollbackOutcome, outcome);
        // What a restore killed mid-way leaves: a half-restored data folder and the rollback beside it.
        const QString data = makeData();
        const QMap<QString, QByteArray> original = treeContent(data);
        const QString rollback = BackupEngine::rollbackDir(data);
        QVERIFY(backupengine::copyTreeWithExclusions(data, rollback, nullptr));
        if (complete)
            QVERIFY(ktr::test::writeFile(backupdetail::rollbackMarkerPath(rollback), data.toUtf8()));
        ktr::test::writeFile(data + QStringLiteral("/settings.json"), "half restored");
        ktr::test::writeFile(data + QStringLiteral("/from-snapshot.txt"), "added");
        const QMap<QString, QByteArray> mixed = treeContent(data);

        QString asked;
        QStringList told;
        ktr::dialogs::Seams seams;
        seams.question = [&](QWidget*, const QString&, const QString& text) {
            asked = text;
            return answer;
        };
        seams.information = [&](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind) {
            told << text;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        QCOMPARE(rollbackprompt::offerLeftoverRollback(nullptr, data), outcome);
        QVERIFY(asked.contains(rollback));
        // A rollback folder without its record proves nothing about the data folder: the question says what
        // the folder holds, never that the data was left untouched.
        QVERIFY(!asked.contains(QStringLiteral("尚未改动")));

        const QStringList siblings = QDir(QFileInfo(data).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        switch (outcome) {
        case RollbackOutcome::PutBack:
            QCOMPARE(treeContent(data), original);
            QCOMPARE(siblings, QStringList{QStringLiteral("data")});
            break;
        case RollbackOutcome::Kept:
            QCOMPARE(treeContent(data), mixed);
            QCOMPARE(siblings.size(), 2);
            QVERIFY(siblings.last().startsWith(QLatin1String("data.__restore_bak-")));
            QCOMPARE(told.size(), 1);
            QVERIFY(told.first().contains(siblings.last()));
            QCOMPARE(rollbackprompt::offerLeftoverRollback(nullptr, data), RollbackOutcome::None);
            break;
        default:
            QCOMPARE(treeContent(data), mixed);
            QVERIFY(QFileInfo::exists(rollback));
            break;
        }
    }

    // A restore onto a disk that fills up says the disk is full and which data folder's disk, and leaves the
    // data folder as it was.
    void fullDiskIsToldWithTheDataFolder()
    {
        SmallDisk disk(QStringLiteral("smalldisk"), 512);
        if (!disk.mounted())
            QSKIP("this process may not mount a small file system to fill");
        const QString data = disk.path() + QStringLiteral("/data");
        QVERIFY(ktr::test::writeFile(data + QStringLiteral("/settings.json"), "{\"s\":\"old\"}"));
        const QString zip = writeZip(QStringLiteral("big.zip"), {file("settings.json", "{\"s\":\"new\"}"),
                                                                 file("big.bin", incompressible(2 << 20))});
        const Run run = restore(zip, data);
        QVERIFY(!run.ok);
        QVERIFY2(run.error.startsWith(QStringLiteral("磁盘已满：「") + data + QStringLiteral("」")),
                 qPrintable(run.error));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")), QByteArray("{\"s\":\"old\"}"));
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/big.bin")));
    }

    void oneRunAtATimePerDataFolder()
    {
        const QString data = makeData();
        const QString zip =
            writeZip(QStringLiteral("locked.zip"), {file("settings.json", "{\"s\":\"new\",\"darkTheme\":true}")});
        ktr::test::LogCapture log;
        auto holder = std::make_unique<backupdetail::EngineLock>(QStringList{data}, nullptr);
        QVERIFY(holder->acquired());
        QFuture<Run> pending = QtConcurrent::run([&] { return restore(zip, data); });
        QTRY_VERIFY(log.contains(QStringLiteral("[backup] engine busy, waiting:")));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")),
                 QByteArray("{\"s\":\"old\",\"darkTheme\":false}"));
        QVERIFY(!pending.isFinished());
        holder.reset();
        const Run run = pending.result();
        QVERIFY2(run.ok, qPrintable(run.error));
        QCOMPARE(ktr::test::readFile(data + QStringLiteral("/settings.json")),
                 QByteArray("{\"s\":\"new\",\"darkTheme\":true}"));

        // A waiting run gives up when it is cancelled.
        holder = std::make_unique<backupdetail::EngineLock>(QStringList{data}, nullptr);
        std::atomic<bool> cancel{false};
        log.clear();
        QFuture<Run> waiting = QtConcurrent::run([&] { return restore(zip, data, {}, &cancel); });
        QTRY_VERIFY(log.contains(QStringLiteral("[backup] engine busy, waiting:")));
        cancel.store(true);
        const Run gaveUp = waiting.result();
        QVERIFY(!gaveUp.ok);
        QVERIFY(gaveUp.cancelled);
    }
};

KTR_TEST_MAIN(TestSnapshotRestore)
#include "tst_snapshotrestore.moc"
