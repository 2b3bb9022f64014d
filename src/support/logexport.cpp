/*
 * Exports the log folder for the user. A save dialog picks a target and the write gate is asked; a
 * background job then zips the folder into a partial file beside the target, under a name no
 * existing entry has, and renames it over the target only when the whole archive was written. When
 * zipping fails and the caller allows it, the folder is copied instead into a free folder named
 * after the target. The zip pass checks a cancel flag and a deadline from an injectable clock
 * before each entry and whenever a file write calls back; closing the window sets the cancel flag.
 */
#include "support/logexport.h"

#include "platform/clock.h"
#include "platform/fileops.h"
#include "platform/fsentry.h"
#include "platform/ziparchive.h"
#include "ui/background.h"
#include "ui/datadir.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/log.h"
#include "ui/writegate.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>

namespace logexport {

namespace {

// Set by setClock; while null, clock() falls back to the system clock.
ktr::platform::Clock* g_clock = nullptr;

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString today()
{
    // The date comes from clock(), so a test clock fixes the default file names.
    return clock()->now().date().toString(QStringLiteral("yyyyMMdd"));
}

// The entries of one folder an export takes: no ".", "..", or hidden names; special files are listed so
// the caller decides about them.
QFileInfoList listFolder(const QString& folder)
{
    // Entries are sorted by name, so the archive and the copy walk a folder in a stable order.
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One zip pass over a tree: it stops at the first failure and leaves the reason in error, and
// check() is the only place a cancel or an expired deadline turns into an error.
struct ZipRun
{
    ktr::platform::ZipWriter& zip;
    const std::atomic<bool>* cancel;
    ktr::platform::Clock* clock;
    qint64 deadline;
    QString skipA; // the partial and the target, when they lie inside the root
    QString skipB;
    QString error;

    bool check()
    {
        // Polled before every entry and from addFile's callback, so a cancel can stop the pass
        // while a large file is being added.
        if (cancel && cancel->load()) {
            error = QStringLiteral("cancelled");
            return false;
        }
        if (clock->monotonicMs() > deadline) {
            error = QStringLiteral("deadline of %1 ms passed").arg(kZipDeadlineMs);
            return false;
        }
        return true;
    }

    bool addTree(const QString& folder, const QString& prefix)
    {
        for (const QFileInfo& info : listFolder(folder)) {
            if (!check())
                return false;
            const QString abs = info.absoluteFilePath();
            const QString name = prefix + info.fileName();
            const ktr::platform::EntryStat st = ktr::platform::entryStat(abs);
            // The run's own partial file and the target are left out, so an archive written inside
            // the root never takes itself in.
            if (abs == skipA || abs == skipB)
                continue;
            // A link to a folder is never descended into, which also keeps a link loop from
            // recursing without end.
            if (st.isDir && !st.isLink) {
                // Folder entries end in a slash and their children carry the same prefix: folder a
                // holding b.log gives "a/" then "a/b.log".
                if (!zip.addDirectory(name + QLatin1Char('/'), info.lastModified(), &error))
                    return false;
                if (!addTree(abs, name + QLatin1Char('/')))
                    return false;
            } else if (st.isRegular) {
                if (!zip.addFile(
                        name, abs, [this](qint64) { return check(); }, &error)) {
                    // When addFile fails without a message, check() records a cancel or a passed
                    // deadline as the reason if either is what stopped it.
                    if (error.isEmpty())
                        check();
                    return false;
                }
            } else {
                // Sockets, FIFOs and other special files are logged and skipped; they do not fail
                // the export.
                qWarning().noquote() << "[logexport] left out, not a regular file:" << abs;
            }
        }
        return true;
    }
};

} // namespace

void setClock(ktr::platform::Clock* c)
{
    g_clock = c;
}

ktr::platform::Clock* clock()
{
    return g_clock ? g_clock : ktr::platform::Clock::system();
}

QString defaultZipPath()
{
    // The translated name starts with a slash and is appended to the desktop folder, with today's
    // date filling %1.
    return desktopFolder() + Lang::tr("/青岚舟面板日志_%1.zip").arg(today());
}

QString defaultTextPath()
{
    return desktopFolder() + Lang::tr("/青岚舟面板日志_%1.txt").arg(today());
}

QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    // An empty path, or one with any suffix already, is returned unchanged: "logs" becomes
    // "logs.zip", "logs.txt" stays as it is.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + suffix;
}

QString baseFolderFor(const QString& target)
{
    // Only a ".zip" ending, in any case, is cut: "/x/logs.ZIP" gives "/x/logs"; any other name is
    // used whole.
    if (target.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return target.left(target.size() - 4);
    return target;
}

QString freeFolderName(const QString& base)
{
    // Returns base when nothing exists there, otherwise the first free of base_2, base_3 and so
    // on; the search has no upper bound.
    if (!ktr::platform::entryStat(base).exists)
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral("_%1").arg(n);
        if (!ktr::platform::entryStat(candidate).exists)
            return candidate;
    }
}

bool zipFolder(const QString& root, const QString& target, const std::atomic<bool>* cancel, ktr::platform::Clock* clk,
               QString* error)
{
    ktr::platform::Clock* c = clk ? clk : ktr::platform::Clock::system();
    // The deadline is fixed once, so the whole pass, including every file, shares one time budget.
    const qint64 deadline = c->monotonicMs() + kZipDeadlineMs;
    const QString absTarget = QFileInfo(target).absoluteFilePath();
    QString partial;
    bool ok = false;
    QString failure;
    {
        ktr::platform::ZipWriter zip;
        // A partial name nobody else holds: only a file this run created is ever removed.
        for (int i = 1; i <= 50 && partial.isEmpty(); ++i) {
            const QString candidate =
                absTarget + (i == 1 ? QStringLiteral(".part") : QStringLiteral(".%1.part").arg(i));
            if (ktr::platform::entryStat(candidate).exists)
                continue;
            if (!zip.open(candidate, &failure))
                break;
            partial = candidate;
        }
        if (partial.isEmpty()) {
            if (failure.isEmpty())
                failure = QStringLiteral("no free partial name beside %1").arg(absTarget);
        } else {
            ZipRun run{zip, cancel, c, deadline, partial, absTarget, QString()};
            // check runs once before the walk, so a cancel or deadline already passed fails before
            // any entry is written.
            ok = run.check() && run.addTree(QFileInfo(root).absoluteFilePath(), QString());
            if (ok && !zip.finish(&run.error))
                ok = false;
            failure = run.error;
        }
    }
    // The writer was destroyed at the end of the block above, before the partial is renamed over
    // the target or removed.
    if (ok && !writegate::renameOver(partial, absTarget)) {
        ok = false;
        failure = QStringLiteral("cannot rename %1 to %2").arg(partial, absTarget);
    }
    if (!ok) {
        // On any failure the partial is removed; a warning is logged only when removal failed and
        // the file is still there.
        if (!partial.isEmpty() && !writegate::removeFile(partial) && ktr::platform::entryStat(partial).exists)
            qWarning().noquote() << "[logexport] cannot remove partial zip:" << partial;
        if (error)
            *error = failure;
    }
    return ok;
}

// Copies a folder's files first, then descends into its subfolders; a failed entry makes the
// result false but the walk goes on, so as much as possible is copied.
bool copyDirRecursive(const QString& source, const QString& target)
{
    if (!writegate::makePath(target))
        return false;
    bool result = true;
    const QFileInfoList entries = listFolder(source);
    for (const QFileInfo& info : entries) {
        const ktr::platform::EntryStat st = ktr::platform::entryStat(info.absoluteFilePath());
        if (st.isDir && !st.isLink)
            continue;
        const QString destination = target + QLatin1Char('/') + info.fileName();
        // Anything that is neither a real folder nor a regular file counts as a failed copy, not a
        // silent skip.
        if (!st.isRegular) {
            // Opening a FIFO would wait for a writer; a link may lead anywhere.
            qWarning().noquote() << "copyDirRecursive: copy failed:" << info.absoluteFilePath() << "not a regular file";
            result = false;
            continue;
        }
        QString copyError;
        if (!ktr::platform::copyFileKeepTime(info.absoluteFilePath(), destination, &copyError)) {
            qWarning().noquote() << "copyDirRecursive: copy failed:" << info.absoluteFilePath() << copyError;
            result = false;
        }
    }
    for (const QFileInfo& info : entries) {
        const ktr::platform::EntryStat st = ktr::platform::entryStat(info.absoluteFilePath());
        if (!st.isDir || st.isLink)
            continue;
        if (!copyDirRecursive(info.absoluteFilePath(), target + QLatin1Char('/') + info.fileName()))
            result = false;
    }
    return result;
}

Result exportArchive(const QString& root, const QString& target, bool copyWhenZipFails, const std::atomic<bool>* cancel,
                     ktr::platform::Clock* clk)
{
    Result result;
    QString error;
    if (zipFolder(root, target, cancel, clk, &error)) {
        result.ok = true;
        result.zipped = true;
        result.path = target;
        return result;
    }
    qWarning().noquote() << "exportLogs: zip failed, fallback to dir copy:" << error;
    // No copy when the caller disallows it or the export was cancelled; the result stays not ok
    // with an empty path.
    if (!copyWhenZipFails || (cancel && cancel->load()))
        return result;
    // Target "/d/logs.zip" with a folder "/d/logs" already present copies into "/d/logs_2".
    result.path = freeFolderName(baseFolderFor(target));
    // The fallback is ok only if every file was copied; zipped stays false, so callers can tell a
    // folder from a zip.
    result.ok = copyDirRecursive(root, result.path);
    return result;
}

void exportLogsFromWindow(QWidget* window, std::function<void(const QString& text, Toast::Kind kind)> toast)
{
    const QString root = logging::logRootDir();
    // Without a log folder the user gets an error toast and no save dialog.
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        if (toast)
            toast(Lang::tr("暂无日志可导出"), Toast::Error);
        return;
    }
    QString target =
        ktr::dialogs::saveFile(window, Lang::tr("导出日志"), defaultZipPath(), Lang::tr("Zip 压缩包 (*.zip)"));
    if (target.isEmpty())
        return;
    target = withDefaultSuffix(target, QStringLiteral(".zip"));
    qInfo().noquote() << "export logs ->" << target;
    // The gate is asked before any work starts; a refused target gets the data folder's unwritten
    // text as its toast.
    if (!writegate::allows(target)) {
        qWarning().noquote() << "exportLogs: not written, this run keeps its data folder unwritten:" << target;
        if (toast)
            toast(datadir::keptUnwrittenText(), Toast::Error);
        return;
    }

    // Shared, so the flag outlives the window: the worker lambda and the destroyed handler each
    // hold it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker keeps its own copy of the flag; a window that goes away (and its export with it) stops it.
    auto* job = new QObject(window);
    // The job is a child of the window, so destroying the window destroys the job and sets the
    // flag the worker polls.
    QObject::connect(job, &QObject::destroyed, [cancel] { cancel->store(true); });
    ktr::platform::Clock* clk = clock();
    ktr::runInBackground(
        job, [root, target, cancel, clk] { return exportArchive(root, target, true, cancel.get(), clk); },
        [job, toast](const Result& r) {
            // Deleting the job when the work is done also fires its destroyed handler; the flag it
            // sets is no longer read by then.
            job->deleteLater();
            if (!toast)
                return;
            // The path shown is whatever r.path holds: the zip target or the fallback folder.
            if (r.ok)
                toast(Lang::tr("日志已导出：%1").arg(QDir::toNativeSeparators(r.path)), Toast::Info);
            else
                toast(Lang::tr("日志导出失败，请打开日志目录手动复制"), Toast::Error);
        });
}

} // namespace logexport
