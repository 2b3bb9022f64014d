/*
 * Drives AuthManager against a local HTTPS fake service host and checks both sides. One side is
 * what each operation sends: method, path, action, JSON keys, time-out and redirect policy. The
 * other is how each kind of reply, transport failure or certificate problem becomes a Result or a
 * captcha callback. Before every row, init builds a new host and a new AuthManager wired to a
 * RecordingNetworkManager, and cleanup tears them down in reverse order. The helpers awaitResult
 * and awaitCaptcha run an operation and wait for its callback, while LogCapture shows which log
 * line a failure produced. Further cases cover error texts, the language switch, callback order
 * and an AuthManager destroyed with replies in flight.
 */
#include "account/authmanager.h"
#include "account/deviceid.h"
#include "authwait.h"
#include "fakeservicehost.h"
#include "logcapture.h"
#include "recordingnetwork.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

using Host = ktr::test::FakeServiceHost;
using Reply = ktr::test::FakeServiceHost::Reply;
using Result = AuthManager::Result;

// Lets Reply values be stored in Qt Test data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Reply)

namespace {

// Text that is not a JSON object gives an empty object, so every literal passed here must be an
// object.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestAuthManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    // The network manager is owned here and lent to m_auth; it records every request it sends.
    std::unique_ptr<ktr::test::RecordingNetworkManager> m_nam;
    std::unique_ptr<AuthManager> m_auth;

    // A fresh manager per case: Qt reuses connections whatever the TLS settings of a later request.
    void freshClient()
    {
        // The old AuthManager goes first because it holds a pointer to the network manager about
        // to be replaced.
        m_auth.reset();
        m_nam = std::make_unique<ktr::test::RecordingNetworkManager>();
        m_auth = std::make_unique<AuthManager>();
        m_auth->setNetworkManager(m_nam.get());
    }

private Q_SLOTS:
    // Runs before every row. Trusting the test authority again undoes the untrusted row, and
    // KTR_SERVICE_HOST is reset to this row's host because the refused row rewrites it.
    void init()
    {
        Host::setTestCaTrusted(true);
        m_host = std::make_unique<Host>(Host::Scheme::Https);
        QVERIFY(m_host->listen());
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        freshClient();
    }
    void cleanup()
    {
        // The AuthManager goes before the network manager it was given, and the host goes last.
        m_auth.reset();
        m_nam.reset();
        m_host.reset();
    }

    // What each operation sends: method, path, action, headers, JSON keys, time-out and redirect policy.
    void requests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("redirectPolicy");
        // Every request() call sends these six keys even when a value is empty, as the logout row
        // with no user or password shows. Captcha ids, agree and confirm are added only when asked
        // for.
        const QStringList base{"device", "device_name", "password", "precheck", "token", "username"};
        QTest::newRow("captcha") << "captcha" << QByteArray("GET") << "/api/auth.php"
                                 << "captcha" << QStringList() << 15000 << true;
        QTest::newRow("login") << "login" << QByteArray("POST") << "/api/auth.php"
                               << "login" << base << 15000 << true;
        QStringList withCaptcha = base + QStringList{"agree", "captcha_code", "captcha_id"};
        // Sorted because the keys the host recorded are compared as a sorted list.
        withCaptcha.sort();
        QTest::newRow("register with captcha and agree") << "register" << QByteArray("POST") << "/api/auth.php"
                                                         << "register" << withCaptcha << 15000 << true;
        QStringList withConfirm = base + QStringList{"confirm"};
        withConfirm.sort();
        QTest::newRow("login confirmed") << "confirm" << QByteArray("POST") << "/api/auth.php"
                                         << "login" << withConfirm << 15000 << true;
        QTest::newRow("logout") << "logout" << QByteArray("POST") << "/api/auth.php"
                                << "logout" << base << 15000 << true;
        QTest::newRow("me") << "me" << QByteArray("POST") << "/api/auth.php"
                            << "me" << QStringList{"token"} << 15000 << true;
        // report_host goes to a different script, with a shorter 10000 ms time-out and no redirect
        // policy set at all.
        QTest::newRow("report_host") << "report_host" << QByteArray("POST") << "/api/uc.php"
                                     << "report_host" << QStringList{"host", "token"} << 10000 << false;
    }
    void requests()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(QStringList, keys);
        QFETCH(int, timeout);
        QFETCH(bool, redirectPolicy);
        // Any request gets ok 1, so each operation finishes whatever route it takes.
        m_host->setFallback([](const Host::Request&) { return Reply::json(obj(R"({"ok":1})")); });
        QSignalSpy logged(m_host.get(), &Host::requestLogged);
        const auto ignore = [](const Result&) {};
        // Each operation gets a callback that ignores the result; only the request itself is
        // examined. In request(), the arguments after the callback are captcha id, captcha code,
        // agree and confirm, as the keys each row expects show.
        if (op == "captcha")
            m_auth->fetchCaptcha([](bool, const QString&, const QString&, const QString&) {});
        else if (op == "login")
            m_auth->request("login", "u", "p", "", ignore);
        else if (op == "register")
            m_auth->request("register", "u", "p", "", ignore, "cid", "7", true, false);
        else if (op == "confirm")
            m_auth->request("login", "u", "p", "", ignore, "", "", false, true);
        else if (op == "logout")
            m_auth->request("logout", "", "", "tok", ignore);
        else if (op == "me")
            m_auth->fetchMe("tok", ignore);
        else if (op == "report_host")
            m_auth->reportHost("tok");
        // Waits until the host has logged the request, not for the callback.
        QVERIFY(logged.wait(5000));
        const Host::Request r = m_host->requests().value(0);
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        QCOMPARE(r.action, action);
        // The action travels as the only query item, even for POST.
        QCOMPARE(r.query.queryItems().size(), 1);
        QCOMPARE(r.jsonKeys(), keys);
        if (method == "POST") {
            QCOMPARE(r.header("content-type"), QByteArray("application/json; charset=utf-8"));
            QVERIFY(!r.body.contains(' ')); // compact (no value here holds a space)
        } else {
            // A GET carries no body, so it has no content type.
            QCOMPARE(r.header("content-type"), QByteArray());
        }
        if (keys.contains("precheck")) {
            // Flags are the number 1, never true.
            QCOMPARE(r.json.value("precheck"), QJsonValue(1));
            QCOMPARE(r.json.value("device").toString(), deviceid::deviceId());
            QCOMPARE(r.json.value("device_name").toString(), deviceid::deviceDisplayName());
        }
        for (const char* f : {"agree", "confirm"}) {
            if (keys.contains(f))
                QCOMPARE(r.json.value(f), QJsonValue(1));
        }
        if (op == "register") {
            QCOMPARE(r.json.value("captcha_id").toString(), QStringLiteral("cid"));
            QCOMPARE(r.json.value("captcha_code").toString(), QStringLiteral("7"));
        }
        if (op == "report_host")
            QCOMPARE(r.json.value("host").toString(), deviceid::deviceDisplayName());

        // One request per operation: nothing is retried or sent again.
        QCOMPARE(m_nam->sent.size(), 1);
        const QNetworkRequest sent = m_nam->sent[0].request;
        QCOMPARE(sent.transferTimeout(), timeout);
        // The auth.php operations set Qt's policy that refuses a redirect from https to plain
        // http; report_host leaves the attribute unset.
        const QVariant policy = sent.attribute(QNetworkRequest::RedirectPolicyAttribute);
        if (redirectPolicy)
            QCOMPARE(policy.toInt(), int(QNetworkRequest::NoLessSafeRedirectPolicy));
        else
            QVERIFY(!policy.isValid());
    }

    // An empty token stops reportHost before anything reaches the network manager.
    void reportHostWithoutTokenSendsNothing()
    {
        m_auth->reportHost(QString());
        QVERIFY(m_nam->sent.isEmpty());
    }

    // One table of reply -> Result: status x body x transport error.
    void replyToResult_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("target"); // "" = the host, "refused" = a closed port, "untrusted" = no CA
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("maxDevices");
        QTest::addColumn<bool>("needConfirm");
        QTest::addColumn<QStringList>("kicks"); // "name|ip|lastSeen"
        const QStringList none;
        // The expected texts go through Lang::tr, so the table compares in whatever language is
        // active.
        const QString expired = Lang::tr("登录已失效，请重新登录");
        const QString format = Lang::tr("服务端返回格式异常，请稍后重试");
        const QString other = Lang::tr("另一台电脑");
        // A 401 is always NOT_LOGIN, keeping the service's msg when one is given and using the
        // expired text otherwise. maxDevices is 1 in every row whose reply does not set it.
        QTest::newRow("401 with msg") << Reply::json(obj(R"({"ok":0,"msg":"踢下线了"})"), 401) << "" << false
                                      << "NOT_LOGIN"
                                      << "踢下线了" << 1 << false << none;
        QTest::newRow("401 without msg") << Reply::raw(401, "nope") << "" << false << "NOT_LOGIN" << expired << 1
                                         << false << none;
        // A code of NOT_LOGIN in the body gives NOT_LOGIN at any status, 200 or 500, keeping a
        // given msg.
        QTest::newRow("200 code NOT_LOGIN") << Reply::json(obj(R"({"ok":0,"code":"NOT_LOGIN"})")) << "" << false
                                            << "NOT_LOGIN" << expired << 1 << false << none;
        QTest::newRow("500 code NOT_LOGIN")
            << Reply::json(obj(R"({"code":"NOT_LOGIN","msg":"m"})"), 500) << "" << false << "NOT_LOGIN"
            << "m" << 1 << false << none;
        // Success needs ok to be the number 1; true or the string "1" fail. With no msg, the text
        // names the HTTP status, 200 here, and the code stays empty.
        QTest::newRow("ok true is not ok")
            << Reply::json(obj(R"({"ok":true})")) << "" << false << ""
            << Lang::tr("服务器返回异常（HTTP %1），请稍后重试").arg(200) << 1 << false << none;
        QTest::newRow("ok string 1 is not ok") << Reply::json(obj(R"({"ok":"1","msg":"x"})")) << "" << false << ""
                                               << "x" << 1 << false << none;
        // A refusal passes the service's own code and msg through unchanged.
        QTest::newRow("refused with the service's code")
            << Reply::json(obj(R"({"ok":0,"code":"BAD_LOGIN","msg":"用户名或密码错误"})")) << "" << false << "BAD_LOGIN"
            << "用户名或密码错误" << 1 << false << none;
        // A body that is not a JSON object, whether plain text or an array, is a SERVER failure
        // with the format text.
        QTest::newRow("200 not JSON") << Reply::raw(200, "<html>") << "" << false << "SERVER" << format << 1 << false
                                      << none;
        QTest::newRow("200 JSON array") << Reply::raw(200, "[1]", "application/json") << "" << false << "SERVER"
                                        << format << 1 << false << none;
        // Any 2xx status counts as success, 201 included.
        QTest::newRow("201 is a success")
            << Reply::json(obj(R"({"ok":1,"token":"t","username":"u"})"), 201) << "" << true << ""
            << "" << 1 << false << none;
        QTest::newRow("500 with msg") << Reply::json(obj(R"({"ok":0,"msg":"维护中"})"), 500) << "" << false << "SERVER"
                                      << "维护中" << 1 << false << none;
        // A failing status with no usable body falls back to the text naming that status.
        QTest::newRow("503 without body") << Reply::raw(503, "") << "" << false << "SERVER"
                                          << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(503) << 1 << false << none;
        // The redirect points at plain http, so it is not followed and the 302 itself is reported
        // as a SERVER failure.
        QTest::newRow("302 elsewhere is not followed to http") <<
            [] {
                Reply r = Reply::raw(302, "");
                r.addHeader("Location", "http://127.0.0.1:9/api/auth.php?action=me");
                return r;
            }() << "" << false << "SERVER" << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(302)
                                                               << 1 << false << none;
        // maxDevices is 1 when absent but 0 when it is present and not a whole number: a string,
        // 2.5 and null all give 0.
        QTest::newRow("ok without maxDevices")
            << Reply::json(obj(R"({"ok":1,"token":"t","username":"u"})")) << "" << true << ""
            << "" << 1 << false << none;
        QTest::newRow("maxDevices 3") << Reply::json(obj(R"({"ok":1,"maxDevices":3})")) << "" << true << ""
                                      << "" << 3 << false << none;
        QTest::newRow("maxDevices as a string") << Reply::json(obj(R"({"ok":1,"maxDevices":"3"})")) << "" << true << ""
                                                << "" << 0 << false << none;
        QTest::newRow("maxDevices 2.5") << Reply::json(obj(R"({"ok":1,"maxDevices":2.5})")) << "" << true << ""
                                        << "" << 0 << false << none;
        QTest::newRow("maxDevices null") << Reply::json(obj(R"({"ok":1,"maxDevices":null})")) << "" << true << ""
                                         << "" << 0 << false << none;
        // needConfirm as the number 1 is read even when ok is 0. An empty willKick list still
        // yields one entry: the default name with an empty address and time.
        QTest::newRow("needConfirm with empty willKick")
            << Reply::json(obj(R"({"ok":0,"needConfirm":1,"willKick":[]})")) << "" << false << ""
            << Lang::tr("服务器返回异常（HTTP %1），请稍后重试").arg(200) << 1 << true << QStringList{other + "||"};
        // Entries keep their order and are trimmed. An entry that is not an object, or has an
        // empty name, takes the default name, and missing fields stay empty.
        QTest::newRow("willKick entries in order, trimmed, non-objects defaulted")
            << Reply::json(obj(
                   R"({"ok":1,"needConfirm":1,"maxDevices":2,"willKick":[{"name":" 书房 ","ip":" 10.0.0.2 ","lastSeen":" 2026-12-01 08:00 "},7,{"name":"","ip":"1.1.1.1"}]})"))
            << "" << true << ""
            << "" << 2 << true << QStringList{"书房|10.0.0.2|2026-12-01 08:00", other + "||", other + "|1.1.1.1|"};
        // willKick is read only when needConfirm is the number 1. When needConfirm is true or
        // absent, it stays false and the list stays empty.
        QTest::newRow("needConfirm true is not a confirmation")
            << Reply::json(obj(R"({"ok":1,"needConfirm":true,"willKick":[{"name":"x"}]})")) << "" << true << ""
            << "" << 1 << false << none;
        QTest::newRow("willKick ignored without needConfirm")
            << Reply::json(obj(R"({"ok":1,"willKick":[{"name":"x"}]})")) << "" << true << ""
            << "" << 1 << false << none;
        // A connection dropped before any byte is a NETWORK failure. Its message starts with the
        // network error prefix, which the * marker matches.
        QTest::newRow("dropped before a byte") << Reply::dropped() << "" << false << "NETWORK"
                                               << "*" << 1 << false << none;
        // After a 200 status line, a truncated body, or one shorter than its Content-Length, is a
        // SERVER failure naming status 200.
        QTest::newRow("half-sent body") << Reply::halfBody(R"({"ok":1,"token":"abcdef"})") << "" << false << "SERVER"
                                        << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(200) << 1 << false << none;
        QTest::newRow("lying Content-Length")
            << Reply::lyingLength(R"({"ok":1})", 400) << "" << false << "SERVER"
            << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(200) << 1 << false << none;
        // Headers came, so there is a status: a failure of the service, not an undecided network.
        QTest::newRow("stalled until the time-out") << Reply::stalled("{\"ok\":1}", 3) << "timeout" << false << "SERVER"
                                                    << Lang::tr("连接服务器超时，请稍后重试") << 1 << false << none;
        // With no headers before the shortened time-out, the same time-out text comes as a NETWORK
        // failure instead.
        QTest::newRow("no answer until the time-out") <<
            [] {
                Reply r = Reply::json(QJsonObject{{"ok", 1}});
                r.delayMs = 5000;
                return r;
            }() << "timeout" << false << "NETWORK" << Lang::tr("连接服务器超时，请稍后重试")
                                                      << 1 << false << none;
        // A closed port and an untrusted certificate are both NETWORK failures, each with its own
        // text.
        QTest::newRow("connection refused") << Reply() << "refused" << false << "NETWORK"
                                            << Lang::tr("服务器拒绝连接，请稍后重试") << 1 << false << none;
        QTest::newRow("untrusted certificate")
            << Reply::json(obj(R"({"ok":1})")) << "untrusted" << false << "NETWORK"
            << Lang::tr("安全连接（HTTPS）被拦截或证书校验失败，请检查本机代理/防火墙/系统时间后重试") << 1 << false
            << none;
    }
    void replyToResult()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, target);
        QFETCH(bool, ok);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QFETCH(int, maxDevices);
        QFETCH(bool, needConfirm);
        QFETCH(QStringList, kicks);
        m_host->route("POST", "/api/auth.php", "me", reply);
        // Binding a loopback port and closing it at once leaves an address where nothing listens,
        // so the connection is refused.
        if (target == "refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            qputenv("KTR_SERVICE_HOST", QByteArray("https://127.0.0.1:") + QByteArray::number(port));
        } else if (target == "timeout") {
            // Time-outs are shortened to 200 so the delayed replies outlast them.
            m_nam->shortenTimeoutsTo = 200;
        } else if (target == "untrusted") {
            // The client is rebuilt after the trust change so that the new setting applies to its
            // requests.
            Host::setTestCaTrusted(false);
            freshClient();
        }
        ktr::test::LogCapture log;
        // awaitResult starts fetchMe with its own callback and returns the Result that callback
        // received.
        const Result r = ktr::test::awaitResult([&](auto cb) { m_auth->fetchMe("tok", cb); });
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.code, code);
        // The * marker accepts any message that starts with the network error prefix, since the
        // rest comes from the transport.
        if (msg == "*")
            QVERIFY(r.msg.startsWith(Lang::tr("网络错误：")));
        else
            QCOMPARE(r.msg, msg);
        QCOMPARE(r.maxDevices, maxDevices);
        QCOMPARE(r.needConfirm, needConfirm);
        QStringList got;
        for (const auto& k : r.willKick)
            got << k.name + "|" + k.ip + "|" + k.lastSeen;
        QCOMPARE(got, kicks);
        // Every NETWORK or SERVER failure is logged: as a parse failure when the message is the
        // format text, otherwise as a rejection line with the status.
        if (code == "NETWORK" || code == "SERVER") {
            const bool format = r.msg == Lang::tr("服务端返回格式异常，请稍后重试");
            QCOMPARE(log.contains(format ? "auth response JSON parse failed:" : "auth response rejected: http ="),
                     true);
        }
        // Token and username are checked only for rows whose body carries them.
        if (ok && reply.body.startsWith("{\"ok\":1,\"token\"")) {
            QCOMPARE(r.token, QStringLiteral("t"));
            QCOMPARE(r.username, QStringLiteral("u"));
        }
    }

    void captchaReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("message");
        // A captcha succeeds only with ok as the number 1, and then msg is dropped. A parsed body
        // that fails still passes on its id, question and msg. A non-JSON body or a failing status
        // gives only the error text.
        QTest::newRow("ok") << Reply::json(obj(R"({"ok":1,"id":"c1","q":"3 + 4 = ?","msg":"ignored"})")) << true << "c1"
                            << "3 + 4 = ?"
                            << "";
        QTest::newRow("ok true") << Reply::json(obj(R"({"ok":true,"id":"c1","q":"q","msg":"m"})")) << false << "c1"
                                 << "q"
                                 << "m";
        QTest::newRow("refused") << Reply::json(obj(R"({"ok":0,"msg":"太频繁"})")) << false << ""
                                 << ""
                                 << "太频繁";
        QTest::newRow("not JSON") << Reply::raw(200, "oops") << false << ""
                                  << "" << Lang::tr("服务端返回格式异常，请稍后重试");
        QTest::newRow("HTTP 500") << Reply::json(obj(R"({"ok":1,"id":"c1","q":"q"})"), 500) << false << ""
                                  << "" << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(500);
    }
    void captchaReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, ok);
        QFETCH(QString, id);
        QFETCH(QString, question);
        QFETCH(QString, message);
        m_host->route("GET", "/api/auth.php", "captcha", reply);
        const ktr::test::Captcha c = ktr::test::awaitCaptcha(*m_auth);
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.id, id);
        QCOMPARE(c.question, question);
        QCOMPARE(c.message, message);
    }

    // networkErrorText turns a transport error, an HTTP status and a detail string into a user
    // text. Four errors have fixed texts; any other names the status when there is one, or else
    // puts the network error prefix before the detail.
    void networkErrorTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0
                                 << Lang::tr("服务器拒绝连接，请稍后重试");
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << 0
                                        << Lang::tr("无法解析服务器域名，请检查网络连接");
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << 0 << Lang::tr("连接服务器超时，请稍后重试");
        QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError) << 0
                             << Lang::tr("安全连接（HTTPS）被拦截或证书校验失败，请检查本机代理/防火墙/系统时间后重试");
        QTest::newRow("other with status")
            << int(QNetworkReply::ContentNotFoundError) << 404 << Lang::tr("服务器返回 HTTP %1，请稍后重试").arg(404);
        QTest::newRow("other without status")
            << int(QNetworkReply::UnknownNetworkError) << 0 << Lang::tr("网络错误：") + "boom";
    }
    void networkErrorTexts()
    {
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(AuthManager::networkErrorText(QNetworkReply::NetworkError(error), status, "boom"), text);
    }

    void englishTexts()
    {
        // Language 1 gives the English text checked below. Language 0 is restored before
        // comparing, so a failed comparison does not leave later cases in English.
        Lang::setLanguage(1);
        m_host->route("POST", "/api/auth.php", "me", Reply::raw(401, ""));
        const Result r = ktr::test::awaitResult([&](auto cb) { m_auth->fetchMe("tok", cb); });
        Lang::setLanguage(0);
        QCOMPARE(r.msg, QStringLiteral("Your session has expired. Please sign in again."));
    }

    // Callbacks run in the order the replies finish, and none runs once the AuthManager is gone.
    void repliesAfterOwnerIsGoneCallNothing()
    {
        // me is delayed 50 ms so the logout sent after it finishes first.
        Reply slow = Reply::json(obj(R"({"ok":1})"));
        slow.delayMs = 50;
        m_host->route("POST", "/api/auth.php", "me", slow);
        m_host->route("POST", "/api/auth.php", "logout", Reply::json(obj(R"({"ok":1})")));
        QStringList order;
        // awaitResult returns once the logout callback has run, while me may still be pending.
        const Result first = ktr::test::awaitResult([&](auto cb) {
            m_auth->fetchMe("a", [&order](const Result&) { order << "me"; });
            m_auth->request("logout", "", "", "t", [&order, cb](const Result& r) {
                order << "logout";
                cb(r);
            });
        });
        QVERIFY(first.ok);
        // The spy is made after logout finished, so its first signal is the me reply.
        QSignalSpy finished(m_nam.get(), &QNetworkAccessManager::finished);
        QVERIFY(finished.wait(5000));
        // Callbacks follow the order in which replies finish, not the order of the calls.
        QCOMPARE(order, (QStringList{"logout", "me"}));

        bool called = false;
        m_auth->fetchMe("b", [&called](const Result&) { called = true; });
        m_auth->fetchCaptcha([&called](bool, const QString&, const QString&, const QString&) { called = true; });
        // The AuthManager is destroyed with a me request and a captcha request in flight. Both
        // still finish on the network manager, which outlives it and brings the count to 3.
        m_auth.reset();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 5000);
        // Lets any queued callback run before checking that none was called.
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // A kept connection spares a handshake, never the check: once the host's connections are gone and it shows
    // a certificate for the same address that no trusted authority signed, the same manager's next request
    // fails as a first one would; with its own certificate again it goes through, over a new connection.
    void certificateCheckedAgainAfterAKeptConnection_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the trusted one again") << QStringLiteral("server") << true;
        QTest::newRow("same name, signed by nobody trusted") << QStringLiteral("stranger") << false;
    }
    void certificateCheckedAgainAfterAKeptConnection()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, ok);
        m_host->route("POST", "/api/auth.php", "me", Reply::json(obj(R"({"ok":1})")));
        QVERIFY(ktr::test::awaitResult([&](auto cb) { m_auth->fetchMe("tok", cb); }).ok);
        QVERIFY(ktr::test::awaitResult([&](auto cb) { m_auth->fetchMe("tok", cb); }).ok);
        QCOMPARE(m_host->acceptedConnections(), 1); // the second went over the first's connection

        const QString folder = Host::certificateFolder();
        QFile pem(folder + QLatin1Char('/') + certificate + QStringLiteral(".pem"));
        QFile key(folder + QLatin1Char('/') + certificate + QStringLiteral(".key"));
        // Both files must open, or the certificate and key set below would be empty.
        QVERIFY(pem.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        m_host->setCertificate(QSslCertificate(pem.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        // Closing the host's connections and waiting until none are open forces the next request
        // onto a new connection and a new handshake.
        m_host->closeConnections();
        QTRY_COMPARE(m_host->openConnections(), 0);
        const Result r = ktr::test::awaitResult([&](auto cb) { m_auth->fetchMe("tok", cb); });
        QCOMPARE(r.ok, ok);
        if (!ok) {
            QCOMPARE(r.code, QStringLiteral("NETWORK"));
            QCOMPARE(r.msg, Lang::tr("安全连接（HTTPS）被拦截或证书校验失败，请检查本机代理/防火墙/系统时间后重试"));
            QCOMPARE(m_host->requests().size(), 2); // nothing was sent over the unchecked connection
        } else {
            QCOMPARE(m_host->requests().size(), 3);
            QCOMPARE(m_host->acceptedConnections(), 2); // a new connection, a new handshake
        }
    }

    // Without a manager of its own given, the AuthManager makes one; going away with replies in flight
    // must neither call back nor crash when they finish.
    void ownManagerOutlivesItsOwnerSafely()
    {
        // The reply is delayed so the request is still in flight when own is destroyed.
        Reply slow = Reply::json(obj(R"({"ok":1})"));
        slow.delayMs = 30;
        m_host->route("POST", "/api/auth.php", "me", slow);
        QSignalSpy logged(m_host.get(), &Host::requestLogged);
        bool called = false;
        {
            // No network manager is given, so this AuthManager makes one for itself.
            AuthManager own;
            own.fetchMe("x", [&called](const Result&) { called = true; });
            // Once the host has logged the request, its reply is still pending when the scope
            // ends.
            QVERIFY(logged.wait(5000));
        }
        // After all of the host's connections have closed, pending events are processed before
        // checking that no callback ran.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->openConnections(), 0, 5000);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

KTR_TEST_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
