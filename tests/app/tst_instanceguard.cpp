// The locks a start takes before it opens the data folder: whatever lies at the session lock's place, a second
// start never opens a data folder the first one holds, and where the data folder's lock can't be had nothing
// starts, whatever the session's lock says. What lies at a lock's place and is not a lock file of ours is left
// exactly as it was.
#include "app/instanceguard.h"
#include "platform/instancelock.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using ktr::platform::SingleInstanceLock;
using namespace ktr::test;

namespace {

// Plants `what` at path: nothing, a link to a file of the user's, a dangling link, a folder, a file of another
// user, a second name of a file of the user's, a FIFO, or a file of ours an earlier run left.
bool plant(const QString& what, const QString& path, const QString& victim)
{
    const QByteArray native = QFile::encodeName(path);
    if (what == "nothing")
        return true;
    if (what == "link")
        return QFile::link(victim, path);
    if (what == "dangling link")
        return QFile::link(path + ".gone", path);
    if (what == "folder")
        return QDir().mkpath(path);
    if (what == "another user's file")
        return writeFile(path, "4242\nother\n") && ::chown(native.constData(), 4242, 4242) == 0 &&
               ::chmod(native.constData(), 0) == 0;
    if (what == "second name of a file")
        return ::link(QFile::encodeName(victim).constData(), native.constData()) == 0;
    if (what == "fifo")
        return ::mkfifo(native.constData(), 0600) == 0;
    if (what == "stale lock of ours")
        return writeFile(path, "1\nKestrunePanel\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    return false;
}

// What lies at path, to compare before and after.
QString describe(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return "link to " + info.symLinkTarget();
    if (!info.exists())
        return "nothing";
    if (info.isDir())
        return "folder";
    return QStringLiteral("file of %1, %2 bytes").arg(info.ownerId()).arg(info.size());
}

// An open(2) that fails as a file system would: full, read-only, or not ours to write.
SingleInstanceLock::OpenFn failingOpen(int error)
{
    return [error](const char*, int, mode_t) {
        errno = error;
        return -1;
    };
}

SingleInstanceLock::OpenFn fullFileSystem()
{
    return failingOpen(ENOSPC);
}

// Sets up what a row names at a lock's place: a planted entry, or a file system that fails ("full",
// "read-only", "no permission", "no folder" at the open; "no locking" at the flock, as NFS without its lock service
// does).
bool prepare(const QString& what, SingleInstanceLock& lock, const QString& victim)
{
    if (what == "full")
        lock.setOpenFunction(fullFileSystem());
    else if (what == "over quota")
        lock.setOpenFunction(failingOpen(EDQUOT));
    else if (what == "read-only")
        lock.setOpenFunction(failingOpen(EROFS));
    else if (what == "no permission")
        lock.setOpenFunction(failingOpen(EACCES));
    else if (what == "no folder")
        lock.setOpenFunction(failingOpen(ENOTDIR));
    else if (what == "no locking")
        lock.setLockFunction([](int, int) {
            errno = ENOLCK;
            return -1;
        });
    else
        return plant(what, lock.path(), victim);
    return true;
}

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Lang::setLanguage(0); }

    // Two starts on one data folder, with something in the session lock's place: the first runs, the second
    // finds the data folder held and never runs beside it. A stale lock file of ours is the near miss: it is
    // taken over, and the second start hands over as always.
    void secondStartNeverSharesTheDataFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("sessionLockWorks");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("stale lock of ours") << "stale lock of ours" << true;
        QTest::newRow("link") << "link" << false;
        QTest::newRow("dangling link") << "dangling link" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("full runtime folder") << "full" << false;
        QTest::newRow("another user's file") << "another user's file" << false;
        QTest::newRow("second name of a file") << "second name of a file" << false;
        QTest::newRow("fifo") << "fifo" << false;
    }
    void secondStartNeverSharesTheDataFolder()
    {
        QFETCH(QString, planted);
        QFETCH(bool, sessionLockWorks);
        const QString runtime = freshDir("runtime");
        const QString data = freshDir("data");
        const QString victim = freshDir("user") + "/notes.txt";
        QVERIFY(writeFile(victim, "the user's own notes"));
        const QString sessionPath = runtime + "/KestrunePanel_SingleInstanceMutex.lock";
        if (planted != "full" && !plant(planted, sessionPath, victim))
            QSKIP("this row can't be set up here (another user's file needs root)");
        const QString before = describe(sessionPath);

        SingleInstanceLock firstSession(runtime, "KestrunePanel_SingleInstanceMutex.lock");
        SingleInstanceLock firstData(data, QLatin1String(kDataFolderLockName));
        SingleInstanceLock secondSession(runtime, "KestrunePanel_SingleInstanceMutex.lock");
        SingleInstanceLock secondData(data, QLatin1String(kDataFolderLockName));
        if (planted == "full") {
            firstSession.setOpenFunction(fullFileSystem());
            secondSession.setOpenFunction(fullFileSystem());
        }
        QCOMPARE(instanceguard::takeInstanceLocks(firstSession, firstData, 0), StartGuard::Run);
        QCOMPARE(firstSession.isHeld(), sessionLockWorks);
        QVERIFY(firstData.isHeld());
        QCOMPARE(instanceguard::takeInstanceLocks(secondSession, secondData, 0),
                 sessionLockWorks ? StartGuard::HandOver : StartGuard::DataFolderHeld);
        QVERIFY(!secondSession.isHeld() && !secondData.isHeld());

        // A start after the first ended takes the data folder.
        instanceguard::releaseInstanceLocks(firstSession, firstData);
        QCOMPARE(instanceguard::takeInstanceLocks(secondSession, secondData, 0), StartGuard::Run);
        instanceguard::releaseInstanceLocks(secondSession, secondData);

        if (!sessionLockWorks && planted != "full")
            QCOMPARE(describe(sessionPath), before);
        QCOMPARE(readFile(victim), QByteArray("the user's own notes"));
        QVERIFY(QFileInfo(victim).isFile() && !QFileInfo(victim).isSymLink());
    }

    // The data folder's lock is the one guard between two runtime folders (two sessions, or a start without
    // XDG_RUNTIME_DIR): where it can't be had, the start does not run, whatever the session's lock says, and the
    // message names the data folder lock's place and what is wrong there (and the session lock's, when it failed
    // too), in the language of the moment. The one start that runs without it, unsaved, is on a data folder nothing
    // can be written to (a read-only or full file system, a folder that can't be made: no panel on it saves
    // anything); a lock file that may not be written in a folder that may (the near miss) is a spoiled lock like
    // any other, and so is a full data folder seen from a spoiled session lock. Nothing in the way runs as always.
    void dataFolderLockDecides_data()
    {
        QTest::addColumn<QString>("atSession");
        QTest::addColumn<QString>("atData");
        QTest::addColumn<int>("folderWriteError"); // why no file can be made in the data folder, 0 when one can
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("reasons"); // empty: the start runs
        QTest::addColumn<bool>("unsaved");        // a start that runs holds the session's lock alone
        QTest::newRow("nothing in the way") << "nothing"
                                            << "nothing" << 0 << 0 << QStringList() << false;
        QTest::newRow("session lock spoiled only") << "folder"
                                                   << "nothing" << 0 << 0 << QStringList() << false;
        QTest::newRow("data lock a dangling link") << "nothing"
                                                   << "dangling link" << 0 << 0 << QStringList{"符号链接"} << false;
        QTest::newRow("data lock a link") << "nothing"
                                          << "link" << 0 << 0 << QStringList{"符号链接"} << false;
        QTest::newRow("data lock a folder, English")
            << "nothing"
            << "folder" << 0 << 1 << QStringList{"a folder or a special file"} << false;
        QTest::newRow("data lock a second name of a file")
            << "nothing"
            << "second name of a file" << 0 << 0 << QStringList{"另有其他名称"} << false;
        QTest::newRow("data lock another user's file")
            << "nothing"
            << "another user's file" << 0 << 0 << QStringList{"不属于当前用户"} << false;
        QTest::newRow("data lock a fifo") << "nothing"
                                          << "fifo" << 0 << 0 << QStringList{"文件夹或特殊文件"} << false;
        QTest::newRow("data folder full") << "nothing"
                                          << "full" << ENOSPC << 0 << QStringList() << true;
        QTest::newRow("data folder over its quota") << "nothing"
                                                    << "over quota" << EDQUOT << 0 << QStringList() << true;
        QTest::newRow("lock file's disk full, folder writable") << "nothing"
                                                                << "full" << 0 << 0 << QStringList{"磁盘已满"} << false;
        QTest::newRow("data folder without locks") << "nothing"
                                                   << "no locking" << 0 << 0 << QStringList{"不支持文件锁"} << false;
        QTest::newRow("data folder without locks, English")
            << "nothing"
            << "no locking" << 0 << 1 << QStringList{"can't hold a file lock"} << false;
        QTest::newRow("lock file not ours to write, folder writable")
            << "nothing"
            << "no permission" << 0 << 0 << QStringList{"没有写入权限"} << false;
        QTest::newRow("read-only data folder") << "nothing"
                                               << "read-only" << EROFS << 0 << QStringList() << true;
        QTest::newRow("data folder that can't be made") << "nothing"
                                                        << "no folder" << ENOTDIR << 0 << QStringList() << true;
        QTest::newRow("a link at the lock in a read-only data folder")
            << "nothing"
            << "dangling link" << EROFS << 0 << QStringList{"符号链接"} << false;
        QTest::newRow("read-only data folder, session lock spoiled too")
            << "dangling link"
            << "read-only" << EROFS << 0 << QStringList{"符号链接", "文件系统为只读"} << false;
        QTest::newRow("link and folder") << "link"
                                         << "folder" << 0 << 0 << QStringList{"符号链接", "文件夹或特殊文件"} << false;
        QTest::newRow("dangling link and full, English")
            << "dangling link"
            << "full" << ENOSPC << 1 << QStringList{"symbolic link", "disk is full"} << false;
        QTest::newRow("full and another user's file")
            << "full"
            << "another user's file" << 0 << 0 << QStringList{"磁盘已满", "不属于当前用户"} << false;
    }
    void dataFolderLockDecides()
    {
        QFETCH(QString, atSession);
        QFETCH(QString, atData);
        QFETCH(int, folderWriteError);
        QFETCH(int, language);
        QFETCH(QStringList, reasons);
        QFETCH(bool, unsaved);
        const QString runtime = freshDir("runtime");
        const QString data = freshDir("data");
        const QString victim = freshDir("user") + "/notes.txt";
        QVERIFY(writeFile(victim, "the user's own notes"));
        SingleInstanceLock session(runtime, "session.lock");
        SingleInstanceLock dataFolder(data, QLatin1String(kDataFolderLockName));
        if (!prepare(atSession, session, victim) || !prepare(atData, dataFolder, victim))
            QSKIP("this row can't be set up here (another user's file needs root)");
        const QString before = QFileInfo(dataFolder.path()).isSymLink() ? dataFolder.path() : QString();
        const StartGuard guard = instanceguard::takeInstanceLocks(session, dataFolder, folderWriteError);
        if (reasons.isEmpty()) {
            QCOMPARE(guard, unsaved ? StartGuard::RunUnsaved : StartGuard::Run);
            QCOMPARE(dataFolder.isHeld(), !unsaved);
            QVERIFY(session.isHeld() || atSession != "nothing");
            instanceguard::releaseInstanceLocks(session, dataFolder);
            return;
        }
        QCOMPARE(guard, StartGuard::NoLock);
        QVERIFY(!session.isHeld() && !dataFolder.isHeld());
        Lang::setLanguage(language);
        const QString text = instanceguard::noLockMessage(session, dataFolder);
        QVERIFY2(text.contains(dataFolder.path()), qPrintable(text));
        // The session lock is named only where it failed too.
        QCOMPARE(text.contains(session.path()), atSession != "nothing");
        for (const QString& reason : reasons)
            QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(language == 1 ? "did not start" : "面板未启动"), qPrintable(text));
        QCOMPARE(readFile(victim), QByteArray("the user's own notes"));
        if (!before.isEmpty())
            QVERIFY(QFileInfo(before).isSymLink());
    }

    // A start that can't wake the running panel because the runtime folder is read-only or full says so, with
    // the runtime folder's lock and what is wrong there, rather than blaming the data folder. A start from
    // another runtime folder that works (another session: the near miss) is told the data folder is in use.
    void unreachablePanelNamesTheRealCause_data()
    {
        QTest::addColumn<int>("runtimeError"); // 0: the second start's runtime folder works
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only runtime folder") << EROFS << 0 << "文件系统为只读";
        QTest::newRow("full runtime folder") << ENOSPC << 0 << "磁盘已满";
        QTest::newRow("read-only runtime folder, English") << EROFS << 1 << "the file system is read-only";
        QTest::newRow("full runtime folder, English") << ENOSPC << 1 << "the disk is full";
        QTest::newRow("another session's runtime folder") << 0 << 0 << QString();
        QTest::newRow("another session's runtime folder, English") << 0 << 1 << QString();
    }
    void unreachablePanelNamesTheRealCause()
    {
        QFETCH(int, runtimeError);
        QFETCH(int, language);
        QFETCH(QString, reason);
        const QString runtime = freshDir("runtime");
        const QString data = freshDir("data");
        SingleInstanceLock firstSession(runtime, "session.lock");
        SingleInstanceLock firstData(data, QLatin1String(kDataFolderLockName));
        SingleInstanceLock secondSession(runtimeError != 0 ? runtime : freshDir("runtime2"), "session.lock");
        SingleInstanceLock secondData(data, QLatin1String(kDataFolderLockName));
        if (runtimeError != 0) {
            firstSession.setOpenFunction(failingOpen(runtimeError));
            secondSession.setOpenFunction(failingOpen(runtimeError));
        }
        QCOMPARE(instanceguard::takeInstanceLocks(firstSession, firstData, 0), StartGuard::Run);
        QCOMPARE(instanceguard::takeInstanceLocks(secondSession, secondData, 0), StartGuard::DataFolderHeld);
        Lang::setLanguage(language);
        const QString text = instanceguard::dataFolderHeldMessage(data, secondSession);
        QVERIFY2(text.contains(data), qPrintable(text));
        const QString blamesData = language == 1 ? "The data folder is in use" : "数据文件夹正被";
        const QString namesRuntime = language == 1 ? "the runtime folder is unusable" : "运行时文件夹不可用";
        if (reason.isEmpty()) {
            QVERIFY2(text.contains(blamesData) && !text.contains(namesRuntime), qPrintable(text));
        } else {
            QVERIFY2(text.contains(namesRuntime) && !text.contains(blamesData), qPrintable(text));
            QVERIFY2(text.contains(secondSession.path()) && text.contains(reason), qPrintable(text));
        }
        instanceguard::releaseInstanceLocks(firstSession, firstData);
    }
};

KTR_TEST_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
