// The main window's side of the support service: when the unread poll may ask the service (never while the
// badge is out of sight, the account signed out or the chat open), what the chat window passes on, and the
// notice fetch's pause, resume and shutdown.

#include "fakeservicehost.h"
#include "recordingnetwork.h"
#include "support/noticedialog.h"
#include "support/noticeservice.h"
#include "support/supportchatdialog.h"
#include "support/supportpoller.h"
#include "support/unreadpoller.h"
#include "testenv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

using Host = ktr::test::FakeServiceHost;

class TestSupportPoller : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    std::unique_ptr<ktr::test::RecordingNetworkManager> m_nam;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SupportChatDialog> m_chat;
    std::unique_ptr<SupportPoller> m_poller;

    // The unread requests handed to the network so far (the manager records each as it is sent).
    int unreadRequests() const
    {
        int n = 0;
        for (const auto& s : m_nam->sent)
            n += s.request.url().query().contains(QLatin1String("unread")) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        QVERIFY(m_host->listen());
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        m_host->route("POST", "/api/support.php", "unread", [](const Host::Request&) {
            return Host::Reply::json({{"ok", 1}, {"unread", 3}});
        });
        m_nam = std::make_unique<ktr::test::RecordingNetworkManager>();
        m_window = std::make_unique<QWidget>();
        m_chat = std::make_unique<SupportChatDialog>();
        m_poller = std::make_unique<SupportPoller>(m_window.get());
        m_poller->setNetworkManager(m_nam.get());
        m_poller->setChat(m_chat.get());
    }
    void cleanup()
    {
        m_poller.reset();
        m_chat.reset();
        m_window.reset();
        m_nam.reset();
        m_host.reset();
    }

    // The settings start the poll; it asks at once and keeps its timer only when the badge can be seen, the
    // account is signed in and the chat (which counts for itself) is closed. Each near miss lacks one of them.
    void unreadPollOnlyWhenSeenAndSignedIn_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("badgeShown");
        QTest::addColumn<bool>("chatOpen");
        QTest::addColumn<bool>("polls");
        QTest::newRow("shown, signed in, chat closed") << "tok" << true << false << true;
        QTest::newRow("window hidden or minimised") << "tok" << false << false << false;
        QTest::newRow("signed out") << "" << true << false << false;
        QTest::newRow("chat open") << "tok" << true << true << false;
    }
    void unreadPollOnlyWhenSeenAndSignedIn()
    {
        QFETCH(QString, token);
        QFETCH(bool, badgeShown);
        QFETCH(bool, chatOpen);
        QFETCH(bool, polls);
        if (chatOpen)
            m_chat->show();
        m_poller->setToken(token);
        m_poller->setBadgeShown(badgeShown);
        m_poller->startUnreadPolling();
        // The request is handed to the network in the call itself: nothing later can add one.
        QCOMPARE(unreadRequests(), polls ? 1 : 0);
        if (!chatOpen)
            QCOMPARE(m_poller->unread()->timer()->isActive(), polls);
        if (polls)
            QTRY_COMPARE(m_poller->unread()->count(), 3);
    }

    // What stops a running poll: the window going out of sight, the account signing out, the shutdown. Coming
    // back into sight while signed in starts it again with a request at once.
    void unreadPollStopsWhenItMayNoLongerAsk_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window hidden") << "hidden";
        QTest::newRow("signed out") << "signed out";
        QTest::newRow("shutdown") << "shutdown";
    }
    void unreadPollStopsWhenItMayNoLongerAsk()
    {
        QFETCH(QString, how);
        m_poller->setToken("tok");
        m_poller->startUnreadPolling();
        QVERIFY(m_poller->unread()->timer()->isActive());
        if (how == QLatin1String("hidden"))
            m_poller->setBadgeShown(false);
        else if (how == QLatin1String("signed out"))
            m_poller->setToken(QString());
        else
            m_poller->shutdown();
        QVERIFY(!m_poller->unread()->timer()->isActive());
        const int before = unreadRequests();
        m_poller->setBadgeShown(true);
        QCOMPARE(unreadRequests(), how == QLatin1String("hidden") ? before + 1 : before);
        QCOMPARE(m_poller->unread()->timer()->isActive(), how == QLatin1String("hidden"));
    }

    // The chat window's own count replaces the polled one, its closing polls at once and its login request
    // reaches the window; a chat that is replaced says nothing any more.
    void chatIsPassedOn()
    {
        QSignalSpy counts(m_poller.get(), &SupportPoller::unreadCountChanged);
        QSignalSpy logins(m_poller.get(), &SupportPoller::loginRequested);
        m_poller->setToken("tok");
        emit m_chat->unreadChanged(7);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.at(0).at(0).toInt(), 7);
        QCOMPARE(m_poller->unread()->count(), 7);
        const int before = unreadRequests();
        emit m_chat->chatHidden();
        QCOMPARE(unreadRequests(), before + 1);
        emit m_chat->loginRequested();
        QCOMPARE(logins.size(), 1);

        SupportChatDialog other;
        m_poller->setChat(&other);
        const int countsBefore = int(counts.size());
        emit m_chat->unreadChanged(9);
        emit m_chat->loginRequested();
        QCOMPARE(counts.size(), countsBefore);
        QVERIFY(m_poller->unread()->count() != 9);
        QCOMPARE(logins.size(), 1);
        m_poller->setChat(nullptr);
    }

    // The notice fetch is armed once, pauses while an installer download runs (its first fetch too) and goes
    // on afterwards; the shutdown stops it and the unread poll alike.
    void noticesPauseResumeAndShutdown()
    {
        m_poller->setToken("tok");
        m_poller->startNotices();
        QVERIFY(m_poller->notices()->firstTimer()->isActive());
        QVERIFY(m_poller->notices()->timer()->isActive());
        m_poller->stop();
        QVERIFY(!m_poller->notices()->firstTimer()->isActive());
        QVERIFY(!m_poller->notices()->timer()->isActive());
        m_poller->resume();
        QVERIFY(m_poller->notices()->timer()->isActive());
        m_poller->startUnreadPolling();
        m_poller->shutdown();
        QVERIFY(!m_poller->notices()->timer()->isActive());
        QVERIFY(!m_poller->unread()->timer()->isActive());
        QVERIFY(!m_poller->unread()->isPending());
    }

    // The token reaches the notice fetch too.
    void tokenReachesTheNotices()
    {
        m_poller->setToken("secret-token");
        m_poller->fetchLatestNotice();
        QCOMPARE(m_nam->sent.size(), 1);
        QVERIFY(m_nam->sent.at(0).request.url().path().endsWith(QLatin1String("/api/notice.php")));
        QVERIFY(m_nam->sent.at(0).body.contains("secret-token"));
    }
};

KTR_TEST_MAIN(TestSupportPoller)
#include "tst_supportpoller.moc"
