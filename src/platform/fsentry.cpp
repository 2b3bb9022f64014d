/*
 * Wraps the POSIX calls the program makes on single entries: describing one without following
 * links, flushing a descriptor, making and narrowing owner-only folders, writing a new file
 * exclusively, and probing whether a folder takes writes. Every function that changes the disk
 * first asks writeAllowed and, when refused, touches nothing. Folders made here are checked
 * afterwards with lstat, so a link, a file or another user's folder in their place fails.
 * writeNewFile flushes through syncFileToDisk, and probeWritableFolder retries through
 * retryTransient.
 */
#include "platform/fsentry.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace ktr::platform {

EntryStat entryStat(const QString& path)
{
    EntryStat result;
    struct stat st
    {
    };
    // On failure every field keeps its default, so a missing entry reads as exists false.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return result;
    result.exists = true;
    result.isLink = S_ISLNK(st.st_mode);
    result.isDir = S_ISDIR(st.st_mode);
    result.isRegular = S_ISREG(st.st_mode);
    result.owner = static_cast<uint>(st.st_uid);
    // 07777 keeps the setuid, setgid and sticky bits with the permissions and drops the type bits.
    result.mode = static_cast<uint>(st.st_mode & 07777);
    result.modifiedSecs = static_cast<qint64>(st.st_mtim.tv_sec);
    return result;
}

bool isRegularFile(const QString& path)
{
    struct stat st
    {
    };
    // stat follows links, unlike entryStat, so a link to a FIFO is judged by the FIFO and answers
    // false.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool syncFileToDisk(int fd, QString* error)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // A file system that can't sync (EINVAL, ENOTSUP) has nothing buffered to lose.
    if (rc == 0 || errno == EINVAL || errno == ENOTSUP) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = QStringLiteral("fsync failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool ensurePrivateDir(const QString& path, QString* error)
{
    auto fail = [error, &path](const QString& why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("empty path"));
    if (!writeAllowed(path))
        return fail(QStringLiteral("not written, this run keeps its data folder unwritten"));
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted here; the lstat checks below then judge whatever already stands there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        // The parents may be missing: make them (they need not be private), then the folder itself.
        QDir().mkpath(QDir(path).absoluteFilePath(QStringLiteral("..")));
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("mkdir failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st
    {
    };
    // lstat rather than stat, so a link to a folder fails the S_ISDIR test.
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("lstat failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("not a folder (a link or a file lies there)"));
    if (st.st_uid != ::getuid())
        return fail(QStringLiteral("owned by user %1, not by us").arg(st.st_uid));
    // chmod only when a group or other bit is set: 0755 becomes 0700, and 0700 or 0500 is left as
    // it is.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("chmod 0700 failed"));
    if (error)
        error->clear();
    return true;
}

void restrictToOwner(const QString& path)
{
    if (!writeAllowed(path))
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // Entries of other users and missing entries are left alone without a word.
    if (::lstat(native.constData(), &st) != 0 || st.st_uid != ::getuid())
        return;
    // A link is neither a folder nor a regular file under lstat, so no branch touches it. A file
    // keeps only its owner bits: 0644 becomes 0600, 0755 becomes 0700.
    if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
}

QString privateRuntimeDir()
{
    // Qt checks the session's folder (or the one it makes in the temporary folder) is ours and private,
    // and answers empty when it isn't.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // A shared folder such as /tmp could hold a name another user planted; the cache folder is in the
    // user's home, where no one else creates anything.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    // The name is fixed; ensurePrivateDir rejects it when a link or another user's folder already
    // holds it.
    const QString ours = cache + QStringLiteral("/KestrunePanel-runtime");
    return ensurePrivateDir(ours) ? ours : QString();
}

QString makeFreshPrivateDir(const QString& parent, const QString& prefix, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (parent.isEmpty())
        return fail(QStringLiteral("no folder to make it in"));
    if (!writeAllowed(parent))
        return fail(writeRefusedText(parent));
    // mkdtemp overwrites the six X's in place, so pattern then spells the folder it made.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return fail(
            QStringLiteral("mkdtemp below %1 failed: %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno))));
    const QString made = QFile::decodeName(pattern);
    struct stat st
    {
    };
    // The mode must be exactly 0700, so one the umask narrowed further also fails.
    if (::lstat(pattern.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 07777) != 0700)
        return fail(made + QStringLiteral(": not a private folder of ours after creation"));
    if (error)
        error->clear();
    return made;
}

NewFileResult writeNewFile(const QString& path, const QByteArray& bytes, uint mode, QString* error)
{
    auto why = [error, &path](const char* what) {
        if (error)
            *error = path + QStringLiteral(": ") + QLatin1String(what) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno));
    };
    if (!writeAllowed(path)) {
        if (error)
            *error = writeRefusedText(path);
        return NewFileResult::NotCreated;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW makes any existing name fail, a dangling link too. The umask may
        // narrow mode further.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode & 0777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why("create");
        return NewFileResult::NotCreated;
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    // Short writes are resumed. A zero return is taken as failure, so the loop cannot spin.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why("write");
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    if (ok) {
        QString syncError;
        ok = syncFileToDisk(fd, &syncError);
        if (!ok && error)
            *error = path + QStringLiteral(": ") + syncError;
    }
    // A close error is recorded only when nothing failed before it, so the first reason stays in
    // error.
    if (::close(fd) != 0 && ok) {
        why("close");
        ok = false;
    }
    if (!ok) {
        ::unlink(native.constData());
        return NewFileResult::Incomplete;
    }
    if (error)
        error->clear();
    return NewFileResult::Ok;
}

bool retryTransient(int error, int attempt)
{
    if ((error != EINTR && error != EAGAIN) || attempt >= kTransientRetries)
        return false;
    if (error == EAGAIN) {
        // The pause grows with the attempt: attempts 0, 1 and 2 wait 5, 10 and 15 ms. Attempt 3
        // returns false above, giving four tries at most. EINTR is retried at once.
        const timespec pause{0, 5 * 1000 * 1000 * (attempt + 1)};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

int probeWritableFolder(const QString& folder)
{
    if (folder.isEmpty())
        return ENOENT;
    if (!writeAllowed(folder))
        return EPERM;
    const QByteArray name = QFile::encodeName(folder) + "/.kestrune-write-probe-XXXXXX";
    QByteArray pattern;
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        // The template is restored on each attempt because mkstemp rewrites its X's.
        pattern = name;
        fd = ::mkstemp(pattern.data());
        if (fd >= 0 || !retryTransient(errno, attempt))
            break;
    }
    // retryTransient leaves errno alone when it answers false, so errno is still mkstemp's.
    if (fd < 0)
        return errno;
    int result = 0;
    ssize_t written = -1;
    for (int attempt = 0;; ++attempt) {
        written = ::write(fd, "k", 1);
        if (written == 1 || !retryTransient(errno, attempt))
            break;
    }
    if (written != 1)
        result = errno ? errno : EIO;
    if (::close(fd) != 0 && result == 0)
        result = errno;
    ::unlink(pattern.constData());
    return result;
}

} // namespace ktr::platform
