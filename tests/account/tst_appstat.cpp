/*
 * Checks the app statistics reporting against a local fake service host: how a file path maps to a
 * market app id, what JSON body a report carries, when no request is made at all, and how a failed
 * report is logged. Each reporting case points KTR_SERVICE_HOST at a freshly listening host before
 * calling sendAppStat or reportAppStat. It then inspects what the host received and what the
 * RecordingNetworkManager recorded. LogCapture collects log lines so a failure can be found by its
 * text.
 */
#include "account/appstat.h"
#include "account/deviceid.h"
#include "fakeservicehost.h"
#include "logcapture.h"
#include "recordingnetwork.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/servicehost.h"

#include <QApplication>
#include <QSignalSpy>

using Host = ktr::test::FakeServiceHost;

class TestAppStat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each path is built on the real app data folder. An id is found only when a non-empty folder
    // name directly under apps is followed by a separator, so the bare folder, an empty component
    // and a sibling such as apps2 all give an empty id. The prefix is matched regardless of case
    // and with backslash separators.
    void appIds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("id");
        const QString data = datadir::appDataDir();
        QTest::newRow("file in the app") << data + "/apps/abc/bin/run"
                                         << "abc";
        QTest::newRow("file right in the app folder") << data + "/apps/abc/run"
                                                      << "abc";
        QTest::newRow("the app folder itself") << data + "/apps/abc"
                                               << "";
        QTest::newRow("the app folder with slash") << data + "/apps/abc/"
                                                   << "abc";
        QTest::newRow("the apps folder") << data + "/apps/"
                                         << "";
        QTest::newRow("double slash") << data + "/apps//abc/x"
                                      << "";
        QTest::newRow("elsewhere") << "/usr/bin/abc"
                                   << "";
        QTest::newRow("sibling apps2") << data + "/apps2/abc/x"
                                       << "";
        QTest::newRow("prefix in other case") << data.toUpper() + "/APPS/abc/x"
                                              << "abc";
        QTest::newRow("backslashes") << QString(data + "/apps/abc/bin/x").replace('/', '\\') << "abc";
    }
    void appIds()
    {
        QFETCH(QString, path);
        QFETCH(QString, id);
        QCOMPARE(appstat::marketAppIdForPath(path), id);
    }

    // The body of each report, and what is left out.
    void reports_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("keys");
        // The token key is left out of the body when the token is empty, so install and uninstall
        // expect three keys. The lists are kept in alphabetical order.
        QTest::newRow("install, no token") << "install"
                                           << "" << QStringList{"app_id", "device", "event"};
        QTest::newRow("uninstall, no token") << "uninstall"
                                             << "" << QStringList{"app_id", "device", "event"};
        QTest::newRow("launch with token") << "launch"
                                           << "tok" << QStringList{"app_id", "device", "event", "token"};
    }
    void reports()
    {
        QFETCH(QString, event);
        QFETCH(QString, token);
        QFETCH(QStringList, keys);
        Host host(Host::Scheme::Http); // plain http is allowed on loopback
        QVERIFY(host.listen());
        // The report finds its service through KTR_SERVICE_HOST, so pointing it at this host
        // routes the request here.
        qputenv("KTR_SERVICE_HOST", host.baseUrl().toString().toUtf8());
        host.route("POST", "/api/appstat.php", "", Host::Reply::json(QJsonObject{{"ok", 1}}));
        ktr::test::RecordingNetworkManager nam;
        QSignalSpy finished(&nam, &QNetworkAccessManager::finished);
        ktr::test::LogCapture log;
        // sendAppStat uses the given recording manager. Waiting for its finished signal makes sure
        // the host has answered before its requests are read.
        appstat::sendAppStat(&nam, "app.one", event, token);
        QVERIFY(finished.wait(5000));
        const Host::Request r = host.requests().value(0);
        QCOMPARE(r.path, QStringLiteral("/api/appstat.php"));
        // Everything travels in the JSON body; the URL has no query.
        QVERIFY(r.query.isEmpty());
        QCOMPARE(r.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(r.jsonKeys(), keys);
        QCOMPARE(r.json.value("app_id").toString(), QStringLiteral("app.one"));
        QCOMPARE(r.json.value("event").toString(), event);
        QCOMPARE(r.json.value("device").toString(), deviceid::deviceId());
        QCOMPARE(r.json.value("token").toString(), token);
        // The recorded request shows the transfer time-out the report set: 10000 ms.
        QCOMPARE(nam.sent.value(0).request.transferTimeout(), 10000);
        QVERIFY(!log.contains("appstat report failed"));
    }

    // Nothing is asked of the network, right where the report is made: without an app id, without an event,
    // without a service address, or with one the program refuses (plain http off this machine).
    void nothingSent_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("host"); // KTR_SERVICE_HOST; "-": the test host
        QTest::newRow("no app id") << ""
                                   << "launch" << QByteArray("-");
        QTest::newRow("no event") << "a"
                                  << "" << QByteArray("-");
        QTest::newRow("no service address") << "a"
                                            << "launch" << QByteArray();
        QTest::newRow("service address refused") << "a"
                                                 << "launch" << QByteArray("http://service.example");
    }
    void nothingSent()
    {
        QFETCH(QString, appId);
        QFETCH(QString, event);
        QFETCH(QByteArray, host);
        Host server(Host::Scheme::Http);
        QVERIFY(server.listen());
        // The "-" marker stands for the listening test host, an empty value unsets the variable,
        // and any other value is used as given.
        const QByteArray address = host == "-" ? server.baseUrl().toString().toUtf8() : host;
        if (address.isEmpty())
            qunsetenv("KTR_SERVICE_HOST");
        else
            qputenv("KTR_SERVICE_HOST", address);
        // Whatever the build names, this process has no address of its own.
        ktr::setDefaultServiceHostForTesting(QUrl());
        ktr::test::RecordingNetworkManager nam;
        QSignalSpy finished(&nam, &QNetworkAccessManager::finished);
        ktr::test::LogCapture log;
        appstat::sendAppStat(&nam, appId, event, "t");
        // sendAppStat must give up before calling the network manager. Nothing is recorded right
        // after the call, and no finished signal appears even once queued events have run.
        QVERIFY(nam.sent.isEmpty());
        QVERIFY(finished.isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(finished.isEmpty());
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!log.contains("appstat report failed"));
        // Puts back the default service address cleared above, for the cases that follow.
        ktr::resetDefaultServiceHostForTesting();
    }

    void failureIsLogged()
    {
        // The test certificate authority is trusted, so the request reaches the route and fails
        // only on the 500 status.
        Host host(Host::Scheme::Https);
        Host::setTestCaTrusted(true);
        QVERIFY(host.listen());
        qputenv("KTR_SERVICE_HOST", host.baseUrl().toString().toUtf8());
        host.route("POST", "/api/appstat.php", "", Host::Reply::raw(500, "down"));
        ktr::test::LogCapture log;
        QSignalSpy logged(&host, &Host::requestLogged);
        // reportAppStat takes no network manager, so its outcome is seen only through the log and
        // the host's requestLogged signal.
        appstat::reportAppStat("a", "launch", "");
        // The line appears asynchronously; QTRY polls for it for up to 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("appstat report failed"), 5000);
        const QString line = log.messages().filter("appstat report failed").value(0);
        // The failure line carries the HTTP status, whether a transport error was flagged, and the
        // error text.
        QVERIFY2(line.contains("http = 500") && line.contains("transportError = true") && line.contains("err ="),
                 qPrintable(line));
        // Only one request had reached the host by then.
        QCOMPARE(logged.size(), 1);
    }
};

KTR_TEST_MAIN(TestAppStat)
#include "tst_appstat.moc"
