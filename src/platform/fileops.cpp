/*
 * Puts one process-wide write gate in front of this layer's file operations. Each function that
 * makes, renames, replaces or locks a path first asks writeAllowed, which calls the check stored
 * by setWriteCheck, or allows everything when none is set. Renames use renameat2 so an existing
 * target is never replaced. Copies replace the target entry rather than writing through it,
 * falling back from copy_file_range to read and write. FileLock keeps an flock'd descriptor until
 * unlock or destruction, and failures come back as English log text built from errno.
 */
#include "platform/fileops.h"

#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr::platform {
namespace {

// Atomic so setWriteCheck and writeAllowed may run on different threads without a lock.
std::atomic<WriteCheck> g_writeCheck{nullptr};

// Reads errno when called, so it must run before anything else that could change errno.
QString errnoText(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

void setWriteCheck(WriteCheck check)
{
    g_writeCheck.store(check);
}

bool writeAllowed(const QString& path)
{
    const WriteCheck check = g_writeCheck.load();
    return !check || check(path);
}

QString writeRefusedText(const QString& path)
{
    return QStringLiteral("%1: not written, this run keeps its data folder unwritten").arg(path);
}

bool renameNoReplace(const QString& from, const QString& to, QString* error, bool* targetExists)
{
    if (targetExists)
        *targetExists = false;
    if (!writeAllowed(from) || !writeAllowed(to)) {
        // Names the refused path: from when from itself is refused, otherwise to.
        if (error)
            *error = writeRefusedText(writeAllowed(from) ? to : from);
        return false;
    }
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EEXIST sets targetExists; other failures, such as a missing source, leave it false.
    if (errno == EEXIST && targetExists)
        *targetExists = true;
    if (error)
        *error = errnoText(QStringLiteral("rename %1 -> %2").arg(from, to));
    return false;
}

bool syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool copyFileKeepTime(const QString& src, const QString& dst, QString* error)
{
    if (!writeAllowed(dst)) {
        if (error)
            *error = writeRefusedText(dst);
        return false;
    }
    const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = errnoText(QStringLiteral("cannot read %1").arg(src));
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        if (error)
            *error = QStringLiteral("not a regular file: %1").arg(src);
        return false;
    }
    // Replace, never write through: a link or a folder at dst is not followed or filled.
    const QByteArray target = QFile::encodeName(dst);
    struct stat dstSt
    {
    };
    // A file or link already at dst is unlinked so the O_EXCL open below makes a fresh file and
    // never opens through a link; a folder stays, and the open then fails.
    if (::lstat(target.constData(), &dstSt) == 0 && !S_ISDIR(dstSt.st_mode))
        ::unlink(target.constData());
    // Keeps the source's permission bits only, dropping setuid, setgid and sticky.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        if (error)
            *error = errnoText(QStringLiteral("cannot write %1").arg(dst));
        return false;
    }
    bool ok = true;
    off_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Also reached when copy_file_range returns 0 early; since it advanced both file offsets,
        // the plain copy resumes where it stopped.
        if (n <= 0) {
            // Fall back to a plain copy where the kernel can't copy between these files.
            char buf[65536];
            ssize_t r = 0;
            while (left > 0 && (r = ::read(in, buf, sizeof buf)) > 0) {
                if (::write(out, buf, size_t(r)) != r) {
                    ok = false;
                    break;
                }
                left -= r;
            }
            // Read ending early counts as failure: st_size 100, reads give 60 then 0, left is 40,
            // ok false.
            if (r < 0 || left > 0)
                ok = false;
            break;
        }
        left -= n;
    }
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // close can report a delayed write error, so it counts toward ok.
    if (::close(out) != 0)
        ok = false;
    ::close(in);
    // A failed copy leaves no partial file at dst.
    if (!ok) {
        if (error)
            *error = errnoText(QStringLiteral("cannot write %1").arg(dst));
        ::unlink(target.constData());
    }
    return ok;
}

FileLock::~FileLock()
{
    unlock();
}

FileLock::Result FileLock::tryLockOwn(const QString& path)
{
    unlock();
    if (!writeAllowed(path))
        return Result::Refused;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Refused;
    struct stat st
    {
    };
    // The owner must be the real user id, so a file planted by another user is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return Result::Refused;
    }
    // LOCK_NB makes a lock held elsewhere return Busy at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::Busy;
    }
    m_fd = fd;
    return Result::Locked;
}

void FileLock::unlock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace ktr::platform
