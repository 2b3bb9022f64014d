/*
 * Keeps the backup store of a data folder: it lists, purges and exports zip snapshots, and it
 * gives restores a rollback journal and lets them put files back. The Scope and walk pair drives
 * copyTreeWithExclusions and collectSnapshotFiles, so copies and file lists skip the same folders
 * and files. A restore records each touched file with writeJournal, and putBackJournal later reads
 * that record to move kept copies back or remove added files. Run tags (process id plus start
 * ticks) are built into partial and work names, which lets removeStaleParts and
 * removeDeadRunLeftovers tell which writers are gone. Tests can swap the clock, free-space probe,
 * file opener and move seam, each guarded by an atomic or a mutex, and EngineLock serialises work
 * per folder through lock files.
 */
#include "backup/backupengine.h"

#include "backup/backupinternal.h"
#include "platform/clock.h"
#include "platform/fsentry.h"
#include "platform/process.h"
#include "platform/processes.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Age, in seconds since last modification, that an entry must exceed before cleanupTempLeftovers
// (and removeStaleParts via removeDeadRunLeftovers) treats it as abandoned.
constexpr qint64 kLeftoverAgeSecs = 86400;

// A null flag means the caller gave no way to stop, so the scan runs to the end.
bool stopRequested(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

} // namespace

// Removes old backup and restore leftovers from tempDir, or from the system temp folder when
// tempDir is empty. Only entries owned by the current user and modified before the cutoff are
// counted; the return is how many went, and it is the count so far when stop is set.
int BackupEngine::cleanupTempLeftovers(const QString& tempDir, const std::atomic<bool>* stop)
{
    const QString folder = tempDir.isEmpty() ? QDir::tempPath() : tempDir;
    QDir dir(folder);
    if (!dir.exists())
        return 0;
    // Worked example: with now at 1,000,000 the cutoff is 913,600, so an entry modified at 913,599
    // is old and one at 913,600 is not, because the test is strict.
    const qint64 cutoff = ktr::platform::Clock::system()->now().toSecsSinceEpoch() - kLeftoverAgeSecs;
    const uint me = ktr::platform::currentUserId();
    int removed = 0;

    // Each entry is judged by itself (lstat), not by what a link points at: a link matching a pattern is
    // removed as a link, dangling or not, and never followed.
    const auto listed = [&dir](const QStringList& patterns) {
        // Hidden and System are included so dot-named entries and links, dangling ones too, show
        // up for the pattern match.
        return dir.entryList(patterns, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::NoSort);
    };
    const auto isOldAndMine = [cutoff, me](const ktr::platform::EntryStat& st) {
        return st.exists && st.owner == me && st.modifiedSecs < cutoff;
    };

    const QStringList dirNames = listed({QStringLiteral("ktrbak_*"), QStringLiteral("ktrrest_*")});
    for (const QString& name : dirNames) {
        if (stopRequested(stop))
            return removed;
        const QString path = dir.filePath(name);
        const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
        // The folder patterns take only directories or links; a plain file carrying a work-folder
        // name is skipped here.
        if (!isOldAndMine(st) || !(st.isDir || st.isLink))
            continue;
        // A link is unlinked instead of walked, so the tree it points at is never touched.
        const bool ok = st.isLink ? writegate::removeFile(path) : writegate::removeTree(path);
        if (ok)
            ++removed;
        else
            qWarning().noquote() << "cleanupTempLeftovers: failed to remove dir:" << path;
    }

    const QStringList fileNames = listed(
        {QStringLiteral("ktrbk_*.ps1"), QStringLiteral("ktrbak_prog_*.txt"), QStringLiteral("ktrrest_prog_*.txt")});
    for (const QString& name : fileNames) {
        if (stopRequested(stop))
            return removed;
        const QString path = dir.filePath(name);
        const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
        // Plain files and links, even links to folders, are removed by name; a real directory
        // carrying a file-style name is skipped.
        if (!isOldAndMine(st) || (st.isDir && !st.isLink))
            continue;
        if (writegate::removeFile(path))
            ++removed;
    }

    if (removed > 0)
        qInfo().noquote() << "temp backup leftovers cleaned:" << removed;
    return removed;
}

// ---- shared pieces

namespace backupdetail {

namespace {
// Clock set by setClock; null falls back to the system clock. It is atomic so a swap can race with
// readers.
std::atomic<ktr::platform::Clock*> g_clock{nullptr};

// Empty input stays empty instead of becoming the current directory, because callers use empty to
// mean "none given".
QString cleanAbsolute(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

namespace {
std::mutex g_probeMutex;
// When set, this replaces the disk query in freeSpaceAt. It is guarded by g_probeMutex.
FreeSpaceProbe g_freeSpaceProbe;
} // namespace

void setFreeSpaceProbe(FreeSpaceProbe probe)
{
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    g_freeSpaceProbe = std::move(probe);
}

// Returns the bytes available on the disk that holds path. It returns -1 when no existing ancestor
// is found or the volume is not valid or ready.
qint64 freeSpaceAt(const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(g_probeMutex);
        // The probe runs while the mutex is held, so a probe must not call setFreeSpaceProbe
        // itself.
        if (g_freeSpaceProbe)
            return g_freeSpaceProbe(path);
    }
    // A data folder not made yet lies on the disk of the nearest folder that is there.
    QString at = cleanAbsolute(path);
    // Worked example: with /data/new/sub missing and /data present, this climbs from /data/new/sub
    // to /data/new to /data, then queries /data's volume.
    while (!at.isEmpty() && !QFileInfo(at).isDir()) {
        const QString up = QFileInfo(at).absolutePath();
        // At the root absolutePath returns the same path, so stopping here prevents an endless
        // climb when even the root is not a directory.
        if (up == at)
            return -1;
        at = up;
    }
    const QStorageInfo storage(at);
    if (at.isEmpty() || !storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

ktr::platform::Clock* clock()
{
    ktr::platform::Clock* c = g_clock.load();
    return c ? c : ktr::platform::Clock::system();
}

void setClock(ktr::platform::Clock* c)
{
    g_clock.store(c);
}

// Stores cleaned absolute paths, plus the canonical form of the exclusion, so the same folder
// reached through a link is also caught.
Scope::Scope(const QString& rootPath, const QString& excluded)
    : root(cleanAbsolute(rootPath)), excludedDir(cleanAbsolute(excluded))
{
    if (!excludedDir.isEmpty()) {
        excludedCanonical = QFileInfo(excludedDir).canonicalFilePath();
        const QString rootCanonical = QFileInfo(root).canonicalFilePath();
        // When the exclusion is the root itself no folder is skipped; skipsRootFile drops snapshot
        // and partial files at the top level instead.
        excludedIsRoot = excludedDir == root || (!rootCanonical.isEmpty() && excludedCanonical == rootCanonical);
    }
}

bool Scope::skipsDir(const QString& absPath) const
{
    if (excludedDir.isEmpty() || excludedIsRoot)
        return false;
    const QString clean = QDir::cleanPath(absPath);
    if (clean == excludedDir)
        return true;
    // The canonical fallback resolves each candidate, so every directory visited costs one extra
    // lookup while an exclusion is set.
    return !excludedCanonical.isEmpty() && QFileInfo(clean).canonicalFilePath() == excludedCanonical;
}

// walk calls this only for files directly under root.
bool Scope::skipsRootFile(const QString& name) const
{
    return excludedIsRoot && (BackupEngine::isSnapshotName(name) || isPartialName(name));
}

// Depth-first walk in name order. visit sees a directory before its contents, and a false from
// visit stops the walk so it returns false. Links are skipped entirely; excluded folder names, the
// excluded folder and apps/_cache are not entered; excluded files are not offered.
bool walk(const Scope& scope, const QString& relativeFolder,
          const std::function<bool(const QString& rel, const QString& abs, bool isDir)>& visit)
{
    const QString folder = relativeFolder.isEmpty() ? scope.root : scope.root + QLatin1Char('/') + relativeFolder;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink())
            continue;
        const QString name = fi.fileName();
        const QString rel = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
        const QString abs = fi.absoluteFilePath();
        if (fi.isDir()) {
            if (backupengine::isExcludedDirName(name) || scope.skipsDir(abs) ||
                rel.compare(QLatin1String("apps/_cache"), Qt::CaseInsensitive) == 0)
                continue;
            if (!visit(rel, abs, true) || !walk(scope, rel, visit))
                return false;
        } else {
            if (backupengine::isBackupExcluded(rel) || (relativeFolder.isEmpty() && scope.skipsRootFile(name)))
                continue;
            if (!visit(rel, abs, false))
                return false;
        }
    }
    return true;
}

bool isPartialName(const QString& fileName)
{
    // Matches a snapshot name followed by ".<tag>.part", where the tag holds no slash, e.g.
    // "Kestrune-Auto-<8 digits>-<6 digits>-<3 digits>.zip.4242-987.part".
    static const QRegularExpression re(
        QStringLiteral("^Kestrune-(Auto|PreRestore)-\\d{8}-\\d{6}-\\d{3}\\.zip\\.[^/]*\\.part$"));
    return re.match(fileName).hasMatch();
}

// check and fail write through m_error without a null test, so a Job needs a real error string;
// the cancel and cancelled pointers may be null.
Job::Job(QString* error, const std::atomic<bool>* cancel, bool* cancelled)
    : m_error(error), m_cancel(cancel), m_cancelled(cancelled)
{
}

// The deadline is measured on the engine clock; check treats a negative deadline as no timeout.
void Job::start(int timeoutMs)
{
    m_deadline = clock()->monotonicMs() + timeoutMs;
}

// Returns false from the first failure on. Cancellation is tested before the timeout, so a job
// that is both cancelled and overdue reports the cancellation.
bool Job::check()
{
    if (m_failed)
        return false;
    if (isCancelRequested()) {
        m_failed = true;
        backupengine::markCancelled(m_error, m_cancelled);
        return false;
    }
    if (m_deadline >= 0 && clock()->monotonicMs() > m_deadline) {
        m_failed = true;
        *m_error = Lang::tr("备份操作超时");
        return false;
    }
    return true;
}

bool isDiskFull(int errorNumber)
{
    // ENOSPC is a full device and EDQUOT an exhausted user quota; both are reported to the user as
    // a full disk.
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

QString diskFullText(const QString& folder)
{
    qWarning().noquote() << "[backup] the disk is full: nothing more can be written into" << folder;
    return Lang::tr("磁盘已满：「%1」所在的磁盘没有剩余空间，操作未能完成。请清理磁盘空间后重试。")
        .arg(QDir::toNativeSeparators(folder));
}

// The first failure wins and later texts are dropped, so the root cause is what reaches the user.
bool Job::fail(const QString& text)
{
    if (!m_failed) {
        m_failed = true;
        *m_error = text;
    }
    return false;
}

bool Job::failForLog(const QString& text, const char* where, const QString& detail)
{
    // Logs the detail only for the first failure, matching the text that fail keeps.
    if (!m_failed)
        qWarning().noquote() << where << detail;
    return fail(text);
}

namespace {
// Total wait budget for one EngineLock construction, shared by all instances and changed through
// setWaitMs.
std::atomic<int> g_lockWaitMs{10000};
} // namespace

void EngineLock::setWaitMs(int ms)
{
    g_lockWaitMs.store(ms);
}

// Maps a folder to a lock file in the private runtime folder, named by the first 20 hex characters
// of the SHA-1 of the resolved path. It returns empty when no private folder exists.
QString EngineLock::lockPathFor(const QString& folder)
{
    // One folder, one lock, however it is spelled: through a link or by its real path, also while the folder
    // itself is not made yet (its nearest existing ancestor is resolved, the rest kept as written).
    QString clean = cleanAbsolute(folder);
    QString rest;
    // Worked example: for /srv/link/new, where /srv/link points to /mnt/real and new is missing,
    // the probe of /srv/link/new fails, rest becomes "/new", /srv/link resolves, and the result is
    // /mnt/real/new.
    for (QString probe = clean; !probe.isEmpty();) {
        const QString canonical = QFileInfo(probe).canonicalFilePath();
        if (!canonical.isEmpty()) {
            clean = canonical + rest;
            break;
        }
        const int slash = probe.lastIndexOf(QLatin1Char('/'));
        // Once only "/x" is left unresolved the loop stops, and clean stays the cleaned absolute
        // path.
        if (slash <= 0)
            break;
        rest = probe.mid(slash) + rest;
        probe.truncate(slash);
    }
    // Never a name in a shared folder (the temporary folder when the session has no runtime folder): another
    // user could plant a link there, or hold the lock. The folder the update and uninstall scripts use is
    // ours and private, checked so.
    const QString base = ktr::platform::privateRuntimeDir();
    if (base.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(clean.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return base + QStringLiteral("/ktr-backup-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

// Takes every folder's lock or reports failure. On refusal, timeout or a missing private folder,
// m_error is set and m_acquired stays false; on cancel, m_error stays empty. Locks taken before
// the failure stay in m_locks until the object is destroyed.
EngineLock::EngineLock(const QStringList& folders, const std::atomic<bool>* cancel)
{
    QStringList paths;
    for (const QString& f : folders) {
        if (f.isEmpty())
            continue;
        const QString p = lockPathFor(f);
        if (p.isEmpty()) {
            qWarning().noquote() << "[backup] no private folder for the engine lock of" << f;
            m_error = QStringLiteral(
                "找不到只属于当前用户的运行目录来存放备份锁，已中止（请检查 XDG_RUNTIME_DIR 或主目录下的缓存目录）");
            return;
        }
        paths << p;
    }
    // Sorting gives every caller the same order, so two engines with overlapping folders cannot
    // each hold one lock while waiting for the other. removeDuplicates then drops a folder reached
    // by two spellings so it is not locked twice.
    paths.sort();
    paths.removeDuplicates();
    // Real time, not the engine's clock (which tests hold still).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMs.load());
    for (const QString& p : paths) {
        auto lock = std::make_unique<ktr::platform::FileLock>();
        bool logged = false;
        for (;;) {
            const ktr::platform::FileLock::Result r = lock->tryLockOwn(p);
            if (r == ktr::platform::FileLock::Result::Locked)
                break;
            if (r == ktr::platform::FileLock::Result::Refused) {
                qWarning().noquote() << "[backup] engine lock refused (a link, not ours, or can't be opened):" << p;
                m_error = QStringLiteral("备份锁文件不属于当前用户或无法打开，已中止（详情见运行日志）");
                return;
            }
            // Cancellation leaves m_error empty so the caller can report it its own way.
            if (cancel && cancel->load())
                return;
            if (!logged) {
                qInfo().noquote() << "[backup] engine busy, waiting:" << p;
                logged = true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                qWarning().noquote() << "[backup] engine still busy after" << g_lockWaitMs.load()
                                     << "ms, giving up:" << p;
                m_error = QStringLiteral("另一个备份或还原正在进行，等了一会儿仍未结束，请稍后重试");
                return;
            }
            // Polls every 20 ms; with the default 10000 ms budget that is about 500 tries before
            // giving up.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_locks.push_back(std::move(lock));
    }
    m_acquired = true;
}

EngineLock::~EngineLock() = default;

// A missing entry counts as removed. A link or file is unlinked without being followed, and only a
// real directory is removed recursively.
bool removeTree(const QString& path)
{
    const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
    if (!st.exists)
        return true;
    if (st.isLink || !st.isDir)
        return writegate::removeFile(path);
    return writegate::removeTree(path);
}

QString rollbackMarkerPath(const QString& rollback)
{
    return rollback + QStringLiteral("/.ktr-restore-pending");
}

QString rollbackJournalPath(const QString& rollback)
{
    return rollback + QStringLiteral("/.ktr-restore-journal");
}

namespace {
// The first journal line marks the format; readJournal refuses any other first line.
const QByteArray kJournalHead = QByteArrayLiteral("kestrune restore journal 1");
std::mutex g_seamMutex;
FileOpener g_opener;
MoveSeam g_moveSeam;
} // namespace

// Creates missing parents first, recursing up to the root, and makes each new folder with mode
// 0700; existing folders keep their mode. EEXIST covers a folder made elsewhere between the check
// and the create, and the final isDir rejects a file sitting in its place.
bool makePrivatePath(const QString& path)
{
    const QString clean = cleanAbsolute(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivatePath(parent))
        return false;
    if (writegate::makeFolder(clean, 0700) || errno == EEXIST)
        return QFileInfo(clean).isDir();
    return false;
}

// Returns a raw descriptor that the caller must close; O_NOFOLLOW makes the open fail when the
// last component is a link. The opener is copied under the mutex and called outside it, so a slow
// opener does not hold the lock.
int openDataFile(const QString& path)
{
    FileOpener opener;
    {
        const std::lock_guard<std::mutex> guard(g_seamMutex);
        opener = g_opener;
    }
    if (opener)
        return opener(path);
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

void setFileOpener(FileOpener opener)
{
    const std::lock_guard<std::mutex> guard(g_seamMutex);
    g_opener = std::move(opener);
}

void setMoveSeam(MoveSeam seam)
{
    const std::lock_guard<std::mutex> guard(g_seamMutex);
    g_moveSeam = std::move(seam);
}

// True only when a seam is set and asks to stop after the given number of moves; with no seam,
// moves never stop.
bool moveSeamStops(int moved)
{
    MoveSeam seam;
    {
        const std::lock_guard<std::mutex> guard(g_seamMutex);
        seam = g_moveSeam;
    }
    return seam && seam(moved);
}

// Builds "<pid>-<start ticks>" once per process. Ticks are 0 when the process entry can't be read,
// and isDeadRunTag never calls such a tag dead.
QString runTag()
{
    static const QString tag = [] {
        const qint64 pid = ktr::platform::currentProcessId();
        ktr::platform::ProcessEntry entry;
        const quint64 ticks = ktr::platform::readProcessEntry(pid, &entry) ? entry.startTicks : 0;
        return QStringLiteral("%1-%2").arg(pid).arg(ticks);
    }();
    return tag;
}

// Dead only when the tag is well formed, is not this run's tag, and its pid is gone or now belongs
// to a process started at another time. Worked example: for "4242-987", a running pid 4242 with
// start ticks 987 is alive, but start ticks 111 mean a reused id, so the tag is dead.
bool isDeadRunTag(const QString& tag)
{
    const QStringList parts = tag.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return false;
    bool pidOk = false;
    bool ticksOk = false;
    const qint64 pid = parts.at(0).toLongLong(&pidOk);
    const quint64 ticks = parts.at(1).toULongLong(&ticksOk);
    if (!pidOk || !ticksOk || pid <= 0 || ticks == 0)
        return false;
    if (tag == runTag())
        return false;
    ktr::platform::ProcessEntry entry;
    if (!ktr::platform::readProcessEntry(pid, &entry))
        return !ktr::platform::isProcessAlive(pid);
    return entry.startTicks != ticks;
}

// Builds a sibling of the data folder named "<data>.ktrrest_<pid>-<ticks>-<12 hex>"; the run tag
// lets removeDeadRunLeftovers find a crashed run's work folder.
QString restoreWorkPath(const QString& dataDir)
{
    return cleanAbsolute(dataDir) + QStringLiteral(".ktrrest_") + runTag() + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Lines are the head, the percent-encoded data folder, the snapshot folder, then one line per
// file. '=' marks a file that existed before, whose old copy sits in the rollback folder; '+'
// marks a file the restore added. Percent encoding keeps a newline in a name from splitting a
// record.
bool writeJournal(const QString& rollback, const QString& dataDir, const QString& snapshotFolder,
                  const QList<JournalEntry>& entries)
{
    QByteArray text =
        kJournalHead + '\n' + QUrl::toPercentEncoding(dataDir) + '\n' + QUrl::toPercentEncoding(snapshotFolder) + '\n';
    for (const JournalEntry& e : entries)
        text += (e.existed ? '=' : '+') + QUrl::toPercentEncoding(e.rel) + '\n';
    // A journal the put-back could not read would leave a restore cut short without its way back.
    if (!datafilebounds::fitsReader(DataFile::RestoreJournal, text.size())) {
        qWarning().noquote() << "writeJournal: not written," << text.size() << "bytes, over the"
                             << datafilebounds::readerBound(DataFile::RestoreJournal) << "the put-back reads";
        return false;
    }
    // The atomic save leaves either the previous journal or the whole new one after a crash.
    return ktr::saveFileAtomic(rollbackJournalPath(rollback), text);
}

// The data folder and snapshot lines at indexes 1 and 2 are not parsed. Any bad entry line rejects
// the journal, but entries appended before it stay in *entries.
bool readJournal(const QString& rollback, QList<JournalEntry>* entries)
{
    QByteArray text;
    if (ktr::readFileCapped(rollbackJournalPath(rollback), datafilebounds::readerBound(DataFile::RestoreJournal),
                            &text) != ktr::ReadStatus::Ok)
        return false;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.first() != kJournalHead)
        return false;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.isEmpty())
            continue;
        if (line.at(0) != '=' && line.at(0) != '+')
            return false;
        const QString rel = QUrl::fromPercentEncoding(line.mid(1));
        // A record that would reach outside the data folder is no record of ours.
        if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) ||
            rel.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return false;
        entries->append({rel, line.at(0) == '='});
    }
    return true;
}

bool moveFile(const QString& from, const QString& to)
{
    // Renames first; only on EXDEV does it fall back to a copy that keeps times, followed by
    // removal of the source.
    if (!writegate::allows(from) || !writegate::allows(to))
        return false;
    if (writegate::renameOver(from, to))
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system (a data folder that is a mount point of its own): copied, then the source goes.
    if (!ktr::platform::copyFileKeepTime(from, to, nullptr))
        return false;
    writegate::removeFile(from);
    return true;
}

// Returns the first folder along any entry's path that is a link, checking only the folders and
// not the file itself. Worked example: "a/b/c.txt" checks dataDir/a, then dataDir/a/b. It returns
// empty when no such folder exists.
QString journalLinkedFolder(const QList<JournalEntry>& entries, const QString& dataDir)
{
    for (const JournalEntry& e : entries) {
        const QStringList parts = e.rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString below = dataDir;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            below += QLatin1Char('/') + parts.at(i);
            if (ktr::platform::entryStat(below).isLink)
                return below;
        }
    }
    return {};
}

// Returns false when the journal can't be read or any single put-back or removal failed. It
// carries on past failures so as many files as possible return.
bool putBackJournal(const QString& rollback, const QString& dataDir)
{
    QList<JournalEntry> entries;
    if (!readJournal(rollback, &entries))
        return false;
    bool ok = true;
    for (const JournalEntry& e : entries) {
        // A folder of the data that is a link would carry a put-back or a removal outside the data folder.
        if (!journalLinkedFolder({e}, dataDir).isEmpty()) {
            qWarning().noquote() << "restoreSnapshot: journal line leads through a link, left alone:" << e.rel;
            continue;
        }
        const QString target = dataDir + QLatin1Char('/') + e.rel;
        const QString kept = rollback + QLatin1Char('/') + e.rel;
        if (e.existed) {
            // Not in the rollback folder: the restore never got to this file, the data folder holds it.
            if (!ktr::platform::entryStat(kept).exists)
                continue;
            if (!writegate::makePath(QFileInfo(target).absolutePath()) || !moveFile(kept, target)) {
                qWarning().noquote() << "restoreSnapshot: failed to put back:" << target;
                ok = false;
            }
        } else {
            const ktr::platform::EntryStat st = ktr::platform::entryStat(target);
            // A '+' entry that is now a real directory is left in place; files and links are
            // removed.
            if (st.exists && !(st.isDir && !st.isLink) && !writegate::removeFile(target)) {
                qWarning().noquote() << "restoreSnapshot: failed to remove unrolled file:" << target;
                ok = false;
            }
        }
    }
    return ok;
}

// Renames the rollback folder to a fresh work name first, so its path vanishes at once and a
// half-removed tree is left under a run-tagged name that removeDeadRunLeftovers can collect.
bool discardRollback(const QString& rollback, const QString& dataDir)
{
    const QString trash = restoreWorkPath(dataDir);
    const QString doomed = writegate::renameOver(rollback, trash) ? trash : rollback;
    if (doomed == rollback) {
        // Can't be renamed: the record goes first, so a folder left half removed is never offered back.
        writegate::removeFile(rollbackJournalPath(rollback));
        writegate::removeFile(rollbackMarkerPath(rollback));
    }
    return removeTree(doomed);
}

// Removes data files that have no counterpart in the rollback folder, then copies the rollback
// tree over the data folder. Removal failures are only logged; the result is that of the copy.
bool rollBack(const QString& rollback, const QString& dataDir, const QString& excludedDir)
{
    QStringList current;
    backupengine::collectSnapshotFiles(dataDir, QString(), current, excludedDir);
    const QDir data(dataDir);
    const QDir back(rollback);
    for (const QString& file : current) {
        const QString rel = data.relativeFilePath(file);
        if (!QFileInfo::exists(back.filePath(rel)) && !writegate::removeFile(file))
            qWarning().noquote() << "restoreSnapshot: failed to remove unrolled file:" << file;
    }
    return backupengine::copyTreeWithExclusions(rollback, dataDir, nullptr, excludedDir);
}

} // namespace backupdetail

// ---- free functions

namespace backupengine {

// Worked example: 1073741824 bytes gives 120 + 128 = 248 s, so 248000 ms. Negative sizes count as
// 0 and give 120000 ms, and the result is capped at 14400000 ms.
int backupTimeoutMs(qint64 bytes)
{
    if (bytes < 0)
        bytes = 0;
    const double seconds = 120.0 + double(bytes) / 8388608.0;
    if (seconds > 14400.0)
        return 14400000;
    if (seconds > 120.0)
        return int(seconds * 1000.0);
    return 120000;
}

// Folder names walk never enters, in any case; isBackupExcluded checks the same names except
// ".__restore_bak".
bool isExcludedDirName(const QString& name)
{
    static const QStringList names = {QStringLiteral("logs"), QStringLiteral("cache"), QStringLiteral("Backups"),
                                      QStringLiteral(".__restore_bak")};
    for (const QString& n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Accepts either slash style and leading slashes. A path is excluded when it lies under
// apps/_cache, passes through a folder named logs, cache or Backups in any case, or names a file
// ending in .log. Worked example: "plugins/Logs/x.txt" is excluded, while a bare "logs" is not.
bool isBackupExcluded(const QString& relativePath)
{
    QString p = relativePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    // The market's download cache: packages it can fetch again, up to gigabytes each.
    if (parts.size() > 2 && parts.at(0).compare(QLatin1String("apps"), Qt::CaseInsensitive) == 0 &&
        parts.at(1).compare(QLatin1String("_cache"), Qt::CaseInsensitive) == 0)
        return true;
    // The last part is the file name, so only folders are matched here; a file named "cache" is
    // kept.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.compare(QLatin1String("logs"), Qt::CaseInsensitive) == 0 ||
            part.compare(QLatin1String("cache"), Qt::CaseInsensitive) == 0 ||
            part.compare(QLatin1String("Backups"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return parts.last().endsWith(QLatin1String(".log"), Qt::CaseInsensitive);
}

// Sums the sizes of files that are not excluded and checks cancel every 256 entries; on cancel it
// returns the partial sum.
qint64 dirSizeBytes(const QString& root, const std::atomic<bool>* cancel)
{
    qint64 sum = 0;
    qint64 count = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ++count;
        if (count % 256 == 0 && cancel && cancel->load())
            break;
        it.next();
        // rel usually starts with a slash, and isBackupExcluded strips it.
        const QString rel = it.filePath().mid(root.size());
        if (isBackupExcluded(rel))
            continue;
        sum += it.fileInfo().size();
    }
    return sum;
}

void markCancelled(QString* error, bool* cancelled)
{
    // Either pointer may be null.
    if (cancelled)
        *cancelled = true;
    if (error)
        *error = Lang::tr("已取消");
}

// Copies files with their times kept and stops at the first failure or cancel; files already
// copied stay in dst.
bool copyTreeWithExclusions(const QString& src, const QString& dst, const std::atomic<bool>* cancel,
                            const QString& excludedDir)
{
    if (!QFileInfo(src).isDir())
        return false;
    const backupdetail::Scope scope(src, excludedDir);
    const QString dstRoot = QDir::cleanPath(QFileInfo(dst).absoluteFilePath());
    if (!writegate::makePath(dstRoot))
        return false;
    return backupdetail::walk(scope, QString(), [&](const QString& rel, const QString& abs, bool isDir) {
        if (cancel && cancel->load())
            return false;
        const QString target = dstRoot + QLatin1Char('/') + rel;
        if (isDir)
            return writegate::makePath(target);
        if (!writegate::makePath(QFileInfo(target).absolutePath()))
            return false;
        return ktr::platform::copyFileKeepTime(abs, target, nullptr);
    });
}

void collectSnapshotFiles(const QString& root, const QString& relativeFolder, QStringList& out,
                          const QString& excludedDir)
{
    const backupdetail::Scope scope(root, excludedDir);
    // Appends the absolute paths of files only. visit always returns true, so the whole tree is
    // walked.
    backupdetail::walk(scope, relativeFolder, [&out](const QString&, const QString& abs, bool isDir) {
        if (!isDir)
            out.append(abs);
        return true;
    });
}

} // namespace backupengine

// ---- the store

void BackupEngine::setClock(ktr::platform::Clock* c)
{
    backupdetail::setClock(c);
}

QString BackupEngine::backupDir(const QString& dataDir)
{
    // The store lives inside the data folder; isExcludedDirName keeps walks out of it.
    return QDir(dataDir).filePath(QStringLiteral("Backups"));
}

bool BackupEngine::isSnapshotName(const QString& fileName)
{
    // The pattern is anchored, so partial names ending in .part do not match.
    static const QRegularExpression re(QStringLiteral("^Kestrune-(Auto|PreRestore)-\\d{8}-\\d{6}-\\d{3}\\.zip$"));
    return re.match(fileName).hasMatch();
}

// Sorts newest first by birth time, or by modification time where the filesystem has no birth
// time. Equal times fall back to name descending so the order is fixed; links are skipped.
QList<BackupEngine::SnapshotInfo> BackupEngine::listSnapshots(const QString& dir)
{
    QList<SnapshotInfo> out;
    QDir d(dir);
    if (!d.exists())
        return out;
    const QFileInfoList files = d.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::NoSort);
    for (const QFileInfo& fi : files) {
        if (!isSnapshotName(fi.fileName()) || fi.isSymLink())
            continue;
        SnapshotInfo s;
        s.path = d.absoluteFilePath(fi.fileName());
        s.name = fi.fileName();
        s.size = fi.size();
        s.time = fi.birthTime().isValid() ? fi.birthTime() : fi.lastModified();
        s.isPreRestore = s.name.startsWith(QLatin1String("Kestrune-PreRestore"));
        out.append(s);
    }
    std::sort(out.begin(), out.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) {
        if (a.time != b.time)
            return a.time > b.time;
        return a.name > b.name;
    });
    return out;
}

// Keeps the newest keep snapshots of each kind while holding the engine lock for dir; if the lock
// can't be had, nothing is purged. The spared file still counts toward keep but is never removed.
void BackupEngine::purgeOld(const QString& dir, int keep, const QString& spare)
{
    if (keep <= 0)
        return;
    const backupdetail::EngineLock lock({dir}, nullptr);
    if (!lock.acquired()) {
        qWarning().noquote() << "purgeOld: skipped:" << lock.error();
        return;
    }
    const QList<SnapshotInfo> all = listSnapshots(dir);
    // The file itself, however its path is spelled (a link to the folder, a chosen file's own spelling).
    const QString spared = spare.isEmpty() ? QString() : QFileInfo(spare).canonicalFilePath();
    int failures = 0;
    // The safety snapshots of restores are counted among themselves: however many restores (or refused
    // tries) there were, they never push out a snapshot the user or the schedule made.
    qsizetype seenAuto = 0;
    qsizetype seenPreRestore = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Worked example: keep 3 with five Auto and two PreRestore snapshots removes the 4th and
        // 5th Auto and keeps both PreRestore.
        qsizetype& seen = all.at(i).isPreRestore ? seenPreRestore : seenAuto;
        if (++seen <= keep)
            continue;
        if (!spared.isEmpty() && QFileInfo(all.at(i).path).canonicalFilePath() == spared)
            continue;
        if (!writegate::removeFile(all.at(i).path)) {
            qWarning().noquote() << "purgeOld: remove failed:" << all.at(i).path;
            ++failures;
        }
    }
    if (failures > 0)
        qWarning().noquote() << "purgeOld:" << failures << "old snapshot(s) could not be removed";
}

bool BackupEngine::exportSnapshot(const QString& src, const QString& dst, QString* errorOut)
{
    QString unwanted;
    // errorOut may be null; the messages then go into a local that is thrown away.
    QString& error = errorOut ? *errorOut : unwanted;
    if (!QFile::exists(src)) {
        error = Lang::tr("快照文件不存在");
        return false;
    }
    if (!writegate::allows(dst)) {
        error = datadir::keptUnwrittenText();
        return false;
    }
    if (!writegate::makePath(QFileInfo(dst).absolutePath())) {
        error = Lang::tr("导出失败，目标目录不可写");
        return false;
    }
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        error = Lang::tr("导出失败，无法读取快照文件");
        return false;
    }
    // The copy is as private as the snapshot (it holds the account token and the device id), whatever
    // folder it lands in: written under a partial name created 0600, then renamed over the target.
    const QString target = QFileInfo(dst).absoluteFilePath();
    const QString partial = target + QLatin1Char('.') + backupdetail::runTag() + QStringLiteral(".part");
    if (QFileInfo(target).isDir()) {
        error = Lang::tr("导出失败，请检查目标路径是否可写");
        return false;
    }
    // A partial left by an earlier try of this same run is removed before the new one is created.
    writegate::removeFile(partial);
    const int fd = writegate::createFile(partial, 0600);
    if (fd < 0) {
        error = Lang::tr("导出失败，请检查目标路径是否可写");
        return false;
    }
    const auto abandon = [&](const QString& text) {
        ::close(fd);
        writegate::removeFile(partial);
        error = text;
        return false;
    };
    // Copies in 1 MiB chunks. Short writes loop until the chunk is written, and EINTR is retried.
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            return abandon(Lang::tr("导出失败，读取快照出错"));
        if (n == 0)
            break;
        qint64 done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, chunk.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return abandon(Lang::tr("导出失败，请检查磁盘空间"));
            done += w;
        }
    }
    // The sync runs before the rename, so the target name appears only after the data has been
    // flushed.
    if (::fsync(fd) != 0)
        return abandon(Lang::tr("导出失败，请检查磁盘空间"));
    if (::close(fd) != 0 || !writegate::renameOver(partial, target)) {
        writegate::removeFile(partial);
        error = Lang::tr("导出失败，写入被拦截");
        return false;
    }
    return true;
}

// Removes partial snapshot files whose writer is gone. A hyphenated run tag is removed at once if
// dead and kept otherwise, whatever its age. A plain pid is kept while it is ours or a live
// process of the same executable, and otherwise removed once older than maxAgeSecs.
int BackupEngine::removeStaleParts(const QString& dir, int maxAgeSecs)
{
    QDir d(dir);
    if (!d.exists())
        return 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 self = ktr::platform::currentProcessId();
    const auto imageOf = [](qint64 pid) {
        ktr::platform::ProcessEntry entry;
        return ktr::platform::readProcessEntry(pid, &entry) ? entry.imagePath : QString();
    };
    const QString selfExe = imageOf(self);
    int removed = 0;
    const QStringList names = d.entryList({QStringLiteral("*.part")}, QDir::Files, QDir::NoSort);
    for (const QString& name : names) {
        if (!backupdetail::isPartialName(name))
            continue;
        const QStringList parts = name.split(QLatin1Char('.'));
        // Worked example: "Kestrune-Auto-…zip.4242-987.part" splits on dots into [..., "zip",
        // "4242-987", "part"], so owner is "4242-987".
        const QString owner = parts.size() > 2 ? parts.at(parts.size() - 2) : QString();
        const QString path = d.filePath(name);
        const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
        if (!st.exists)
            continue;
        // A run tag (process id and start time) proves a writer gone, and its file goes at once; the
        // age rule is kept for names that carry only an id.
        bool dead = owner.contains(QLatin1Char('-')) && backupdetail::isDeadRunTag(owner);
        if (!dead) {
            if (owner.contains(QLatin1Char('-')))
                continue; // a live run's file, or a tag that can't be read
            bool ok = false;
            const qint64 pid = owner.toLongLong(&ok);
            if (ok && pid == self)
                continue;
            // A live process counts only when it runs this program: a reused id belongs to someone else.
            if (ok && pid > 0 && ktr::platform::isProcessAlive(pid) && !selfExe.isEmpty() && imageOf(pid) == selfExe)
                continue;
            if (now - st.modifiedSecs < maxAgeSecs)
                continue;
        }
        if (writegate::removeFile(path)) {
            qInfo().noquote() << "stale backup part removed:" << path;
            ++removed;
        }
    }
    return removed;
}

int BackupEngine::removeDeadRunLeftovers(const QString& dataDir, const QString& backupDir)
{
    // Partials here fall under the same age as the temp leftovers.
    int removed = backupDir.isEmpty() ? 0 : removeStaleParts(backupDir, int(kLeftoverAgeSecs));
    if (dataDir.isEmpty())
        return removed;
    const QFileInfo data(QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath()));
    const QString stem = data.fileName() + QStringLiteral(".ktrrest_");
    const QDir parent(data.absolutePath());
    const QStringList names = parent.entryList(
        {stem + QLatin1Char('*')}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    const uint me = ktr::platform::currentUserId();
    for (const QString& name : names) {
        // "<data>.ktrrest_<pid>-<ticks>-<unique>": the run tag is the part before the last hyphen.
        const QString rest = name.mid(stem.size());
        // Worked example: "data.ktrrest_4242-987-0123abcd4567" leaves rest
        // "4242-987-0123abcd4567", and the tag before the last hyphen is "4242-987". A cut at 0 or
        // none means there is no tag.
        const qsizetype cut = rest.lastIndexOf(QLatin1Char('-'));
        if (cut <= 0 || !backupdetail::isDeadRunTag(rest.left(cut)))
            continue;
        const QString path = parent.filePath(name);
        const ktr::platform::EntryStat st = ktr::platform::entryStat(path);
        // Only entries owned by the current user are removed, even when the tag is dead.
        if (!st.exists || st.owner != me)
            continue;
        if (backupdetail::removeTree(path)) {
            qInfo().noquote() << "restore leftover of a dead run removed:" << path;
            ++removed;
        } else {
            qWarning().noquote() << "removeDeadRunLeftovers: failed to remove:" << path;
        }
    }
    return removed;
}
