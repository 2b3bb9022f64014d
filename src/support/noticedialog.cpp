/*
 * Shows one notice from the service as a frameless, always-on-top card. The card holds a title
 * (optionally in a requested colour, adjusted for contrast), an optional date set into a
 * separator, body text and one or two painted buttons. The constructor wraps the body once, capped
 * to what the screen can hold, and fixes the window size. paintEvent then draws everything at
 * fixed pixel positions (the right edge at x 447), and the mouse handlers hit-test the same
 * rectangles through onClose, primaryButtonRect and secondaryButtonRect. Every way out (cross,
 * buttons, Escape) emits dismissed and then closes, which also deletes the widget; with a positive
 * id, the first show, the close and the link are each reported to the service.
 */
#include "support/noticedialog.h"

#include "account/deviceid.h"
#include "platform/windowhints.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/servicehost.h"
#include "ui/theme.h"
#include "ui/uisignals.h"
#include "ui/windowcorners.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cmath>

namespace {

// The widget's own font with a size in pixels rather than points, so every measurement below
// matches the pixel coordinates used in painting.
QFont pixelFont(const QWidget* w, int px, int weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Row height is the line spacing plus 12%, rounded, and never below 1. For example, a line spacing
// of 17 gives 19.04, which rounds to 19.
int rowFor(const QFontMetrics& fm)
{
    return std::max(1, int(std::lround(fm.lineSpacing() * 1.12)));
}

// Lightness runs 0..255, so a surface below the midpoint counts as dark.
bool isDarkCard()
{
    return theme::currentTheme().surface.lightness() < 128;
}

// Loaded from the resource on the first call only; if the resource is missing the image is null,
// and every caller checks isNull before drawing.
const QImage& logoImage()
{
    static const QImage logo(QStringLiteral(":/res/resources/logo.png"));
    return logo;
}

} // namespace

// The title is cut to kMaxTitleChars before trimming. Whether the trimmed url is empty decides,
// everywhere below, whether one button or two are shown.
NoticeDialog::NoticeDialog(qint64 noticeId, const QString& title, const QString& body, const QString& url,
                           const QString& titleColor, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_noticeId(noticeId),
      m_title(title.left(kMaxTitleChars).trimmed()), m_body(body), m_url(url.trimmed()),
      m_titleColor(titleColor.trimmed())
{
    // The corners outside the rounded card and its soft edge must stay see-through; paintEvent
    // only fills the rounded rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    // Above the panel it was opened over and above other windows, whether the panel is kept above or not. (Its
    // window is made here as it would be at the first show; winId() would make every widget of the panel native.)
    create();
    ktr::platform::keepOwnedWindowOnTop(windowHandle());
    // A callback rather than a colour, so the current theme's card colour is read each time it is
    // needed.
    windowcorners::followCompositing(this, [this] { return cardColor(); });
    // Because of this, close() in dismiss and openLink also frees the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Lang::tr("消息"));
    // Button labels are translated during painting, so a repaint is enough to switch them along
    // with the title.
    connect(&UiSignals::instance(), &UiSignals::languageChanged, this, [this] {
        setWindowTitle(Lang::tr("消息"));
        update();
    });
    setCursor(Qt::ArrowCursor);
    // Without tracking, mouseMoveEvent would only arrive while a button is held, and the hover
    // states would never change.
    setMouseTracking(true);

    const QFontMetrics fm(pixelFont(this, 13));
    m_row = rowFor(fm);
    const QScreen* s = screen();
    // A fallback height of 1080 when the widget has no screen yet.
    const int available = s ? s->availableGeometry().height() : 1080;
    // Only what can be shown is laid out: one line past the cap tells capLines to end with an ellipsis.
    m_lines = capLines(wrapBody(m_body, fm, kBodyWidth, maxLinesFor(available, m_row) + 1), available, m_row);
    // The body area is never shorter than 118 pixels; the 146 added to it covers the title band
    // and the button row.
    setFixedSize(kWidth, std::max(bodyHeight(), 118) + 146);
}

// Breaks each '\n'-separated paragraph into lines no wider than width pixels. A blank paragraph
// keeps one empty line. A negative maxLines means no limit. The result holds at least one line
// unless maxLines is 0.
QStringList NoticeDialog::wrapBody(const QString& body, const QFontMetrics& fm, int width, int maxLines)
{
    // Each line is measured within a window a little wider than the line can be in characters, and the text
    // is walked by index, so the work grows with the lines made, not with the length of the text; with
    // maxLines it stops there, whatever the size of the notice.
    QStringList out;
    const QStringView all(body);
    const qsizetype window = qsizetype(std::max(width, 1)) + 1;
    // True once the cap is reached; with maxLines below 0 it never becomes true.
    const auto full = [&] { return maxLines >= 0 && out.size() >= maxLines; };
    qsizetype start = 0;
    while (!full()) {
        const qsizetype newline = all.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? all.size() : newline;
        QStringView rest = all.mid(start, end - start);
        if (rest.isEmpty())
            out.append(QString());
        while (!rest.isEmpty() && !full()) {
            const QStringView head = rest.left(window);
            const bool whole = head.size() == rest.size();
            // The fast path: the rest of the paragraph lies inside the window and fits, so it
            // becomes one line as it stands.
            if (whole && fm.horizontalAdvance(head.toString()) <= width) {
                out.append(rest.toString());
                break;
            }
            // The longest prefix that fits, by halving the range.
            qsizetype lo = 1;
            // When the rest is whole, it is already known not to fit, so the search can stop one
            // short of it. n starts at 1, so at least one character is always taken, even one
            // wider than width, and the loop always makes progress.
            qsizetype hi = whole ? rest.size() - 1 : head.size();
            qsizetype n = 1;
            while (lo <= hi) {
                const qsizetype mid = (lo + hi) / 2;
                if (fm.horizontalAdvance(head.left(mid).toString()) <= width) {
                    n = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            // Never between the halves of a surrogate pair: back off one, or take the whole pair.
            if (n < rest.size() && rest.at(n - 1).isHighSurrogate() && rest.at(n).isLowSurrogate())
                n = n > 1 ? n - 1 : 2;
            // The break moves back to the last space when that space is within 12 characters of
            // the cut, and never to a leading space (s > 0). For example, with n 40, a space at 33
            // gives a cut at 33, while a space at 20 leaves the cut at 40, mid-word.
            const qsizetype s = rest.left(n).lastIndexOf(u' ');
            qsizetype cut = (s > 0 && n - s < 12) ? s : n;
            // Closing punctuation never starts a line: the character before it goes down with it.
            static const QString closing = QStringLiteral("。，、；：！？）」』”’》,.;:!?)");
            // The loop keeps at least one character on the line (cut > 1) and stops at a space or
            // a surrogate pair. For example, a cut that falls just before "。" moves back one
            // character, so the preceding character and the mark start the next line together.
            while (cut > 1 && cut < rest.size() && closing.contains(rest.at(cut)) && !rest.at(cut - 1).isSpace() &&
                   !rest.at(cut - 1).isLowSurrogate())
                --cut;
            out.append(rest.left(cut).toString());
            // Trimming removes the space the line broke at, along with any other whitespace at
            // either end of the remainder.
            rest = rest.mid(cut).trimmed();
        }
        if (newline < 0)
            break;
        // The next paragraph begins just past the newline.
        start = newline + 1;
    }
    // Only reached with maxLines 0, since an empty paragraph already adds an empty line.
    if (out.isEmpty())
        out.append(QString());
    return out;
}

// 186 pixels of the available height are kept for everything but the body. For example, 1040
// available with a row of 19 gives (1040 - 186) / 19 = 44 lines.
int NoticeDialog::maxLinesFor(int availableHeight, int row)
{
    return std::max(1, (availableHeight - 186) / std::max(1, row));
}

// The constructor asks wrapBody for one line more than the cap, so a body that overflows arrives
// here with max + 1 lines; it is cut to max, and the last line kept ends in an ellipsis.
QStringList NoticeDialog::capLines(const QStringList& lines, int availableHeight, int row)
{
    const int max = maxLinesFor(availableHeight, row);
    if (lines.size() <= max)
        return lines;
    QStringList kept = lines.mid(0, max);
    kept.last().append(QChar(0x2026));
    return kept;
}

QColor NoticeDialog::cardColor()
{
    // On dark themes the surface is lifted by 12%; on light themes the card is plain white.
    return isDarkCard() ? theme::currentTheme().surface.lighter(112) : QColor(Qt::white);
}

// The requested colour is used when it parses and stands far enough from the card. Within 60
// lightness it is darkened on a light card and lightened on a dark one. For example, #E0E0E0
// (lightness 224) on white (255) differs by 31 and is drawn darker(170). An empty or unparsable
// colour gives the fallback.
QColor NoticeDialog::titleColorOn(const QString& requested, const QColor& card, const QColor& fallback)
{
    if (requested.isEmpty())
        return fallback;
    QColor c = QColor::fromString(requested);
    if (!c.isValid())
        return fallback;
    if (std::abs(c.lightness() - card.lightness()) < 60)
        c = card.lightness() > 128 ? c.darker(170) : c.lighter(170);
    return c;
}

QColor NoticeDialog::titlePen() const
{
    return titleColorOn(m_titleColor, cardColor(), theme::currentTheme().text);
}

bool NoticeDialog::isOpenableLink(const QString& url)
{
    // Tolerant mode, as openLink uses when it opens the link, so both read the string the same
    // way.
    const QUrl u(url, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    // Only http and https links that have a host are opened; the report of the click is sent
    // either way.
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

QRect NoticeDialog::primaryButtonRect() const
{
    const int h = height();
    // Both rectangles end 21 pixels above the bottom edge and are 34 pixels tall. With a link the
    // primary button is widened to 100 pixels, because its label is longer.
    return m_url.isEmpty() ? QRect(QPoint(356, h - 54), QPoint(447, h - 21))
                           : QRect(QPoint(348, h - 54), QPoint(447, h - 21));
}

QRect NoticeDialog::secondaryButtonRect() const
{
    const int h = height();
    // Only present with a link; the empty rectangle contains no point, so every hit test on it
    // fails.
    return m_url.isEmpty() ? QRect() : QRect(QPoint(266, h - 54), QPoint(337, h - 21));
}

bool NoticeDialog::onClose(const QPoint& p) const
{
    // A 16-pixel square around the cross drawn from (435, 15) to (443, 23).
    return QRect(QPoint(432, 12), QPoint(447, 27)).contains(p);
}

void NoticeDialog::setDate(const QString& date)
{
    // Kept to 64 characters, so the date always fits the gap in the separator.
    m_date = date.trimmed().left(64);
    update();
}

void NoticeDialog::showCentered()
{
    // Centred on the primary screen's work area, not on the parent; with no primary screen, the
    // window keeps its current position.
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    // Raised and activated so that Escape reaches keyPressEvent straight away.
    raise();
    activateWindow();
}

void NoticeDialog::dismiss()
{
    // dismissed is emitted before close(), so listeners run while the dialog still exists; close()
    // then deletes it.
    reportAction(QStringLiteral("closed"));
    Q_EMIT dismissed();
    close();
}

void NoticeDialog::openLink()
{
    // Reported as opened even when the link is not http(s) and nothing opens.
    reportAction(QStringLiteral("opened"));
    if (isOpenableLink(m_url))
        ktr::dialogs::openUrl(QUrl(m_url, QUrl::TolerantMode));
    // The notice is done with once its details are open, as with the other button: it goes, and counts as seen.
    Q_EMIT dismissed();
    close();
}

// A fire-and-forget POST; its outcome is only logged. Ids of 0 or below are never reported.
void NoticeDialog::reportAction(const QString& action)
{
    if (m_noticeId <= 0)
        return;
    // One manager for every report of the process, kept to its end; reports run on the GUI thread.
    static QNetworkAccessManager* const manager = new QNetworkAccessManager;
    QNetworkRequest request(ktr::serviceUrl(QStringLiteral("/api/notice.php"), QStringLiteral("action=report")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(8000);
    const QJsonObject body{{QStringLiteral("notice_id"), double(m_noticeId)},
                           {QStringLiteral("device"), deviceid::deviceId()},
                           {QStringLiteral("action"), action}};
    QNetworkReply* reply = manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The reply itself is the context object, so the handler does not depend on the dialog: a
    // report sent while closing still completes after the dialog has been deleted.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool transportError = reply->error() != QNetworkReply::NoError;
        // The status reads 0 when no HTTP response arrived at all, and that counts as a failure.
        if (transportError || status < 200 || status > 299) {
            qWarning().noquote() << "notice ack failed: http =" << status
                                 << "transportError =" << (transportError ? "true" : "false")
                                 << "err =" << reply->errorString();
        }
        reply->deleteLater();
    });
}

// Delivery is reported once per dialog, on the next pass of the event loop, and only if the dialog
// is still visible then. The flag keeps a later show, after the dialog was hidden, from reporting
// delivery again.
void NoticeDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_deliveredScheduled)
        return;
    m_deliveredScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            reportAction(QStringLiteral("delivered"));
    });
}

void NoticeDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const QPoint p = event->position().toPoint();
    if (onClose(p) || primaryButtonRect().contains(p) || secondaryButtonRect().contains(p))
        return;
    // A system move is used where the platform offers one. Otherwise the press offset is kept, and
    // mouseMoveEvent moves the window by hand.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void NoticeDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool close = onClose(p);
    const bool primary = primaryButtonRect().contains(p);
    const bool secondary = secondaryButtonRect().contains(p);
    // Hover flags, the cursor and a repaint change only on a transition, not on every move.
    if (close != m_closeHover || primary != m_primaryHover || secondary != m_secondaryHover) {
        m_closeHover = close;
        m_primaryHover = primary;
        m_secondaryHover = secondary;
        setCursor(close || primary || secondary ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// Actions fire on release over a control; press only decides whether a drag begins. Without a
// link, the primary button simply dismisses.
void NoticeDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    const QPoint p = event->position().toPoint();
    if (onClose(p)) {
        dismiss();
    } else if (!m_url.isEmpty() && secondaryButtonRect().contains(p)) {
        dismiss();
    } else if (primaryButtonRect().contains(p)) {
        if (m_url.isEmpty())
            dismiss();
        else
            openLink();
    }
}

// Left empty on purpose: the default QWidget handler would pass the second click of a double-click
// to mousePressEvent, which could start a drag.
void NoticeDialog::mouseDoubleClickEvent(QMouseEvent*)
{
}

// Escape counts as a close and is reported as one.
void NoticeDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The primary button is filled with the accent colour and has a white label. The secondary is
// outlined, inset by half a pixel so its 1-pixel border lands on whole pixels.
void NoticeDialog::paintButton(QPainter& p, const QRect& r, const QString& label, bool primary, bool hover)
{
    const Theme& t = theme::currentTheme();
    const QRectF rf(r.x(), r.y(), r.width(), r.height());
    if (primary) {
        p.setPen(Qt::NoPen);
        p.setBrush(hover ? t.accent.darker(108) : t.accent);
        p.drawRoundedRect(rf, 8, 8);
        p.setPen(Qt::white);
    } else {
        p.setBrush(hover ? t.itemHover : QColor(Qt::transparent));
        p.setPen(QPen(t.controlBorder, 1));
        p.drawRoundedRect(rf.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(t.mutedText);
    }
    p.setFont(pixelFont(this, 13));
    p.drawText(r, Qt::AlignCenter, label);
}

void NoticeDialog::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    const bool dark = isDarkCard();
    const int W = width();
    const int H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal radius = windowcorners::windowCornerRadius(16.0);
    if (windowcorners::windowsComposited()) {
        // The soft edge only shows over what lies behind the window.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, dark ? 30 : 14));
        // Two translucent layers, each a little smaller than the card, stack into a faint shadow
        // at the edges.
        p.drawRoundedRect(QRectF(2, 2, W - 4, H - 6), radius, radius);
        p.drawRoundedRect(QRectF(1, 1, W - 2, H - 3), radius, radius);
    }
    const QColor card = cardColor();
    p.setBrush(card);
    p.setPen(QPen(t.separatorLine, 1));
    // The half-pixel offset keeps the 1-pixel border crisp.
    p.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), radius, radius);

    const QImage& logo = logoImage();
    if (!logo.isNull()) {
        p.setOpacity(dark ? 0.1 : 0.07);
        // A faint 216-pixel watermark of the logo, centred and lifted 6 pixels.
        p.drawImage(QRect((W - 216) / 2, (H - 216) / 2 - 6, 216, 216),
                    logo.scaled(216, 216, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.setOpacity(1.0);
    }

    const QFont titleFont = pixelFont(this, 16, 600);
    p.setFont(titleFont);
    const QFontMetrics tfm(titleFont);
    // The title is elided at 404 pixels. x centres the text width alone; the 16-pixel logo sits at
    // x and the text 22 pixels to its right.
    const QString title = tfm.elidedText(m_title, Qt::ElideRight, 404);
    const int tw = tfm.horizontalAdvance(title);
    const int x = (448 - tw) / 2;
    if (!logo.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(dark ? 0.95 : 1.0);
        p.drawImage(QRect(x, 19, 16, 16), logo);
        p.setOpacity(1.0);
    }
    p.setPen(titlePen());
    p.drawText(QRect(QPoint(x + 22, 15), QPoint(x + tw + 21, 38)), Qt::AlignLeft | Qt::AlignVCenter, title);

    if (m_closeHover) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.itemHover);
        // A 24-pixel hover disc behind the cross.
        p.drawEllipse(QRect(428, 8, 24, 24));
    }
    p.setPen(QPen(m_closeHover ? t.accent : t.mutedText, 1.6));
    p.drawLine(QPoint(435, 15), QPoint(443, 23));
    p.drawLine(QPoint(443, 15), QPoint(435, 23));

    // The separator carries the notice's date in a gap; a notice without one gets an unbroken line.
    const QFont small = pixelFont(this, 11);
    p.setFont(small);
    QColor line = t.separatorLine;
    line.setAlpha(dark ? 200 : 160);
    if (m_date.isEmpty()) {
        p.setPen(QPen(line, 1));
        p.drawLine(QPointF(74, 52.5), QPointF(396, 52.5));
    } else {
        const int hw = QFontMetrics(small).horizontalAdvance(m_date);
        // The date is centred, and the line stops 12 pixels short of it on each side. Each piece
        // is drawn only if it still reaches past its end at 74 or 396. For example, a date 100
        // pixels wide gives hx 185, so the lines run 74..173 and 297..396.
        const int hx = (470 - hw) / 2;
        p.setPen(t.mutedText);
        p.drawText(QRect(QPoint(0, 44), QPoint(469, 59)), Qt::AlignCenter, m_date);
        p.setPen(QPen(line, 1));
        if (hx - 12 > 74)
            p.drawLine(QPointF(74, 52.5), QPointF(hx - 12, 52.5));
        if (hx + hw + 12 < 396)
            p.drawLine(QPointF(hx + hw + 12, 52.5), QPointF(396, 52.5));
    }

    const QFont bodyFont = pixelFont(this, 13);
    p.setFont(bodyFont);
    QColor bodyPen = t.text;
    // In light themes the body text is slightly translucent.
    if (!t.isDark)
        bodyPen.setAlpha(235);
    p.setPen(bodyPen);
    const qreal lineHeight = QFontMetrics(bodyFont).lineSpacing() * 1.12;
    int y = kBodyTop;
    // Lines are stepped by the rounded m_row used for layout, and each is centred vertically in
    // the unrounded line height.
    for (const QString& l : m_lines) {
        p.drawText(QRectF(25, y, kBodyWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += m_row;
    }

    // With a link there are two buttons, close and details; without one, a single acknowledge
    // button.
    if (!m_url.isEmpty()) {
        paintButton(p, secondaryButtonRect(), Lang::tr("关闭"), false, m_secondaryHover);
        paintButton(p, primaryButtonRect(), Lang::tr("查看详情"), true, m_primaryHover);
    } else {
        paintButton(p, primaryButtonRect(), Lang::tr("我知道了"), true, m_primaryHover);
    }
}
