#pragma once

// Small builders for the backup tests: a raw zip writer that puts exactly the given bytes, names, types
// and stated sizes into an archive (hostile archives included), and a data folder with the cases a
// snapshot must sort out.

#include "testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <sys/mount.h>
#include <sys/stat.h>

namespace backuptest {

// A small file system of its own (tmpfs of `kib` KiB) at a fresh folder, to fill up for real; unmounted when it
// goes. mounted() is false where this process may not mount (a run without the privilege): the test skips.
class SmallDisk
{
public:
    SmallDisk(const QString& name, int kib) : m_path(ktr::test::freshDir(name))
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_mounted = false;
};

// Bytes that do not deflate: a snapshot of them is as large as they are.
inline QByteArray incompressible(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x & 0xFF);
    }
    return b;
}

inline quint32 crc32(const QByteArray& data)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct RawEntry
{
    QByteArray name;
    QByteArray data;
    quint32 mode = 0100644; // unix mode in the external attributes
    bool utf8Flag = true;
    qint64 statedSize = -1; // -1: the data's length; from 0xFFFFFFFF on, stated in a zip64 extra field
    qint64 statedCompressed = -1;
    // Deflated and streamed: the local header holds no sizes (flag bit 3), a data descriptor after the data
    // holds the real ones; the central directory holds statedSize.
    bool streamed = false;
};

inline void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A stored (uncompressed) zip made by "Unix" with the entries as given.
inline QByteArray rawZip(const QList<RawEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const RawEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(e.data);
        // Raw deflate: qCompress's four-byte length, two-byte zlib header and four-byte checksum cut off.
        const QByteArray deflated = e.streamed ? qCompress(e.data).mid(6).chopped(4) : QByteArray();
        const QByteArray& body = e.streamed ? deflated : e.data;
        const quint64 size64 = quint64(e.statedSize >= 0 ? e.statedSize : e.data.size());
        const quint64 csize64 = quint64(e.statedCompressed >= 0 ? e.statedCompressed : body.size());
        // Sizes past 32 bits are stated as zip64 does: 0xFFFFFFFF in the header, both sizes in an extra field.
        const bool wide = size64 >= 0xFFFFFFFFu || csize64 >= 0xFFFFFFFFu;
        const quint32 size = wide ? 0xFFFFFFFFu : quint32(size64);
        const quint32 csize = wide ? 0xFFFFFFFFu : quint32(csize64);
        QByteArray extra;
        if (wide) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put32(extra, quint32(size64 & 0xFFFFFFFFu));
            put32(extra, quint32(size64 >> 32));
            put32(extra, quint32(csize64 & 0xFFFFFFFFu));
            put32(extra, quint32(csize64 >> 32));
        }
        const quint32 flags = (e.utf8Flag ? 0x0800 : 0) | (e.streamed ? 0x0008 : 0);
        const quint32 method = e.streamed ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x5A21); // 2025-01-01
        put32(out, e.streamed ? 0 : crc);
        put32(out, e.streamed ? 0 : csize);
        put32(out, e.streamed ? 0 : size);
        put16(out, quint32(e.name.size()));
        put16(out, quint32(extra.size()));
        out.append(e.name);
        out.append(extra);
        out.append(body);
        if (e.streamed) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, quint32(body.size()));
            put32(out, quint32(e.data.size()));
        }
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x5A21);
        put32(central, crc);
        put32(central, csize);
        put32(central, size);
        put16(central, quint32(e.name.size()));
        put16(central, quint32(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.mode << 16);
        put32(central, offset);
        central.append(e.name);
        central.append(extra);
    }
    const quint32 cdOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

// A JSON object of exactly `size` bytes: `members` (its opening text, without the braces) and a padding member
// of blanks with a letter every 97 bytes, so it deflates well within the restore's inflation ratio.
inline QByteArray paddedJson(const QByteArray& members, qint64 size)
{
    QByteArray out = "{" + members + ",\"pad\":\"";
    const qint64 fill = size - out.size() - 2;
    out.reserve(size);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < fill; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.append(i % 97 == 0 ? char('a' + x % 26) : ' ');
    }
    out.append("\"}");
    return out;
}

inline RawEntry file(const QByteArray& name, const QByteArray& data)
{
    RawEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Every file below root (hidden ones too) as relative path -> content.
inline QMap<QString, QByteArray> treeContent(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out.insert(QDir(root).relativeFilePath(it.filePath()), ktr::test::readFile(it.filePath()));
    }
    return out;
}

// Entries of the system's temporary folder whose names start with prefix.
inline QStringList tempItems(const QString& prefix)
{
    return QDir(QDir::tempPath())
        .entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

inline int runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace backuptest
