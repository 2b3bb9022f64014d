/*
 * Tests jsonutil's two parsers: parseJsonObject on raw bytes and parseReplyObject on a network
 * reply. Each case seeds the output with a "stale" key and checks that it is gone afterwards, that
 * a failure leaves the output empty, and that LogCapture saw the expected log line or none at all.
 * FakeReply is an already-finished QNetworkReply with a chosen status, error and body. It records
 * whether readData ran, so reply tests can show that rejected replies are judged on status and
 * error without reading the body.
 */
#include "logcapture.h"
#include "testenv.h"
#include "ui/jsonutil.h"

#include <QApplication>
#include <QNetworkReply>

namespace {

// A finished reply with a given status, error and body, recording whether its body was read.
class FakeReply : public QNetworkReply
{
public:
    // A status of zero or less leaves the HTTP status attribute unset, as for a reply that never
    // got an HTTP response.
    FakeReply(int status, QNetworkReply::NetworkError error, const QByteArray& body) : m_body(body)
    {
        if (status > 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        // Opening Unbuffered sends reads straight to readData, so bodyRead reflects any attempt to
        // read the body.
        open(ReadOnly | Unbuffered);
        if (error != NoError)
            setError(error, QStringLiteral("fake failure %1").arg(int(error)));
        // Marked finished at once, so the parser sees a complete reply without any network
        // activity.
        setFinished(true);
    }
    void abort() override {}
    // Adds the unread part of the body to whatever the base class still holds.
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QNetworkReply::bytesAvailable(); }
    bool bodyRead = false;

protected:
    // Any call sets bodyRead, even one that returns nothing. With a 10-byte body and maxSize 4,
    // successive calls return 4, 4, 2, then -1 to signal the end.
    qint64 readData(char* data, qint64 maxSize) override
    {
        bodyRead = true;
        const qint64 n = qMin<qint64>(maxSize, m_body.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_body.size() ? -1 : 0;
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

// Seeding out with this key lets each test show that the parser replaces or clears the output on
// success and on failure alike.
QJsonObject stale()
{
    return QJsonObject{{QStringLiteral("stale"), 1}};
}

} // namespace

class TestJsonUtil : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("logged");
        QTest::newRow("object") << QByteArray(R"({"a": 1, "b": [true]})") << true << QString();
        QTest::newRow("empty object") << QByteArray("{}") << true << QString();
        // The truncated and trailing-garbage rows fail in the JSON parser itself, while the array
        // and number rows parse but are not objects; all must log the same prefix.
        QTest::newRow("empty bytes") << QByteArray() << false << QStringLiteral("[jsonutil] object parse failed:");
        QTest::newRow("array") << QByteArray("[1, 2]") << false << QStringLiteral("[jsonutil] object parse failed:");
        QTest::newRow("number") << QByteArray("42") << false << QStringLiteral("[jsonutil] object parse failed:");
        QTest::newRow("truncated") << QByteArray(R"({"a": )") << false
                                   << QStringLiteral("[jsonutil] object parse failed:");
        QTest::newRow("trailing garbage")
            << QByteArray("{} x") << false << QStringLiteral("[jsonutil] object parse failed:");
    }
    void bytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QString, logged);
        ktr::test::LogCapture log;
        QJsonObject out = stale();
        QCOMPARE(jsonutil::parseJsonObject(bytes, out), ok);
        QVERIFY(!out.contains(QStringLiteral("stale")));
        if (ok) {
            QVERIFY(log.messages().isEmpty());
            QCOMPARE(out, QJsonDocument::fromJson(bytes).object());
        } else {
            QVERIFY(out.isEmpty());
            // Exactly one matching line, so a failure is logged once and not repeated.
            QCOMPARE(log.count(logged), 1);
        }
    }
    void emptyBytesLogsParserText()
    {
        ktr::test::LogCapture log;
        QJsonObject out;
        // Captures the library's own error text for empty input, which the log line must contain
        // verbatim.
        QJsonParseError expected;
        QJsonDocument::fromJson(QByteArray(), &expected);
        jsonutil::parseJsonObject(QByteArray(), out);
        QVERIFY(log.contains(QStringLiteral("[jsonutil] object parse failed: ") + expected.errorString()));
        // A well-formed non-object carries the library's text for "no error".
        log.clear();
        // "[]" parses without error, so the logged reason is the text of a default
        // QJsonParseError.
        jsonutil::parseJsonObject("[]", out);
        QVERIFY(log.contains(QStringLiteral("[jsonutil] object parse failed: ") + QJsonParseError().errorString()));
    }

    void reply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("bodyRead");
        QTest::addColumn<QString>("logged");
        // Rows 199 and 300 bracket the accepted range: 200 and 299 parse, while 199 and 300 are
        // rejected before any read.
        const QString rejected = QStringLiteral("[jsonutil] reply rejected before parse:");
        const QString parseFailed = QStringLiteral("[jsonutil] reply object parse failed:");
        QTest::newRow("200 object") << 200 << int(QNetworkReply::NoError) << QByteArray(R"({"code":0})") << true << true
                                    << QString();
        QTest::newRow("299 object") << 299 << int(QNetworkReply::NoError) << QByteArray(R"({"x":"y"})") << true << true
                                    << QString();
        // 204 passes the status check and the body is read, but empty bytes fail as an object, so
        // the parse-failure line is logged.
        QTest::newRow("204 empty") << 204 << int(QNetworkReply::NoError) << QByteArray() << false << true
                                   << parseFailed;
        QTest::newRow("200 array") << 200 << int(QNetworkReply::NoError) << QByteArray("[1]") << false << true
                                   << parseFailed;
        QTest::newRow("404 json") << 404 << int(QNetworkReply::NoError) << QByteArray(R"({"a":1})") << false << false
                                  << QStringLiteral("http = 404 transportError = false");
        QTest::newRow("199") << 199 << int(QNetworkReply::NoError) << QByteArray(R"({"a":1})") << false << false
                             << rejected;
        QTest::newRow("300") << 300 << int(QNetworkReply::NoError) << QByteArray(R"({"a":1})") << false << false
                             << rejected;
        QTest::newRow("no status") << 0 << int(QNetworkReply::NoError) << QByteArray(R"({"a":1})") << false << false
                                   << QStringLiteral("http = 0 transportError = false");
        // With no status and a transport error, the log includes the reply's error string, here
        // "fake failure" followed by the error number.
        QTest::newRow("transport error") << 0 << int(QNetworkReply::ConnectionRefusedError) << QByteArray() << false
                                         << false
                                         << QStringLiteral("http = 0 transportError = true detail = fake failure");
        // A transport error rejects the reply even with a 200 status, and the body stays unread.
        QTest::newRow("200 with error") << 200 << int(QNetworkReply::RemoteHostClosedError) << QByteArray(R"({"a":1})")
                                        << false << false << QStringLiteral("http = 200 transportError = true");
    }
    void reply()
    {
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, bodyRead);
        QFETCH(QString, logged);
        FakeReply reply(status, QNetworkReply::NetworkError(error), body);
        ktr::test::LogCapture log;
        QJsonObject out = stale();
        QCOMPARE(jsonutil::parseReplyObject(&reply, out), ok);
        // The body must be read only when status and error let parsing go ahead.
        QCOMPARE(reply.bodyRead, bodyRead);
        QVERIFY(!out.contains(QStringLiteral("stale")));
        if (ok) {
            QCOMPARE(out, QJsonDocument::fromJson(body).object());
            QVERIFY(log.messages().isEmpty());
        } else {
            QVERIFY(out.isEmpty());
            // On failure, prints every captured message to show what was logged instead.
            QVERIFY2(log.contains(logged), qPrintable(log.messages().join(QLatin1Char('\n'))));
        }
    }
    void nullReply()
    {
        ktr::test::LogCapture log;
        QJsonObject out = stale();
        // A null reply returns false and clears the output without logging anything.
        QVERIFY(!jsonutil::parseReplyObject(nullptr, out));
        QVERIFY(out.isEmpty());
        QVERIFY(log.messages().isEmpty());
    }
};

KTR_TEST_MAIN(TestJsonUtil)
#include "tst_jsonutil.moc"
