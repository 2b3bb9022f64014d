#include "platform/i3ipc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>

#include <cstring>
#include <utility>

#include <sys/un.h>

namespace ktr::platform::i3ipc {

namespace {

// One message and its reply, over a connection of its own, driven by the event loop of the thread that made it. Its
// parent is the asker's context, so it goes with it, the answer untold.
class Exchange final : public QObject
{
public:
    Exchange(QByteArray socketPath, uint32_t type, const QByteArray& payload, int timeoutMs, QObject* context,
             Answered answered)
        : QObject(context), m_path(std::move(socketPath)), m_type(type), m_message(message(type, payload)),
          m_timeoutMs(timeoutMs), m_answered(std::move(answered))
    {
        // Connected from the event loop: a socket that fails at once says so within its connect, and the answer never
        // comes before the question has been asked.
        QMetaObject::invokeMethod(this, &Exchange::start, Qt::QueuedConnection);
    }

private:
    void start()
    {
        if (m_path.isEmpty() || size_t(m_path.size()) >= sizeof(sockaddr_un::sun_path) || m_path.contains('\0')) {
            end(std::nullopt, QStringLiteral("no usable i3 socket path: \"%1\"").arg(QString::fromLocal8Bit(m_path)));
            return;
        }
        m_timer.setSingleShot(true);
        // Never before the bound (a coarse timer may come 5 % early).
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            end(std::nullopt,
                QStringLiteral("i3 did not answer within %1 ms (%2 bytes came)").arg(m_timeoutMs).arg(m_reply.size()));
        });
        m_timer.start(m_timeoutMs);
        m_socket = new QLocalSocket(this);
        connect(m_socket, &QLocalSocket::connected, this, [this] { m_socket->write(m_message); });
        connect(m_socket, &QLocalSocket::readyRead, this, &Exchange::read);
        connect(m_socket, &QLocalSocket::errorOccurred, this, &Exchange::failed);
        m_socket->connectToServer(QFile::decodeName(m_path));
    }

    // Reads no more than the reply is long: the header first, then as much as it names.
    void read()
    {
        while (!m_ended && m_reply.size() < m_wanted) {
            const QByteArray piece = m_socket->read(m_wanted - m_reply.size());
            if (piece.isEmpty())
                return;
            m_reply += piece;
            if (m_wanted == kHeaderBytes && m_reply.size() == kHeaderBytes)
                readHeader();
        }
        if (!m_ended)
            end(m_reply.mid(kHeaderBytes), QString());
    }

    void readHeader()
    {
        uint32_t length = 0;
        uint32_t type = 0;
        std::memcpy(&length, m_reply.constData() + 6, 4);
        std::memcpy(&type, m_reply.constData() + 10, 4);
        if (!m_reply.startsWith("i3-ipc") || type != m_type) {
            end(std::nullopt, QStringLiteral("i3 answered with an unexpected header"));
        } else if (length > kReplyMost) {
            end(std::nullopt,
                QStringLiteral("i3's answer of %1 bytes is over the %2 bytes read").arg(length).arg(kReplyMost));
        } else {
            m_wanted = kHeaderBytes + qsizetype(length);
            m_reply.reserve(m_wanted);
        }
    }

    void failed(QLocalSocket::LocalSocketError error)
    {
        // What came before the end is read first: a whole reply is an answer, however the connection ended.
        if (m_socket->bytesAvailable() > 0)
            read();
        if (m_ended)
            return;
        if (error == QLocalSocket::PeerClosedError)
            end(std::nullopt, QStringLiteral("i3 closed the connection after %1 bytes").arg(m_reply.size()));
        else
            end(std::nullopt, QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(m_path), m_socket->errorString()));
    }

    // The connection goes at once, and this with it; the answer is told from the event loop, where nothing of the
    // socket's is under way, and only while the asker's context lives.
    void end(std::optional<QByteArray> reply, const QString& error)
    {
        m_ended = true;
        m_timer.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        QMetaObject::invokeMethod(
            parent(), [answered = std::move(m_answered), reply = std::move(reply), error] { answered(reply, error); },
            Qt::QueuedConnection);
        deleteLater();
    }

    QByteArray m_path;
    uint32_t m_type;
    QByteArray m_message;
    int m_timeoutMs;
    Answered m_answered;
    QTimer m_timer;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_reply;
    qsizetype m_wanted = kHeaderBytes;
    bool m_ended = false;
};

// The node of i3's layout tree that holds the window, among tiled and floating children alike; empty when none does.
QJsonObject nodeOf(const QJsonObject& node, qint64 window)
{
    if (node.value(QLatin1String("window")).toInteger(-1) == window)
        return node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        const QJsonArray list = node.value(QLatin1String(children)).toArray();
        for (const QJsonValue& child : list) {
            const QJsonObject found = nodeOf(child.toObject(), window);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

QByteArray message(uint32_t type, const QByteArray& payload)
{
    const uint32_t header[2] = {uint32_t(payload.size()), type};
    return QByteArray("i3-ipc") + QByteArray(reinterpret_cast<const char*>(header), sizeof(header)) + payload;
}

void ask(const QByteArray& socketPath, uint32_t type, const QByteArray& payload, int timeoutMs, QObject* context,
         Answered answered)
{
    if (context)
        new Exchange(socketPath, type, payload, timeoutMs, context, std::move(answered));
}

void runCommand(const QByteArray& socketPath, const QByteArray& command, int timeoutMs, QObject* context,
                std::function<void(bool ran, const QString& error)> done)
{
    ask(socketPath, kRunCommand, command, timeoutMs, context,
        [done = std::move(done)](const std::optional<QByteArray>& reply, const QString& error) {
            if (!reply) {
                done(false, error);
                return;
            }
            // A list of outcomes, one for each command of the message.
            const QJsonArray outcomes = QJsonDocument::fromJson(*reply).array();
            if (outcomes.isEmpty()) {
                done(false, QStringLiteral("i3 answered the command with no outcome (%1 bytes)").arg(reply->size()));
                return;
            }
            for (const QJsonValue& outcome : outcomes) {
                if (!outcome.toObject().value(QLatin1String("success")).toBool()) {
                    done(false, QStringLiteral("i3 did not run the command: %1")
                                    .arg(outcome.toObject().value(QLatin1String("error")).toString()));
                    return;
                }
            }
            done(true, QString());
        });
}

TreePlace placeInTree(const QByteArray& tree, qint64 window, QString* error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(tree, &parse);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("i3's layout tree (%1 bytes) is no JSON object: %2")
                         .arg(tree.size())
                         .arg(parse.errorString());
        return TreePlace::Unreadable;
    }
    const QJsonObject node = nodeOf(document.object(), window);
    if (node.isEmpty())
        return TreePlace::Absent;
    const QString floating = node.value(QLatin1String("floating")).toString();
    if (floating == QLatin1String("user_on") || floating == QLatin1String("auto_on"))
        return TreePlace::Floating;
    if (floating == QLatin1String("user_off") || floating == QLatin1String("auto_off"))
        return TreePlace::Tiled;
    if (error)
        *error = QStringLiteral("i3 names the window's floating \"%1\", which says neither tiled nor floating")
                     .arg(floating);
    return TreePlace::Unreadable;
}

} // namespace ktr::platform::i3ipc
