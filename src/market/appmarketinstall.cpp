// Installing, launching and removing market apps: the extraction on a worker, the folder swap, the
// registry, the usage reports and the desktop entry.
#include "market/appmarketdialog.h"

#include "market/marketfiles.h"
#include "market/marketinstall.h"
#include "market/packagecache.h"
#include "platform/launcher.h"
#include "ui/background.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Deletes a folder with everything in it; a link standing in its place is removed itself, never followed.
// True when nothing is left at the path.
bool removeTree(const QString& path)
{
    // A link or a plain file at the path is removed as a file, so a link to a folder elsewhere is
    // never descended. Success is judged by checking the path again afterwards, and a path that
    // was absent from the start counts as success.
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        writegate::removeFile(path);
    else if (info.exists())
        writegate::removeTree(path);
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

// The default result is Failed; the whole outcome is handed from the worker to the completion
// callback.
struct ExtractOutcome
{
    ExtractResult result = ExtractResult::Failed;
    QString why;
};

} // namespace

// Shared by the worker's completion and the timeout path. done makes the first handler the only
// one that acts, generation ties the job to one install attempt of its row, and abandon is the
// flag both the worker and the deadline timer see.
struct AppMarketDialog::ExtractJob
{
    bool done = false;
    QString id;
    QString packagePath;
    QString appDir;
    QString tmpDir;
    qint64 generation = 0;
    std::shared_ptr<std::atomic<bool>> abandon = std::make_shared<std::atomic<bool>>(false);
};

void AppMarketDialog::setRowError(AppRow& row, const LangText& text)
{
    m_market.setRowError(row, text);
    update();
}

void AppMarketDialog::startExtract(AppRow& row, const QString& packagePath)
{
    // Bumping the generation makes any earlier extraction that finishes later see a mismatch and
    // discard its result.
    const qint64 generation = ++row.generation;
    row.extracting = row.installing = true;
    update();
    auto job = std::make_shared<ExtractJob>();
    job->id = row.id;
    job->packagePath = packagePath;
    job->appDir = marketfiles::appsRootDir() + u'/' + row.id;
    // Unpacking goes into a sibling "<id>.__new" folder, so the installed copy is untouched until
    // the swap.
    job->tmpDir = job->appDir + QStringLiteral(".__new");
    job->generation = generation;
    // A temp folder left over from an earlier run is cleared first; failing to clear or create it
    // stops here, before any worker starts.
    if (!removeTree(job->tmpDir)) {
        qWarning().noquote() << "startExtract: failed to clean stale temp dir:" << job->tmpDir;
        row.extracting = false;
        setRowError(row, Lang::later("临时目录清理失败，请重试"));
        return;
    }
    if (!writegate::makePath(job->tmpDir)) {
        qWarning().noquote() << "startExtract: failed to create temp dir:" << job->tmpDir;
        row.extracting = false;
        setRowError(row, Lang::later("临时目录创建失败，请重试"));
        return;
    }
    // The worker also checks its own deadline; the timer covers a run that stalls between its checks.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    deadline->setInterval(m_extractDeadlineMs);
    // The timer only raises the abandon flag; the result still arrives through the worker's
    // completion.
    connect(deadline, &QTimer::timeout, deadline, [abandon = job->abandon] { abandon->store(true); });
    deadline->start();
    ktr::runInBackground(
        this,
        [package = packagePath, tmp = job->tmpDir, abandon = job->abandon, ms = m_extractDeadlineMs] {
            ExtractOutcome out;
            out.result = marketinstall::extractPackage(package, tmp, abandon.get(), ms, &out.why);
            return out;
        },
        [this, deadline, job](const ExtractOutcome& outcome) {
            // The deadline timer is deleted when the worker completes, whether it fired or not.
            delete deadline;
            onExtractDone(job, int(outcome.result), outcome.why);
        });
}

void AppMarketDialog::onExtractDone(const std::shared_ptr<ExtractJob>& job, int result, const QString& why)
{
    if (job->done)
        return;
    if (!why.isEmpty())
        qWarning().noquote() << "startExtract:" << job->id << why;
    // Ok installs. Any other result except TimedOut installs as failed, which deletes a package
    // that did not come from the cache.
    if (ExtractResult(result) != ExtractResult::TimedOut) {
        installPackage(job, ExtractResult(result) != ExtractResult::Ok);
        return;
    }
    // An abandoned run is what a killed extraction was: the package stays for the next try.
    job->done = true;
    removeTree(job->tmpDir);
    AppRow* row = m_market.findRow(job->id);
    if (!row)
        return;
    row->extracting = false;
    // A newer attempt has started since this one, so no error is shown for this run.
    if (row->generation != job->generation) {
        row->installing = row->downloading = false;
        update();
        return;
    }
    setRowError(*row, Lang::later("解压超时，请稍后重试"));
}

void AppMarketDialog::installPackage(const std::shared_ptr<ExtractJob>& job, bool failed)
{
    if (job->done)
        return;
    job->done = true;
    // A package taken from the cache is never deleted here; only a freshly downloaded one can be.
    const bool inCache = job->packagePath.startsWith(packagecache::packageCacheDir());
    AppRow* row = m_market.findRow(job->id);
    if (!row || row->generation != job->generation) {
        removeTree(job->tmpDir);
        if (failed && !inCache)
            marketfiles::removePackageFile(job->packagePath, QStringLiteral("install-cancelled"));
        if (row) {
            row->extracting = row->installing = row->downloading = false;
            update();
        }
        return;
    }
    row->extracting = false;
    if (failed) {
        if (!inCache)
            marketfiles::removePackageFile(job->packagePath, QStringLiteral("install-temp"));
        removeTree(job->tmpDir);
        setRowError(*row, Lang::later("解压失败"));
        return;
    }
    // For example, apps/foo is renamed to apps/foo.__old, then apps/foo.__new is renamed to
    // apps/foo. If the second rename fails, the old folder is renamed back.
    const QString oldDir = job->appDir + QStringLiteral(".__old");
    removeTree(oldDir);
    const QFileInfo before(job->appDir);
    // isSymLink also catches a dangling link, which exists() alone misses because it follows the
    // link.
    const bool hadOld = before.exists() || before.isSymLink();
    bool swapped = true;
    if (hadOld && !writegate::rename(job->appDir, oldDir))
        swapped = false;
    if (swapped && !writegate::rename(job->tmpDir, job->appDir)) {
        if (hadOld && QFileInfo::exists(oldDir))
            writegate::rename(oldDir, job->appDir);
        swapped = false;
    }
    if (!swapped) {
        removeTree(job->tmpDir);
        setRowError(*row, Lang::later("安装目录替换失败"));
        return;
    }
    // The catalogue's launch name is kept if it resolves in the new folder; otherwise the first
    // program found in the folder is used.
    QString launch = row->launch;
    if (launch.isEmpty() || marketinstall::resolveLaunchFile(job->appDir, launch).isEmpty())
        launch = marketinstall::firstExeIn(job->appDir);
    if (!launch.isEmpty() && !marketinstall::resolveLaunchFile(job->appDir, launch).isEmpty()) {
        row->launch = launch;
        // The old copy is deleted only after the new launch file is confirmed.
        if (hadOld)
            removeTree(oldDir);
        finishInstall(*row);
        return;
    }
    // No program to start: the previous version comes back as it was.
    removeTree(job->appDir);
    if (hadOld && QFileInfo::exists(oldDir))
        writegate::rename(oldDir, job->appDir);
    removeTree(job->tmpDir);
    setRowError(*row, Lang::later("包内缺少启动文件"));
}

void AppMarketDialog::finishInstall(AppRow& row)
{
    // All download and error state is reset. The installed version prefers the manifest's version,
    // and the registry is updated and saved before the install is reported.
    row.received = row.total = 0;
    row.downloading = row.paused = row.cancelRequested = row.installing = false;
    row.errorBody.clear();
    row.resumeRetried = row.rangeMismatch = false;
    row.errorText.clear();
    row.installedVersion = row.manifestVersion.isEmpty() ? row.version : row.manifestVersion;
    m_registry.insert(row.id, {row.installedVersion, row.launch});
    m_market.setInstalledApps(m_registry);
    saveRegistry();
    if (m_reportAppStat)
        m_reportAppStat(row.id, QStringLiteral("install"), QString());
    const QString appDir = marketfiles::appsRootDir() + u'/' + row.id;
    const QString launchFile = appDir + u'/' + row.launch;
    const QFileInfo launchInfo(launchFile);
    // installedSize is the size of the launch file only, not of the whole folder.
    row.installedSize = launchInfo.isFile() ? launchInfo.size() : 0;
    update();
    // The downloaded package is cached under the installed version, then the cache is swept.
    const QString package = marketfiles::packageFilePath(row.id);
    if (QFileInfo::exists(package))
        packagecache::cachePackage(row.id, row.installedVersion, package);
    packagecache::sweepPackageCache();
    // Without a regular launch file there is no panel add and no desktop shortcut.
    if (!launchInfo.isFile())
        return;
    // The signal may reach code that rebuilds the rows: take what is needed first.
    const QString name = row.name;
    // The launcher on the desktop shows the catalogue's picture of the app when there is one; it is kept in
    // the app's own folder, so the uninstall takes it away with the rest.
    QString iconFile;
    if (!row.icon.isNull()) {
        const QString saved = appDir + QStringLiteral("/.market-icon.png");
        if (writegate::saveImage(row.icon.toImage(), saved, "PNG"))
            iconFile = saved;
    }
    // While locked, the add is held and emitted when setLocked lifts the lock.
    if (m_locked)
        m_heldPanelAdds.append({name, QDir::toNativeSeparators(launchFile)});
    else
        Q_EMIT addToPanelRequested(name, QDir::toNativeSeparators(launchFile));
    // The shortcut uses the saved catalogue picture when there is one, otherwise the program
    // itself as its icon.
    const bool made = marketinstall::createDesktopShortcut(
        QDir::toNativeSeparators(launchFile), QDir::toNativeSeparators(appDir), name,
        iconFile.isEmpty() ? QDir::toNativeSeparators(launchFile) : iconFile);
    qInfo().noquote() << "desktop shortcut" << (made ? "created" : "failed") << launchFile;
}

bool AppMarketDialog::launchApp(const QString& appId)
{
    if (m_locked) {
        qWarning().noquote() << "launchApp: refused while the panel is locked" << appId;
        return false;
    }
    // The registry's launch name must be a bare file name: non-empty, at most 128 characters, and
    // free of "..", slashes, backslashes and colons. That keeps it naming a file directly inside
    // the app folder.
    const QString launch = m_registry.value(appId).launch;
    if (launch.isEmpty() || launch.size() > 128 || launch.contains(QLatin1String("..")) || launch.contains(u'/') ||
        launch.contains(u'\\') || launch.contains(u':'))
        return false;
    const QString appDir = marketfiles::appsRootDir() + u'/' + appId;
    const QString program = marketinstall::resolveLaunchFile(appDir, launch);
    if (program.isEmpty()) {
        qWarning().noquote() << "launchApp: refused" << appId << launch;
        return false;
    }
    // The program starts detached with no arguments and with the app folder as its working
    // directory.
    return ktr::platform::launcher().startDetached(program, {},
                                                   QDir::toNativeSeparators(QFileInfo(appDir).absoluteFilePath()));
}

void AppMarketDialog::uninstallApp(AppRow& row)
{
    // Nothing of the app is touched where this run keeps the data folder unwritten: its files, package and registry
    // entry stay as they are, and the row says why.
    if (!writegate::allows(marketfiles::appsRootDir() + u'/' + row.id)) {
        setRowError(row, datadir::keptUnwrittenLater());
        return;
    }
    // A download still running is flagged as cancelled and aborted before its files are removed.
    if (row.reply) {
        row.cancelRequested = true;
        row.reply->abort();
    }
    // The partial download is always removed. The full package is moved to the cache when an
    // installed version is known, and deleted otherwise.
    marketfiles::removePackageFile(marketfiles::partialFilePath(row.id), QStringLiteral("stale-part"));
    const QString package = marketfiles::packageFilePath(row.id);
    if (QFileInfo::exists(package) && !row.installedVersion.isEmpty())
        packagecache::cachePackage(row.id, row.installedVersion, package);
    else
        marketfiles::removePackageFile(package, QStringLiteral("uninstall"));
    row.received = row.total = 0;
    row.downloading = row.paused = false;
    m_market.pendingLoginIds.remove(row.id);
    const QString id = row.id;
    const QString appDir = marketfiles::appsRootDir() + u'/' + id;
    // A running app would keep its files busy and go on running from a removed folder: end it first.
    if (m_endProcesses) {
        const int ended = m_endProcesses(appDir);
        if (ended > 0)
            qInfo().noquote() << "uninstallApp: ended" << ended << "process(es) of" << id;
    }
    // A test's remover is used when one is set, otherwise the local removeTree.
    if (!(m_removeTree ? m_removeTree(appDir) : removeTree(appDir))) {
        qWarning().noquote() << "uninstallApp: folder could not be deleted:" << appDir;
        // The registry keeps the app: its files are still there.
        if (AppRow* r = m_market.findRow(id))
            setRowError(*r, Lang::later("卸载失败：应用文件无法删除，请关闭该应用后重试"));
        return;
    }
    // The registry drops the app only after its folder is really gone.
    m_registry.remove(id);
    m_market.setInstalledApps(m_registry);
    saveRegistry();
    // The row is looked up again, since it may no longer exist at this point.
    AppRow* r = m_market.findRow(id);
    QString removedEntry;
    // The desktop entry's path is reported only when its removal succeeded; otherwise an empty
    // string is passed.
    if (r && marketinstall::removeDesktopShortcut(r->name, appDir))
        removedEntry = QDir::toNativeSeparators(marketinstall::desktopFolder() + u'/' +
                                                marketinstall::desktopEntryFileName(r->name));
    if (r) {
        r->installedVersion.clear();
        r->installedSize = 0;
        r->errorText.clear();
    }
    if (m_reportAppStat)
        m_reportAppStat(id, QStringLiteral("uninstall"), QString());
    packagecache::sweepPackageCache();
    update();
    // The signal comes last, after the registry, the row and the cache are settled.
    Q_EMIT appUninstalled(id, QDir::toNativeSeparators(appDir), removedEntry);
}

void AppMarketDialog::loadRegistry()
{
    // readAppsRegistry also sets m_registryUnreadable, which saveRegistry checks before writing.
    m_registry = marketinstall::readAppsRegistry(marketinstall::appsRegistryPath(), &m_registryUnreadable);
    m_market.setInstalledApps(m_registry);
}

void AppMarketDialog::saveRegistry()
{
    QString why;
    // A list that could not be read still names the apps installed before it: it goes aside whole before this
    // run's list takes its place, or nothing is written.
    if (m_registryUnreadable &&
        !marketinstall::keepUnreadableRegistry(marketinstall::appsRegistryPath(), QDateTime::currentDateTime(), &why)) {
        qWarning().noquote() << "apps_registry.json write/commit failed:" << marketinstall::appsRegistryPath() << why;
        showRegistryWriteNotice();
        return;
    }
    // Once the unreadable file has been set aside, the flag is cleared, so later saves write
    // directly.
    m_registryUnreadable = false;
    if (!marketinstall::writeAppsRegistry(marketinstall::appsRegistryPath(), marketfiles::appsRootDir(), m_registry,
                                          &why)) {
        qWarning().noquote() << "apps_registry.json write/commit failed:" << marketinstall::appsRegistryPath() << why;
        showRegistryWriteNotice();
    }
}

void AppMarketDialog::showRegistryWriteNotice()
{
    const qint64 now = m_now();
    // At most one notice per 60 s. For example, after one at 100000 ms, a call at 159999 is
    // dropped and one at 160000 shows.
    if (m_lastNoticeMs >= 0 && now - m_lastNoticeMs <= 59999)
        return;
    m_lastNoticeMs = now;
    m_noticeText = QStringLiteral("已安装应用清单无法写入，重启后可能显示为未安装");
    // The timer is created once, on the first notice, and clears the text when it fires.
    if (!m_noticeTimer) {
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        connect(m_noticeTimer, &QTimer::timeout, this, [this] {
            m_noticeText.clear();
            update();
        });
    }
    // While hidden, the countdown waits for showEvent, so the notice is seen for its full 6 s.
    if (isVisible())
        m_noticeTimer->start(6000);
    update();
}
