#include "app/qmain.h"

#include "app/agentmode.h"
#include "app/agentserver.h"
#include "app/commandline.h"
#include "app/diagnosticruns.h"
#include "app/instanceguard.h"
#include "app/secondinstance.h"
#include "backup/backupengine.h"
#include "backup/rollbackprompt.h"
#include "icons/iconcache.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowfiles.h"
#include "panel/titlebaractions.h"
#include "platform/crashhandler.h"
#include "platform/heaptrim.h"
#include "platform/instancelock.h"
#include "platform/process.h"
#include "platform/qtenv.h"
#include "platform/sessionbus.h"
#include "platform/unixsignals.h"
#include "platform/wakechannel.h"
#include "recorder/screenmonitor.h"
#include "settings/settingsdialog.h"
#include "support/logviewerdialog.h"
#include "ui/datadir.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/log.h"
#include "ui/msgdialog.h"
#include "ui/qtlanguage.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

#include <functional>
#include <optional>

namespace qmain {

void onAboutToQuit(MainWindow& window)
{
    qInfo().noquote() << "aboutToQuit: stopping recorder, persisting state and releasing icon cache";
    ScreenMonitor::instance()->stop();
    window.waitBackupWorkers(2500);
    joinTempCleanupThread();
    window.saveSettings();
    window.saveLayout();
    window.files()->finishLayoutSaves(WindowFiles::kQuitLayoutSaveMs);
    iconcache::clearIconCache();
}

void listenForOtherStarts(MainWindow& window)
{
    // Both bring the window back: a second start wakes the panel through its wake socket, and when that answer
    // comes too late (a busy machine) it asks the agent socket, which the panel serves as well.
    const auto bringBack = [&window] {
        if (GearMenuPopup* gear = window.titleBar() ? window.titleBar()->gearMenu() : nullptr)
            gear->hide();
        window.restoreWindow();
        qInfo().noquote() << "window brought back at another start's request";
    };
    // An agent that just handed over may still be going away: retry the listen briefly.
    auto* agentServer = new AgentServer(&window);
    agentServer->startRetrying(10, 200, [](bool ok, const QString& error) {
        if (!ok)
            qWarning().noquote() << "agent server unavailable in GUI mode:" << error;
    });
    QObject::connect(agentServer, &AgentServer::showMainRequested, &window, bringBack);

    // The mark that lets a second start find and wake this panel: its private wake socket.
    auto* wake = new ktr::platform::WakeServer(&window);
    QString wakeError;
    if (!wake->listen(&wakeError))
        qWarning().noquote() << "wake channel unavailable:" << wakeError;
    QObject::connect(wake, &ktr::platform::WakeServer::wakeRequested, &window, bringBack);
}

} // namespace qmain

namespace qmain {
namespace {

// A start that must not go on: the reason in the log and in one message the user sees, in the language chosen
// in the settings; the exit code is 1.
int refuseStart(const QString& dataDir, const std::function<QString()>& message)
{
    Lang::setLanguage(agentmode::storedUiLanguage(dataDir + QStringLiteral("/settings.json")));
    const QString text = message();
    qWarning().noquote() << "start refused, the window is not opened; the user is told:" << text;
    ktr::dialogs::information(nullptr, Lang::tr("青岚舟面板"), text, ktr::dialogs::CardKind::Error);
    return 1;
}

// The names the per-user data folder is derived from, and what every run but the agent's needs before it starts.
void prepareApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("KestrunePanel"));
    QGuiApplication::setApplicationDisplayName(Lang::tr("青岚舟面板"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    // The agent never draws text; everything else about to start does.
    if (!QCoreApplication::arguments().contains(QStringLiteral("--agent")))
        theme::warmUpUiFonts();
    msgdialog::installMessageCards();
    // The settings dialog opens the log viewer through this seam, so settings need not know the support folder.
    SettingsDialog::setLogViewerRunner(
        [](const QString& dataDir, QWidget* parent) { LogViewerDialog::showFor(parent, dataDir); });
}

// The diagnostic runs, which may overlap a running panel: their exit code, or nothing when none was asked for.
// They take no lock, so nothing is left to decide before their lines reach the log.
std::optional<int> runDiagnostics(const QStringList& args)
{
    const QString iconProbe = QStringLiteral("--icon-probe=");
    const QString uiPreview = QStringLiteral("--ui-preview=");
    for (const QString& a : args) {
        if (a.startsWith(iconProbe)) {
            logging::settle();
            diagnosticruns::startIconProbe(a.mid(iconProbe.size()));
            return 0;
        }
    }
    for (const QString& a : args) {
        if (a.startsWith(uiPreview)) {
            logging::settle();
            return diagnosticruns::startUiPreview(a.mid(uiPreview.size()));
        }
    }
    return std::nullopt;
}

// One panel or agent per user, and never two on one data folder: where no lock shows the folder free, nothing
// starts. The exit code of a start that ends here, or nothing when it goes on.
std::optional<int> takeLocks(const QString& dataDir, int unwritable, bool agentMode)
{
    // Nothing of a RunUnsaved reaches the data folder from here on, not even once it can be written: its log goes
    // to the standard error, a crash record to the runtime folder.
    switch (instanceguard::decideDataFolder(singleInstanceLock(), dataFolderLock(), dataDir, unwritable)) {
    case StartGuard::Run:
    case StartGuard::RunUnsaved:
        return std::nullopt;
    case StartGuard::HandOver:
        return secondinstance::runSecondInstance(agentMode);
    case StartGuard::DataFolderHeld:
        if (agentMode) {
            qInfo().noquote() << "agent mode: the data folder is held by another process, exit";
            return 0;
        }
        if (secondinstance::handOverToHolder(secondinstance::defaultHandOver()))
            return 0;
        return refuseStart(dataDir,
                           [&dataDir] { return instanceguard::dataFolderHeldMessage(dataDir, singleInstanceLock()); });
    case StartGuard::NoLock:
        // Nobody may be there to close a card for an agent (a session's autostart): the log says why.
        if (agentMode) {
            qWarning().noquote() << "agent mode: start refused, the data folder's lock could not be taken, exit 1";
            return 1;
        }
        return refuseStart(dataDir,
                           [] { return instanceguard::noLockMessage(singleInstanceLock(), dataFolderLock()); });
    }
    return 1;
}

// The panel's run, from a restore left unfinished to the hard exit.
[[noreturn]] void runPanel(QApplication& app, const QString& dataDir, int unwritable)
{
    // A restore cut short leaves its rollback folder: the user decides what becomes of it before the data is
    // read, asked in the language chosen in the settings (never in a run that keeps the data folder unwritten).
    if (datadir::mayWriteDataFolder() && !BackupEngine::findLeftoverRollback(dataDir, nullptr).isEmpty()) {
        Lang::setLanguage(agentmode::storedUiLanguage(dataDir + QStringLiteral("/settings.json")));
        rollbackprompt::offerLeftoverRollback(nullptr, dataDir);
    }
    // The session bus Qt's accessibility bridge waits for at the first show is connected meanwhile.
    ktr::platform::connectSessionBusAhead();
    // The install path is written once the window has painted, and is on the disk before the process ends.
    InstallPathWrite installPath;
    // Qt's own texts and the titles follow the language, from the one the window loads with its settings on
    // (before any native window exists, so every title is made in it).
    ktr::followUiLanguage();
    MainWindow window;
    centreOnCursorScreen(&window, 1920, 1080);
    window.show();
    window.raise();
    window.activateWindow();

    // The sockets a later start or the agent reaches this panel by wait for the first frame, which does not
    // need them (a second start retries its wake meanwhile). A data folder that can't be written is told once.
    window.afterFirstPaint([&window, &installPath, unwritable, dataDir] {
        listenForOtherStarts(window);
        installPath.start();
        if (unwritable != 0)
            QTimer::singleShot(0, &window, [&window, unwritable, dataDir] {
                ktr::dialogs::information(&window, Lang::tr("青岚舟面板"),
                                          datadir::dataDirWriteProblemText(dataDir, unwritable),
                                          ktr::dialogs::CardKind::Warning);
            });
    });

    // Shown: the self-heal a little later, the quit handler at the end of the loop.
    qInfo().noquote() << "main window shown, entering event loop";
    qInfo().noquote() << "startup state: opacity" << window.windowOpacity() << "geo" << window.geometry() << "visible"
                      << (window.isVisible() ? "true" : "false");
    QTimer::singleShot(1200, &window, [&window] { startupSelfHeal(&window); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window, &installPath] {
        onAboutToQuit(window);
        installPath.finish();
    });

    // No destructor runs after the event loop: everything that persists was saved on aboutToQuit.
    const int code = QApplication::exec();
    qInfo().noquote() << "event loop exited, code" << code;
    joinTempCleanupThread();
    installPath.finish();
    iconcache::dropQueuedIconSnapshots();
    instanceguard::releaseInstanceLocks(singleInstanceLock(), dataFolderLock());
    ktr::platform::hardExit(code);
}

} // namespace

int qMain(int argc, char** argv)
{
    // "--help", "--version" and an unknown option are answered on the terminal before anything else: no
    // display, no data folder, no log.
    if (const int code = commandline::answerAndExit(argc, argv); code >= 0)
        return code;

    // Environment and scaling, before the application object exists.
    ktr::platform::setUpHeap();
    ktr::platform::cleanQtEnvironment();
    // Without its X display the application object would abort the process with a core dump: said in one line
    // instead.
    ktr::platform::DisplayCheck display;
    if (const std::optional<int> code = commandline::refuseWithoutDisplay(argc, argv, &display))
        return *code;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);

    // The application and its names (the per-user data folder is derived from them).
    QApplication app(argc, argv);
    display.held.reset(); // Qt holds a connection of its own now
    prepareApplication();

    // From here on every message goes to the log, held in memory until the start knows whether this run may write
    // its data folder: nothing is written there before (not even the folder of the day's log).
    const QString dataDir = datadir::appDataDir();
    logging::holdLines();
    logging::installLogging(dataDir);
    const QStringList args = QCoreApplication::arguments();
    qInfo().noquote() << "startup:" << panelVersionString() << "args:" << args.join(QLatin1Char(' '));

    // The run chosen on the command line.
    const bool agentMode = args.contains(QStringLiteral("--agent"));
    if (const std::optional<int> code = runDiagnostics(args))
        return *code;

    // Crash recording covers the panel and the agent: beside the runtime files until the data folder is decided.
    ktr::platform::ensureCrashDir(QString());
    ktr::platform::installCrashHandler();

    // A data folder that can't be written is told once at start, not at the first edit that fails to save; one
    // that can't take a file at all runs without a lock of its own, and this run never writes it.
    const int unwritable = datadir::dataDirWriteError(dataDir);
    if (const std::optional<int> code = takeLocks(dataDir, unwritable, agentMode))
        return *code;

    // Session end, kill and Ctrl+C quit the event loop, so the quit handler saves state.
    ktr::platform::QuitSignalWatcher::install();
    // The X server going away (the end of the session) ends the run as its own quit does, with no destructor run.
    ktr::platform::endAtDisplayLoss(
        [] { instanceguard::releaseInstanceLocks(singleInstanceLock(), dataFolderLock()); });

    // Temporary leftovers of earlier runs are removed beside the start.
    startTempCleanupThread();

    // The agent runs without a window.
    //     It joins the cleanup thread and ends the process itself with the loop's code (2 when its socket
    //     can't be served); the end of the process frees the lock.
    if (agentMode)
        return agentmode::runAgentMode(app);
    runPanel(app, dataDir, unwritable);
}

} // namespace qmain
