#include "platform/fsplace.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace ktr::platform {
namespace {

// One line of the mount table: the device of the file system mounted, the folder of it the mount shows (its root)
// and where the mount shows it (its mount point), both as this process's root sees them.
struct Mount
{
    quint64 device = 0;
    QByteArray root;
    QByteArray point;
};
using MountTable = QHash<quint64, Mount>; // by mount id

// A table far larger than any machine's means a file of the wrong kind: it is not read on.
constexpr qint64 kMaxTableBytes = qint64(64) << 20;
// Deeper than any real tree the data folder holds: a search that reaches it stops, unsure.
constexpr int kMaxSearchDepth = 128;

QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// The mount table escapes a space, a tab, a line end and a backslash in a path as \ and three octal digits.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '3' &&
            field.at(i + 2) >= '0' && field.at(i + 2) <= '7' && field.at(i + 3) >= '0' && field.at(i + 3) <= '7') {
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
        } else {
            out.append(c);
        }
    }
    return out;
}

// why: log text (English)
std::shared_ptr<const MountTable> parseTable(const QByteArray& text, QString* why)
{
    auto table = std::make_shared<MountTable>();
    int lineNumber = 0;
    for (const QByteArray& line : text.split('\n')) {
        ++lineNumber;
        if (line.isEmpty())
            continue;
        // "<id> <parent id> <major>:<minor> <root> <mount point> <options> ..."
        const QList<QByteArray> fields = line.split(' ');
        bool idOk = false;
        bool majorOk = false;
        bool minorOk = false;
        const quint64 id = fields.value(0).toULongLong(&idOk);
        const QList<QByteArray> numbers = fields.value(2).split(':');
        const uint major = numbers.value(0).toUInt(&majorOk);
        const uint minor = numbers.value(1).toUInt(&minorOk);
        Mount mount;
        if (fields.size() >= 5) {
            mount.root = unescaped(fields.at(3));
            mount.point = unescaped(fields.at(4));
        }
        if (!idOk || numbers.size() != 2 || !majorOk || !minorOk || mount.root.isEmpty() ||
            !mount.point.startsWith('/')) {
            *why = QStringLiteral("the mount table's line %1 is not of its shape").arg(lineNumber);
            return nullptr;
        }
        mount.device = (quint64(major) << 32) | minor;
        table->insert(id, mount);
    }
    if (table->isEmpty()) {
        *why = QStringLiteral("the mount table holds no mount");
        return nullptr;
    }
    return table;
}

// why: log text (English)
std::shared_ptr<const MountTable> readTable(const QByteArray& source, QString* why)
{
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = errnoText("cannot open the mount table");
        return nullptr;
    }
    QByteArray text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = errnoText("cannot read the mount table");
            ::close(fd);
            return nullptr;
        }
        if (n == 0)
            break;
        text.append(chunk, qsizetype(n));
        if (text.size() > kMaxTableBytes) {
            *why = QStringLiteral("the mount table is larger than %1 bytes").arg(kMaxTableBytes);
            ::close(fd);
            return nullptr;
        }
    }
    ::close(fd);
    return parseTable(text, why);
}

// The mount table as it is now. The kernel marks /proc/self/mountinfo (POLLPRI) when a mount is made, moved or
// undone: the table is read again then, by whichever thread asks first after the mark, and by every thread that
// asks before that reading is done. The lock is held only to look at the mark and to keep a table read.
class TableCache
{
public:
    void setSource(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_source = path;
        m_table.reset();
    }

    // why: log text (English)
    std::shared_ptr<const MountTable> current(QString* why)
    {
        QByteArray source;
        quint64 wanted = 0;
        {
            QMutexLocker lock(&m_mutex);
            source = m_source.isEmpty() ? QByteArrayLiteral("/proc/self/mountinfo") : QFile::encodeName(m_source);
            if (!m_source.isEmpty()) {
                // A test's table is read at every place asked for.
                ++m_marks;
            } else if (m_watch < 0) {
                // Watched before the first reading, so a mount made while it reads is seen the next time.
                m_watch = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
                ++m_marks;
            } else {
                pollfd watch{m_watch, POLLPRI, 0};
                if (::poll(&watch, 1, 0) != 0)
                    ++m_marks;
            }
            if (m_table && m_tableMark == m_marks)
                return m_table;
            wanted = m_marks;
        }
        std::shared_ptr<const MountTable> fresh = readTable(source, why);
        if (!fresh)
            return nullptr;
        QMutexLocker lock(&m_mutex);
        if (!m_table || m_tableMark < wanted) {
            m_table = fresh;
            m_tableMark = wanted;
        }
        return fresh;
    }

private:
    QMutex m_mutex;
    QString m_source;
    int m_watch = -1; // kept open for the life of the process
    quint64 m_marks = 0;
    std::shared_ptr<const MountTable> m_table;
    quint64 m_tableMark = 0;
};

TableCache& tableCache()
{
    static TableCache cache;
    return cache;
}

PlaceLookup unknown(const QString& why)
{
    PlaceLookup result;
    result.status = PlaceLookup::Status::Unknown;
    result.why = why;
    return result;
}

// What the file system says of the entry fd holds (any kind of descriptor, O_PATH too), and where it lies.
PlaceLookup lookupOpen(int fd)
{
    struct statx sx
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_NLINK | STATX_INO | STATX_MNT_ID, &sx) != 0)
        return unknown(errnoText("statx failed"));
    if (!(sx.stx_mask & STATX_MNT_ID))
        return unknown(QStringLiteral("the kernel does not name an entry's mount"));
    PlaceLookup result;
    result.identity = {quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), quint64(sx.stx_ino)};
    result.isDir = S_ISDIR(sx.stx_mode);
    result.names = sx.stx_nlink;
    if (result.names == 0) {
        result.status = PlaceLookup::Status::Missing; // removed while held
        return result;
    }
    char link[64] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // The kernel spells a path at most a page long; a longer answer would be cut.
    char spelled[16384];
    const ssize_t n = ::readlink(link, spelled, sizeof spelled);
    if (n <= 0 || size_t(n) >= sizeof spelled)
        return unknown(errnoText("cannot tell the path of an open entry"));
    const QByteArray path(spelled, qsizetype(n));
    if (!path.startsWith('/'))
        return unknown(QStringLiteral("an entry outside this process's root: ") + QString::fromLocal8Bit(path));
    QString why;
    const std::shared_ptr<const MountTable> table = tableCache().current(&why);
    if (!table)
        return unknown(why);
    const auto mount = table->constFind(quint64(sx.stx_mnt_id));
    if (mount == table->cend())
        return unknown(QStringLiteral("mount %1 is not in the mount table").arg(quint64(sx.stx_mnt_id)));
    QByteArray rest;
    if (mount->point == "/")
        rest = path == "/" ? QByteArray() : path;
    else if (path == mount->point)
        rest = QByteArray();
    else if (path.startsWith(mount->point + '/'))
        rest = path.mid(mount->point.size());
    else
        return unknown(QStringLiteral("%1 is not below its mount point %2")
                           .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(mount->point)));
    result.status = PlaceLookup::Status::Known;
    result.place.device = mount->device;
    if (mount->root == "/")
        result.place.path = rest.isEmpty() ? QByteArrayLiteral("/") : rest;
    else
        result.place.path = mount->root + rest;
    return result;
}

QByteArray absoluteSpelling(const QString& path)
{
    QByteArray spelled = QFile::encodeName(path);
    if (!spelled.startsWith('/'))
        spelled = QFile::encodeName(QDir::currentPath()) + '/' + spelled;
    return spelled;
}

// A failed open that says nothing is there (so the write will find nothing there either).
bool nothingThere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

NameSearch searchTree(int folderFd, const EntryIdentity& target, int maxEntries)
{
    const int first = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (first < 0)
        return NameSearch::Unknown;
    DIR* top = ::fdopendir(first);
    if (!top) {
        ::close(first);
        return NameSearch::Unknown;
    }
    std::vector<DIR*> open{top};
    NameSearch result = NameSearch::NotFound;
    int seen = 0;
    while (!open.empty()) {
        DIR* folder = open.back();
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            if (errno != 0) {
                result = NameSearch::Unknown;
                break;
            }
            ::closedir(folder);
            open.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++seen > maxEntries) {
            result = NameSearch::Unknown;
            break;
        }
        struct stat st
        {
        };
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // removed since it was listed: no longer a name
            result = NameSearch::Unknown;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (quint64(st.st_dev) == target.device && quint64(st.st_ino) == target.inode) {
                result = NameSearch::Found;
                break;
            }
            continue;
        }
        if (open.size() >= size_t(kMaxSearchDepth)) {
            result = NameSearch::Unknown;
            break;
        }
        const int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            result = NameSearch::Unknown;
            break;
        }
        DIR* sub = ::fdopendir(fd);
        if (!sub) {
            ::close(fd);
            result = NameSearch::Unknown;
            break;
        }
        open.push_back(sub);
    }
    for (DIR* folder : open)
        ::closedir(folder);
    return result;
}

} // namespace

bool FsPlace::within(const FsPlace& outer) const
{
    if (device != outer.device || outer.path.isEmpty())
        return false;
    if (path == outer.path || outer.path == "/")
        return true;
    return path.startsWith(outer.path) && path.size() > outer.path.size() && path.at(outer.path.size()) == '/';
}

PlaceLookup placeOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    const int fd = ::open(absoluteSpelling(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return nothingThere(errno) ? PlaceLookup() : unknown(errnoText("cannot open"));
    PlaceLookup result = lookupOpen(fd);
    ::close(fd);
    return result;
}

PlaceLookup placeOfFolderAbove(const QString& path)
{
    if (path.isEmpty())
        return {};
    QByteArray spelled = absoluteSpelling(path);
    for (;;) {
        while (spelled.size() > 1 && spelled.endsWith('/'))
            spelled.chop(1);
        const qsizetype slash = spelled.lastIndexOf('/');
        if (slash < 0 || spelled == "/")
            return unknown(QStringLiteral("no folder of %1 exists").arg(path));
        spelled.truncate(slash > 0 ? slash : 1);
        const int fd = ::open(spelled.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            PlaceLookup result = lookupOpen(fd);
            ::close(fd);
            return result;
        }
        if (!nothingThere(errno))
            return unknown(errnoText("cannot open a folder above"));
    }
}

QString danglingLinkTarget(const QString& path)
{
    if (path.isEmpty())
        return {};
    QByteArray at = absoluteSpelling(path);
    struct stat st
    {
    };
    if (::stat(at.constData(), &st) == 0 || errno != ENOENT)
        return {};
    // As many links as the kernel follows before it gives up (ELOOP): past them nothing is made.
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(at.constData(), &st) != 0)
            return hop == 0 ? QString() : QFile::decodeName(at);
        if (!S_ISLNK(st.st_mode))
            return {};
        char target[16384];
        const ssize_t n = ::readlink(at.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            return {};
        const QByteArray next(target, qsizetype(n));
        at = next.startsWith('/') ? next : at.left(at.lastIndexOf('/') + 1) + next;
    }
    return {};
}

HeldFolder::HeldFolder(const QString& path)
{
    if (!path.isEmpty())
        m_fd = ::open(absoluteSpelling(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PlaceLookup HeldFolder::place() const
{
    return m_fd >= 0 ? lookupOpen(m_fd) : PlaceLookup();
}

NameSearch HeldFolder::findName(const EntryIdentity& target, int maxEntries) const
{
    return m_fd >= 0 ? searchTree(m_fd, target, maxEntries) : NameSearch::NotFound;
}

NameSearch findNameBelow(const QString& folder, const EntryIdentity& target, int maxEntries)
{
    if (folder.isEmpty())
        return NameSearch::NotFound;
    const int fd = ::open(absoluteSpelling(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nothingThere(errno) ? NameSearch::NotFound : NameSearch::Unknown;
    const NameSearch result = searchTree(fd, target, maxEntries);
    ::close(fd);
    return result;
}

void setMountTableSourceForTesting(const QString& path)
{
    tableCache().setSource(path);
}

} // namespace ktr::platform
