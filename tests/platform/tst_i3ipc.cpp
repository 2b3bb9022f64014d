// i3's IPC as the program talks it: one message over i3's socket and the payload of its reply, asked without waiting,
// answered through the event loop. i3 is played on this thread by a server that answers each row's way, which it can
// only do while the question leaves the loop free.
#include "platform/i3ipc.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtTest/QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace i3ipc = ktr::platform::i3ipc;

namespace {

// A reply's header: "i3-ipc", the payload's length and the type.
QByteArray header(quint32 length, quint32 type)
{
    const quint32 values[2] = {length, type};
    return QByteArray("i3-ipc") + QByteArray(reinterpret_cast<const char*>(values), 8);
}

// i3's side: takes connections, reads each one message whole and hands it, with the socket, to `serve`.
class FakeI3 : public QObject
{
public:
    using Serve = std::function<void(QLocalSocket* socket, const QByteArray& request)>;

    FakeI3(const QString& path, Serve serve) : m_serve(std::move(serve))
    {
        QLocalServer::removeServer(path);
        m_server.listen(path);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QLocalSocket::readyRead, this, [this, socket, request] {
                    *request += socket->readAll();
                    if (request->size() < i3ipc::kHeaderBytes)
                        return;
                    quint32 length = 0;
                    std::memcpy(&length, request->constData() + 6, 4);
                    if (request->size() == i3ipc::kHeaderBytes + qsizetype(length)) {
                        requests.append(*request);
                        m_serve(socket, *request);
                    }
                });
            }
        });
    }
    bool listening() const { return m_server.isListening(); }

    QByteArrayList requests; // each message that came whole

private:
    QLocalServer m_server;
    Serve m_serve;
};

// What came back for one question, and when.
struct Outcome
{
    bool told = false;
    std::optional<QByteArray> reply;
    QString error;
    qint64 afterMs = -1;
};

} // namespace

class TestI3Ipc : public QObject
{
    Q_OBJECT

    QString socketPath() const { return QDir::tempPath() + QStringLiteral("/i3-ipc.sock"); }

private Q_SLOTS:
    // A message is framed as i3 reads it: the header, then the payload.
    void messageIsFramedAsI3ReadsIt()
    {
        const QByteArray framed = i3ipc::message(i3ipc::kRunCommand, "[id=7] floating enable");
        QCOMPARE(framed, header(22, 0) + "[id=7] floating enable");
        QCOMPARE(i3ipc::message(i3ipc::kGetTree, {}), header(0, 4));
    }

    // How i3 answers (or does not) and what the question takes from it: the payload of a whole reply of its type,
    // nothing for anything else. The reply's bound is near-missed on both sides; a reply longer than the header
    // names is read no further.
    void askAsI3Answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("replies");
        QTest::addColumn<QString>("why"); // a piece of the reason when nothing came
        QTest::newRow("whole at once") << u"whole"_qs << true << QString();
        QTest::newRow("in pieces, the header split") << u"pieces"_qs << true << QString();
        QTest::newRow("more than the header names") << u"more"_qs << true << QString();
        QTest::newRow("as long as is read") << u"at the bound"_qs << true << QString();
        QTest::newRow("a byte longer than is read")
            << u"over the bound"_qs << false << u"over the 16777216 bytes read"_qs;
        QTest::newRow("a reply of another type") << u"other type"_qs << false << u"unexpected header"_qs;
        QTest::newRow("no i3-ipc magic") << u"no magic"_qs << false << u"unexpected header"_qs;
        QTest::newRow("closed after the header") << u"closes"_qs << false << u"closed the connection after 14"_qs;
        QTest::newRow("no answer within the bound") << u"silent"_qs << false << u"did not answer within 300 ms"_qs;
        QTest::newRow("nobody listens") << u"nobody"_qs << false << u"i3-ipc.sock"_qs;
        QTest::newRow("a path longer than a socket's") << u"long path"_qs << false << u"no usable i3 socket path"_qs;
    }
    void askAsI3Answers()
    {
        QFETCH(QString, how);
        QFETCH(bool, replies);
        QFETCH(QString, why);
        const QByteArray payload = how == QLatin1String("at the bound") ? QByteArray(int(i3ipc::kReplyMost), 'x')
                                                                        : QByteArray("{\"nodes\":[]}");
        FakeI3 i3(socketPath(), [&](QLocalSocket* socket, const QByteArray&) {
            const QByteArray whole = header(quint32(payload.size()), i3ipc::kGetTree) + payload;
            if (how == QLatin1String("whole") || how == QLatin1String("at the bound")) {
                socket->write(whole);
            } else if (how == QLatin1String("pieces")) {
                // A piece a turn of the loop, the first two inside the header.
                const QList<qsizetype> cuts = {0, 5, 11, 20, whole.size()};
                for (int i = 0; i + 1 < cuts.size(); ++i) {
                    QTimer::singleShot(10 * i, socket, [socket, piece = whole.mid(cuts[i], cuts[i + 1] - cuts[i])] {
                        socket->write(piece);
                    });
                }
            } else if (how == QLatin1String("more")) {
                socket->write(whole + "trailing");
            } else if (how == QLatin1String("over the bound")) {
                socket->write(header(i3ipc::kReplyMost + 1, i3ipc::kGetTree));
            } else if (how == QLatin1String("other type")) {
                socket->write(header(quint32(payload.size()), i3ipc::kRunCommand) + payload);
            } else if (how == QLatin1String("no magic")) {
                socket->write("i3-IPC" + whole.mid(6));
            } else if (how == QLatin1String("closes")) {
                socket->write(whole.left(14));
                socket->flush();
                socket->disconnectFromServer();
            }
        });
        QVERIFY(i3.listening());
        QByteArray path = QFile::encodeName(socketPath());
        if (how == QLatin1String("nobody"))
            path += ".none";
        else if (how == QLatin1String("long path"))
            path = "/tmp/" + QByteArray(200, 'a');

        QObject context;
        Outcome outcome;
        QElapsedTimer clock;
        clock.start();
        // The bound is waited out only where i3 stays silent: a reply of 16 MiB can take longer than that to pass
        // through the socket on a busy machine or under a sanitizer.
        const int boundMs = how == QLatin1String("silent") ? 300 : 10000;
        i3ipc::ask(path, i3ipc::kGetTree, {}, boundMs, &context,
                   [&](const std::optional<QByteArray>& reply, const QString& error) {
                       QVERIFY(!outcome.told);
                       outcome = {true, reply, error, clock.elapsed()};
                   });
        // Never told before the question has been asked, however soon the answer is known.
        QVERIFY(!outcome.told);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 20000);
        QCOMPARE(bool(outcome.reply), replies);
        if (replies) {
            QCOMPARE(*outcome.reply, payload);
            QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
            QCOMPARE(i3.requests, QByteArrayList{header(0, i3ipc::kGetTree)});
        } else {
            QVERIFY2(outcome.error.contains(why), qPrintable(outcome.error));
        }
        if (how == QLatin1String("silent"))
            QVERIFY2(outcome.afterMs >= 300, qPrintable(QString::number(outcome.afterMs)));
    }

    // A context that goes before i3 answers takes the answer with it: nothing is told, nothing is left to tell.
    void answerGoesWithItsContext()
    {
        QPointer<QLocalSocket> asked;
        FakeI3 i3(socketPath(), [&](QLocalSocket* socket, const QByteArray&) { asked = socket; });
        QVERIFY(i3.listening());
        auto context = std::make_unique<QObject>();
        bool told = false;
        i3ipc::ask(QFile::encodeName(socketPath()), i3ipc::kGetTree, {}, 5000, context.get(),
                   [&](const std::optional<QByteArray>&, const QString&) { told = true; });
        QTRY_VERIFY(asked);
        context.reset();
        // The connection went with it: i3 sees it closed.
        QTRY_COMPARE(asked->state(), QLocalSocket::UnconnectedState);
        QCoreApplication::processEvents();
        QVERIFY(!told);
    }

    // A command ran when every outcome of i3's reply says success; otherwise the reason is i3's.
    void runCommandAsI3Answers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<QString>("why");
        QTest::newRow("ran") << QByteArray("[{\"success\":true}]") << true << QString();
        QTest::newRow("matched no window")
            << QByteArray("[{\"success\":false,\"error\":\"No window matches given criteria\"}]") << false
            << u"No window matches given criteria"_qs;
        QTest::newRow("one of two failed")
            << QByteArray("[{\"success\":true},{\"success\":false,\"error\":\"x\"}]") << false << u"did not run"_qs;
        QTest::newRow("no outcome") << QByteArray("[]") << false << u"no outcome"_qs;
        QTest::newRow("no JSON") << QByteArray("[{\"success\":tr") << false << u"no outcome"_qs;
    }
    void runCommandAsI3Answers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ran);
        QFETCH(QString, why);
        FakeI3 i3(socketPath(), [&](QLocalSocket* socket, const QByteArray&) {
            socket->write(header(quint32(reply.size()), i3ipc::kRunCommand) + reply);
        });
        QVERIFY(i3.listening());
        QObject context;
        std::optional<bool> outcome;
        QString error;
        i3ipc::runCommand(QFile::encodeName(socketPath()), "[id=7] floating enable", 5000, &context,
                          [&](bool didRun, const QString& reason) {
                              outcome = didRun;
                              error = reason;
                          });
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, ran);
        QVERIFY2(error.contains(why), qPrintable(error));
        QCOMPARE(i3.requests, QByteArrayList{i3ipc::message(i3ipc::kRunCommand, "[id=7] floating enable")});
    }
};

KTR_TEST_MAIN(TestI3Ipc)
#include "tst_i3ipc.moc"
