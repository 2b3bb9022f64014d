#pragma once

#include <QFuture>
#include <QString>

class QWidget;
class MainWindow;

namespace ktr::platform {
class SingleInstanceLock;
}

namespace qmain {

// The process entry: picks the run, keeps one instance, shows the panel and ends with a hard exit.
int qMain(int argc, char** argv);

// The process-wide single-instance lock ("KestrunePanel_SingleInstanceMutex"), held from start-up until the
// hard exit (the agent releases it when it hands over to a panel).
ktr::platform::SingleInstanceLock& singleInstanceLock();
// The lock file inside the data folder (kDataFolderLockName), taken beside the single-instance lock.
ktr::platform::SingleInstanceLock& dataFolderLock();

// The start-up cleanup thread: removes temporary backup leftovers once per start.
void startTempCleanupThread();
// Asks the cleanup thread to stop and joins it (waiting up to 2 s), else detaches it. Any number of calls.
void joinTempCleanupThread();

// Records the executable's folder as "InstallPath" in the user's own store (never machine-wide).
void writeInstallPath();

// The panel's writeInstallPath, kept off the way to the first frame: a user's first start writes the store and
// syncs its lock and its file to the disk, which the first frame need not wait for. start() runs the write on
// the thread pool (once the window has painted); finish() waits for it, or writes now when it never started
// (a quit before the first frame), so the value is on the disk before the process ends. Later calls of either
// do nothing more.
class InstallPathWrite
{
public:
    void start();
    void finish();

private:
    QFuture<void> m_job;
    bool m_started = false;
};

// The program's version: three numbers joined by dots ("0.0.0" when unknown).
QString panelVersionString();

// Centres the window on the screen under the cursor (else the primary screen, else fallbackArea at 0,0).
void centreOnCursorScreen(QWidget* window, int fallbackWidth, int fallbackHeight);

// The check 1200 ms after start: a window on no screen is centred again, a hidden or minimised one shown.
void startupSelfHeal(QWidget* window);

// Opens the sockets other starts reach this panel by: the wake socket a second start wakes it through and the
// agent socket; either brings the window back.
void listenForOtherStarts(MainWindow& window);

// The quit handler: stops the recorder, waits for backup workers, joins the cleanup thread, saves
// settings and layout, releases the icon cache.
void onAboutToQuit(MainWindow& window);

} // namespace qmain
