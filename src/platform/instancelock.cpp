#include "platform/instancelock.h"

#include "platform/fileops.h"
#include "platform/fsentry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr::platform {

SingleInstanceLock::SingleInstanceLock(const QString& name) : m_path(lockPath(name))
{
}

SingleInstanceLock::SingleInstanceLock(const QString& folder, const QString& fileName)
    : m_path(folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName)
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    // The process ending drops the lock as well; a lock object that goes away leaves nothing behind.
    release();
}

QString SingleInstanceLock::lockPath(const QString& name)
{
    // Never a name in a shared folder: another user could plant it and keep every start out.
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty())
        return {};
    return dir + QLatin1Char('/') + name + QStringLiteral(".lock");
}

namespace {

bool processAlive(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A lock file names its holder as "pid\napp\nhost\n". A free lock whose file names another host was written
// where this machine can't see the holder's lock (a runtime folder shared over the network): only a pid that
// lives here shows it may still be held. Naming this host, or nothing readable, a free lock is stale.
bool foreignHolderMayLive(int fd)
{
    char buf[512];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    const QList<QByteArray> lines = QByteArray(buf, n > 0 ? int(n) : 0).split('\n');
    const QByteArray host = lines.value(2).trimmed();
    if (host.isEmpty() || host == QSysInfo::machineHostName().toUtf8())
        return false;
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    return ok && processAlive(pid);
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat locked = {};
    struct stat atPath = {};
    return ::fstat(fd, &locked) == 0 && ::lstat(path.constData(), &atPath) == 0 && locked.st_dev == atPath.st_dev &&
           locked.st_ino == atPath.st_ino;
}

SingleInstanceLock::Failure failureOfErrno(int error)
{
    using Failure = SingleInstanceLock::Failure;
    switch (error) {
    case ELOOP:
        return Failure::Link;
    case EISDIR:
    case ENXIO:
        return Failure::NotAFile;
    case ENOENT:
    case ENOTDIR:
        return Failure::NoFolder;
    case ENOSPC:
    case EDQUOT:
        return Failure::NoSpace;
    case EROFS:
        return Failure::ReadOnly;
    case EACCES:
    case EPERM:
        return Failure::NoPermission;
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
        return Failure::NoLocking;
    default:
        return Failure::Other;
    }
}

} // namespace

SingleInstanceLock::Result SingleInstanceLock::fail(Failure failure, const QString& why)
{
    m_failure = failure;
    m_failureText = m_path.isEmpty() ? why : m_path + QStringLiteral(": ") + why;
    return Result::Failed;
}

void SingleInstanceLock::setOpenFunction(OpenFn open)
{
    m_open = std::move(open);
}

void SingleInstanceLock::setLockFunction(LockFn lock)
{
    m_lock = std::move(lock);
}

SingleInstanceLock::Result SingleInstanceLock::tryAcquire()
{
    if (isHeld())
        return Result::Acquired;
    m_failure = Failure::None;
    m_failureText.clear();
    if (m_path.isEmpty())
        return fail(Failure::NoFolder, QStringLiteral("no private runtime folder"));
    // A run that keeps its data folder unwritten makes no lock file there either.
    if (!writeAllowed(m_path))
        return fail(Failure::NoPermission, QStringLiteral("not made, this run keeps its data folder unwritten"));
    const QByteArray native = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Never through a link, never blocking on a FIFO someone put there.
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = -1;
        for (int retry = 0;; ++retry) {
            fd = m_open ? m_open(native.constData(), flags, 0600) : ::open(native.constData(), flags, 0600);
            if (fd >= 0 || !retryTransient(errno, retry))
                break;
        }
        if (fd < 0) {
            const int error = errno;
            return fail(failureOfErrno(error),
                        QStringLiteral("open failed: ") + QString::fromLocal8Bit(strerror(error)));
        }
        // What lies there must be a lock file of ours and nothing else: another user's file, one that is also
        // some other file of ours (a second name), or a special file is left as it is.
        struct stat st = {};
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(Failure::Other, QStringLiteral("fstat failed: ") + QString::fromLocal8Bit(strerror(error)));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(Failure::NotAFile, QStringLiteral("not a regular file"));
        }
        if (st.st_uid != ::getuid() || st.st_nlink != 1) {
            ::close(fd);
            return fail(Failure::NotOurs, st.st_uid != ::getuid()
                                              ? QStringLiteral("owned by user %1, not by us").arg(st.st_uid)
                                              : QStringLiteral("the file has %1 names").arg(st.st_nlink));
        }
        const int operation = LOCK_EX | LOCK_NB;
        int locked = -1;
        // EWOULDBLOCK (EAGAIN) from a lock that doesn't wait is its answer, another holder, not a transient error.
        for (int retry = 0;; ++retry) {
            locked = m_lock ? m_lock(fd, operation) : ::flock(fd, operation);
            if (locked == 0 || errno != EINTR || !retryTransient(errno, retry))
                break;
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Result::HeldElsewhere;
            // A file system that can't lock (NFS mounted without its lock service) guards nothing: a failure.
            const Failure kind = failureOfErrno(error) == Failure::NoLocking ? Failure::NoLocking : Failure::Other;
            return fail(kind, QStringLiteral("flock failed: ") + QString::fromLocal8Bit(strerror(error)));
        }
        // A holder quitting removes the file: a lock taken on the file it removed guards nothing, so the
        // file now at the path is tried again.
        if (!sameFile(fd, native)) {
            ::close(fd);
            continue;
        }
        if (foreignHolderMayLive(fd)) {
            ::close(fd);
            return Result::HeldElsewhere;
        }
        const QByteArray content = QByteArray::number(qint64(::getpid())) + '\n' +
                                   QCoreApplication::applicationName().toUtf8() + '\n' +
                                   QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size())
            qWarning().noquote() << "[lock] could not write the holder into" << m_path;
        m_fd = fd;
        return Result::Acquired;
    }
    return Result::HeldElsewhere;
}

void SingleInstanceLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so a start that opened the old file sees it gone and takes the new one; only
    // when the path still names the file we hold.
    const QByteArray native = QFile::encodeName(m_path);
    if (sameFile(m_fd, native))
        ::unlink(native.constData());
    ::close(m_fd);
    m_fd = -1;
}

bool SingleInstanceLock::isHeld() const
{
    return m_fd >= 0;
}

} // namespace ktr::platform
