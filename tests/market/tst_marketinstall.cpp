// Installing market packages: hostile packages are refused before anything is swapped in, a good one
// replaces the old version, the registry, launching, uninstalling and the desktop entry.
// The hostile-zip builder of the backup tests: exact names, types and stated sizes.
#include "../backup/backupfixture.h"
#include "desktopvalidate.h"
#include "market/appmarketdialog.h"
#include "market/marketfiles.h"
#include "market/marketinstall.h"
#include "model/shortcutfile.h"
#include "platform/launcher.h"
#include "platform/ziparchive.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/datafilebounds.h"
#include "ui/lang.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest/QtTest>

#include <sys/stat.h>

using backuptest::RawEntry;
using ktr::platform::ZipEntryInfo;

namespace {

// Tests the market package installer end to end through an AppMarketDialog. checkPackageEntries is
// first fed synthetic entry lists. Real zips and hand-built hostile zips are then installed with
// startExtract, waiting until the card stops being busy. Each test starts from a wiped app data
// folder and desktop folder, a fresh dialog with a recording stat reporter, a process ender that
// returns 0 and a recording launcher. The checks then read what is on disk: the app folder and its
// ".__new" and ".__old" siblings, file modes, the package file, the registry JSON and desktop
// entries, plus the reports and signals the dialog gave out. The registry checks cover reading,
// the size bound with its indented-or-compact choice, and the once-per-minute notice when a write
// fails.
const QByteArray kScript = "#!/bin/sh\necho hello\n";

// One call of the stat reporter set in init: the app id, the event ("install" or "uninstall") and
// a token, which an install must leave empty.
struct Report
{
    QString id, event, token;
};

// Launcher that records each startDetached call instead of starting anything. init installs it
// with setLauncher, so launch tests can count the calls and read the work folder and arguments.
class RecordingLauncher : public ktr::platform::Launcher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments, const QString& workDir) override
    {
        // Arguments are joined with single spaces, so a call with no arguments compares equal to
        // an empty string.
        calls.append({program, arguments.join(u' '), workDir});
        // Always reports success, so launchApp returning false can only come from the dialog's own
        // checks before the launcher is reached.
        return true;
    }
    // URLs are accepted and nothing is opened.
    bool openUrl(const QUrl&) override { return true; }
    struct Call
    {
        QString program, args, workDir;
    };
    QList<Call> calls;
};

// A zip of (name, data, mode) files written through the program's zip layer, so modes are real.
bool makeZip(const QString& path, const QList<std::tuple<QString, QByteArray, int>>& files)
{
    // Drops any earlier file at the path so the writer starts from nothing.
    QFile::remove(path);
    // Each file is staged as f0, f1, … in a fresh folder, so a zip name with slashes needs no
    // staging subfolders.
    const QString src = ktr::test::freshDir("zipsrc");
    ktr::platform::ZipWriter w;
    if (!w.open(path, nullptr))
        return false;
    int n = 0;
    for (const auto& [name, data, mode] : files) {
        const QString file = src + QStringLiteral("/f%1").arg(n++);
        // The mode is set on the staged file before it is added, so the zip layer has the
        // requested bits to record; any failure returns false.
        if (!ktr::test::writeFile(file, data) || ::chmod(QFile::encodeName(file).constData(), mode_t(mode)) != 0)
            return false;
        if (!w.addFile(name, file, {}, nullptr))
            return false;
    }
    // On an earlier failure the partly written zip is left at the path, and the caller's QVERIFY
    // fails.
    return w.finish(nullptr);
}

// Folder an app id installs into under the apps root; tests also probe its ".__new" and ".__old"
// siblings.
QString appDir(const QString& id = QStringLiteral("demo"))
{
    return marketfiles::appsRootDir() + u'/' + id;
}

} // namespace

// Qt Test class whose private slots each run once per data row, with init and cleanup around every
// run. The dialog is rebuilt per test, so rows, registry and timers never carry over from one test
// to the next.
class TestMarketInstall : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppMarketDialog> m_dlg;
    // Filled by the reporter lambda set in init; an empty list means the dialog reported nothing.
    QList<Report> m_reports;
    // Lives as long as the test object; cleanup unsets it from the platform before the next test
    // sets it again.
    RecordingLauncher m_launcher;

    // Returns a reference into the catalogue's list, so edits such as installedVersion change the
    // dialog's own row. The reference holds only until that list changes.
    MarketAppRow& addRow(const QString& id = QStringLiteral("demo"), const QString& launch = QStringLiteral("x.exe"))
    {
        MarketAppRow row;
        row.id = id;
        row.name = QStringLiteral("Demo");
        row.version = QStringLiteral("1.0");
        row.launch = launch;
        m_dlg->catalogue().rows.append(row);
        return m_dlg->catalogue().rows.last();
    }
    // Runs startExtract on the package and waits for the card to leave its busy state.
    MarketAppRow* install(const QString& package, const QString& id = QStringLiteral("demo"))
    {
        // The row must already exist (addRow first), since it is dereferenced without a check.
        MarketAppRow* row = m_dlg->catalogue().findRow(id);
        m_dlg->startExtract(*row, package);
        // Pumps events for up to 10 s while the extraction runs; on timeout it returns null, so
        // the caller's QVERIFY(row) fails.
        if (!QTest::qWaitFor([&] { return !m_dlg->catalogue().findRow(id)->installing; }, 10000))
            return nullptr;
        // Looked up again after the wait rather than reusing the pointer taken before it.
        return m_dlg->catalogue().findRow(id);
    }
    // A prior install: after a failed install old.exe must still read "old", and after a good one
    // it must be gone.
    void putOldVersion() { QVERIFY(ktr::test::writeFile(appDir() + "/old.exe", "old")); }

private Q_SLOTS:
    void init()
    {
        // Removes the registry and installed apps left by earlier tests.
        QDir(datadir::appDataDir()).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).removeRecursively();
        // The apps root is recreated after the wipe, so installs and appDir writes have a parent
        // folder.
        QDir().mkpath(marketfiles::appsRootDir());
        m_dlg = std::make_unique<AppMarketDialog>();
        m_reports.clear();
        m_dlg->setAppStatReporter([this](const QString& id, const QString& e, const QString& t) {
            m_reports.append({id, e, t});
        });
        // The ender receives the app folder (see uninstall); this default returns 0 and ends
        // nothing.
        m_dlg->setProcessEnder([](const QString&) { return 0; });
        m_launcher.calls.clear();
        ktr::platform::setLauncher(&m_launcher);
    }
    void cleanup()
    {
        m_dlg.reset();
        ktr::platform::setLauncher(nullptr);
        // Language 0 is restored because errorFollowsALaterLanguageSwitch switches to 1.
        Lang::setLanguage(0);
    }

    void limits_data()
    {
        QTest::addColumn<QList<ZipEntryInfo>>("entries");
        QTest::addColumn<bool>("ok");
        auto file = [](const QString& name, qint64 size, qint64 packed,
                       ZipEntryInfo::Type type = ZipEntryInfo::Type::File) {
            ZipEntryInfo e;
            e.name = name;
            e.size = size;
            e.compressedSize = packed;
            e.type = type;
            return e;
        };
        // 65535 entries pass and one more fails, so 65535 is the highest count accepted.
        QList<ZipEntryInfo> many(65535, file("a.exe", 0, 0));
        QTest::newRow("65535 entries") << many << true;
        many.append(file("b.exe", 0, 0));
        QTest::newRow("65536 entries") << many << false;
        // The ratio is size over compressed size: 1000000/1000 = 1000 is allowed, and 1000001/1000
        // is just past it.
        QTest::newRow("ratio 1000") << QList{file("a.exe", 1000000, 1000)} << true;
        QTest::newRow("ratio past 1000") << QList{file("a.exe", 1000001, 1000)} << false;
        // 2LL << 30 is 2 GiB, so two such entries total exactly 4 GiB and pass; one extra byte in
        // the second is refused.
        QTest::newRow("4 GiB in all") << QList{file("a", 2LL << 30, 2LL << 30), file("b", 2LL << 30, 2LL << 30)}
                                      << true;
        QTest::newRow("past 4 GiB") << QList{file("a", 2LL << 30, 2LL << 30), file("b", (2LL << 30) + 1, 2LL << 30)}
                                    << false;
        // Hard links, symlinks and devices are refused whatever their size; only files and folders
        // pass.
        QTest::newRow("hard link") << QList{file("a.exe", 0, 0, ZipEntryInfo::Type::HardLink)} << false;
        QTest::newRow("symlink") << QList{file("a.exe", 4, 4, ZipEntryInfo::Type::SymLink)} << false;
        QTest::newRow("device") << QList{file("a.exe", 0, 0, ZipEntryInfo::Type::Device)} << false;
        QTest::newRow("folder") << QList{file("sub/", 0, 0, ZipEntryInfo::Type::Directory)} << true;
        // A folder naming the root itself ("./") passes, but a file named "." fails because it
        // names no file.
        QTest::newRow("folder of nothing") << QList{file("./", 0, 0, ZipEntryInfo::Type::Directory)} << true;
        QTest::newRow("dot parts") << QList{file("./a/./b.exe", 1, 1)} << true;
        QTest::newRow("file of nothing") << QList{file(".", 1, 1)} << false;
        QTest::newRow("backslash root") << QList{file("\\x.exe", 1, 1)} << false;
        // Backslashes count as separators, so this climbs two levels out from one level in and is
        // refused.
        QTest::newRow("dotdot via backslash") << QList{file("a\\..\\..\\x.exe", 1, 1)} << false;
        // Unlike a restore, which passes over folder entries, a package may not even name a folder outside.
        QTest::newRow("folder outside") << QList{file("../", 0, 0, ZipEntryInfo::Type::Directory)} << false;
        // ".." is refused only as a whole path part; a name merely starting with two dots passes.
        QTest::newRow("two dots inside a name") << QList{file("a/..b.exe", 1, 1)} << true;
        QTest::newRow("drive") << QList{file("C:x.exe", 1, 1)} << false;
        // A NUL inside the name is refused.
        QTest::newRow("NUL") << QList{file(QStringLiteral("a") + QChar(0) + QStringLiteral(".exe"), 1, 1)} << false;
    }
    void limits()
    {
        QFETCH(QList<ZipEntryInfo>, entries);
        QFETCH(bool, ok);
        QString why;
        QCOMPARE(marketinstall::checkPackageEntries(entries, &why), ok);
        // `why` is filled exactly when the list is refused.
        QCOMPARE(why.isEmpty(), ok);
    }

    void hostilePackage_data()
    {
        QTest::addColumn<QList<RawEntry>>("entries");
        // RawEntry modes are full st_mode values: 0100000 is a regular file, 0120000 a symlink
        // whose data is its target, 0020000 a character device and 0010000 a fifo.
        const RawEntry good{"x.exe", kScript, 0100755};
        QTest::newRow("absolute") << QList{good, RawEntry{"/tmp/evil.exe", "x", 0100644}};
        QTest::newRow("dotdot") << QList{good, RawEntry{"../evil.exe", "x", 0100644}};
        QTest::newRow("escapes") << QList{good, RawEntry{"sub/../../evil.exe", "x", 0100644}};
        QTest::newRow("colon") << QList{good, RawEntry{"a:b.exe", "x", 0100644}};
        QTest::newRow("symlink") << QList{good, RawEntry{"lnk", "/etc", 0120777}};
        // The link itself would be refused anyway; the second entry tries to write through it to
        // outside the app folder.
        QTest::newRow("link then through it")
            << QList{RawEntry{"lnk", "/tmp", 0120777}, RawEntry{"lnk/x.exe", "x", 0100644}};
        QTest::newRow("device") << QList{good, RawEntry{"dev", "", 0020644}};
        QTest::newRow("fifo") << QList{good, RawEntry{"pipe", "", 0010644}};
        // Stated sizes of 3001 unpacked over 3 packed give a ratio of about 1000.3, just past the
        // 1000 bound.
        QTest::newRow("inflates past 1000x") << QList{good, RawEntry{"big.bin", "abc", 0100644, true, 3001, 3}};
        // 0xF0000000 + 0x20000000 = 0x110000000 bytes, which is past 4 GiB (0x100000000).
        QTest::newRow("past 4 GiB") << QList{good, RawEntry{"a.bin", "a", 0100644, true, 0xF0000000, 0xF0000000},
                                             RawEntry{"b.bin", "b", 0100644, true, 0x20000000, 0x20000000}};
        // An empty list stands for a file that starts with the zip signature but has no valid
        // structure.
        QTest::newRow("not a zip") << QList<RawEntry>{};
    }
    void hostilePackage()
    {
        QFETCH(QList<RawEntry>, entries);
        putOldVersion();
        // The registry is loaded from the wiped folder, so it starts empty and must stay that way.
        m_dlg->loadRegistry();
        addRow();
        const QString package = marketfiles::packageFilePath("demo");
        if (entries.isEmpty())
            QVERIFY(ktr::test::writeFile(package, "PK\3\4 not really"));
        else
            QVERIFY(ktr::test::writeFile(package, backuptest::rawZip(entries)));
        MarketAppRow* row = install(package);
        QVERIFY(row);
        // Every hostile package ends in the same generic extraction error rather than a per-cause
        // message.
        QCOMPARE(row->errorText.shown(), Lang::tr("解压失败"));
        QVERIFY(!row->extracting);
        // No staging folder is left behind, and the old version is untouched.
        QVERIFY(!QFileInfo::exists(appDir() + ".__new"));
        QCOMPARE(ktr::test::readFile(appDir() + "/old.exe"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(appDir() + "/x.exe"));
        // None of the escaping names reached the temp folder or the apps root.
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/evil.exe"));
        QVERIFY(!QFileInfo::exists(marketfiles::appsRootDir() + "/evil.exe"));
        // A package that failed to unpack is not kept outside the cache.
        QVERIFY(!QFileInfo::exists(package));
        // A refused install neither reports nor registers anything.
        QVERIFY(m_reports.isEmpty());
        QVERIFY(m_dlg->registry().isEmpty());
    }

    // A card's error is set in the language of the moment and must follow a later switch, like the rest of the
    // card does.
    void errorFollowsALaterLanguageSwitch_data()
    {
        // Each row gives the status line expected in language 0 and in language 1.
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("not a zip") << QList<RawEntry>{} << "解压失败"
                                   << "Extraction failed";
        QTest::newRow("no startup file") << QList{RawEntry{"bin/a.exe", kScript, 0100755}} << "包内缺少启动文件"
                                         << "The package has no startup file";
    }
    void errorFollowsALaterLanguageSwitch()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        addRow();
        const QString package = marketfiles::packageFilePath("demo");
        QVERIFY(ktr::test::writeFile(package, entries.isEmpty() ? QByteArray("PK\3\4 not really")
                                                                : backuptest::rawZip(entries)));
        MarketAppRow* row = install(package);
        QVERIFY(row);
        // Read before the switch: the error shows in the current language.
        QCOMPARE(m_dlg->statusLine(*row), zh);
        // Setting language 1 alone is not enough; notifyChanged lets the dialog re-render the
        // stored error in the new language.
        Lang::setLanguage(1);
        Lang::notifyChanged();
        QCOMPARE(m_dlg->statusLine(*m_dlg->catalogue().findRow("demo")), en);
        // A failed card offers a retry as its main button.
        QCOMPARE(m_dlg->mainButtonCaption(*m_dlg->catalogue().findRow("demo")), QStringLiteral("Retry"));
    }

    // A real zip with more than 65535 entries needs a zip64 directory, so this checks the count
    // limit on an archive the zip layer can actually open.
    void tooManyEntries()
    {
        // Real zip64 directory with 65,536 entries, written by the zip layer.
        const QString package = marketfiles::packageFilePath("demo");
        {
            ktr::platform::ZipWriter w;
            QVERIFY(w.open(package, nullptr));
            // Empty entries keep the file small; only their number matters.
            for (int i = 0; i < 65536; ++i)
                QVERIFY(
                    w.addData(QStringLiteral("f%1.exe").arg(i), QByteArray(), QDateTime::currentDateTime(), nullptr));
            QVERIFY(w.finish(nullptr));
        }
        addRow();
        MarketAppRow* row = install(package);
        QVERIFY(row);
        QCOMPARE(row->errorText.shown(), Lang::tr("解压失败"));
        // With no prior version there is no app folder before the install, and none is made by the
        // failed one.
        QVERIFY(!QFileInfo::exists(appDir()));
        QVERIFY(!QFileInfo::exists(appDir() + ".__new"));
    }

    // The entries' modes as packed: execute bits survive, nothing writable by others and nothing set-id does.
    void installReplacesOldVersion_data()
    {
        // The rows show the rule: the on-disk mode is the packed mode with write for group and
        // others, set-uid, set-gid and sticky dropped, e.g. 06755 becomes 0755 and 0664 becomes
        // 0644.
        QTest::addColumn<int>("exeMode"); // as packed
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<int>("exeOnDisk"); // as unpacked
        QTest::addColumn<int>("dataOnDisk");
        QTest::newRow("plain modes") << 0755 << 0644 << 0755 << 0644;
        QTest::newRow("world-writable") << 0777 << 0666 << 0755 << 0644;
        QTest::newRow("set-uid and set-gid") << 06755 << 02644 << 0755 << 0644;
        QTest::newRow("sticky, group-writable") << 01775 << 0664 << 0755 << 0644;
    }
    void installReplacesOldVersion()
    {
        QFETCH(int, exeMode);
        QFETCH(int, dataMode);
        QFETCH(int, exeOnDisk);
        QFETCH(int, dataOnDisk);
        putOldVersion();
        addRow();
        QSignalSpy toPanel(m_dlg.get(), &AppMarketDialog::addToPanelRequested);
        const QString package = marketfiles::packageFilePath("demo");
        // Only the plain row goes through makeZip; the others need bits beyond what that writer
        // stores.
        if (exeMode == 0755 && dataMode == 0644) {
            QVERIFY(makeZip(package, {{"x.exe", kScript, 0755}, {"lib/data.txt", "d", 0644}}));
        } else {
            // Modes beyond what our own zip writer stores: written by hand, as another tool would.
            QVERIFY(ktr::test::writeFile(
                package, backuptest::rawZip({RawEntry{"x.exe", kScript, quint32(0100000 | exeMode)},
                                             RawEntry{"lib/data.txt", "d", quint32(0100000 | dataMode)}})));
        }
        MarketAppRow* row = install(package);
        QVERIFY(row);
        // An empty shown error means the install succeeded.
        QCOMPARE(row->errorText.shown(), QString());
        QCOMPARE(row->installedVersion, QStringLiteral("1.0"));
        QCOMPARE(row->installedSize, qint64(kScript.size()));
        // The old version's file is gone, and neither sibling folder used during the swap remains.
        QVERIFY(!QFileInfo::exists(appDir() + "/old.exe"));
        QVERIFY(!QFileInfo::exists(appDir() + ".__old"));
        QVERIFY(!QFileInfo::exists(appDir() + ".__new"));
        QCOMPARE(ktr::test::readFile(appDir() + "/lib/data.txt"), QByteArray("d"));
        // The execute bit survives, and nothing more than asked for.
        const QFileInfo exe(appDir() + "/x.exe");
        QVERIFY(exe.permissions() & QFile::ExeOwner);
        QVERIFY(!(QFileInfo(appDir() + "/lib/data.txt").permissions() & QFile::ExeOwner));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(appDir() + "/x.exe").constData(), &st), 0);
        // Compares all twelve permission bits, so both dropped and kept bits are checked.
        QCOMPARE(int(st.st_mode & 07777), exeOnDisk);
        QCOMPARE(::stat(QFile::encodeName(appDir() + "/lib/data.txt").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), dataOnDisk);
        // Registry, usage report without token, hand-over to the panel.
        QCOMPARE(marketinstall::readAppsRegistry(marketinstall::appsRegistryPath()).value("demo").launch,
                 QStringLiteral("x.exe"));
        QCOMPARE(marketinstall::readAppsRegistry(marketinstall::appsRegistryPath()).value("demo").version,
                 QStringLiteral("1.0"));
        // Exactly one "install" report, with an empty token.
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].event, QStringLiteral("install"));
        QCOMPARE(m_reports[0].token, QString());
        // The panel gets the row's display name and the absolute path of the launch file.
        QCOMPARE(toPanel.count(), 1);
        QCOMPARE(toPanel[0][0].toString(), QStringLiteral("Demo"));
        QCOMPARE(toPanel[0][1].toString(), appDir() + "/x.exe");
        // The package went into the cache.
        QVERIFY(!QFileInfo::exists(package));
        const QString entry = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/Demo.desktop";
        // The desktop entry is recognised as the market's own and is executable for owner and
        // others.
        QVERIFY(marketinstall::isOwnDesktopEntry(entry));
        QCOMPARE(QFileInfo(entry).permissions() & (QFile::ExeOwner | QFile::ExeOther),
                 QFile::ExeOwner | QFile::ExeOther);
    }

    void launchNameFallback_data()
    {
        QTest::addColumn<QString>("launch");
        QTest::addColumn<QList<QString>>("files");
        QTest::addColumn<QString>("expected");
        // With no launch name, a file in the top folder is chosen first by name ignoring case, so
        // "A.exe" wins over "b.exe".
        QTest::newRow("first by name, any case") << QString() << QList<QString>{"b.exe", "A.exe"} << "A.exe";
        // A named launch file that is absent falls back to the top-level file that is present.
        QTest::newRow("named file missing") << "gone.exe" << QList<QString>{"z.exe"} << "z.exe";
        // Files only in subfolders give no launch file, so the install fails.
        QTest::newRow("only in a subfolder") << QString() << QList<QString>{"bin/a.exe"} << QString();
    }
    void launchNameFallback()
    {
        QFETCH(QString, launch);
        QFETCH(QList<QString>, files);
        QFETCH(QString, expected);
        putOldVersion();
        addRow("demo", launch);
        QList<std::tuple<QString, QByteArray, int>> zipFiles;
        for (const QString& f : files)
            zipFiles.append({f, kScript, 0755});
        QVERIFY(makeZip(marketfiles::packageFilePath("demo"), zipFiles));
        MarketAppRow* row = install(marketfiles::packageFilePath("demo"));
        QVERIFY(row);
        // Without a launch file the install fails before the swap: the old version stays and no
        // ".__old" exists.
        if (expected.isEmpty()) {
            QCOMPARE(row->errorText.shown(), Lang::tr("包内缺少启动文件"));
            QCOMPARE(ktr::test::readFile(appDir() + "/old.exe"), QByteArray("old"));
            QVERIFY(!QFileInfo::exists(appDir() + ".__old"));
        } else {
            QCOMPARE(row->errorText.shown(), QString());
            QCOMPARE(row->launch, expected);
        }
    }

    void deadline()
    {
        QVERIFY(makeZip(marketfiles::packageFilePath("demo"), {{"x.exe", kScript, 0755}}));
        const QString dest = ktr::test::freshDir("dest");
        QString why;
        // A deadline of 0 ms times out at once.
        QCOMPARE(marketinstall::extractPackage(marketfiles::packageFilePath("demo"), dest, nullptr, 0, &why),
                 ExtractResult::TimedOut);
        const std::atomic<bool> abandon{true};
        // With the abandon flag already set, extractPackage reports TimedOut even with 60 s to
        // spare.
        QCOMPARE(marketinstall::extractPackage(marketfiles::packageFilePath("demo"), dest, &abandon, 60000, &why),
                 ExtractResult::TimedOut);
        // In the window: the run ends like a killed extraction, the package stays for the next try.
        addRow();
        // A zero deadline in the dialog makes the run end as timed out.
        m_dlg->setExtractDeadlineMs(0);
        MarketAppRow* row = install(marketfiles::packageFilePath("demo"));
        QVERIFY(row);
        QCOMPARE(row->errorText.shown(), Lang::tr("解压超时，请稍后重试"));
        // Unlike a failed unpack, a timeout keeps the package so the next try needs no new
        // download.
        QVERIFY(QFileInfo::exists(marketfiles::packageFilePath("demo")));
        QVERIFY(!QFileInfo::exists(appDir() + ".__new"));
        QVERIFY(!QFileInfo::exists(appDir()));
    }

    void cancelledRunCleansUp()
    {
        addRow();
        QVERIFY(makeZip(marketfiles::packageFilePath("demo"), {{"x.exe", kScript, 0755}}));
        MarketAppRow* row = m_dlg->catalogue().findRow("demo");
        m_dlg->startExtract(*row, marketfiles::packageFilePath("demo"));
        // Cancelling during extraction does not end the run at once; the card stays busy until it
        // finishes.
        m_dlg->catalogue().cancelDownload(*row);
        QVERIFY(row->installing); // busy until the run ends
        QTRY_VERIFY(!m_dlg->catalogue().findRow("demo")->installing);
        row = m_dlg->catalogue().findRow("demo");
        // A cancelled run shows no error, installs nothing and reports nothing.
        QCOMPARE(row->errorText.shown(), QString());
        QCOMPARE(row->installedVersion, QString());
        QVERIFY(!QFileInfo::exists(appDir()));
        QVERIFY(!QFileInfo::exists(appDir() + ".__new"));
        QVERIFY(m_reports.isEmpty());
    }

    void launch_data()
    {
        QTest::addColumn<QString>("launch");
        QTest::addColumn<bool>("started");
        QTest::newRow("plain") << "x.exe" << true;
        // A launch name with a folder part is refused even though sub/x.exe exists.
        QTest::newRow("folder part") << "sub/x.exe" << false;
        QTest::newRow("dotdot") << "..x.exe" << false;
        // out.exe links into another app's folder and is refused; in.exe links to x.exe in its own
        // folder and is started.
        QTest::newRow("link outside") << "out.exe" << false;
        QTest::newRow("link inside") << "in.exe" << true;
        // A launch file that does not exist is refused.
        QTest::newRow("missing") << "gone.exe" << false;
    }
    void launch()
    {
        QFETCH(QString, launch);
        QFETCH(bool, started);
        QVERIFY(ktr::test::writeFile(appDir() + "/x.exe", kScript));
        QVERIFY(ktr::test::writeFile(appDir() + "/sub/x.exe", kScript));
        QVERIFY(ktr::test::writeFile(marketfiles::appsRootDir() + "/other/evil.exe", kScript));
        // QFile::link takes the target first and the link name second.
        QVERIFY(QFile::link(marketfiles::appsRootDir() + "/other/evil.exe", appDir() + "/out.exe"));
        QVERIFY(QFile::link(appDir() + "/x.exe", appDir() + "/in.exe"));
        // Registry written with the apps root and one entry mapping "demo" to version "1.0" and
        // the row's launch name.
        QVERIFY(marketinstall::writeAppsRegistry(marketinstall::appsRegistryPath(), marketfiles::appsRootDir(),
                                                 {{"demo", {"1.0", launch}}}, nullptr));
        m_dlg->loadRegistry();
        QCOMPARE(m_dlg->launchApp("demo"), started);
        QCOMPARE(m_launcher.calls.size(), started ? 1 : 0);
        if (started) {
            // The program starts in the app's absolute folder, with no arguments.
            QCOMPARE(m_launcher.calls[0].workDir, QFileInfo(appDir()).absoluteFilePath());
            QCOMPARE(m_launcher.calls[0].args, QString());
        }
        // Launching is not reported.
        QVERIFY(m_reports.isEmpty());
    }

    void uninstall()
    {
        QVERIFY(ktr::test::writeFile(appDir() + "/x.exe", kScript));
        QVERIFY(marketinstall::writeAppsRegistry(marketinstall::appsRegistryPath(), marketfiles::appsRootDir(),
                                                 {{"demo", {"1.0", "x.exe"}}}, nullptr));
        m_dlg->loadRegistry();
        MarketAppRow& row = addRow();
        row.installedVersion = "1.0";
        QStringList order;
        // Records each call of the ender and whether the app folder still existed at that moment.
        m_dlg->setProcessEnder([&](const QString& dir) {
            order << "end:" + dir + (QFileInfo::exists(dir) ? ":present" : ":gone");
            return 1;
        });
        QVERIFY(marketinstall::createDesktopShortcut(appDir() + "/x.exe", appDir(), "Demo", QString()));
        const QString foreign = marketinstall::desktopFolder() + "/Other.desktop";
        // A foreign entry with the same Name must survive: only the market's own entry is removed.
        QVERIFY(ktr::test::writeFile(foreign, "[Desktop Entry]\nName=Demo\n"));
        QSignalSpy gone(m_dlg.get(), &AppMarketDialog::appUninstalled);
        m_dlg->uninstallApp(row);
        QVERIFY(!QFileInfo::exists(marketinstall::desktopFolder() + "/Demo.desktop"));
        QVERIFY(QFileInfo::exists(foreign));
        // The ender is called exactly once, with the app folder, before that folder is deleted.
        QCOMPARE(order, QStringList{"end:" + appDir() + ":present"});
        QVERIFY(!QFileInfo::exists(appDir()));
        QVERIFY(!marketinstall::readAppsRegistry(marketinstall::appsRegistryPath()).contains("demo"));
        QCOMPARE(m_dlg->catalogue().findRow("demo")->installedVersion, QString());
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].event, QStringLiteral("uninstall"));
        QCOMPARE(gone.count(), 1);
        QCOMPARE(gone[0][0].toString(), QStringLiteral("demo"));
        // The entry it removed, for the panel items collected from it.
        QCOMPARE(gone[0][2].toString(), marketinstall::desktopFolder() + "/Demo.desktop");
    }

    void uninstallThatCannotDelete()
    {
        QVERIFY(ktr::test::writeFile(appDir() + "/x.exe", kScript));
        QVERIFY(marketinstall::writeAppsRegistry(marketinstall::appsRegistryPath(), marketfiles::appsRootDir(),
                                                 {{"demo", {"1.0", "x.exe"}}}, nullptr));
        m_dlg->loadRegistry();
        MarketAppRow& row = addRow();
        row.installedVersion = "1.0";
        // A tree remover that always fails makes deletion of the app folder fail.
        m_dlg->setTreeRemover([](const QString&) { return false; });
        QSignalSpy gone(m_dlg.get(), &AppMarketDialog::appUninstalled);
        m_dlg->uninstallApp(row);
        MarketAppRow* r = m_dlg->catalogue().findRow("demo");
        // When the files cannot be deleted the uninstall is undone: the version, the in-memory and
        // on-disk registry stay, and nothing is reported or signalled.
        QCOMPARE(r->errorText.shown(), Lang::tr("卸载失败：应用文件无法删除，请关闭该应用后重试"));
        QCOMPARE(r->installedVersion, QStringLiteral("1.0"));
        QVERIFY(m_dlg->registry().contains("demo"));
        QVERIFY(marketinstall::readAppsRegistry(marketinstall::appsRegistryPath()).contains("demo"));
        QVERIFY(m_reports.isEmpty());
        QCOMPARE(gone.count(), 0);
    }

    void registry()
    {
        const QString path = marketinstall::appsRegistryPath();
        // "a" appears twice and the later entry wins, launch included, so its launch is empty; "b"
        // has only an id yet still counts, giving two apps.
        QVERIFY(ktr::test::writeFile(path, R"({"installed":[{"id":"a","version":"1","launch":"a.exe"},)"
                                           R"({"id":"a","version":"2"},{"id":"b"}]})"));
        const auto apps = marketinstall::readAppsRegistry(path);
        QCOMPARE(apps.size(), 2);
        QCOMPARE(apps.value("a").version, QStringLiteral("2"));
        QCOMPARE(apps.value("a").launch, QString());
        QVERIFY(ktr::test::writeFile(path, "{not json"));
        // Unparseable JSON reads as an empty registry.
        QVERIFY(marketinstall::readAppsRegistry(path).isEmpty());
        QVERIFY(marketinstall::writeAppsRegistry(path, "/data/apps", {{"c", {"3", "c.exe"}}}, nullptr));
        const QByteArray text = ktr::test::readFile(path);
        // The written file is indented with four spaces.
        QVERIFY(text.contains("    \"installed\""));
        // In each entry "dir" comes before "id".
        QVERIFY(text.indexOf("\"dir\"") < text.indexOf("\"id\""));
        // dir is the given root joined with the id.
        QVERIFY(text.contains("/data/apps/c"));
        QCOMPARE(marketinstall::readAppsRegistry(path).value("c").launch, QStringLiteral("c.exe"));
    }

    // What the market writes, it reads back: indented while that is within what it reads, compact where only that
    // is, and nothing (the old list kept) where neither is.
    void registryStaysWithinWhatTheMarketReads_data()
    {
        // form picks which serialisation is sized to the bound; offset is how many bytes past the
        // bound that form ends up.
        QTest::addColumn<int>("form");        // 0: the indented file sized, 1: the compact one
        QTest::addColumn<int>("offset");      // bytes over the bound
        QTest::addColumn<QString>("written"); // "indented", "compact" or "" (refused)
        QTest::newRow("indented one byte under") << 0 << -1 << "indented";
        QTest::newRow("indented at the bound") << 0 << 0 << "indented";
        QTest::newRow("indented one byte over") << 0 << 1 << "compact";
        QTest::newRow("compact at the bound") << 1 << 0 << "compact";
        QTest::newRow("compact one byte over") << 1 << 1 << "";
    }
    void registryStaysWithinWhatTheMarketReads()
    {
        QFETCH(int, form);
        QFETCH(int, offset);
        QFETCH(QString, written);
        const qint64 cap = datafilebounds::readerBound(DataFile::AppsRegistry);
        const QString path =
            ktr::test::freshDir(QStringLiteral("registryBound")) + QStringLiteral("/apps_registry.json");
        // big's launch is pad 'x' characters, which need no JSON escaping, so each pad step adds
        // one byte to either form.
        const auto apps = [](qint64 pad) {
            return QHash<QString, MarketInstalledApp>{{"small", {"1", "s.exe"}},
                                                      {"big", {"2", QString(qsizetype(pad), QLatin1Char('x'))}}};
        };
        QVERIFY(marketinstall::writeAppsRegistry(path, "/data/apps", apps(0), nullptr));
        const QByteArray old = ktr::test::readFile(path);
        const QJsonDocument bare = QJsonDocument::fromJson(old);
        // The pad-0 file is re-serialised in the chosen form to measure it, so apps(pad) makes
        // that form exactly cap + offset bytes. For example, with cap 1000, a 200-byte compact
        // form and offset 1, pad is 801 and compact comes to 1001.
        const qint64 pad =
            cap + offset - bare.toJson(form == 0 ? QJsonDocument::Indented : QJsonDocument::Compact).size();
        QString why;
        // The write fails only when even the compact form is over the bound.
        QCOMPARE(marketinstall::writeAppsRegistry(path, "/data/apps", apps(pad), &why), !written.isEmpty());
        const QByteArray text = ktr::test::readFile(path);
        const auto read = marketinstall::readAppsRegistry(path);
        if (written.isEmpty()) {
            QCOMPARE(why, QStringLiteral("not written: over the %1 bytes the market reads").arg(cap));
            // A refused write leaves the earlier file, in which big's launch is still empty.
            QCOMPARE(text, old); // the old list stays
            QCOMPARE(read.value("big").launch, QString());
            return;
        }
        // A line break followed by four spaces and a quote marks the indented form.
        QCOMPARE(text.contains("\n    \""), written == QLatin1String("indented"));
        QVERIFY2(text.size() <= cap, qPrintable(QString::number(text.size())));
        // The exact size is checked only when the form written is the one that was sized.
        if (written == QLatin1String(form == 0 ? "indented" : "compact"))
            QCOMPARE(qint64(text.size()), cap + offset);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.value("big").launch.size(), pad);
    }

    void registryWriteNoticeOncePerMinute()
    {
        // A folder where the file should be makes every write fail.
        QVERIFY(QDir().mkpath(marketinstall::appsRegistryPath() + "/blocked"));
        // Milliseconds on a fake clock the dialog reads through setNowFunction.
        qint64 now = 1000000;
        m_dlg->setNowFunction([&] { return now; });
        const QString notice = QStringLiteral("已安装应用清单无法写入，重启后可能显示为未安装");
        m_dlg->saveRegistry();
        QCOMPARE(m_dlg->noticeText(), notice);
        // Its timer clears it (made on first use: the one timer that is not the 50 ms repaint).
        QTimer* timer = nullptr;
        // The notice timer is told apart by interval: every other timer the dialog owns repaints
        // every 50 ms.
        for (QTimer* t : m_dlg->findChildren<QTimer*>()) {
            if (t->interval() != 50)
                timer = t;
        }
        QVERIFY(timer);
        // Restarting with 0 ms fires it on the next event-loop turn instead of waiting.
        timer->start(0);
        QTRY_VERIFY(m_dlg->noticeText().isEmpty());
        // 59999 ms after the first notice, another failed write shows nothing; at 60000 ms it
        // shows again.
        now += 59999;
        m_dlg->saveRegistry();
        QVERIFY(m_dlg->noticeText().isEmpty());
        now += 1;
        m_dlg->saveRegistry();
        QCOMPARE(m_dlg->noticeText(), notice);
        // The blocking folder is removed so later tests can write the registry.
        QDir(marketinstall::appsRegistryPath()).removeRecursively();
    }

    void desktopEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // "/" and ":" in a name become "_" in the file name.
        QTest::newRow("unsafe characters") << "a/b:c"
                                           << "a_b_c.desktop";
        // A blank name falls back to the translated default app name.
        QTest::newRow("only spaces") << "   " << Lang::tr("应用") + ".desktop";
        // Line breaks become "_", so the name cannot add an Exec line to the entry.
        QTest::newRow("line breaks") << "Evil\nExec=rm -rf ~\r"
                                     << "Evil_Exec=rm -rf ~_.desktop";
    }
    void desktopEntry()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // Space, quotes, "$" and "%" all need quoting or escaping in an Exec line.
        const QString program = marketfiles::appsRootDir() + "/my app/x \"1\" $HOME %f.exe";
        QVERIFY(ktr::test::writeFile(program, kScript));
        QVERIFY(marketinstall::createDesktopShortcut(program, marketfiles::appsRootDir() + "/my app", name, program));
        const QString path = marketinstall::desktopFolder() + u'/' + file;
        const QStringList lines = QString::fromUtf8(ktr::test::readFile(path)).split(u'\n');
        // Quoted per the Desktop Entry rules, then string-escaped: the launcher gets the path back whole.
        QVERIFY(lines.contains(QStringLiteral("Exec=\"") + marketfiles::appsRootDir() +
                               QStringLiteral("/my app/x \\\\\"1\\\\\" \\\\$HOME %%f.exe\"")));
        ShortcutInfo info;
        // Reading the entry back gives the exact program path.
        QVERIFY(shortcutfile::readShortcut(path, &info));
        QCOMPARE(info.target, program);
        QVERIFY(lines.contains("Path=" + marketfiles::appsRootDir() + "/my app"));
        for (const QString& l : lines)
            QVERIFY2(!l.startsWith("Exec=rm"), qPrintable(l));
        // The sanitised name gives exactly one Name line.
        QCOMPARE(lines.filter(QRegularExpression("^Name=")).size(), 1);
        QCOMPARE(ktr::test::desktopEntryProblems(path), QString());
    }

    void desktopEntryKeepsForeignFile()
    {
        const QString program = marketfiles::appsRootDir() + "/x.exe";
        QVERIFY(ktr::test::writeFile(program, kScript));
        const QString path = marketinstall::desktopFolder() + "/Demo.desktop";
        QVERIFY(ktr::test::writeFile(path, "[Desktop Entry]\nName=Mine\n"));
        // A foreign file with the target name is neither overwritten nor replaced; the call
        // returns false.
        QVERIFY(!marketinstall::createDesktopShortcut(program, QString(), "Demo", program));
        QCOMPARE(ktr::test::readFile(path), QByteArray("[Desktop Entry]\nName=Mine\n"));
        QFile::remove(path);
        // With the file gone the entry is created, and a second call replaces it as the market's
        // own.
        QVERIFY(marketinstall::createDesktopShortcut(program, QString(), "Demo", program));
        // Our own entry is replaced on a reinstall.
        QVERIFY(marketinstall::createDesktopShortcut(program, QString(), "Demo", program));
        // A program that does not exist gets no entry.
        QVERIFY(!marketinstall::createDesktopShortcut(marketfiles::appsRootDir() + "/gone.exe", QString(), "Gone",
                                                      QString()));
    }
};

KTR_TEST_MAIN(TestMarketInstall)
#include "tst_marketinstall.moc"
