#include "mountns.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ktr::test {
namespace {

QString g_answer = QStringLiteral("never asked");
bool g_inside = false;

QString errnoText(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The number of threads of this process, as the kernel counts them; 0 when it can't be read.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

QString enter()
{
    if (g_inside)
        return {};
    const int threads = threadCount();
    if (threads != 1)
        return QStringLiteral("the process has %1 threads, not one: a namespace would hold only one of them")
            .arg(threads);
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM)
            return errnoText(QStringLiteral("unshare(CLONE_NEWNS)"));
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return errnoText(QStringLiteral("no right to mount, and unshare(CLONE_NEWUSER | CLONE_NEWNS)"));
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1\n") ||
            !writeProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1\n"))
            return errnoText(QStringLiteral("cannot map the user's ids in a user namespace"));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText(QStringLiteral("mount(MS_REC | MS_PRIVATE) of /"));
    g_inside = true;
    return {};
}

} // namespace

QString enterPrivateMountNamespace()
{
    g_answer = enter();
    return g_answer;
}

QString privateMountNamespaceError()
{
    return g_answer;
}

bool bindMount(const QString& from, const QString& to, QString* error)
{
    if (!g_inside) {
        *error = QStringLiteral("no private mount namespace: ") + g_answer;
        return false;
    }
    if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr, MS_BIND, nullptr) !=
        0) {
        *error = errnoText(QStringLiteral("mount --bind %1 %2").arg(from, to));
        return false;
    }
    return true;
}

bool unmount(const QString& path, QString* error)
{
    if (::umount2(QFile::encodeName(path).constData(), MNT_DETACH) != 0) {
        *error = errnoText(QStringLiteral("umount %1").arg(path));
        return false;
    }
    return true;
}

} // namespace ktr::test
