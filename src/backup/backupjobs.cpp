#include "backup/backupjobs.h"

#include "backup/backupengine.h"
#include "backup/backupscheduler.h"
#include "backup/futurewait.h"
#include "ui/background.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

namespace {

BackupJobs::Executor& executorSlot()
{
    static BackupJobs::Executor executor;
    return executor;
}

// The engine's progress of one step, placed into lo..hi of the whole operation.
BackupEngine::Progress stepProgress(const BackupJobs::Job& job, int lo, int hi, bool ranged)
{
    if (!job.progress)
        return {};
    return [report = job.progress, lo, hi, ranged](int percent, const QString& text) {
        report(ranged ? backupjobs::rangedProgress(lo, hi, percent) : percent, text);
    };
}

// A snapshot that failed in a backup folder below a regular file is worded by the settings dialog, which names
// the folder; every other failure's text is the engine's sentence as it stands.
bool dialogNamesTheFolder(const BackupJobs::Job& job)
{
    return BackupScheduler::isBlockedByFile(job.backupDir);
}

} // namespace

namespace backupjobs {

int rangedProgress(int lo, int hi, int p)
{
    return lo + std::clamp(p, 0, 100) * (hi - lo) / 100;
}

} // namespace backupjobs

BackupJobs::BackupJobs(QObject* parent) : QObject(parent)
{
}

BackupJobs::~BackupJobs()
{
    // The watcher goes with this object: a job still running finishes unheard, asked to stop.
    cancel();
}

BackupJobs::Executor BackupJobs::setExecutor(Executor executor)
{
    Executor previous = std::move(executorSlot());
    executorSlot() = std::move(executor);
    return previous;
}

bool BackupJobs::start(Job job)
{
    if (m_running) {
        qInfo().noquote() << "backup operation" << int(job.op) << "refused: operation" << int(m_op) << "still running";
        return false;
    }
    m_running = true;
    m_op = job.op;
    m_runDir = job.backupDir;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    job.cancel = m_cancel;
    // Progress reaches the GUI thread while this object lives.
    QPointer<BackupJobs> self(this);
    job.progress = [self](int percent, const QString& text) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, percent, text] {
                if (self)
                    Q_EMIT self->progressed(percent, text);
            },
            Qt::QueuedConnection);
    };
    const Executor executor = executorSlot() ? executorSlot() : Executor(&BackupJobs::execute);
    m_future = ktr::runHeavyInBackground(
        this, [executor, job] { return executor(job); }, [this](const Result& result) { onDone(result); });
    return true;
}

void BackupJobs::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void BackupJobs::cancelAndWait(int budgetMs)
{
    cancel();
    if (!m_running)
        return;
    if (!ktr::waitFinished(m_future, budgetMs))
        qWarning("settings backup worker still running on exit; cancel requested");
}

void BackupJobs::onDone(const Result& result)
{
    const Op op = m_op;
    const QString dir = m_runDir;
    m_running = false;
    m_cancel.reset();
    // The restored files are on disk: the main window takes them up first, so it never saves its old state
    // over them, and the viewer then shows what it has reloaded.
    if (result.wasRestore && result.ok) {
        m_restoredLayout = result.layout;
        m_restoredSettings = result.snapshotSettings;
        Q_EMIT snapshotRestored();
        m_restoredLayout.reset();
        m_restoredSettings.reset();
    }
    const bool viewerGone = m_viewer.isNull();
    Q_EMIT finished(result, op, dir);
    if (!viewerGone)
        return;
    bool failed = false;
    const QString text = panelOutcome(result, op, &failed);
    qInfo().noquote() << "backup operation" << int(op) << "ended after its dialog closed:"
                      << (result.cancelled ? "cancelled"
                          : result.ok      ? "ok"
                                           : "failed")
                      << result.message;
    Q_EMIT outcomeForPanel(text, failed);
}

QString BackupJobs::panelOutcome(const Result& result, Op op, bool* failed)
{
    const QString name = Lang::tr(result.wasRestore ? "还原" : op == Op::Create ? "立即备份" : "导出备份");
    bool bad = true;
    QString text;
    if (result.cancelled) {
        text = Lang::tr("设置窗口已关闭，「%1」已取消。").arg(name);
    } else if (result.ok) {
        bad = false;
        text = Lang::tr(result.wasRestore  ? "已恢复快照，设置与分组布局已重新加载。"
                        : op == Op::Create ? "已创建备份快照。"
                                           : "已导出备份文件。");
        if (result.wasRestore)
            text += Lang::tr(kKeptLocalText);
    } else {
        const QString why = result.message.isEmpty() ? Lang::tr("操作失败，请稍后重试。") : result.message;
        text = Lang::tr("「%1」失败：%2").arg(name, why);
    }
    if (failed)
        *failed = bad;
    return text;
}

BackupJobs::Result BackupJobs::execute(const Job& job)
{
    Result r;
    const std::atomic<bool>* cancel = job.cancel.get();
    QString error;
    bool cancelled = false;
    switch (job.op) {
    case Op::Create: {
        if (!datadir::mayWrite(job.backupDir)) {
            r.message = datadir::keptUnwrittenText();
            r.messageForUser = true;
            return r;
        }
        const QString path =
            BackupEngine::createSnapshot(job.backupDir, job.dataDir, &error, false, stepProgress(job, 0, 100, false),
                                         cancel, &cancelled, &r.warnings);
        if (!path.isEmpty())
            BackupEngine::purgeOld(job.backupDir, job.keep);
        r.ok = !path.isEmpty();
        r.message = error;
        r.messageForUser = !dialogNamesTheFolder(job);
        r.cancelled = cancelled;
        return r;
    }
    case Op::Restore: {
        r.wasRestore = true;
        // A file that is no restorable snapshot is refused before anything is written: no safety snapshot is
        // made for it (each one would count against the snapshots kept), and the user is told what is wrong.
        if (!BackupEngine::checkRestorable(job.first, job.dataDir, &error, cancel, &cancelled, job.localSettings)) {
            r.message = error;
            r.cancelled = cancelled;
            r.messageForUser = !cancelled;
            return r;
        }
        const QString path = BackupEngine::createSnapshot(
            job.backupDir, job.dataDir, &error, true, stepProgress(job, 0, 45, true), cancel, &cancelled, &r.warnings);
        if (cancelled) {
            r.message = error;
            r.cancelled = true;
            return r;
        }
        if (path.isEmpty()) {
            r.message = error.isEmpty() ? Lang::tr("还原前快照创建失败，已中止还原") : error;
            r.messageForUser = !dialogNamesTheFolder(job);
            return r;
        }
        r.ok = BackupEngine::restoreSnapshot(job.first, job.dataDir, &error, stepProgress(job, 45, 100, true), cancel,
                                             &cancelled, job.localSettings, &r.snapshotSettings);
        // Pruning only now, and never the snapshot just restored: the pre-restore snapshot may have pushed
        // the chosen one, the oldest, over the limit.
        BackupEngine::purgeOld(job.backupDir, job.keep, job.first);
        if (r.ok)
            r.layout = std::make_shared<const ConfigStore::LayoutRead>(
                ConfigStore::readLayoutFile(ConfigStore::layoutFileIn(job.dataDir)));
        r.message = error;
        r.messageForUser = true;
        r.cancelled = cancelled;
        return r;
    }
    case Op::Export:
        r.ok = BackupEngine::exportSnapshot(job.first, job.second, &error);
        r.message = error;
        r.messageForUser = true;
        return r;
    case Op::None:
        break;
    }
    // No operation, or a value no enumerator names.
    r.message = job.unknownText;
    r.messageForUser = true;
    return r;
}
