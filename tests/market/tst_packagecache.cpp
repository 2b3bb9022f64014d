/*
 * Tests the package cache: how cache file paths are checked, how index entries are looked up by
 * age, how the JSON index is read and written, how packages are moved in, and how a sweep removes
 * stale, broken, surplus or oversized entries. A manual clock is injected for the whole test case,
 * so every savedAt value is set relative to now(). Each test starts from an emptied apps root. The
 * helpers write package files and build index entries directly, then writeCacheIndex stores the
 * index before the call under test reads it back.
 */
#include "logcapture.h"
#include "manualclock.h"
#include "market/marketfiles.h"
#include "market/packagecache.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

using ktr::test::writeFile;

namespace {

// Builds one index entry in the shape the cache expects: the file name is always the version plus
// ".zip", and savedAt is passed through as given, so tests can also store 0 or a string.
QJsonObject entry(const QString& version, const QJsonValue& savedAt)
{
    return QJsonObject{{"file", version + ".zip"}, {"savedAt", savedAt}};
}

// Puts a package file into the cache folder and, unless savedAt is undefined, its index entry.
void seed(QJsonObject& index, const QString& id, const QString& version, const QJsonValue& savedAt,
          const QByteArray& bytes = "PK\3\4zip")
{
    // The default bytes begin with the zip local-header signature, so seeded files look like real
    // packages.
    QVERIFY(writeFile(packagecache::packageCacheDir() + "/" + id + "/" + version + ".zip", bytes));
    // Reads the app's existing version map first, so seeding a second version of the same id keeps
    // the first.
    QJsonObject app = index.value(id).toObject();
    app.insert(version, entry(version, savedAt));
    index.insert(id, app);
}

bool cached(const QString& id, const QString& version)
{
    // Checks only that the file is on disk; the index is not consulted.
    return QFile::exists(packagecache::packageCacheDir() + "/" + id + "/" + version + ".zip");
}

} // namespace

class TestPackageCache : public QObject
{
    Q_OBJECT
    ktr::test::ManualClock m_clock;
    // Seconds since the epoch, the same unit the tests store as savedAt.
    qint64 now() const { return m_clock.now().toSecsSinceEpoch(); }

private Q_SLOTS:
    // Every cache call in the test functions reads this clock, so ages stay exact no matter how
    // long a test runs.
    void initTestCase() { packagecache::setPackageCacheClock(&m_clock); }
    // Detaches the clock before m_clock is destroyed with the test object.
    void cleanupTestCase() { packagecache::setPackageCacheClock(nullptr); }
    // Runs before each test function, so no files or index from an earlier test remain under the
    // apps root.
    void init() { QDir(marketfiles::appsRootDir()).removeRecursively(); }

    void filePath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("accepted");
        // Letters, a digit, underscore and hyphen are accepted in an id.
        QTest::newRow("plain") << "app_1-x"
                               << "1.2.3"
                               << "1.2.3.zip" << true;
        QTest::newRow("id with dot") << "a.b"
                                     << "1.0"
                                     << "1.0.zip" << false;
        // An id of 49 characters is already refused.
        QTest::newRow("id of 49") << QString(49, 'a') << "1.0"
                                  << "1.0.zip" << false;
        QTest::newRow("bad version") << "app"
                                     << "1..0"
                                     << "1..0.zip" << false;
        QTest::newRow("file not version.zip") << "app"
                                              << "1.0"
                                              << "other.zip" << false;
        QTest::newRow("upper-case ZIP differs") << "app"
                                                << "1.0"
                                                << "1.0.ZIP" << false;
        // 60 characters plus ".zip" gives a 64-character file name, which is accepted; one more
        // character, 65 in all, is refused.
        QTest::newRow("version of 60") << "app" << QString(60, '1') << QString(60, '1') + ".zip" << true;
        QTest::newRow("version of 61: file too long")
            << "app" << QString(61, '1') << QString(61, '1') + ".zip" << false;
    }
    void filePath()
    {
        QFETCH(QString, id);
        QFETCH(QString, version);
        QFETCH(QString, file);
        QFETCH(bool, accepted);
        const QString path = packagecache::cacheFilePath(packagecache::packageCacheDir(), id, version, file);
        // An empty path is how cacheFilePath reports a refusal.
        QCOMPARE(!path.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(path, QDir::cleanPath(packagecache::packageCacheDir() + "/" + id + "/" + file));
    }

    void symlinkedAppFolderRefused()
    {
        const QString elsewhere = ktr::test::freshDir("elsewhere");
        QVERIFY(QDir().mkpath(packagecache::packageCacheDir()));
        // The app folder is a symlink to a folder outside the cache, so a path through it is
        // refused even though id, version and file are all valid.
        QVERIFY(QFile::link(elsewhere, packagecache::packageCacheDir() + "/app"));
        QVERIFY(packagecache::cacheFilePath(packagecache::packageCacheDir(), "app", "1.0", "1.0.zip").isEmpty());
    }

    // Age is measured against the injected clock; a time in the future is stale too.
    void lookupByAge_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("found");
        QTest::newRow("just stored") << qint64(0) << true;
        // 86400 seconds old is still found; one second more is not, so the limit is inclusive.
        QTest::newRow("exactly a day") << qint64(86400) << true;
        QTest::newRow("a day and a second") << qint64(86401) << false;
        QTest::newRow("an hour in the future") << qint64(-3600) << false;
    }
    void lookupByAge()
    {
        QFETCH(qint64, age);
        QFETCH(bool, found);
        QJsonObject index;
        seed(index, "app", "1.0", now() - age);
        // Stored through writeCacheIndex, so lookup reads the same file format the cache writes.
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);
        QCOMPARE(packagecache::lookupCachedPackage("app", "1.0"),
                 found ? packagecache::packageCacheDir() + "/app/1.0.zip" : QString());
    }

    void lookupRefusesBadEntries()
    {
        QJsonObject index;
        // A savedAt of 0 and a non-numeric savedAt are both refused by lookup.
        seed(index, "zero", "1.0", 0);
        seed(index, "text", "1.0", "abc");
        seed(index, "renamed", "1.0", now());
        QJsonObject renamed = index.value("renamed").toObject();
        // Points version 1.0 at "2.0.zip"; that file is created below, so only the name mismatch
        // can cause the refusal.
        renamed.insert("1.0", QJsonObject{{"file", "2.0.zip"}, {"savedAt", now()}});
        index.insert("renamed", renamed);
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/renamed/2.0.zip", "PK\3\4"));
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);
        QVERIFY(packagecache::lookupCachedPackage("zero", "1.0").isEmpty());
        QVERIFY(packagecache::lookupCachedPackage("text", "1.0").isEmpty());
        QVERIFY(packagecache::lookupCachedPackage("renamed", "1.0").isEmpty());
        QVERIFY(packagecache::lookupCachedPackage("missing", "1.0").isEmpty());
        // An empty id finds nothing.
        QVERIFY(packagecache::lookupCachedPackage("", "1.0").isEmpty());
    }

    void damagedIndexReadsEmpty()
    {
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/index.json", "{not json"));
        ktr::test::LogCapture log;
        QVERIFY(packagecache::readCacheIndex(packagecache::packageCacheDir()).isEmpty());
        // Unparsable JSON yields an empty object and a logged parse failure rather than an error.
        QVERIFY(log.contains("[jsonutil] object parse failed:"));
    }

    void indexWrittenWholeOrNotAtAll()
    {
        QJsonObject index;
        seed(index, "app", "1.0", now());
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);
        const QByteArray written = ktr::test::readFile(packagecache::packageCacheDir() + "/index.json");
        // The file read back must parse to exactly the index that was written.
        QCOMPARE(QJsonDocument::fromJson(written).object(), index);
        QVERIFY(!written.contains('\n')); // compact
        // A folder below a regular file can't hold an index: nothing is written, the failure is logged.
        ktr::test::LogCapture log;
        // index.json is a regular file, so a folder below it can't be created and the write must
        // fail.
        packagecache::writeCacheIndex(packagecache::packageCacheDir() + "/index.json/sub", index);
        QVERIFY(log.contains("writeCacheIndex"));
    }

    void storeMovesAndRecords()
    {
        const QString source = marketfiles::packageFilePath("app");
        QVERIFY(writeFile(source, "PK\3\4one"));
        QJsonObject other;
        seed(other, "other", "3.0", now());
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), other);
        // Only "other" is in the index beforehand; the test then checks that storing app keeps it.
        packagecache::cachePackage("app", "1.0", source);
        // The source is moved, not copied: it no longer exists afterwards.
        QVERIFY(!QFile::exists(source));
        QCOMPARE(ktr::test::readFile(packagecache::packageCacheDir() + "/app/1.0.zip"), QByteArray("PK\3\4one"));
        QJsonObject index = packagecache::readCacheIndex(packagecache::packageCacheDir());
        // savedAt is the clock's current time at the moment of storing.
        QCOMPARE(index.value("app").toObject().value("1.0").toObject(), entry("1.0", now()));
        QVERIFY(index.contains("other"));

        // Storing the same version again replaces the file and renews the time.
        m_clock.advance(5000 * 1000);
        QVERIFY(writeFile(source, "PK\3\4two"));
        packagecache::cachePackage("app", "1.0", source);
        QCOMPARE(ktr::test::readFile(packagecache::packageCacheDir() + "/app/1.0.zip"), QByteArray("PK\3\4two"));
        index = packagecache::readCacheIndex(packagecache::packageCacheDir());
        QCOMPARE(index.value("app").toObject().value("1.0").toObject(), entry("1.0", now()));

        // An invalid version or a missing source stores nothing.
        QVERIFY(writeFile(source, "PK\3\4"));
        // "1..0" is refused as a version, and the ".missing" source does not exist; neither call
        // may add a key or touch the source.
        packagecache::cachePackage("app", "1..0", source);
        packagecache::cachePackage("app", "2.0", source + ".missing");
        QVERIFY(QFile::exists(source));
        QCOMPARE(packagecache::readCacheIndex(packagecache::packageCacheDir()).value("app").toObject().keys(),
                 QStringList{"1.0"});
    }

    void sweepByAgeAndSafety()
    {
        QJsonObject index;
        // Exactly a day old stays; a day and a second old goes.
        seed(index, "fresh", "1.0", now() - 86400);
        seed(index, "old", "1.0", now() - 86401);
        seed(index, "zero", "1.0", 0);
        seed(index, "future", "1.0", now() + 60);
        seed(index, "text", "1.0", "abc");
        seed(index, "gone", "1.0", now());
        // The file is removed but the entry is kept, so the sweep must drop an entry whose file is
        // gone.
        QFile::remove(packagecache::packageCacheDir() + "/gone/1.0.zip");
        // An entry whose file is not version.zip is dropped, its file left alone.
        seed(index, "renamed", "1.0", now());
        seed(index, "renamed", "0.9", now());
        QJsonObject renamed = index.value("renamed").toObject();
        renamed.insert("1.0", QJsonObject{{"file", "x.zip"}, {"savedAt", now()}});
        index.insert("renamed", renamed);
        // A folder and zip that no index entry names.
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/stray/9.zip", "x"));
        const QString elsewhere = ktr::test::freshDir("linked");
        // A symlinked folder inside the cache, which the sweep must leave in place.
        QVERIFY(QFile::link(elsewhere, packagecache::packageCacheDir() + "/linked"));
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);

        ktr::test::LogCapture log;
        packagecache::sweepPackageCache();
        const QJsonObject after = packagecache::readCacheIndex(packagecache::packageCacheDir());
        // Only fresh, renamed and text keep entries; old, zero and future are stale, and gone has
        // no file.
        QCOMPARE(after.keys(), (QStringList{"fresh", "renamed", "text"}));
        // The entry with a non-numeric savedAt survives, and its savedAt is rewritten to now.
        QCOMPARE(after.value("text").toObject().value("1.0").toObject(), entry("1.0", now()));
        QCOMPARE(after.value("renamed").toObject().keys(), QStringList{"0.9"});
        QVERIFY(cached("fresh", "1.0"));
        QVERIFY(!cached("old", "1.0") && !cached("zero", "1.0") && !cached("future", "1.0"));
        // Removing an app's last package removes its folder too.
        QVERIFY(!QFile::exists(packagecache::packageCacheDir() + "/old"));
        // The file named by the dropped renamed entry is left on disk.
        QVERIFY(QFile::exists(packagecache::packageCacheDir() + "/renamed/1.0.zip"));
        // The unindexed folder is deleted.
        QVERIFY(!QFile::exists(packagecache::packageCacheDir() + "/stray"));
        QVERIFY(QFileInfo(packagecache::packageCacheDir() + "/linked").isSymLink());
        QVERIFY(log.contains("cache index: bad savedAt, treating as fresh"));
        QVERIFY(log.contains("cache index: skip unsafe entry"));
        QVERIFY(log.contains("cache sweep: skip symlink dir"));
        QVERIFY(!log.contains("remove failed:")); // every deletion worked: no reason tag in the log
    }

    void sweepByCountAndSize()
    {
        QJsonObject index;
        // Three versions of one app; after the sweep only the two newest are expected to remain.
        seed(index, "app", "1.0", now() - 300);
        seed(index, "app", "1.1", now() - 2);
        seed(index, "app", "1.2", now() - 1);
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/big/1.0.zip", {}));
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/huge/1.0.zip", {}));
        // Sparse files: the sizes count, the disk holds nothing.
        QVERIFY(QFile(packagecache::packageCacheDir() + "/big/1.0.zip").resize(600LL << 20));
        QVERIFY(QFile(packagecache::packageCacheDir() + "/huge/1.0.zip").resize(500LL << 20));
        // big is older (50 s) than huge (10 s), so big is the one removed.
        index.insert("big", QJsonObject{{"1.0", entry("1.0", now() - 50)}});
        index.insert("huge", QJsonObject{{"1.0", entry("1.0", now() - 10)}});
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);
        packagecache::sweepPackageCache();
        QVERIFY(!cached("app", "1.0"));
        QVERIFY(cached("app", "1.1") && cached("app", "1.2"));
        QVERIFY(!cached("big", "1.0")); // the older of the two that pass 1 GiB together
        QVERIFY(cached("huge", "1.0"));
        const QJsonObject after = packagecache::readCacheIndex(packagecache::packageCacheDir());
        // big's entry leaves the index along with its file.
        QCOMPARE(after.keys(), (QStringList{"app", "huge"}));
        QCOMPARE(after.value("app").toObject().keys(), (QStringList{"1.1", "1.2"}));
    }

    // The reason tag reaches the log only when a deletion fails.
    void failedDeletionLogsItsTag()
    {
        QJsonObject index;
        // 90000 seconds is more than a day, so the entry is stale and the sweep tries to delete
        // it.
        seed(index, "app", "1.0", now() - 90000);
        QFile::remove(packagecache::packageCacheDir() + "/app/1.0.zip");
        // A folder with content where the file should be: it can't be removed as a file.
        QVERIFY(writeFile(packagecache::packageCacheDir() + "/app/1.0.zip/inside", "x"));
        packagecache::writeCacheIndex(packagecache::packageCacheDir(), index);
        ktr::test::LogCapture log;
        packagecache::sweepPackageCache();
        // The log line carries the reason tag "stale-cache" and the full path that could not be
        // removed.
        QVERIFY(log.contains("remove failed: stale-cache " + packagecache::packageCacheDir() + "/app/1.0.zip"));
    }
};

KTR_TEST_MAIN(TestPackageCache)
#include "tst_packagecache.moc"
