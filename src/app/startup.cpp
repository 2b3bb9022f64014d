/*
 * Keeps the process-wide pieces qmain relies on around the window. The two locks are built once on
 * first call and kept until exit. A cleanup thread is stopped through shared atomic flags rather
 * than a blocking join. The executable's folder is recorded either on the thread pool or inline.
 * Placement checks centre the window on the cursor's screen.
 */
#include "app/qmain.h"

#include "app/instanceguard.h"

#include "backup/backupengine.h"
#include "platform/instancelock.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "ui/background.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Stays joinable from start until joined or detached, and a second start in that time does
// nothing.
std::thread g_cleanupThread;
std::atomic<bool> g_cleanupStop{false};
// Set by the thread once the cleanup returns; the join polls it instead of blocking in join().
std::atomic<bool> g_cleanupDone{false};

QRect placementArea(int fallbackWidth, int fallbackHeight)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, fallbackWidth, fallbackHeight);
    return screen->availableGeometry();
}

} // namespace

namespace qmain {

ktr::platform::SingleInstanceLock& singleInstanceLock()
{
    // Built once, on the first call, and shared by every caller until the process ends.
    static ktr::platform::SingleInstanceLock lock(QStringLiteral("KestrunePanel_SingleInstanceMutex"));
    return lock;
}

ktr::platform::SingleInstanceLock& dataFolderLock()
{
    // The data folder path is read from datadir::appDataDir() at the first call only; later calls
    // return this same lock.
    static ktr::platform::SingleInstanceLock lock(datadir::appDataDir(), QLatin1String(kDataFolderLockName));
    return lock;
}

void startTempCleanupThread()
{
    if (g_cleanupThread.joinable())
        return;
    g_cleanupStop.store(false);
    g_cleanupDone.store(false);
    g_cleanupThread = std::thread([] {
        BackupEngine::cleanupTempLeftovers(QString(), &g_cleanupStop);
        g_cleanupDone.store(true);
    });
}

void joinTempCleanupThread()
{
    g_cleanupStop.store(true);
    if (!g_cleanupThread.joinable())
        return;
    QElapsedTimer timer;
    timer.start();
    // Polls every 25 ms and gives up past 1999 ms, so a quit waits about 2 s at most for the
    // cleanup.
    while (!g_cleanupDone.load()) {
        if (timer.elapsed() > 1999)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (g_cleanupDone.load()) {
        g_cleanupThread.join();
    } else {
        qWarning().noquote() << "temp cleanup thread still running after 2s; detach before hard exit";
        // Detached so the quit is not held up; joinable turns false, so a later join returns at
        // once.
        g_cleanupThread.detach();
    }
}

namespace {

// Records path as "InstallPath" in the user's store and says so in the log.
void recordInstallPath(const QString& path)
{
    // The user's own store only: an ordinary start has no business writing below /etc (nothing reads the
    // value there, and it would outlive the program). The uninstall deletes the value again.
    using ktr::platform::RegistryHive;
    if (ktr::platform::writeRegistryString(RegistryHive::CurrentUser, QLatin1String(ktr::platform::kInstallPathKey),
                                           QLatin1String(ktr::platform::kInstallPathName), path)) {
        qInfo().noquote() << "install path written to HKCU:" << path;
    } else {
        qWarning().noquote() << "install path not written (no permission):" << path;
    }
}

QString installPathValue()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

} // namespace

void writeInstallPath()
{
    recordInstallPath(installPathValue());
}

void InstallPathWrite::start()
{
    // std::exchange marks the write started and yields the old flag, so only the first call
    // schedules the job.
    if (std::exchange(m_started, true))
        return;
    // The path is read here: the worker gets a value, not the application object.
    const QString path = installPathValue();
    m_job = ktr::runInBackground(
        QCoreApplication::instance(), [path] { recordInstallPath(path); }, [] {});
}

void InstallPathWrite::finish()
{
    // Also marks the write started, so a later start() does nothing and the path is written once.
    if (!std::exchange(m_started, true)) {
        writeInstallPath(); // never started: a quit before the first frame
        return;
    }
    m_job.waitForFinished();
}

QString panelVersionString()
{
    const QStringList parts = ktr::platform::compiledVersion().split(QLatin1Char('.'));
    uint numbers[3] = {0, 0, 0};
    if (parts.isEmpty() || parts.size() > 4)
        return QStringLiteral("0.0.0");
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint n = parts.at(i).toUInt(&ok);
        if (!ok || n > 65535)
            return QStringLiteral("0.0.0");
        if (i < 3)
            numbers[i] = n;
    }
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

void centreOnCursorScreen(QWidget* window, int fallbackWidth, int fallbackHeight)
{
    const QRect area = placementArea(fallbackWidth, fallbackHeight);
    const QSize size = window->size();
    // A window smaller than the area is centred, else it is pinned to the area's edge. For
    // example, an 800 by 600 window in a 1920 by 1080 area at 0,0 gets x 560 and y 240.
    const int x = area.width() > size.width() ? area.left() + (area.width() - size.width()) / 2 : area.left();
    const int y = area.height() > size.height() ? area.top() + (area.height() - size.height()) / 2 : area.top();
    window->move(x, y);
}

void startupSelfHeal(QWidget* window)
{
    if (!window)
        return;
    QStringList findings;
    const QRect frame = window->frameGeometry();
    bool onSomeScreen = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            onSomeScreen = true;
            break;
        }
    }
    if (!onSomeScreen) {
        // Clears only the minimised bit, so the window comes back un-minimised before it is
        // centred.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        centreOnCursorScreen(window, 1280, 720);
        findings << Lang::tr("geo %1,%2 -> 居中").arg(frame.x()).arg(frame.y());
    }
    if (!window->isVisible() || window->isMinimized()) {
        window->showNormal();
        findings << QStringLiteral("hidden/minimized -> showNormal");
    }
    // Raise and activate only after a repair; a healthy window is left as it is and only logged.
    if (!findings.isEmpty()) {
        window->raise();
        window->activateWindow();
        qWarning().noquote() << "启动自愈：窗口不可见，已复位 ->" << findings.join(QStringLiteral("; "))
                             << "| 现在 opacity" << window->windowOpacity() << "geo" << window->geometry();
    } else {
        qInfo().noquote() << "启动体检通过：可视且位置有效";
    }
}

} // namespace qmain
