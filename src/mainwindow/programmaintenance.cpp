/*
 * Runs the update check, the uninstall and the factory reset for the main window, reaching the
 * window only through the Host callbacks it was given. The constructor hands the UpdateChecker
 * seams that route toasts, the exit preparation and the hard exit back through this object, so the
 * updater and the factory reset share one stop-then-exit path. Uninstall ends with the normal
 * close and quit; the factory reset stops the network and the screen monitor and exits at once
 * without saving.
 */
#include "mainwindow/programmaintenance.h"

#include "market/selfremoval.h"
#include "market/updatechecker.h"
#include "platform/process.h"
#include "recorder/screenmonitor.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QCoreApplication>
#include <QDebug>

// m_hardExit defaults to the platform's hard exit; the updater's seam looks it up at call time, so
// replacing the member changes both exit paths.
ProgramMaintenance::ProgramMaintenance(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_updates(new UpdateChecker(this)),
      m_hardExit([](int code) { ktr::platform::hardExit(code); })
{
    UpdateChecker::Seams seams;
    seams.toast = [this](const QString& text, Toast::Kind kind) { m_host.toast(text, kind); };
    seams.prepareExit = [this] { prepareHardExit(); };
    seams.hardExit = [this](int code) { m_hardExit(code); };
    seams.cardParent = m_host.window;
    seams.network = m_host.network;
    m_updates->setSeams(std::move(seams));
}

void ProgramMaintenance::checkForUpdates(bool beta, bool manual)
{
    m_updates->check(beta, manual);
}

// Runs before each hard exit here and from the updater's prepareExit seam: the window's network
// work first, then the screen monitor.
void ProgramMaintenance::prepareHardExit()
{
    m_host.stopAll();
    ScreenMonitor::instance()->stop();
}

void ProgramMaintenance::uninstallProgram(bool removeAll)
{
    const selfremoval::Env env = selfremoval::Env::system();
    QString text = removeAll
                       ? Lang::tr("完全卸载将删除程序与全部分组、设置、日志等数据，且不可恢复。\n确定要继续吗？")
                       : Lang::tr("卸载程序，但保留你的分组、设置等全部数据；重新安装后自动恢复。\n确定要继续吗？");
    // A copy that was not installed may lie among the user's own files: only the program itself goes.
    if (!selfremoval::programFilesOf(env).installed)
        text += QStringLiteral("\n\n") +
                Lang::tr("程序不在安装目录中：只删除程序文件本身，所在文件夹中的其他文件保持不动。");
    // Any answer but Yes, including dismissing the question, leaves everything as it was.
    if (ktr::dialogs::question(m_host.window, removeAll ? Lang::tr("完全卸载") : Lang::tr("保留配置卸载"), text) !=
        ktr::dialogs::Answer::Yes)
        return;
    qInfo().noquote() << "uninstall requested:" << (removeAll ? "full" : "keep-config");
    QString message;
    // On failure selfremoval's message is translated and shown, and the program keeps running.
    if (!selfremoval::startUninstall(removeAll, env, &message)) {
        m_host.toast(Lang::tr(message), Toast::Error);
        return;
    }
    // The normal shutdown: it stops the recorder and saves settings and layout, which a keep-config
    // uninstall leaves for a later installation.
    m_host.closeForQuit();
    QCoreApplication::quit();
}

void ProgramMaintenance::factoryReset()
{
    // Asked over the settings dialog when it is visible, otherwise over the window.
    if (ktr::dialogs::question(m_host.questionParent(), Lang::tr("完全初始化"),
                               Lang::tr("完全初始化将删除全部分组、设置、日志、缓存、备份、账号与授权信息，程序会自动重"
                                        "启并回到首次安装状态。此操作不可恢复。\n确定要继续吗？")) !=
        ktr::dialogs::Answer::Yes)
        return;
    const selfremoval::Env env = selfremoval::Env::system();
    qInfo().noquote() << "factory reset requested, data dir:" << env.dataDir;
    QString message;
    QString script;
    if (!selfremoval::startFactoryReset(env, &message, &script)) {
        m_host.toast(Lang::tr(message), Toast::Error);
        return;
    }
    qInfo().noquote() << "factory reset script launched, hard-exiting:" << script;
    // Nothing is saved: the data folder is about to be emptied.
    prepareHardExit();
    // Runs pending events, excluding user input so no click can start new work, before the process
    // ends with code 0.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_hardExit(0);
}
