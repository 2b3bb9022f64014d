// The memory cache: the pixmaps shown for paths, held at the side the grid draws, shared among paths that show one
// picture.
#include "icons/iconcache.h"

#include "icons/iconcacheinternal.h"

#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

qint64 pixelBytes(const QPixmap& pixmap)
{
    return pixmap.isNull() ? 0 : qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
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

bool isShellItem(const QString& path)
{
    return path.startsWith(QLatin1String("::{"));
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
    iconcachedetail::CacheBook& b = iconcachedetail::book();
    iconcachedetail::forgetEntry(path);
    map->insert(path, pixmap);
    b.evicted.erase(path);
    iconcachedetail::CacheEntry& entry = b.entries[path];
    entry.pixmapKey = pixmap.isNull() ? 0 : pixmap.cacheKey();
    entry.pixmapBytes = pixelBytes(pixmap);
    if (!b.pinned.contains(path))
        iconcachedetail::countUnpinned(path, entry, use);
    iconcachedetail::evictUnpinned(map);
}

void noteIconOnDisk(const QString& path)
{
    if (!iconCache()->contains(path))
        iconcachedetail::book().evicted.insert(path);
}

bool isIconPinned(const QString& path)
{
    return iconcachedetail::book().pinned.contains(path);
}

bool wasIconEvicted(const QString& path)
{
    const iconcachedetail::CacheBook& b = iconcachedetail::book();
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
    const int side = iconcachedetail::book().drawnSide > 0 ? iconcachedetail::book().drawnSide : defaultHeldSide();
    return std::clamp(side, kMinHeldSide, kMaxHeldSide);
}

bool setDrawnIconSide(int devicePixels)
{
    iconcachedetail::CacheBook& b = iconcachedetail::book();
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
        iconcachedetail::forgetEntry(key);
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
    return iconcachedetail::book().otherSize.contains(path);
}

QPixmap iconPixmapFromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QString picture = image.text(iconcachedetail::pictureKeyName());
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
    iconcachedetail::CacheBook& b = iconcachedetail::book();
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
        iconcachedetail::forgetEntry(path);
        iconcachedetail::book().evicted.erase(
            path); // taken out because it changed: its snapshot is no longer what it shows
    }
}

} // namespace iconcache
