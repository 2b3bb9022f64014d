// The backup page's side of the backups a person starts: the job handed to the backup controller, the
// progress card over the dialog, and the outcome shown while the dialog is open. The controller runs the
// operation and outlives the dialog, so closing the dialog needs nothing of its own.
#include "settings/settingsbackuppage.h"

#include "model/settingsfile.h"
#include "settings/backupformat.h"
#include "settings/backupprogressdialog.h"
#include "settings/settingsactions.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/msgdialog.h"

#include <QDebug>

#include <QWidget>
#include <algorithm>

namespace {

// Translated at every start, so a language switched while the dialog is open shows too.
QString operationLabel(BackupJobs::Op op)
{
    switch (op) {
    case BackupJobs::Op::Create:
        return Lang::tr("正在创建备份快照…");
    case BackupJobs::Op::Restore:
        return Lang::tr("正在还原快照…");
    case BackupJobs::Op::Export:
        return Lang::tr("正在导出备份…");
    case BackupJobs::Op::None:
        break;
    }
    return QString();
}

} // namespace

SettingsBackupPage::~SettingsBackupPage()
{
    if (SettingsActions* actions = m_host.actions())
        actions->cancelBackup();
}

void SettingsBackupPage::onBackupProgress(int percent, const QString& text)
{
    if (m_progressCard)
        m_progressCard->setProgress(percent, text);
}

void SettingsBackupPage::runBackupOp(BackupJobs::Op op, const QString& first, const QString& second)
{
    SettingsActions* actions = m_host.actions();
    const AppSettings& edited = m_host.settings();
    const AppSettings& live = m_host.panelSettings();
    BackupJobs::Job job;
    job.op = op;
    job.dataDir = m_host.dataDir();
    job.backupDir = effectiveBackupDir();
    job.first = first;
    job.second = second;
    job.keep = edited.backupRetain;
    job.unknownText = Lang::tr("未知操作");
    if (op == BackupJobs::Op::Restore) {
        // The folder whose snapshots the page lists (also one chosen but not yet confirmed with OK), and the
        // live record's last backup and recording folder: this computer's, not the snapshot's.
        job.localSettings.insert(QStringLiteral("backupDir"), edited.backupDir);
        job.localSettings.insert(QStringLiteral("backupLastAt"), live.backupLastAt);
        job.localSettings.insert(QStringLiteral("monitorDir"), live.monitorDir);
        // While a password is set, the restored file holds this computer's protection from the moment it reaches
        // the data folder: the snapshot's comes in only after the password is given, so no end of the panel
        // while that is asked leaves the protection lifted on disk.
        if (!live.protectPasswordHash.isEmpty()) {
            const QJsonObject protection = settingsfile::protectionMembers(live);
            for (auto it = protection.begin(); it != protection.end(); ++it)
                job.localSettings.insert(it.key(), it.value());
        }
    }

    const SettingsActions::BackupStart started =
        actions ? actions->startBackup(job) : SettingsActions::BackupStart::NoController;
    if (started == SettingsActions::BackupStart::NoController) {
        qWarning() << "backup operation" << int(op) << "refused: no backup controller";
        return;
    }
    if (started == SettingsActions::BackupStart::Busy) {
        // Say so instead of dropping the request, and bring back a progress card closed with Escape.
        MsgDialog::showInfoCard(window(), Lang::tr("备份与恢复"),
                                Lang::tr("已有备份、还原或导出正在进行，请等它完成后再试。"));
        if (m_progressCard) {
            m_progressCard->show();
            m_progressCard->raise();
        }
        return;
    }
    // The job's progress arrives through the event loop, so the card made now sees all of it.
    if (m_progressCard)
        m_progressCard->deleteLater();
    // The card is the dialog's child, so the actions outlive it.
    m_progressCard = new BackupProgressDialog(window(), operationLabel(op), [actions] { actions->cancelBackup(); });
    m_progressCard->show();
    update();
}

void SettingsBackupPage::onBackupFinished(const BackupJobs::Result& result, BackupJobs::Op op, const QString& backupDir)
{
    if (m_progressCard) {
        m_progressCard->hide();
        m_progressCard->deleteLater();
        m_progressCard = nullptr;
    }
    // After a restore the program has taken up the restored files and handed the dialog their record as its copy
    // (SettingsBridge::reloadUserData), so OK can't write the old values back.
    backupSummaryText(true);
    relayout();

    QWidget* dialog = window();
    const QString title = Lang::tr("备份与恢复");
    if (result.cancelled) {
        MsgDialog::showInfoCard(dialog, title, Lang::tr("已取消。"));
    } else if (result.ok) {
        const char* text = result.wasRestore              ? "已恢复快照，设置与分组布局已重新加载。"
                           : op == BackupJobs::Op::Create ? "已创建备份快照。"
                                                          : "已导出备份文件。";
        QString shown = Lang::tr(text);
        if (result.wasRestore)
            shown += Lang::tr(BackupJobs::kKeptLocalText);
        // A file left out is named here, or the user would believe the snapshot holds it.
        if (!result.warnings.isEmpty())
            shown += QLatin1Char('\n') + result.warnings.join(QLatin1Char('\n'));
        MsgDialog::showInfoCard(dialog, title, shown);
    } else {
        const BackupJobs::Op failed = result.wasRestore ? BackupJobs::Op::Restore : op;
        SettingsActions* actions = m_host.actions();
        const QString text =
            result.messageForUser
                ? result.message
                : backupformat::backupFailureText(failed, result.message, backupDir,
                                                  actions && actions->isBackupDirBlockedByFile(backupDir));
        MsgDialog card(dialog, ktr::dialogs::CardKind::Warning, title, text, {Lang::tr("确定")}, 0);
        modalcard::execCard(card);
    }
}
