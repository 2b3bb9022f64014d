/*
 * Writes and reads zip files through libarchive. ZipWriter creates a new owner-only file and takes
 * entries one at a time through addFile, addOpenFile, addData and addDirectory; finish then writes
 * the directory, syncs and closes. A write failure sets a sticky flag that makes later calls
 * refuse until open starts again. ZipReader first parses the central directory itself into entries
 * sorted by local header offset, then streams the data with libarchive, where next checks each
 * header against the directory entry at the same index and read stops at the stated size.
 * zipEntryRelativePath turns an entry name into a relative path or refuses it.
 */
#include "platform/ziparchive.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QTimeZone>

#include <archive.h>
#include <archive_entry.h>

#include "platform/fileops.h"
#include "platform/lazyarchive.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ktr::platform {
namespace {

constexpr qint64 kChunk = 256 * 1024;
// Files up to this size are read whole, checked for a change, and only then written as an entry.
constexpr qint64 kWholeReadLimit = 8 * 1024 * 1024;

// A null archive or a missing message gives, for example, "zip open: unknown".
QString archiveError(struct archive* a, const char* what)
{
    const char* text = a ? archive_error_string(a) : nullptr;
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        text ? QString::fromUtf8(text) : QStringLiteral("unknown"));
}

// Reads errno when called, so callers call it right after the failing system call; for example,
// "cannot create /x.zip: File exists".
QString errnoText(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// error: log text (English)
void setError(QString* error, const QString& text)
{
    // A null error pointer means the caller wants no text.
    if (error)
        *error = text;
}

// libarchive turns entry names to and from the character set of the locale in use, and in a session whose
// locale is C, POSIX or one the machine has not generated (all of them ASCII) it can't write or read back a
// name outside ASCII: a good snapshot with a Chinese file name then reads as damaged. Every zip we write
// holds UTF-8 names, so each call into libarchive runs with a UTF-8 character set for this thread alone
// (the process's locale, which other threads read meanwhile, is left as it is). A session already in a
// UTF-8 locale changes nothing, so a zip without the UTF-8 flag is read as it always was there.
class Utf8Names
{
public:
    // nl_langinfo answers for this thread's locale, so a thread already in UTF-8 keeps it. The
    // C.UTF-8 locale is made once per process and kept. When it can't be made, m_old stays null
    // and nothing changes.
    Utf8Names()
    {
        if (isUtf8(::nl_langinfo(CODESET)))
            return;
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_old = ::uselocale(utf8);
    }
    ~Utf8Names()
    {
        if (m_old)
            ::uselocale(m_old);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    static bool isUtf8(const char* codeset)
    {
        // Only these two exact spellings count as UTF-8; any other spelling switches to C.UTF-8,
        // which changes nothing for UTF-8 names.
        return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    locale_t m_old = locale_t(nullptr);
};

} // namespace

// ---- writer

struct ZipWriter::Impl
{
    // Null when no archive is open; every add method then refuses.
    struct archive* a = nullptr;
    // The output descriptor, owned here and closed by release or finish.
    int fd = -1;
    QString path;
    // Sticky: once set, every add method and finish refuse until open resets it.
    bool failed = false;
    int errorNumber = 0; // errno of the last failed write, taken before anything else can change it
    // addOpenFile's whole-file buffer, reused from file to file and given back with the archive. Its pages
    // come straight from the kernel: a freed heap block of a few MB stays in the thread's malloc arena for
    // the rest of the process once an earlier large free has raised glibc's mmap threshold, and the start's
    // automatic snapshot so kept a 20,000-item layout's 7 MB for good.
    char* whole = nullptr;
    size_t wholeSize = 0;

    // Keeps the mapping when it is large enough; otherwise it maps a new one, and the old contents
    // are not kept. For example, wholeSize 0 and n 10,001 give max(10,001, 65,536, 0) = 65,536. A
    // later n of 100,000 gives max(100,000, 65,536, 131,072) = 131,072, rounded up to whole pages.
    // On failure it returns null with wholeSize 0.
    char* wholeBuffer(size_t n)
    {
        if (n <= wholeSize)
            return whole;
        // Growing by doubling (from 64 KiB, up to the largest file read whole) maps again only a few times.
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        size_t want = std::max<size_t>({n, 64 * 1024, std::min<size_t>(wholeSize * 2, size_t(kWholeReadLimit) + 1)});
        want = (want + page - 1) / page * page;
        dropWhole();
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        whole = static_cast<char*>(p);
        wholeSize = want;
        return whole;
    }

    void dropWhole()
    {
        // Unmaps the page-rounded length that was mapped.
        if (whole)
            ::munmap(whole, wholeSize);
        whole = nullptr;
        wholeSize = 0;
    }

    void release()
    {
        // The archive is freed while the descriptor is still open, so whatever libarchive writes
        // on freeing can reach the file; the descriptor is closed after.
        if (a) {
            archive_write_free(a); // also closes the archive; the fd stays ours
            a = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        dropWhole();
    }

    // error: log text (English)
    bool writeHeader(const QString& name, int type, int perm, qint64 size, qint64 secs, long nsecs, QString* error)
    {
        // Builds a fresh entry for each header and frees it once the header is written. A status
        // below ARCHIVE_OK fails, warnings included, and errno is taken before anything else can
        // change it.
        struct archive_entry* e = archive_entry_new();
        const QByteArray utf8 = name.toUtf8();
        archive_entry_set_pathname_utf8(e, utf8.constData());
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, perm);
        archive_entry_set_size(e, size);
        archive_entry_set_mtime(e, secs, nsecs);
        const int r = archive_write_header(a, e);
        archive_entry_free(e);
        if (r < ARCHIVE_OK) {
            errorNumber = errno;
            failed = true;
            setError(error, archiveError(a, "zip header"));
            return false;
        }
        return true;
    }
};

ZipWriter::ZipWriter() : d(std::make_unique<Impl>())
{
}

ZipWriter::~ZipWriter()
{
    // Releasing may still make libarchive write, so it runs under the UTF-8 character set as well.
    const Utf8Names utf8Names;
    d->release();
}

bool ZipWriter::open(const QString& path, QString* error)
{
    const Utf8Names utf8Names;
    // Releases any earlier archive first, so one writer can write several files in turn.
    d->release();
    d->failed = false;
    d->path = path;
    if (!archiveLibrary().available()) {
        setError(error, archiveLibrary().errorString());
        return false;
    }
    if (!writeAllowed(path)) {
        setError(error, writeRefusedText(path));
        return false;
    }
    // Archives hold copies of private files (tokens, ids): only the owner may read them, wherever they land.
    d->fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (d->fd < 0) {
        setError(error, errnoText("cannot create", path));
        return false;
    }
    d->a = archive_write_new();
    // Deflate at level 6 with UTF-8 names. A last-block size of 1 means the final block is not
    // padded out to 256 KiB. Any failure releases the archive, which also closes the new
    // descriptor.
    if (!d->a || archive_write_set_format_zip(d->a) != ARCHIVE_OK ||
        archive_write_set_options(d->a, "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8") !=
            ARCHIVE_OK ||
        archive_write_set_bytes_per_block(d->a, int(kChunk)) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(d->a, 1) != ARCHIVE_OK ||
        archive_write_open_fd(d->a, d->fd) != ARCHIVE_OK) {
        setError(error, archiveError(d->a, "zip open"));
        d->release();
        return false;
    }
    return true;
}

bool ZipWriter::addFile(const QString& entryName, const QString& sourcePath, const std::function<bool(qint64)>& onChunk,
                        QString* error, bool stored)
{
    if (!d->a || d->failed) {
        setError(error, QStringLiteral("zip writer not open"));
        return false;
    }
    // O_NOFOLLOW makes open fail on a symbolic link instead of reading its target. The descriptor
    // is closed whatever addOpenFile answers, and no change report is asked for.
    const int in = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        setError(error, errnoText("cannot read", sourcePath));
        return false;
    }
    const bool ok = addOpenFile(entryName, in, sourcePath, onChunk, error, stored, nullptr);
    ::close(in);
    return ok;
}

namespace {

bool sameVersion(const struct stat& a, const struct stat& b)
{
    // Same size, modification time to the nanosecond, and inode; the change time is not compared.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ino == b.st_ino;
}

// Reads the whole file from its start: the byte count, or -1 with errno set.
qint64 readWhole(int fd, char* out, qint64 size)
{
    // Loops because pread may return fewer bytes than asked for, and retries after EINTR. It stops
    // early at end of file, so asking for size + 1 bytes of an unchanged file returns size.
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

bool ZipWriter::addOpenFile(const QString& entryName, int fd, const QString& sourcePath,
                            const std::function<bool(qint64)>& onChunk, QString* error, bool stored, bool* changed)
{
    const Utf8Names utf8Names;
    // Cleared first, so every early return leaves it false.
    if (changed)
        *changed = false;
    if (!d->a || d->failed) {
        setError(error, QStringLiteral("zip writer not open"));
        return false;
    }
    struct stat st
    {
    };
    // Directories, FIFOs, devices and anything else that is not a regular file are refused before
    // any header is written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("not a regular file: %1").arg(sourcePath));
        return false;
    }
    const auto header = [&](const struct stat& s, qint64 size) {
        // Storing is switched on for this one header only and deflate is restored right after, so
        // later entries are compressed again.
        if (stored)
            archive_write_zip_set_compression_store(d->a);
        // Only the permission bits (mode & 0777) go into the entry, and its time is the
        // modification time of the stat given.
        const bool headed = d->writeHeader(entryName, AE_IFREG, int(s.st_mode & 0777), size, qint64(s.st_mtim.tv_sec),
                                           long(s.st_mtim.tv_nsec), error);
        if (stored)
            archive_write_zip_set_compression_deflate(d->a);
        return headed;
    };
    const auto writeData = [&](const char* data, qint64 n) {
        // libarchive answers the byte count it took; anything other than n counts as a failed
        // write.
        if (archive_write_data(d->a, data, size_t(n)) != n) {
            d->errorNumber = errno;
            d->failed = true;
            setError(error, archiveError(d->a, "zip write"));
            return false;
        }
        return true;
    };
    const auto finishEntry = [&]() {
        if (archive_write_finish_entry(d->a) != ARCHIVE_OK) {
            d->errorNumber = errno;
            d->failed = true;
            setError(error, archiveError(d->a, "zip write"));
            return false;
        }
        return true;
    };

    // One chunk into the entry, then the caller's progress; a caller that says stop fails the archive quietly.
    const auto writeChunk = [&](const char* bytes, qint64 n, qint64& done) {
        if (!writeData(bytes, n))
            return false;
        done += n;
        if (onChunk && !onChunk(done)) {
            d->failed = true;
            setError(error, QString());
            return false;
        }
        return true;
    };

    if (qint64(st.st_size) <= kWholeReadLimit) {
        // Small files are read whole before their entry starts: a version that changed while it was read
        // (same size and time before and after, or it is read again) never reaches the archive half-way.
        const char* data = nullptr;
        qint64 size = 0;
        struct stat before = st;
        bool settled = false;
        // At most three reads. For example, with a stated size of 1000 and want 1001: when the
        // read gives 1000 and the stat is the same afterwards, the read has settled. When the file
        // grew meanwhile, the read gives 1001, which differs from 1000, so the file is stat'ed and
        // read again. After three unsettled reads, the last read is still written and changed is
        // reported.
        for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
            // When a later stat fails, the loop ends with the previous read, which is still
            // unsettled.
            if (attempt > 0 && ::fstat(fd, &before) != 0)
                break;
            // One byte more than stated shows a file that grew meanwhile.
            const qint64 want = qint64(before.st_size) + 1;
            char* buffer = d->wholeBuffer(size_t(want));
            if (!buffer) {
                setError(error, errnoText("cannot read", sourcePath));
                return false;
            }
            size = readWhole(fd, buffer, want);
            if (size < 0) {
                setError(error, errnoText("cannot read", sourcePath));
                return false;
            }
            data = buffer;
            struct stat after
            {
            };
            settled = ::fstat(fd, &after) == 0 && sameVersion(before, after) && size == qint64(before.st_size);
            // The header then carries the time and mode of the version that was actually read.
            st = before;
        }
        if (!settled && changed)
            *changed = true;
        // The entry's size is the byte count read, which in the unsettled case may differ from the
        // stated size.
        if (!header(st, size))
            return false;
        // The whole buffer is fed in 256 KiB pieces so the progress callback still fires per
        // chunk.
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min<qint64>(kChunk, size - done);
            if (!writeChunk(data + done, n, done))
                return false;
        }
        return finishEntry();
    }

    // The header promises the size stated now; only that many bytes are read below, even when the
    // file grows meanwhile.
    if (!header(st, qint64(st.st_size)))
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    qint64 done = 0;
    const qint64 size = qint64(st.st_size);
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<qint64>(kChunk, size - done)), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes before the promised size means the file shrank. The header already states the
        // size, so the archive is failed.
        if (n <= 0) {
            d->failed = true;
            setError(error, n < 0 ? errnoText("cannot read", sourcePath)
                                  : QStringLiteral("file shrank while being read: %1").arg(sourcePath));
            return false;
        }
        if (!writeChunk(buffer.constData(), n, done))
            return false;
    }
    struct stat after
    {
    };
    // Compares against the stat from before the header, and only when a change report is wanted.
    if (changed && (::fstat(fd, &after) != 0 || !sameVersion(st, after)))
        *changed = true;
    return finishEntry();
}

bool ZipWriter::addData(const QString& entryName, const QByteArray& data, const QDateTime& modified, QString* error)
{
    const Utf8Names utf8Names;
    if (!d->a || d->failed) {
        setError(error, QStringLiteral("zip writer not open"));
        return false;
    }
    // The milliseconds are split into seconds and nanoseconds; for example, 12,345 ms gives 12 s
    // and 345,000,000 ns. An invalid time means now.
    const qint64 ms = modified.isValid() ? modified.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    if (!d->writeHeader(entryName, AE_IFREG, 0644, data.size(), ms / 1000, long(ms % 1000) * 1000000L, error))
        return false;
    // An empty payload skips the write and gives an entry of size 0.
    if (!data.isEmpty() && archive_write_data(d->a, data.constData(), size_t(data.size())) != data.size()) {
        d->errorNumber = errno;
        d->failed = true;
        setError(error, archiveError(d->a, "zip write"));
        return false;
    }
    return archive_write_finish_entry(d->a) == ARCHIVE_OK;
}

int ZipWriter::errorNumber() const
{
    // Stays 0 until a failure records errno; open does not reset it.
    return d->errorNumber;
}

bool ZipWriter::addDirectory(const QString& entryName, const QDateTime& modified, QString* error)
{
    const Utf8Names utf8Names;
    if (!d->a || d->failed) {
        setError(error, QStringLiteral("zip writer not open"));
        return false;
    }
    QString name = entryName;
    // A trailing slash marks a directory entry in zip; for example, "a/b" is written as "a/b/".
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    const qint64 ms = modified.isValid() ? modified.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    // A directory has no data and mode 0755; nothing is written after its header.
    return d->writeHeader(name, AE_IFDIR, 0755, 0, ms / 1000, long(ms % 1000) * 1000000L, error);
}

bool ZipWriter::finish(QString* error)
{
    const Utf8Names utf8Names;
    // A failed or unopened writer is released without the directory being finalised, and false is
    // returned.
    if (!d->a || d->failed) {
        setError(error, QStringLiteral("zip writer not open"));
        d->release();
        return false;
    }
    // Closing writes the central directory. On failure errno is kept and everything is released.
    if (archive_write_close(d->a) != ARCHIVE_OK) {
        d->errorNumber = errno;
        setError(error, archiveError(d->a, "zip close"));
        d->release();
        return false;
    }
    archive_write_free(d->a);
    d->a = nullptr;
    // The whole-file buffer is given back with the archive.
    d->dropWhole();
    // The file is synced before success is reported, so a true result means the bytes reached the
    // disk.
    const bool synced = ::fsync(d->fd) == 0;
    if (!synced) {
        d->errorNumber = errno;
        setError(error, errnoText("cannot flush", d->path));
    }
    const bool closed = ::close(d->fd) == 0;
    d->fd = -1;
    // A close error is reported only when fsync succeeded, so the first failure's text and errno
    // are the ones kept.
    if (synced && !closed) {
        d->errorNumber = errno;
        setError(error, errnoText("cannot close", d->path));
    }
    return synced && closed;
}

// ---- reader

namespace {

quint16 u16(const uchar* p)
{
    // Zip stores integers little-endian; for example, the bytes 0x34 0x12 give 0x1234.
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint64 u64(const uchar* p)
{
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

// Pairs an entry's details with the offset of its local header, which is used for sorting.
struct CentralEntry
{
    ZipEntryInfo info;
    quint64 localOffset = 0;
};

QDateTime dosTime(quint16 time, quint16 date)
{
    // Date bits hold the year since 1980, the month and the day; time bits hold the hour, the
    // minute and seconds halved. For example, time 0x6A4F gives 13:18:30. A zero date has month 0,
    // which is invalid, so the result is a null QDateTime; valid results are in local time.
    const QDate d(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    const QTime t(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

// Reads the central directory: every entry's name bytes, sizes, type and time, straight from the file, so
// what a caller checks does not depend on how the data reader maps names or types.
// error: log text (English)
bool readCentralDirectory(QFile& f, QList<CentralEntry>& out, QString* error)
{
    const qint64 fileSize = f.size();
    // 22 bytes is the size of an end record without a comment, the smallest a zip can be.
    if (fileSize < 22) {
        setError(error, QStringLiteral("not a zip file"));
        return false;
    }
    // The end record may be followed by a comment of up to 65,535 bytes, so it lies within the
    // last 22 + 65,535 bytes.
    const qint64 tailSize = std::min<qint64>(fileSize, 22 + 65535);
    if (!f.seek(fileSize - tailSize)) {
        setError(error, QStringLiteral("cannot read the zip file"));
        return false;
    }
    const QByteArray tail = f.read(tailSize);
    const auto* t = reinterpret_cast<const uchar*>(tail.constData());
    qint64 eocd = -1;
    // Scans backwards from the last place a full 22-byte record fits, so the record nearest the
    // end wins.
    for (qint64 i = tail.size() - 22; i >= 0; --i) {
        if (u32(t + i) == 0x06054b50u) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0) {
        setError(error, QStringLiteral("not a zip file"));
        return false;
    }
    quint64 count = u16(t + eocd + 10);
    quint64 cdSize = u32(t + eocd + 12);
    quint64 cdOffset = u32(t + eocd + 16);
    // A field at its 16- or 32-bit maximum means the real values are in the zip64 end record. That
    // record is found through the 20-byte locator just before the end record, whose bytes 8..15
    // hold its offset.
    if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        const qint64 locator = fileSize - tailSize + eocd - 20;
        uchar loc[20];
        if (locator < 0 || !f.seek(locator) || f.read(reinterpret_cast<char*>(loc), 20) != 20 ||
            u32(loc) != 0x07064b50u) {
            setError(error, QStringLiteral("damaged zip64 directory"));
            return false;
        }
        uchar rec[56];
        if (!f.seek(qint64(u64(loc + 8))) || f.read(reinterpret_cast<char*>(rec), 56) != 56 ||
            u32(rec) != 0x06064b50u) {
            setError(error, QStringLiteral("damaged zip64 directory"));
            return false;
        }
        count = u64(rec + 32);
        cdSize = u64(rec + 40);
        cdOffset = u64(rec + 48);
    }
    // The directory must lie within the file and be at most 2 GiB, because it is read into one
    // array. Comparing cdSize with fileSize - cdOffset avoids overflow: with fileSize 1000,
    // cdOffset 900 and cdSize 200, 200 > 100, so the directory is damaged.
    if (cdOffset > quint64(fileSize) || cdSize > quint64(fileSize) - cdOffset || cdSize > (quint64(1) << 31)) {
        setError(error, QStringLiteral("damaged zip directory"));
        return false;
    }
    if (!f.seek(qint64(cdOffset))) {
        setError(error, QStringLiteral("damaged zip directory"));
        return false;
    }
    // A short read shows up as damage below, because each header is checked against cd.size().
    const QByteArray cd = f.read(qint64(cdSize));
    const auto* p = reinterpret_cast<const uchar*>(cd.constData());
    qint64 pos = 0;
    // A name counts as UTF-8 when its bytes decode without error, whatever its entry's flags say.
    // resetState clears the error before the next entry.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (quint64 n = 0; n < count; ++n) {
        // Each entry starts with a fixed 46-byte header, and its signature must match.
        if (pos + 46 > cd.size() || u32(p + pos) != 0x02014b50u) {
            setError(error, QStringLiteral("damaged zip directory"));
            return false;
        }
        const uchar* h = p + pos;
        const quint16 madeBy = u16(h + 4);
        const quint16 flags = u16(h + 8);
        const quint16 nameLen = u16(h + 28);
        const quint16 extraLen = u16(h + 30);
        const quint16 commentLen = u16(h + 32);
        const quint32 external = u32(h + 38);
        // The name, extra field and comment must fit in what was read; for example, at pos 0 with
        // lengths 10, 20 and 0, cd.size() must be at least 76.
        if (pos + 46 + nameLen + extraLen + commentLen > cd.size()) {
            setError(error, QStringLiteral("damaged zip directory"));
            return false;
        }
        CentralEntry ce;
        ZipEntryInfo& info = ce.info;
        quint64 csize = u32(h + 20);
        quint64 usize = u32(h + 24);
        quint64 offset = u32(h + 42);
        info.rawName = QByteArray(reinterpret_cast<const char*>(h + 46), nameLen);
        info.name = utf8.decode(info.rawName);
        info.nameIsUtf8 = !utf8.hasError();
        utf8.resetState();
        // Bit 0 of the general flags marks an encrypted entry.
        info.encrypted = (flags & 1) != 0;
        info.modified = dosTime(u16(h + 12), u16(h + 14));
        const uchar* x = h + 46 + nameLen;
        const uchar* xEnd = x + extraLen;
        // Each extra block is a 2-byte id, a 2-byte length and its data; the walk stops at a block
        // that runs past the end.
        while (x + 4 <= xEnd) {
            const quint16 id = u16(x);
            const quint16 len = u16(x + 2);
            const uchar* v = x + 4;
            if (v + len > xEnd)
                break;
            // The zip64 block holds only the fields whose 32-bit value is at its maximum, in the
            // order uncompressed size, compressed size, offset.
            if (id == 0x0001) {
                const uchar* q = v;
                if (usize == 0xFFFFFFFFu && q + 8 <= v + len) {
                    usize = u64(q);
                    q += 8;
                }
                if (csize == 0xFFFFFFFFu && q + 8 <= v + len) {
                    csize = u64(q);
                    q += 8;
                }
                if (offset == 0xFFFFFFFFu && q + 8 <= v + len)
                    offset = u64(q);
            } else if (id == 0x5455 && len >= 5 && (v[0] & 1)) {
                info.modified = QDateTime::fromSecsSinceEpoch(qint64(qint32(u32(v + 1))));
            }
            x = v + len;
        }
        // Capped at 2^62 so the conversion to qint64 stays positive.
        info.size = qint64(std::min<quint64>(usize, quint64(1) << 62));
        info.compressedSize = qint64(std::min<quint64>(csize, quint64(1) << 62));
        ce.localOffset = offset;
        const bool slash = info.rawName.endsWith('/');
        // A trailing slash or the DOS directory attribute (0x10) makes a directory.
        info.type = slash || (external & 0x10) ? ZipEntryInfo::Type::Directory : ZipEntryInfo::Type::File;
        // When the upper byte of made-by is 3, the upper 16 bits of the external attributes hold a
        // Unix mode. Its permission bits are taken only when the mode is not 0, and its file type
        // overrides the guess above; a regular type keeps that guess.
        if ((madeBy >> 8) == 3) {
            const quint32 mode = external >> 16;
            if (mode != 0)
                info.permissions = int(mode & 0777);
            switch (mode & S_IFMT) {
            case S_IFLNK:
                info.type = ZipEntryInfo::Type::SymLink;
                break;
            case S_IFCHR:
            case S_IFBLK:
                info.type = ZipEntryInfo::Type::Device;
                break;
            case S_IFIFO:
            case S_IFSOCK:
                info.type = ZipEntryInfo::Type::Other;
                break;
            case S_IFDIR:
                info.type = ZipEntryInfo::Type::Directory;
                break;
            default:
                break;
            }
        }
        out.append(ce);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    // next pairs the i-th header the data reader returns with entries[i], so the entries are put
    // in the order of their local headers. The sort is stable, so equal offsets keep directory
    // order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CentralEntry& a, const CentralEntry& b) { return a.localOffset < b.localOffset; });
    return true;
}

} // namespace

struct ZipReader::Impl
{
    struct archive* a = nullptr;
    QList<ZipEntryInfo> entries;
    // The current entry's position in entries; -1 before the first next.
    qsizetype index = -1;
    // Bytes of the current entry handed out so far, checked against its stated size.
    qint64 readSoFar = 0;
    // Sticky: once set, next answers false until open.
    bool atEnd = false;

    void release()
    {
        if (a) {
            archive_read_free(a);
            a = nullptr;
        }
    }
};

ZipReader::ZipReader() : d(std::make_unique<Impl>())
{
}

ZipReader::~ZipReader()
{
    const Utf8Names utf8Names;
    d->release();
}

bool ZipReader::open(const QString& path, QString* error)
{
    const Utf8Names utf8Names;
    d->release();
    d->entries.clear();
    // Resets the state, so a reader can be opened again.
    d->index = -1;
    d->atEnd = false;
    if (!archiveLibrary().available()) {
        setError(error, archiveLibrary().errorString());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1").arg(path));
        return false;
    }
    QList<CentralEntry> central;
    if (!readCentralDirectory(f, central, error))
        return false;
    f.close();
    for (const CentralEntry& c : central)
        d->entries.append(c.info);
    // An empty archive is opened without a data reader and is at its end at once.
    if (d->entries.isEmpty()) {
        // Nothing to stream (and the data reader does not recognise an archive without entries).
        d->atEnd = true;
        return true;
    }
    d->a = archive_read_new();
    archive_read_support_format_zip_seekable(d->a);
    if (archive_read_open_filename(d->a, QFile::encodeName(path).constData(), size_t(kChunk)) != ARCHIVE_OK) {
        setError(error, archiveError(d->a, "zip open"));
        d->release();
        return false;
    }
    return true;
}

const QList<ZipEntryInfo>& ZipReader::entries() const
{
    return d->entries;
}

bool ZipReader::next(ZipEntryInfo* entry, QString* error)
{
    const Utf8Names utf8Names;
    // Cleared first, so false with an empty error means a normal end.
    setError(error, QString());
    if (!d->a || d->atEnd)
        return false;
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(d->a, &e);
    // The index counts the EOF call too. With 3 entries, three calls return true and the fourth
    // ends with index 3, which equals the count: a clean end. EOF at index 2 reports a mismatch.
    ++d->index;
    d->readSoFar = 0;
    if (r == ARCHIVE_EOF) {
        d->atEnd = true;
        if (d->index != d->entries.size())
            setError(error, QStringLiteral("zip entries do not match its directory"));
        return false;
    }
    // Warnings are accepted; only worse statuses stop.
    if (r < ARCHIVE_WARN) {
        d->atEnd = true;
        setError(error, archiveError(d->a, "zip read"));
        return false;
    }
    if (d->index >= d->entries.size()) {
        d->atEnd = true;
        setError(error, QStringLiteral("zip entries do not match its directory"));
        return false;
    }
    ZipEntryInfo& info = d->entries[d->index];
    // The data reader must be at the entry the directory names; anything else is a damaged or crafted file.
    const char* pathUtf8 = archive_entry_pathname_utf8(e);
    // Names are compared only when the directory's name was valid UTF-8. Sizes are compared only
    // for file entries and only when libarchive knows the size.
    const bool sameName = !info.nameIsUtf8 || (pathUtf8 && QString::fromUtf8(pathUtf8) == info.name);
    const bool sameSize =
        !archive_entry_size_is_set(e) || archive_entry_size(e) == info.size || info.type != ZipEntryInfo::Type::File;
    if (!sameName || !sameSize) {
        d->atEnd = true;
        setError(error, QStringLiteral("zip entries do not match its directory"));
        return false;
    }
    // These are written into the stored entry, so entries() shows them afterwards as well.
    if (archive_entry_hardlink(e))
        info.type = ZipEntryInfo::Type::HardLink;
    if (archive_entry_is_encrypted(e))
        info.encrypted = true;
    if (entry)
        *entry = info;
    return true;
}

qint64 ZipReader::read(char* buffer, qint64 maxSize, QString* error)
{
    const Utf8Names utf8Names;
    // Only valid after a next that returned true; before the first next, or past the end, it
    // fails.
    if (!d->a || d->index < 0 || d->index >= d->entries.size()) {
        setError(error, QStringLiteral("no zip entry"));
        return -1;
    }
    const la_ssize_t n = archive_read_data(d->a, buffer, size_t(maxSize));
    if (n < 0) {
        setError(error, archiveError(d->a, "zip read"));
        return -1;
    }
    // libarchive answers 0 at the end of an entry. For example, with a stated size of 100, two
    // reads of 64 bytes reach 128, so the second returns -1.
    d->readSoFar += n;
    if (d->readSoFar > d->entries.at(d->index).size) {
        setError(error, QStringLiteral("zip entry larger than stated"));
        return -1;
    }
    return n;
}

bool zipEntryRelativePath(const ZipEntryInfo& entry, QString* relative)
{
    // Cleared first, so a refused name always leaves it empty.
    if (relative)
        relative->clear();
    // Names that are not valid UTF-8 are refused outright.
    if (!entry.nameIsUtf8)
        return false;
    QString raw = entry.name;
    // Backslashes count as separators before the checks, so "\\x" is refused as absolute.
    raw.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refuses absolute names, any colon and any NUL character.
    if (raw.startsWith(QLatin1Char('/')) || raw.contains(QLatin1Char(':')) || raw.contains(QChar(0)))
        return false;
    QStringList parts;
    // Any ".." segment refuses the whole name, while "." and empty segments are dropped. For
    // example, "a\\.\\b//c/" gives "a/b/c", "a/../b" is refused, and "./" gives an empty path with
    // true.
    for (const QString& seg : raw.split(QLatin1Char('/'))) {
        if (seg == QLatin1String(".."))
            return false;
        if (!seg.isEmpty() && seg != QLatin1String("."))
            parts << seg;
    }
    if (relative)
        *relative = parts.join(QLatin1Char('/'));
    return true;
}

} // namespace ktr::platform
