// Snapshot restore: every entry of the zip is checked and unpacked into a work folder beside the data
// folder before the first file reaches the data folder; then each file is moved in by a rename, the file
// it replaces moved into a rollback folder beside the data folder, whose journal (written before the first
// move) names every file the restore replaces or adds. A failure, or the user after a kill, puts back what
// the journal names.

#include "backup/backupengine.h"
#include "backup/backupinternal.h"
#include "model/configstore.h"
#include "platform/fileops.h"
#include "platform/fsentry.h"
#include "platform/ziparchive.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using ktr::platform::ZipEntryInfo;

namespace {

const QString kStatus = QStringLiteral("正在还原快照…");

QString unsafeEntry(const QString& name)
{
    QString raw = name;
    raw.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("unsafe zip entry: ") + raw;
}

// The entry's path as folder parts, or an empty list with the refusal text set. The name rules are the zip
// layer's; a restore also refuses a name of nothing, since every entry it keeps is a file.
// refusal: log text (English)
QStringList entryParts(const ZipEntryInfo& e, QString* refusal)
{
    QString rel;
    if (!ktr::platform::zipEntryRelativePath(e, &rel) || rel.isEmpty()) {
        *refusal = unsafeEntry(e.nameIsUtf8 ? e.name : QString::fromLatin1(e.rawName));
        return {};
    }
    return rel.split(QLatin1Char('/'));
}

struct Planned
{
    QString rel;
    qint64 size = 0;
};

// True for a path a snapshot never holds: below an excluded folder name, an excluded file, or inside the
// snapshot folder in use (skippedPrefix, relative to the data folder, "/"-terminated; empty for none).
bool neverInSnapshot(const QStringList& parts, const QString& rel, const QString& skippedPrefix)
{
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (backupengine::isExcludedDirName(parts.at(i)))
            return true;
    }
    return backupengine::isBackupExcluded(rel) ||
           (!skippedPrefix.isEmpty() && (rel + QLatin1Char('/')).startsWith(skippedPrefix));
}

// True for a hidden entry or one below a hidden folder. A snapshot holds none, and the program's own lock and
// runtime files in the data folder are hidden: a zip of the data folder made while a panel ran holds its lock
// file, which must never replace the lock a running panel holds.
bool isHiddenPath(const QStringList& parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& part) { return part.startsWith(QLatin1Char('.')); });
}

// Checks every entry before anything is written: names, types, sizes, duplicates and file/folder clashes.
// Entries of what a snapshot never holds (hidden entries, logs, caches, snapshots) are left out with a log
// line: they would land outside what the rollback keeps.
// refusal: log text (English)
// tooLarge: log text (English): the path of the entry refused for its size, when that was the refusal
bool planExtraction(const QList<ZipEntryInfo>& entries, const QString& skippedPrefix, QList<Planned>& plan,
                    QString* refusal, QString* tooLarge = nullptr)
{
    QSet<QString> files;
    QSet<QString> folders;
    for (const ZipEntryInfo& e : entries) {
        if (e.type == ZipEntryInfo::Type::Directory && e.nameIsUtf8)
            continue; // folder entries carry nothing; folders are made for the files that need them
        const QStringList parts = entryParts(e, refusal);
        if (parts.isEmpty())
            return false;
        const QString rel = parts.join(QLatin1Char('/'));
        if (isHiddenPath(parts) || (e.type == ZipEntryInfo::Type::File && neverInSnapshot(parts, rel, skippedPrefix))) {
            qInfo().noquote() << "restoreSnapshot: entry a snapshot never holds skipped:" << rel;
            continue;
        }
        const bool regular = e.type == ZipEntryInfo::Type::File;
        const bool ratioOk =
            e.compressedSize > 0 ? e.size / e.compressedSize <= backupdetail::kMaxInflateRatio : e.size == 0;
        if (!regular || e.encrypted || !ratioOk || files.contains(rel) || folders.contains(rel)) {
            *refusal = unsafeEntry(e.name);
            if (tooLarge && regular && !e.encrypted && !ratioOk)
                *tooLarge = rel;
            return false;
        }
        QString prefix;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            prefix = i == 0 ? parts.at(0) : prefix + QLatin1Char('/') + parts.at(i);
            if (files.contains(prefix)) {
                *refusal = unsafeEntry(e.name);
                return false;
            }
            folders.insert(prefix);
        }
        files.insert(rel);
        plan.append({rel, e.size});
    }
    return true;
}

// A failure whose cause only the log can tell: the English detail is written there, and the user reads that
// the restore failed and where the details are.
bool failForLog(backupdetail::Job& job, const QString& detail)
{
    return job.failForLog(Lang::tr("还原快照失败，详细原因已写入运行日志。"), "restoreSnapshot:", detail);
}

// dataDir names the disk the user is told is full (the work folder lies beside it).
bool writeEntry(ktr::platform::ZipReader& zip, const QString& target, const ZipEntryInfo& e, const QString& dataDir,
                backupdetail::Job& job, const std::function<void(qint64)>& onBytes)
{
    if (!writegate::makePath(QFileInfo(target).absolutePath()))
        return failForLog(job, QStringLiteral("cannot create folder for: ") + e.name);
    // The file's own permissions come back (a private file stays private), never more than rwxr-xr-x.
    const mode_t mode = e.permissions >= 0 ? mode_t((e.permissions & 0755) | 0600) : mode_t(0644);
    const int fd = writegate::createFile(target, mode);
    if (fd < 0)
        return failForLog(job, QStringLiteral("cannot write: ") + e.name);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    QString readError;
    bool ok = true;
    for (;;) {
        if (!job.check()) {
            ok = false;
            break;
        }
        const qint64 n = zip.read(buffer.data(), buffer.size(), &readError);
        if (n < 0) {
            qWarning().noquote() << "restoreSnapshot: zip entry unreadable:" << e.name << readError;
            ok = failForLog(job, unsafeEntry(e.name));
            break;
        }
        if (n == 0)
            break;
        if (::write(fd, buffer.constData(), size_t(n)) != n) {
            // A short write sets no errno: the next one says why.
            const bool full = backupdetail::isDiskFull(errno) ||
                              (::write(fd, buffer.constData(), 1) < 0 && backupdetail::isDiskFull(errno));
            ok = full ? job.fail(backupdetail::diskFullText(dataDir))
                      : failForLog(job, QStringLiteral("cannot write: ") + e.name);
            break;
        }
        written += n;
        onBytes(n);
    }
    if (ok && written != e.size)
        ok = failForLog(job, unsafeEntry(e.name));
    if (ok && e.modified.isValid()) {
        const qint64 ms = e.modified.toMSecsSinceEpoch();
        const struct timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000L},
                                          {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
        ::futimens(fd, times);
    }
    if (::close(fd) != 0 && ok)
        ok = backupdetail::isDiskFull(errno) ? job.fail(backupdetail::diskFullText(dataDir))
                                             : failForLog(job, QStringLiteral("cannot write: ") + e.name);
    return ok;
}

// No part of the way from the data folder to a target may be a link: a link inside the data folder must
// not carry a restored file out of it.
bool targetStaysInside(const QString& dataRoot, const QString& rel)
{
    QString path = dataRoot;
    for (const QString& seg : rel.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + seg;
        const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
        if (!st.exists)
            return true;
        if (st.isLink)
            return false;
    }
    return true;
}

void finishTemp(const QString& work)
{
    if (!backupdetail::removeTree(work))
        qWarning().noquote() << "restoreSnapshot: failed to clean temp dir:" << work;
}

// A snapshot holds the data folder's settings or layout at its root, and no more entries than a data folder
// has files. Anything else (photos, an empty zip, a zip of another program) is not one.
QString notASnapshot(const QList<ZipEntryInfo>& entries, const QList<Planned>& plan)
{
    if (entries.size() > backupdetail::kMaxSnapshotEntries)
        return Lang::tr("所选文件有 %1 个条目，不是本程序的备份快照，未做任何改动").arg(entries.size());
    for (const Planned& p : plan) {
        if (p.rel == QLatin1String("settings.json") || p.rel == QLatin1String("layout.json"))
            return {};
    }
    return Lang::tr("所选文件不是本程序的备份快照（其中没有 settings.json 或 layout.json），未做任何改动");
}

bool isDocument(const QString& rel)
{
    return backupdetail::documentCap(rel) >= 0;
}

// The user's sentence for a document the start would not read for its size.
QString sizeRefusal(const QString& rel)
{
    return Lang::tr("所选快照中的 %1 不能被本程序采用（%2），未做任何改动")
        .arg(rel, Lang::tr("文件大于 %1 MB，程序不会读取它").arg(backupdetail::documentCap(rel) >> 20));
}

// Whether the start would take the settings or layout a snapshot holds, judged by the start's own reading:
// empty (the defaults) or of the shape it reads. A file it would set aside (damaged, of a shape it can't
// read, too large to read) makes no snapshot to restore: the refusal for the user, empty when taken, and the
// reason for the log in *detail.
// detail: log text (English)
QString documentRefusal(const QString& rel, qint64 size, const QByteArray& text, QString* detail)
{
    const qint64 cap = backupdetail::documentCap(rel);
    if (size > cap) {
        *detail = QStringLiteral("%1: %2 bytes, over the %3 the start reads").arg(rel).arg(size).arg(cap);
        return sizeRefusal(rel);
    }
    QString why;
    const ConfigStore::Verdict verdict = rel == QLatin1String("layout.json")
                                             ? ConfigStore::judgeLayoutBytes(text, &why)
                                             : ConfigStore::judgeSettingsBytes(text, &why);
    switch (verdict) {
    case ConfigStore::Verdict::Taken:
        return {};
    case ConfigStore::Verdict::Damaged: {
        QJsonParseError parsed{};
        QJsonDocument::fromJson(text, &parsed);
        *detail =
            rel + QStringLiteral(": ") +
            (parsed.error != QJsonParseError::NoError ? parsed.errorString() : QStringLiteral("not a JSON object"));
        return Lang::tr("所选快照中的 %1 已损坏，不是有效的备份快照，未做任何改动").arg(rel);
    }
    case ConfigStore::Verdict::Misshapen:
        *detail = rel + QStringLiteral(": of an unexpected shape (") + why + QLatin1Char(')');
        return Lang::tr("所选快照中的 %1 不能被本程序采用（%2），未做任何改动").arg(rel, Lang::tr(why));
    }
    return {};
}

// The snapshot's settings (text, not empty) with this computer's members laid over them, as the restore writes
// them: *written stays empty when no member differs (the snapshot's own bytes go in as they are), else holds the
// bytes within the bound the start reads, compact when the indented form would be over it; *overBound when
// neither is within it. snapshot (when given) receives the snapshot's own object. False when the text is no
// JSON object.
// detail: log text (English)
bool layKeptMembers(const QByteArray& text, const QJsonObject& members, QJsonObject* snapshot,
                    std::optional<QByteArray>* written, bool* overBound, QString* detail)
{
    written->reset();
    *overBound = false;
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()) {
        *detail = QStringLiteral("settings.json is no JSON object");
        return false;
    }
    QJsonObject object = doc.object();
    if (snapshot)
        *snapshot = object;
    bool changed = false;
    for (auto it = members.begin(); it != members.end(); ++it) {
        // A member the file lacks reads as its default (an empty text): nothing to write for one.
        if (object.value(it.key()) == it.value() || (!object.contains(it.key()) && it.value() == QJsonValue(QString())))
            continue;
        object.insert(it.key(), it.value());
        changed = true;
    }
    if (!changed)
        return true;
    *written = ConfigStore::withinReadBound(object, ConfigStore::kMaxSettingsBytes);
    if (!*written) {
        *overBound = true;
        *detail = QStringLiteral("settings.json with this computer's members is over the %1 bytes the start reads")
                      .arg(ConfigStore::kMaxSettingsBytes);
    }
    return true;
}

// The unpacked settings and layout, judged as the start will read them from the data folder.
QString damagedDocument(const QString& work, const QList<Planned>& plan)
{
    for (const Planned& p : plan) {
        if (!isDocument(p.rel))
            continue;
        QByteArray text;
        const QString path = work + QLatin1Char('/') + p.rel;
        const ktr::ReadStatus read = ktr::readFileCapped(path, backupdetail::documentCap(p.rel), &text);
        if (read != ktr::ReadStatus::Ok && read != ktr::ReadStatus::TooLarge)
            return Lang::tr("所选快照中的 %1 已损坏，不是有效的备份快照，未做任何改动").arg(p.rel);
        QString detail;
        const QString refusal = documentRefusal(
            p.rel, read == ktr::ReadStatus::TooLarge ? backupdetail::documentCap(p.rel) + 1 : qint64(text.size()), text,
            &detail);
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "restoreSnapshot:" << detail;
            return refusal;
        }
    }
    return {};
}

// What the planned entries state together, held at the largest qint64 instead of wrapping: the sizes are the
// zip's own word (up to 2^62 each), and two such would add up to a negative total that fits any disk.
qint64 statedTotal(const QList<Planned>& plan)
{
    qint64 total = 0;
    for (const Planned& p : plan) {
        if (__builtin_add_overflow(total, p.size, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The restore writes what the snapshot states into the data folder's disk (unpacked beside the data folder,
// then moved in), after the pre-restore snapshot of the data folder as it is: refused while the disk has not
// room for both and a spare, or when its free space can't be told.
// detail: log text (English)
QString spaceRefusal(const QString& dataDir, qint64 total, const std::atomic<bool>* cancel, QString* detail)
{
    const qint64 free = backupdetail::freeSpaceAt(dataDir);
    if (free < 0) {
        *detail = QStringLiteral("free space unknown for ") + dataDir;
        return Lang::tr("无法确定数据目录所在磁盘的可用空间，为免写满磁盘未做任何改动");
    }
    const qint64 current = QFileInfo(dataDir).isDir() ? backupengine::dirSizeBytes(dataDir, cancel) : 0;
    // A need past what a qint64 holds fits no disk, whatever the probe says.
    qint64 need = 0;
    const bool past = __builtin_add_overflow(total, current, &need) ||
                      __builtin_add_overflow(need, backupdetail::kRestoreSpareBytes, &need);
    if (!past && need <= free)
        return {};
    if (past)
        need = std::numeric_limits<qint64>::max();
    *detail = QStringLiteral("needs %1 bytes (%2 to write, %3 for the pre-restore snapshot, %4 spare), %5 free")
                  .arg(need)
                  .arg(total)
                  .arg(current)
                  .arg(backupdetail::kRestoreSpareBytes)
                  .arg(free);
    return Lang::tr("所选快照解压后将写入 %1，另需为还原前快照留出 %2，而数据目录所在磁盘仅剩 %3 可用，未做任何改动")
        .arg(sizeText(total), sizeText(current + backupdetail::kRestoreSpareBytes), sizeText(free));
}

// What ends a restore, or its check, before the zip is opened: the user's sentence, empty when it goes on. A
// run that keeps its data folder unwritten restores nothing there.
QString refusedBeforeOpening(const QString& zipPath, const QString& dataDir)
{
    if (!QFile::exists(zipPath))
        return Lang::tr("快照文件不存在");
    return datadir::mayWrite(dataDir) ? QString() : datadir::keptUnwrittenText();
}

QString damagedZip()
{
    return Lang::tr("所选文件已损坏（不是完整的 zip 压缩包），未做任何改动");
}

// One planned entry of a restore's check, read through (its data checked by the zip layer); the settings and the
// layout judged as the start reads them, the settings with this computer's members laid over them as the
// restore writes them. The user's refusal, empty when the entry passes, and the reason for the log in *detail.
// detail: log text (English)
QString checkEntry(ktr::platform::ZipReader& zip, const ZipEntryInfo& entry, const QString& rel,
                   const QJsonObject& keepSettings, QByteArray& buffer, QString* detail)
{
    const bool document = isDocument(rel);
    QByteArray text;
    qint64 read = 0;
    QString zipError;
    for (;;) {
        const qint64 n = zip.read(buffer.data(), buffer.size(), &zipError);
        if (n < 0) {
            *detail = rel + QStringLiteral(": ") + zipError;
            return damagedZip();
        }
        if (n == 0)
            break;
        read += n;
        if (document && text.size() <= backupdetail::documentCap(rel))
            text.append(buffer.constData(), n);
    }
    if (read != entry.size) {
        *detail = rel + QStringLiteral(": short entry");
        return damagedZip();
    }
    if (!document)
        return {};
    const QString refusal = documentRefusal(rel, read, text, detail);
    if (!refusal.isEmpty())
        return refusal;
    QJsonObject unused;
    std::optional<QByteArray> written;
    bool overBound = false;
    if (rel == QLatin1String("settings.json") && !keepSettings.isEmpty() && !text.trimmed().isEmpty() &&
        layKeptMembers(text, keepSettings, &unused, &written, &overBound, detail) && overBound)
        return sizeRefusal(rel);
    return {};
}

// What a restore's check finds wrong with the zip's entries before reading them (their number, names and types,
// the snapshot's shape, the room on the data folder's disk), with plan filled: the user's refusal, empty when
// the entries may be read through, and the reason for the log in *detail.
// detail: log text (English)
QString planCheck(ktr::platform::ZipReader& zip, const QString& zipPath, const QString& dataDirIn,
                  const std::atomic<bool>* cancel, QList<Planned>* plan, QString* detail)
{
    const QList<ZipEntryInfo>& entries = zip.entries();
    if (entries.size() > backupdetail::kMaxSnapshotEntries) {
        *detail = QStringLiteral("%1 entries").arg(entries.size());
        return notASnapshot(entries, *plan);
    }
    // The snapshot folder is left out as the restore leaves it out.
    const QString dataDir = QDir::cleanPath(QFileInfo(dataDirIn).absoluteFilePath());
    const QString snapshotRel = QDir(dataDir).relativeFilePath(QFileInfo(zipPath).absolutePath());
    QString skippedPrefix;
    if (snapshotRel != QLatin1String(".") && !snapshotRel.startsWith(QLatin1String("..")) &&
        !QDir::isAbsolutePath(snapshotRel))
        skippedPrefix = snapshotRel + QLatin1Char('/');
    QString refusal;
    QString tooLarge;
    if (!planExtraction(entries, skippedPrefix, *plan, &refusal, &tooLarge)) {
        *detail = refusal;
        if (!tooLarge.isEmpty())
            return Lang::tr("所选文件中的 %1 解压后过大（超过压缩大小的 %2 倍），已拒绝解压，未做任何改动")
                .arg(tooLarge)
                .arg(backupdetail::kMaxInflateRatio);
        return Lang::tr("所选文件不是本程序的备份快照（含有不安全或不支持的条目），未做任何改动");
    }
    if (snapshotRel == QLatin1String(".")) {
        plan->removeIf([](const Planned& p) {
            return !p.rel.contains(QLatin1Char('/')) &&
                   (BackupEngine::isSnapshotName(p.rel) || backupdetail::isPartialName(p.rel));
        });
    }
    const QString shape = notASnapshot(entries, *plan);
    if (!shape.isEmpty()) {
        *detail = QStringLiteral("no settings.json or layout.json");
        return shape;
    }
    return spaceRefusal(dataDir, statedTotal(*plan), cancel, detail);
}

} // namespace

// A larger document the start leaves untouched and does not use.
qint64 backupdetail::documentCap(const QString& rel)
{
    if (rel == QLatin1String("layout.json"))
        return ConfigStore::kMaxLayoutBytes;
    return rel == QLatin1String("settings.json") ? ConfigStore::kMaxSettingsBytes : -1;
}

bool BackupEngine::checkRestorable(const QString& zipPath, const QString& dataDirIn, QString* errorOut,
                                   const std::atomic<bool>* cancel, bool* cancelled, const QJsonObject& keepSettings)
{
    QString unwanted;
    QString& error = errorOut ? *errorOut : unwanted;
    if (cancelled)
        *cancelled = false;
    error = refusedBeforeOpening(zipPath, dataDirIn);
    if (!error.isEmpty())
        return false;
    const QString damaged = damagedZip();
    const auto refuse = [&error, &zipPath](const QString& text, const QString& detail) {
        qWarning().noquote() << "[backup] restore refused:" << zipPath << detail;
        error = text;
        return false;
    };
    ktr::platform::ZipReader zip;
    QString zipError;
    if (!zip.open(zipPath, &zipError))
        return refuse(damaged, zipError);
    QList<Planned> plan;
    QString planDetail;
    const QString unplanned = planCheck(zip, zipPath, dataDirIn, cancel, &plan, &planDetail);
    if (!unplanned.isEmpty())
        return refuse(unplanned, planDetail);

    // Every planned entry is read through (its data checked by the zip layer) and the settings and layout
    // parsed, so a damaged snapshot is refused before anything is written.
    QSet<QString> planned;
    for (const Planned& p : plan)
        planned.insert(p.rel);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    ZipEntryInfo entry;
    qsizetype seen = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            backupengine::markCancelled(&error, cancelled);
            return false;
        }
        if (!zip.next(&entry, &zipError)) {
            if (!zipError.isEmpty())
                return refuse(damaged, zipError);
            break;
        }
        if (entry.type == ZipEntryInfo::Type::Directory)
            continue;
        QString skip;
        const QString rel = entryParts(entry, &skip).join(QLatin1Char('/'));
        if (!planned.contains(rel))
            continue;
        ++seen;
        QString detail;
        const QString refusal = checkEntry(zip, entry, rel, keepSettings, buffer, &detail);
        if (!refusal.isEmpty())
            return refuse(refusal, detail);
    }
    if (seen != plan.size())
        return refuse(damaged, QStringLiteral("entries missing"));
    return true;
}

namespace {

// Sets the members in the unpacked "settings.json" of the work folder before it moves into the data folder,
// keeping every other member as the snapshot has it; held receives the snapshot's own object. A snapshot
// without the file leaves the data folder's own (true, held untouched); an empty file stands for the
// defaults. False when the file can't be read or written.
// detail: log text (English)
bool keepSettingsIn(const QString& work, const QJsonObject& members, std::optional<QJsonObject>* held, bool* overBound,
                    QString* detail)
{
    *overBound = false;
    const QString path = QDir(work).filePath(QStringLiteral("settings.json"));
    if (!ktr::platform::entryStat(path).exists)
        return true;
    QByteArray text;
    if (ktr::readFileCapped(path, ConfigStore::kMaxSettingsBytes, &text, detail) != ktr::ReadStatus::Ok)
        return false;
    QJsonObject object;
    std::optional<QByteArray> written;
    const QByteArray empty = "{}";
    if (!layKeptMembers(text.trimmed().isEmpty() ? empty : text, members, &object, &written, overBound, detail)) {
        *detail += QStringLiteral(": ") + path;
        return false;
    }
    if (*overBound)
        return false;
    if (held)
        *held = object;
    QString error;
    if (written && !ktr::saveFileAtomic(path, *written, &error)) {
        *detail = QStringLiteral("cannot write: ") + path + QStringLiteral(" (") + error + QLatin1Char(')');
        return false;
    }
    return true;
}

// keepSettingsIn for a restore's job: false, with the job failed, where the members can't be laid in (the size
// sentence where the file would be past what the start reads, else the log's cause).
bool keepComputerSettings(backupdetail::Job& job, const QString& work, const QJsonObject& keepSettings,
                          std::optional<QJsonObject>* snapshotSettings)
{
    QString detail;
    bool overBound = false;
    if (keepSettingsIn(work, keepSettings, snapshotSettings, &overBound, &detail))
        return true;
    if (!overBound)
        return failForLog(job, QStringLiteral("cannot keep this computer's settings: ") + detail);
    qWarning().noquote() << "restoreSnapshot:" << detail;
    return job.fail(sizeRefusal(QStringLiteral("settings.json")));
}

// Every entry is checked, and the zip's shape, before anything is written. The snapshot's own folder is left
// out when it lies inside the data folder.
bool planRestore(ktr::platform::ZipReader& zip, const QString& zipPath, const QString& dataDir,
                 const QString& snapshotFolder, QList<Planned>& plan, backupdetail::Job& job)
{
    QString zipError;
    if (!zip.open(zipPath, &zipError))
        return failForLog(job, QStringLiteral("unsafe zip file: ") + zipError);
    QString skippedPrefix;
    const QString snapshotRel = QDir(dataDir).relativeFilePath(QDir::cleanPath(snapshotFolder));
    if (snapshotRel == QLatin1String("."))
        skippedPrefix = QString(); // snapshots at the data folder's root are excluded by name below
    else if (!snapshotRel.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(snapshotRel))
        skippedPrefix = snapshotRel + QLatin1Char('/');
    QString refusal;
    if (zip.entries().size() > backupdetail::kMaxSnapshotEntries)
        return job.fail(notASnapshot(zip.entries(), plan));
    if (!planExtraction(zip.entries(), skippedPrefix, plan, &refusal))
        return failForLog(job, refusal);
    if (snapshotRel == QLatin1String(".")) {
        plan.removeIf([](const Planned& p) {
            return !p.rel.contains(QLatin1Char('/')) &&
                   (BackupEngine::isSnapshotName(p.rel) || backupdetail::isPartialName(p.rel));
        });
    }
    const QString shape = notASnapshot(zip.entries(), plan);
    if (!shape.isEmpty())
        return job.fail(shape);
    return true;
}

// Unpacks every planned entry into the work folder beside the data folder: the same file system, so each file
// reaches the data folder by one rename (3..60). Then the unpacked settings and layout must parse.
bool unpackIntoWork(ktr::platform::ZipReader& zip, const QList<Planned>& plan, qint64 totalBytes,
                    const QString& dataDir, const QString& work, backupdetail::Job& job,
                    backupdetail::PercentReporter& reporter)
{
    reporter.report(3);
    if (!writegate::makePath(QFileInfo(dataDir).absolutePath()) || !backupdetail::makePrivatePath(work))
        return failForLog(job, QStringLiteral("cannot create the restore work folder: ") + work);
    const qsizetype n = plan.size();
    const bool useBytes = totalBytes > 0;
    const qint64 tw = useBytes ? totalBytes : std::max<qint64>(1, n);
    qint64 dw = 0;
    qsizetype i = 0;
    ZipEntryInfo entry;
    QString zipError;
    qsizetype planIndex = 0;
    for (;;) {
        if (!zip.next(&entry, &zipError)) {
            if (!zipError.isEmpty())
                return failForLog(job, QStringLiteral("unsafe zip file: ") + zipError);
            break;
        }
        if (entry.type == ZipEntryInfo::Type::Directory)
            continue;
        QString skip;
        const QStringList parts = entryParts(entry, &skip);
        const QString rel = parts.join(QLatin1Char('/'));
        if (planIndex >= n || plan.at(planIndex).rel != rel)
            continue; // a folder entry, or nothing to write
        ++planIndex;
        if (!writeEntry(zip, work + QLatin1Char('/') + rel, entry, dataDir, job, [](qint64) {}))
            return false;
        ++i;
        dw += useBytes ? entry.size : 1;
        if (i % 8 == 0 || i == n || n <= 32)
            reporter.report(std::min(60, 3 + int(double(dw) / double(tw) * 57.0)));
    }
    if (planIndex != n)
        return failForLog(job, QStringLiteral("unsafe zip file: entries missing"));
    const QString damaged = damagedDocument(work, plan);
    if (!damaged.isEmpty())
        return job.fail(damaged);
    return true;
}

// The rollback folder and its journal, before the first file of the data folder moves. A missing or empty
// data folder (a first install) has nothing to keep: true with hasRollback false.
bool openRollback(const QString& dataDir, const QString& rollback, const QString& snapshotFolder,
                  const QList<Planned>& plan, backupdetail::Job& job, bool* hasRollback)
{
    *hasRollback = false;
    const bool hasData =
        QFileInfo(dataDir).isDir() && !QDir(dataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    if (!hasData)
        return true;
    QList<backupdetail::JournalEntry> journal;
    journal.reserve(plan.size());
    for (const Planned& p : plan)
        journal.append({p.rel, ktr::platform::entryStat(dataDir + QLatin1Char('/') + p.rel).exists});
    const bool made = writegate::makeFolder(rollback, 0700);
    if (!made || !backupdetail::writeJournal(rollback, dataDir, snapshotFolder, journal)) {
        qWarning().noquote() << "restoreSnapshot: pre-snapshot incomplete, rollback will be skipped:" << dataDir;
        job.fail(Lang::tr("还原前无法为现有数据建立完整的安全快照，已中止还原以保护数据（请检查磁盘空间"
                          "，或关闭正在占用数据目录的程序后重试）"));
        if (made && !backupdetail::removeTree(rollback))
            qWarning().noquote() << "restoreSnapshot: failed to clean incomplete pre-snapshot:" << rollback;
        return false;
    }
    *hasRollback = true;
    return true;
}

enum class MoveOutcome {
    Moved,
    Failed,
    Stopped, // the test seam ended the run as a kill would: nothing is put back or cleaned
};

// Moves the unpacked files in, each replaced file into the rollback folder first (60..98). touched says
// whether the data folder was reached at all.
MoveOutcome moveIntoData(const QList<Planned>& plan, qint64 totalBytes, const QString& dataDir, const QString& work,
                         const QString& rollback, bool hasRollback, backupdetail::Job& job,
                         backupdetail::PercentReporter& reporter, bool* touched)
{
    const qsizetype n = plan.size();
    const qint64 wt = std::max<qint64>(1, totalBytes);
    qint64 wd = 0;
    for (qsizetype k = 0; k < n; ++k) {
        if (!job.check())
            return MoveOutcome::Failed;
        const QString& rel = plan.at(k).rel;
        if (!targetStaysInside(dataDir, rel)) {
            failForLog(job, QStringLiteral("unsafe restore target: ") + rel);
            return MoveOutcome::Failed;
        }
        const QString target = dataDir + QLatin1Char('/') + rel;
        const ktr::platform::EntryStat st = ktr::platform::entryStat(target);
        if (st.exists && st.isDir && !st.isLink) {
            failForLog(job, QStringLiteral("cannot write restore target: ") + rel);
            return MoveOutcome::Failed;
        }
        *touched = true;
        if (st.exists && hasRollback) {
            const QString kept = rollback + QLatin1Char('/') + rel;
            if (!writegate::makePath(QFileInfo(kept).absolutePath()) || !backupdetail::moveFile(target, kept)) {
                failForLog(job, QStringLiteral("cannot write restore target: ") + rel);
                return MoveOutcome::Failed;
            }
        }
        if (!writegate::makePath(QFileInfo(target).absolutePath()) ||
            !backupdetail::moveFile(work + QLatin1Char('/') + rel, target)) {
            failForLog(job, QStringLiteral("cannot write restore target: ") + rel);
            return MoveOutcome::Failed;
        }
        if (backupdetail::moveSeamStops(int(k + 1)))
            return MoveOutcome::Stopped;
        wd += plan.at(k).size;
        const qsizetype done = k + 1;
        if (done % 8 == 0 || done == n || n <= 32)
            reporter.report(std::min(98, 60 + int(double(wd) / double(wt) * 38.0)));
    }
    return MoveOutcome::Moved;
}

// After a failure that reached the data folder: the journal puts back what it names, or a first install's
// partial data goes. True when that ends the restore (the work folder already removed, error completed);
// false when the caller goes on to discard the rollback folder.
// error: user text (translated, shown as it is)
bool undoPartialRestore(const QString& dataDir, const QString& rollback, bool hasRollback, const QString& work,
                        QString* error)
{
    if (hasRollback) {
        if (backupdetail::putBackJournal(rollback, dataDir))
            return false;
        qWarning().noquote() << "restoreSnapshot: rollback from snapshot failed:" << rollback;
        *error += Lang::tr("（还原前的数据保留在：%1）").arg(rollback);
        finishTemp(work);
        return true;
    }
    if (!QFileInfo(dataDir).isDir())
        return false;
    bool cleaned = true;
    const QFileInfoList left =
        QDir(dataDir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& fi : left) {
        if (!backupdetail::removeTree(fi.absoluteFilePath()))
            cleaned = false;
    }
    if (!cleaned) {
        qWarning().noquote() << "restoreSnapshot: failed to clean partial first-install data:" << dataDir;
        *error += Lang::tr("（部分临时数据可能未清除，请检查数据目录后重试）");
    }
    finishTemp(work);
    return true;
}

} // namespace

bool BackupEngine::restoreSnapshot(const QString& zipPath, const QString& dataDirIn, QString* errorOut,
                                   Progress progress, const std::atomic<bool>* cancel, bool* cancelled,
                                   const QJsonObject& keepSettings, std::optional<QJsonObject>* snapshotSettings)
{
    QString unwanted;
    QString& error = errorOut ? *errorOut : unwanted;
    if (cancelled)
        *cancelled = false;
    error = refusedBeforeOpening(zipPath, dataDirIn);
    if (!error.isEmpty())
        return false;
    if (cancel && cancel->load()) {
        backupengine::markCancelled(&error, cancelled);
        return false;
    }
    const QString dataDir = QDir::cleanPath(QFileInfo(dataDirIn).absoluteFilePath());
    // The snapshot's own folder is the snapshot folder in use: never written, emptied or put back.
    const QString snapshotFolder = QFileInfo(zipPath).absolutePath();
    const backupdetail::EngineLock lock({dataDir, snapshotFolder}, cancel);
    if (!lock.acquired()) {
        if (lock.error().isEmpty())
            backupengine::markCancelled(&error, cancelled);
        else
            error = Lang::tr(lock.error());
        return false;
    }
    const QString rollback = rollbackDir(dataDir);
    if (ktr::platform::entryStat(rollback).exists) {
        // A rollback folder of an earlier restore is the only copy of that data: never replace it here.
        error = Lang::tr("上次未完成的还原留下了回滚目录，为保护其中的数据已中止本次还原：%1").arg(rollback);
        return false;
    }

    backupdetail::PercentReporter reporter(progress, kStatus);
    reporter.report(1);
    if (cancel && cancel->load()) {
        backupengine::markCancelled(&error, cancelled);
        return false;
    }

    backupdetail::Job job(&error, cancel, cancelled);
    ktr::platform::ZipReader zip;
    QList<Planned> plan;
    bool ok = planRestore(zip, zipPath, dataDir, snapshotFolder, plan, job);
    const qint64 tb = statedTotal(plan);
    // The deadline follows what will be written, not what the zip weighs.
    job.start(backupengine::backupTimeoutMs(tb > std::numeric_limits<qint64>::max() / 3 ? tb : 3 * tb));
    if (ok)
        ok = job.check();

    const QString work = backupdetail::restoreWorkPath(dataDir);
    if (ok)
        ok = unpackIntoWork(zip, plan, tb, dataDir, work, job, reporter);
    if (snapshotSettings)
        snapshotSettings->reset();
    // This computer's members go into the snapshot's settings while it is still in the work folder: a kill at
    // any later moment leaves the data folder with them, never with the snapshot's.
    if (ok && (!keepSettings.isEmpty() || snapshotSettings))
        ok = keepComputerSettings(job, work, keepSettings, snapshotSettings);
    bool hasRollback = false;
    if (ok)
        ok = openRollback(dataDir, rollback, snapshotFolder, plan, job, &hasRollback);
    bool touched = false;
    if (ok) {
        const MoveOutcome moved = moveIntoData(plan, tb, dataDir, work, rollback, hasRollback, job, reporter, &touched);
        if (moved == MoveOutcome::Stopped)
            return false; // as if the process had been killed here
        ok = moved == MoveOutcome::Moved;
    }

    if (!ok && touched && undoPartialRestore(dataDir, rollback, hasRollback, work, &error))
        return false;
    if (hasRollback && !backupdetail::discardRollback(rollback, dataDir))
        qWarning().noquote() << "restoreSnapshot: failed to clean rollback snapshot:" << rollback;
    finishTemp(work);
    if (!ok)
        return false;
    reporter.report(100);
    return true;
}
