/*
 * Keeps verified packages in the cache folder, with an index that maps id to version to file name
 * and save time, so an install within a day can skip the download. cachePackage moves a package in
 * and stamps it with the current time. lookupCachedPackage hands back a file only while its entry
 * is fresh and its path passes cacheFilePath. sweepPackageCache deletes what is stale or over the
 * limits, rebuilds the index from what is left, and removes folders the new index does not name.
 * Every time comes from nowSecs, so a clock given to setPackageCacheClock governs lookups, stamps
 * and sweeps alike.
 */
#include "market/packagecache.h"

#include "market/marketfiles.h"
#include "platform/clock.h"
#include "ui/datafilebounds.h"
#include "ui/jsonutil.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace {

// Null until a test installs a clock; nowSecs then uses the system clock.
ktr::platform::Clock* g_clock = nullptr;

qint64 nowSecs()
{
    const ktr::platform::Clock* clock = g_clock ? g_clock : ktr::platform::Clock::system();
    return clock->now().toSecsSinceEpoch();
}

// "savedAt" as a 64-bit integer; false when it is not a number.
bool readSavedAt(const QJsonValue& value, qint64* out)
{
    // A missing, string or null "savedAt" is not a double and is refused. A whole number comes
    // back exactly; a fractional one falls back to the truncated double, so 1700000000.7 becomes
    // 1700000000.
    if (!value.isDouble())
        return false;
    *out = value.toInteger(qint64(value.toDouble()));
    return true;
}

// Stale: not stored at a real time, older than a day, or (a clock set back, a copied index) in the future.
bool isStale(qint64 savedAt, qint64 now)
{
    // With now = 100000, savedAt = 10000 is stale because 90000 > 86400. A zero or negative
    // savedAt is always stale.
    return savedAt < 1 || now - savedAt > kPackageCacheMaxAgeSec || savedAt > now;
}

} // namespace

namespace packagecache {

void setPackageCacheClock(ktr::platform::Clock* clock)
{
    g_clock = clock;
}

QString packageCacheDir()
{
    return marketfiles::appsRootDir() + QStringLiteral("/_cache");
}

QJsonObject readCacheIndex(const QString& cacheDir)
{
    QByteArray bytes;
    if (ktr::readFileCapped(cacheDir + QStringLiteral("/index.json"),
                            datafilebounds::readerBound(DataFile::PackageCacheIndex), &bytes) != ktr::ReadStatus::Ok)
        return {};
    QJsonObject index;
    jsonutil::parseJsonObject(bytes, index); // logs "[jsonutil] object parse failed:" itself
    return index;
}

bool writeCacheIndex(const QString& cacheDir, const QJsonObject& index)
{
    const QByteArray bytes = QJsonDocument(index).toJson(QJsonDocument::Compact);
    // Checked before writing, so the file on disk is never one that readCacheIndex would reject as
    // too large.
    if (!datafilebounds::fitsReader(DataFile::PackageCacheIndex, bytes.size())) {
        qWarning().noquote() << "writeCacheIndex: not written," << bytes.size() << "bytes, over the"
                             << datafilebounds::readerBound(DataFile::PackageCacheIndex) << "readCacheIndex takes";
        return false;
    }
    writegate::makePath(cacheDir);
    QString error;
    if (!ktr::saveFileAtomic(cacheDir + QStringLiteral("/index.json"), bytes, &error)) {
        qWarning().noquote() << "writeCacheIndex: save failed:" << error;
        return false;
    }
    return true;
}

QString cacheFilePath(const QString& cacheDir, const QString& id, const QString& version, const QString& file)
{
    if (!marketfiles::isValidAppId(id) || !marketfiles::isValidVersionString(version))
        return {};
    // The name must be exactly version + ".zip", at most 128 characters, and must also pass the
    // version-string rules, so an index entry cannot point at any other file.
    if (file != version + QStringLiteral(".zip") || file.size() > 128 ||
        !file.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) || !marketfiles::isValidVersionString(file))
        return {};
    const QString root = QDir::cleanPath(QDir(cacheDir).absolutePath());
    const QString appDir = root + u'/' + id;
    if (QFileInfo(appDir).isSymLink())
        return {};
    const QString path = QDir::cleanPath(appDir + u'/' + file);
    // The trailing "/" in the prefix keeps a sibling such as ".../_cache2/x" from passing as
    // inside ".../_cache".
    if (!path.startsWith(root + u'/', Qt::CaseSensitive))
        return {};
    return path;
}

QString lookupCachedPackage(const QString& id, const QString& version)
{
    if (id.isEmpty() || version.isEmpty())
        return {};
    const QString dir = packageCacheDir();
    // An unknown id or version yields an empty object through toObject, so the lookup ends here.
    const QJsonObject entry = readCacheIndex(dir).value(id).toObject().value(version).toObject();
    if (entry.isEmpty())
        return {};
    qint64 savedAt = 0;
    if (!readSavedAt(entry.value(QStringLiteral("savedAt")), &savedAt) || isStale(savedAt, nowSecs()))
        return {};
    const QString path = cacheFilePath(dir, id, version, entry.value(QStringLiteral("file")).toString());
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

void cachePackage(const QString& id, const QString& version, const QString& sourcePath)
{
    if (id.isEmpty() || version.isEmpty() || !QFileInfo::exists(sourcePath) ||
        !marketfiles::isValidVersionString(version))
        return;
    const QString dir = packageCacheDir();
    const QString appDir = dir + u'/' + id;
    if (!writegate::makePath(appDir))
        return;
    const QString dest = appDir + u'/' + version + QStringLiteral(".zip");
    // A file already at dest must go first. If it cannot be removed, the incoming package is
    // discarded as well and the index is left as it was.
    if (!marketfiles::removePackageFile(dest, QStringLiteral("cache-overwrite"))) {
        marketfiles::removePackageFile(sourcePath, QStringLiteral("archive-aborted"));
        return;
    }
    if (!writegate::rename(sourcePath, dest)) {
        if (!writegate::copy(sourcePath, dest))
            return; // the source stays where it is, the index untouched
        // Reached only after the copy succeeded, so removing the source never loses the package.
        marketfiles::removePackageFile(sourcePath, QStringLiteral("download-temp"));
    }
    // The index is re-read just before it is written, so entries of other apps and versions are
    // kept.
    QJsonObject index = readCacheIndex(dir);
    QJsonObject app = index.value(id).toObject();
    app.insert(version, QJsonObject{{QStringLiteral("file"), version + QStringLiteral(".zip")},
                                    {QStringLiteral("savedAt"), nowSecs()}});
    index.insert(id, app);
    writeCacheIndex(dir, index);
}

void sweepPackageCache()
{
    const QString dir = packageCacheDir();
    if (!QFileInfo(dir).isDir())
        return;
    const QJsonObject index = readCacheIndex(dir);
    const qint64 now = nowSecs();
    QList<PackageCacheEntry> kept;
    for (auto app = index.constBegin(); app != index.constEnd(); ++app) {
        const QJsonObject versions = app.value().toObject();
        for (auto v = versions.constBegin(); v != versions.constEnd(); ++v) {
            const QJsonObject entry = v.value().toObject();
            PackageCacheEntry e;
            e.id = app.key();
            e.version = v.key();
            e.file = entry.value(QStringLiteral("file")).toString();
            // An unreadable time keeps the entry and writes it back with now, which gives it a
            // fresh day.
            if (!readSavedAt(entry.value(QStringLiteral("savedAt")), &e.savedAt)) {
                qWarning().noquote() << "cache index: bad savedAt, treating as fresh" << e.id << e.version;
                e.savedAt = now;
            }
            e.path = cacheFilePath(dir, e.id, e.version, e.file);
            // An unsafe entry is dropped from the index, but no file is removed for it here.
            if (e.path.isEmpty()) {
                qWarning().noquote() << "cache index: skip unsafe entry" << e.id << e.version << e.file;
                continue;
            }
            const QFileInfo info(e.path);
            e.size = info.size();
            // A stale entry, or one whose file is gone, is removed from disk and from the index.
            if (isStale(e.savedAt, now) || !info.exists()) {
                marketfiles::removePackageFile(e.path, QStringLiteral("stale-cache"));
                continue;
            }
            kept.append(e);
        }
    }
    // Newest first; the stable sort keeps index order among equal times.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const PackageCacheEntry& a, const PackageCacheEntry& b) { return a.savedAt > b.savedAt; });
    QHash<QString, int> perApp;
    for (qsizetype i = 0; i < kept.size();) {
        // Counting in newest-first order keeps each app's two newest. For versions saved at 300,
        // 200 and 100, the one at 100 is removed.
        if (++perApp[kept[i].id] > kPackageCachePerApp) {
            marketfiles::removePackageFile(kept[i].path, QStringLiteral("per-app-limit"));
            kept.removeAt(i);
        } else {
            ++i;
        }
    }
    qint64 total = 0;
    for (const PackageCacheEntry& e : std::as_const(kept))
        total += e.size;
    while (total > kPackageCacheMaxBytes && !kept.isEmpty()) {
        // The list is newest first, so takeLast removes the oldest. With three 0.5 GiB files (1.5
        // GiB in all), one is removed and 1 GiB remains, which is not over the limit.
        const PackageCacheEntry oldest = kept.takeLast();
        marketfiles::removePackageFile(oldest.path, QStringLiteral("total-limit"));
        total -= oldest.size;
    }
    // Built only from kept entries, so a dropped entry leaves the index even when removing its
    // file failed.
    QJsonObject fresh;
    for (const PackageCacheEntry& e : std::as_const(kept)) {
        QJsonObject app = fresh.value(e.id).toObject();
        app.insert(e.version, QJsonObject{{QStringLiteral("file"), e.file}, {QStringLiteral("savedAt"), e.savedAt}});
        fresh.insert(e.id, app);
    }
    writeCacheIndex(dir, fresh);
    // Hidden and system folders are listed too. Any folder whose name is not a kept id is removed,
    // including an app folder that the sweep has just emptied.
    const QFileInfoList subdirs =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& sub : subdirs) {
        if (fresh.contains(sub.fileName()))
            continue;
        // A symbolic link is left in place and only logged.
        if (sub.isSymLink()) {
            qWarning().noquote() << "cache sweep: skip symlink dir" << sub.filePath();
            continue;
        }
        if (!writegate::removeTree(sub.filePath()))
            qWarning().noquote() << "cache sweep: failed to remove stale dir" << sub.filePath();
    }
}

} // namespace packagecache
