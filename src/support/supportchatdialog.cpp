/*
 * A frameless, fixed 420×420 support chat window that paints its own controls and hit-tests clicks
 * against the rectangles that layoutControls places. Typed text goes through a ChatEdit. Picked or
 * pasted pictures appear at once as a thumbnail, while a worker thread encodes them to base64 PNG.
 * A shared token and a single queued image keep only the newest result. Opening or logging in
 * resets the conversation (bumping the generation), polls, marks the conversation read, requests a
 * welcome and starts the poll timer. Hiding stops the timer. Language changes recompute the text
 * of every message that carries a label callback.
 */
#include "support/supportchatdialog.h"

#include "support/chatedit.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/servicehost.h"
#include "ui/theme.h"
#include "ui/uisignals.h"
#include "ui/userpicture.h"
#include "ui/windowcorners.h"

#include <QBuffer>
#include <QDebug>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTextDocument>
#include <QWheelEvent>
#include <QWindow>

namespace {

// The bound for both the file read in pickImageFile and the encoder's downscale, so files and
// pasted images share the size limit ChatEdit uses.
constexpr int kEncodeMaxSide = ChatEdit::kSentPictureSide;
// The pending thumbnail is scaled to fit this box, then drawn into the 56×56 rectangle from
// layoutControls.
constexpr int kThumbnailSide = 320;

} // namespace

SupportChatDialog::SupportChatDialog(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    windowcorners::followCompositing(this, [] { return theme::currentTheme().windowBackground; });
    setFixedSize(420, 420);
    setMouseTracking(true);
    setWindowTitle(Lang::tr("反馈中心"));

    m_input = new ChatEdit(this);
    m_input->setPlaceholderText(Lang::tr("输入你的问题…（可直接 Ctrl+V 粘贴截图）"));
    applyInputStyle();
    m_input->setAcceptRichText(false);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setWordWrapMode(QTextOption::WrapAnywhere);
    // Filtered here so Enter and Escape are seen before ChatEdit handles them.
    m_input->installEventFilter(this);

    connect(m_input, &QTextEdit::textChanged, this, &SupportChatDialog::adjustInputHeight);
    connect(m_input, &ChatEdit::imagePicked, this, &SupportChatDialog::attachImage);
    connect(m_input, &ChatEdit::pictureTooLarge, this,
            [this] { appendHint([] { return Lang::tr(userpicture::kTooLargeText); }); });
    m_pollTimer.setInterval(kPollIntervalMs);
    m_pollTimer.setObjectName(QStringLiteral("supportChatPollTimer"));
    connect(&m_pollTimer, &QTimer::timeout, this, &SupportChatDialog::pollOnce);

    connect(&UiSignals::instance(), &UiSignals::languageChanged, this, [this] {
        setWindowTitle(Lang::tr("反馈中心"));
        m_input->setPlaceholderText(Lang::tr("输入你的问题…（可直接 Ctrl+V 粘贴截图）"));
        // Only messages built with a label callback are re-translated. Text without a label stays
        // as it was.
        for (ChatMessage& m : m_messages)
            if (m.label)
                m.text = m.label();
        update();
    });
    connect(&UiSignals::instance(), &UiSignals::themeChanged, this, [this] {
        applyInputStyle();
        update();
    });
    layoutControls();
}

QColor SupportChatDialog::supportBubbleColour()
{
    return theme::currentTheme().isDark ? QColor(0x2C323C) : QColor(0xF0F2F7);
}

// The input box follows the theme as the window does.
void SupportChatDialog::applyInputStyle()
{
    const bool dark = theme::currentTheme().isDark;
    m_input->setStyleSheet(
        QStringLiteral("QTextEdit{border:1px solid %2;border-radius:9px;padding:4px 12px;background:%3;"
                       "color:%4;font-size:13px;font-family:'%1';selection-background-color:#2F6FED;}"
                       "QTextEdit:focus{border:1px solid #2F6FED;}")
            .arg(theme::uiFontFamily(), dark ? QStringLiteral("#3A4150") : QStringLiteral("#D8DCE6"),
                 dark ? QStringLiteral("#1C2027") : QStringLiteral("#F5F6F9"),
                 dark ? QStringLiteral("#E6E9EF") : QStringLiteral("#39404C")));
}

// Each reply is disconnected from this window and from its own slots before the abort, so the
// finished signal that the abort raises runs no handler against a dying window.
SupportChatDialog::~SupportChatDialog()
{
    for (QNetworkReply* reply : std::as_const(m_pictureReplies)) {
        reply->disconnect(this);
        reply->disconnect(reply);
        reply->abort();
        reply->deleteLater();
    }
    m_pictureReplies.clear();
    // Joined so the encoder lambda never outlives the object whose pointer it holds.
    if (m_encodeThread.joinable())
        m_encodeThread.join();
}

void SupportChatDialog::setSession(const QString& token, const QString& userName)
{
    m_token = token;
    m_userName = userName;
}

QString SupportChatDialog::title() const
{
    return m_title.isEmpty() ? Lang::tr("青岚舟 · 反馈中心") : m_title;
}

int SupportChatDialog::maxScroll() const
{
    // The offset from the top at which the newest content shows. For example, content height 500
    // and input height 52 give 188; a short conversation clamps to 0.
    return std::max(0, m_contentHeight + m_inputHeight - 364);
}

void SupportChatDialog::setMessages(const QList<ChatMessage>& messages)
{
    m_messages = messages;
    trimMessages();
    showNewest();
}

void SupportChatDialog::showNewest()
{
    m_layoutDirty = true;
    // Offset 0 means the bottom, because painting shifts by maxScroll minus the offset.
    m_scrollOffset = 0;
    update();
}

void SupportChatDialog::resetConversation()
{
    ++m_generation;
    m_messages.clear();
    m_welcomeShown = false;
    m_lastId = 0;
    // The older conversation's poll and send are dropped when they answer, so they don't block this one.
    m_polling = false;
    m_sending = false;
    m_pendingEcho = false;
    m_pendingText.clear();
    m_pendingImageKey.clear();
    m_pendingIndex = -1;
    m_echoIds.clear();
    showNewest();
}

void SupportChatDialog::openAt(const QPoint& globalPos)
{
    // Whole on the screen of that point: the panel may stand at an edge.
    move(screenfit::keptWithin(QRect(globalPos, size()), screenfit::availableGeometryAt(globalPos)).topLeft());
    show();
    raise();
    activateWindow();
    m_input->setFocus();
    // Without a token, a single translated hint replaces the conversation and polling stops.
    if (m_token.isEmpty()) {
        resetConversation();
        ChatMessage hint;
        hint.label = [] { return Lang::tr("请先登录账户后再使用反馈中心。登录后即可与客服实时对话。"); };
        hint.text = hint.label();
        m_messages.append(hint);
        m_pollTimer.stop();
        update();
        // Because the timer has this window as its context, the request is dropped if the window
        // is destroyed within the 150 ms.
        QTimer::singleShot(150, this, [this] { emit loginRequested(); });
        return;
    }
    resetConversation();
    pollOnce();
    markRead();
    emit unreadChanged(0);
    postApi(QStringLiteral("welcome"), QJsonObject(), [this](const QJsonObject& o) { applyWelcome(o); });
    // The guard keeps a running timer from being restarted.
    if (!m_pollTimer.isActive())
        m_pollTimer.start(kPollIntervalMs);
}

void SupportChatDialog::reloadAfterLogin()
{
    resetConversation();
    pollOnce();
    markRead();
    emit unreadChanged(0);
    postApi(QStringLiteral("welcome"), QJsonObject(), [this](const QJsonObject& o) { applyWelcome(o); });
    // Only while shown, because hideEvent stops the timer and openAt starts it again.
    if (isVisible() && !m_pollTimer.isActive())
        m_pollTimer.start(kPollIntervalMs);
}

void SupportChatDialog::clearSession()
{
    setSession(QString(), QString());
    m_pollTimer.stop();
    // The pending picture goes before the reset so nothing from the old session can be sent under
    // the next one.
    removePendingPicture();
    m_input->clear();
    resetConversation();
    hide();
}

void SupportChatDialog::hideEvent(QHideEvent* event)
{
    m_pollTimer.stop();
    emit chatHidden();
    QWidget::hideEvent(event);
}

void SupportChatDialog::layoutControls()
{
    // Every bottom control hangs from 426 − h. With the default h = 52, the buttons and input sit
    // at y 374, the input is 32 tall and the thumbnail sits at y 302.
    const int h = m_inputHeight;
    m_pictureButtonRect = QRect(16, 426 - h, 36, 32);
    m_input->setGeometry(60, 426 - h, 286, h - 20);
    m_sendRect = QRect(350, 426 - h, 66, 32);
    m_closeRect = QRect(386, 10, 24, 24);
    m_pendingRect = m_pendingPicture.isNull() ? QRect() : QRect(16, 354 - h, 56, 56);
}

void SupportChatDialog::adjustInputHeight()
{
    // Without any newline, a line that fits the viewport less 26 px of padding keeps the 52 px
    // default. Otherwise the document height plus 14 is clamped to 32..118 and 20 is added. For
    // example, a 60 px document gives 94 and a 200 px document gives 138.
    const QString text = m_input->toPlainText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    int height = -1;
    if (lines.size() < 2) {
        QFont f = m_input->font();
        f.setPixelSize(13);
        if (QFontMetrics(f).horizontalAdvance(lines.value(0)) <= m_input->viewport()->width() - 26)
            height = 52;
    }
    if (height < 0) {
        const int doc = int(std::ceil(m_input->document()->size().height()));
        height = std::clamp(doc + 14, 32, 118) + 20;
    }
    // Relayout happens only on a real change, since this runs on every keystroke.
    if (height != m_inputHeight) {
        m_inputHeight = height;
        layoutControls();
        update();
    }
}

bool SupportChatDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hide();
            return true;
        }
        // Shift+Enter falls through, so ChatEdit inserts a newline.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SupportChatDialog::pickImageFile()
{
    const QString path = ktr::dialogs::openFile(this, Lang::tr("选择图片发送"),
                                                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                Lang::tr("图片 (*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty())
        return;
    userpicture::Request request;
    request.bound = QSize(kEncodeMaxSide, kEncodeMaxSide);
    QString why;
    const userpicture::Result read = userpicture::read(path, request, &why);
    // Only an oversized file gets a visible hint. Other failures leave a null image, which is
    // ignored.
    if (read.outcome == userpicture::Outcome::TooLarge) {
        qWarning().noquote() << "support picture not attached:" << path << why;
        appendHint([] { return Lang::tr(userpicture::kTooLargeText); });
        return;
    }
    if (!read.image.isNull())
        attachImage(read.image);
}

void SupportChatDialog::attachImage(const QImage& image)
{
    if (image.isNull())
        return;
    // The old encoded data is invalidated at once, so a stale base64 never pairs with the new
    // thumbnail.
    m_base64Ready = false;
    m_pendingBase64.clear();
    m_pendingPicture =
        QPixmap::fromImage(image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layoutControls();
    update();
    // While an encode runs, only the latest image is kept. A second attach before the first
    // finishes replaces the queued one.
    if (m_encodeThread.joinable()) {
        m_queuedImage = image;
        m_encodeQueued = true;
    } else {
        startEncode(image);
    }
}

void SupportChatDialog::startEncode(const QImage& image)
{
    // A fresh token makes the previous worker's weak_ptr expire, so its result is dropped in the
    // queued lambda.
    m_encodeToken = std::make_shared<int>(0);
    // The destructor joins this thread before the window's QObject goes, so the queued call below is either
    // delivered to a live window or discarded with its posted events.
    m_encodeThread = std::thread([self = this, token = std::weak_ptr<int>(m_encodeToken), image] {
        QImage scaled = image;
        if (scaled.width() > kEncodeMaxSide || scaled.height() > kEncodeMaxSide)
            scaled = scaled.scaled(kEncodeMaxSide, kEncodeMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        const QString base64 = QString::fromLatin1(png.toBase64());
        QMetaObject::invokeMethod(
            self,
            [self, token, base64] {
                const std::shared_ptr<int> current = token.lock();
                if (current && current == self->m_encodeToken)
                    self->onEncodeFinished(base64);
            },
            Qt::QueuedConnection);
    });
}

void SupportChatDialog::onEncodeFinished(const QString& base64)
{
    // The worker has already posted, so this join returns quickly. It also leaves the thread
    // unjoinable, which startEncode needs: assigning to a joinable std::thread terminates the
    // program.
    if (m_encodeThread.joinable())
        m_encodeThread.join();
    // The picture was removed while encoding, so the result and any queued image are thrown away.
    if (m_pendingPicture.isNull()) {
        m_pendingBase64.clear();
        m_base64Ready = false;
        m_encodeQueued = false;
        m_queuedImage = QImage();
        m_encodeToken.reset();
        update();
        return;
    }
    m_pendingBase64 = base64;
    m_base64Ready = true;
    // A queued image is newer than the one just encoded, so the fresh result is discarded and
    // encoding restarts with it.
    if (m_encodeQueued) {
        m_encodeQueued = false;
        const QImage next = m_queuedImage;
        m_queuedImage = QImage();
        if (!next.isNull()) {
            m_pendingBase64.clear();
            m_base64Ready = false;
            startEncode(next);
        }
    }
    update();
}

// A running encode is not stopped. Its result is discarded by onEncodeFinished because the picture
// is now null.
void SupportChatDialog::removePendingPicture()
{
    m_pendingPicture = QPixmap();
    m_pendingBase64.clear();
    m_base64Ready = false;
    m_encodeQueued = false;
    m_queuedImage = QImage();
    layoutControls();
    update();
}

int SupportChatDialog::hitTest(const QPoint& pos) const
{
    // Codes: 1 send, 2 close, 3 picture button, 4 pending thumbnail, 0 none. The order sets
    // priority where rectangles overlap.
    if (m_sendRect.contains(pos))
        return 1;
    if (m_closeRect.contains(pos))
        return 2;
    if (m_pictureButtonRect.contains(pos))
        return 3;
    if (!m_pendingRect.isNull() && m_pendingRect.contains(pos))
        return 4;
    return 0;
}

void SupportChatDialog::mouseMoveEvent(QMouseEvent* event)
{
    const int hit = hitTest(event->position().toPoint());
    if (hit != m_hover) {
        m_hover = hit;
        update();
    }
    setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SupportChatDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int hit = hitTest(pos);
    // Pressing empty space in the 44 px title bar drags the window.
    if (hit == 0 && pos.y() <= 44) {
        if (QWindow* w = windowHandle())
            w->startSystemMove();
        return;
    }
    m_pressed = hit;
}

void SupportChatDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int hit = hitTest(pos);
    const int pressed = m_pressed;
    m_pressed = 0;
    if (hit == 0) {
        // Converts to content coordinates with the same shift that painting uses. For example,
        // with maxScroll 188 and offset 0, a click at y 100 maps to 288.
        const QPoint content(pos.x(), pos.y() + maxScroll() - m_scrollOffset);
        const int n = int(std::min(m_messages.size(), m_pictureRects.size()));
        for (int i = 0; i < n; ++i) {
            if (m_pictureRects[i].isNull() || !m_pictureRects[i].contains(content))
                continue;
            // The same rule as the download: a local picture, a path or anything unusual opens nothing.
            const QString& key = m_messages[i].img;
            // Only a picture key opens the server copy. The click stops at the first matching
            // bubble.
            if (isPictureKey(key))
                ktr::dialogs::openUrl(ktr::serviceUrl(QStringLiteral("/uploads/") + key));
            break;
        }
        return;
    }
    // A click counts only when it is released on the control where it was pressed.
    if (hit != pressed)
        return;
    switch (hit) {
    case 1:
        send();
        break;
    case 2:
        hide();
        break;
    case 3:
        pickImageFile();
        break;
    case 4:
        removePendingPicture();
        break;
    }
}

void SupportChatDialog::wheelEvent(QWheelEvent* event)
{
    // Wheeling up moves toward older messages by a fixed 48 px, whatever the delta size. The upper
    // limit is applied in paintMessages.
    if (event->angleDelta().y() > 0)
        m_scrollOffset += 48;
    else
        m_scrollOffset = std::max(0, m_scrollOffset - 48);
    update();
}
