// Snapshot creation: every file the snapshot keeps is read once, straight from the data folder, into a zip
// under a partial name in the snapshot folder, and the zip is published under its final name by a rename
// that never replaces. The panel saves its files by atomic renames, so an open file is one whole version.

#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "platform/clock.h"
#include "platform/fileops.h"
#include "platform/fsentry.h"
#include "platform/processes.h"
#include "platform/ziparchive.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStatus = QStringLiteral("正在创建备份快照…");

struct DataFile
{
    QString rel;
    QString abs;
    qint64 size = 0;
};

// The entries of a folder whose names are not valid UTF-8 (a Latin-1 "caf\xe9.png"): no path we can spell
// names them, so the listing the walk uses does not show them and nothing under them can be read. Each is
// added to out (its name shown with U+FFFD for the bytes it can't spell), as the walk would have seen it:
// hidden entries, links and what a snapshot never holds are left alone.
void listUnspellable(const QString& folder, const QString& relativeFolder, QStringList& out)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QStringList found;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        const QString name = utf8.decode(raw);
        const bool spellable = !utf8.hasError();
        utf8.resetState();
        if (spellable)
            continue;
        struct stat st
        {
        };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        const QString rel = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
        if (S_ISREG(st.st_mode) && backupengine::isBackupExcluded(rel))
            continue;
        found.append(rel);
    }
    ::closedir(dir);
    found.sort();
    out += found;
}

// Files of the data folder that the snapshot keeps, with the bytes they hold. A file or folder whose name is
// not valid UTF-8 can't be put into the snapshot: it goes into unspellable, to be named to the user. So does a
// file whose path holds a character a restore refuses in an entry's name (":") or reads as a folder separator
// ("\\"), into unrestorable: with it the snapshot could not be restored, or not to the same place.
bool scanData(const backupdetail::Scope& scope, QList<DataFile>& files, qint64& total, const std::atomic<bool>* cancel,
              QStringList& unspellable, QStringList& unrestorable)
{
    total = 0;
    int seen = 0;
    listUnspellable(scope.root, QString(), unspellable);
    return backupdetail::walk(scope, QString(), [&](const QString& rel, const QString& abs, bool isDir) {
        if (++seen % 256 == 0 && cancel && cancel->load())
            return false;
        if (isDir) {
            listUnspellable(abs, rel, unspellable);
            return true;
        }
        if (rel.contains(QLatin1Char(':')) || rel.contains(QLatin1Char('\\'))) {
            unrestorable.append(rel);
            return true;
        }
        const qint64 size = QFileInfo(abs).size();
        files.append({rel, abs, size});
        total += size;
        return true;
    });
}

// What the scan of the data folder found: the files to pack with their bytes, and the names left out.
struct Scan
{
    QList<DataFile> files;
    qint64 total = 0;
    bool dataExists = false;
    QStringList unspellable;
    QStringList unrestorable;
};

Scan scanDataFolder(const QString& dataDir, const QString& backupDir, const std::atomic<bool>* cancel)
{
    Scan scan;
    const backupdetail::Scope scope(dataDir, backupDir);
    scan.dataExists = QFileInfo(scope.root).isDir();
    if (scan.dataExists)
        scanData(scope, scan.files, scan.total, cancel, scan.unspellable, scan.unrestorable);
    return scan;
}

// Why a restore would refuse a snapshot of these files (translated), or empty: more entries than it takes, or
// settings or a layout larger than the start reads. Such a snapshot is not made, so the user learns it now
// and not when the backup is needed.
QString unrestorable(const QList<DataFile>& files)
{
    if (files.size() > backupdetail::kMaxSnapshotEntries) {
        qWarning().noquote() << "createSnapshot:" << files.size()
                             << "files, more than a restore takes:" << backupdetail::kMaxSnapshotEntries;
        return Lang::tr("数据目录中有 %1 个文件，多于快照能还原的 %2 个，未创建快照")
            .arg(files.size())
            .arg(backupdetail::kMaxSnapshotEntries);
    }
    for (const DataFile& f : files) {
        const qint64 cap = backupdetail::documentCap(f.rel);
        if (cap >= 0 && f.size > cap) {
            qWarning().noquote() << "createSnapshot:" << f.abs << f.size << "bytes, over the" << cap
                                 << "the start reads";
            return Lang::tr("数据目录中的 %1 大于 %2 MB，程序不会读取它，含有它的快照无法还原，未创建快照")
                .arg(f.rel)
                .arg(cap >> 20);
        }
    }
    return {};
}

// A failure whose cause only the log can tell: the English detail is written there, and the user reads that
// the snapshot failed and where the details are.
bool failForLog(backupdetail::Job& job, const QString& detail)
{
    return job.failForLog(Lang::tr("创建备份快照失败，详细原因已写入运行日志。"), "createSnapshot:", detail);
}

// Reads the data files into a new zip at partial (50..98 by bytes, or by files when all are empty). A file
// that can't be opened is left out and named in warnings; one that went away since the scan is simply not
// in the snapshot.
bool packData(const QString& partial, const QList<DataFile>& files, const QSet<QString>& stored, backupdetail::Job& job,
              backupdetail::PercentReporter* reporter, QStringList* warnings)
{
    const qsizetype n = files.size();
    qint64 tb = 0;
    for (const DataFile& f : files)
        tb += f.size;
    const bool useBytes = tb > 0;
    const qint64 tw = useBytes ? tb : std::max<qint64>(1, n);
    ktr::platform::ZipWriter zip;
    QString zipError;
    if (!zip.open(partial, &zipError))
        return failForLog(job, zipError);
    qint64 dw = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const DataFile& f = files.at(i);
        const int fd = backupdetail::openDataFile(f.abs);
        if (fd < 0) {
            const int err = errno;
            if (err != ENOENT) {
                qWarning().noquote() << "createSnapshot: unreadable file skipped:" << f.abs
                                     << QString::fromLocal8Bit(std::strerror(err));
                if (warnings)
                    warnings->append(Lang::tr("无法读取，未放入快照：%1").arg(f.rel));
            }
        } else {
            bool changed = false;
            const bool added = zip.addOpenFile(
                f.rel, fd, f.abs, [&job](qint64) { return job.check(); }, &zipError, stored.contains(f.rel), &changed);
            ::close(fd);
            if (!added) {
                if (backupdetail::isDiskFull(zip.errorNumber()))
                    job.fail(backupdetail::diskFullText(QFileInfo(partial).absolutePath()));
                else if (!zipError.isEmpty())
                    failForLog(job, zipError);
                job.check();
                return false;
            }
            if (changed) {
                qWarning().noquote() << "createSnapshot: file changed while read:" << f.abs;
                if (warnings)
                    warnings->append(Lang::tr("读取时仍在改动，快照中为读到的内容：%1").arg(f.rel));
            }
        }
        dw += useBytes ? f.size : 1;
        const qsizetype done = i + 1;
        if (reporter && (done % 8 == 0 || done == n || n <= 32))
            reporter->report(std::min(98, 50 + int(double(dw) * 48.0 / double(tw))));
        if (!job.check())
            return false;
    }
    if (!zip.finish(&zipError)) {
        if (backupdetail::isDiskFull(zip.errorNumber()))
            return job.fail(backupdetail::diskFullText(QFileInfo(partial).absolutePath()));
        return failForLog(job, zipError);
    }
    return true;
}

// Names of the entries a restore would refuse for their inflation ratio.
QSet<QString> entriesPastRatio(const QString& zipPath)
{
    QSet<QString> out;
    ktr::platform::ZipReader reader;
    if (!reader.open(zipPath, nullptr))
        return out;
    for (const ktr::platform::ZipEntryInfo& e : reader.entries()) {
        if (e.compressedSize > 0 && e.size / e.compressedSize > backupdetail::kMaxInflateRatio)
            out.insert(e.name);
    }
    return out;
}

// Packs the data files into a new zip at partial. A file that deflates past the ratio a restore accepts (long
// runs of zero bytes) is packed again stored, so every snapshot made here can be restored.
bool packRestorable(const QString& partial, const QList<DataFile>& files, backupdetail::Job& job,
                    backupdetail::PercentReporter* reporter, QStringList* packWarnings)
{
    bool ok = packData(partial, files, {}, job, reporter, packWarnings);
    const QSet<QString> stored = ok ? entriesPastRatio(partial) : QSet<QString>();
    if (ok && !stored.isEmpty()) {
        qInfo().noquote() << "createSnapshot: packed again with" << stored.size() << "file(s) stored";
        writegate::removeFile(partial);
        packWarnings->clear();
        ok = packData(partial, files, stored, job, nullptr, packWarnings);
    }
    return ok;
}

// Publishes the zip at partial under finalPath: one rename that refuses an existing snapshot, then the folder
// entry made durable. Two snapshots within one millisecond (a create right after a pre-restore one) would share
// a name: the later one takes the next free millisecond (nameAt names a snapshot of that time) instead of failing
// or replacing the other, and *finalPath says which name it took.
bool publishSnapshot(const QString& partial, QString* finalPath, QDateTime stampTime,
                     const std::function<QString(const QDateTime&)>& nameAt, backupdetail::Job& job)
{
    bool exists = false;
    QString renameError;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        exists = false;
        if (ktr::platform::renameNoReplace(partial, *finalPath, &renameError, &exists)) {
            ktr::platform::syncPath(QFileInfo(*finalPath).absolutePath());
            return true;
        }
        if (!exists)
            break;
        stampTime = stampTime.addMSecs(1);
        *finalPath = nameAt(stampTime);
    }
    failForLog(job, exists ? QStringLiteral("snapshot target already exists") : renameError);
    return false;
}

// What the snapshot left out, told to the user (warnings, when asked for) and in the log.
void tellLeftOut(const Scan& scan, const QStringList& packWarnings, const QString& dataDir, QStringList* warnings)
{
    if (warnings) {
        for (const QString& rel : std::as_const(scan.unspellable))
            warnings->append(Lang::tr("文件名不是有效的 UTF-8，未放入快照：%1").arg(rel));
        for (const QString& rel : std::as_const(scan.unrestorable))
            warnings->append(Lang::tr("路径含有“:”或“\\”，还原时无法放回原处，未放入快照：%1").arg(rel));
        *warnings += packWarnings;
    }
    for (const QString& rel : std::as_const(scan.unspellable))
        qWarning().noquote() << "createSnapshot: name not valid UTF-8, left out:" << QDir(dataDir).filePath(rel);
    for (const QString& rel : std::as_const(scan.unrestorable))
        qWarning().noquote() << "createSnapshot: name a restore can't place, left out:" << QDir(dataDir).filePath(rel);
}

} // namespace

QString BackupEngine::createSnapshot(const QString& backupDir, const QString& dataDir, QString* errorOut,
                                     bool preRestore, Progress progress, const std::atomic<bool>* cancel,
                                     bool* cancelled, QStringList* warnings)
{
    QString unwanted;
    QString& error = errorOut ? *errorOut : unwanted;
    if (cancelled)
        *cancelled = false;
    if (warnings)
        warnings->clear();
    if (cancel && cancel->load()) {
        backupengine::markCancelled(&error, cancelled);
        return {};
    }
    const backupdetail::EngineLock lock({dataDir, backupDir}, cancel);
    if (!lock.acquired()) {
        if (lock.error().isEmpty())
            backupengine::markCancelled(&error, cancelled);
        else
            error = Lang::tr(lock.error());
        return {};
    }
    backupdetail::makePrivatePath(backupDir);
    removeStaleParts(backupDir, 21600);

    const QString prefix = preRestore ? QStringLiteral("Kestrune-PreRestore-") : QStringLiteral("Kestrune-Auto-");
    QDateTime stampTime = backupdetail::clock()->now();
    const QDir snapshotDir(QFileInfo(backupDir).absoluteFilePath());
    const auto nameAt = [&](const QDateTime& t) {
        return snapshotDir.filePath(prefix + t.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                                    QStringLiteral(".zip"));
    };
    QString finalPath = nameAt(stampTime);
    const QString partial = finalPath + QLatin1Char('.') + backupdetail::runTag() + QStringLiteral(".part");
    writegate::removeFile(partial);

    backupdetail::PercentReporter reporter(progress, kStatus);
    reporter.report(1);

    const Scan scan = scanDataFolder(dataDir, backupDir, cancel);
    if (cancel && cancel->load()) {
        backupengine::markCancelled(&error, cancelled);
        return {};
    }
    if (const QString refusal = unrestorable(scan.files); !refusal.isEmpty()) {
        error = refusal;
        return {};
    }

    backupdetail::Job job(&error, cancel, cancelled);
    job.start(backupengine::backupTimeoutMs(scan.total));
    // The copy tool's code for a source that can't be read: the run fails like the copy would.
    bool ok = scan.dataExists || failForLog(job, QStringLiteral("robocopy failed: 16"));
    if (ok && scan.total > 0)
        reporter.report(3);
    if (ok && job.check())
        reporter.report(48);
    else
        ok = false;

    QStringList packWarnings;
    if (ok)
        ok = packRestorable(partial, scan.files, job, &reporter, &packWarnings);
    const bool published = ok && job.check() && publishSnapshot(partial, &finalPath, stampTime, nameAt, job);
    if (!published) {
        writegate::removeFile(partial);
        return {};
    }
    if (!QFile::exists(finalPath)) {
        error = Lang::tr("快照创建失败：未生成 zip 文件");
        return {};
    }
    tellLeftOut(scan, packWarnings, dataDir, warnings);
    reporter.report(100);
    return finalPath;
}
