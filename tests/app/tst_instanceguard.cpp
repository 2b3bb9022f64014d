// The locks a start takes before it opens the data folder: whatever lies at the session lock's place, a second
// start never opens a data folder the first one holds, and where no lock can be had nothing starts. What lies at
// a lock's place and is not a lock file of ours is left exactly as it was.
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

SingleInstanceLock::OpenFn fullFileSystem()
{
    return [](const char*, int, mode_t) {
        errno = ENOSPC;
        return -1;
    };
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
        QCOMPARE(instanceguard::takeInstanceLocks(firstSession, firstData), StartGuard::Run);
        QCOMPARE(firstSession.isHeld(), sessionLockWorks);
        QVERIFY(firstData.isHeld());
        QCOMPARE(instanceguard::takeInstanceLocks(secondSession, secondData),
                 sessionLockWorks ? StartGuard::HandOver : StartGuard::DataFolderHeld);
        QVERIFY(!secondSession.isHeld() && !secondData.isHeld());

        // A start after the first ended takes the data folder.
        instanceguard::releaseInstanceLocks(firstSession, firstData);
        QCOMPARE(instanceguard::takeInstanceLocks(secondSession, secondData), StartGuard::Run);
        instanceguard::releaseInstanceLocks(secondSession, secondData);

        if (!sessionLockWorks && planted != "full")
            QCOMPARE(describe(sessionPath), before);
        QCOMPARE(readFile(victim), QByteArray("the user's own notes"));
        QVERIFY(QFileInfo(victim).isFile() && !QFileInfo(victim).isSymLink());
    }

    // Neither lock can be had: the start does not run, and the message names both places and what is wrong at
    // each, in the language of the moment. A lock in the way at only one place still runs (the near miss).
    void noLockNoStart_data()
    {
        QTest::addColumn<QString>("atSession");
        QTest::addColumn<QString>("atData");
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("link and folder") << "link"
                                         << "folder" << 0 << QStringList{"符号链接", "文件夹或特殊文件"};
        QTest::newRow("dangling link and full, English") << "dangling link"
                                                         << "full" << 1 << QStringList{"symbolic link", "disk is full"};
        QTest::newRow("full and another user's file")
            << "full"
            << "another user's file" << 0 << QStringList{"磁盘已满", "不属于当前用户"};
        QTest::newRow("folder and nothing") << "folder"
                                            << "nothing" << 0 << QStringList();
        QTest::newRow("nothing and link") << "nothing"
                                          << "link" << 0 << QStringList();
    }
    void noLockNoStart()
    {
        QFETCH(QString, atSession);
        QFETCH(QString, atData);
        QFETCH(int, language);
        QFETCH(QStringList, reasons);
        const QString runtime = freshDir("runtime");
        const QString data = freshDir("data");
        const QString victim = freshDir("user") + "/notes.txt";
        QVERIFY(writeFile(victim, "the user's own notes"));
        SingleInstanceLock session(runtime, "session.lock");
        SingleInstanceLock dataFolder(data, QLatin1String(kDataFolderLockName));
        for (auto [what, lock] : {std::pair{atSession, &session}, std::pair{atData, &dataFolder}}) {
            if (what == "full")
                lock->setOpenFunction(fullFileSystem());
            else if (!plant(what, lock->path(), victim))
                QSKIP("this row can't be set up here (another user's file needs root)");
        }
        const StartGuard guard = instanceguard::takeInstanceLocks(session, dataFolder);
        if (reasons.isEmpty()) {
            QCOMPARE(guard, StartGuard::Run);
            instanceguard::releaseInstanceLocks(session, dataFolder);
            return;
        }
        QCOMPARE(guard, StartGuard::NoLock);
        QVERIFY(!session.isHeld() && !dataFolder.isHeld());
        Lang::setLanguage(language);
        const QString text = instanceguard::noLockMessage(session, dataFolder);
        QVERIFY2(text.contains(session.path()) && text.contains(dataFolder.path()), qPrintable(text));
        for (const QString& reason : reasons)
            QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(language == 1 ? "did not start" : "面板未启动"), qPrintable(text));
        QCOMPARE(readFile(victim), QByteArray("the user's own notes"));
    }
};

KTR_TEST_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
