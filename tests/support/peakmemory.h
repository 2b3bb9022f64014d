#pragma once

// The peak resident memory of a process, as the tests of what pictures cost read it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ktr::test {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps what was freed in quarantine and a shadow beside what is in use: the resident
// memory is its, not the pictures'.
inline constexpr bool kResidentMemoryIsOurs = false;
#else
inline constexpr bool kResidentMemoryIsOurs = true;
#endif

// The peak resident memory (VmHWM) of process `pid`, this one when 0, in bytes; -1 when it can't be read.
inline double peakBytes(qint64 pid = 0)
{
    QFile f(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return -1;
}

} // namespace ktr::test
