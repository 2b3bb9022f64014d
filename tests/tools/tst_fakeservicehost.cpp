// The test service host itself: the faults and Range answers later download and update tests rely on.

#include "fakeservicehost.h"
#include "testenv.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

using Host = ktr::test::FakeServiceHost;
using Reply = ktr::test::FakeServiceHost::Reply;

// Registers Reply with the meta-type system, which QTest::addColumn<Reply> and QFETCH need before
// a Reply can travel through a data table.
Q_DECLARE_METATYPE(Reply)

namespace {

// Holds what one GET produced. status stays 0 when the reply carried no HTTP status at all (a
// dropped connection), and contentRange stays empty when the header was absent.
struct Got
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentRange;
};

// Sends one GET and waits in an event loop, for at most 10 s, until it finishes, then copies out
// the status, error, body and Content-Range. An empty range sends no Range header, and a timeoutMs
// of 0 leaves the transfer time-out unset. The reply is deleted on return, so the caller only ever
// holds copies.
Got fetch(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& range = {}, int timeoutMs = 0)
{
    QNetworkRequest req(url);
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    if (timeoutMs > 0)
        req.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // The spy is connected before this check, so a finished signal that comes later is caught. A
    // reply that had already finished would otherwise sit through the full 10 s wait.
    if (!reply->isFinished())
        done.wait(10000);
    return Got{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(), reply->readAll(),
               reply->rawHeader("Content-Range")};
}

} // namespace

class TestFakeServiceHost : public QObject
{
    Q_OBJECT
    const QByteArray m_content = "abcdefghijklmnopqrstuvwxyz";

private Q_SLOTS:
    void rangeAnswers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("correct 206") << int(Host::RangeMode::Honour) << QByteArray("bytes=20-") << 206
                                     << QByteArray("uvwxyz") << QByteArray("bytes 20-25/26");
        QTest::newRow("wrong Content-Range") << int(Host::RangeMode::WrongContentRange) << QByteArray("bytes=20-")
                                             << 206 << QByteArray("tuvwxyz") << QByteArray("bytes 19-25/26");
        QTest::newRow("200 whole") << int(Host::RangeMode::IgnoreRange) << QByteArray("bytes=20-") << 200 << m_content
                                   << QByteArray();
        QTest::newRow("416") << int(Host::RangeMode::Unsatisfiable) << QByteArray("bytes=20-") << 416 << QByteArray()
                             << QByteArray("bytes */26");
        QTest::newRow("beyond the end") << int(Host::RangeMode::Honour) << QByteArray("bytes=26-") << 416
                                        << QByteArray() << QByteArray("bytes */26");
        QTest::newRow("no Range header") << int(Host::RangeMode::Honour) << QByteArray() << 200 << m_content
                                         << QByteArray();
    }
    void rangeAnswers()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        Host host(Host::Scheme::Http);
        QVERIFY(host.listen());
        const QByteArray content = m_content;
        // The handler is stored in the host and runs for each request, so it captures the content
        // and the mode by value. mode stays an int so it can come from the int data column.
        host.route("GET", "/p.zip", "", [content, mode](const Host::Request& r) {
            return Host::rangeReply(r, content, Host::RangeMode(mode));
        });
        QNetworkAccessManager nam;
        QUrl url = host.baseUrl();
        url.setPath("/p.zip");
        const Got got = fetch(nam, url, range);
        QCOMPARE(got.status, status);
        QCOMPARE(got.body, body);
        QCOMPARE(got.contentRange, contentRange);
        // Checks that the host logged the same Range header the client sent; in the row without
        // one, both sides are empty.
        QCOMPARE(host.requests().value(0).header("Range"), range);
    }

    // Every row uses a 1000-byte body. The slow row sends it as ten 100-byte chunks 5 ms apart and
    // must still arrive whole. The half-body row closes after 500 bytes. The lying-length row
    // announces 5000 bytes and closes after 1000, and those 1000 stay readable beside the close
    // error.
    void faults_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray body(1000, 'x');
        Reply slow = Reply::raw(200, body);
        slow.chunkSize = 100;
        slow.chunkIntervalMs = 5;
        QTest::newRow("slow stream arrives whole") << slow << 0 << int(QNetworkReply::NoError) << 200 << body;
        QTest::newRow("dropped") << Reply::dropped() << 0 << int(QNetworkReply::RemoteHostClosedError) << 0
                                 << QByteArray();
        QTest::newRow("half body") << Reply::halfBody(body) << 0 << int(QNetworkReply::RemoteHostClosedError) << 200
                                   << body.left(500);
        QTest::newRow("lying Content-Length")
            << Reply::lyingLength(body, 5000) << 0 << int(QNetworkReply::RemoteHostClosedError) << 200 << body;
        // Qt ends a transfer time-out as a cancel and drops what had arrived.
        QTest::newRow("stalled until the client's time-out")
            << Reply::stalled(body, 10) << 300 << int(QNetworkReply::OperationCanceledError) << 200 << QByteArray();
    }
    // Only the stalled row sets a client time-out (300 ms); the other rows pass 0, so fetch sets
    // no time-out for them.
    void faults()
    {
        QFETCH(Reply, reply);
        QFETCH(int, timeoutMs);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Host host(Host::Scheme::Http);
        QVERIFY(host.listen());
        host.route("GET", "/f", "", reply);
        QNetworkAccessManager nam;
        QUrl url = host.baseUrl();
        url.setPath("/f");
        const Got got = fetch(nam, url, {}, timeoutMs);
        QCOMPARE(int(got.error), error);
        QCOMPARE(got.status, status);
        QCOMPARE(got.body, body);
    }

    // A connection outlives a reply only where the client can tell where the reply ends without the close; a
    // second request then goes over it. Everything else closes, and the next request opens a new one.
    void connectionKeptOnlyWhenTheEndIsKnown_data()
    {
        // first is what /first answers. clientCloses sends "Connection: close", keepAlive is the
        // host's setting, and kept is whether /second must reuse the connection that /first used.
        QTest::addColumn<Reply>("first");
        QTest::addColumn<bool>("clientCloses");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("kept");
        const QByteArray body(1000, 'x');
        Reply slow = Reply::raw(200, body);
        slow.chunkSize = 100;
        slow.chunkIntervalMs = 5;
        Reply unframed = Reply::raw(200, body);
        unframed.omitLength = true;
        Reply late = Reply::raw(200, body);
        late.delayMs = 20;
        QTest::newRow("framed: kept") << Reply::raw(200, body) << false << true << false << true;
        QTest::newRow("framed error status: kept") << Reply::raw(404, "no") << false << true << false << true;
        QTest::newRow("delayed: kept") << late << false << true << false << true;
        QTest::newRow("slow stream: kept") << slow << false << true << false << true;
        QTest::newRow("https framed: kept") << Reply::raw(200, body) << false << true << true << true;
        QTest::newRow("no length: closed") << unframed << false << true << false << false;
        QTest::newRow("half body: closed") << Reply::halfBody(body) << false << true << false << false;
        QTest::newRow("lying length: closed") << Reply::lyingLength(body, 5000) << false << true << false << false;
        // A Content-Length of 1001 against a 1000-byte body: a single missing byte is enough for
        // the connection not to be kept.
        QTest::newRow("length one byte long: closed")
            << Reply::lyingLength(body, 1001) << false << true << false << false;
        QTest::newRow("dropped: closed") << Reply::dropped() << false << true << false << false;
        QTest::newRow("client asks to close") << Reply::raw(200, body) << true << true << false << false;
        QTest::newRow("keep-alive off") << Reply::raw(200, body) << false << false << false << false;
    }
    void connectionKeptOnlyWhenTheEndIsKnown()
    {
        QFETCH(Reply, first);
        QFETCH(bool, clientCloses);
        QFETCH(bool, keepAlive);
        QFETCH(bool, https);
        QFETCH(bool, kept);
        // The trust switch is process-wide and has to be on before the client meets the host's
        // certificate.
        if (https)
            Host::setTestCaTrusted(true);
        Host host(https ? Host::Scheme::Https : Host::Scheme::Http);
        host.setKeepAlive(keepAlive);
        QVERIFY(host.listen());
        host.route("GET", "/first", "", first);
        host.route("GET", "/second", "", Reply::raw(200, "second"));
        QNetworkAccessManager nam;
        QUrl url = host.baseUrl();
        url.setPath("/first");
        QNetworkRequest req(url);
        if (clientCloses)
            req.setRawHeader("Connection", "close");
        std::unique_ptr<QNetworkReply> reply(nam.get(req));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        // The first reply has to finish before the second request is sent; only then can the
        // second go over a connection that the first left open.
        QVERIFY(done.wait(10000));
        url.setPath("/second");
        const Got second = fetch(nam, url);
        QCOMPARE(int(second.error), int(QNetworkReply::NoError));
        QCOMPARE(second.body, QByteArray("second"));
        // Qt may send a request again on a new connection when the one it went on closed around the reply (a
        // dropped one always): a connection that was not kept carried one request, however many there were.
        if (kept) {
            // Kept means both requests arrived over the one connection that the host accepted.
            QCOMPARE(host.requests().size(), 2);
            QCOMPARE(host.acceptedConnections(), 1);
        } else {
            // When the connection is not kept, Qt may retry, so there are at least two requests,
            // each on its own accepted connection.
            QVERIFY(host.requests().size() >= 2);
            QCOMPARE(host.acceptedConnections(), host.requests().size());
        }
    }

    // A delayed reply whose client gave up is dropped, not written to a dead connection.
    void lateReplyToAGoneClient()
    {
        // The 50 ms delay leaves a window in which the client aborts after the host has logged the
        // request but before the reply is written.
        Host host(Host::Scheme::Http);
        QVERIFY(host.listen());
        Reply late = Reply::raw(200, "late");
        late.delayMs = 50;
        host.route("GET", "/late", "", late);
        QNetworkAccessManager nam;
        QUrl url = host.baseUrl();
        url.setPath("/late");
        QSignalSpy logged(&host, &Host::requestLogged);
        QSignalSpy abandoned(&host, &Host::replyAbandoned);
        QNetworkReply* reply = nam.get(QNetworkRequest(url));
        // Waiting for the log first makes sure the abort comes after the host holds the pending
        // reply, not before the request has reached it.
        QVERIFY(logged.wait(5000));
        reply->abort();
        delete reply;
        QVERIFY(abandoned.wait(5000));
    }

    // With the test CA distrusted the TLS handshake fails, and once it is trusted the same URL
    // answers. The first manager lives in its own block, so the trusted fetches go through a new
    // one.
    void httpsNeedsTheTestCa()
    {
        Host host(Host::Scheme::Https);
        QVERIFY(host.listen());
        host.route("GET", "/x", "", Reply::raw(200, "ok"));
        QUrl url = host.baseUrl();
        url.setPath("/x");
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        {
            Host::setTestCaTrusted(false);
            QNetworkAccessManager nam;
            QCOMPARE(int(fetch(nam, url).error), int(QNetworkReply::SslHandshakeFailedError));
        }
        Host::setTestCaTrusted(true);
        QNetworkAccessManager nam;
        const Got got = fetch(nam, url);
        QCOMPARE(int(got.error), int(QNetworkReply::NoError));
        QCOMPARE(got.body, QByteArray("ok"));
        url.setHost("localhost"); // the certificate names localhost too
        QCOMPARE(fetch(nam, url).body, QByteArray("ok"));
    }

    // No route is set up, so the request is answered 404 yet still logged. The header lookup
    // ignores case ("x-test" finds "X-Test"). action comes from the query item of that name.
    // jsonKeys comes back sorted, "a" before "b", although the body sent "b" first.
    void logHoldsMethodPathQueryHeadersAndJson()
    {
        Host host(Host::Scheme::Http);
        QVERIFY(host.listen());
        QNetworkAccessManager nam;
        QUrl url = host.baseUrl();
        url.setPath("/api/x.php");
        url.setQuery("action=go&n=2");
        QNetworkRequest req(url);
        req.setRawHeader("X-Test", "yes");
        std::unique_ptr<QNetworkReply> reply(nam.post(req, QByteArray(R"({"b":1,"a":"z"})")));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404); // unrouted
        const Host::Request r = host.requests().value(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/api/x.php"));
        QCOMPARE(r.action, QStringLiteral("go"));
        QCOMPARE(r.query.queryItemValue("n"), QStringLiteral("2"));
        QCOMPARE(r.header("x-test"), QByteArray("yes"));
        QVERIFY(r.jsonObject);
        QCOMPARE(r.jsonKeys(), (QStringList{"a", "b"}));
    }
};

KTR_TEST_MAIN(TestFakeServiceHost)
#include "tst_fakeservicehost.moc"
