#include "ui/writegate.h"

#include "platform/fileops.h"
#include "platform/fsplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using ktr::platform::FsPlace;
using ktr::platform::HeldFolder;
using ktr::platform::NameSearch;
using ktr::platform::PlaceLookup;

namespace {

QMutex g_keptMutex;
// Guarded by g_keptMutex. Empty: the run writes wherever it may.
QString g_kept;
// The folder the run decided on, held open: still the folder it keeps should it be moved, or its path come to name
// another. Shared so that a judgement under way keeps it open while the kept folder changes.
std::shared_ptr<const HeldFolder> g_held;

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Kept
{
    QString path;
    std::shared_ptr<const HeldFolder> held;
};

Kept kept()
{
    QMutexLocker lock(&g_keptMutex);
    return {g_kept, g_held};
}

// A refusal because a place can't be told says why on the standard error, once a run: the log may be what is being
// written, under its own lock.
void tellUnknown(const QString& why)
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "[KestrunePanel] write gate: cannot tell where a path lands, refused: %s\n",
                     why.toLocal8Bit().constData());
}

// Where the kept folder lies now: the folder the run decided on, wherever it is, and what its path names now (a
// folder made anew there). Not known when either can't be told: the gate then refuses (it fails closed).
struct KeptPlaces
{
    bool known = true;
    QList<FsPlace> places;
    PlaceLookup held; // the folder decided on
    PlaceLookup now;  // what the path names now
};

KeptPlaces keptPlaces(const Kept& k)
{
    KeptPlaces result;
    result.held = k.held ? k.held->place() : PlaceLookup();
    result.now = ktr::platform::placeOf(k.path);
    for (const PlaceLookup* lookup : {&result.held, &result.now}) {
        if (lookup->status == PlaceLookup::Status::Unknown) {
            tellUnknown(lookup->why);
            result.known = false;
        } else if (lookup->status == PlaceLookup::Status::Known) {
            result.places.append(lookup->place);
        }
    }
    return result;
}

bool lexicallyBelow(const QString& kept, const QString& path)
{
    const QString p = cleanAbsolute(path);
    return p == kept || p.startsWith(kept.endsWith(QLatin1Char('/')) ? kept : kept + QLatin1Char('/'));
}

bool landsIn(const KeptPlaces& kept, const PlaceLookup& lookup)
{
    if (lookup.status == PlaceLookup::Status::Unknown) {
        tellUnknown(lookup.why);
        return true;
    }
    return lookup.status == PlaceLookup::Status::Known &&
           std::any_of(kept.places.cbegin(), kept.places.cend(),
                       [&lookup](const FsPlace& place) { return lookup.place.within(place); });
}

// Whether the file named (a file with more names than one) has a name in the kept folder: a write through its name
// elsewhere would change that file. A search that can't be made whole counts as found.
bool hasNameInside(const Kept& k, const KeptPlaces& kept, const PlaceLookup& named)
{
    if (named.status != PlaceLookup::Status::Known || named.isDir || named.names <= 1)
        return false;
    if (k.held && k.held->findName(named.identity, writegate::kNameSearchEntries) != NameSearch::NotFound)
        return true;
    const bool sameFolder = kept.held.status == PlaceLookup::Status::Known &&
                            kept.now.status == PlaceLookup::Status::Known && kept.held.identity == kept.now.identity;
    return !sameFolder &&
           ktr::platform::findNameBelow(k.path, named.identity, writegate::kNameSearchEntries) != NameSearch::NotFound;
}

bool below(const Kept& k, const QString& path)
{
    if (lexicallyBelow(k.path, path))
        return true;
    const KeptPlaces kept = keptPlaces(k);
    if (!kept.known)
        return true;
    // What the path names (links followed: a write through a link lands where it points), and the folder its last
    // part lies in (where an entry is made, and where a link itself is renamed or removed).
    const PlaceLookup named = ktr::platform::placeOf(path);
    if (landsIn(kept, named) || landsIn(kept, ktr::platform::placeOfFolderAbove(path)))
        return true;
    if (hasNameInside(k, kept, named))
        return true;
    // An open that creates follows a link that leads nowhere and makes the entry where it leads.
    const QString target = ktr::platform::danglingLinkTarget(path);
    return !target.isEmpty() && below(k, target);
}

// Whether the kept folder lies inside what path names, so that removing or moving path whole would take it along.
bool holds(const Kept& k, const QString& path)
{
    if (k.path.isEmpty())
        return false;
    const QString p = cleanAbsolute(path);
    if (k.path.startsWith(p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/')))
        return true;
    const PlaceLookup named = ktr::platform::placeOf(path);
    if (named.status == PlaceLookup::Status::Missing)
        return false;
    if (named.status == PlaceLookup::Status::Unknown) {
        tellUnknown(named.why);
        return true;
    }
    const KeptPlaces kept = keptPlaces(k);
    return !kept.known || std::any_of(kept.places.cbegin(), kept.places.cend(),
                                      [&named](const FsPlace& place) { return place.within(named.place); });
}

bool mayRemoveWhole(const QString& path)
{
    const Kept k = kept();
    return k.path.isEmpty() || (!below(k, path) && !holds(k, path));
}

bool writesWith(QIODevice::OpenMode mode)
{
    return (mode & (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate | QIODevice::NewOnly)) != 0;
}

} // namespace

namespace writegate {

void keepUnwritten(const QString& folder)
{
    const QString path = folder.isEmpty() ? QString() : cleanAbsolute(folder);
    std::shared_ptr<const HeldFolder> held = path.isEmpty() ? nullptr : std::make_shared<const HeldFolder>(path);
    {
        QMutexLocker lock(&g_keptMutex);
        g_kept = path;
        g_held = std::move(held);
    }
    // The platform layer's writers (archives, recordings, locks, private folders) ask the same judgement.
    ktr::platform::setWriteCheck(path.isEmpty() ? nullptr : &allows);
}

QString keptFolder()
{
    QMutexLocker lock(&g_keptMutex);
    return g_kept;
}

bool allows(const QString& path)
{
    const Kept k = kept();
    return k.path.isEmpty() || path.isEmpty() || !below(k, path);
}

bool makePath(const QString& folder)
{
    return allows(folder) && QDir().mkpath(folder);
}

bool removeFile(const QString& path)
{
    return allows(path) && QFile::remove(path);
}

bool removeTree(const QString& folder)
{
    return mayRemoveWhole(folder) && QDir(folder).removeRecursively();
}

bool removeEmptyFolder(const QString& folder)
{
    return mayRemoveWhole(folder) && QDir().rmdir(folder);
}

bool rename(const QString& from, const QString& to)
{
    if (!mayRemoveWhole(from) || !allows(to))
        return false;
    // QFile's rename copies a file it can't move (another file system); a folder is only ever moved.
    const QFileInfo source(from);
    return source.isDir() && !source.isSymLink() ? QDir().rename(from, to) : QFile::rename(from, to);
}

bool renameOver(const QString& from, const QString& to)
{
    return mayRemoveWhole(from) && allows(to) &&
           std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool link(const QString& existing, const QString& name)
{
    return allows(name) && ::link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()) == 0;
}

bool makeFolder(const QString& folder, uint mode)
{
    if (!allows(folder)) {
        errno = EPERM;
        return false;
    }
    return ::mkdir(QFile::encodeName(folder).constData(), mode_t(mode)) == 0;
}

int createFile(const QString& path, uint mode, int extraFlags)
{
    if (!allows(path)) {
        errno = EPERM;
        return -1;
    }
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | extraFlags,
                  mode_t(mode));
}

bool copy(const QString& from, const QString& to)
{
    return allows(to) && QFile::copy(from, to);
}

bool setPermissions(const QString& path, QFileDevice::Permissions permissions)
{
    return allows(path) && QFile::setPermissions(path, permissions);
}

bool setPermissions(QFileDevice& file, QFileDevice::Permissions permissions)
{
    return allows(file.fileName()) && file.setPermissions(permissions);
}

bool resize(QFileDevice& file, qint64 size)
{
    return allows(file.fileName()) && file.resize(size);
}

bool open(QFileDevice& file, QIODevice::OpenMode mode)
{
    if (writesWith(mode)) {
        // A temporary file has no name before it is opened: its template says where it goes.
        const auto* temporary = qobject_cast<const QTemporaryFile*>(&file);
        if (!allows(temporary ? temporary->fileTemplate() : file.fileName()))
            return false;
    }
    return file.open(mode);
}

bool open(QFile& file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions)
{
    return (!writesWith(mode) || allows(file.fileName())) && file.open(mode, permissions);
}

bool saveImage(const QImage& image, const QString& path, const char* format, int quality)
{
    return allows(path) && image.save(path, format, quality);
}

} // namespace writegate
