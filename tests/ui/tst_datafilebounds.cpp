// Every row of the table of data files, written through the program's own writer at its reader's bound, one under
// and one over, and read back through the program's own reader: what is written is read, and what the reader would
// refuse is not written. A writer or a reader that took its bound from anywhere but its row fails here.
#include "account/authstore.h"
#include "account/deviceid.h"
#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "icons/iconcache.h"
#include "manualclock.h"
#include "market/marketinstall.h"
#include "market/packagecache.h"
#include "model/configstore.h"
#include "model/userdatatransfer.h"
#include "support/logviewerdialog.h"
#include "support/noticedialog.h"
#include "support/noticeservice.h"
#include "testenv.h"
#include "ui/datafilebounds.h"
#include "ui/log.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>

using ktr::test::freshDir;
using ktr::test::readFile;
using ktr::test::writeFile;

Q_DECLARE_METATYPE(DataFile)

namespace {

// One file's way through its writer and back through its reader, in a fresh folder of the test's.
struct Fixture
{
    virtual ~Fixture() = default;
    // Where the writer puts the file.
    virtual QString path(const QString& dir) const = 0;
    // Hands the writer what makes a file of `size` in the row's unit (for a Tail row: the size the file has when
    // the next line comes; size < 0: the largest the writer lays down); true when the writer wrote it.
    virtual bool write(const QString& dir, qint64 size) = 0;
    // True when the reader gives back what was written.
    virtual bool readBack(const QString& dir) = 0;
};

// The compact size of the JSON object in a file.
qint64 compactSize(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).toJson(QJsonDocument::Compact).size();
}

QString padding(qint64 size)
{
    return QString(qsizetype(std::max<qint64>(size, 0)), QLatin1Char('x'));
}

// settings.json: ConfigStore's save, read by the start's load.
struct SettingsFixture : Fixture
{
    AppSettings written;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/settings.json"); }
    static AppSettings with(qint64 pad)
    {
        AppSettings s;
        s.obfuscateMap = {{QStringLiteral("/games/a"), padding(pad)}};
        return s;
    }
    bool write(const QString& dir, qint64 size) override
    {
        ConfigStore measure(freshDir(QStringLiteral("settingsmeasure")));
        measure.saveSettings(with(0), QSize(1, 1));
        written = with(size - compactSize(measure.settingsPath()));
        return ConfigStore(dir).saveSettings(written, QSize(1, 1));
    }
    bool readBack(const QString& dir) override
    {
        AppSettings read;
        QSize size;
        ConfigStore(dir).loadSettings(read, size);
        return read.obfuscateMap == written.obfuscateMap;
    }
};

// layout.json: ConfigStore's save, read by the start's read of the layout.
struct LayoutFixture : Fixture
{
    QList<Group> written;
    QString path(const QString& dir) const override { return ConfigStore::layoutFileIn(dir); }
    static QList<Group> with(qint64 pad)
    {
        Item item;
        item.name = QStringLiteral("长");
        item.path = QStringLiteral("/p/") + padding(pad);
        return {Group{QStringLiteral("常用"), {item}}};
    }
    bool write(const QString& dir, qint64 size) override
    {
        ConfigStore measure(freshDir(QStringLiteral("layoutmeasure")));
        measure.saveLayout(with(0));
        written = with(size - compactSize(measure.layoutPath()));
        return ConfigStore(dir).saveLayout(written);
    }
    bool readBack(const QString& dir) override
    {
        const ConfigStore::LayoutRead read = ConfigStore::readLayoutFile(path(dir));
        return read.file.parsed && read.groups == written;
    }
};

// apps_registry.json: the market's write, read by the market each time it opens.
struct RegistryFixture : Fixture
{
    QHash<QString, MarketInstalledApp> written;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/apps_registry.json"); }
    static QHash<QString, MarketInstalledApp> with(qint64 pad)
    {
        return {
            {QStringLiteral("demo"), MarketInstalledApp{QStringLiteral("1.0"), QStringLiteral("run") + padding(pad)}}};
    }
    bool write(const QString& dir, qint64 size) override
    {
        const QString measure = freshDir(QStringLiteral("registrymeasure")) + QStringLiteral("/apps_registry.json");
        marketinstall::writeAppsRegistry(measure, dir + QStringLiteral("/apps"), with(0), nullptr);
        written = with(size - compactSize(measure));
        return marketinstall::writeAppsRegistry(path(dir), dir + QStringLiteral("/apps"), written, nullptr);
    }
    bool readBack(const QString& dir) override
    {
        const QHash<QString, MarketInstalledApp> read = marketinstall::readAppsRegistry(path(dir));
        return read.keys() == written.keys() &&
               read.value(QStringLiteral("demo")).launch == written.value(QStringLiteral("demo")).launch;
    }
};

// The export's file: 导出数据 of a data folder, taken back by 导入数据 into another.
struct BackupFixture : Fixture
{
    QList<Group> layout;
    const QDateTime at{QDate(2024, 5, 1), QTime(9, 30, 5)};
    QString path(const QString& dir) const override { return dir + QStringLiteral("/backup.json"); }
    bool write(const QString& dir, qint64 size) override
    {
        ConfigStore source(dir + QStringLiteral("/data"));
        source.saveLayout(LayoutFixture::with(0));
        const UserDataPaths paths = userdatatransfer::userDataPaths(source);
        const QString measure = freshDir(QStringLiteral("backupmeasure")) + QStringLiteral("/b.json");
        userdatatransfer::exportUserData(measure, paths, at);
        layout = LayoutFixture::with(size - compactSize(measure));
        source.saveLayout(layout);
        return userdatatransfer::exportUserData(path(dir), paths, at).ok;
    }
    bool readBack(const QString& dir) override
    {
        ConfigStore into(dir + QStringLiteral("/into"));
        const ImportOutcome r =
            userdatatransfer::importUserData(path(dir), userdatatransfer::userDataPaths(into), AppSettings(), {});
        QList<Group> groups;
        return r.status == ImportOutcome::Status::Imported && into.loadLayout(groups) && groups == layout;
    }
};

// auth.json: the session's save, read by its load.
struct AuthFixture : Fixture
{
    StoredSession written;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/auth.json"); }
    bool write(const QString& dir, qint64 size) override
    {
        const QString measure = freshDir(QStringLiteral("authmeasure")) + QStringLiteral("/auth.json");
        authstore::saveAuthFile(measure, StoredSession{}, nullptr);
        written.username = padding(size - QFileInfo(measure).size());
        return authstore::saveAuthFile(path(dir), written, nullptr);
    }
    bool readBack(const QString& dir) override
    {
        return authstore::loadAuthFile(path(dir)).username == written.username;
    }
};

// device.id: a new identity's id, read by the next start's identity.
struct DeviceIdFixture : Fixture
{
    QString id;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/device.id"); }
    bool write(const QString& dir, qint64) override
    {
        id = deviceid::registerNewDevice(dir, dir + QStringLiteral("/device.bind"), QStringLiteral("host"));
        return QFileInfo::exists(path(dir));
    }
    bool readBack(const QString& dir) override { return deviceid::computeDeviceId(dir, QStringLiteral("host")) == id; }
};

// device.bind: the binding of the identity to the host name. Read back, it catches an id that isn't the one it binds.
struct DeviceBindFixture : Fixture
{
    QString host;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/device.bind"); }
    bool write(const QString& dir, qint64 size) override
    {
        const QString measure = freshDir(QStringLiteral("bindmeasure"));
        deviceid::computeDeviceId(measure, QStringLiteral("h"));
        host = QStringLiteral("h") + padding(size - QFileInfo(path(measure)).size());
        deviceid::computeDeviceId(dir, host);
        return QFileInfo::exists(path(dir));
    }
    bool readBack(const QString& dir) override
    {
        const QString foreign = QStringLiteral("0123456789abcdef0123456789abcdef");
        return writeFile(dir + QStringLiteral("/device.id"), foreign.toLatin1()) &&
               deviceid::computeDeviceId(dir, host) != foreign;
    }
};

// notice_seen.txt: the last notice seen, read by the next fetch.
struct NoticeSeenFixture : Fixture
{
    const NoticeService::Seen largest{INT_MIN, LLONG_MIN};
    QString path(const QString& dir) const override { return dir + QStringLiteral("/notice_seen.txt"); }
    bool write(const QString& dir, qint64) override
    {
        return NoticeService::saveNoticeSeen(dir, largest.gen, largest.id);
    }
    bool readBack(const QString& dir) override { return NoticeService::loadNoticeSeen(dir) == largest; }
};

// apps/_cache/index.json: the package cache's index, read by its lookups and sweeps.
struct CacheIndexFixture : Fixture
{
    QJsonObject written;
    QString path(const QString& dir) const override { return dir + QStringLiteral("/index.json"); }
    static QJsonObject with(qint64 pad)
    {
        return {{"demo", QJsonObject{{"1.0", QJsonObject{{"file", padding(pad)}, {"savedAt", 1}}}}}};
    }
    bool write(const QString& dir, qint64 size) override
    {
        const QString measure = freshDir(QStringLiteral("indexmeasure"));
        packagecache::writeCacheIndex(measure, with(0));
        written = with(size - QFileInfo(path(measure)).size());
        return packagecache::writeCacheIndex(dir, written);
    }
    bool readBack(const QString& dir) override { return packagecache::readCacheIndex(dir) == written; }
};

// A picture's snapshot in the icon cache: its size tuned by the stamp it records, which the PNG holds compressed.
struct IconSnapshotFixture : Fixture
{
    QString source;
    QString stamp;
    static QImage picture()
    {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    QString path(const QString& dir) const override
    {
        return iconcache::iconSnapPath(dir + QStringLiteral("/picture.png"));
    }
    // What the writer encodes for a stamp: the same picture and settings, measured here since a stamp over the
    // bound is never written to be measured.
    static qint64 encodedSize(const QString& stamp)
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setQuality(80);
        writer.setText(QStringLiteral("ktr-source"), stamp);
        writer.write(picture());
        return png.size();
    }
    bool write(const QString& dir, qint64 size) override
    {
        source = dir + QStringLiteral("/picture.png");
        // Letters the deflate of the text can't shrink much (to about 6.6 bits each), so each one adds at most a
        // byte: the shortest stamp that reaches the size is found by halving.
        QString letters;
        QRandomGenerator random(7);
        for (qint64 i = 0; i < size + size / 4 + 1024; ++i) // about 6.6 bits a letter
            letters.append(QChar(u'!' + random.bounded(94)));
        qsizetype low = 0;
        qsizetype high = letters.size();
        while (low < high) {
            const qsizetype mid = (low + high) / 2;
            if (encodedSize(letters.left(mid)) < size)
                low = mid + 1;
            else
                high = mid;
        }
        // A letter more may cost a byte less where the deflate's blocks change: the lengths around are tried too.
        qsizetype length = -1;
        for (qsizetype step = 0; step <= 64 && length < 0; ++step) {
            for (const qsizetype n : {low - step, low + step}) {
                if (length < 0 && n >= 0 && encodedSize(letters.left(n)) == size)
                    length = n;
            }
        }
        if (length < 0)
            return false; // no stamp gives that size: the row can't be made (and fails)
        stamp = letters.left(length);
        iconcache::savePictureSnapshot(source, picture(), stamp);
        return QFileInfo::exists(path(dir));
    }
    bool readBack(const QString&) override { return !iconcache::readPictureSnapshot(source, stamp).isNull(); }
};

// The same snapshots by their pictures' width.
struct IconSideFixture : Fixture
{
    QString source;
    int width = 0;
    QString path(const QString& dir) const override
    {
        return iconcache::iconSnapPath(dir + QStringLiteral("/wide.png"));
    }
    bool write(const QString& dir, qint64 size) override
    {
        source = dir + QStringLiteral("/wide.png");
        width = int(size);
        QImage wide(width, 1, QImage::Format_ARGB32);
        wide.fill(Qt::darkCyan);
        iconcache::saveIconSnapshot(source, wide);
        return QFileInfo::exists(path(dir));
    }
    bool readBack(const QString&) override { return iconcache::readIconSnapshot(source).width() == width; }
};

// The log: a line that leaves app.log at the size, then one more; read back as the log viewer reads a day.
struct LogFixture : Fixture
{
    ktr::test::ManualClock clock;
    QString big;
    QString day() const { return clock.now().date().toString(QStringLiteral("yyyy-MM-dd")); }
    QString path(const QString& dir) const override { return dir + QStringLiteral("/logs/") + day() + "/app.log"; }
    bool write(const QString& dir, qint64 size) override
    {
        logging::setLogClock(&clock);
        logging::installLogging(dir);
        qInfo("probe");
        const qint64 line = QFileInfo(path(dir)).size() - qint64(sizeof "probe" - 1);
        QFile::remove(path(dir));
        big = padding(size - line);
        qInfo().noquote() << big;
        qInfo("after");
        qInstallMessageHandler(nullptr);
        logging::setLogClock(nullptr);
        // Kept whole: the next line went into the same file.
        return !QFileInfo::exists(dir + QStringLiteral("/logs/") + day() + "/app.1.log");
    }
    bool readBack(const QString& dir) override
    {
        const QString older = dir + QStringLiteral("/logs/") + day() + "/app.1.log";
        const QString text = (QFileInfo::exists(older) ? logviewerdialog::readLogTail(older) : QString()) +
                             logviewerdialog::readLogTail(path(dir));
        return text.contains(big + QLatin1Char('\n')) && text.endsWith(QStringLiteral("after\n"));
    }
};

// The journal a restore writes before it replaces anything, read by the put-back of a restore cut short. Its names
// are written percent-encoded: a name of three-byte characters is nine times its length in the file.
struct JournalFixture : Fixture
{
    QList<backupdetail::JournalEntry> written;
    QString path(const QString& dir) const override { return backupdetail::rollbackJournalPath(dir); }
    bool write(const QString& dir, qint64 size) override
    {
        const QString data = dir + QStringLiteral("/data");
        const QString snapshots = dir + QStringLiteral("/Backups");
        const QString measure = freshDir(QStringLiteral("journalmeasure"));
        backupdetail::writeJournal(measure, data, snapshots, {{QStringLiteral("a"), true}});
        const qint64 bare = QFileInfo(path(measure)).size() - 1;
        const qint64 wide = (size - bare) / 9;
        written = {{QString(qsizetype(wide), QChar(0x9752)) + padding(size - bare - 9 * wide), true}};
        return backupdetail::writeJournal(dir, data, snapshots, written);
    }
    bool readBack(const QString& dir) override
    {
        QList<backupdetail::JournalEntry> read;
        return backupdetail::readJournal(dir, &read) && read.size() == 1 && read[0].rel == written[0].rel &&
               read[0].existed;
    }
};

// A snapshot of a data folder of so many files, taken by the restore's check.
struct SnapshotFixture : Fixture
{
    QString zip;
    QString path(const QString& dir) const override { return zip.isEmpty() ? dir + QStringLiteral("/none") : zip; }
    bool write(const QString& dir, qint64 size) override
    {
        const QString data = dir + QStringLiteral("/data");
        if (!writeFile(data + QStringLiteral("/settings.json"), R"({"darkTheme":true})") ||
            !QDir(data).mkpath(QStringLiteral("apps/many")))
            return false;
        for (qint64 i = 1; i < size; ++i) {
            const int fd =
                ::open(QFile::encodeName(data + QStringLiteral("/apps/many/") + QString::number(i)).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        QString said;
        zip = BackupEngine::createSnapshot(dir + QStringLiteral("/Backups"), data, &said, false, {}, nullptr, nullptr);
        return !zip.isEmpty();
    }
    bool readBack(const QString& dir) override
    {
        QString refusal;
        return BackupEngine::checkRestorable(zip, dir + QStringLiteral("/into"), &refusal);
    }
};

std::unique_ptr<Fixture> fixtureFor(DataFile file)
{
    switch (file) {
    case DataFile::Settings:
        return std::make_unique<SettingsFixture>();
    case DataFile::Layout:
        return std::make_unique<LayoutFixture>();
    case DataFile::AppsRegistry:
        return std::make_unique<RegistryFixture>();
    case DataFile::UserDataBackup:
        return std::make_unique<BackupFixture>();
    case DataFile::Auth:
        return std::make_unique<AuthFixture>();
    case DataFile::DeviceId:
        return std::make_unique<DeviceIdFixture>();
    case DataFile::DeviceBind:
        return std::make_unique<DeviceBindFixture>();
    case DataFile::NoticeSeen:
        return std::make_unique<NoticeSeenFixture>();
    case DataFile::PackageCacheIndex:
        return std::make_unique<CacheIndexFixture>();
    case DataFile::IconSnapshot:
        return std::make_unique<IconSnapshotFixture>();
    case DataFile::IconSnapshotSide:
        return std::make_unique<IconSideFixture>();
    case DataFile::Log:
        return std::make_unique<LogFixture>();
    case DataFile::RestoreJournal:
        return std::make_unique<JournalFixture>();
    case DataFile::SnapshotEntries:
        return std::make_unique<SnapshotFixture>();
    case DataFile::CorruptCopy:
    case DataFile::CrashDump:
    case DataFile::MarketPackage:
    case DataFile::Installer:
        break;
    }
    return nullptr;
}

} // namespace

class TestDataFileBounds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writtenIsReadBack_data()
    {
        QTest::addColumn<DataFile>("file");
        QTest::addColumn<qint64>("size"); // -1: the largest the writer lays down
        QTest::addColumn<bool>("kept");   // the writer writes it (a Tail row: into the same file)
        for (const DataFileBound& row : kDataFileBounds) {
            const QByteArray label = QByteArray(row.name) + (row.unit == DataFileUnit::Pixels    ? " (width)"
                                                             : row.unit == DataFileUnit::Entries ? " (files)"
                                                                                                 : "");
            const char* name = label.constData();
            switch (row.reading) {
            case DataFileReading::Whole:
                QTest::addRow("%s: one under its reader's bound", name) << row.file << row.readerBound - 1 << true;
                QTest::addRow("%s: at its reader's bound", name) << row.file << row.readerBound << true;
                QTest::addRow("%s: one over its reader's bound", name) << row.file << row.readerBound + 1 << false;
                break;
            case DataFileReading::Fixed:
                QTest::addRow("%s: the largest it writes", name) << row.file << qint64(-1) << true;
                break;
            case DataFileReading::Tail:
                QTest::addRow("%s: one under its writer's bound", name) << row.file << row.writerBound - 1 << true;
                QTest::addRow("%s: at its writer's bound", name) << row.file << row.writerBound << true;
                QTest::addRow("%s: one over its writer's bound", name) << row.file << row.writerBound + 1 << false;
                break;
            case DataFileReading::Streamed:
            case DataFileReading::NotReadBack:
                // Never read whole: no reader to meet.
                break;
            }
        }
    }
    void writtenIsReadBack()
    {
        QFETCH(DataFile, file);
        QFETCH(qint64, size);
        QFETCH(bool, kept);
        const DataFileBound& row = datafilebounds::row(file);
        const std::unique_ptr<Fixture> fixture = fixtureFor(file);
        QVERIFY2(fixture, "a row read back by the program needs its way through writer and reader here");
        const QString dir = freshDir(QStringLiteral("row"));
        QCOMPARE(fixture->write(dir, size), kept);
        if (row.reading == DataFileReading::Tail) {
            // Whether rotated or not, the reader shows all of it.
            QVERIFY(fixture->readBack(dir));
            return;
        }
        if (!kept) {
            QVERIFY2(!QFileInfo::exists(fixture->path(dir)), "nothing the reader would refuse is written");
            return;
        }
        if (row.unit == DataFileUnit::Bytes) {
            const qint64 written = QFileInfo(fixture->path(dir)).size();
            if (size < 0)
                QVERIFY2(written <= row.writerBound, qPrintable(QString::number(written)));
            else
                QCOMPARE(written, size);
        }
        QVERIFY2(fixture->readBack(dir), "the reader gives back what was written");
    }
};

KTR_TEST_MAIN(TestDataFileBounds)
#include "tst_datafilebounds.moc"
