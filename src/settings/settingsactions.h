#pragma once

#include "backup/backupengine.h" // SnapshotInfo
#include "backup/backupjobs.h"   // Job, Result

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

struct AppSettings;
struct Item;

// What the settings dialog asks of the program outside it: previewing its edited copy on the panel and the
// actions of its buttons that reach beyond the dialog. The main window's side implements it
// (`SettingsBridge`); a test hands in a fake that records the calls. The dialog does not own it, and a dialog
// given none runs none of these (its "clear icon cache" then claims nothing was cleared, its backup page lists no
// snapshot and starts no backup).
class SettingsActions
{
public:
    virtual ~SettingsActions() = default;

    // An edit of the dialog's copy (or Cancel's return to the saved record): the panel shows `edited`
    // without saving it.
    virtual void previewSettings(const AppSettings& edited) = 0;
    // Empties the icon caches and loads every icon of the panel again.
    virtual void clearIconCache() = 0;
    // The panel's own data as one backup file, and back: each asks for the file first.
    virtual void exportUserData() = 0;
    virtual void importUserData() = 0;
    // Looks for a newer version on the channel the dialog shows, and says so when there is none.
    virtual void checkForUpdates() = 0;
    // Packs the log files into one archive the user chooses.
    virtual void exportLogs() = 0;
    // Asks, then removes the program; `removeAll` takes the user's data with it.
    virtual void uninstall(bool removeAll) = 0;
    // Asks, then puts the program back as on its first start.
    virtual void factoryReset() = 0;
    // The icon management page's edit of one item of the panel's model, at `item` in group `group` of the list
    // the dialog shows, made through the model; false when there is no such item. The model sends no change for
    // it: iconsChanged, which follows, saves and shows it.
    virtual bool editPanelItem(int group, int item, const std::function<void(Item&)>& edit) = 0;
    // The icon management page changed items' icons or names in the panel's model: save and show them.
    virtual void iconsChanged() = 0;
    // The lock screen's background picture was chosen (empty: the built-in one).
    virtual void lockBackgroundChosen(const QString& path) = 0;
    // The protection page's password and obfuscation rules were confirmed: the lock takes them at once.
    virtual void protectionCommitted(const QString& passwordHash, const QMap<QString, QString>& obfuscateMap) = 0;

    // The backups a person starts on the backup page (create, restore, export) run in the program's backup
    // controller, which outlives the dialog and runs one at a time. Their way back: whoever implements these hands
    // the open dialog's backup page each step (SettingsBackupPage::onBackupProgress) and each end
    // (SettingsBackupPage::onBackupFinished), also the end of one started by a dialog closed since.
    enum class BackupStart {
        Started,
        Busy,        // one runs already: nothing started
        NoController // nothing runs backups here: nothing started
    };
    virtual BackupStart startBackup(const BackupJobs::Job& job) = 0;
    // Asks the running backup, if any, to stop; its end comes back as above.
    virtual void cancelBackup() = 0;
    // The snapshot folder when the settings name none: the one of the data folder the dialog edits.
    virtual QString defaultBackupDir() const = 0;
    // The snapshots of `folder`, newest first; listing creates nothing.
    virtual QList<BackupEngine::SnapshotInfo> backupSnapshots(const QString& folder) const = 0;
    // Removes the partial snapshot files of `folder` whose writer is proven gone, and those at least `maxAgeSecs`
    // old whose writer can't be told.
    virtual void removeStaleBackupParts(const QString& folder, int maxAgeSecs) = 0;
    // Whether the snapshot folder `folder` is, or lies below, a regular file, so that no snapshot can be made there
    // until the user names another.
    virtual bool isBackupDirBlockedByFile(const QString& folder) const = 0;
};
