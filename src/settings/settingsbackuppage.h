#pragma once

#include "settings/backupprogressdialog.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspage.h"

#include <QDateTime>
#include <QPointer>
#include <QRect>

namespace ktr::platform {
class Clock;
}

// The backup and restore page of the settings dialog: the automatic backup's settings, the list of snapshots with
// create, export, refresh, restore and delete, and the operations a person starts there. The controller that runs
// them outlives the dialog; the page shows their progress and outcome while the dialog is open.
class SettingsBackupPage : public SettingsPage
{
    Q_OBJECT

public:
    // One snapshot file of the list.
    struct SnapshotRow
    {
        QString path;
        QString name;
        QDateTime time;
        qint64 size = 0;
        bool preRestore = false;
    };

    SettingsBackupPage(SettingsPageHost& host, QWidget* parent)
        : SettingsPage(host, settingspageid::Page::Backup, parent)
    {
    }
    // A running backup, restore or export is asked to stop; its controller reports how it ended.
    ~SettingsBackupPage() override;

    // Operations (settingsbackuppage_run.cpp), run through the dialog's actions.
    // Starts operation op behind the progress card; a request while one runs is refused with a notice and brings
    // the progress card back.
    void runBackupOp(BackupJobs::Op op, const QString& first, const QString& second);
    // The running operation's progress and its end, as the actions hand them back while the dialog is open.
    void onBackupProgress(int percent, const QString& text);
    void onBackupFinished(const BackupJobs::Result& result, BackupJobs::Op op, const QString& backupDir);
    BackupProgressDialog* progressCard() const { return m_progressCard; }

    // The page (settingsbackuppage.cpp).
    // The last successful automatic backup, as the page shows it.
    QString lastAutoBackupText() const;
    QString effectiveBackupDir() const;
    // Lists the backup folder again (at most every 1.5 s unless forced) and rebuilds the summary.
    void backupSummaryText(bool force);
    const QList<SnapshotRow>& snapshotRows() const { return m_snapshots; }
    QString backupSummary() const { return m_backupSummary; }
    // After the backup folder changed away from one that holds snapshots: that folder and how many it held,
    // named under the summary, since the list now shows the new folder's alone. Empty otherwise.
    QString oldBackupDir() const { return m_oldBackupDir; }
    // The line under the summary without its folder ("" when there is no note), in the language of the moment.
    QString oldBackupNoteLead() const;
    // Where that line is drawn, in window coordinates; null without a note.
    QRect oldBackupNoteRect() const;
    void confirmRestore(const SnapshotRow& row);
    // The clock of the list's throttle (null: the system clock).
    void setClock(ktr::platform::Clock* clock) { m_clock = clock; }

protected:
    int layoutContent(QList<Area>& areas) override;
    void paintContent(QPainter& p, const DialogPalette& pal) override;
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;

private:
    int rowCount() const;
    // The page's own buttons: the folder, the list's buttons.
    bool runButton(settingsids::Action action);
    // A snapshot's restore (column 0) or delete (1).
    void runRow(const settingsids::Element& cell);
    // Sets the edited backup folder ("" for the default), remembering the folder left when it holds snapshots.
    void changeBackupDir(const QString& edited);
    // The snapshots of a folder as the dialog's actions list them (none without actions).
    QList<BackupEngine::SnapshotInfo> snapshotsOf(const QString& folder) const;
    // The menu of the interval or of the number of snapshots kept.
    void showMenu(int AppSettings::*member, const QPoint& globalPos);
    void paintAutoBackupCard(QPainter& p, const DialogPalette& pal) const;
    void paintSnapshotCard(QPainter& p, const DialogPalette& pal) const;

    QPointer<BackupProgressDialog> m_progressCard;
    QList<SnapshotRow> m_snapshots;
    qint64 m_snapshotBytes = 0;
    QString m_backupSummary;
    QString m_oldBackupDir;
    int m_oldBackupCount = 0;
    qint64 m_lastListMs = 0;
    ktr::platform::Clock* m_clock = nullptr;
    struct Layout
    {
        int width = 0;     // the card width A
        int top = 0;       // T
        int secondTop = 0; // U
        QRect card1;
        QRect card2;
        QRect pathBox;
        QRect summary;
        QRect oldFolderNote; // null without a note
        QRect empty;
        QList<QRect> rows;
    };
    Layout m_layout;
};
