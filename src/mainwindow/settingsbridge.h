#pragma once

#include "model/configstore.h"
#include "model/panelmodel.h"
#include "settings/settingsactions.h"
#include "ui/appsettings.h"
#include "ui/toast.h"

#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class BackupJobs;
class LockController;
class ProgramMaintenance;
class SettingsDialog;
class WindowFiles;
class WindowStateController;

// The window's side of the settings dialog: it opens the dialog beside the panel with what it runs, keeps it
// in step with the panel while it is open, takes the edited record when it closes, and does the backup file
// of the panel's own data (export, import) and the reloads after an import or a restored snapshot.
class SettingsBridge : public QObject, public SettingsActions
{
    Q_OBJECT
public:
    // Everything the settings dialog is built from, in its constructor's order. Tests replace the
    // construction to call the actions the dialog was given.
    struct DialogArgs
    {
        AppSettings* settings = nullptr;
        QString dataDir;
        SettingsActions* actions = nullptr; // the bridge itself
        const QList<Group>* groups = nullptr;
    };
    using DialogFactory = std::function<SettingsDialog*(const DialogArgs&)>;

    // What the bridge needs of the window.
    struct Host
    {
        QWidget* window = nullptr; // the dialog's owner and the place it is put beside
        AppSettings* settings = nullptr;
        PanelModel* model = nullptr;
        WindowFiles* files = nullptr;
        // The controllers the dialog's actions and the reloads call. A test leaves null what it does not reach.
        LockController* lock = nullptr;               // lock background, protection, a restore's guard
        WindowStateController* windowState = nullptr; // summon hotkey, autostart
        ProgramMaintenance* maintenance = nullptr;    // uninstall, factory reset
        BackupJobs* backupJobs = nullptr;             // the dialog's backups, a restore's layout

        // The callbacks left are kept because a test puts its own in their place: tst_settingsbridge builds
        // the bridge without a window or its controllers. Beside each, what the window fills it with.
        // Its row "locked panel" keeps the dialog shut with a flag: the interface lock (LockController::blocks).
        std::function<bool()> locked;
        std::function<void(const QString& text, Toast::Kind kind)> toast; // MainWindow::showToast; a no-op there
        // Watched for the channel the dialog's update check asks for: ProgramMaintenance::checkForUpdates.
        std::function<void(bool beta)> checkUpdate;
        // Counted on an import: LockController::guardImport keeps the local protection; its card opens over
        // `over`, the window the import was asked from.
        std::function<void(AppSettings& imported, QWidget* over)> guardImport;
        // The window's steps of the reloads, recorded in their order by the test.
        std::function<void(const AppSettings& edited)> preview; // MainWindow::applyAppearance
        std::function<void()> applySettings;                    // MainWindow::applySettings
        std::function<void()> settingsReloaded;                 // LockController::settingsReloaded
        std::function<void()> refreshLockButtons;               // LockController::refreshButtons
        std::function<void()> loadAuth;                         // SessionController::load
        std::function<void()> refreshGridIcons;                 // MainWindow::refreshGridIcons
        std::function<void()> repaintPanels;                    // MainWindow::repaintPanels

        // The window's own steps on its grid and icon queue, which no controller owns (and which are made
        // after the bridge): MainWindow::reloadAllIcons and MainWindow::onIconsChanged.
        std::function<void()> clearIconCache;
        std::function<void()> iconsChanged;
    };

    explicit SettingsBridge(Host host, QObject* parent = nullptr);

    void setDialogFactory(DialogFactory factory) { m_factory = std::move(factory); }
    SettingsDialog* dialog() const;

    // Opens the settings dialog beside the window, or raises the open one; a locked panel asks to unlock.
    void open();
    // An open dialog previews its whole copy: it hears of what the panel changed meanwhile.
    void followPanel();
    // The dialog's lists are made again once the current event is done (once however often asked), when it
    // is on show.
    void refreshShownDialogSoon();

    // What the dialog's edits and buttons run (SettingsActions).
    void previewSettings(const AppSettings& edited) override;
    void clearIconCache() override;
    // The panel's own data as one backup file, and back (both ask for the file first).
    void exportUserData() override;
    void importUserData() override;
    // On the channel the open dialog shows, else the saved one.
    void checkForUpdates() override;
    void exportLogs() override;
    void uninstall(bool removeAll) override;
    void factoryReset() override;
    bool editPanelItem(int group, int item, const std::function<void(Item&)>& edit) override;
    void iconsChanged() override;
    void lockBackgroundChosen(const QString& path) override;
    void protectionCommitted(const QString& passwordHash, const QMap<QString, QString>& obfuscateMap) override;
    // The backup page's backups, run by the window's BackupJobs (none in a test that leaves it null).
    BackupStart startBackup(const BackupJobs::Job& job) override;
    void cancelBackup() override;
    QString defaultBackupDir() const override;
    QList<BackupEngine::SnapshotInfo> backupSnapshots(const QString& folder) const override;
    void removeStaleBackupParts(const QString& folder, int maxAgeSecs) override;
    bool isBackupDirBlockedByFile(const QString& folder) const override;
    // Re-reads the layout and the settings after a snapshot was restored; the protection stays as it was unless
    // the current password is given.
    void reloadUserData();

    // Top left corner for a dialog of `size` beside the window frame `frame`, inside `available`: right of
    // it, left of it or below it, whichever covers the window least (the earlier one on a tie).
    static QPoint dialogPosition(const QRect& available, const QRect& frame, const QSize& size);
    // Whether an update check asked for in the settings dialog looks at the beta channel: the dialog's
    // edited channel when one is open and set (not negative), otherwise the saved channel.
    static bool updateCheckIsBeta(bool dialogOpen, int editedChannel, int savedChannel);

signals:
    // The model holds the layout read anew after an import or a restored snapshot.
    void layoutReloaded();

private:
    DialogArgs dialogArgs();
    QString dataDir() const;
    // The opened dialog becomes the backups' viewer: their progress and ends go to its backup page.
    void showBackupsIn(SettingsDialog* dialog);
    void finished(int result, const QString& hotkeyBefore, bool autoClassifyBefore);
    void scheduleRefresh();
    void reloadAfterImport();
    // What an import and a restore both do once the files are replaced: the panel's groups emptied and the
    // layout read anew (`readAhead` when a restore's worker has read it already, the default layout when there
    // is none), `layoutTaken`, the settings read anew (`settingsTaken` is given the ones of before), the
    // language they name put in force, and the window told. Each caller applies the settings after it.
    void reloadFiles(std::shared_ptr<const ConfigStore::LayoutRead> readAhead, const std::function<void()>& layoutTaken,
                     const std::function<void(const AppSettings& before)>& settingsTaken);
    void applyReloadedLanguage(int languageBefore);

    Host m_host;
    QPointer<SettingsDialog> m_dialog;
    DialogFactory m_factory;
    bool m_refreshPending = false;
};
