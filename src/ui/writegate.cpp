#include "ui/writegate.h"

#include "platform/fileops.h"
#include "platform/fsentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using ktr::platform::EntryIdentity;

namespace {

QMutex g_keptMutex;
// Guarded by g_keptMutex. Empty: the run writes wherever it may.
QString g_kept;
// What the kept folder was when the run decided: still the folder it keeps should the path come to name another.
std::optional<EntryIdentity> g_keptIdentity;

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Kept
{
    QString path;
    QList<EntryIdentity> identities; // as the run decided, and as the path reaches now
};

Kept kept()
{
    Kept k;
    std::optional<EntryIdentity> atStart;
    {
        QMutexLocker lock(&g_keptMutex);
        k.path = g_kept;
        atStart = g_keptIdentity;
    }
    if (k.path.isEmpty())
        return k;
    if (atStart)
        k.identities.append(*atStart);
    if (const std::optional<EntryIdentity> now = ktr::platform::entryIdentity(k.path); now && now != atStart)
        k.identities.append(*now);
    return k;
}

bool below(const Kept& k, const QString& path)
{
    const QString p = cleanAbsolute(path);
    if (p == k.path || p.startsWith(k.path.endsWith(QLatin1Char('/')) ? k.path : k.path + QLatin1Char('/')))
        return true;
    if (k.identities.isEmpty())
        return false;
    const QList<EntryIdentity> along = ktr::platform::identitiesAlong(path);
    return std::any_of(along.cbegin(), along.cend(),
                       [&k](const EntryIdentity& id) { return k.identities.contains(id); });
}

// Whether the kept folder lies inside what path names, so that removing or moving path whole would take it along.
bool holds(const Kept& k, const QString& path)
{
    if (k.path.isEmpty())
        return false;
    const QString p = cleanAbsolute(path);
    if (k.path.startsWith(p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/')))
        return true;
    const std::optional<EntryIdentity> id = ktr::platform::entryIdentity(path);
    return id && ktr::platform::identitiesAlong(k.path).contains(*id);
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
    const std::optional<EntryIdentity> identity = path.isEmpty() ? std::nullopt : ktr::platform::entryIdentity(path);
    {
        QMutexLocker lock(&g_keptMutex);
        g_kept = path;
        g_keptIdentity = identity;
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
