#include "mainwindow/settingsbridge.h"

#include "backup/backupengine.h"
#include "backup/backupjobs.h"
#include "backup/backupscheduler.h"

#include "lock/lockcontroller.h"
#include "lock/protectionrules.h"
#include "mainwindow/programmaintenance.h"
#include "mainwindow/summonhotkey.h"
#include "mainwindow/windowfiles.h"
#include "mainwindow/windowstatecontroller.h"
#include "model/settingsfile.h"
#include "model/userdatatransfer.h"
#include "settings/settingsbackuppage.h"
#include "settings/settingsdialog.h"
#include "support/logexport.h"
#include "ui/datadir.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace {

// The window the file chooser and the question of an export or import belong to: the settings dialog they
// are asked from when it is open, so closing them hands the focus back to it and does not bring the panel
// up over it.
QWidget* transferCardOwner(QWidget* panel, QWidget* settingsDialog)
{
    return settingsDialog && settingsDialog->isVisible() ? settingsDialog : panel;
}

} // namespace

SettingsBridge::SettingsBridge(Host host, QObject* parent) : QObject(parent), m_host(std::move(host))
{
}

SettingsDialog* SettingsBridge::dialog() const
{
    return m_dialog.data();
}

// ---- user data export and import ------------------------------------------------------------------------

void SettingsBridge::exportUserData()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString target = ktr::dialogs::saveFile(
        transferCardOwner(m_host.window, m_dialog), userdatatransfer::exportDialogCaption(),
        userdatatransfer::suggestedBackupPath(desktop, QDate::currentDate()), userdatatransfer::backupFileFilter());
    if (target.isEmpty())
        return;
    if (!writegate::allows(target)) {
        m_host.toast(datadir::keptUnwrittenText(), Toast::Error);
        return;
    }
    m_host.files->finishLayoutSaves(); // the export copies the file: it must hold the last change
    const ExportOutcome outcome = userdatatransfer::exportUserData(
        target, userdatatransfer::userDataPaths(m_host.files->store()), QDateTime::currentDateTime());
    m_host.toast(outcome.message, outcome.toastKind);
}

void SettingsBridge::importUserData()
{
    // An import replaces the data folder's files: a run that keeps the folder unwritten says so before anything.
    if (!datadir::mayWriteDataFolder()) {
        m_host.toast(datadir::keptUnwrittenText(), Toast::Error);
        return;
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QWidget* owner = transferCardOwner(m_host.window, m_dialog);
    const QString source = ktr::dialogs::openFile(owner, userdatatransfer::importDialogCaption(), desktop,
                                                  userdatatransfer::backupFileFilter());
    if (source.isEmpty())
        return;
    m_host.files->finishLayoutSaves(); // no earlier save may land over the imported file
    ImportHooks hooks;
    hooks.confirm = [owner = QPointer<QWidget>(owner), window = m_host.window] {
        return ktr::dialogs::question(owner ? owner.data() : window, userdatatransfer::importQuestionTitle(),
                                      userdatatransfer::importQuestionText()) == ktr::dialogs::Answer::Yes;
    };
    hooks.reload = [this] { reloadAfterImport(); };
    hooks.guardSettings = [this, owner = QPointer<QWidget>(owner)](AppSettings& imported) {
        m_host.guardImport(imported, owner.data());
    };
    const ImportOutcome outcome = userdatatransfer::importUserData(
        source, userdatatransfer::userDataPaths(m_host.files->store()), *m_host.settings, hooks);
    // The import is usually started from the settings dialog: its copy still holds the settings of before,
    // and its OK would write them straight back over the imported ones.
    if (outcome.status == ImportOutcome::Status::Imported && m_dialog)
        m_dialog->setEditedSettings(*m_host.settings);
    if (!outcome.message.isEmpty())
        m_host.toast(outcome.message, outcome.toastKind);
}

void SettingsBridge::reloadAfterImport()
{
    reloadFiles(nullptr, {}, {});
    m_host.applySettings();
    m_host.refreshLockButtons();
    m_host.loadAuth(); // hands the imported session to the market, the chat and the pollers
    m_host.model->setCurrentGroup(0);
    m_host.refreshGridIcons();
    m_host.repaintPanels();
}

void SettingsBridge::reloadUserData()
{
    BackupJobs* jobs = m_host.backupJobs;
    const auto keepGroup = [this] {
        PanelModel& model = *m_host.model;
        if (model.currentIndex() >= model.groups().size())
            model.setCurrentGroup(0);
        m_host.refreshGridIcons();
    };
    // The backup page is not behind the protection password: a snapshot brings back everything but the
    // protection, unless the current password is given. The restore wrote the protection this computer had
    // into the restored file; the snapshot's own is what the guard weighs, and what it keeps is saved.
    const auto guardProtection = [this, jobs](const AppSettings& before) {
        bool laid = false;
        if (jobs && jobs->restoredSettings()) {
            AppSettings snapshot;
            QSize ignored;
            settingsfile::settingsFromJson(*jobs->restoredSettings(), snapshot, ignored);
            laid = protectionrules::takeProtection(snapshot, *m_host.settings);
        }
        if (m_host.lock->guardRestore(before, transferCardOwner(m_host.window, m_dialog)) || laid)
            m_host.files->saveSettings();
    };
    // After a restore its worker has read the layout already.
    reloadFiles(jobs ? jobs->restoredLayout() : nullptr, keepGroup, guardProtection);
    m_host.preview(*m_host.settings);
    m_host.refreshLockButtons();
    m_host.repaintPanels();
    if (m_dialog) {
        // The restored settings replace the dialog's copy, or its OK would undo the restore.
        m_dialog->setEditedSettings(*m_host.settings);
        if (!m_refreshPending)
            scheduleRefresh();
    }
}

void SettingsBridge::reloadFiles(std::shared_ptr<const ConfigStore::LayoutRead> readAhead,
                                 const std::function<void()>& layoutTaken,
                                 const std::function<void(const AppSettings& before)>& settingsTaken)
{
    m_host.model->replaceGroups({});
    if (!m_host.files->loadLayout(std::move(readAhead)))
        m_host.files->buildDefaultLayout();
    emit layoutReloaded();
    if (layoutTaken)
        layoutTaken();
    const int languageBefore = Lang::language();
    const AppSettings before = *m_host.settings;
    m_host.files->loadSettings();
    // Loading switched the table to the file's language. A card that asks about what was read (the restore's
    // password card) asks in the language the user is reading; the file's takes effect after it.
    Lang::setLanguage(languageBefore);
    if (settingsTaken)
        settingsTaken(before);
    applyReloadedLanguage(languageBefore);
    m_host.settingsReloaded();
}

void SettingsBridge::applyReloadedLanguage(int languageBefore)
{
    // Loading the settings already switches the table; the window and its children still show the old
    // language until they are told, so compare with the language from before the load.
    const int wanted = m_host.settings->language > 0 ? 1 : 0;
    if (wanted != Lang::language())
        Lang::setLanguage(wanted);
    if (wanted != languageBefore)
        Lang::notifyChanged();
}

// ---- settings dialog ------------------------------------------------------------------------------------

QPoint SettingsBridge::dialogPosition(const QRect& available, const QRect& frame, const QSize& size)
{
    const QRect window = frame.intersected(available);
    const int w = size.width();
    const int h = size.height();
    const auto clamped = [&](int x, int y) {
        const int maxX = available.right() - w + 1;
        const int maxY = available.bottom() - h + 1;
        x = maxX < available.left() ? available.left() : std::clamp(x, available.left(), maxX);
        y = maxY < available.top() ? available.top() : std::clamp(y, available.top(), maxY);
        return QPoint(x, y);
    };
    const std::array<QPoint, 3> candidates = {
        clamped(window.right() + 8, window.top()),
        clamped(window.left() - w - 8, window.top()),
        clamped(window.left(), window.bottom() + 8),
    };
    QPoint best = candidates[0];
    qint64 bestOverlap = -1;
    for (const QPoint& candidate : candidates) {
        const QRect overlap = QRect(candidate, size).intersected(window);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (bestOverlap < 0 || area < bestOverlap) {
            best = candidate;
            bestOverlap = area;
        }
    }
    // No side has room: the dialog covers the panel wherever it goes, and pushed against a screen edge it
    // would sit in the corner under the tray. Centred on the screen it is whole and where the eye looks.
    if (bestOverlap > 0)
        return clamped(available.left() + (available.width() - w) / 2, available.top() + (available.height() - h) / 2);
    return best;
}

void SettingsBridge::followPanel()
{
    // An open dialog previews its whole copy: it must hear of what the panel changed meanwhile.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->followPanel();
}

void SettingsBridge::refreshShownDialogSoon()
{
    if (m_dialog && m_dialog->isVisible() && !m_refreshPending)
        scheduleRefresh();
}

void SettingsBridge::scheduleRefresh()
{
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            if (m_dialog)
                m_dialog->refresh();
        },
        Qt::QueuedConnection);
}

bool SettingsBridge::updateCheckIsBeta(bool dialogOpen, int editedChannel, int savedChannel)
{
    if (dialogOpen && editedChannel >= 0)
        return editedChannel != 0;
    return savedChannel == 1;
}

SettingsBridge::DialogArgs SettingsBridge::dialogArgs()
{
    DialogArgs args;
    args.settings = m_host.settings;
    args.dataDir = dataDir();
    args.actions = this;
    args.groups = &m_host.model->groups();
    return args;
}

QString SettingsBridge::dataDir() const
{
    return QFileInfo(m_host.files->store().layoutPath()).absolutePath();
}

void SettingsBridge::showBackupsIn(SettingsDialog* dialog)
{
    BackupJobs* jobs = m_host.backupJobs;
    if (!jobs)
        return;
    jobs->setViewer(dialog);
    SettingsBackupPage* page = dialog->backupPage();
    connect(jobs, &BackupJobs::progressed, dialog,
            [page](int percent, const QString& text) { page->onBackupProgress(percent, text); });
    connect(jobs, &BackupJobs::finished, dialog,
            [page](const BackupJobs::Result& result, BackupJobs::Op op, const QString& backupDir) {
                page->onBackupFinished(result, op, backupDir);
            });
}

// ---- what the dialog runs -------------------------------------------------------------------------------

void SettingsBridge::previewSettings(const AppSettings& edited)
{
    m_host.preview(edited);
}

void SettingsBridge::clearIconCache()
{
    m_host.clearIconCache();
}

void SettingsBridge::checkForUpdates()
{
    const bool open = !m_dialog.isNull();
    const int edited = open ? m_dialog->editedSettings().updateChannel : -1;
    m_host.checkUpdate(updateCheckIsBeta(open, edited, m_host.settings->updateChannel));
}

void SettingsBridge::exportLogs()
{
    logexport::exportLogsFromWindow(m_host.window,
                                    [this](const QString& text, Toast::Kind kind) { m_host.toast(text, kind); });
}

void SettingsBridge::uninstall(bool removeAll)
{
    m_host.maintenance->uninstallProgram(removeAll);
}

void SettingsBridge::factoryReset()
{
    m_host.maintenance->factoryReset();
}

bool SettingsBridge::editPanelItem(int group, int item, const std::function<void(Item&)>& edit)
{
    // Saved and shown by iconsChanged, which the page calls after its edit: the model sends no change of its own.
    return m_host.model->editItem(group, item, edit, false);
}

void SettingsBridge::iconsChanged()
{
    m_host.iconsChanged();
}

void SettingsBridge::lockBackgroundChosen(const QString& path)
{
    m_host.lock->onLockBackgroundChosen(path);
}

void SettingsBridge::protectionCommitted(const QString& passwordHash, const QMap<QString, QString>& obfuscateMap)
{
    m_host.lock->onProtectCommitted(passwordHash, obfuscateMap);
}

SettingsActions::BackupStart SettingsBridge::startBackup(const BackupJobs::Job& job)
{
    BackupJobs* jobs = m_host.backupJobs;
    if (!jobs)
        return BackupStart::NoController;
    return jobs->start(job) ? BackupStart::Started : BackupStart::Busy;
}

void SettingsBridge::cancelBackup()
{
    if (BackupJobs* jobs = m_host.backupJobs)
        jobs->cancel();
}

QString SettingsBridge::defaultBackupDir() const
{
    return BackupEngine::backupDir(dataDir());
}

QList<BackupEngine::SnapshotInfo> SettingsBridge::backupSnapshots(const QString& folder) const
{
    return BackupEngine::listSnapshots(folder);
}

void SettingsBridge::removeStaleBackupParts(const QString& folder, int maxAgeSecs)
{
    BackupEngine::removeStaleParts(folder, maxAgeSecs);
}

bool SettingsBridge::isBackupDirBlockedByFile(const QString& folder) const
{
    return BackupScheduler::isBlockedByFile(folder);
}

void SettingsBridge::open()
{
    if (m_host.locked())
        return;
    if (m_dialog) {
        m_dialog->showNormal();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }

    const DialogArgs args = dialogArgs();
    SettingsDialog* dialog = nullptr;
    if (m_factory) {
        dialog = m_factory(args);
    } else {
        dialog = new SettingsDialog(args.settings, args.dataDir, args.actions, args.groups, nullptr);
    }
    if (!dialog)
        return;
    showBackupsIn(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // Transient for the panel (a parentless dialog is transient for a hidden window of the toolkit): the
    // window manager keeps it above the panel, also when the panel or a card of it is raised.
    QWidget* window = m_host.window;
    dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    m_dialog = dialog;

    // The dialog's hotkey editor must be able to capture the summon keys while it is open.
    m_host.windowState->unregisterSummonHotkey();

    const AppSettings& settings = *m_host.settings;
    const QString hotkeyBefore = settings.summonHotkey;
    const bool autoClassifyBefore = settings.autoClassify;
    const bool autoStartBefore = settings.autoStart;

    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The dialog sized itself for the primary screen: the panel's may be smaller.
        const QRect available = screen->availableGeometry();
        if (screen != QGuiApplication::primaryScreen())
            dialog->setFixedSize(SettingsDialog::windowSizeFor(&available));
        dialog->move(dialogPosition(available, window->frameGeometry(), dialog->size()));
    }
    connect(dialog, &QDialog::finished, this, [this, hotkeyBefore, autoClassifyBefore, autoStartBefore](int result) {
        finished(result, hotkeyBefore, autoClassifyBefore);
        // The user switched "start with the system" himself: that is written whatever the program's place.
        if (m_host.settings->autoStart != autoStartBefore)
            m_host.windowState->setAutoStart(m_host.settings->autoStart);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void SettingsBridge::finished(int result, const QString& hotkeyBefore, bool autoClassifyBefore)
{
    AppSettings& settings = *m_host.settings;
    if (result == QDialog::Accepted) {
        // The dialog has already written its copy into the record. A new hotkey the display server won't grab
        // is not kept: the previous one goes on working.
        SummonHotkey* hotkey = m_host.windowState->summonHotkey();
        if (settings.summonHotkey != hotkeyBefore && hotkey)
            settings.summonHotkey = hotkey->replaceSummonHotkey(settings.summonHotkey, hotkeyBefore);
        else
            m_host.windowState->registerSummonHotkey(false);
        m_host.files->saveSettings();
        if (!autoClassifyBefore && settings.autoClassify)
            m_host.files->syncDesktopIcons();
    } else {
        m_host.windowState->registerSummonHotkey(false);
    }
    m_host.applySettings();
    m_dialog = nullptr;
}
