/*
 * Gives tests a SettingsActions in which every override ignores its arguments and either does
 * nothing or returns a neutral answer: false, an empty value, or NoController.
 */
#pragma once

#include "settings/settingsactions.h"

namespace ktr::test {

// A settings dialog's actions that do nothing and list no snapshot: a test's fake overrides the ones it drives.
class QuietActions : public SettingsActions
{
public:
    void previewSettings(const AppSettings&) override {}
    void clearIconCache() override {}
    void exportUserData() override {}
    void importUserData() override {}
    void checkForUpdates() override {}
    void exportLogs() override {}
    void uninstall(bool) override {}
    void factoryReset() override {}
    // Never calls the edit function and answers false, so no panel item is changed.
    bool editPanelItem(int, int, const std::function<void(Item&)>&) override { return false; }
    void iconsChanged() override {}
    void lockBackgroundChosen(const QString&) override {}
    void protectionCommitted(const QString&, const QMap<QString, QString>&) override {}
    // Answers NoController for any job, and never reads the job.
    BackupStart startBackup(const BackupJobs::Job&) override { return BackupStart::NoController; }
    void cancelBackup() override {}
    QString defaultBackupDir() const override { return {}; }
    QList<BackupEngine::SnapshotInfo> backupSnapshots(const QString&) const override { return {}; }
    void removeStaleBackupParts(const QString&, int) override {}
    // No folder ever counts as blocked by a file.
    bool isBackupDirBlockedByFile(const QString&) const override { return false; }
};

} // namespace ktr::test
