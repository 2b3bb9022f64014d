// The icon snapshots: one PNG a path in the data folder, read back under the reader's limits; a picture's records
// the stamp of the file it was made from.
#include "icons/iconcache.h"
#include "icons/iconcacheinternal.h"

#include "platform/threadimage.h"
#include "ui/datadir.h"
#include "ui/datafilebounds.h"
#include "ui/writegate.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxSnapshotBytes = datafilebounds::readerBound(DataFile::IconSnapshot);
constexpr int kMaxSnapshotSide = int(datafilebounds::readerBound(DataFile::IconSnapshotSide));

QMutex& snapshotMutex()
{
    static QMutex m;
    return m;
}

// The PNG bytes of the last images written, by the image's cache key (which changes with its pixels). Many paths
// share one theme image; encoding it again for each of their snapshots would only give the same bytes again.
// Touched only under the snapshot mutex.
constexpr qsizetype kMaxEncodedSnapshots = 32;

QHash<qint64, QByteArray>& encodedSnapshots()
{
    static auto* table = new QHash<qint64, QByteArray>; // never deleted: a writer may outlive the statics
    return *table;
}

// The first snapshot file written for an image, by the image's cache key: the snapshots of the other paths
// showing it are hard links to that one file, so a theme icon shown for a thousand paths is written once.
// A hard link is a regular file, not a symbolic link, so the reader's rules are the same for it. Touched
// only under the snapshot mutex.
QHash<qint64, QString>& firstSnapshotFiles()
{
    static auto* table = new QHash<qint64, QString>; // never deleted: a writer may outlive the statics
    return *table;
}

// The snapshot files a writer is making (outside the mutex), so two writers never make one file twice. Touched
// only under the snapshot mutex.
QSet<QString>& snapshotsInProgress()
{
    static auto* set = new QSet<QString>; // never deleted: a writer may outlive the statics
    return *set;
}

// PNG at zlib level 1 (Qt's quality 80): a cache is read back rarely, and the default level costs several
// times the time for a few percent of size.
constexpr int kSnapshotPngQuality = 80;

// The folder must be a real folder: snapshots are never read or written through a link.
bool snapDirIsSafe(const QString& dir)
{
    const QFileInfo fi(dir);
    return !fi.isSymLink();
}

// Reads a regular file that is not a link, up to `cap` bytes; empty when it breaks a rule.
QByteArray readRegularFileNoFollow(const QString& path, qint64 cap)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= cap) {
        data.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    return data;
}

// The text key of a picture's snapshot that records the stamp of the file it was made from.
const QString& sourceKeyName()
{
    static const QString name = QStringLiteral("ktr-source");
    return name;
}

// The bytes of a path's snapshot under the reader's rules (a regular file, not a link, in a folder that is not
// one, 1 byte to 2 MiB); empty otherwise.
QByteArray snapshotBytes(const QString& path)
{
    const QString file = iconcache::iconSnapPath(path);
    if (file.isEmpty() || !snapDirIsSafe(iconcache::iconSnapDir()))
        return {};
    return readRegularFileNoFollow(file, kMaxSnapshotBytes);
}

bool declaresAllowedSize(QImageReader& reader)
{
    const QSize declared = reader.size();
    return declared.width() >= 1 && declared.height() >= 1 && declared.width() <= kMaxSnapshotSide &&
           declared.height() <= kMaxSnapshotSide;
}

// A path's snapshot as readIconSnapshot gives it; with a stamp, only when the snapshot records that one.
QImage readSnapshot(const QString& path, const QString* stamp)
{
    const QByteArray bytes = snapshotBytes(path);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAutoTransform(false);
    if (!declaresAllowedSize(reader) || (stamp && reader.text(sourceKeyName()) != *stamp))
        return {};
    const QImage img = reader.read();
    if (img.isNull() || img.width() > kMaxSnapshotSide || img.height() > kMaxSnapshotSide)
        return {};
    QImage argb = ktr::platform::convertOnThisThread(img, QImage::Format_ARGB32);
    // Equal pixels are the same picture, whichever path's snapshot (a link to one file, or a file of its own)
    // they came from: the memory cache then holds one pixmap for all of them. Two independent 64-bit
    // digests of the pixels name it.
    const size_t bytesOfPixels = size_t(argb.sizeInBytes());
    const size_t a = qHashBits(argb.constBits(), bytesOfPixels, 0x6b7472);
    const size_t b = qHashBits(argb.constBits(), bytesOfPixels, 0x70696374);
    argb.setText(iconcachedetail::pictureKeyName(), QStringLiteral("%1x%2:%3:%4")
                                                        .arg(argb.width())
                                                        .arg(argb.height())
                                                        .arg(quint64(a), 16, 16, QLatin1Char('0'))
                                                        .arg(quint64(b), 16, 16, QLatin1Char('0')));
    return argb;
}

// Writes a snapshot's bytes: beside it, then renamed over it. A key names the image the first file of which the
// snapshots of other paths showing it link to.
void writeSnapshotFile(const QString& file, const QByteArray& png, qint64 key)
{
    // Written beside the snapshot and renamed over it, so a reader (or a writer in another process) sees either
    // no file or a whole one. A cache needs no flush to the disk: a snapshot lost in a crash is made again.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    out.setAutoRemove(true);
    if (!writegate::open(out, QIODevice::ReadWrite) || out.write(png) != png.size() || !out.flush())
        return;
    if (!writegate::renameOver(out.fileName(), file))
        return;
    out.setAutoRemove(false);
    if (key == 0)
        return;
    QMutexLocker relock(&snapshotMutex());
    if (firstSnapshotFiles().size() >= kMaxEncodedSnapshots)
        firstSnapshotFiles().clear();
    firstSnapshotFiles().insert(key, file);
}

} // namespace

namespace iconcachedetail {

// The text key readIconSnapshot gives an image: a digest of its pixels.
const QString& pictureKeyName()
{
    static const QString name = QStringLiteral("ktr-picture");
    return name;
}

void writeSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    if (path.isEmpty() || image.isNull() || !datadir::mayWriteDataFolder())
        return;
    // A snapshot the reader would refuse is not written: the icon is made from its file again instead.
    if (image.width() > kMaxSnapshotSide || image.height() > kMaxSnapshotSide)
        return;
    const QString file = iconcache::iconSnapPath(path);
    if (file.isEmpty())
        return;
    // A picture's snapshot made from the file as it is: read outside the mutex, which threads of every priority
    // take (one of the lowest that read a file while holding it kept the group on show waiting).
    if (!stamp.isEmpty() && iconcache::hasPictureSnapshot(path, stamp))
        return;
    // The mutex guards the tables and the files being written, not the encoding: a writer that holds it is never
    // the one a thread extracting icons waits behind for long (the queue's writer runs at the lowest priority).
    QMutexLocker lock(&snapshotMutex());
    if (snapshotsInProgress().contains(file))
        return; // another writer is making this very file
    const QFileInfo existing(file);
    if (existing.exists() && !existing.isSymLink() && existing.size() >= 1 && stamp.isEmpty())
        return;
    const QString dir = iconcache::iconSnapDir();
    if (!writegate::makePath(dir) || !snapDirIsSafe(dir))
        return;
    // A link (or anything else that isn't a regular file) in the snapshot's place goes first: nothing is ever
    // written through a link.
    if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
        writegate::removeFile(file);
    const qint64 key = stamp.isEmpty() ? image.cacheKey() : 0;
    const QString first = key != 0 ? firstSnapshotFiles().value(key) : QString();
    if (!first.isEmpty() && first != file) {
        const QFileInfo firstInfo(first);
        if (firstInfo.isFile() && !firstInfo.isSymLink() && writegate::link(first, file))
            return;
    }
    QByteArray png = key != 0 ? encodedSnapshots().value(key) : QByteArray();
    snapshotsInProgress().insert(file);
    lock.unlock();
    const auto done = qScopeGuard([&file] {
        QMutexLocker relock(&snapshotMutex());
        snapshotsInProgress().remove(file);
    });
    if (png.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setQuality(kSnapshotPngQuality);
        if (!stamp.isEmpty())
            writer.setText(sourceKeyName(), stamp);
        if (!writer.write(image) || png.isEmpty() || png.size() > kMaxSnapshotBytes)
            return;
        if (key != 0) {
            QMutexLocker relock(&snapshotMutex());
            if (encodedSnapshots().size() >= kMaxEncodedSnapshots)
                encodedSnapshots().clear();
            encodedSnapshots().insert(key, png);
        }
    }
    writeSnapshotFile(file, png, key);
}

} // namespace iconcachedetail

namespace iconcache {

QString iconSnapDir()
{
    return datadir::appDataDir() + QStringLiteral("/cache/iconsnap");
}

QString iconSnapPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QByteArray clean = QDir::toNativeSeparators(QDir::cleanPath(path)).toUtf8();
    const QByteArray hex = QCryptographicHash::hash(clean, QCryptographicHash::Sha256).toHex().left(32);
    return iconSnapDir() + QLatin1Char('/') + QString::fromLatin1(hex) + QStringLiteral(".png");
}

void saveIconSnapshot(const QString& path, const QImage& image)
{
    iconcachedetail::writeSnapshot(path, image, {});
}

QString pictureSourceStamp(const QString& path)
{
    struct stat st = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return QStringLiteral("%1 %2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

void savePictureSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    iconcachedetail::writeSnapshot(path, image, stamp);
}

QImage readIconSnapshot(const QString& path)
{
    return readSnapshot(path, nullptr);
}

QImage readPictureSnapshot(const QString& path, const QString& stamp)
{
    return stamp.isEmpty() ? QImage() : readSnapshot(path, &stamp);
}

bool hasPictureSnapshot(const QString& path, const QString& stamp)
{
    if (stamp.isEmpty())
        return false;
    const QByteArray bytes = snapshotBytes(path);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    return !bytes.isEmpty() && declaresAllowedSize(reader) && reader.text(sourceKeyName()) == stamp;
}

} // namespace iconcache
