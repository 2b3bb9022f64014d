#pragma once

// Pieces the icon cache's files share (the memory cache, its order of use, the snapshots and their writers'
// queue); not for other files.

#include "icons/iconcache.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <list>
#include <map>
#include <set>

namespace iconcachedetail {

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

CacheBook& book();

// Counts a key among the unpinned ones, as the most recently used or (loaded ahead) the least.
void countUnpinned(const QString& key, CacheEntry& entry, iconcache::CacheUse use = iconcache::CacheUse::Recent);
void uncountUnpinned(CacheEntry& entry);
// Evicts the least recently used unpinned keys until they are within the bound.
void evictUnpinned(IconCacheMap* map);
// Forgets a key's bookkeeping (it left the map, or is about to be replaced).
void forgetEntry(const QString& key);

// The text key readIconSnapshot gives an image: a digest of its pixels.
const QString& pictureKeyName();

// The snapshot writer. A stamp (a picture's) is recorded in the file, and an existing snapshot that records
// another is replaced; a picture's pixels are its own, so they are neither shared through a link nor kept encoded.
void writeSnapshot(const QString& path, const QImage& image, const QString& stamp);

} // namespace iconcachedetail
