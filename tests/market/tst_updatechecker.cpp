/*
 * Exercises UpdateChecker against a local HTTPS FakeServiceHost that serves signed manifests, a
 * release history and an installer. Before each test, init routes the checker through its Seams:
 * the signer's key, a fixed local version 1.0.5, and toast and hard-exit hooks that record into
 * members instead of acting. A launcher that only records is installed alongside them. Tests drive
 * check() and onUpdateClicked(), then assert on the recorded toasts, exit codes, launcher calls,
 * host requests and the files written. installEndsTheProcess reruns this binary as a child process
 * so the real exit and hand-over script can be observed from outside.
 */
#include "fakeservicehost.h"
#include "market/selfscripts.h"
#include "market/updatechecker.h"
#include "market/updatedialog.h"
#include "platform/launcher.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "updatesigning.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <unistd.h>

#include <memory>

using namespace ktr::test;
using Host = ktr::test::FakeServiceHost;

namespace {

// Launcher that starts nothing: it records each request and reports success, so the checker
// proceeds to its exit step as if the script had started.
class RecordingLauncher : public ktr::platform::Launcher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments, const QString&) override
    {
        // The third argument is ignored; only the program and its arguments are compared by the
        // tests.
        calls << (QStringList{program} + arguments);
        return true;
    }
    // One entry per startDetached call, holding the program followed by its arguments, in call
    // order.
    QList<QStringList> calls;
};

// Quotes a path with selfscripts::shQuote, so the child's fake installer builds its shell
// redirections with the same quoting helper.
QString selfscriptsQuote(const QString& path)
{
    return selfscripts::shQuote(path);
}

} // namespace

// Per-test state is rebuilt in init(): a fresh host, directory, checker and cleared recordings, so
// no row sees requests or toasts from another.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    std::unique_ptr<UpdateChecker> m_checker;
    UpdateSigner m_signer;
    RecordingLauncher m_launcher;
    // Each toast the checker raises, as text and kind, in order; a test that expects silence
    // checks that this stays empty.
    QList<QPair<QString, Toast::Kind>> m_toasts;
    // Exit codes passed to the hardExit seam; a non-empty list means the checker reached its final
    // step.
    QList<int> m_exits;
    QString m_dir;
    // The payload is 25 bytes repeated 100 times, giving 2500 bytes, which is larger than the
    // 1000-byte cap used by the "too large" row.
    const QByteArray m_installer = QByteArray("#!/bin/sh\necho installed\n").repeated(100);

    QString installerUrl() const { return m_host->baseUrl().toString() + "/files/setup.run"; }
    QByteArray installerSha() const
    {
        // Lower-case hex SHA-256 of the installer; some rows pass it upper-cased to show the
        // comparison ignores case.
        return QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256).toHex();
    }

    void serveManifest(const QString& path, const QJsonObject& manifest)
    {
        m_host->route("GET", path, "", Host::Reply::json(manifest));
    }
    void serveHistory(const QJsonArray& history)
    {
        m_host->route("GET", "/update/apps/history.json", "",
                      Host::Reply::raw(200, QJsonDocument(history).toJson(), "application/json"));
    }

private Q_SLOTS:
    // The fake host presents a certificate from the test CA, so that CA must be trusted before any
    // HTTPS request succeeds.
    void initTestCase() { Host::setTestCaTrusted(true); }

    void init()
    {
        m_host = std::make_unique<Host>(Host::Scheme::Https);
        QVERIFY(m_host->listen());
        // Points the checker's service requests at this test's host, whose port differs on each
        // run.
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        m_dir = freshDir("update");
        m_toasts.clear();
        m_exits.clear();
        m_launcher.calls.clear();
        // Set before the checker is built so every hand-over goes to the recording launcher.
        ktr::platform::setLauncher(&m_launcher);
        m_checker = std::make_unique<UpdateChecker>();
        UpdateChecker::Seams s;
        s.key = m_signer.key;
        s.localVersion = [] { return QStringLiteral("1.0.5"); };
        s.toast = [this](const QString& text, Toast::Kind kind) { m_toasts.append({text, kind}); };
        s.hardExit = [this](int code) { m_exits << code; };
        s.dataDir = m_dir + "/data";
        // Keeps downloaded and written files inside the per-test folder;
        // handOverIgnoresWhatOthersPlant clears this to use the default location.
        s.tempDir = m_dir;
        m_checker->setSeams(s);
        // The installer route is served in every test; rows that need a missing or stalled
        // download point the manifest at another path instead.
        m_host->route("GET", "/files/setup.run", "", Host::Reply::raw(200, m_installer, "application/octet-stream"));
    }
    void cleanup()
    {
        // The checker is destroyed before the launcher pointer is cleared, so nothing it tears
        // down is left holding the recording launcher.
        m_checker.reset();
        ktr::platform::setLauncher(nullptr);
    }

    void manualOutcomes_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("toast");
        // With no route for panel.json the host does not serve a manifest, and the checker reports
        // the network-failure toast.
        QTest::newRow("no manifest") << "404"
                                     << "检查更新失败，请检查网络后重试";
        QTest::newRow("unsigned") << "unsigned"
                                  << "更新清单签名无效，为安全起见已拒绝本次更新";
        QTest::newRow("same version") << "same"
                                      << "当前已是最新版本 v1.0.5";
        // A version string with a suffix attached directly, with no dash, is expected to be
        // reported as up to date rather than offered as newer.
        QTest::newRow("suffix without dash") << "suffix"
                                             << "当前已是最新版本 v1.0.5";
    }
    void manualOutcomes()
    {
        QFETCH(QString, case_);
        QFETCH(QString, toast);
        // The "unsigned" case serves the manifest without a signature; "404" serves nothing at
        // all.
        QJsonObject m = panelManifest(case_ == "suffix" ? "1.0.251beta" : "1.0.5", installerUrl(), installerSha());
        if (case_ == "unsigned")
            serveManifest("/update/apps/panel.json", m);
        else if (case_ != "404")
            serveManifest("/update/apps/panel.json", m_signer.sign(m));
        // The second argument true makes this a manual check, so its outcome is toasted; the first
        // false skips the beta manifest.
        m_checker->check(false, true);
        QTRY_COMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts.first().first, toast);
        QVERIFY(!m_checker->dialog());
        // The quiet check says nothing.
        m_toasts.clear();
        m_checker->check(false, false);
        // One request per check: the manual one, then this quiet one.
        QTRY_COMPARE(m_host->requests().size(), 2);
        // Waiting for the reply objects to disappear proves the quiet answer was processed before
        // asserting that no toast appeared.
        QTRY_VERIFY(m_checker->findChildren<QNetworkReply*>().isEmpty()); // its answer was handled
        QVERIFY(m_toasts.isEmpty());
    }

    void betaFallsBackAndOffersWithHistoryNotes()
    {
        serveManifest("/update/apps/panel.json",
                      m_signer.sign(panelManifest("1.1.0", installerUrl(), installerSha().toUpper(), "123")));
        serveHistory(QJsonArray{QJsonObject{{"version", "1.1.0"}, {"notes", "从历史①第一项"}},
                                QJsonObject{{"version", "1.1.0"}, {"notes", "second"}}});
        // Beta is requested and not served, so the checker falls back to the stable manifest, as
        // the request list below confirms.
        m_checker->check(true, true);
        QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
        QVERIFY(m_toasts.isEmpty());
        QVERIFY(!m_checker->offeredFromBeta());
        // Notes come from the first history entry matching 1.1.0, split into two lines before the
        // circled numeral; the duplicate entry's "second" is not used.
        QCOMPARE(m_checker->dialog()->noteLines(), QStringList({"从历史", "①第一项"}));

        // Minimising the card says where the offer comes back from.
        UpdateDialog* card = m_checker->dialog();
        const QPoint minimise(card->width() - 53, 25);
        // Asserting the part under the point before clicking makes a layout change fail here
        // rather than at the toast comparison.
        QCOMPARE(card->partAt(minimise), 5);
        QTest::mouseClick(card, Qt::LeftButton, {}, minimise);
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts.first(),
                 qMakePair(QStringLiteral("更新提示已最小化，可在齿轮菜单「检查更新」重新打开"), Toast::Error));
        m_toasts.clear();
        card->showNormal();
        QStringList paths;
        for (const auto& r : m_host->requests())
            paths << r.path;
        QCOMPARE(paths,
                 QStringList({"/update/apps/panel-beta.json", "/update/apps/panel.json", "/update/apps/history.json"}));

        // Accepting downloads, checks the hash, writes the script, starts it and ends the process.
        QSignalSpy started(m_checker.get(), &UpdateChecker::downloadStarted);
        m_checker->onUpdateClicked();
        // The download is already running, so the second click must not start another; the
        // downloadStarted count of 1 proves it.
        m_checker->onUpdateClicked(); // a second click changes nothing
        QTRY_COMPARE(m_exits, QList<int>{0});
        QCOMPARE(started.count(), 1);
        QCOMPARE(ktr::test::readFile(m_checker->installerPath()), m_installer);
        QCOMPARE(m_launcher.calls.size(), 1);
        // The script is started via setsid with /bin/sh, and the installer path inside it is
        // single-quoted.
        QCOMPARE(m_launcher.calls.first(), QStringList({"setsid", "/bin/sh", m_checker->scriptPath()}));
        const QString script = QString::fromUtf8(ktr::test::readFile(m_checker->scriptPath()));
        QVERIFY(script.contains("'" + m_checker->installerPath() + "' /SILENT"));
    }

    // The minimised card leaves the panel usable (it neither takes the panel with it nor blocks it unseen),
    // and comes back when the user checks again during the download and when the download fails.
    void minimisedCardComesBack()
    {
        // This download stalls, keeping the checker busy long enough for the card to be minimised
        // and reopened mid-download.
        m_host->route("GET", "/files/slow.run", "", Host::Reply::stalled(m_installer, 10));
        serveManifest(
            "/update/apps/panel.json",
            m_signer.sign(panelManifest("1.1.0", m_host->baseUrl().toString() + "/files/slow.run", installerSha())));
        m_checker->check(false, true);
        QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
        UpdateDialog* card = m_checker->dialog();
        m_checker->onUpdateClicked();
        QTRY_VERIFY(m_checker->busy());
        const QPoint minimise(card->width() - 53, 25);
        QTest::mouseClick(card, Qt::LeftButton, {}, minimise);
        QCOMPARE(m_toasts.size(), 1);
        QVERIFY(!card->isVisible());
        // A minimised card must not remain the active modal widget, or it would block the panel
        // while unseen.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // A new check while a download is running brings the existing card back as modal instead
        // of starting over.
        m_checker->check(false, true); // the gear menu's "check for updates"
        QTRY_VERIFY(card->isVisible());
        QVERIFY(!card->isMinimized());
        QCOMPARE(QApplication::activeModalWidget(), card);
        QVERIFY(m_checker->busy());

        QTest::mouseClick(card, Qt::LeftButton, {}, minimise);
        QVERIFY(!card->isVisible());
        // A failure status reported while the card is hidden must make it visible again, carrying
        // that status.
        m_checker->notifyUpdateStatus(QStringLiteral("下载失败，请检查网络后重试"));
        QVERIFY(card->isVisible());
        QCOMPARE(card->statusText(), QStringLiteral("下载失败，请检查网络后重试"));
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("status");
        // A plain http installer URL is refused before any download, with the invalid-address
        // status; port 1 is never contacted.
        QTest::newRow("http") << "http://127.0.0.1:1/x" << QString::fromLatin1(installerSha()) << qint64(-1)
                              << "更新地址无效，已取消";
        QTest::newRow("no hash") << QString() << QString() << qint64(-1) << "安装包校验失败，已取消更新";
        QTest::newRow("wrong hash") << QString() << QString(64, 'a') << qint64(-1) << "安装包校验失败，已取消更新";
        const QString real = QString::fromLatin1(installerSha());
        // Replaces the last two hex digits with 00, or with 01 when they already are 00, so
        // exactly the last byte differs.
        const QString lastByteOff = real.left(62) + (real.endsWith(QLatin1String("00")) ? "01" : "00");
        QTest::newRow("hash off in its last byte")
            << QString() << lastByteOff << qint64(-1) << "安装包校验失败，已取消更新";
        QTest::newRow("hash off in its last byte, upper case")
            << QString() << lastByteOff.toUpper() << qint64(-1) << "安装包校验失败，已取消更新";
        // 62 hex digits describe only 31 bytes, and a truncated hash must fail the check rather
        // than match as a prefix.
        QTest::newRow("hash without its last byte")
            << QString() << real.left(62) << qint64(-1) << "安装包校验失败，已取消更新";
        // The right hash in upper case proves the installer: it is handed over.
        QTest::newRow("upper-case hash: handed over") << QString() << real.toUpper() << qint64(-1) << QString();
        // A 1000-byte cap against the 2500-byte installer makes the download abort with the
        // generic download-failure status.
        QTest::newRow("too large") << QString() << QString::fromLatin1(installerSha()) << qint64(1000)
                                   << "下载失败，请检查网络后重试";
        QTest::newRow("404") << "/files/none" << QString::fromLatin1(installerSha()) << qint64(-1)
                             << "下载失败，请检查网络后重试";
    }
    void downloadFailures()
    {
        QFETCH(QString, url);
        QFETCH(QString, sha);
        QFETCH(qint64, cap);
        QFETCH(QString, status);
        // An empty url means the served installer; a url starting with a slash is resolved against
        // the host.
        if (url.isEmpty())
            url = installerUrl();
        else if (url.startsWith('/'))
            url = m_host->baseUrl().toString() + url;
        // Only the "too large" row changes the cap; the others keep the checker's default limit.
        if (cap > 0) {
            UpdateChecker::Seams s = m_checker->seams();
            s.maxInstallerBytes = cap;
            m_checker->setSeams(s);
        }
        serveManifest("/update/apps/panel.json", m_signer.sign(panelManifest("1.1.0", url, sha.toLatin1())));
        m_checker->check(false, true);
        QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
        QSignalSpy failed(m_checker.get(), &UpdateChecker::downloadFailed);
        m_checker->onUpdateClicked();
        if (status.isEmpty()) {
            QTRY_COMPARE(m_exits, QList<int>{0});
            QCOMPARE(failed.count(), 0);
            QCOMPARE(readFile(m_checker->installerPath()), m_installer);
            QCOMPARE(m_launcher.calls.size(), 1);
            return;
        }
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(m_checker->dialog()->statusText(), status);
        QVERIFY(!m_checker->busy());
        QVERIFY(!QFileInfo::exists(m_checker->installerPath()));
        QVERIFY(m_exits.isEmpty());
        QVERIFY(m_launcher.calls.isEmpty());
    }

    // A run that keeps its data folder unwritten (another panel holds its lock) downloads no installer into it:
    // the card says why, and nothing is fetched, written or started. With nothing kept (the near miss) the same
    // update is downloaded and handed over.
    void keptUnwrittenDataFolderTakesNoInstaller_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept unwritten") << true;
        QTest::newRow("nothing kept") << false;
    }
    void keptUnwrittenDataFolderTakesNoInstaller()
    {
        QFETCH(bool, kept);
        const QString data = m_checker->seams().dataDir;
        // Marking the data folder unwritten stands for another panel holding its lock; an empty
        // path clears the mark.
        datadir::keepUnwritten(kept ? data : QString());
        // The mark is process-wide, so it is cleared on every exit path, including failed
        // QVERIFYs, to keep later tests unaffected.
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        serveManifest("/update/apps/panel.json", m_signer.sign(panelManifest("1.1.0", installerUrl(), installerSha())));
        m_checker->check(false, true);
        QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
        QSignalSpy failed(m_checker.get(), &UpdateChecker::downloadFailed);
        m_checker->onUpdateClicked();
        if (!kept) {
            QTRY_COMPARE(m_exits, QList<int>{0});
            QCOMPARE(readFile(m_checker->installerPath()), m_installer);
            return;
        }
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(m_checker->dialog()->statusText(), datadir::keptUnwrittenText());
        QVERIFY(!m_checker->busy());
        // The data folder must not even be created when it is kept unwritten.
        QVERIFY(!QFileInfo::exists(data));
        QVERIFY(m_exits.isEmpty());
        QVERIFY(m_launcher.calls.isEmpty());
        // Beyond the missing file, the host log must show that the installer URL was never
        // requested.
        for (const auto& r : m_host->requests())
            QVERIFY2(r.path != QLatin1String("/files/setup.run"), "the installer was fetched");
    }

    // Another user of the machine may plant a link or a file of their own under the name the script once had
    // in the shared temporary folder: the hand-over neither writes through it nor runs it. The script goes
    // into a fresh folder of ours below the session's runtime folder.
    void handOverIgnoresWhatOthersPlant_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to a file of the user") << true;
        QTest::newRow("a file with someone's commands") << false;
    }
    void handOverIgnoresWhatOthersPlant()
    {
        QFETCH(bool, link);
        // The name sits in the shared temporary folder, where any user can create it first.
        const QString planted = QDir::tempPath() + "/Kestrune_update.sh";
        const QString victim = m_dir + "/victim.txt";
        QFile::remove(planted);
        QVERIFY(writeFile(victim, "the user's own text"));
        if (link)
            QVERIFY(QFile::link(victim, planted));
        else
            QVERIFY(writeFile(planted, "#!/bin/sh\necho owned\n"));
        UpdateChecker::Seams s = m_checker->seams();
        // An empty tempDir makes the checker choose its script location as it does outside tests.
        s.tempDir.clear(); // as the program runs
        m_checker->setSeams(s);

        serveManifest("/update/apps/panel.json", m_signer.sign(panelManifest("1.1.0", installerUrl(), installerSha())));
        m_checker->check(false, true);
        QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
        m_checker->onUpdateClicked();
        QTRY_COMPARE(m_exits, QList<int>{0});

        QCOMPARE(readFile(victim), QByteArray("the user's own text"));
        // The planted entry must be left exactly as it was: still a link, or still the planted
        // file with its contents.
        QCOMPARE(QFileInfo(planted).isSymLink(), link);
        if (!link)
            QCOMPARE(readFile(planted), QByteArray("#!/bin/sh\necho owned\n"));
        const QString script = m_checker->scriptPath();
        QCOMPARE(m_launcher.calls, QList<QStringList>{QStringList({"setsid", "/bin/sh", script})});
        const QFileInfo folder(QFileInfo(script).absolutePath());
        // The script's folder is a direct child of the session runtime folder, is not a link, and
        // belongs to the current user.
        QCOMPARE(folder.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
        QVERIFY(!folder.isSymLink());
        QCOMPARE(folder.ownerId(), uint(::getuid()));
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Both the folder and the script must carry exactly owner read, write and execute among
        // the compared permission bits.
        QCOMPARE(int(folder.permissions() & 0xf0ff), owner);
        QCOMPARE(int(QFileInfo(script).permissions() & 0xf0ff), owner);
        QVERIFY(readFile(script).contains("/SILENT"));
        QFile::remove(planted);
    }

    // The real hand-over in a child process: the script starts, the process ends at once with 0 and
    // nothing runs at exit; the script then runs the downloaded installer.
    void installEndsTheProcess()
    {
        const QString out = qEnvironmentVariable("KTR_UPDATE_OUT");
        // The parent sets KTR_UPDATE_OUT, so this branch runs only in the child launched below.
        if (!out.isEmpty()) { // the child
            // Clearing the launcher makes the child start the script for real rather than record
            // it.
            ktr::platform::setLauncher(nullptr);
            // It keeps what it finds in its working folder: the script, which deletes itself afterwards.
            const QByteArray installer =
                QStringLiteral("#!/bin/sh\ncat Kestrune_update.sh > %1\necho \"$1\" > %2\n")
                    .arg(selfscriptsQuote(out + "/script-copy"), selfscriptsQuote(out + "/installed"))
                    .toUtf8();
            m_host->route("GET", "/files/setup.run", "", Host::Reply::raw(200, installer, "application/octet-stream"));
            UpdateChecker::Seams s = m_checker->seams();
            // An empty hardExit makes the checker use its real exit path instead of the recorder.
            s.hardExit = {};
            s.dataDir = out + "/data";
            s.tempDir = out;
            m_checker->setSeams(s);
            // A static object's destructor runs only on a normal process exit; the parent checks
            // that its file was never written.
            struct AtExit
            {
                QString path;
                ~AtExit() { ktr::test::writeFile(path, "saved"); }
            };
            static AtExit atExit{out + "/saved-at-exit"};
            serveManifest(
                "/update/apps/panel.json",
                m_signer.sign(panelManifest("1.1.0", installerUrl(),
                                            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())));
            // Even the quiet check shows the card when a newer signed version is found.
            m_checker->check(false, false);
            QTRY_VERIFY(m_checker->dialog() && m_checker->dialog()->isVisible());
            m_checker->onUpdateClicked();
            // Nothing to await here: the hard exit ends this process during the wait, and the parent checks it.
            QTest::qWait(10000);
            QFAIL("the process did not end");
        }
        const QString dir = freshDir("child");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KTR_UPDATE_OUT", dir);
        child.setProcessEnvironment(env);
        // Reruns this test binary limited to this one test function; the environment variable
        // selects the child branch.
        child.start(QCoreApplication::applicationFilePath(), {"installEndsTheProcess"});
        QVERIFY(child.waitForStarted());
        // Saved so the copied script can be checked for the kill command aimed at this child.
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Absence of the file shows the child ended without running static destructors.
        QVERIFY(!QFileInfo::exists(dir + "/saved-at-exit"));
        // The installer's shell makes the file before it writes the line: wait for the line, not the file.
        QTRY_COMPARE_WITH_TIMEOUT(ktr::test::readFile(dir + "/installed"), QByteArray("/SILENT\n"), 10000);
        const QString script = QString::fromUtf8(ktr::test::readFile(dir + "/script-copy"));
        QVERIFY2(script.startsWith("#!/bin/sh\n"), qPrintable(script));
        QVERIFY(script.contains("\nsleep 1\n"));
        // The script pauses with sleep 1 and then force-kills the child by pid before running the
        // installer.
        QVERIFY(script.contains("kill -9 " + QString::number(pid)));
        QVERIFY(script.contains("'" + dir + "/data/panel_update_setup.exe' /SILENT /SUPPRESSMSGBOXES"));
        // The script and its private folder are gone once it has run.
        QTRY_COMPARE(QDir(dir).entryList({"kestrune-script-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
};

KTR_TEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
