// The support chat's side of the service: requests to "/api/support.php", how each reply changes the
// conversation, and the message pictures with their cache.

#include "support/supportchatdialog.h"

#include "account/deviceid.h"
#include "support/chatedit.h"
#include "ui/lang.h"
#include "ui/servicehost.h"
#include "ui/userpicture.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace {

// A missing key reads as 0 too.
bool isOk(const QJsonObject& o)
{
    // A JSON true reads as 0 here: only the number 1 counts.
    return o.value(QStringLiteral("ok")).toInt() == 1;
}

QString str(const QJsonObject& o, const char* key)
{
    // A missing or non-string value gives an empty string.
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// A key is later appended to "/uploads/", so only letters, digits, '_', '-' and '.' are allowed,
// with no "..". A "local:" key fails on its colon, so locally made echo pictures are never
// downloaded.
bool SupportChatDialog::isPictureKey(const QString& key)
{
    if (key.isEmpty() || key.contains(QLatin1String("..")))
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                             u == '-' || u == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// Accepts a JSON number or a numeric string such as "42"; anything else gives 0.
qint64 SupportChatDialog::readId(const QJsonValue& value)
{
    bool ok = false;
    const qint64 id = value.toVariant().toLongLong(&ok);
    return ok ? id : 0;
}

// The box is 190x140 logical pixels, scaled by the device pixel ratio up to 2 (380x280). For
// example, at ratio 1.5 the box is 285x210, and a 600x300 image becomes 285x142, shown at 190x95
// logical. An image already inside the box is returned unchanged, with its ratio untouched.
QImage SupportChatDialog::fitPicture(const QImage& image, qreal devicePixelRatio)
{
    qreal r = devicePixelRatio;
    QSize box(190, 140);
    if (r > 2) {
        box = QSize(380, 280);
        r = 2;
    } else if (r > 1) {
        box = QSize(std::max(1, int(std::lround(190 * r))), std::max(1, int(std::lround(140 * r))));
    } else {
        r = 1;
    }
    if (image.width() <= box.width() && image.height() <= box.height())
        return image;
    QImage fitted = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(r);
    return fitted;
}

QNetworkAccessManager* SupportChatDialog::manager()
{
    // Made on first use and owned by the dialog.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_ownsManager = true;
    }
    return m_manager;
}

void SupportChatDialog::setNetworkManager(QNetworkAccessManager* manager)
{
    // A manager given from outside is not owned by the dialog.
    m_manager = manager;
    m_ownsManager = false;
}

// Adds the device id and as_user to every body. The callback receives an empty object on any
// failure (too large, transport, HTTP status or parse), so isOk is false there. It is not called
// at all once the dialog is gone or the conversation generation has changed.
void SupportChatDialog::postApi(const QString& action, QJsonObject body,
                                std::function<void(const QJsonObject&)> callback)
{
    if (!ktr::serviceConfigured())
        return; // the chat is not offered without a service; nothing goes out if it is reached anyway
    body.insert(QStringLiteral("device"), deviceid::deviceId());
    body.insert(QStringLiteral("as_user"), 1);
    QNetworkRequest req(ktr::serviceUrl(QStringLiteral("/api/support.php"), QStringLiteral("action=") + action));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    // Redirects are followed only if they don't move from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(kApiTimeoutMs);
    QNetworkReply* reply = manager()->post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Stopped at the cap, as every read is: a reply of hundreds of megabytes is not buffered first.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, action](qint64 received, qint64 total) {
        // An unknown total arrives as -1 and passes; only bytes beyond the cap stop the reply.
        if (received <= kMaxApiReplyBytes && total <= kMaxApiReplyBytes)
            return;
        if (!reply->property("ktrTooLarge").toBool())
            qWarning().noquote() << "support postApi reply too large, dropped: action =" << action
                                 << "bytes =" << std::max(received, total);
        reply->setProperty("ktrTooLarge", true);
        reply->abort();
    });
    // Snapshot of the conversation this request belongs to, compared when the reply arrives.
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::finished, reply,
            [reply, self = QPointer<SupportChatDialog>(this), generation, callback = std::move(callback)] {
                // Deletion is scheduled first, so every return path below frees the reply.
                reply->deleteLater();
                // A reply of an older conversation (another account, a reload) must not reach this one.
                if (!self || self->m_generation != generation)
                    return;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const bool transportError = reply->error() != QNetworkReply::NoError;
                QJsonObject out;
                if (reply->property("ktrTooLarge").toBool()) {
                    // Logged when it was stopped.
                } else if (!transportError && status >= 200 && status <= 299) {
                    QJsonParseError error;
                    // At most one byte past the cap is read.
                    const QJsonDocument doc = QJsonDocument::fromJson(reply->read(kMaxApiReplyBytes + 1), &error);
                    if (error.error == QJsonParseError::NoError && doc.isObject())
                        out = doc.object();
                    else
                        qWarning().noquote()
                            << "support postApi parse failed:"
                            << (error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not an object"));
                } else {
                    qWarning().noquote() << "support postApi rejected: http =" << status
                                         << "transportError =" << (transportError ? "true" : "false")
                                         << reply->errorString();
                }
                if (callback)
                    callback(out);
            });
}

// Cuts the text at kMaxShownChars, or at the newline that would start the line after
// kMaxShownLines, whichever comes first, and adds an ellipsis. For example, if the line limit were
// 3, "a\nb\nc\nd" would stop at its third newline and become "a\nb\nc…". A high surrogate at the
// cut is dropped with the cut.
QString SupportChatDialog::shownText(const QString& text)
{
    qsizetype end = std::min<qsizetype>(text.size(), kMaxShownChars);
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > kMaxShownLines) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

void SupportChatDialog::pollOnce()
{
    // One poll at a time; a poll asked for while another is in flight is dropped.
    if (m_polling)
        return;
    m_polling = true;
    postApi(QStringLiteral("poll"), QJsonObject{{"token", m_token}, {"after", m_lastId}}, [this](const QJsonObject& o) {
        m_polling = false;
        if (!isOk(o) || !isVisible())
            return; // a hidden window drops the batch and keeps lastId, so the next poll asks again
        bool appended = false;
        for (const QJsonValue& v : o.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject e = v.toObject();
            ChatMessage m;
            // A message counts as the user's own when from_cs is 0 or missing.
            m.mine = e.value(QStringLiteral("from_cs")).toInt() == 0;
            m.text = str(e, "text");
            m.created = str(e, "created");
            m.img = str(e, "img");
            const qint64 id = readId(e.value(QStringLiteral("id")));
            if (m.mine && m_echoIds.remove(id)) {
                // The copy of a message whose send already succeeded: its echo is in the list.
            } else if (m.mine && m_pendingEcho && m.text == m_pendingText &&
                       m.img.isEmpty() == m_pendingImageKey.isEmpty()) {
                m_pendingEcho = false;
                m_pendingIndex = -1;
            } else {
                // Its picture is fetched when it comes into view (painting asks for it).
                m.text = shownText(m.text);
                m_messages.append(m);
                appended = true;
            }
            // lastId advances past every message, skipped ones included, so none of them is asked
            // for again.
            m_lastId = std::max(m_lastId, id);
        }
        // Ids at or below lastId can no longer come back from a poll, so waiting for them is
        // pointless.
        m_echoIds.removeIf([this](qint64 id) { return id <= m_lastId; });
        // Only a batch that added something scrolls, marks the conversation read and clears the
        // unread count.
        if (appended) {
            trimMessages();
            showNewest();
            markRead();
            emit unreadChanged(0);
        }
    });
}

void SupportChatDialog::markRead()
{
    // Fire and forget: no callback.
    postApi(QStringLiteral("read"), QJsonObject{{"token", m_token}}, nullptr);
}

// The label function is kept beside its current text, so the text can be produced from it again.
void SupportChatDialog::appendHint(const std::function<QString()>& label)
{
    ChatMessage hint;
    hint.label = label;
    hint.text = label();
    m_messages.append(hint);
    trimMessages();
    showNewest();
}

void SupportChatDialog::send()
{
    // The guards run in order: send in progress, nothing to send, picture still being encoded, no
    // login. Only the last one asks for a login.
    if (m_sending)
        return;
    const QString text = m_input->toPlainText().trimmed();
    const bool havePicture = !m_pendingPicture.isNull();
    if (text.isEmpty() && !havePicture)
        return;
    if (havePicture && !m_base64Ready) {
        appendHint([] { return Lang::tr("图片正在处理中，请稍候再发送。"); });
        return;
    }
    if (m_token.isEmpty()) {
        appendHint([] { return Lang::tr("请先登录账户后再发送消息。"); });
        emit loginRequested();
        return;
    }
    const QPixmap thumbnail = m_pendingPicture;
    const QString base64 = m_pendingBase64;
    // Input and picture are cleared before the reply arrives. On failure only the picture is put
    // back, not the typed text.
    m_input->clear();
    m_pendingPicture = QPixmap();
    m_pendingBase64.clear();
    m_base64Ready = false;
    m_sending = true;

    QJsonObject body{{"token", m_token}};
    if (!text.isEmpty())
        body.insert(QStringLiteral("text"), text);
    if (havePicture)
        body.insert(QStringLiteral("img_b64"), base64);

    ChatMessage echo;
    echo.mine = true;
    echo.text = text;
    echo.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (havePicture) {
        // Each local key is unique within the dialog. The thumbnail is cached under it, so the
        // echo shows its picture at once.
        ++m_localSeq;
        echo.img = QStringLiteral("local:%1").arg(m_localSeq);
        cachePicture(echo.img, thumbnail);
    }
    m_pendingEcho = true;
    m_pendingText = text;
    m_pendingImageKey = echo.img;
    // The echo's index before it is appended; trimMessages and applyWelcome keep it in step.
    m_pendingIndex = int(m_messages.size());
    m_messages.append(echo);
    trimMessages();
    layoutControls();
    showNewest();

    postApi(QStringLiteral("send"), body, [this, thumbnail, base64, havePicture](const QJsonObject& o) {
        m_sending = false;
        if (isOk(o)) {
            // Only polls move lastId: raising it to this id would skip support messages that arrived
            // between the last poll and this send. The poll skips our own copy by its id instead.
            const qint64 id = readId(o.value(QStringLiteral("id")));
            // Only ids above lastId are recorded, since polls return only ids after it.
            if (id > m_lastId)
                m_echoIds.insert(id);
            // With an id, the echo simply stays as the displayed copy of the message.
            if (id > 0) {
                m_pendingEcho = false;
                m_pendingIndex = -1;
                m_pendingImageKey.clear();
            } // without an id the text rule of the poll finds the copy
            layoutControls();
            // Polls at once, so the new message's id and any answer come in.
            pollOnce();
            return;
        }
        // The echo is removed only if it is still at its index with the same text and picture key.
        if (m_pendingIndex >= 0 && m_pendingIndex < m_messages.size() &&
            m_messages[m_pendingIndex].text == m_pendingText && m_messages[m_pendingIndex].img == m_pendingImageKey)
            m_messages.removeAt(m_pendingIndex);
        if (!m_pendingImageKey.isEmpty()) {
            m_pictures.remove(m_pendingImageKey);
            m_pictureOrder.removeAll(m_pendingImageKey);
        }
        m_pendingEcho = false;
        m_pendingIndex = -1;
        m_pendingImageKey.clear();
        // The picture is put back only if the user has not chosen another in the meantime. It
        // counts as ready only with its encoding present.
        if (havePicture && m_pendingPicture.isNull()) {
            m_pendingPicture = thumbnail;
            m_pendingBase64 = base64;
            m_base64Ready = !base64.isEmpty();
            layoutControls();
        }
        const QString msg = str(o, "msg");
        ChatMessage failure;
        // The service's message is shown when it gives one; otherwise a network error text.
        failure.label = [msg] {
            return Lang::tr("⚠ 发送失败：") + (msg.isEmpty() ? Lang::tr("网络异常，请稍后重试") : msg);
        };
        failure.text = failure.label();
        m_messages.append(failure);
        trimMessages();
        showNewest();
    });
}

void SupportChatDialog::applyWelcome(const QJsonObject& o)
{
    // At most once per conversation.
    if (!isOk(o) || m_welcomeShown)
        return;
    m_welcomeShown = true;
    const QString title = str(o, "title");
    if (!title.isEmpty())
        m_title = title.left(200);
    const QString text = str(o, "text");
    const bool anySupport =
        std::any_of(m_messages.cbegin(), m_messages.cend(), [](const ChatMessage& m) { return !m.mine; });
    // The welcome goes first, and only while no support message is in the list. Inserting it at
    // the top pushes the pending echo's index one place down.
    if (!text.isEmpty() && !anySupport) {
        ChatMessage welcome;
        welcome.text = shownText(text);
        m_messages.insert(0, welcome);
        if (m_pendingIndex >= 0)
            ++m_pendingIndex;
        m_layoutDirty = true;
    }
    update();
}

// Keeps the newest kMaxMessages. For example, 5 over the limit drops the first 5, and a pending
// index of 7 becomes 2. Local pictures of dropped messages leave the cache; downloaded ones stay
// until eviction. If the pending echo itself is dropped, the poll stops looking for it.
void SupportChatDialog::trimMessages()
{
    if (m_messages.size() <= kMaxMessages)
        return;
    const int drop = int(m_messages.size()) - kMaxMessages;
    for (int i = 0; i < drop; ++i) {
        const QString& img = m_messages[i].img;
        if (img.startsWith(QLatin1String("local:"))) {
            m_pictures.remove(img);
            m_pictureOrder.removeAll(img);
        }
    }
    m_messages.erase(m_messages.begin(), m_messages.begin() + drop);
    if (m_pendingIndex >= 0) {
        m_pendingIndex -= drop;
        if (m_pendingIndex < 0) {
            m_pendingIndex = -1;
            m_pendingEcho = false;
        }
    }
    m_layoutDirty = true;
}

void SupportChatDialog::downloadImage(const QString& key)
{
    // Asked for by painting, for the pictures in view only: one evicted from the cache is fetched again when
    // it comes back into view, and one never scrolled to is never fetched. A picture that failed is not
    // asked for again in this conversation.
    if (!isPictureKey(key) || m_pictures.contains(key) || m_downloading.contains(key) ||
        m_failedPictures.contains(key) || !ktr::serviceConfigured())
        return;
    // Marked in flight, so repeated paints don't start duplicate requests.
    m_downloading.insert(key);
    QNetworkRequest req(ktr::serviceUrl(QStringLiteral("/uploads/") + key));
    req.setTransferTimeout(kPictureTimeoutMs);
    QNetworkReply* reply = manager()->get(req);
    // Kept in m_pictureReplies until it finishes.
    m_pictureReplies.insert(reply);
    // The cap holds while the body streams in, not only once it is all in memory. Qt throttles
    // downloadProgress (a burst followed by a stall reports nothing), so the announced length and every
    // arrival are checked too.
    const auto capCheck = [this, reply, key](qint64 received, qint64 total) {
        // A missing total comes as 0 or -1 and passes. Once rejected, a reply is not aborted or
        // logged twice.
        if (reply->property("ktrRejected").toBool() || (received <= kMaxPictureBytes && total <= kMaxPictureBytes))
            return;
        qWarning().noquote() << "support image too large, rejected:" << key << std::max(received, total);
        m_failedPictures.insert(key);
        reply->setProperty("ktrRejected", true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, capCheck);
    connect(reply, &QNetworkReply::metaDataChanged, reply,
            [reply, capCheck] { capCheck(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, capCheck] { capCheck(reply->bytesAvailable(), 0); });
    // The reply is freed even when the dialog has gone.
    connect(reply, &QNetworkReply::finished, reply, [reply, key, self = QPointer<SupportChatDialog>(this)] {
        reply->deleteLater();
        if (self)
            self->onPictureFinished(reply, key);
    });
}

// The checks run in order: rejected while streaming, announced length, body actually read, HTTP
// status, decoding. Each failure puts the key in m_failedPictures, so it is never fetched again.
void SupportChatDialog::onPictureFinished(QNetworkReply* reply, const QString& key)
{
    m_pictureReplies.remove(reply);
    m_downloading.remove(key);
    if (reply->property("ktrRejected").toBool())
        return;
    bool lengthOk = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&lengthOk);
    if (lengthOk && length > kMaxPictureBytes) {
        qWarning().noquote() << "support image too large, rejected:" << key << length;
        m_failedPictures.insert(key);
        return;
    }
    // One byte past the cap is enough to tell an oversized body.
    const QByteArray body = reply->read(kMaxPictureBytes + 1);
    if (body.size() > kMaxPictureBytes) {
        qWarning().noquote() << "support image too large, rejected:" << key << body.size();
        m_failedPictures.insert(key);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qWarning().noquote() << "support image rejected: http =" << status << key;
        m_failedPictures.insert(key);
        return;
    }
    // Decoded and shrunk to no more than its largest box needs (fitted to the box in fitPicture), within a picture's
    // budget: the shrinking too, which may take a copy of the whole picture.
    userpicture::Request request;
    // The largest box fitPicture can use, so decoding never keeps more than any display needs.
    request.bound = QSize(380, 280);
    QString why;
    const userpicture::Result read = userpicture::readData(body, request, &why);
    const QImage image = read.image;
    if (image.isNull()) {
        if (read.outcome == userpicture::Outcome::TooLarge)
            qWarning().noquote() << "support image too large to decode, rejected:" << key << why;
        else
            qWarning().noquote() << "support image can't be read, rejected:" << key << why;
        m_failedPictures.insert(key);
        return;
    }
    cachePicture(key, QPixmap::fromImage(fitPicture(image, devicePixelRatioF())));
    // Layout and repaint only happen while the window is on screen.
    if (isVisible() && window()->isVisible()) {
        m_layoutDirty = true;
        update();
    }
}

bool SupportChatDialog::isPictureShown(const QString& key) const
{
    // The band of content coordinates that is visible now, between the 48-pixel header and the
    // input area.
    const int top = maxScroll() - m_scrollOffset + 48;
    const int bottom = maxScroll() - m_scrollOffset + 420 - m_inputHeight;
    // m_pictureRects runs parallel to m_messages; the shorter of the two is walked in case a
    // layout is pending.
    const int n = int(std::min(m_messages.size(), m_pictureRects.size()));
    for (int i = 0; i < n; ++i) {
        const QRect& r = m_pictureRects[i];
        if (m_messages[i].img == key && !r.isNull() && r.bottom() >= top && r.top() <= bottom)
            return true;
    }
    return false;
}

// A least-recently-shown cache. The order list runs from oldest to newest. Eviction skips pictures
// on screen, unless every one of them is, in which case the oldest goes. Re-caching a key already
// present evicts nothing. If the order list is empty while the map is full, the whole map is
// cleared.
void SupportChatDialog::cachePicture(const QString& key, const QPixmap& picture)
{
    while (m_pictures.size() >= kMaxPictures && !m_pictures.contains(key)) {
        if (m_pictureOrder.isEmpty()) {
            m_pictures.clear();
            break;
        }
        // The picture shown least recently that is not on screen now goes; one on screen would vanish under
        // the user's eyes.
        qsizetype victim = 0;
        while (victim < m_pictureOrder.size() && isPictureShown(m_pictureOrder[victim]))
            ++victim;
        if (victim == m_pictureOrder.size())
            victim = 0;
        m_pictures.remove(m_pictureOrder.takeAt(victim));
    }
    m_pictureOrder.removeOne(key);
    m_pictureOrder.append(key);
    m_pictures.insert(key, picture);
}

// Called when a picture is painted. A missing picture is fetched; a cached one moves to the newest
// end of the order, and nothing moves if it is already last.
void SupportChatDialog::notePictureShown(const QString& key)
{
    if (!m_pictures.contains(key)) {
        downloadImage(key);
        return;
    }
    if (!m_pictureOrder.isEmpty() && m_pictureOrder.constLast() == key)
        return;
    m_pictureOrder.removeOne(key);
    m_pictureOrder.append(key);
}
