#pragma once

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QString>

// The memory cache: one map from a path (exactly as the caller passed it) to the pixmap shown for it, for
// the life of the process, touched only on the GUI thread. A null pixmap is a remembered failure. The map
// holds every pinned key (the icons of the group on show) and, beside them, the unpinned keys most recently
// used, up to kIconCacheBytes (a pixmap several keys share counts once, and each key a little for itself);
// the least recently used unpinned key goes first. What leaves it for room is served again from its snapshot.
// Icons loaded for groups not on show enter as the least recently used, so they never push out the icons of the
// groups shown last: a switch back to one of those draws from memory.
using IconCacheMap = QMap<QString, QPixmap>;

// The bound of the unpinned part of the memory cache, in bytes.
constexpr qint64 kIconCacheBytes = 4 * 1024 * 1024;
// What one key costs besides its pixels (the path, the map's node, the bookkeeping), so a layout of remembered
// failures, which have no pixels, is bounded too.
constexpr qint64 kIconCacheKeyBytes = 256;
// The pixels the snapshot writer's queue holds at most (queueIconSnapshot).
constexpr qint64 kMaxQueuedSnapshotBytes = 8 * 1024 * 1024;

namespace iconcache {

// The process-wide map (GUI thread). It may be empty: no map yet, or released by clearIconCache.
IconCacheMap* iconCache();

// Where an unpinned key enters the order of use: as the most recently used (it was asked for to be drawn), or as
// the least (loaded ahead for a group not on show, it goes first when room is needed).
enum class CacheUse { Recent, Ahead };

// Inserts or replaces one entry (GUI thread); the key takes its place in the order of use. Past the bound the
// least recently used unpinned keys are evicted.
void cacheIconPixmap(const QString& path, const QPixmap& pixmap, CacheUse use = CacheUse::Recent);

// Notes that a path's icon is served by its snapshot, not read now (GUI thread): wasIconEvicted is then true for
// it unless the map holds it.
void noteIconOnDisk(const QString& path);

// Whether a path is pinned (GUI thread).
bool isIconPinned(const QString& path);

// Marks a key as used (GUI thread): it becomes the most recently used of the unpinned ones. Nothing for a key
// the map does not hold.
void touchIconPath(const QString& path);

// The paths whose icons are never evicted (GUI thread): the grid pins every item of the group on show, so a
// layout of thousands of items never loses an icon that is being painted. Replaces the previous set; keys that
// lose their pin become the most recently used of the others (they were on show until now).
void pinIconPaths(const QSet<QString>& paths);

// The bytes the unpinned keys hold as the bound counts them (tests and benchmarks).
qint64 unpinnedIconCacheBytes();

// Whether a path left the memory cache only for room (not through clearIconCache or iconCacheRemove, which
// mean its icon may have changed) and has not been cached again since, or is held at a size the grid no
// longer draws (GUI thread). Its snapshot still shows what it showed.
bool wasIconEvicted(const QString& path);

// Caches the result of an extraction (GUI thread). A null image of a "::{" shell item is not remembered, so
// that item is asked again next time; any other null image is remembered as a null pixmap.
void cacheIconImage(const QString& path, const QImage& image, CacheUse use = CacheUse::Recent);

// The pixmap of an icon image (GUI thread): images that share their pixels (one theme icon shown for many
// paths), and snapshots read back with the same bytes, get pixmaps that share theirs, rather than one
// converted copy each. A null image gives a null pixmap.
// What is held is no larger than the grid draws it: heldIconSide() pixels a side (the images themselves,
// and their snapshots, keep the 192 px they were extracted at); a smaller image is held as it is.
QPixmap iconPixmapFromImage(const QImage& image);
// The side icons are held at: the side the grid said it draws at (setDrawnIconSide), else the grid's largest
// icon (96 logical pixels) at the highest device pixel ratio of the screens; at least 16, at most 192.
int heldIconSide();
// Tells the memory cache the side, in device pixels, the grid draws its icons at (its icon size times the device
// pixel ratio); GUI thread. When it changes, the unpinned keys held at another size leave the map and the
// pinned ones stay until their snapshots replace them (iconHeldAtOtherSize and wasIconEvicted are true for
// them meanwhile). True when it changed.
bool setDrawnIconSide(int devicePixels);
// Whether the map holds a path's icon made for another side than the one drawn now (GUI thread).
bool iconHeldAtOtherSize(const QString& path);

// Empties the memory cache (GUI thread); snapshots on disk stay.
void clearIconCache();

// Erases one key from a map, detaching a shared map first.
void iconCacheRemove(IconCacheMap& map, const QString& path);

// The snapshot folder: appDataDir() + "/cache/iconsnap".
QString iconSnapDir();

// The snapshot file of a path: the first 32 hex digits of the SHA-256 of the cleaned path (paths differ by
// case on Linux, so the case is kept), + ".png". Empty for an empty path. Any thread.
QString iconSnapPath(const QString& path);

// Writes the snapshot of a path once: an existing non-empty snapshot is never replaced. Any thread; writers
// in this process are serialised, and the file appears whole (written aside, then renamed) or not at all.
// Paths showing one image share one file (hard links to the first snapshot of that image).
void saveIconSnapshot(const QString& path, const QImage& image);

// The stamp of a picture file its snapshot records: the file's size and time of last change, as a text. Empty when
// the path is not a regular file or they can't be known. Any thread.
QString pictureSourceStamp(const QString& path);

// saveIconSnapshot for a picture shown as itself, made from the file whose stamp is given: the snapshot records
// the stamp, and one that records another (or none) is replaced. An empty stamp writes as saveIconSnapshot does.
// Any thread.
void savePictureSnapshot(const QString& path, const QImage& image, const QString& stamp);

// saveIconSnapshot later, on a writer thread of the lowest priority (what the extraction calls, so the icon shows
// first). Any thread. The images waiting hold at most kMaxQueuedSnapshotBytes of pixels: past that the caller
// writes its snapshot itself, so a layout of thousands of pictures extracted faster than the writer keeps up
// with never holds them all in memory. waitForIconSnapshots returns once every queued snapshot is written
// (tests, exit).
// With a stamp, savePictureSnapshot is what the writer runs.
void queueIconSnapshot(const QString& path, const QImage& image, const QString& stamp = {});
// The pixels the queued images hold, as the bound counts them (an image queued for several paths once).
qint64 queuedIconSnapshotBytes();
void waitForIconSnapshots();
// At exit: the snapshots still queued are dropped (the next start makes them again) and the one being written
// is finished, so no half-written temporary file is left in the folder.
void dropQueuedIconSnapshots();

// The snapshot of a path as ARGB32, or a null image when there is none or it breaks the limits (a regular
// file, not a link, 1 byte to 2 MiB, PNG of 1..4096 px per side). The image carries a digest of its pixels as
// its text "ktr-picture", by which iconPixmapFromImage shares one pixmap among snapshots of one picture.
// Any thread.
QImage readIconSnapshot(const QString& path);

// readIconSnapshot of a picture, only when its snapshot records `stamp` (made from the file as it is now): else
// null, as for a snapshot that records no stamp or that can't be read. Any thread.
QImage readPictureSnapshot(const QString& path, const QString& stamp);
// Whether readPictureSnapshot would give an image, without decoding the pixels. Any thread.
bool hasPictureSnapshot(const QString& path, const QString& stamp);

} // namespace iconcache
