/*
 * Checks the platform layer through Qt Test slots, most of them data-driven: each slot ending in
 * _data fills a table of rows, and its partner slot fetches one row per run. Slots that touch
 * process-wide variables (QT_QPA_PLATFORM, DISPLAY, the XDG ones, TMPDIR) save them, set up the
 * case, call the platform function, and put most values back before comparing, because a failed
 * QCOMPARE returns from the slot at once. The lock, private-folder and registry slots work on real
 * files, often in folders from ktr::test::freshDir. The signal slots share one QuitSignalWatcher,
 * since install hands back the same object each time, and they drive the application's event loop.
 */
#include "platform/fsentry.h"
#include "platform/instancelock.h"
#include "platform/qtenv.h"
#include "platform/registry.h"
#include "platform/unixsignals.h"
#include "platform/version.h"

#include "testenv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs each private slot as a test function; a slot named X_data runs first and supplies
// the rows for X.
class TestPlatformCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qtPlatformRule_data()
    {
        // value goes into QT_QPA_PLATFORM; kept says whether cleanQtEnvironment should leave it
        // set, and in that case unchanged byte for byte.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("xcb") << QByteArray("xcb") << true;
        QTest::newRow("offscreen") << QByteArray("offscreen") << true;
        QTest::newRow("minimal") << QByteArray("minimal") << true;
        // Options after the colon do not matter: only the name before it decides whether the value
        // is kept.
        QTest::newRow("with options") << QByteArray("xcb:nomitshm") << true;
        // The name is matched without regard to case or surrounding blanks, yet the kept value
        // stays exactly "  OFFSCREEN " with its blanks.
        QTest::newRow("capitals and blanks") << QByteArray("  OFFSCREEN ") << true;
        QTest::newRow("wayland") << QByteArray("wayland") << false;
        // A list that starts with wayland is dropped as a whole, even though xcb follows it.
        QTest::newRow("wayland then xcb") << QByteArray("wayland;xcb") << false;
        QTest::newRow("windows") << QByteArray("windows") << false;
        // A kept name must match whole, so "xcbx" is not taken as xcb.
        QTest::newRow("prefix of a kept name") << QByteArray("xcbx") << false;
        QTest::newRow("vnc") << QByteArray("vnc:size=800x600") << false;
    }
    void qtPlatformRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, kept);
        const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", value);
        // The plugin paths are set in every row so that each row can check that they are removed
        // whatever the platform value.
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/elsewhere/platforms");
        qputenv("QT_PLUGIN_PATH", "/elsewhere/plugins");
        // With no session type set, the Wayland-session rewrite tested below does not come into
        // play here.
        qunsetenv("XDG_SESSION_TYPE");
        ktr::platform::cleanQtEnvironment();
        // Both reads happen before the restore on the next line, which would overwrite the result.
        const bool stays = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        const QByteArray now = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", saved);
        QCOMPARE(stays, kept);
        if (kept)
            QCOMPARE(now, value);
        // Unlike QT_QPA_PLATFORM, the plugin path variables are expected to be gone afterwards and
        // are not put back.
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
        QVERIFY(!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    }

    void waylandSessionRunsThroughXWayland_data()
    {
        // display is the DISPLAY value for the run; expected is QT_QPA_PLATFORM after cleaning.
        // With ":5", wayland becomes xcb. With no display it ends empty or unset, and qgetenv
        // cannot tell those apart.
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("X server at hand") << QByteArray(":5") << QByteArray("xcb");
        QTest::newRow("no X server") << QByteArray() << QByteArray();
    }
    void waylandSessionRunsThroughXWayland()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, expected);
        const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        // A Wayland session asking for the wayland platform is the case that cleanQtEnvironment
        // rewrites.
        qputenv("QT_QPA_PLATFORM", "wayland");
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("DISPLAY", display);
        ktr::platform::cleanQtEnvironment();
        const QByteArray now = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", savedPlatform);
        qputenv("DISPLAY", savedDisplay);
        qunsetenv("XDG_SESSION_TYPE");
        QCOMPARE(now, expected);
    }

    // Before the application object exists: only the xcb platform (named or Qt's default) needs the display,
    // and the display the command line names wins over DISPLAY. ":987" has no server.
    void displayCheckBeforeTheApplication_data()
    {
        // args stands in for the command line given to checkX11Display; outcome holds a
        // DisplayCheck enum value cast to int so it fits a data column.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM; null: unset
        QTest::addColumn<QByteArray>("display");  // DISPLAY; null: unset
        QTest::addColumn<int>("outcome");
        // named is the display the check reports; it is compared only for outcomes other than
        // Reachable.
        QTest::addColumn<QByteArray>("named");
        using C = ktr::platform::DisplayCheck;
        QTest::newRow("xcb, DISPLAY unset")
            << QStringList() << QByteArray("xcb") << QByteArray() << int(C::NotSet) << QByteArray();
        // An empty DISPLAY counts as not set, just like a missing one.
        QTest::newRow("xcb, DISPLAY empty")
            << QStringList() << QByteArray("xcb") << QByteArray("") << int(C::NotSet) << QByteArray("");
        QTest::newRow("default platform, DISPLAY unset")
            << QStringList() << QByteArray() << QByteArray() << int(C::NotSet) << QByteArray();
        // The options after the colon do not hide xcb, so the display is still probed and found
        // without a server.
        QTest::newRow("xcb with options") << QStringList() << QByteArray("xcb:nograb") << QByteArray(":987")
                                          << int(C::Unreachable) << QByteArray(":987");
        QTest::newRow("no server there") << QStringList() << QByteArray("xcb") << QByteArray(":987")
                                         << int(C::Unreachable) << QByteArray(":987");
        // offscreen needs no display even when DISPLAY names one without a server, and no display
        // is compared for it.
        QTest::newRow("offscreen needs none")
            << QStringList() << QByteArray("offscreen") << QByteArray(":987") << int(C::Reachable) << QByteArray();
        QTest::newRow("minimal needs none")
            << QStringList() << QByteArray("minimal") << QByteArray() << int(C::Reachable) << QByteArray();
        QTest::newRow("-platform wins") << QStringList{"-platform", "offscreen"} << QByteArray("xcb") << QByteArray()
                                        << int(C::Reachable) << QByteArray();
        // The two-dash form is read too and overrides the offscreen environment; with DISPLAY
        // unset, xcb then yields NotSet.
        QTest::newRow("--platform xcb wins") << QStringList{"--platform", "xcb"} << QByteArray("offscreen")
                                             << QByteArray() << int(C::NotSet) << QByteArray();
        QTest::newRow("-display wins") << QStringList{"-display", ":987"} << QByteArray("xcb") << QByteArray()
                                       << int(C::Unreachable) << QByteArray(":987");
        // A trailing -display with no value is ignored, so the unset DISPLAY decides.
        QTest::newRow("-display without its value")
            << QStringList{"-display"} << QByteArray("xcb") << QByteArray() << int(C::NotSet) << QByteArray();
    }
    void displayCheckBeforeTheApplication()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(int, outcome);
        QFETCH(QByteArray, named);
        const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        // A null array unsets the variable, so rows can ask for "unset" (QByteArray()) apart from
        // "empty" (QByteArray("")).
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("QT_QPA_PLATFORM", platform);
        set("DISPLAY", display);
        const ktr::platform::DisplayCheck check = ktr::platform::checkX11Display(args);
        qputenv("QT_QPA_PLATFORM", savedPlatform);
        set("DISPLAY", hadDisplay ? savedDisplay : QByteArray());
        QCOMPARE(int(check.outcome), outcome);
        // A reachable display has nothing to report, so the reported display is only checked for
        // failures.
        if (outcome != ktr::platform::DisplayCheck::Reachable)
            QCOMPARE(check.display, named);
    }

    void singleInstanceLock()
    {
        const QString name = QStringLiteral("KtrTestLock");
        // The lock path is the name plus ".lock" directly under XDG_RUNTIME_DIR.
        QCOMPARE(ktr::platform::SingleInstanceLock::lockPath(name),
                 qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KtrTestLock.lock"));
        ktr::platform::SingleInstanceLock first(name);
        // Acquiring creates the lock file and releasing removes it again, as the next four checks
        // show.
        QCOMPARE(first.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
        QVERIFY(first.isHeld());
        QVERIFY(QFileInfo::exists(first.path()));
        first.release();
        QVERIFY(!first.isHeld());
        QVERIFY(!QFileInfo::exists(first.path()));

        // A lock left by a process that died is taken over at once.
        QProcess gone;
        // Running a short process and waiting for it to finish gives a pid that no longer belongs
        // to a live process.
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted(5000));
        const QByteArray deadPid = QByteArray::number(gone.processId());
        QVERIFY(gone.waitForFinished(5000));
        // The file holds the dead pid, a program name and this host's name, one per line, so the
        // dead pid is the only sign that the lock is stale.
        QVERIFY(ktr::test::writeFile(first.path(),
                                     deadPid + "\nkestrune-panel\n" + QSysInfo::machineHostName().toUtf8() + '\n'));
        ktr::platform::SingleInstanceLock second(name);
        QCOMPARE(second.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);

        // A folder in the way of the lock file is a failure, not another instance.
        ktr::platform::SingleInstanceLock blocked(QStringLiteral("missing-folder/KtrTestLock"));
        QCOMPARE(blocked.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Failed);
    }

    // A holder releasing its lock removes the lock file only while the path still names the file it holds. When
    // another start took the path meanwhile (the old file was removed, and the start made and locked a new one)
    // or another file was moved over it, the release leaves that file as it is: the other start keeps its lock,
    // and a third start still finds it held. The holder whose file is still there (the near miss) removes it.
    void releaseLeavesAnotherStartsFile_data()
    {
        // meanwhile chooses what happens at the lock path between first's acquire and its release.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the path still names ours") << "nothing";
        QTest::newRow("another start took the path") << "another start";
        QTest::newRow("another file moved over it") << "moved over";
    }
    void releaseLeavesAnotherStartsFile()
    {
        QFETCH(QString, meanwhile);
        const QString folder = ktr::test::freshDir(QStringLiteral("released"));
        const QString name = QStringLiteral("taken.lock");
        // This form takes a folder and a file name, unlike the name-only form used above, which
        // places the file under the runtime folder.
        ktr::platform::SingleInstanceLock first(folder, name);
        QCOMPARE(first.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
        ktr::platform::SingleInstanceLock other(folder, name);
        if (meanwhile == QLatin1String("another start")) {
            // Removing first's file frees the path, so other creates and locks a new file there
            // while first still holds the old one.
            QVERIFY(QFile::remove(first.path()));
            QCOMPARE(other.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
        } else if (meanwhile == QLatin1String("moved over")) {
            QVERIFY(ktr::test::writeFile(folder + QStringLiteral("/new"), "someone else's"));
            // rename swaps the file at the path in one step, so the path no longer names the file
            // first has open.
            QVERIFY(::rename(QFile::encodeName(folder + QStringLiteral("/new")).constData(),
                             QFile::encodeName(first.path()).constData()) == 0);
        }
        // The content is read before the release, so the check after it shows the release neither
        // rewrote nor removed the other file.
        const QByteArray there = ktr::test::readFile(first.path());
        first.release();
        QVERIFY(!first.isHeld());
        if (meanwhile == QLatin1String("nothing")) {
            // The near miss: nothing happened meanwhile, so the release removed the file.
            QVERIFY(!ktr::platform::entryStat(first.path()).exists);
            return;
        }
        QVERIFY(ktr::platform::entryStat(first.path()).exists);
        QCOMPARE(ktr::test::readFile(first.path()), there);
        if (meanwhile == QLatin1String("another start")) {
            QVERIFY(other.isHeld());
            ktr::platform::SingleInstanceLock third(folder, name);
            // other's lock on the new file is still seen by a third start; when other releases,
            // the file goes away.
            QCOMPARE(third.tryAcquire(), ktr::platform::SingleInstanceLock::Result::HeldElsewhere);
            other.release();
            QVERIFY(!ktr::platform::entryStat(first.path()).exists);
        }
    }

    // A lock file QLockFile can't read never went stale by itself, so every later start gave up.
    void unreadableLockWithoutLiveHolderIsStale_data()
    {
        // content is written to the lock file before any acquire; stale says whether tryAcquire
        // should take the lock over.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("stale");
        // As in singleInstanceLock, a finished process supplies a pid with no live owner.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        gone.waitForFinished(5000);
        const QByteArray deadPid = QByteArray::number(gone.processId());
        // The test's own pid is surely alive, which makes the last row's holder look alive.
        const QByteArray livePid = QByteArray::number(QCoreApplication::applicationPid());
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray("\x01\xfe not a lock\n") << true;
        QTest::newRow("another host, dead pid") << deadPid + "\nkestrune-panel\nother-host.example\n" << true;
        // A pid that is alive here keeps the lock held even though the named host is another one.
        QTest::newRow("another host, pid alive here") << livePid + "\nkestrune-panel\nother-host.example\n" << false;
    }
    void unreadableLockWithoutLiveHolderIsStale()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, stale);
        const QString name = QStringLiteral("KtrStaleLock");
        // The file is planted at the lock's path before any lock object exists, so nothing holds
        // it.
        QVERIFY(ktr::test::writeFile(ktr::platform::SingleInstanceLock::lockPath(name), content));
        ktr::platform::SingleInstanceLock lock(name);
        QCOMPARE(lock.tryAcquire(), stale ? ktr::platform::SingleInstanceLock::Result::Acquired
                                          : ktr::platform::SingleInstanceLock::Result::HeldElsewhere);
        lock.release();
        // In the HeldElsewhere row this lock never held the file, so the planted file is removed
        // here to keep later runs from finding it.
        QFile::remove(lock.path());
    }

    void liveHolderIsNeverTakenOver()
    {
        ktr::platform::SingleInstanceLock holder(QStringLiteral("KtrLiveLock"));
        QCOMPARE(holder.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
        // Even with its content garbled, the holder's lock on the file shows it alive.
        QVERIFY(ktr::test::writeFile(holder.path(), "garbled"));
        ktr::platform::SingleInstanceLock second(QStringLiteral("KtrLiveLock"));
        // Taking over is refused even though the content can no longer be read as a valid lock.
        QCOMPARE(second.tryAcquire(), ktr::platform::SingleInstanceLock::Result::HeldElsewhere);
        // The refused attempt leaves the first holder's lock untouched.
        QVERIFY(holder.isHeld());
    }

    // Without XDG_RUNTIME_DIR and with the temporary folder's runtime name planted by another user, the lock
    // goes to a private folder of ours, never to the shared folder.
    void runtimeFallbackIsPrivate()
    {
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QString tmp = ktr::test::freshDir(QStringLiteral("shared-tmp"));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // The planted folder is named "runtime-" plus our user name, placed directly under the
        // test's TMPDIR.
        const QString planted =
            tmp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
        QVERIFY(QDir().mkpath(planted));
        // Handing the folder to another user needs privileges; the result is kept and the skip
        // waits until the environment is restored.
        const bool chowned = ::chown(QFile::encodeName(planted).constData(), 4242, 4242) == 0;
        const QString lockPath = ktr::platform::SingleInstanceLock::lockPath(QStringLiteral("KtrFallback"));
        const QString dir = ktr::platform::privateRuntimeDir();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);
        // QSKIP returns from the slot, so it comes only after both variables are back.
        if (!chowned)
            QSKIP("cannot hand a folder to another user here");
        QVERIFY2(!lockPath.startsWith(tmp), qPrintable(lockPath));
        // The lock file sits directly in the private folder.
        QCOMPARE(QFileInfo(lockPath).absolutePath(), dir);
        const ktr::platform::EntryStat st = ktr::platform::entryStat(dir);
        // The private folder must be a real folder, not a symbolic link, owned by our uid, with
        // mode exactly 0700.
        QVERIFY(st.isDir && !st.isLink);
        QCOMPARE(st.owner, uint(::getuid()));
        QCOMPARE(int(st.mode), 0700);
    }

    void privateDirRefusesWhatIsNotOurs_data()
    {
        // setup names what sits at the path before ensurePrivateDir runs; accepted is the expected
        // result.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("missing") << "missing" << true;
        // Our own folder with too open a mode is accepted and tightened, while another user's
        // folder, a link or a file is refused.
        QTest::newRow("ours, too open") << "open" << true;
        QTest::newRow("another user's") << "foreign" << false;
        QTest::newRow("a link to our folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
    }
    void privateDirRefusesWhatIsNotOurs()
    {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        const QString base = ktr::test::freshDir(QStringLiteral("private-") + setup);
        const QString dir = base + QStringLiteral("/run");
        const QByteArray native = QFile::encodeName(dir);
        if (setup == "open") {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(::chmod(native.constData(), 0777) == 0);
        } else if (setup == "foreign") {
            QVERIFY(QDir().mkpath(dir));
            if (::chown(native.constData(), 4242, 4242) != 0)
                QSKIP("cannot hand a folder to another user here");
        } else if (setup == "link") {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/real")));
            // On Unix QFile::link makes a symbolic link, so the path points at a real folder of
            // ours and is still refused.
            QVERIFY(QFile::link(base + QStringLiteral("/real"), dir));
        } else if (setup == "file") {
            QVERIFY(ktr::test::writeFile(dir, "x"));
        }
        QString error;
        QCOMPARE(ktr::platform::ensurePrivateDir(dir, &error), accepted);
        // An error text is set exactly when the folder is refused.
        QCOMPARE(error.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(int(ktr::platform::entryStat(dir).mode), 0700);
    }

    void registryStore()
    {
        using ktr::platform::RegistryHive;
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // The user store lives under XDG_CONFIG_HOME; the machine store uses the whole
        // XDG_CONFIG_DIRS value as a single folder.
        QCOMPARE(ktr::platform::registryFilePath(RegistryHive::CurrentUser),
                 config + QStringLiteral("/Kestrune/registry.ini"));
        QCOMPARE(ktr::platform::registryFilePath(RegistryHive::LocalMachine),
                 qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Kestrune/registry.ini"));
        const QString key = QStringLiteral("SOFTWARE\\KestrunePanel");
        // A value with non-ASCII characters and a blank must read back unchanged.
        QVERIFY(ktr::platform::writeRegistryString(RegistryHive::CurrentUser, key, QStringLiteral("InstallPath"),
                                                   QStringLiteral("/opt/青岚 舟")));
        QCOMPARE(ktr::platform::readRegistryString(RegistryHive::CurrentUser, key, QStringLiteral("InstallPath")),
                 QStringLiteral("/opt/青岚 舟"));
        // The folder holding the user store is created with mode 0700.
        QCOMPARE(int(ktr::platform::entryStat(config + QStringLiteral("/Kestrune")).mode), 0700);
        // The same value again leaves the store as it is (a write would replace the file); another one is written.
        const QString store = ktr::platform::registryFilePath(RegistryHive::CurrentUser);
        const QByteArray before = ktr::test::readFile(store);
        {
            // The modification time needs an open file; setting it to a past date shows later
            // whether a write touched the file.
            QFile f(store);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
        }
        QVERIFY(ktr::platform::writeRegistryString(RegistryHive::CurrentUser, key, QStringLiteral("InstallPath"),
                                                   QStringLiteral("/opt/青岚 舟")));
        // Writing the same value kept both the old date and the same bytes, so the file was not
        // replaced.
        QCOMPARE(QFileInfo(store).lastModified().date().year(), 2020);
        QCOMPARE(ktr::test::readFile(store), before);
        QVERIFY(ktr::platform::writeRegistryString(RegistryHive::CurrentUser, key, QStringLiteral("InstallPath"),
                                                   QStringLiteral("/opt/other")));
        QCOMPARE(ktr::platform::readRegistryString(RegistryHive::CurrentUser, key, QStringLiteral("InstallPath")),
                 QStringLiteral("/opt/other"));
        // A different value rewrites the file, so its date moves past the one set above.
        QVERIFY(QFileInfo(store).lastModified().date().year() > 2020);
        // The key was only written to the user store, so the machine store yields an empty string.
        QCOMPARE(ktr::platform::readRegistryString(RegistryHive::LocalMachine, key, QStringLiteral("InstallPath")),
                 QString());

        // The store's folder can't be made below a regular file: a failure with its reason.
        const QString blocker = ktr::test::freshDir(QStringLiteral("reg")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "x"));
        const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
        // Pointing XDG_CONFIG_DIRS at a regular file makes creating the Kestrune folder below it
        // impossible.
        qputenv("XDG_CONFIG_DIRS", blocker.toUtf8());
        QString error;
        const bool ok = ktr::platform::writeRegistryString(RegistryHive::LocalMachine, key,
                                                           QStringLiteral("InstallPath"), QStringLiteral("/x"), &error);
        qputenv("XDG_CONFIG_DIRS", saved);
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
    }

    // The uninstall deletes a store only when it names this very copy and holds nothing else.
    void installPathStores_data()
    {
        // Each store column is the file's content, where empty means no file and "folder" puts a
        // folder at the user store's path.
        QTest::addColumn<QByteArray>("userStore");
        QTest::addColumn<QByteArray>("machineStore");
        QTest::addColumn<QStringList>("expected"); // "user", "machine"
        // The stored path lacks the trailing slash that the queried path "/opt/k p/bin/" has, so a
        // match ignores that slash.
        const QByteArray ours = "[SOFTWARE]\nKestrunePanel\\InstallPath=/opt/k p/bin\n";
        QTest::newRow("both name this copy") << ours << ours << QStringList{"user", "machine"};
        QTest::newRow("the user's only") << ours << QByteArray() << QStringList{"user"};
        QTest::newRow("machine-wide left by an earlier version") << QByteArray() << ours << QStringList{"machine"};
        QTest::newRow("another copy") << QByteArray("[SOFTWARE]\nKestrunePanel\\InstallPath=/opt/other/bin\n")
                                      << QByteArray() << QStringList();
        // The next two rows show the path must match exactly, not as a prefix in either direction.
        QTest::newRow("one character more")
            << QByteArray("[SOFTWARE]\nKestrunePanel\\InstallPath=/opt/k p/bin2\n") << QByteArray() << QStringList();
        QTest::newRow("one character less")
            << QByteArray("[SOFTWARE]\nKestrunePanel\\InstallPath=/opt/k p/bi\n") << QByteArray() << QStringList();
        // Any other entry beside the install path keeps the store from being listed.
        QTest::newRow("something else beside it")
            << QByteArray("[SOFTWARE]\nKestrunePanel\\InstallPath=/opt/k p/bin\nKestrunePanel\\Other=1\n")
            << QByteArray() << QStringList();
        // A folder at the store's path is not a store and is never listed.
        QTest::newRow("a folder where the store should be") << QByteArray("folder") << QByteArray() << QStringList();
    }
    void installPathStores()
    {
        QFETCH(QByteArray, userStore);
        QFETCH(QByteArray, machineStore);
        QFETCH(QStringList, expected);
        const QString user = ktr::test::freshDir(QStringLiteral("user-config"));
        const QString machine = ktr::test::freshDir(QStringLiteral("machine-config"));
        const QString userFile = user + QStringLiteral("/Kestrune/registry.ini");
        const QString machineFile = machine + QStringLiteral("/Kestrune/registry.ini");
        if (userStore == "folder")
            QVERIFY(QDir().mkpath(userFile));
        else if (!userStore.isEmpty())
            QVERIFY(ktr::test::writeFile(userFile, userStore));
        if (!machineStore.isEmpty())
            QVERIFY(ktr::test::writeFile(machineFile, machineStore));
        const QByteArray savedUser = qgetenv("XDG_CONFIG_HOME");
        const QByteArray savedMachine = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", user.toUtf8());
        qputenv("XDG_CONFIG_DIRS", machine.toUtf8());
        // The result lists the user store before the machine store, and want below is built in the
        // same order.
        const QStringList stores = ktr::platform::installPathStoresOf(QStringLiteral("/opt/k p/bin/"));
        qputenv("XDG_CONFIG_HOME", savedUser);
        qputenv("XDG_CONFIG_DIRS", savedMachine);
        QStringList want;
        if (expected.contains(QStringLiteral("user")))
            want << userFile;
        if (expected.contains(QStringLiteral("machine")))
            want << machineFile;
        QCOMPARE(stores, want);
    }

    // A quit signal ends the event loop even while a window refuses to close (a panel that closes to the
    // tray), and the quit handler runs.
    void quitSignalEndsTheLoopPastARefusingWindow()
    {
        // install returns the watcher, so a null pointer means it could not be set up.
        QVERIFY(ktr::platform::QuitSignalWatcher::install());
        struct Refuses : QWidget
        {
            // Ignoring the close event makes the window refuse every close request.
            void closeEvent(QCloseEvent* e) override { e->ignore(); }
        } window;
        window.show();
        // Counts the application's aboutToQuit emissions, which shows the quit path ran exactly
        // once.
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // If the signal never ends the loop, the guard exits with 9 after five seconds, so the
        // exec comparison fails rather than hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
        guard.start(5000);
        // SIGTERM is raised only once the event loop is running, so the loop must see it and exec
        // return 0.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(aboutToQuit.count(), 1);
    }

    // A closed pipe must not kill the program; SIGQUIT and SIGUSR1 quit like SIGTERM.
    void brokenPipeIsHarmless()
    {
        // With the watcher installed, writing to a pipe whose reading end is closed fails with
        // EPIPE instead of ending the process by SIGPIPE.
        QVERIFY(ktr::platform::QuitSignalWatcher::install());
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        QCOMPARE(::write(fds[1], "x", 1), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
        ::close(fds[1]);
    }

    void quitSignalsBecomeQuitRequests_data()
    {
        // The signal number is stored as an int so it fits a data column.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
        QTest::newRow("SIGUSR1") << int(SIGUSR1);
    }
    void quitSignalsBecomeQuitRequests()
    {
        QFETCH(int, signal);
        auto* watcher = ktr::platform::QuitSignalWatcher::install();
        QVERIFY(watcher);
        // A second install hands back the same watcher, so every row and the earlier slots share
        // one object.
        QCOMPARE(ktr::platform::QuitSignalWatcher::install(), watcher);
        // Keep the application's quit from ending the test run.
        QObject::disconnect(watcher, &ktr::platform::QuitSignalWatcher::quitRequested, qApp, nullptr);
        QSignalSpy spy(watcher, &ktr::platform::QuitSignalWatcher::quitRequested);
        ::raise(signal);
        // QTRY_COMPARE keeps processing events until the spy has seen the signal or the wait times
        // out.
        QTRY_COMPARE(spy.count(), 1);
        // The first argument of quitRequested is the number of the signal that was raised.
        QCOMPARE(spy.first().first().toInt(), signal);
    }

    // The version built into the library must equal the KTR_PROJECT_VERSION macro the test is
    // compiled with.
    void versionIsCompiledIn() { QCOMPARE(ktr::platform::compiledVersion(), QStringLiteral(KTR_PROJECT_VERSION)); }
};

// The class is declared in this .cpp file, so its moc output is included at the end to supply the
// Q_OBJECT code.
KTR_TEST_MAIN(TestPlatformCore)
#include "tst_platformcore.moc"
