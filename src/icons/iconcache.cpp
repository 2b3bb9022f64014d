#include "icons/iconcache.h"

#include "platform/process.h"
#include "ui/datadir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxSnapshotBytes = 2 * 1024 * 1024;
constexpr int kMaxSnapshotSide = 4096;

// The bookkeeping of the memory cache (GUI thread). The unpinned keys are in `order`, least recently used
// first; a pinned key is not in it (it is never evicted) and its pixels do not count against the bound.
struct CacheEntry
{
    std::list<QString>::iterator place; // in order; valid only while unpinned
    qint64 pixmapKey = 0;               // the held pixmap's cacheKey, 0 for a null one
    qint64 pixmapBytes = 0;
    bool unpinned = false;
};

struct CacheBook
{
    // The key tables are ordered trees, not hash tables: they grow a node at a time. A hash table of every key a
    // 100,000-item layout ever evicted doubled and rehashed all of them at once, on the GUI thread, in the
    // middle of an icon result (tens of milliseconds at a time while the start's icons came in).
    std::list<QString> order;
    std::map<QString, CacheEntry> entries;
    // How many unpinned keys hold each pixmap: its pixels count once, while any of them does.
    QHash<qint64, int> unpinnedHolders;
    qint64 unpinnedBytes = 0;
    QSet<QString> pinned;
    // Keys evicted for room since they were last cached: their snapshot still shows what they showed.
    std::set<QString> evicted;
    // Pinned keys held for another side than the one drawn now, until they are cached again.
    QSet<QString> otherSize;
    int drawnSide = 0; // 0: not told yet
};

CacheBook& book()
{
    static CacheBook b;
    return b;
}

qint64 pixelBytes(const QPixmap& pixmap)
{
    return pixmap.isNull() ? 0 : qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
}

// Counts a key among the unpinned ones, as the most recently used or (loaded ahead) the least.
void countUnpinned(const QString& key, CacheEntry& entry, iconcache::CacheUse use = iconcache::CacheUse::Recent)
{
    CacheBook& b = book();
    entry.place = b.order.insert(use == iconcache::CacheUse::Ahead ? b.order.begin() : b.order.end(), key);
    entry.unpinned = true;
    b.unpinnedBytes += kIconCacheKeyBytes;
    if (entry.pixmapKey != 0 && b.unpinnedHolders[entry.pixmapKey]++ == 0)
        b.unpinnedBytes += entry.pixmapBytes;
}

void uncountUnpinned(CacheEntry& entry)
{
    if (!entry.unpinned)
        return;
    CacheBook& b = book();
    b.order.erase(entry.place);
    entry.unpinned = false;
    b.unpinnedBytes -= kIconCacheKeyBytes;
    if (entry.pixmapKey != 0) {
        const auto it = b.unpinnedHolders.find(entry.pixmapKey);
        if (it != b.unpinnedHolders.end() && --it.value() <= 0) {
            b.unpinnedHolders.erase(it);
            b.unpinnedBytes -= entry.pixmapBytes;
        }
    }
}

// Evicts the least recently used unpinned keys until they are within the bound.
void evictUnpinned(IconCacheMap* map)
{
    CacheBook& b = book();
    while (b.unpinnedBytes > kIconCacheBytes && !b.order.empty()) {
        const QString key = b.order.front();
        const auto it = b.entries.find(key);
        if (it == b.entries.end()) { // not expected: the order and the entries change together
            b.order.pop_front();
            continue;
        }
        uncountUnpinned(it->second);
        b.entries.erase(it);
        if (map->remove(key) > 0)
            b.evicted.insert(key);
    }
}

// Forgets a key's bookkeeping (it left the map, or is about to be replaced).
void forgetEntry(const QString& key)
{
    CacheBook& b = book();
    const auto it = b.entries.find(key);
    if (it == b.entries.end())
        return;
    uncountUnpinned(it->second);
    b.entries.erase(it);
    b.otherSize.remove(key);
}

// Pixmaps already made from an image, by the image's cache key (which names the pixels, and changes when they
// change). Many paths show one shared theme image; converting it for each path on its own would keep one copy
// of the pixels per path. An entry that nothing else holds any more is dropped at the next conversion.
constexpr qsizetype kMaxSharedPixmaps = 1024;

QHash<qint64, QPixmap>& pixmapsByImage()
{
    static QHash<qint64, QPixmap> table;
    return table;
}

// The same for images read from snapshots, by the picture they hold: every read makes a new image, but the
// snapshots of a thousand paths showing one theme icon are links to one file, or files of the same bytes.
QHash<QString, QPixmap>& pixmapsByPicture()
{
    static QHash<QString, QPixmap> table;
    return table;
}

// The text key readIconSnapshot gives an image: a digest of its pixels.
const QString& pictureKeyName()
{
    static const QString name = QStringLiteral("ktr-picture");
    return name;
}

// A table entry of a shared pixmap, made once: entries nothing else holds any more go first.
template <typename Key> QPixmap sharedPixmap(QHash<Key, QPixmap>& table, const Key& key, const QImage& image)
{
    const auto hit = table.constFind(key);
    if (hit != table.constEnd())
        return hit.value();
    table.removeIf([](typename QHash<Key, QPixmap>::iterator it) { return it.value().isDetached(); });
    if (table.size() >= kMaxSharedPixmaps)
        table.clear(); // pixmaps held elsewhere stay valid; only their sharing with later ones is lost
    // Held at the size it is painted at, not at the master's: a group of a thousand photos or application
    // icons keeps a quarter of the pixels.
    const int side = iconcache::heldIconSide();
    const QPixmap pixmap =
        image.width() > side || image.height() > side
            ? QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation))
            : QPixmap::fromImage(image);
    table.insert(key, pixmap);
    return pixmap;
}

QMutex& snapshotMutex()
{
    static QMutex m;
    return m;
}

// The PNG bytes of the last images written, by the image's cache key (which changes with its pixels). Many paths
// share one theme image; encoding it again for each of their snapshots would only give the same bytes again.
// Touched only under the snapshot mutex.
constexpr qsizetype kMaxEncodedSnapshots = 32;

QHash<qint64, QByteArray>& encodedSnapshots()
{
    static auto* table = new QHash<qint64, QByteArray>; // never deleted: a writer may outlive the statics
    return *table;
}

// The first snapshot file written for an image, by the image's cache key: the snapshots of the other paths
// showing it are hard links to that one file, so a theme icon shown for a thousand paths is written once.
// A hard link is a regular file, not a symbolic link, so the reader's rules are the same for it. Touched
// only under the snapshot mutex.
QHash<qint64, QString>& firstSnapshotFiles()
{
    static auto* table = new QHash<qint64, QString>; // never deleted: a writer may outlive the statics
    return *table;
}

// The snapshot files a writer is making (outside the mutex), so two writers never make one file twice. Touched
// only under the snapshot mutex.
QSet<QString>& snapshotsInProgress()
{
    static auto* set = new QSet<QString>; // never deleted: a writer may outlive the statics
    return *set;
}

// PNG at zlib level 1 (Qt's quality 80): a cache is read back rarely, and the default level costs several
// times the time for a few percent of size.
constexpr int kSnapshotPngQuality = 80;

// The writer of queued snapshots: one thread at the lowest nice level, so the icons being extracted and shown
// never wait for the disk. (Not SCHED_IDLE, Qt's idle priority: on a busy machine that never runs at all.)
QThreadPool* snapshotPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // never deleted: a write still running at exit is abandoned
        p->setMaxThreadCount(1);
        // A run that ends by returning (a diagnostic run, a test) drops what is queued and waits a while for
        // the write in progress, which encodes with Qt's image support and must not outlive it. The panel
        // itself drops the queue before it ends.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                snapshotPool()->clear();
                snapshotPool()->waitForDone(2000);
            });
        return p;
    }();
    return pool;
}

// The images waiting for the writer, by their cache key (paths that show one image queue it once for its pixels),
// and the bytes of their pixels.
class QueuedSnapshots
{
public:
    // Counts one more snapshot of an image; false (nothing counted) when a new image would pass the bound.
    bool enter(qint64 key, qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_holders.find(key);
        if (it != m_holders.end()) {
            ++it.value();
            return true;
        }
        if (m_bytes + bytes > kMaxQueuedSnapshotBytes && !m_holders.isEmpty())
            return false;
        m_holders.insert(key, 1);
        m_bytes += bytes;
        return true;
    }
    void leave(qint64 key, qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_holders.find(key);
        if (it == m_holders.end())
            return;
        if (--it.value() <= 0) {
            m_holders.erase(it);
            m_bytes -= bytes;
        }
    }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_holders.clear();
        m_bytes = 0;
    }
    qint64 bytes()
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes;
    }

private:
    QMutex m_mutex;
    QHash<qint64, int> m_holders;
    qint64 m_bytes = 0;
};

QueuedSnapshots& queuedSnapshots()
{
    static auto* queued = new QueuedSnapshots; // never deleted: a writer may outlive the statics
    return *queued;
}

bool isShellItem(const QString& path)
{
    return path.startsWith(QLatin1String("::{"));
}

// The folder must be a real folder: snapshots are never read or written through a link.
bool snapDirIsSafe(const QString& dir)
{
    const QFileInfo fi(dir);
    return !fi.isSymLink();
}

// Reads a regular file that is not a link, up to `cap` bytes; empty when it breaks a rule.
QByteArray readRegularFileNoFollow(const QString& path, qint64 cap)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= cap) {
        data.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    return data;
}

// The text key of a picture's snapshot that records the stamp of the file it was made from.
const QString& sourceKeyName()
{
    static const QString name = QStringLiteral("ktr-source");
    return name;
}

// The bytes of a path's snapshot under the reader's rules (a regular file, not a link, in a folder that is not
// one, 1 byte to 2 MiB); empty otherwise.
QByteArray snapshotBytes(const QString& path)
{
    const QString file = iconcache::iconSnapPath(path);
    if (file.isEmpty() || !snapDirIsSafe(iconcache::iconSnapDir()))
        return {};
    return readRegularFileNoFollow(file, kMaxSnapshotBytes);
}

bool declaresAllowedSize(QImageReader& reader)
{
    const QSize declared = reader.size();
    return declared.width() >= 1 && declared.height() >= 1 && declared.width() <= kMaxSnapshotSide &&
           declared.height() <= kMaxSnapshotSide;
}

// A path's snapshot as readIconSnapshot gives it; with a stamp, only when the snapshot records that one.
QImage readSnapshot(const QString& path, const QString* stamp)
{
    const QByteArray bytes = snapshotBytes(path);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAutoTransform(false);
    if (!declaresAllowedSize(reader) || (stamp && reader.text(sourceKeyName()) != *stamp))
        return {};
    const QImage img = reader.read();
    if (img.isNull() || img.width() > kMaxSnapshotSide || img.height() > kMaxSnapshotSide)
        return {};
    QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    // Equal pixels are the same picture, whichever path's snapshot (a link to one file, or a file of its own)
    // they came from: the memory cache then holds one pixmap for all of them. Two independent 64-bit
    // digests of the pixels name it.
    const size_t bytesOfPixels = size_t(argb.sizeInBytes());
    const size_t a = qHashBits(argb.constBits(), bytesOfPixels, 0x6b7472);
    const size_t b = qHashBits(argb.constBits(), bytesOfPixels, 0x70696374);
    argb.setText(pictureKeyName(), QStringLiteral("%1x%2:%3:%4")
                                       .arg(argb.width())
                                       .arg(argb.height())
                                       .arg(quint64(a), 16, 16, QLatin1Char('0'))
                                       .arg(quint64(b), 16, 16, QLatin1Char('0')));
    return argb;
}

} // namespace

namespace iconcache {

IconCacheMap* iconCache()
{
    static IconCacheMap map;
    return &map;
}

void cacheIconPixmap(const QString& path, const QPixmap& pixmap, CacheUse use)
{
    IconCacheMap* map = iconCache();
    CacheBook& b = book();
    forgetEntry(path);
    map->insert(path, pixmap);
    b.evicted.erase(path);
    CacheEntry& entry = b.entries[path];
    entry.pixmapKey = pixmap.isNull() ? 0 : pixmap.cacheKey();
    entry.pixmapBytes = pixelBytes(pixmap);
    if (!b.pinned.contains(path))
        countUnpinned(path, entry, use);
    evictUnpinned(map);
}

void noteIconOnDisk(const QString& path)
{
    if (!iconCache()->contains(path))
        book().evicted.insert(path);
}

bool isIconPinned(const QString& path)
{
    return book().pinned.contains(path);
}

void touchIconPath(const QString& path)
{
    CacheBook& b = book();
    const auto it = b.entries.find(path);
    if (it == b.entries.end() || !it->second.unpinned)
        return;
    b.order.splice(b.order.end(), b.order, it->second.place);
}

void pinIconPaths(const QSet<QString>& paths)
{
    CacheBook& b = book();
    if (paths == b.pinned)
        return;
    // Newly pinned keys leave the count; keys that lost their pin join it as the most recently used.
    for (const QString& key : paths) {
        if (b.pinned.contains(key))
            continue;
        const auto it = b.entries.find(key);
        if (it != b.entries.end())
            uncountUnpinned(it->second);
    }
    const QSet<QString> previous = std::exchange(b.pinned, paths);
    for (const QString& key : previous) {
        if (paths.contains(key))
            continue;
        const auto it = b.entries.find(key);
        if (it == b.entries.end())
            continue;
        if (b.otherSize.remove(key)) {
            // Held for a side no longer drawn: its snapshot serves it when it is needed again.
            b.entries.erase(it);
            if (iconCache()->remove(key) > 0)
                b.evicted.insert(key);
            continue;
        }
        countUnpinned(key, it->second);
    }
    evictUnpinned(iconCache());
}

qint64 unpinnedIconCacheBytes()
{
    return book().unpinnedBytes;
}

bool wasIconEvicted(const QString& path)
{
    const CacheBook& b = book();
    return b.evicted.count(path) > 0 || b.otherSize.contains(path);
}

} // namespace iconcache

namespace {

int defaultHeldSide()
{
    constexpr int kLargestPainted = 96; // the grid's largest icon; float icons and lists paint smaller
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return int(std::ceil(kLargestPainted * std::max<qreal>(1.0, dpr)));
}

constexpr int kMinHeldSide = 16;
constexpr int kMaxHeldSide = 192; // the extraction's ceiling

} // namespace

namespace iconcache {

int heldIconSide()
{
    const int side = book().drawnSide > 0 ? book().drawnSide : defaultHeldSide();
    return std::clamp(side, kMinHeldSide, kMaxHeldSide);
}

bool setDrawnIconSide(int devicePixels)
{
    CacheBook& b = book();
    const int before = heldIconSide();
    b.drawnSide = std::clamp(devicePixels, kMinHeldSide, kMaxHeldSide);
    const int side = heldIconSide();
    if (side == before)
        return false;
    // Pixmaps made for the old side: the unpinned ones go now (their snapshots serve them later), the pinned
    // ones stay on show until theirs replace them. A pixmap smaller than both sides was its image's own size
    // and still is.
    IconCacheMap* map = iconCache();
    const int smaller = std::min(before, side);
    for (auto it = map->begin(); it != map->end();) {
        const QPixmap& pixmap = it.value();
        if (pixmap.isNull() || std::max(pixmap.width(), pixmap.height()) < smaller) {
            ++it;
            continue;
        }
        const QString key = it.key();
        if (b.pinned.contains(key)) {
            b.otherSize.insert(key);
            ++it;
            continue;
        }
        forgetEntry(key);
        b.evicted.insert(key);
        it = map->erase(it);
    }
    // Shared pixmaps of the old side are no longer handed out.
    pixmapsByImage().clear();
    pixmapsByPicture().clear();
    return true;
}

bool iconHeldAtOtherSize(const QString& path)
{
    return book().otherSize.contains(path);
}

QPixmap iconPixmapFromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QString picture = image.text(pictureKeyName());
    if (!picture.isEmpty())
        return sharedPixmap(pixmapsByPicture(), picture, image);
    return sharedPixmap(pixmapsByImage(), image.cacheKey(), image);
}

void cacheIconImage(const QString& path, const QImage& image, CacheUse use)
{
    if (image.isNull() && isShellItem(path))
        return;
    cacheIconPixmap(path, iconPixmapFromImage(image), use);
}

void clearIconCache()
{
    // QMap::clear empties an unshared map in place and only drops this reference to a shared one.
    iconCache()->clear();
    CacheBook& b = book();
    b.order.clear();
    b.entries.clear();
    b.unpinnedHolders.clear();
    b.unpinnedBytes = 0;
    b.evicted.clear();
    b.otherSize.clear();
    pixmapsByImage().clear();
    pixmapsByPicture().clear();
}

void iconCacheRemove(IconCacheMap& map, const QString& path)
{
    map.remove(path); // detaches a shared map by copying it without the key
    if (&map == iconCache()) {
        forgetEntry(path);
        book().evicted.erase(path); // taken out because it changed: its snapshot is no longer what it shows
    }
}

QString iconSnapDir()
{
    return datadir::appDataDir() + QStringLiteral("/cache/iconsnap");
}

QString iconSnapPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QByteArray clean = QDir::toNativeSeparators(QDir::cleanPath(path)).toUtf8();
    const QByteArray hex = QCryptographicHash::hash(clean, QCryptographicHash::Sha256).toHex().left(32);
    return iconSnapDir() + QLatin1Char('/') + QString::fromLatin1(hex) + QStringLiteral(".png");
}

} // namespace iconcache

namespace {

// Writes a snapshot's bytes: beside it, then renamed over it. A key names the image the first file of which the
// snapshots of other paths showing it link to.
void writeSnapshotFile(const QString& file, const QByteArray& png, qint64 key)
{
    // Written beside the snapshot and renamed over it, so a reader (or a writer in another process) sees either
    // no file or a whole one. A cache needs no flush to the disk: a snapshot lost in a crash is made again.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    out.setAutoRemove(true);
    if (!out.open() || out.write(png) != png.size() || !out.flush())
        return;
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        return;
    out.setAutoRemove(false);
    if (key == 0)
        return;
    QMutexLocker relock(&snapshotMutex());
    if (firstSnapshotFiles().size() >= kMaxEncodedSnapshots)
        firstSnapshotFiles().clear();
    firstSnapshotFiles().insert(key, file);
}

// The snapshot writer. A stamp (a picture's) is recorded in the file, and an existing snapshot that records
// another is replaced; a picture's pixels are its own, so they are neither shared through a link nor kept encoded.
void writeSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    if (path.isEmpty() || image.isNull() || !datadir::mayWriteDataFolder())
        return;
    const QString file = iconcache::iconSnapPath(path);
    if (file.isEmpty())
        return;
    // A picture's snapshot made from the file as it is: read outside the mutex, which threads of every priority
    // take (one of the lowest that read a file while holding it kept the group on show waiting).
    if (!stamp.isEmpty() && iconcache::hasPictureSnapshot(path, stamp))
        return;
    // The mutex guards the tables and the files being written, not the encoding: a writer that holds it is never
    // the one a thread extracting icons waits behind for long (the queue's writer runs at the lowest priority).
    QMutexLocker lock(&snapshotMutex());
    if (snapshotsInProgress().contains(file))
        return; // another writer is making this very file
    const QFileInfo existing(file);
    if (existing.exists() && !existing.isSymLink() && existing.size() >= 1 && stamp.isEmpty())
        return;
    const QString dir = iconcache::iconSnapDir();
    if (!QDir().mkpath(dir) || !snapDirIsSafe(dir))
        return;
    // A link (or anything else that isn't a regular file) in the snapshot's place goes first: nothing is ever
    // written through a link.
    if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
        QFile::remove(file);
    const qint64 key = stamp.isEmpty() ? image.cacheKey() : 0;
    const QString first = key != 0 ? firstSnapshotFiles().value(key) : QString();
    if (!first.isEmpty() && first != file) {
        const QFileInfo firstInfo(first);
        if (firstInfo.isFile() && !firstInfo.isSymLink() &&
            ::link(QFile::encodeName(first).constData(), QFile::encodeName(file).constData()) == 0)
            return;
    }
    QByteArray png = key != 0 ? encodedSnapshots().value(key) : QByteArray();
    snapshotsInProgress().insert(file);
    lock.unlock();
    const auto done = qScopeGuard([&file] {
        QMutexLocker relock(&snapshotMutex());
        snapshotsInProgress().remove(file);
    });
    if (png.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setQuality(kSnapshotPngQuality);
        if (!stamp.isEmpty())
            writer.setText(sourceKeyName(), stamp);
        if (!writer.write(image) || png.isEmpty())
            return;
        if (key != 0) {
            QMutexLocker relock(&snapshotMutex());
            if (encodedSnapshots().size() >= kMaxEncodedSnapshots)
                encodedSnapshots().clear();
            encodedSnapshots().insert(key, png);
        }
    }
    writeSnapshotFile(file, png, key);
}

} // namespace

namespace iconcache {

void saveIconSnapshot(const QString& path, const QImage& image)
{
    writeSnapshot(path, image, {});
}

QString pictureSourceStamp(const QString& path)
{
    struct stat st = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return QStringLiteral("%1 %2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

void savePictureSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    writeSnapshot(path, image, stamp);
}

void queueIconSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    if (path.isEmpty() || image.isNull())
        return;
    const qint64 key = image.cacheKey();
    const qint64 bytes = image.sizeInBytes();
    if (!queuedSnapshots().enter(key, bytes)) {
        // The writer is behind by more than the bound: this thread writes it, and extracts the next one after.
        writeSnapshot(path, image, stamp);
        return;
    }
    snapshotPool()->start([path, image, stamp, key, bytes] {
        ktr::platform::lowestCurrentThreadPriority();
        writeSnapshot(path, image, stamp);
        queuedSnapshots().leave(key, bytes);
    });
}

qint64 queuedIconSnapshotBytes()
{
    return queuedSnapshots().bytes();
}

void waitForIconSnapshots()
{
    snapshotPool()->waitForDone();
}

void dropQueuedIconSnapshots()
{
    snapshotPool()->clear();
    snapshotPool()->waitForDone();
    queuedSnapshots().reset();
}

QImage readIconSnapshot(const QString& path)
{
    return readSnapshot(path, nullptr);
}

QImage readPictureSnapshot(const QString& path, const QString& stamp)
{
    return stamp.isEmpty() ? QImage() : readSnapshot(path, &stamp);
}

bool hasPictureSnapshot(const QString& path, const QString& stamp)
{
    if (stamp.isEmpty())
        return false;
    const QByteArray bytes = snapshotBytes(path);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    return !bytes.isEmpty() && declaresAllowedSize(reader) && reader.text(sourceKeyName()) == stamp;
}

} // namespace iconcache
