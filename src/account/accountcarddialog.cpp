/*
 * Pointer handling for dialogs whose buttons are painted rather than widgets: subclasses supply
 * the button rectangles, and buttonAt maps a point to a 1-based id. Moves and leaves set the hover
 * id and cursor. A left press records the id under it. A left release clears it and activates only
 * if the release lands on that same button. Language changes re-run the layout and theme changes
 * repaint.
 */
#include "account/accountcarddialog.h"

#include "account/accountpaint.h"
#include "ui/screenfit.h"
#include "ui/theme.h"
#include "ui/uisignals.h"
#include "ui/windowcorners.h"

#include <QMouseEvent>

AccountCardDialog::AccountCardDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    windowcorners::followCompositing(this, [] { return accountpaint::accountCardFill(theme::currentTheme().isDark); });
    // Tracking is needed so move events arrive with no button held; without it hover would only
    // follow drags.
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    connect(&UiSignals::instance(), &UiSignals::languageChanged, this, [this] {
        relayout();
        update();
    });
    connect(&UiSignals::instance(), &UiSignals::themeChanged, this, [this] { update(); });
}

// With rects [A, B] and a point inside B only, the loop returns 2; where rects overlap, the
// earlier one wins.
int AccountCardDialog::buttonAt(const QPoint& pos) const
{
    const QList<QRect> rects = buttonRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return i + 1;
    return 0;
}

void AccountCardDialog::setHover(int id)
{
    // Returning early skips the cursor change and repaint on every move inside the same button.
    if (id == m_hoverId)
        return;
    m_hoverId = id;
    setCursor(id > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void AccountCardDialog::clearPressed()
{
    if (m_pressedId != 0) {
        m_pressedId = 0;
        update();
    }
}

void AccountCardDialog::mouseMoveEvent(QMouseEvent* event)
{
    setHover(buttonAt(event->position().toPoint()));
}

void AccountCardDialog::leaveEvent(QEvent*)
{
    setHover(0);
}

void AccountCardDialog::mousePressEvent(QMouseEvent* event)
{
    // Any other button drops a pending press, so a later left release cannot activate it.
    if (event->button() != Qt::LeftButton)
        return clearPressed();
    const int id = buttonAt(event->position().toPoint());
    setHover(id);
    m_pressedId = id;
    update();
}

void AccountCardDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return clearPressed();
    const int pressed = m_pressedId;
    m_pressedId = 0;
    // The release point decides too: a press on a button and a release beside it does nothing, also
    // when no move arrived in between.
    setHover(buttonAt(event->position().toPoint()));
    update();
    // pressed > 0 excludes a press that began outside every button (id 0).
    if (pressed > 0 && pressed == m_hoverId)
        activate(pressed);
}
