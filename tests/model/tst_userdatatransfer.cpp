/*
 * Tests the export and import of a user's data folder (layout, settings and market registry)
 * through the userdatatransfer functions. Each test builds its own folder with StoreHarness and
 * checks the files on disk afterwards. Export is checked for the keys it writes, the login file it
 * leaves out, how it fails and how it keeps its output within what the import reads. Import is
 * checked for confirm, then write, then reload; for refusals and rollbacks that leave the files as
 * before; for keeping this computer's folders; and for moving paths that pointed into the
 * exporting folder.
 */
#include "logcapture.h"
#include "model/layoutfile.h"
#include "model/settingsfile.h"
#include "model/userdatatransfer.h"
#include "storeharness.h"
#include "ui/datafilebounds.h"
#include "ui/lang.h"
#include "ui/savefile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using ktr::test::freshDir;
using ktr::test::LogCapture;
using ktr::test::readFile;
using ktr::test::StoreHarness;
using ktr::test::writeFile;
using Status = ImportOutcome::Status;

// Registers the status enum with Qt's meta-type system so it can be a column type in QTest data
// tables, as failedWriteRollsBack_data uses it.
Q_DECLARE_METATYPE(ImportOutcome::Status)

namespace {

// The message a successful import reports in language 0; kImportedEnglish below is the same text
// in language 1, for tests that switch language.
const QString kImported =
    QStringLiteral("数据已导入并生效。本机的备份目录、上次备份时间与录屏目录已保留，未被导入文件中的设置替换。");
const QString kImportedEnglish =
    QStringLiteral("Data imported and applied. This computer's backup folder, last backup time and recording folder "
                   "were kept, not replaced by the imported file's settings.");
// A minimal registry with one installed entry whose dir "d" is relative, so it lies under no data
// folder; tests compare the registry file byte for byte against it to show an import left it
// alone.
const QByteArray kRegistry = R"({"installed": [{"id": "demo", "version": "1.2", "launch": "demo", "dir": "d"}]})";
// Login data written beside the other files: the export test checks its token never reaches a
// backup, and the round trip checks the import leaves the file untouched.
const QByteArray kAuth = R"({"token": "secret-token-42", "user": "someone"})";

// Two groups, one with a single item and one with none, so a layout round trip covers an item's
// fields and an empty group alike.
QList<Group> sampleGroups()
{
    Item item;
    item.path = QStringLiteral("/usr/bin/tool");
    item.name = QStringLiteral("工具");
    item.args = QStringLiteral("--x");
    return {Group{QStringLiteral("常用"), {item}}, Group{QStringLiteral("空"), {}}};
}

// A data folder holding a layout, settings, the market's registry and a login file.
struct DataFolder
{
    // The paths come from the harness's store, so every file lands in the harness's own folder.
    // The constructor writes all four files, giving each test a full folder with iconSize 70 and a
    // 640 by 480 window size.
    explicit DataFolder(const QString& name) : h(name), paths(userdatatransfer::userDataPaths(*h.store))
    {
        AppSettings settings;
        settings.iconSize = 70;
        h.store->saveLayout(sampleGroups());
        h.store->saveSettings(settings, QSize(640, 480));
        writeFile(paths.registry, kRegistry);
        writeFile(h.dir + QStringLiteral("/auth.json"), kAuth);
    }
    // Always layout, settings, registry in that order: tests compare this list before and after to
    // show nothing changed, and index 1 and 2 pick settings and registry.
    QList<QByteArray> files() const
    {
        return {readFile(paths.layout), readFile(paths.settings), readFile(paths.registry)};
    }
    // h must stay declared before paths: members are initialised in declaration order, and paths
    // is built from h.store in the constructor.
    StoreHarness h;
    UserDataPaths paths;
};

// Builds a backup as another program might write it: app, version and layout always; settings and
// registry only when given. Undefined as the default marks a part left out, so a test can still
// pass values of the wrong type, such as an array. The result is indented JSON.
QByteArray backupBytes(const QJsonObject& layout, const QJsonValue& settings = QJsonValue::Undefined,
                       const QJsonValue& registry = QJsonValue::Undefined)
{
    QJsonObject o{{"app", "KestrunePanel"}, {"version", "1.0.0"}, {"layout", layout}};
    if (!settings.isUndefined())
        o.insert("settings", settings);
    if (!registry.isUndefined())
        o.insert("registry", registry);
    return QJsonDocument(o).toJson();
}

// One empty group with a name unlike sampleGroups, so an imported layout can be told apart from
// the one the folder started with.
QJsonObject otherLayout()
{
    return QJsonObject{{"groups", QJsonArray{QJsonObject{{"name", "导入的"}, {"items", QJsonArray{}}}}}};
}

// Counts the calls of the two hooks; the question is answered with `answer`.
struct Hooks
{
    // answer is what confirm returns: false means the user declined, and the import must then
    // neither write nor call reload.
    explicit Hooks(bool answer = true)
    {
        // Captures this, so the counters belong to the object that made the hooks; a Hooks object
        // must outlive any import call given its hooks.
        hooks.confirm = [this, answer] {
            ++asked;
            return answer;
        };
        hooks.reload = [this] { ++reloaded; };
    }
    ImportHooks hooks;
    int asked = 0;
    int reloaded = 0;
};

} // namespace

// Each private slot is a test that Qt runs in turn; a slot ending in _data supplies the rows for
// the test of the same name.
class TestUserDataTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test, so each one starts in language 0 whatever an earlier test switched
    // to.
    void init() { Lang::setLanguage(0); }

    void exportHoldsTheThreeFilesAndNoLogin()
    {
        DataFolder d(QStringLiteral("export"));
        const QString target = freshDir(QStringLiteral("exportTarget")) + QStringLiteral("/backup.json");
        // A fixed time rather than the clock, so exportedAt can be compared exactly.
        const QDateTime at(QDate(2024, 5, 1), QTime(9, 30, 5));
        LogCapture log;
        const ExportOutcome r = userdatatransfer::exportUserData(target, d.paths, at);
        QVERIFY(r.ok);
        QCOMPARE(r.toastKind, Toast::Info);
        QCOMPARE(r.message, QStringLiteral("已导出到 ") + QDir::toNativeSeparators(target));
        QVERIFY(log.contains(QStringLiteral("user data exported -> ") + target));

        const QByteArray bytes = readFile(target);
        // The login token must not appear anywhere in the written bytes, not just under some key.
        QVERIFY(!bytes.contains("secret-token-42"));
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        // QJsonObject::keys returns keys sorted, so this list is alphabetical; comparing the whole
        // list also shows no extra key was written.
        QCOMPARE(o.keys(), (QStringList{"app", "dataDir", "exportedAt", "layout", "registry", "settings", "version"}));
        // dataDir records the cleaned path of the exporting folder; the import uses it to move
        // paths into its own folder, as pathsIntoTheExportingDataFolderAreTakenOver checks.
        QCOMPARE(o.value("dataDir").toString(), QDir::cleanPath(d.h.dir));
        QCOMPARE(o.value("app").toString(), QStringLiteral("KestrunePanel"));
        QCOMPARE(o.value("version").toString(), userdatatransfer::backupVersionString());
        QCOMPARE(o.value("exportedAt").toString(), at.toString(Qt::ISODate));
        QCOMPARE(o.value("layout").toObject(), layoutfile::layoutToJson(sampleGroups()));
        QCOMPARE(o.value("settings").toObject().value("iconSize").toInt(), 70);
        QCOMPARE(o.value("registry").toObject(), QJsonDocument::fromJson(kRegistry).object());

        // The suggested path joins the given folder with a fixed name and the date as yyyyMMdd: 1
        // May 2024 gives 20240501.
        QCOMPARE(userdatatransfer::suggestedBackupPath(QStringLiteral("/desk"), QDate(2024, 5, 1)),
                 QStringLiteral("/desk/青岚舟面板备份_20240501.json"));
    }

    // A removed layout, unparsable settings and a registry that parses but as an array: each
    // becomes an empty object, and the export still succeeds.
    void exportOfMissingOrDamagedFilesHoldsEmptyObjects()
    {
        DataFolder d(QStringLiteral("exportEmpty"));
        QFile::remove(d.paths.layout);
        writeFile(d.paths.settings, "{broken");
        writeFile(d.paths.registry, "[1, 2]");
        const QString target = freshDir(QStringLiteral("exportEmptyTarget")) + QStringLiteral("/b.json");
        QVERIFY(userdatatransfer::exportUserData(target, d.paths, QDateTime::currentDateTime()).ok);
        const QJsonObject o = QJsonDocument::fromJson(readFile(target)).object();
        for (const char* key : {"layout", "settings", "registry"}) {
            QVERIFY2(o.value(key).isObject(), key);
            QVERIFY2(o.value(key).toObject().isEmpty(), key);
        }
    }

    void exportFailureLeavesNoFile_data()
    {
        // Two ways the write must fail: a parent path that is a regular file, and a folder already
        // standing at the target.
        QTest::addColumn<QString>("kind");
        QTest::newRow("below a regular file") << "belowFile";
        QTest::newRow("a folder at the target") << "folder";
    }
    void exportFailureLeavesNoFile()
    {
        QFETCH(QString, kind);
        DataFolder d(QStringLiteral("exportFail"));
        const QString dir = freshDir(QStringLiteral("exportFailTarget"));
        QString target;
        if (kind == QLatin1String("belowFile")) {
            writeFile(dir + QStringLiteral("/plain"), "x");
            target = dir + QStringLiteral("/plain/backup.json");
        } else {
            target = dir + QStringLiteral("/backup.json");
            // mkpath makes the target itself a directory, so opening it as a file fails.
            QVERIFY(QDir().mkpath(target));
        }
        const ExportOutcome r = userdatatransfer::exportUserData(target, d.paths, QDateTime::currentDateTime());
        QVERIFY(!r.ok);
        QCOMPARE(r.toastKind, Toast::Error);
        QCOMPARE(r.message, QStringLiteral("导出失败：无法写入文件"));
        // In the belowFile row, only the blocking file "plain" stays in the folder; in the folder
        // row, no file does. Either way, no temporary or partial file is left behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), kind == QLatin1String("belowFile") ? 1 : 0);
    }

    // What the export writes, the import takes: indented while that is within what the import reads, compact where
    // only that is, and nothing (at once, the old file kept) where neither is. A layout well within its own bound
    // makes such a backup.
    void exportStaysWithinWhatTheImportReads_data()
    {
        QTest::addColumn<int>("form");        // 0: the indented backup sized, 1: the compact one
        QTest::addColumn<int>("offset");      // bytes over the import's bound
        QTest::addColumn<QString>("written"); // "indented", "compact" or "" (refused)
        // Offsets of -1, 0 and 1 around the bound for each form: an indented backup over the bound
        // falls back to compact, and a compact one over it is refused.
        QTest::newRow("indented one byte under") << 0 << -1 << "indented";
        QTest::newRow("indented at the bound") << 0 << 0 << "indented";
        QTest::newRow("indented one byte over") << 0 << 1 << "compact";
        QTest::newRow("compact at the bound") << 1 << 0 << "compact";
        QTest::newRow("compact one byte over") << 1 << 1 << "";
    }
    void exportStaysWithinWhatTheImportReads()
    {
        QFETCH(int, form);
        QFETCH(int, offset);
        QFETCH(QString, written);
        // The form whose size the pad below is computed for.
        const QJsonDocument::JsonFormat sized = form == 0 ? QJsonDocument::Indented : QJsonDocument::Compact;
        const QDateTime at(QDate(2024, 5, 1), QTime(9, 30, 5));
        DataFolder d(QStringLiteral("bigExport"));
        // The item's path grows by pad 'x' characters. Each adds exactly one byte in either form,
        // since 'x' is a single UTF-8 byte that needs no escaping.
        const auto layoutWith = [](qint64 pad) {
            Item item;
            item.name = QStringLiteral("长");
            item.path = QStringLiteral("/p/") + QString(qsizetype(pad), QLatin1Char('x'));
            return QList<Group>{Group{QStringLiteral("常用"), {item}}};
        };
        // Builds the backup the export would write from the current files and measures it in form
        // f without writing anything.
        const auto backupSize = [&](QJsonDocument::JsonFormat f) {
            return QJsonDocument(userdatatransfer::buildBackup(d.paths, userdatatransfer::backupVersionString(), at))
                .toJson(f)
                .size();
        };
        // Measure first with no pad, then pad so the backup in form sized is exactly
        // kMaxBackupBytes + offset bytes: if the unpadded backup is S bytes, pad = kMaxBackupBytes
        // + offset - S, and adding pad one-byte characters gives kMaxBackupBytes + offset.
        QVERIFY(d.h.store->saveLayout(layoutWith(0)));
        const qint64 pad = kMaxBackupBytes + offset - backupSize(sized);
        QVERIFY(d.h.store->saveLayout(layoutWith(pad)));
        // The padded layout must stay within the store's own bound, so only the backup's bound is
        // under test.
        QVERIFY(QFileInfo(d.paths.layout).size() <= ConfigStore::kMaxLayoutBytes);

        const QString target = freshDir(QStringLiteral("bigExportTarget")) + QStringLiteral("/b.json");
        // An older file at the target lets the refused row show that the export leaves it as it
        // was.
        QVERIFY(writeFile(target, "an older backup"));
        const ExportOutcome r = userdatatransfer::exportUserData(target, d.paths, at);
        QCOMPARE(r.ok, !written.isEmpty());
        if (written.isEmpty()) {
            QCOMPARE(r.toastKind, 1);
            QCOMPARE(r.message, QStringLiteral("导出失败：备份写出后将大于 32 MB，导入数据不会读取它，未写入文件"));
            QCOMPARE(readFile(target), QByteArray("an older backup"));
            return;
        }
        const QByteArray bytes = readFile(target);
        // Indented output puts a newline and four spaces of indent before each top-level key,
        // which compact output never contains; this tells which form was written.
        QCOMPARE(bytes.contains("\n    \""), written == QLatin1String("indented"));
        // Where the written form is the one the pad was sized for, its size is exactly the bound
        // plus offset. Where the export fell back from indented to compact, the size is only known
        // to be within the bound.
        if (written == QLatin1String(form == 0 ? "indented" : "compact"))
            QCOMPARE(qint64(bytes.size()), kMaxBackupBytes + offset);
        else
            QVERIFY(bytes.size() <= kMaxBackupBytes);

        // The import takes it back whole.
        DataFolder e(QStringLiteral("bigImport"));
        // Importing into a second folder shows the written backup passes the import's size check
        // and gives back the padded layout whole.
        Hooks hooks;
        QCOMPARE(userdatatransfer::importUserData(target, e.paths, AppSettings(), hooks.hooks).status,
                 Status::Imported);
        QList<Group> groups;
        QVERIFY(e.h.store->loadLayout(groups));
        QCOMPARE(groups, layoutWith(pad));
    }

    void exportThenImportRestoresTheFiles()
    {
        // Round trip: export, change all three files, import, and check each file matches the
        // original, both hooks were called once, and auth.json is byte for byte as it was.
        DataFolder d(QStringLiteral("roundtrip"));
        const QList<QByteArray> before = d.files();
        const QString backup = freshDir(QStringLiteral("roundtripBackup")) + QStringLiteral("/b.json");
        QVERIFY(userdatatransfer::exportUserData(backup, d.paths, QDateTime::currentDateTime()).ok);

        // Changing every file after the export makes the restore visible.
        d.h.store->saveLayout({Group{QStringLiteral("后来"), {}}});
        writeFile(d.paths.registry, R"({"installed": []})");
        AppSettings changed;
        changed.iconSize = 40;
        d.h.store->saveSettings(changed, QSize(300, 200));

        Hooks hooks;
        LogCapture log;
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, changed, hooks.hooks);
        QCOMPARE(r.status, Status::Imported);
        QCOMPARE(r.message, kImported);
        QCOMPARE(r.toastKind, Toast::Info);
        QCOMPARE(hooks.asked, 1);
        QCOMPARE(hooks.reloaded, 1);
        QVERIFY(log.contains(QStringLiteral("user data imported from ") + backup));

        QList<Group> groups;
        QVERIFY(d.h.store->loadLayout(groups));
        QCOMPARE(groups, sampleGroups());
        // Compared as parsed documents, not bytes, so formatting differences between the original
        // file and the imported one do not count.
        QCOMPARE(QJsonDocument::fromJson(readFile(d.paths.registry)), QJsonDocument::fromJson(before.at(2)));
        // The settings match in full because export and import run on the same folder, so the
        // local folders the import keeps are the same values the backup holds.
        QCOMPARE(QJsonDocument::fromJson(readFile(d.paths.settings)), QJsonDocument::fromJson(before.at(1)));
        QCOMPARE(readFile(d.h.dir + QStringLiteral("/auth.json")), kAuth);
    }

    // An open settings dialog refreshes its copy from the reported record; it must be exactly what
    // the main window's reload reads from the new file.
    void reportsTheSettingsTheReloadReads()
    {
        DataFolder d(QStringLiteral("settingsRecord"));
        AppSettings current;
        current.iconSize = 70;
        // Values in the current record that the imported file does not name; whatever the reload
        // makes of them, the reported record must match it exactly.
        current.btnIcons[3] = QStringLiteral("/icons/kept.png");
        current.customTitle = QStringLiteral("旧标题");
        const QJsonObject imported{{"iconSize", 44}, {"customTitle", "新标题"}, {"darkTheme", true}};
        const QString backup = freshDir(QStringLiteral("settingsRecordBackup")) + QStringLiteral("/b.json");
        writeFile(backup, backupBytes(otherLayout(), imported));

        Hooks hooks;
        AppSettings reloaded = current;
        QSize size;
        // Replaces the counting reload with one that reads the written settings file into
        // reloaded, as the main window's reload would.
        hooks.hooks.reload = [&] { d.h.store->loadSettings(reloaded, size); };
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, current, hooks.hooks);
        QCOMPARE(r.status, Status::Imported);
        QCOMPARE(r.settings.iconSize, 44);
        QCOMPARE(r.settings.customTitle, QStringLiteral("新标题"));
        QVERIFY(r.settings.darkTheme);
        // Compares the whole record, so any field the reload reads differently from the reported
        // settings fails the test.
        QCOMPARE(r.settings, reloaded);
    }

    // An exported file (from another computer, or from this one long ago) names its own backup folder, last
    // backup time and recording folder: the import keeps this computer's, as a restore does, and says so. The
    // settings beside them (how often, how many, whether at all) are the file's like every other setting.
    void importKeepsThisComputersFolders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("inFile");
        QTest::addColumn<QJsonValue>("here");
        QTest::addColumn<bool>("kept");
        // The first four rows name a key kept from this computer; the last three name settings
        // taken from the file.
        QTest::newRow("backup folder") << "backupDir" << QJsonValue("D:/备份") << QJsonValue("/home/me/备份") << true;
        // Even when this computer has an empty backup folder, the file's folder is not taken.
        QTest::newRow("backup folder, none here")
            << "backupDir" << QJsonValue("/media/other/backups") << QJsonValue("") << true;
        QTest::newRow("last backup time")
            << "backupLastAt" << QJsonValue("2020-01-01T08:00:00") << QJsonValue("2026-05-10T12:00:00") << true;
        QTest::newRow("recording folder")
            << "monitorDir" << QJsonValue("/other/录屏") << QJsonValue("/home/me/录屏") << true;
        QTest::newRow("backup interval") << "backupIntervalDays" << QJsonValue(7) << QJsonValue(1) << false;
        QTest::newRow("snapshots kept") << "backupRetain" << QJsonValue(30) << QJsonValue(10) << false;
        QTest::newRow("automatic backup") << "backupAuto" << QJsonValue(false) << QJsonValue(true) << false;
    }
    void importKeepsThisComputersFolders()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, inFile);
        QFETCH(QJsonValue, here);
        QFETCH(bool, kept);
        DataFolder d(QStringLiteral("local"));
        AppSettings current;
        QSize size;
        // Builds the current settings from JSON naming only key, so the local value passes through
        // the same conversion as the file's and compares equal as JSON.
        settingsfile::settingsFromJson(QJsonObject{{key, here}}, current, size);
        QVERIFY(d.h.store->saveSettings(current, QSize(640, 480)));
        const QString backup = freshDir(QStringLiteral("localBackup")) + QStringLiteral("/b.json");
        // iconSize 44 beside the key shows the rest of the file's settings are still applied.
        writeFile(backup, backupBytes(otherLayout(), QJsonObject{{key, inFile}, {"iconSize", 44}}));

        Hooks hooks;
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, current, hooks.hooks);
        QCOMPARE(r.status, Status::Imported);
        QCOMPARE(r.message, kImported);
        const QJsonObject written = QJsonDocument::fromJson(readFile(d.paths.settings)).object();
        // Checked twice: in the written file, and in the reported record converted back to JSON.
        QCOMPARE(written.value(key), kept ? here : inFile);
        QCOMPARE(settingsfile::settingsToJson(r.settings, QSize()).value(key), kept ? here : inFile);
        QCOMPARE(written.value("iconSize"), QJsonValue(44));
    }

    // A backup of another language switches the panel to it in the reload: the message of the import is
    // read after that, in the language the panel shows now.
    void importedMessageInTheLanguageShownAfterTheReload_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("message");
        // before is the language at the start, after the one the reload switches to; the expected
        // message always follows after.
        QTest::newRow("Chinese to English") << 0 << 1 << kImportedEnglish;
        QTest::newRow("English to Chinese") << 1 << 0 << kImported;
        QTest::newRow("English stays") << 1 << 1 << kImportedEnglish;
    }
    void importedMessageInTheLanguageShownAfterTheReload()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, message);
        DataFolder d(QStringLiteral("language"));
        const QString backup = freshDir(QStringLiteral("languageBackup")) + QStringLiteral("/b.json");
        writeFile(backup, backupBytes(otherLayout(), QJsonObject{{"language", after}}));
        Lang::setLanguage(before);
        Hooks hooks;
        // The reload switches language as loading the file's "language" setting would. The message
        // must be built after reload is called, or the first two rows fail.
        hooks.hooks.reload = [after] { Lang::setLanguage(after); };
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, Status::Imported);
        QCOMPARE(r.message, message);
    }

    void badBackupsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // a null array: a folder in place of the file
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("导入失败：不是有效的备份文件");
        const QByteArray valid = backupBytes(otherLayout(), QJsonObject{{"iconSize", 40}});
        QByteArray tooLarge = valid;
        // Pads with trailing spaces to kMaxBackupBytes + 1 bytes. Trailing whitespace keeps the
        // JSON valid, so only the size check can refuse it.
        tooLarge.append(QByteArray(kMaxBackupBytes + 1 - valid.size(), ' '));
        QTest::newRow("one byte over 32 MiB") << tooLarge << "导入失败：备份文件过大";
        QTest::newRow("a folder") << QByteArray() << "导入失败：无法读取文件";
        // A non-null empty array: an existing file of zero bytes, unlike the folder of the row
        // before.
        QTest::newRow("empty file") << QByteArray("") << invalid;
        QTest::newRow("not JSON") << QByteArray("{\"app\": \"KestrunePanel\", ") << invalid;
        QTest::newRow("JSON array") << QByteArray("[{\"app\": \"KestrunePanel\"}]") << invalid;
        // The app name is compared case-sensitively.
        QTest::newRow("app in another case")
            << QByteArray(R"({"app": "kestrunepanel", "layout": {}, "settings": {}})") << invalid;
        QTest::newRow("app of another program")
            << QByteArray(R"({"app": "OtherPanel", "layout": {}, "settings": {}})") << invalid;
        // From here, each row breaks one of the two keys the import checks: app must be the exact
        // string, and layout must be a JSON object, not absent, an array, a string or null.
        QTest::newRow("app not a string") << QByteArray(R"({"app": 1, "layout": {}})") << invalid;
        QTest::newRow("no app") << QByteArray(R"({"layout": {}, "settings": {}})") << invalid;
        QTest::newRow("no layout") << QByteArray(R"({"app": "KestrunePanel", "settings": {}})") << invalid;
        QTest::newRow("layout an array") << QByteArray(R"({"app": "KestrunePanel", "layout": []})") << invalid;
        QTest::newRow("layout a string") << QByteArray(R"({"app": "KestrunePanel", "layout": "{}"})") << invalid;
        QTest::newRow("layout null") << QByteArray(R"({"app": "KestrunePanel", "layout": null})") << invalid;
    }
    void badBackupsChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        DataFolder d(QStringLiteral("bad"));
        const QList<QByteArray> before = d.files();
        const QString backup = freshDir(QStringLiteral("badBackup")) + QStringLiteral("/b.json");
        // A folder at the backup path makes the read itself fail, before any parsing.
        if (bytes.isNull())
            QVERIFY(QDir().mkpath(backup));
        else
            QVERIFY(writeFile(backup, bytes));
        Hooks hooks;
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, Status::Refused);
        QCOMPARE(r.message, message);
        QCOMPARE(r.toastKind, Toast::Error);
        // A refusal comes before the question, so confirm is never called.
        QCOMPARE(hooks.asked, 0);
        QCOMPARE(hooks.reloaded, 0);
        QCOMPARE(d.files(), before);
        // Four entries, as DataFolder left the folder: no temporary or extra file remains.
        QCOMPARE(d.h.entries().size(), 4);
    }

    // What an import writes, the next start reads: settings whose indented form would be past the 16 MB the start
    // reads (6 MB of numbers in a backup of 6 MB) are written compact; at the bound they are imported, one byte
    // over it even compact they are refused before anything is written, the files as they were.
    // What an import writes, its reader takes: the settings the next start reads and the registry the market reads,
    // each compact where indented it would be past its reader's bound, and nothing at all where even that is.
    void importedFilesStayWithinWhatTheirReadersTake_data()
    {
        QTest::addColumn<QString>("file"); // the one the rows size
        QTest::addColumn<int>("offset");   // bytes over the bound of the compact file written; 1000: unsized
        QTest::addColumn<bool>("imported");
        // The same four rows for each of the two written files that have a reader bound.
        for (const char* file : {"settings.json", "apps_registry.json"}) {
            // offset 1000 marks the unsized row: the backup is not padded to the bound, only built
            // from the numbers below.
            QTest::addRow("%s: 6 MB compact, 33 MB indented", file) << file << 1000 << true;
            QTest::addRow("%s: compact one byte under", file) << file << -1 << true;
            QTest::addRow("%s: compact at the bound", file) << file << 0 << true;
            QTest::addRow("%s: compact one byte over", file) << file << 1 << false;
        }
    }
    void importedFilesStayWithinWhatTheirReadersTake()
    {
        QFETCH(QString, file);
        QFETCH(int, offset);
        QFETCH(bool, imported);
        const bool registry = file == QLatin1String("apps_registry.json");
        const DataFile bounded = registry ? DataFile::AppsRegistry : DataFile::Settings;
        // The bound the reader of the chosen file applies; the written file must not exceed it.
        const qint64 cap = datafilebounds::readerBound(bounded);
        // Three million zeros. Compact, each is "0" and a comma, about 6 MB. In the indented
        // written file, each sits at depth two: 8 spaces, "0", a comma and a newline, 11 bytes
        // each, about 33 MB.
        QJsonArray numbers;
        for (int i = 0; i < 3000000; ++i)
            numbers.append(0);
        const QJsonArray installed{QJsonObject{{"id", "big"}, {"version", "2.0"}, {"launch", "big.sh"}, {"dir", "d"}}};
        // A backup of 6 MB, compact as another program may write it (indented it would be past the 32 MiB taken).
        const auto backupWith = [&](qint64 note) {
            QJsonObject sized{{"note", QString(qsizetype(note), QLatin1Char('x'))}, {"numbers", numbers}};
            // The part that must survive the import: an iconSize for settings, an installed entry
            // for the registry.
            sized.insert(registry ? "installed" : "iconSize", registry ? QJsonValue(installed) : QJsonValue(40));
            QJsonObject o{{"app", "KestrunePanel"}, {"version", "1.0.0"}, {"layout", otherLayout()}};
            o.insert(registry ? "registry" : "settings", sized);
            // Compact, so the backup itself stays well under the import's 32 MiB bound.
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        const auto writtenPath = [&](const DataFolder& d) { return registry ? d.paths.registry : d.paths.settings; };
        const QString backup = freshDir(QStringLiteral("growing")) + QStringLiteral("/b.json");
        // Sized rows measure first. If the file written with no note is W bytes and the bound is
        // C, a note of C + offset - W characters makes it exactly C + offset, one byte per 'x'.
        if (offset != 1000) {
            // The size the import writes without a note, measured on a folder of its own.
            DataFolder measure(QStringLiteral("measure"));
            QVERIFY(writeFile(backup, backupWith(0)));
            Hooks hooks;
            QCOMPARE(userdatatransfer::importUserData(backup, measure.paths, AppSettings(), hooks.hooks).status,
                     Status::Imported);
            QVERIFY(writeFile(backup, backupWith(cap + offset - QFileInfo(writtenPath(measure)).size())));
        } else {
            QVERIFY(writeFile(backup, backupWith(0)));
        }
        // A fresh folder for the real import, kept apart from the one used to measure.
        DataFolder d(QStringLiteral("grown"));
        const QList<QByteArray> before = d.files();
        Hooks hooks;
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, imported ? Status::Imported : Status::Refused);
        if (!imported) {
            // The refusal names the file and its 16 MB bound, and it comes before anything is
            // written.
            QCOMPARE(
                r.message,
                Lang::tr("导入失败：备份中的 %1 写出后将大于 %2 MB，程序不会读取它，未做任何改动").arg(file).arg(16));
            QCOMPARE(d.files(), before);
            QCOMPARE(hooks.reloaded, 0);
            return;
        }
        const qint64 size = QFileInfo(writtenPath(d)).size();
        // The written file never exceeds the bound; in the unsized row this shows compact was
        // chosen over the roughly 33 MB indented form.
        QVERIFY2(size <= cap, qPrintable(QString::number(size)));
        if (offset != 1000)
            QCOMPARE(size, cap + offset);
        if (registry) {
            // The market's read: whole and within its bound.
            QByteArray bytes;
            // readFileCapped with the same bound reads the file as the market would, and must read
            // it whole.
            QCOMPARE(ktr::readFileCapped(d.paths.registry, cap, &bytes), ktr::ReadStatus::Ok);
            QCOMPARE(QJsonDocument::fromJson(bytes).object().value("installed").toArray(), installed);
            return;
        }
        // The next start reads them.
        d.h.restart();
        AppSettings read;
        QSize windowSize;
        d.h.store->loadSettings(read, windowSize);
        QCOMPARE(read.iconSize, 40);
        QCOMPARE(d.h.deferred.size(), 0);
    }

    // A backup made on another computer: what pointed into its data folder (the items and the registry of
    // market apps, a background kept there) points into this one's, at the same place. Paths that only
    // start with the same letters, or lie elsewhere, stay as they are.
    void pathsIntoTheExportingDataFolderAreTakenOver_data()
    {
        QTest::addColumn<QString>("recorded"); // the backup's "dataDir"; empty: a backup of an earlier version
        QTest::addColumn<QString>("registryDir");
        QTest::addColumn<bool>("moved");
        // A data folder of another computer, which does not exist here.
        const QString old = QStringLiteral("/home/other/.local/share/KestrunePanel");
        QTest::newRow("recorded folder") << old << old + "/apps/demo" << true;
        // With no dataDir, the exporting folder is read off the registry's dir; a relative dir
        // such as "d" gives no folder, so nothing moves.
        QTest::newRow("earlier backup, read off the registry") << QString() << old + "/apps/demo" << true;
        QTest::newRow("earlier backup, registry names no folder") << QString() << QStringLiteral("d") << false;
        // With a recorded dataDir, paths still move even when the registry's dir lies elsewhere;
        // that dir then stays as it is.
        QTest::newRow("recorded folder without a trailing part, registry elsewhere")
            << old << QStringLiteral("/opt/apps/demo") << true;
        // "=" is replaced below with this folder's cleaned path, because the rows are built before
        // the folder exists; a backup from this very folder moves nothing.
        QTest::newRow("this very folder") << QStringLiteral("=") << QStringLiteral("=/apps/demo") << false;
    }
    void pathsIntoTheExportingDataFolderAreTakenOver()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, registryDir);
        QFETCH(bool, moved);
        DataFolder d(QStringLiteral("moved"));
        const QString here = QDir::cleanPath(d.h.dir);
        recorded.replace(QStringLiteral("="), here);
        registryDir.replace(QStringLiteral("="), here);
        // The folder the backup's paths point into: the recorded one, or the other computer's
        // folder when none is recorded.
        const QString from = recorded.isEmpty() ? QStringLiteral("/home/other/.local/share/KestrunePanel") : recorded;
        const QString app = from + "/apps/demo/run.sh";
        const QString icon = from + "/icons/custom/demo.png";
        // Shares from as a string prefix but not as a folder; only a match on the whole folder,
        // with its slash, leaves it alone.
        const QString nearMiss = from + "X/apps/demo/run.sh"; // the same letters, another folder
        const QString elsewhere = QStringLiteral("/usr/bin/tool");
        QJsonArray items;
        for (const QString& path : {app, nearMiss, elsewhere})
            items.append(QJsonObject{{"path", path}, {"name", "x"}, {"customIcon", path == app ? icon : QString()}});
        QJsonObject o{
            {"app", "KestrunePanel"},
            {"version", "1.0.0"},
            {"layout", QJsonObject{{"groups", QJsonArray{QJsonObject{{"name", "应用市场"}, {"items", items}}}}}},
            {"settings", QJsonObject{{"bgImagePath", from + "/backgrounds/a.png"}, {"iconSize", 64}}},
            {"registry",
             QJsonObject{
                 {"installed", QJsonArray{QJsonObject{
                                   {"id", "demo"}, {"version", "1.0"}, {"launch", "run.sh"}, {"dir", registryDir}}}}}}};
        if (!recorded.isEmpty())
            o.insert("dataDir", recorded);
        const QString backup = freshDir(QStringLiteral("movedBackup")) + QStringLiteral("/b.json");
        QVERIFY(writeFile(backup, QJsonDocument(o).toJson()));
        Hooks hooks;
        QCOMPARE(userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks).status,
                 Status::Imported);

        // Where the moved paths should point: this folder when moved, else unchanged.
        const QString to = moved ? here : from;
        QList<Group> groups;
        QVERIFY(d.h.store->loadLayout(groups));
        QCOMPARE(groups.size(), 1);
        QStringList paths;
        for (const Item& it : groups[0].items)
            paths << it.path;
        QCOMPARE(paths, (QStringList{to + "/apps/demo/run.sh", nearMiss, elsewhere}));
        QCOMPARE(groups[0].items[0].customIcon, to + "/icons/custom/demo.png");
        const QJsonObject settings = QJsonDocument::fromJson(readFile(d.paths.settings)).object();
        QCOMPARE(settings.value("bgImagePath").toString(), to + "/backgrounds/a.png");
        const QJsonObject registry = QJsonDocument::fromJson(readFile(d.paths.registry)).object();
        const QString dirAfter = registry.value("installed").toArray().at(0).toObject().value("dir").toString();
        // The registry's dir moves only when it lies under from and moving applies. For example,
        // old/apps/demo becomes here/apps/demo in the "recorded folder" row, while /opt/apps/demo
        // stays.
        QCOMPARE(dirAfter,
                 registryDir.startsWith(from + "/") && moved ? here + registryDir.mid(from.size()) : registryDir);
    }

    void acceptedBackups_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("registryKept");
        QByteArray exact = backupBytes(otherLayout(), QJsonObject{{"iconSize", 40}});
        // Padded with trailing spaces to exactly kMaxBackupBytes: the import's bound is inclusive.
        exact.append(QByteArray(kMaxBackupBytes - exact.size(), ' '));
        QTest::newRow("exactly 32 MiB") << exact << true;
        // Only the layout is checked: other parts of a wrong type count as empty objects.
        QTest::newRow("no settings, empty layout") << backupBytes(QJsonObject()) << true;
        QTest::newRow("settings and registry of wrong types")
            << backupBytes(otherLayout(), QJsonArray{1}, QStringLiteral("x")) << true;
        // An empty registry object leaves this computer's registry as it is; one with an installed
        // list replaces it.
        QTest::newRow("empty registry") << backupBytes(otherLayout(), QJsonObject(), QJsonObject()) << true;
        QTest::newRow("registry replaced")
            << backupBytes(otherLayout(), QJsonObject(), QJsonObject{{"installed", QJsonArray()}}) << false;
    }
    void acceptedBackups()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, registryKept);
        DataFolder d(QStringLiteral("accepted"));
        const QString backup = freshDir(QStringLiteral("acceptedBackup")) + QStringLiteral("/b.json");
        QVERIFY(writeFile(backup, bytes));
        // Parsed here only to derive the files the import should write.
        const QJsonObject source = QJsonDocument::fromJson(bytes).object();
        Hooks hooks;
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, Status::Imported);
        QCOMPARE(hooks.reloaded, 1);
        QCOMPARE(QJsonDocument::fromJson(readFile(d.paths.layout)).object(), source.value("layout").toObject());
        // The file's settings as they are, with this computer's folders and last backup time beside them.
        QJsonObject settings = source.value("settings").toObject();
        for (const char* local : {"backupDir", "backupLastAt", "monitorDir"})
            settings.insert(QLatin1String(local), QString());
        QCOMPARE(QJsonDocument::fromJson(readFile(d.paths.settings)).object(), settings);
        if (registryKept)
            QCOMPARE(readFile(d.paths.registry), kRegistry);
        else
            QCOMPARE(QJsonDocument::fromJson(readFile(d.paths.registry)).object(), source.value("registry").toObject());
    }

    void noAnswerChangesNothing()
    {
        // The backup carries a registry with an installed list, so all three files would change if
        // written; declining must leave them as they were.
        DataFolder d(QStringLiteral("no"));
        const QList<QByteArray> before = d.files();
        const QString backup = freshDir(QStringLiteral("noBackup")) + QStringLiteral("/b.json");
        writeFile(backup, backupBytes(otherLayout(), QJsonObject(), QJsonObject{{"installed", QJsonArray()}}));
        Hooks hooks(false);
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, Status::Cancelled);
        // A cancel carries no message text.
        QVERIFY(r.message.isEmpty());
        QCOMPARE(hooks.asked, 1);
        QCOMPARE(hooks.reloaded, 0);
        QCOMPARE(d.files(), before);
    }

    // A failed write puts back every file written before it; a file that did not exist is removed.
    void failedWriteRollsBack_data()
    {
        QTest::addColumn<QString>("failing"); // "settings" or "registry": placed below a regular file
        QTest::addColumn<bool>("layoutExisted");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message");
        const QString rolledBack = QStringLiteral("导入失败：无法写入配置文件，已回滚");
        QTest::newRow("settings fails, layout restored") << "settings" << true << Status::RolledBack << rolledBack;
        QTest::newRow("settings fails, new layout removed") << "settings" << false << Status::RolledBack << rolledBack;
        QTest::newRow("registry fails, layout and settings restored")
            << "registry" << true << Status::RolledBack << rolledBack;
        // A folder where the settings file should be can't be saved for a rollback: nothing is written.
        QTest::newRow("folder in place of settings") << "settingsFolder" << true << Status::Aborted
                                                     << QStringLiteral("导入失败：原配置文件无法读取，已中止导入");
    }
    void failedWriteRollsBack()
    {
        QFETCH(QString, failing);
        QFETCH(bool, layoutExisted);
        QFETCH(Status, status);
        QFETCH(QString, message);
        DataFolder d(QStringLiteral("rollback"));
        // A copy, so one path can be pointed at a place that cannot be written while d.paths keeps
        // the real registry path for the final check.
        UserDataPaths paths = d.paths;
        if (!layoutExisted)
            QVERIFY(QFile::remove(paths.layout));
        // A regular file named "plain": no path below it can be created, so a write there fails.
        QVERIFY(writeFile(d.h.dir + QStringLiteral("/plain"), "x"));
        if (failing == QLatin1String("settings"))
            paths.settings = d.h.dir + QStringLiteral("/plain/settings.json");
        else if (failing == QLatin1String("registry"))
            paths.registry = d.h.dir + QStringLiteral("/plain/apps_registry.json");
        else
            paths.settings = freshDir(QStringLiteral("folderInPlace"));
        // Captured after the paths are redirected, so these are what the possibly unreadable paths
        // give now, to compare against after the import.
        const QByteArray layoutBefore = readFile(paths.layout);
        const QByteArray settingsBefore = readFile(paths.settings);
        const QStringList entriesBefore = d.h.entries();

        const QString backup = freshDir(QStringLiteral("rollbackBackup")) + QStringLiteral("/b.json");
        // The backup changes all three files, so every write that happens before the failing one
        // has to be undone.
        writeFile(backup,
                  backupBytes(otherLayout(), QJsonObject{{"iconSize", 40}}, QJsonObject{{"installed", QJsonArray()}}));
        Hooks hooks;
        LogCapture log;
        const ImportOutcome r = userdatatransfer::importUserData(backup, paths, AppSettings(), hooks.hooks);
        QCOMPARE(r.status, status);
        QCOMPARE(r.message, message);
        QCOMPARE(r.toastKind, Toast::Error);
        QCOMPARE(hooks.reloaded, 0);
        // In the row where no layout existed, the import writes one before failing and must remove
        // it again.
        QCOMPARE(QFileInfo::exists(paths.layout), layoutExisted);
        QCOMPARE(readFile(paths.layout), layoutBefore);
        QCOMPARE(readFile(paths.settings), settingsBefore);
        QCOMPARE(readFile(d.paths.registry), kRegistry);
        QCOMPARE(d.h.entries(), entriesBefore); // no temporary file left behind
        if (status == Status::RolledBack) {
            // The log names where the write failed and reports that every file was restored.
            QVERIFY(log.contains(QStringLiteral("importUserData: write failed at")));
            QVERIFY(log.contains(QStringLiteral("-> rolled back; allRestored = true")));
        } else {
            QVERIFY(log.contains(QStringLiteral("importUserData: original not readable, abort:")));
        }
    }

    void textsAreTranslated()
    {
        // In language 1, the file filter and the refusal message must come out in English.
        Lang::setLanguage(1);
        QCOMPARE(userdatatransfer::backupFileFilter(), QStringLiteral("Backup files (*.json)"));
        DataFolder d(QStringLiteral("english"));
        const QString backup = freshDir(QStringLiteral("englishBackup")) + QStringLiteral("/b.json");
        writeFile(backup, "nothing");
        // The temporary Hooks lives until the end of this full expression, so the this its lambdas
        // captured stays valid for the whole import.
        const ImportOutcome r = userdatatransfer::importUserData(backup, d.paths, AppSettings(), Hooks().hooks);
        QCOMPARE(r.message, QStringLiteral("Import failed: not a valid backup file"));
    }
};

// The moc include after this line is needed because the Q_OBJECT test class is declared in this
// source file rather than in a header.
KTR_TEST_MAIN(TestUserDataTransfer)
#include "tst_userdatatransfer.moc"
