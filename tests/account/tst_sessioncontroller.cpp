// The main window's side of the account, on its own: the heartbeat runs only while signed in and a service is
// set, the lock synchronisation asks only when signed in and one at a time, signing out tells the service and
// forgets the token on disk, a refused token ends the session once (a service fault keeps it), and without a
// service no login dialog opens.

#include "account/authstore.h"
#include "account/logindialog.h"
#include "account/sessioncontroller.h"
#include "fakeservicehost.h"
#include "recordingnetwork.h"
#include "testenv.h"
#include "ui/datadir.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <memory>

using Host = ktr::test::FakeServiceHost;

class TestSessionController : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    std::unique_ptr<ktr::test::RecordingNetworkManager> m_nam;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SessionController> m_session;

    static QString authPath() { return datadir::appDataDir() + QStringLiteral("/auth.json"); }

    // A stored session, as a login with "remember" leaves it.
    static void storeSession(const QString& token, bool remember = false)
    {
        StoredSession s;
        s.token = token;
        s.username = QStringLiteral("alice");
        s.remember = remember;
        s.password = remember ? QStringLiteral("pw") : QString();
        QString message;
        QVERIFY(QDir().mkpath(datadir::appDataDir()));
        QVERIFY(authstore::saveAuthFile(authPath(), s, &message));
    }
    int sentTo(const char* action) const
    {
        int n = 0;
        for (const auto& s : m_nam->sent)
            n += s.request.url().query() == QStringLiteral("action=") + QLatin1String(action) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        QVERIFY(m_host->listen());
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        QFile::remove(authPath());
        m_nam = std::make_unique<ktr::test::RecordingNetworkManager>();
        m_window = std::make_unique<QWidget>();
        m_session = std::make_unique<SessionController>(m_window.get());
        m_session->setNetworkManager(m_nam.get());
        m_session->setAppTerminator([] { return QStringList(); });
    }
    void cleanup()
    {
        m_session.reset();
        m_window.reset();
        m_nam.reset();
        m_host.reset();
    }

    // The heartbeat's timer runs while there is a token and a service; it follows later sign-ins and
    // sign-outs, and stop() ends it for good.
    void heartbeatOnlyWhileSignedIn_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("beats");
        QTest::newRow("signed in") << true << "tok" << true;
        QTest::newRow("signed out") << true << "" << false;
        QTest::newRow("signed in, no service") << false << "tok" << false;
    }
    void heartbeatOnlyWhileSignedIn()
    {
        QFETCH(bool, service);
        QFETCH(QString, token);
        QFETCH(bool, beats);
        if (!service)
            qunsetenv("KTR_SERVICE_HOST");
        storeSession(token);
        m_session->load();
        QCOMPARE(m_session->signedIn(), !token.isEmpty());
        m_session->startHeartbeat();
        QTimer* timer = m_session->heartbeatTimer();
        QCOMPARE(timer != nullptr, service);
        QCOMPARE(timer && timer->isActive(), beats);
        QCOMPARE(m_session->startupStepTimer() && m_session->startupStepTimer()->isActive(), service);
        if (!service)
            return;
        m_session->onAuthLost(QString());
        QVERIFY(!timer->isActive());
        m_session->stop();
        QVERIFY(!timer->isActive());
        QVERIFY(!m_session->startupStepTimer()->isActive());
    }

    // The lock synchronisation asks only with a token, and never twice at once: a second call while the first
    // is on its way sends nothing.
    void lockSyncAsksWhenSignedInOneAtATime_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("sent");
        QTest::newRow("signed in, one call") << "tok" << 1 << 1;
        QTest::newRow("signed in, a second call in flight") << "tok" << 2 << 1;
        QTest::newRow("signed out") << "" << 1 << 0;
    }
    void lockSyncAsksWhenSignedInOneAtATime()
    {
        QFETCH(QString, token);
        QFETCH(int, calls);
        QFETCH(int, sent);
        Host::Reply late = Host::Reply::json({{"ok", 1}, {"locked", 0}});
        late.delayMs = 300;
        m_host->route("POST", "/api/uc.php", "lock_sync", late);
        storeSession(token);
        m_session->load();
        QSignalSpy replies(m_session.get(), &SessionController::lockSyncReplied);
        for (int i = 0; i < calls; ++i)
            m_session->syncLockState();
        QCOMPARE(sentTo("lock_sync"), sent);
        QCOMPARE(m_session->lockSyncPending(), sent > 0);
        if (sent == 0)
            return;
        QVERIFY(m_nam->sent.last().body.contains("tok"));
        QTRY_COMPARE(replies.size(), 1);
        QVERIFY(replies.at(0).at(0).toBool());
        QVERIFY(!m_session->lockSyncPending());
        m_session->syncLockState();
        QCOMPARE(sentTo("lock_sync"), 2);
    }

    // Signing out tells the service (with the old token), writes the session without it and says so; a
    // remembered login keeps its name. Nobody signed in: nothing happens.
    void signOut_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("remember");
        QTest::newRow("signed in") << "tok" << false;
        QTest::newRow("signed in, login remembered") << "tok" << true;
        QTest::newRow("nobody signed in") << "" << true;
    }
    void signOut()
    {
        QFETCH(QString, token);
        QFETCH(bool, remember);
        m_host->route("POST", "/api/auth.php", "logout", Host::Reply::json({{"ok", 1}}));
        storeSession(token, remember);
        m_session->load();
        QSignalSpy tokens(m_session.get(), &SessionController::tokenChanged);
        QSignalSpy out(m_session.get(), &SessionController::signedOut);
        QCOMPARE(m_session->signOut(), !token.isEmpty());
        QCOMPARE(out.size(), token.isEmpty() ? 0 : 1);
        QCOMPARE(sentTo("logout"), token.isEmpty() ? 0 : 1);
        const StoredSession stored = authstore::loadAuthFile(authPath());
        QVERIFY(stored.token.isEmpty());
        QVERIFY(!m_session->signedIn());
        if (token.isEmpty())
            return;
        QVERIFY(m_nam->sent.last().body.contains("tok"));
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(stored.username, remember ? QStringLiteral("alice") : QString());
        QCOMPARE(m_session->userName(), remember ? QStringLiteral("alice") : QString());
    }

    // A heartbeat whose answer refuses the token ends the session (on disk too) and ends the market apps,
    // once however often it is said; an answer that only failed (a service fault) keeps it.
    void refusedTokenEndsTheSessionOnce_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("token refused") << QJsonObject{{"ok", 0}, {"code", "NOT_LOGIN"}, {"msg", "登录已失效"}} << true;
        QTest::newRow("service fault") << QJsonObject{{"ok", 0}, {"code", "DB_ERROR"}, {"msg", "busy"}} << false;
    }
    void refusedTokenEndsTheSessionOnce()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, ends);
        m_host->route("POST", "/api/auth.php", "me", Host::Reply::json(answer));
        m_host->route("POST", "/api/uc.php", "lock_sync", Host::Reply::json({{"ok", 1}}));
        std::atomic<int> endings{0};
        m_session->setAppTerminator([&endings] {
            ++endings;
            return QStringList{QStringLiteral("app")};
        });
        storeSession(QStringLiteral("tok"));
        m_session->load();
        QSignalSpy tokens(m_session.get(), &SessionController::tokenChanged);
        m_session->checkTokenAlive();
        m_session->checkTokenAlive();
        // Two token checks (the lock synchronisation of the second waits for the first's): both answered and
        // handled.
        QCOMPARE(sentTo("me"), 2);
        QTRY_VERIFY(m_nam->allAnswered());
        QCOMPARE(m_session->signedIn(), !ends);
        QCOMPARE(tokens.size(), ends ? 1 : 0);
        QCOMPARE(authstore::loadAuthFile(authPath()).token, ends ? QString() : QStringLiteral("tok"));
        if (ends)
            QTRY_VERIFY(!m_session->marketAppsEnding());
        QCOMPARE(endings.load(), ends ? 1 : 0);
    }

    // Without a service no login dialog opens (its login could go nowhere): the user is told why instead.
    void noServiceNoLoginDialog()
    {
        qunsetenv("KTR_SERVICE_HOST");
        int dialogs = 0;
        m_session->setLoginRunner([&dialogs](LoginDialog&) {
            ++dialogs;
            return 0;
        });
        QSignalSpy told(m_session.get(), &SessionController::toastRequested);
        QVERIFY(!m_session->showLoginDialog());
        QCOMPARE(dialogs, 0);
        QCOMPARE(told.size(), 1);
        QVERIFY(!m_session->loginDialogOpen());
    }
};

KTR_TEST_MAIN(TestSessionController)
#include "tst_sessioncontroller.moc"
