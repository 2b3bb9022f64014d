// The backups a person starts: one at a time, the restored files taken up before the end is said, the end
// said to the panel when the dialog that asked is gone, a cancel that reaches the worker, and the real work of
// a snapshot and its restore (the restored layout read on the worker).

#include "backup/backupengine.h"
#include "backup/backupjobs.h"
#include "model/configstore.h"
#include "testenv.h"
#include "ui/datadir.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <future>
#include <memory>

Q_DECLARE_METATYPE(BackupJobs::Result)

namespace {

// Runs a test's work in place of the real one while it lives.
struct ScopedExecutor
{
    explicit ScopedExecutor(BackupJobs::Executor e) : previous(BackupJobs::setExecutor(std::move(e))) {}
    ~ScopedExecutor() { BackupJobs::setExecutor(previous); }
    ScopedExecutor(const ScopedExecutor&) = delete;
    ScopedExecutor& operator=(const ScopedExecutor&) = delete;
    BackupJobs::Executor previous;
};

BackupJobs::Job jobOf(BackupJobs::Op op)
{
    BackupJobs::Job job;
    job.op = op;
    job.backupDir = QStringLiteral("/backups/of/op%1").arg(int(op));
    return job;
}

} // namespace

class TestBackupJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<BackupJobs::Result>(); }

    // While one operation runs, a second of any kind is refused and its work never runs; once the first has
    // ended the next one starts.
    void oneOperationAtATime_data()
    {
        QTest::addColumn<BackupJobs::Op>("second");
        QTest::newRow("create during create") << BackupJobs::Op::Create;
        QTest::newRow("restore during create") << BackupJobs::Op::Restore;
        QTest::newRow("export during create") << BackupJobs::Op::Export;
    }
    void oneOperationAtATime()
    {
        QFETCH(BackupJobs::Op, second);
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        auto ran = std::make_shared<std::atomic<int>>(0);
        ScopedExecutor executor([released, ran](const BackupJobs::Job& job) {
            ran->fetch_add(int(job.op));
            released.wait();
            BackupJobs::Result r;
            r.ok = true;
            return r;
        });
        BackupJobs jobs;
        QSignalSpy finished(&jobs, &BackupJobs::finished);
        QVERIFY(jobs.start(jobOf(BackupJobs::Op::Create)));
        QVERIFY(jobs.running());
        QVERIFY(!jobs.start(jobOf(second)));
        QCOMPARE(jobs.runningOp(), BackupJobs::Op::Create);
        release->set_value();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).value<BackupJobs::Op>(), BackupJobs::Op::Create);
        QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("/backups/of/op1"));
        QCOMPARE(ran->load(), int(BackupJobs::Op::Create));
        QVERIFY(!jobs.running());
        QVERIFY(jobs.start(jobOf(second)));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(ran->load(), int(BackupJobs::Op::Create) + int(second));
    }

    // The end goes to the dialog that asked while it lives; when it was closed meanwhile, the panel says it,
    // a failure and a cancel as failures.
    void endIsSaidWhereSomeoneListens_data()
    {
        QTest::addColumn<bool>("viewerLives");
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("panelText"); // empty: the panel says nothing
        QTest::addColumn<bool>("panelFailed");
        QTest::newRow("dialog open, create ok")
            << true << BackupJobs::Op::Create << true << false << QString() << false;
        QTest::newRow("dialog open, restore failed")
            << true << BackupJobs::Op::Restore << false << false << QString() << false;
        QTest::newRow("dialog closed, create ok")
            << false << BackupJobs::Op::Create << true << false << QStringLiteral("已创建备份快照。") << false;
        QTest::newRow("dialog closed, export failed") << false << BackupJobs::Op::Export << false << false
                                                      << QStringLiteral("「导出备份」失败：磁盘已满") << true;
        QTest::newRow("dialog closed, restore cancelled") << false << BackupJobs::Op::Restore << false << true
                                                          << QStringLiteral("设置窗口已关闭，「还原」已取消。") << true;
    }
    void endIsSaidWhereSomeoneListens()
    {
        QFETCH(bool, viewerLives);
        QFETCH(BackupJobs::Op, op);
        QFETCH(bool, ok);
        QFETCH(bool, cancelled);
        QFETCH(QString, panelText);
        QFETCH(bool, panelFailed);
        ScopedExecutor executor([ok, cancelled](const BackupJobs::Job& job) {
            BackupJobs::Result r;
            r.ok = ok;
            r.cancelled = cancelled;
            r.wasRestore = job.op == BackupJobs::Op::Restore;
            r.message = ok ? QString() : QStringLiteral("磁盘已满");
            return r;
        });
        BackupJobs jobs;
        auto viewer = std::make_unique<QObject>();
        jobs.setViewer(viewer.get());
        QSignalSpy finished(&jobs, &BackupJobs::finished);
        QSignalSpy panel(&jobs, &BackupJobs::outcomeForPanel);
        QVERIFY(jobs.start(jobOf(op)));
        // The dialog was there at the start; it closes before the end.
        if (!viewerLives)
            viewer.reset();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<BackupJobs::Result>().ok, ok);
        QCOMPARE(panel.size(), panelText.isEmpty() ? 0 : 1);
        if (!panelText.isEmpty()) {
            QCOMPARE(panel.at(0).at(0).toString(), panelText);
            QCOMPARE(panel.at(0).at(1).toBool(), panelFailed);
        }
    }

    // A restore that wrote the files is taken up (with the layout its worker read) before its end is said, and
    // only then; the layout is offered while that is said and not after.
    void restoredFilesAreTakenUpFirst_data()
    {
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("takenUp");
        QTest::newRow("restore ok") << BackupJobs::Op::Restore << true << true;
        QTest::newRow("restore failed") << BackupJobs::Op::Restore << false << false;
        QTest::newRow("create ok") << BackupJobs::Op::Create << true << false;
    }
    void restoredFilesAreTakenUpFirst()
    {
        QFETCH(BackupJobs::Op, op);
        QFETCH(bool, ok);
        QFETCH(bool, takenUp);
        auto layout = std::make_shared<ConfigStore::LayoutRead>();
        layout->groups = {Group{QStringLiteral("restored"), {}}};
        ScopedExecutor executor([ok, layout](const BackupJobs::Job& job) {
            BackupJobs::Result r;
            r.ok = ok;
            r.wasRestore = job.op == BackupJobs::Op::Restore;
            r.layout = layout;
            return r;
        });
        BackupJobs jobs;
        QStringList order;
        QString offered;
        connect(&jobs, &BackupJobs::snapshotRestored, this, [&] {
            order << QStringLiteral("taken up");
            if (jobs.restoredLayout())
                offered = jobs.restoredLayout()->groups.value(0).name;
        });
        connect(&jobs, &BackupJobs::finished, this, [&] { order << QStringLiteral("end"); });
        QVERIFY(jobs.start(jobOf(op)));
        QTRY_VERIFY(order.contains(QStringLiteral("end")));
        QCOMPARE(order, takenUp ? QStringList({"taken up", "end"}) : QStringList({"end"}));
        QCOMPARE(offered, takenUp ? QStringLiteral("restored") : QString());
        QVERIFY(!jobs.restoredLayout());
    }

    // A cancel reaches the running worker through its job.
    void cancelReachesTheWorker()
    {
        auto started = std::make_shared<std::promise<void>>();
        ScopedExecutor executor([started](const BackupJobs::Job& job) {
            started->set_value();
            // The worker looks at its flag as the engine does between files, until the cancel comes.
            while (!job.cancel->load())
                std::this_thread::yield();
            BackupJobs::Result r;
            r.cancelled = true;
            return r;
        });
        BackupJobs jobs;
        QSignalSpy finished(&jobs, &BackupJobs::finished);
        QVERIFY(jobs.start(jobOf(BackupJobs::Op::Create)));
        started->get_future().wait();
        jobs.cancel();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(0).value<BackupJobs::Result>().cancelled);
    }

    // The real work: a snapshot of a data folder the program wrote, then its restore over a changed folder,
    // with progress on the way and the restored layout read for the window; an operation of no known kind
    // ends with the text it was given.
    void realSnapshotAndRestore()
    {
        const QString root = ktr::test::freshDir(QStringLiteral("jobs"));
        const QString data = root + QStringLiteral("/data");
        const QString backups = root + QStringLiteral("/backups");
        QVERIFY(QDir().mkpath(data));
        ConfigStore store(data);
        Item item;
        item.path = QStringLiteral("/usr/bin/true");
        item.name = QStringLiteral("true");
        QVERIFY(store.saveLayout({Group{QStringLiteral("before"), {item}}}));

        BackupJobs jobs;
        QSignalSpy finished(&jobs, &BackupJobs::finished);
        QSignalSpy progress(&jobs, &BackupJobs::progressed);
        BackupJobs::Job create = jobOf(BackupJobs::Op::Create);
        create.dataDir = data;
        create.backupDir = backups;
        QVERIFY(jobs.start(create));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY2(finished.at(0).at(0).value<BackupJobs::Result>().ok,
                 qPrintable(finished.at(0).at(0).value<BackupJobs::Result>().message));
        QVERIFY(!progress.isEmpty());
        const QStringList snapshots = QDir(backups).entryList(QDir::Files);
        QCOMPARE(snapshots.size(), 1);

        QVERIFY(store.saveLayout({Group{QStringLiteral("after"), {}}}));
        BackupJobs::Job restore = jobOf(BackupJobs::Op::Restore);
        restore.dataDir = data;
        restore.backupDir = backups;
        restore.first = backups + QLatin1Char('/') + snapshots.first();
        QString restoredGroup;
        connect(&jobs, &BackupJobs::snapshotRestored, this, [&] {
            restoredGroup = jobs.restoredLayout() ? jobs.restoredLayout()->groups.value(0).name : QString();
        });
        QVERIFY(jobs.start(restore));
        QTRY_COMPARE(finished.size(), 2);
        const BackupJobs::Result restored = finished.at(1).at(0).value<BackupJobs::Result>();
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QVERIFY(restored.wasRestore);
        QCOMPARE(restoredGroup, QStringLiteral("before"));
        QList<Group> onDisk;
        QVERIFY(store.loadLayout(onDisk));
        QCOMPARE(onDisk.value(0).name, QStringLiteral("before"));

        BackupJobs::Job unknown = jobOf(BackupJobs::Op::None);
        unknown.unknownText = QStringLiteral("未知操作");
        QVERIFY(jobs.start(unknown));
        QTRY_COMPARE(finished.size(), 3);
        QVERIFY(!finished.at(2).at(0).value<BackupJobs::Result>().ok);
        QCOMPARE(finished.at(2).at(0).value<BackupJobs::Result>().message, QStringLiteral("未知操作"));
    }

    // A run that keeps its data folder unwritten (started on one that took no file) makes no snapshot into it and
    // restores nothing over it, and tells the user so; it is left as it was. A snapshot into a folder elsewhere
    // (the near miss) only reads the data folder and is made.
    void keptUnwrittenDataFolderIsLeftAlone_data()
    {
        QTest::addColumn<BackupJobs::Op>("op");
        QTest::addColumn<bool>("backupsInside");
        QTest::addColumn<bool>("done");
        QTest::newRow("snapshot into the data folder") << BackupJobs::Op::Create << true << false;
        QTest::newRow("restore") << BackupJobs::Op::Restore << false << false;
        QTest::newRow("snapshot into a folder elsewhere") << BackupJobs::Op::Create << false << true;
    }
    void keptUnwrittenDataFolderIsLeftAlone()
    {
        QFETCH(BackupJobs::Op, op);
        QFETCH(bool, backupsInside);
        QFETCH(bool, done);
        const QString root = ktr::test::freshDir(QStringLiteral("kept"));
        const QString data = root + QStringLiteral("/data");
        const QString backups = backupsInside ? data + QStringLiteral("/Backups") : root + QStringLiteral("/backups");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(ConfigStore(data).saveLayout({Group{QStringLiteral("mine"), {}}}));
        BackupJobs::Job snapshot = jobOf(BackupJobs::Op::Create);
        snapshot.dataDir = data;
        snapshot.backupDir = root + QStringLiteral("/earlier");
        const BackupJobs::Result earlier = BackupJobs::execute(snapshot);
        QVERIFY2(earlier.ok, qPrintable(earlier.message));
        const QString zip = root + QStringLiteral("/earlier/") +
                            QDir(root + QStringLiteral("/earlier")).entryList(QDir::Files).value(0);
        QVERIFY(ConfigStore(data).saveLayout({Group{QStringLiteral("changed since"), {}}}));
        const QMap<QString, QByteArray> before = [&data] {
            QMap<QString, QByteArray> files;
            for (const QString& name : QDir(data).entryList(QDir::Files | QDir::Hidden))
                files.insert(name, ktr::test::readFile(data + QLatin1Char('/') + name));
            return files;
        }();

        datadir::keepUnwritten(data);
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        BackupJobs::Job job = jobOf(op);
        job.dataDir = data;
        job.backupDir = backups;
        job.first = zip;
        const BackupJobs::Result r = BackupJobs::execute(job);
        QCOMPARE(r.ok, done);
        if (done) {
            QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 1);
            return;
        }
        QCOMPARE(r.message, datadir::keptUnwrittenText());
        QVERIFY(r.messageForUser);
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), before.size());
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(ktr::test::readFile(data + QLatin1Char('/') + it.key()), it.value());
        QVERIFY(!QFileInfo::exists(BackupEngine::rollbackDir(data)));
    }
};

KTR_TEST_MAIN(TestBackupJobs)
#include "tst_backupjobs.moc"
