// The memory cache's order of use: which unpinned keys leave first when the bound is passed (the least
// recently used, and icons loaded ahead for groups not on show before them), and the pins of the group on show.
#include "icons/iconcache.h"
#include "icons/iconcacheinternal.h"

#include <utility>

namespace iconcachedetail {

CacheBook& book()
{
    static CacheBook b;
    return b;
}

void countUnpinned(const QString& key, CacheEntry& entry, iconcache::CacheUse use)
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

} // namespace iconcachedetail

namespace iconcache {

void touchIconPath(const QString& path)
{
    iconcachedetail::CacheBook& b = iconcachedetail::book();
    const auto it = b.entries.find(path);
    if (it == b.entries.end() || !it->second.unpinned)
        return;
    b.order.splice(b.order.end(), b.order, it->second.place);
}

void pinIconPaths(const QSet<QString>& paths)
{
    iconcachedetail::CacheBook& b = iconcachedetail::book();
    if (paths == b.pinned)
        return;
    // Newly pinned keys leave the count; keys that lost their pin join it as the most recently used.
    for (const QString& key : paths) {
        if (b.pinned.contains(key))
            continue;
        const auto it = b.entries.find(key);
        if (it != b.entries.end())
            iconcachedetail::uncountUnpinned(it->second);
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
        iconcachedetail::countUnpinned(key, it->second);
    }
    iconcachedetail::evictUnpinned(iconCache());
}

qint64 unpinnedIconCacheBytes()
{
    return iconcachedetail::book().unpinnedBytes;
}

} // namespace iconcache
