#pragma once

#include "platform/fsentry.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ktr::platform {

// Where an entry lies on its file system, whatever mount or link a path reaches it by: the file system, by the
// device number /proc/self/mountinfo gives its mounts, and the entry's path from that file system's own root (the
// root of the mount within it, then the rest below the mount point). A bind mount of a folder, a link to it, a ".."
// back into it and /proc/self/root all lead to the place of the folder's plain path. The device is the mount
// table's and never st_dev, which differs from it for each btrfs subvolume.
struct FsPlace
{
    quint64 device = 0;
    QByteArray path; // "/" or "/a/b", no slash at the end

    // Whether this place is outer itself or lies below it.
    bool within(const FsPlace& outer) const;
};

// What the file system says of the one entry a path reaches, taken from the same open handle.
struct PlaceLookup
{
    enum class Status {
        Known,   // place and the rest hold
        Missing, // nothing is there
        Unknown, // something is there but its place can't be told (the reason in why)
    };
    Status status = Status::Missing;
    FsPlace place;
    EntryIdentity identity; // st_dev and st_ino
    bool isDir = false;
    quint64 names = 0; // how many names the entry has (st_nlink)
    QString why;       // log text (English)
};

// The place of what path names, links followed (a link whose target is missing names nothing).
PlaceLookup placeOf(const QString& path);

// The place of the folder path's last part is made, renamed or removed in: the folder its spelling names above
// that part, or the deepest one above that exists when it doesn't, each "..", link and mount resolved as the
// kernel resolves them. A relative path is taken from the current folder. Missing only when no folder of the
// spelling exists at all.
PlaceLookup placeOfFolderAbove(const QString& path);

// Where an entry would be made when path's last part is a link that leads nowhere (an open that creates follows
// it): the path the links lead to, relative ones taken from the folder of their link, until one leads to no link.
// Empty when path's last part is not such a link, or the links go round.
QString danglingLinkTarget(const QString& path);

// Whether one of the names of the entry target lies in a folder or below it. Unknown when the search can't be
// made whole: a folder can't be read, the tree is deeper than a real one, or it holds more entries than
// maxEntries (each entry counts, folders too).
enum class NameSearch { Found, NotFound, Unknown };

// A folder held by what it is from the moment it is held (links followed): moved or renamed, it is the folder
// held still, and its place is where it is now.
class HeldFolder
{
public:
    explicit HeldFolder(const QString& path);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // Missing once the folder has been removed.
    PlaceLookup place() const;
    NameSearch findName(const EntryIdentity& target, int maxEntries) const;

private:
    int m_fd = -1;
};

// findName for the folder path names now (links followed); NotFound when there is none.
NameSearch findNameBelow(const QString& folder, const EntryIdentity& target, int maxEntries);

// Test seam: the file the mount table is read from, at every place asked for (empty: /proc/self/mountinfo, read
// again only when the kernel says its mounts changed).
void setMountTableSourceForTesting(const QString& path);

} // namespace ktr::platform
