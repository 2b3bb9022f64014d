/*
 * A scriptable HTTP/1.1 server for tests, over plain TCP or TLS. Each accepted socket gets a byte
 * buffer; onReadyRead parses one request at a time from it, logs it, and hands it to answer, which
 * picks the gate's reply, a route's handler or the fallback. send writes the head, and sendBody
 * writes the body whole or in timed chunks. A socket stays "busy" from a parsed request until its
 * reply is written, so pipelined requests wait in the buffer. After the reply, readyForNext reads
 * the next request, or the connection is closed, or it is left open and silent.
 */
#include "fakeservicehost.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#ifndef KTR_TEST_CERT_DIR
#error "KTR_TEST_CERT_DIR must name the folder of the test certificates"
#endif

namespace ktr::test {
namespace {

// Limits on one request: a head longer than 64 KiB with no blank line yet, or a Content-Length
// above 64 MiB, aborts the connection.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

// Any status not listed still gets a line, with the generic phrase "Status" after its number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Method, path and action in one string, so a route is one hash lookup: "post", "/api/auth.php"
// and "login" give "POST /api/auth.php?login". No action gives "POST /api/auth.php?".
QString routeKey(const QByteArray& method, const QString& path, const QString& action)
{
    return QString::fromLatin1(method.toUpper()) + u' ' + path + u'?' + action;
}

// Snapshot of the process default taken on the first call only. Every setTestCaTrusted starts from
// it, so trusting and then distrusting returns to that snapshot rather than adding the CA twice.
QSslConfiguration& originalDefault()
{
    static QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    return config;
}

} // namespace

// Stored names are already lower case, so only the asked name is lowered. The first match wins,
// and a missing header gives an empty array.
QByteArray FakeServiceHost::Request::header(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

QStringList FakeServiceHost::Request::jsonKeys() const
{
    QStringList keys = json.keys();
    keys.sort();
    return keys;
}

FakeServiceHost::Reply FakeServiceHost::Reply::json(const QJsonObject& object, int status)
{
    Reply r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

FakeServiceHost::Reply FakeServiceHost::Reply::raw(int status, const QByteArray& body, const QByteArray& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

FakeServiceHost::Reply FakeServiceHost::Reply::dropped()
{
    Reply r;
    r.drop = true;
    return r;
}

FakeServiceHost::Reply FakeServiceHost::Reply::stalled(const QByteArray& body, qint64 sent)
{
    Reply r;
    r.body = body;
    r.sendBytes = sent;
    r.holdOpen = true;
    return r;
}

FakeServiceHost::Reply FakeServiceHost::Reply::halfBody(const QByteArray& body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.sendBytes = body.size() / 2;
    return r;
}

FakeServiceHost::Reply FakeServiceHost::Reply::lyingLength(const QByteArray& body, qint64 claimed, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.claimedLength = claimed;
    return r;
}

// Only the open-ended form "bytes=N-" is read. For "bytes=10-", mid(6, 9 - 7) gives "10".
// "bytes=10-20", "bytes=-5" or an unparsable number leave from at -1 and give the whole content as
// a 200.
FakeServiceHost::Reply FakeServiceHost::rangeReply(const Request& request, const QByteArray& content, RangeMode mode,
                                                   const QByteArray& contentType)
{
    const QByteArray range = request.header("range");
    qint64 from = -1;
    if (range.startsWith("bytes=") && range.endsWith('-')) {
        bool ok = false;
        from = range.mid(6, range.size() - 7).toLongLong(&ok);
        if (!ok)
            from = -1;
    }
    Reply r = Reply::raw(200, content, contentType);
    r.addHeader("Accept-Ranges", "bytes");
    if (from < 0 || mode == RangeMode::IgnoreRange)
        return r;
    const qint64 total = content.size();
    if (mode == RangeMode::Unsatisfiable || from >= total) {
        r.status = 416;
        r.body.clear();
        r.addHeader("Content-Range", "bytes */" + QByteArray::number(total));
        return r;
    }
    // WrongContentRange moves the start one byte (10 becomes 9, 0 becomes 1), and both the body
    // and Content-Range follow it. The client gets bytes it did not ask for, labelled truthfully.
    // With Honour, 100 bytes from 10 give 90 bytes and "bytes 10-99/100".
    const qint64 start = mode == RangeMode::WrongContentRange ? (from > 0 ? from - 1 : from + 1) : from;
    r.status = 206;
    r.body = content.mid(start);
    r.addHeader("Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(total - 1) + '/' +
                                     QByteArray::number(total));
    return r;
}

FakeServiceHost::FakeServiceHost(Scheme scheme, QObject* parent) : QObject(parent), m_scheme(scheme)
{
    // The default answer for an unrouted request: a JSON 404 the tests can tell apart from a
    // routed one.
    m_fallback = [](const Request&) {
        return Reply::json(QJsonObject{{QStringLiteral("ok"), 0}, {QStringLiteral("msg"), QStringLiteral("no route")}},
                           404);
    };
    // The TLS server loads the committed server certificate and EC key, and asks for no client
    // certificate.
    if (scheme == Scheme::Https) {
        auto* ssl = new QSslServer(this);
        QFile cert(certificateFolder() + QStringLiteral("/server.pem"));
        QFile key(certificateFolder() + QStringLiteral("/server.key"));
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeServiceHost::onNewConnection);
}

// Aborting drops any queued bytes at once, so nothing is written after the host is gone. Sockets
// already deleted are null in their QPointer.
FakeServiceHost::~FakeServiceHost()
{
    for (const auto& s : std::as_const(m_sockets)) {
        if (s)
            s->abort();
    }
}

void FakeServiceHost::setCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    // On the plain http host there is no TLS server, and this does nothing.
    if (auto* ssl = qobject_cast<QSslServer*>(m_server)) {
        QSslConfiguration config = ssl->sslConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        ssl->setSslConfiguration(config);
    }
}

bool FakeServiceHost::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 FakeServiceHost::port() const
{
    return m_server->serverPort();
}

QUrl FakeServiceHost::baseUrl() const
{
    QUrl url;
    url.setScheme(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"));
    const QHostAddress address = m_server->serverAddress();
    url.setHost(address.isNull() || address == QHostAddress::Any ? QStringLiteral("127.0.0.1") : address.toString());
    url.setPort(port());
    return url;
}

void FakeServiceHost::route(const QByteArray& method, const QString& path, const QString& action, Handler handler)
{
    m_routes.insert(routeKey(method, path, action), std::move(handler));
}

void FakeServiceHost::route(const QByteArray& method, const QString& path, const QString& action, const Reply& reply)
{
    route(method, path, action, [reply](const Request&) { return reply; });
}

void FakeServiceHost::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

int FakeServiceHost::openConnections() const
{
    // Counts only sockets still alive and still connected. Sockets that have closed and were
    // deleted are null and drop out.
    return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](const QPointer<QTcpSocket>& s) {
        return s && s->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeServiceHost::closeConnections()
{
    for (const auto& s : std::as_const(m_sockets)) {
        // Unlike abort, disconnectFromHost lets bytes already written go out before the close.
        if (s)
            s->disconnectFromHost();
    }
}

QString FakeServiceHost::certificateFolder()
{
    return QStringLiteral(KTR_TEST_CERT_DIR);
}

QList<QSslCertificate> FakeServiceHost::testCaCertificates()
{
    return QSslCertificate::fromPath(certificateFolder() + QStringLiteral("/ca.pem"), QSsl::Pem);
}

void FakeServiceHost::setTestCaTrusted(bool trusted)
{
    // Always starts from the snapshot, so false removes the CA only if the snapshot lacked it.
    QSslConfiguration config = originalDefault();
    if (trusted)
        config.addCaCertificates(testCaCertificates());
    QSslConfiguration::setDefaultConfiguration(config);
}

void FakeServiceHost::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        ++m_accepted;
        // Dead entries are pruned on each accept, so the list grows with live connections rather
        // than with every connection ever made.
        m_sockets.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A disconnected socket deletes itself, and its buffer goes with it, so a reused pointer
        // value never finds stale bytes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        // Bytes that came before these connections were made would otherwise wait for a further
        // readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void FakeServiceHost::onReadyRead(QTcpSocket* socket)
{
    if (socket->property("ktrClosing").toBool()) {
        socket->readAll(); // the connection ends with the reply on its way
        return;
    }
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (socket->property("ktrBusy").toBool())
        return; // a request sent before this one's reply waits for it
    // Each call parses again from the whole buffer, so a head or body split over several reads is
    // taken once it is complete.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHead)
            socket->abort();
        return;
    }
    // Lines split on '\n' and trimmed, which drops each '\r'. The request line must have method,
    // target and version, or the connection is aborted.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 3) {
        socket->abort();
        return;
    }
    Request request;
    request.method = first[0];
    request.peer = socket->peerAddress().toString();
    const QUrl target(QString::fromLatin1(first[1]));
    request.path = target.path();
    request.query = QUrlQuery(target.query());
    request.action = request.query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or starting with one, is skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // A repeated Content-Length keeps its last value. An unparsable value gives 0, so the body
        // is taken as empty.
        if (name == "content-length")
            length = value.toLongLong();
    }
    if (length < 0 || length > kMaxBody) {
        socket->abort();
        return;
    }
    if (buffer.size() - (headEnd + 4) < length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headEnd + 4, length);
    // Only this request's bytes are removed, so a pipelined request already received stays for
    // readyForNext.
    buffer.remove(0, headEnd + 4 + length); // what follows is the connection's next request
    socket->setProperty("ktrBusy", true);
    // HTTP/1.1 keeps a connection unless told otherwise; HTTP/1.0 closes it unless asked to keep it.
    const QByteArray connection = request.header("connection").toLower();
    // "HTTP/1.0" without "keep-alive" closes, and so does "Connection: close" in any case.
    // "HTTP/1.1" with no Connection header stays open.
    const bool clientCloses =
        connection.contains("close") || (first[2].trimmed() == "HTTP/1.0" && !connection.contains("keep-alive"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    request.jsonObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (request.jsonObject)
        request.json = doc.object();
    // Logged before the answer is chosen, so a gate or handler sees the request already listed by
    // requests().
    m_log.append(request);
    Q_EMIT requestLogged(request);
    answer(socket, request, clientCloses);
}

void FakeServiceHost::readyForNext(QTcpSocket* socket)
{
    socket->setProperty("ktrBusy", false);
    // Clears the busy mark and reads again only if bytes wait, either buffered or still on the
    // socket.
    if (!m_buffers.value(socket).isEmpty() || socket->bytesAvailable() > 0)
        onReadyRead(socket);
}

FakeServiceHost::Handler FakeServiceHost::handlerFor(const Request& request) const
{
    // The request's own action is tried first, then "*". A GET with action=x that has routes for
    // both "x" and "*" gets the "x" route. A request with no action matches a "" route before "*".
    for (const QString& action : {request.action, QStringLiteral("*")}) {
        const auto it = m_routes.constFind(routeKey(request.method, request.path, action));
        if (it != m_routes.constEnd())
            return it.value();
    }
    return m_fallback;
}

void FakeServiceHost::answer(QTcpSocket* socket, const Request& request, bool clientCloses)
{
    const Handler handler = handlerFor(request);
    std::optional<Reply> gated = m_gate ? m_gate(request) : std::nullopt;
    // A gate's reply wins over every route. An empty handler, such as a fallback set to nothing,
    // gives a bare 404.
    const Reply reply = gated ? *gated : handler ? handler(request) : Reply::raw(404, {});
    // Held through any delay: if the socket is deleted meanwhile, send sees null and reports the
    // reply abandoned.
    QPointer<QTcpSocket> guarded(socket);
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this,
                           [this, guarded, reply, clientCloses] { send(guarded, reply, clientCloses); });
    else
        send(guarded, reply, clientCloses);
}

void FakeServiceHost::send(QPointer<QTcpSocket> socket, Reply reply, bool clientCloses)
{
    // The client may have given up meanwhile: then there is nobody to answer.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        Q_EMIT replyAbandoned();
        return;
    }
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A lyingLength reply with 50 bytes and a claim of 200 sends "Content-Length: 200". Since 200
    // is not the 50 bytes sent, it is unframed and the connection closes after it.
    const qint64 length = reply.claimedLength >= 0 ? reply.claimedLength : reply.body.size();
    const QByteArray body = reply.sendBytes >= 0 ? reply.body.left(reply.sendBytes) : reply.body;
    // Only a reply whose Content-Length frames exactly the body sent lets the client find its end without
    // the close; a stalled one never ends, so nothing may follow it either.
    const bool framed = !reply.omitLength && length == body.size();
    // holdOpen always counts as closing, so later bytes from the client are discarded. sendBody
    // returns before the disconnect, and the line stays open.
    const bool close = !m_keepAlive || clientCloses || !framed || reply.holdOpen;
    if (!reply.omitLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& h : std::as_const(reply.headers))
        head += h.first + ": " + h.second + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // From here on, onReadyRead drains and ignores whatever the client sends on this connection.
    if (close)
        socket->setProperty("ktrClosing", true);
    socket->write(head);
    sendBody(socket, body, reply.chunkSize, reply.chunkIntervalMs, close, reply.holdOpen);
}

void FakeServiceHost::sendBody(QPointer<QTcpSocket> socket, QByteArray body, int chunk, int intervalMs, bool close,
                               bool hold)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        Q_EMIT replyAbandoned();
        return;
    }
    // A body no longer than one chunk, or unchunked, goes out in a single write. With 10 bytes and
    // chunks of 4, 4 bytes go, then 4 more after the interval, and the last 2 take this branch.
    if (chunk <= 0 || body.size() <= chunk) {
        socket->write(body);
        if (hold)
            return; // a stalled stream: the line stays open with nothing more on it
        if (close)
            socket->disconnectFromHost(); // after the written bytes are flushed
        else
            readyForNext(socket);
        return;
    }
    socket->write(body.left(chunk));
    // Flushing puts each chunk on the wire before the wait, so the client sees it arrive slowly
    // rather than all at the end.
    socket->flush();
    QTimer::singleShot(intervalMs, this, [this, socket, rest = body.mid(chunk), chunk, intervalMs, close, hold] {
        sendBody(socket, rest, chunk, intervalMs, close, hold);
    });
}

} // namespace ktr::test
