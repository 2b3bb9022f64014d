/*
 * Draws and drives the update card, a frameless, always-on-top, translucent widget that paints its
 * own logo, heading, note lines, status, progress bar and buttons, and turns left clicks on those
 * painted regions into the dismissed, minimized and updateClicked signals. setUpdateInfo loads a
 * version and its notes, fits the card to the screen through relayout and shows it modal.
 * setStatusText and setProgress switch it into the busy state, in which the site link is hidden
 * and the update button ignores clicks. Hit regions are recomputed from the current size on every
 * paint and click, so a resize never leaves them stale.
 */
#include "market/updatedialog.h"

#include "platform/windowhints.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/servicehost.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// All card text uses the theme's UI family; relayoutFor measures with the same cardFont(12) that
// paintEvent draws the notes with, so the computed height matches the drawn text.
QFont cardFont(int pixelSize, bool bold = false)
{
    return settingskit::pixelFont(theme::uiFontFamily(), pixelSize, bold ? QFont::Bold : QFont::Normal);
}

// Loaded once on first use and kept for the process; when the resource can't be read the image is
// null and paintEvent skips the logo.
const QImage& logoImage()
{
    static const QImage logo(QStringLiteral(":/res/resources/logo.png"));
    return logo;
}

// Strokes a 1px outline only when one is given; the default QColor() is invalid, so callers that
// omit it get a fill alone.
void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& outline = QColor())
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    if (outline.isValid()) {
        p.setPen(QPen(outline, 1));
        p.drawPath(path);
    }
}

} // namespace

UpdateDialog::UpdateDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The translucent background lets the rounded corners painted in paintEvent show through
    // instead of a square window fill.
    setAttribute(Qt::WA_TranslucentBackground, true);
    screenfit::keepOnScreen(this);
    // Above the panel it was opened over and above other windows, whether the panel is kept above or not. (Its
    // window is made here as it would be at the first show; winId() would make every widget of the panel native.)
    create();
    ktr::platform::keepOwnedWindowOnTop(windowHandle());
    windowcorners::followCompositing(this, [] { return theme::currentTheme().windowBackground; });
    setAttribute(Qt::WA_MouseTracking, true);
    // Tracking is on so moves without a button pressed reach mouseMoveEvent, which repaints the
    // hover state.
    setMouseTracking(true);
    // A first size only; setUpdateInfo calls relayout, which replaces it with one fitted to the
    // notes and screen.
    setFixedSize(440, 236);
    setWindowTitle(Lang::tr("版本更新"));
}

// Starts a new line before the first occurrence of each circled number from ① to ⑳, then splits on
// newlines, drops blank lines and strips trailing semicolons and commas of either width. Example:
// "①faster;②fixes," gains a newline before ② and yields "①faster" and "②fixes".
QStringList UpdateDialog::splitNotes(const QString& notes)
{
    QString copy = notes;
    for (char16_t c = 0x2460; c <= 0x2473; ++c) {
        const int at = copy.indexOf(QChar(c));
        // at > 0 skips a number at position 0, where a newline would only add an empty line.
        if (at > 0)
            copy.insert(at, QLatin1Char('\n'));
    }
    QStringList lines;
    const QStringList parts = copy.split(QLatin1Char('\n'));
    for (const QString& raw : parts) {
        QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        // A loop, since a line may end in several separators: "fix;," loses both.
        while (!part.isEmpty() &&
               (part.endsWith(u'；') || part.endsWith(u';') || part.endsWith(u'，') || part.endsWith(u',')))
            part.chop(1);
        lines << part;
    }
    return lines;
}

// Resets the card to the offer state, with the status cleared and progress -1 so no bar is drawn;
// layout runs before bringBack so the card appears at its final size.
void UpdateDialog::setUpdateInfo(const QString& version, const QString& notes, const QString& third)
{
    m_version = version;
    m_title = third.trimmed();
    m_notes = notes;
    m_noteLines = splitNotes(notes);
    m_statusText.clear();
    m_progress = -1;
    relayout();
    bringBack();
}

// Clears the put-away flag set by the minimise button, un-minimises the window if it was
// iconified, and makes the card application-modal again before showing it, since hideEvent dropped
// the modality.
void UpdateDialog::bringBack()
{
    m_putAway = false;
    setWindowModality(Qt::ApplicationModal);
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void UpdateDialog::setStatusText(const QString& text)
{
    m_statusText = text;
    update();
}

// Also sets the status text, so any progress call puts the card into the busy state that
// paintEvent and the click handler test.
void UpdateDialog::setProgress(int percent)
{
    m_progress = percent;
    m_statusText = Lang::tr("正在下载更新… %1%").arg(percent);
    update();
}

// Always returns at least one line, so the notes area is never empty.
QStringList UpdateDialog::displayLines() const
{
    if (!m_noteLines.isEmpty())
        return m_noteLines;
    return {Lang::tr("本次更新包含新功能与问题修复，建议立即升级。")};
}

// Falls back to the primary screen before the card has one; with no screen at all relayoutFor gets
// an invalid rect and uses its defaults of width 440 and height 900.
void UpdateDialog::relayout()
{
    QScreen* screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    relayoutFor(screen ? screen->availableGeometry() : QRect());
}

// Width is the screen width minus 40px, clamped to 320–440; each line is measured word-wrapped at
// width-49 plus a 4px gap, and the last gap is taken off for m_notesHeight. Height adds 220px for
// the rest, at least 300 and at most the screen height minus 60. Example: a 1920x1040 screen and
// two 17px lines give width 440, sum 42, notes height 38 and height max(300, min(980, 262)) = 300.
void UpdateDialog::relayoutFor(const QRect& available)
{
    const QFontMetrics fm(cardFont(12));
    const int width = available.isValid() ? std::clamp(available.width() - 40, 320, 440) : 440;
    const int availableHeight = available.isValid() ? available.height() : 900;
    int sum = 0;
    for (const QString& line : displayLines())
        sum += fm.boundingRect(QRect(0, 0, width - 49, 9999), Qt::TextWordWrap, line).height() + 4;
    m_notesHeight = sum - 4;
    const int height = std::max(300, std::min(availableHeight - 60, sum + 220));
    setFixedSize(width, height);
    update();
}

// QRect(QPoint, QPoint) includes both corners, so the update button is 88x30, later 72x30, close
// and minimise 22x22, each anchored to the right or bottom edge so they follow the size
// relayoutFor set.
void UpdateDialog::computeRects()
{
    const int w = width();
    const int h = height();
    m_updateRect = QRect(QPoint(w - 112, h - 48), QPoint(w - 25, h - 19));
    m_laterRect = QRect(QPoint(w - 192, h - 48), QPoint(w - 121, h - 19));
    m_closeRect = QRect(QPoint(w - 36, 14), QPoint(w - 15, 35));
    m_minimizeRect = QRect(QPoint(w - 64, 14), QPoint(w - 43, 35));
    m_siteRect = QRect(QPoint(24, h - 48), QPoint(103, h - 19));
}

// Returns None when the point lies outside every rect.
int UpdateDialog::partAt(const QPoint& p) const
{
    if (m_updateRect.contains(p))
        return UpdatePart;
    if (m_laterRect.contains(p))
        return LaterPart;
    if (m_closeRect.contains(p))
        return ClosePart;
    if (m_siteRect.contains(p))
        return SitePart;
    if (m_minimizeRect.contains(p))
        return MinimizePart;
    return None;
}

void UpdateDialog::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    // Rects are rebuilt on each paint so they track the current size; hover is read from the
    // global cursor position, so it is right even when the paint was not caused by a mouse event.
    computeRects();
    const int hovered = partAt(mapFromGlobal(QCursor::pos()));
    // A non-empty status text alone marks the card busy; setStatusText and setProgress both set
    // it.
    const bool busy = !m_statusText.isEmpty();

    fillRounded(p, QRectF(0.5, 0.5, w - 1, h - 1),
                windowcorners::windowCornerRadius(std::max(4, theme::themeCornerRadius())), t.windowBackground,
                t.border);

    if (!logoImage().isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect((w - 48) / 2, 18, 48, 48), logoImage());
    }

    p.setFont(cardFont(15, true));
    p.setPen(t.strongText);
    const QString heading = m_title.isEmpty() ? Lang::tr("发现新版本 v%1").arg(m_version) : m_title;
    p.drawText(QRect(QPoint(24, 74), QPoint(w - 25, 97)), Qt::AlignCenter, heading);

    p.setFont(cardFont(12));
    p.setPen(t.hintText);
    int y = 108;
    for (const QString& line : displayLines()) {
        const QRect box =
            p.boundingRect(QRect(24, y, w - 48, 9999), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line);
        p.drawText(QRect(24, y, w - 48, box.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line);
        y += box.height() + 4;
    }

    if (busy) {
        p.setPen(t.labelText);
        // The notes start at y=108, so the status sits 10px below their end and the bar 34px
        // below; both offsets rely on m_notesHeight from relayoutFor.
        p.drawText(QRect(QPoint(24, m_notesHeight + 118), QPoint(w - 25, m_notesHeight + 137)),
                   Qt::AlignLeft | Qt::AlignVCenter, m_statusText);
        if (m_progress >= 0) {
            const QRectF track(24, m_notesHeight + 142, w - 48, 6);
            fillRounded(p, track, 3, t.sliderTrack);
            // At least 3px so 0% still shows a dot, and clamped to the track so values above 100
            // don't overrun it. Example: w=440 at 50% gives 392*50/100 = 196px.
            const qreal bar = std::max<qreal>(3, qreal(w - 48) * m_progress / 100);
            fillRounded(p, QRectF(track.left(), track.top(), std::min(bar, track.width()), 6), 3, t.accent);
        }
    }

    // The site link is left out while busy, and mouseReleaseEvent ignores clicks on it then.
    if (!busy) {
        QFont link = cardFont(12);
        link.setUnderline(hovered == SitePart);
        p.setFont(link);
        p.setPen(hovered == SitePart ? t.accent : t.hintText);
        p.drawText(m_siteRect, Qt::AlignLeft | Qt::AlignVCenter, Lang::tr("访问官网"));
    }

    // Later.
    {
        const bool hot = hovered == LaterPart;
        QColor fill = t.cardBackground;
        if (hot)
            fill = m_pressedPart == LaterPart ? fill.darker(115) : fill.lighter(112);
        fillRounded(p, m_laterRect, 7, fill, hot ? t.accent : t.controlBorder);
        p.setFont(cardFont(12));
        p.setPen(hot ? t.accent : t.labelText);
        p.drawText(m_laterRect, Qt::AlignCenter, Lang::tr("稍后再说"));
    }
    // Update.
    {
        QColor fill = t.accent;
        // While busy the update button stays darkened and shows no hover.
        if (busy)
            fill = fill.darker(112);
        else if (hovered == UpdatePart)
            fill = m_pressedPart == UpdatePart ? fill.darker(115) : fill.lighter(112);
        fillRounded(p, m_updateRect, 7, fill);
        p.setFont(cardFont(12, true));
        p.setPen(Qt::white);
        p.drawText(m_updateRect, Qt::AlignCenter, busy ? Lang::tr("下载中…") : Lang::tr("立即更新"));
    }
    // Minimise.
    {
        const bool hot = hovered == MinimizePart;
        if (hot)
            fillRounded(p, m_minimizeRect.adjusted(-4, -4, 4, 4), 7,
                        t.isDark ? QColor(0x33, 0x3B, 0x49) : QColor(0xEE, 0xF3, 0xFA));
        QPen pen(hot ? t.accent : t.hintText, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const qreal my = m_minimizeRect.top() + m_minimizeRect.height() / 2.0;
        p.drawLine(QPointF(m_minimizeRect.left() + 6, my), QPointF(m_minimizeRect.right() - 6, my));
    }
    // Close.
    {
        QPen pen(hovered == ClosePart ? QColor(0xE8, 0x11, 0x23) : t.hintText, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRect& c = m_closeRect;
        p.drawLine(QPointF(c.left() + 6, c.top() + 6), QPointF(c.right() - 6, c.bottom() - 6));
        p.drawLine(QPointF(c.right() - 6, c.top() + 6), QPointF(c.left() + 6, c.bottom() - 6));
    }
}

void UpdateDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    computeRects();
    // Records the part under the press; the release acts only when it lands on the same part.
    m_pressedPart = partAt(event->position().toPoint());
    update();
}

void UpdateDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    computeRects();
    const int part = partAt(event->position().toPoint());
    const int pressed = m_pressedPart;
    // Cleared before the early return so a press that ends elsewhere leaves no pressed highlight.
    m_pressedPart = 0;
    update();
    if (part == None || part != pressed)
        return;
    switch (part) {
    case LaterPart:
    case ClosePart:
        Q_EMIT dismissed();
        break;
    case MinimizePart:
        // Put away rather than iconified: window managers iconify a dialog together with the window it
        // belongs to, so the panel would go with it. The card has no taskbar entry of its own; "检查更新"
        // brings it back (and a failed download does).
        m_putAway = true;
        hide();
        Q_EMIT minimized();
        break;
    case SitePart:
        // Opens the service site only while not busy, matching the hidden link.
        if (m_statusText.isEmpty())
            ktr::openServicePage(this, QStringLiteral("/"));
        break;
    case UpdatePart:
        if (!m_statusText.isEmpty())
            return;
        // repaint() draws the released button at once; the signal is queued to the event loop so
        // its handler runs after this mouse event has returned.
        repaint();
        QTimer::singleShot(0, this, [this] { Q_EMIT updateClicked(); });
        break;
    default:
        break;
    }
}

void UpdateDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Hover is drawn from the cursor position in paintEvent, so any move just schedules a repaint.
    update();
    QWidget::mouseMoveEvent(event);
}

void UpdateDialog::hideEvent(QHideEvent* event)
{
    // bringBack sets ApplicationModal again before the next show, so the card is modal only while
    // visible.
    setWindowModality(Qt::NonModal);
    QWidget::hideEvent(event);
}
