/*
 * Draws the title bar's row of buttons and the settings (gear) menu that drops down below them.
 * TitleBarActions builds on UiBtnBar: it places the shown buttons left to right, paints each one
 * as a custom image or a drawn glyph, and turns clicks into actionTriggered signals. Hovering the
 * settings button opens the GearMenuPopup. A single-shot timer closes the menu once the pointer is
 * over neither the menu nor the button. The popup builds its rows from the account text, paints
 * them and reports the chosen row, and TitleBarActions passes that on as gearMenuAction after
 * hiding the popup.
 */
#include "panel/titlebaractions.h"

#include "panel/uibtndrag.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace {

QString gearLabel(int entry)
{
    // The labels run in menu order: entry 0 (person icon), 1 (gear), 2 (house), 3 (up arrow), and
    // anything else is the last (exit) entry.
    switch (entry) {
    case 0:
        return Lang::tr("登录");
    case 1:
        return Lang::tr("设置");
    case 2:
        return Lang::tr("访问官网");
    case 3:
        return Lang::tr("检查更新");
    default:
        return Lang::tr("退出账户");
    }
}

// The entry icons, in units of pixels about the icon centre.
void drawEntryIcon(QPainter& p, int entry, const QPointF& c, const QColor& color)
{
    // Every icon is drawn in a box about 10 px across around the centre c; save and restore keep
    // the translation and pen from reaching the labels drawn next.
    p.save();
    p.translate(c);
    p.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (entry) {
    case 0: { // person
        p.drawEllipse(QPointF(0, -2.4), 2.6, 2.6);
        QPainterPath shoulders;
        // The shoulders are the upper half of an ellipse, traced from its right end (0°) to its
        // left end (180°), under the head circle.
        shoulders.arcMoveTo(QRectF(-4.4, -0.4, 8.8, 6.6), 0);
        shoulders.arcTo(QRectF(-4.4, -0.4, 8.8, 6.6), 0, 180);
        p.drawPath(shoulders);
        break;
    }
    case 1: { // gear
        p.drawEllipse(QPointF(0, 0), 3.2, 3.2);
        // Seven teeth run outwards from the ring's edge (radius 3.2) to 4.9, starting straight up
        // because of the −90° offset.
        for (int k = 0; k < 7; ++k) {
            const double a = qDegreesToRadians(k * 360.0 / 7 - 90);
            const QPointF u(std::cos(a), std::sin(a));
            p.drawLine(3.2 * u, 4.9 * u);
        }
        p.drawEllipse(QPointF(0, 0), 1.1, 1.1);
        break;
    }
    case 2: { // house
        const QPointF roof[] = {{-4.4, -0.6}, {0, -4.4}, {4.4, -0.6}};
        p.drawPolyline(roof, 3);
        p.drawRect(QRectF(-3, -0.4, 6, 4.6));
        break;
    }
    case 3: // up arrow
        p.drawLine(QPointF(0, 4.2), QPointF(0, -4));
        p.drawLine(QPointF(-3, -1.2), QPointF(0, -4.2));
        p.drawLine(QPointF(0, -4.2), QPointF(3, -1.2));
        break;
    default: // exit
        p.drawLine(QPointF(-4.2, -4.2), QPointF(-1.4, -4.2));
        p.drawLine(QPointF(-4.2, -4.2), QPointF(-4.2, 4.2));
        p.drawLine(QPointF(-4.2, 4.2), QPointF(-1.4, 4.2));
        p.drawLine(QPointF(-0.8, 0), QPointF(4.4, 0));
        p.drawLine(QPointF(2.2, -2.2), QPointF(4.4, 0));
        p.drawLine(QPointF(4.4, 0), QPointF(2.2, 2.2));
        break;
    }
    p.restore();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// GearMenuPopup

// The menu opens over the panel, so it must lie above it under every window manager. As a managed tool window
// it is stacked by the window manager's rules, and some keep a floating or once-docked panel above its own
// tool windows (i3, openbox): the menu is then hidden under the panel and a click meant for it lands on the
// grid. Like the item menu it is placed by the program alone, outside the window manager's stacking; unlike
// a popup it takes no grab, so the pointer still reaches the settings button that opened it.
GearMenuPopup::GearMenuPopup(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    windowcorners::followCompositing(this, [] { return theme::currentTheme().surface; });
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    relayout();
}

QFont GearMenuPopup::menuFont() const
{
    QFont f(theme::uiFontFamily());
    f.setPixelSize(12);
    return f;
}

void GearMenuPopup::relayout()
{
    const QFontMetrics fm(menuFont());
    int widest = 0;
    for (int i = 0; i < kEntryCount; ++i)
        widest = std::max(widest, fm.horizontalAdvance(gearLabel(i)));
    // The width comes from the widest built-in label plus 48 px: 26 px of indent for the icon and
    // the rest for margins. It is never less than 94 px. An account name shown in place of entry 0
    // is not measured here, so paintEvent may cut it short.
    const int w = std::max(widest + 48, 94);
    // Signing out is offered only to a signed-in user.
    int shown = 0;
    for (int i = 0; i < kEntryCount; ++i) {
        if (i == SignOut && m_account.isEmpty()) {
            m_entries[i] = QRect();
            continue;
        }
        // Rows are 32 px high (the corners are inclusive), stacked with no gap and inset 8 px from
        // the left, top and right.
        m_entries[i] = QRect(QPoint(8, 8 + 32 * shown), QPoint(w - 9, 8 + 32 * shown + 31));
        ++shown;
    }
    // There is 8 px of margin above and below. With all five rows the menu is 16 + 32·5 = 176 px
    // high; signed out, the last row is dropped and it is 144.
    setFixedSize(w, 16 + 32 * shown);
}

void GearMenuPopup::setAccountText(const QString& text)
{
    // An unchanged text skips the relayout and repaint, which would size the window again.
    if (m_account == text)
        return;
    m_account = text;
    relayout();
    update();
}

QString GearMenuPopup::entryLabel(int entry) const
{
    // When signed in, entry 0 shows the account text in place of its own label.
    if (entry == 0 && !m_account.isEmpty())
        return m_account;
    return gearLabel(entry);
}

void GearMenuPopup::popupAt(const QPoint& globalPos)
{
    relayout(); // the labels follow the language
    // Under the button, moved in where that would run off the work area (a panel at the right edge).
    move(screenfit::keptWithin(QRect(globalPos, size()), screenfit::availableGeometryAt(globalPos)).topLeft());
    show();
    raise();
}

int GearMenuPopup::entryAt(const QPoint& pos) const
{
    // A hidden entry's rect is null, so it never contains a point and cannot be hit.
    for (int i = 0; i < kEntryCount; ++i)
        if (m_entries[i].contains(pos))
            return i;
    return -1;
}

QRect GearMenuPopup::entryRect(int entry) const
{
    return entry >= 0 && entry < kEntryCount ? m_entries[entry] : QRect();
}

void GearMenuPopup::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.controlBorder, 1));
    p.setBrush(t.surface);
    const qreal radius = windowcorners::windowCornerRadius(8.0);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const QFont font = menuFont();
    p.setFont(font);
    const QFontMetrics fm(font);
    for (int i = 0; i < kEntryCount; ++i) {
        const QRect r = m_entries[i];
        // A null rect marks the hidden sign-out row.
        if (r.isNull())
            continue;
        QColor iconColor = t.hintText;
        QColor textColor = t.labelText;
        if (i == m_hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.barButtonHover);
            p.drawRoundedRect(QRectF(r), 6, 6);
            iconColor = textColor = t.accent;
        }
        // The icon centre sits 11 px in from the row's left and at mid-height (half of 32 = 16);
        // the text starts at 26 px.
        drawEntryIcon(p, i, QPointF(r.left() + 11, r.top() + 16), iconColor);

        QString label = entryLabel(i);
        const int room = r.right() - r.left() - 26;
        // Only the account name can be too wide, since relayout fits the width to the built-in
        // labels.
        if (i == 0 && !m_account.isEmpty() && fm.horizontalAdvance(label) >= room)
            label = fm.elidedText(label, Qt::ElideRight, room - 1);
        p.setPen(textColor);
        p.drawText(QRect(QPoint(r.left() + 26, r.top()), QPoint(r.right() - 2, r.bottom())),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);

        // A rule is drawn under each of the first two rows, dividing them from the rows that
        // follow.
        if (i <= 1) {
            p.setPen(QPen(t.controlBorder, 1));
            p.drawLine(QPointF(r.left() + 4, r.bottom() + 0.5), QPointF(r.right() - 4, r.bottom() + 0.5));
        }
    }
}

void GearMenuPopup::mouseMoveEvent(QMouseEvent* event)
{
    const int entry = entryAt(event->position().toPoint());
    if (entry != m_hovered) {
        m_hovered = entry;
        update();
    }
}

void GearMenuPopup::mousePressEvent(QMouseEvent* event)
{
    const int entry = entryAt(event->position().toPoint());
    // A press outside every row, on the margins, closes the menu without picking anything.
    if (entry < 0) {
        hide();
        return;
    }
    // The hover is cleared first, so that when the menu opens again it does not show the last row
    // still lit.
    m_hovered = -1;
    update();
    Q_EMIT actionRequested(entry);
}

void GearMenuPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GearMenuPopup::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = -1;
    update();
    // Leaving the menu closes it at once; only the pointer's path from the settings button into
    // the menu is covered by the parent's close timer.
    hide();
}

// ---------------------------------------------------------------------------------------------------
// TitleBarActions

TitleBarActions::TitleBarActions(QWidget* parent)
    : UiBtnBar(UiBtn::kZoneTitle, UiBtn::defaultTitleLayout(), 5, 12, parent)
{
    // While the gear menu is open, this timer delays closing it by kGearCloseMs after the pointer
    // leaves the settings button. This lets the pointer cross the gap between the bar and the
    // menu.
    m_gearCloseTimer = new QTimer(this);
    m_gearCloseTimer->setObjectName(QStringLiteral("gearCloseTimer"));
    m_gearCloseTimer->setSingleShot(true);
    m_gearCloseTimer->setInterval(kGearCloseMs);
    connect(m_gearCloseTimer, &QTimer::timeout, this, &TitleBarActions::maybeCloseGearMenu);
    // This is only an opening size: relayout sets the width again from the buttons shown.
    setFixedSize(117, 28);
    relayout();
}

void TitleBarActions::setButtonLayout(const QList<int>& ids, const Flags& visible, const Paths& icons)
{
    storeLayout(ids, visible, icons);
}

void TitleBarActions::setButtonIcons(const Paths& hover, const Paths& active, const Paths& night)
{
    storeIcons(hover, active, night);
}

void TitleBarActions::setButtonActive(int id, bool on)
{
    storeState(id, on);
}

void TitleBarActions::relayout()
{
    // setFixedSize below causes a resize, and resizeEvent calls relayout again; the flag stops
    // that from recursing.
    if (m_inRelayout)
        return;
    m_inRelayout = true;
    m_rects.fill(QRect());
    int x = 12;
    for (int id : m_layout) {
        // A button is skipped if it is invalid or hidden, or if it already has a rect because it
        // appears twice in m_layout. So each id is placed only once, at its first place in the
        // layout.
        if (!UiBtn::isValid(id) || !m_visible[id] || !m_rects[id].isNull())
            continue;
        // Buttons are 16 px high at y 6 with 6 px gaps, starting 12 px in. For example, two
        // buttons 16 px wide give rects at x 12 and 34 and a bar width of 56 + 2 = 58.
        m_rects[id] = QRect(x, 6, buttonWidth(id), 16);
        x += buttonWidth(id) + 6;
    }
    setFixedSize(x + 2, 28);
    m_inRelayout = false;
}

void TitleBarActions::resizeEvent(QResizeEvent* event)
{
    UiBtnBar::resizeEvent(event);
    relayout();
}

void TitleBarActions::buttonClicked(int id)
{
    if (id == UiBtn::Settings) {
        // Clicking the settings button only opens the menu; it never closes it, since a click
        // while it is open does nothing.
        if (!m_popup || !m_popup->isVisible())
            showGearMenu();
        return;
    }
    Q_EMIT actionTriggered(id);
}

void TitleBarActions::hoverChanged(int previous, int current)
{
    // Only the two affected buttons, plus a 2 px margin, are painted again.
    for (int id : {previous, current})
        if (UiBtn::isValid(id) && !m_rects[id].isNull())
            update(m_rects[id].adjusted(-2, -2, 2, 2));
}

void TitleBarActions::showGearMenu()
{
    const QRect gear = m_rects[UiBtn::Settings];
    if (gear.isNull())
        return;
    // The popup is made once, on first use, and kept.
    if (!m_popup) {
        m_popup = new GearMenuPopup(this);
        connect(m_popup, &GearMenuPopup::actionRequested, this, [this](int action) {
            m_popup->hide();
            Q_EMIT gearMenuAction(action);
        });
    }
    // This is sent before popupAt, so a receiver can set the account text before the menu sizes
    // itself for this showing.
    Q_EMIT gearMenuAboutToShow();
    // The menu is placed under the settings button's left edge, 6 px below the bottom of the bar,
    // in global coordinates.
    m_popup->popupAt(mapToGlobal(QPoint(gear.left(), height() + 6)));
}

void TitleBarActions::startCloseTimerIfIdle()
{
    // A timer that is already running is not restarted, so steady pointer movement off the button
    // cannot hold off the close.
    if (m_popup && m_popup->isVisible() && !m_gearCloseTimer->isActive())
        m_gearCloseTimer->start();
}

void TitleBarActions::maybeCloseGearMenu()
{
    if (!m_popup || !m_popup->isVisible())
        return;
    // The global cursor position is read because the pointer may now be over the menu window,
    // outside this widget.
    const QPoint cursor = QCursor::pos();
    const QRect popupRect(m_popup->mapToGlobal(QPoint(0, 0)), m_popup->size());
    const QRect gear = m_rects[UiBtn::Settings].adjusted(-4, -4, 4, 4);
    const QRect gearGlobal(mapToGlobal(gear.topLeft()), gear.size());
    // The menu stays open while the pointer is over it, or within 4 px of the settings button when
    // that button is shown.
    if (!popupRect.contains(cursor) && !(!m_rects[UiBtn::Settings].isNull() && gearGlobal.contains(cursor)))
        m_popup->hide();
}

void TitleBarActions::mouseMoveEvent(QMouseEvent* event)
{
    UiBtnBar::mouseMoveEvent(event);
    // Hovering the settings button opens the menu and cancels any pending close; moving anywhere
    // else in the bar starts the close countdown.
    if (m_hovered == UiBtn::Settings) {
        m_gearCloseTimer->stop();
        if (!m_popup || !m_popup->isVisible())
            showGearMenu();
    } else {
        startCloseTimerIfIdle();
    }
}

void TitleBarActions::leaveEvent(QEvent* event)
{
    UiBtnBar::leaveEvent(event);
    startCloseTimerIfIdle();
}

void TitleBarActions::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    const QColor glyph = uibtndrag::barGlyphColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int id : m_layout) {
        if (!UiBtn::isValid(id) || m_rects[id].isNull())
            continue;
        const QRect r = m_rects[id];
        const QString path = imagePathFor(id, true);
        // A user image for the current state comes first and is drawn centred at its logical size.
        // If it is missing or fails to load, the drawn glyph is used instead.
        if (!path.isEmpty()) {
            const QPixmap pm = UiBtn::loadUiBtnCustomIcon(path, 16, devicePixelRatioF());
            if (!pm.isNull()) {
                const QSizeF logical = pm.deviceIndependentSize();
                const QPointF c = QRectF(r).center();
                p.drawPixmap(QPointF(c.x() - logical.width() / 2, c.y() - logical.height() / 2), pm);
                continue;
            }
        }
        QColor color = glyph;
        const bool hovered = m_hovered == id;
        if (id == UiBtn::Close && hovered)
            color = QColor(0xE8, 0x11, 0x13);
        else if ((id == UiBtn::Minimize && hovered) ||
                 (m_state[id] && (id == UiBtn::Orientation || id == UiBtn::Pin || id == UiBtn::Obfuscate)))
            color = t.accent;
        bool state = false;
        // The glyph's state flag is the toggle for these four buttons, and whether the theme is
        // dark for the theme switch.
        if (id == UiBtn::Orientation || id == UiBtn::Pin || id == UiBtn::Monitor || id == UiBtn::Obfuscate)
            state = m_state[id];
        else if (id == UiBtn::ThemeSwitch)
            state = t.isDark;
        bool animate = false;
        if (id == UiBtn::Obfuscate)
            animate = m_shieldTimer->isActive();
        else if (id == UiBtn::Settings || id == UiBtn::ThemeSwitch)
            animate = hoverAnimating(id);
        const QPointF c = QRectF(r).center();
        p.save();
        p.translate(c);
        // Glyphs are drawn 1.25 times larger, scaled about the button centre so they stay centred.
        p.scale(1.25, 1.25);
        p.translate(-c);
        UiBtn::drawUiBtnGlyph(&p, id, c, color, state, animate);
        p.restore();
    }
    // The drop marker is painted last so it lies over the buttons.
    paintDropMarker(p);
}
