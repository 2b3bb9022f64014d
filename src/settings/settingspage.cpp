// What every settings page does alike: its height follows its content, the pointer is followed over its elements,
// a click pressed and released on one element runs it, and the rest of a click goes on to the dialog.
#include "settings/settingspage.h"

#include "ui/appsettings.h"
#include "ui/settingskit.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

SettingsPage::SettingsPage(SettingsPageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setMouseTracking(true);
    // Alone a page is as wide as the dialog it is made for; in the dialog it takes the dialog's width.
    resize(780, m_contentHeight);
}

SettingsPage::~SettingsPage()
{
    // The editors go after the page's own part: one that loses its focus on the way (the hotkey field ends its
    // capture) must not call into it.
    for (QObject* child : children()) {
        child->removeEventFilter(this);
        child->disconnect(this);
    }
}

void SettingsPage::relayout()
{
    QList<Element> elements;
    const int bottom = layoutContent(elements);
    m_elements = std::move(elements);
    m_contentHeight = bottom;
    resize(width(), std::max(1, bottom));
    placeEditors();
    update();
    Q_EMIT laidOut();
}

void SettingsPage::showCopy(bool /*whileEditing*/)
{
}

void SettingsPage::restoreDefaults(AppSettings& /*copy*/, const AppSettings& /*defaults*/)
{
}

void SettingsPage::styleEditors(const settingspages::EditorStyle& /*style*/)
{
}

void SettingsPage::retranslate()
{
}

bool SettingsPage::admit()
{
    return true;
}

bool SettingsPage::runAction(int id, const QPoint& globalPos)
{
    return act(id, globalPos);
}

void SettingsPage::scrolled()
{
    m_pressed = -1;
    placeEditors();
}

int SettingsPage::layoutContent(QList<Element>& /*elements*/)
{
    return 78;
}

void SettingsPage::paintContent(QPainter& /*p*/, const DialogPalette& /*pal*/)
{
}

bool SettingsPage::act(int /*id*/, const QPoint& /*globalPos*/)
{
    return false;
}

bool SettingsPage::takePress(Qt::MouseButton /*button*/, const QPoint& /*point*/)
{
    return false;
}

QString SettingsPage::tooltip(int /*id*/) const
{
    return {};
}

void SettingsPage::placeEditors()
{
}

QRect SettingsPage::elementRect(int id) const
{
    for (const Element& e : m_elements)
        if (e.id == id)
            return e.rect;
    return {};
}

QRect SettingsPage::visibleArea() const
{
    const QWidget* area = parentWidget();
    if (!area)
        return rect();
    return QRect(mapFrom(area, QPoint(0, 0)), area->size());
}

bool SettingsPage::showsWhole(int top, int height) const
{
    const QRect area = visibleArea();
    return top > area.top() + 1 && top + height <= area.bottom();
}

void SettingsPage::clearPointer()
{
    m_hovered = -1;
    m_pressed = -1;
}

void SettingsPage::paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, int id, const QString& text,
                               bool primary) const
{
    settingspages::paintButton(p, pal, rect, text, {id == m_hovered, id == m_pressed, primary});
}

bool SettingsPage::chooseFromMenu(int AppSettings::*member, const QList<SettingsMenuEntry>& entries,
                                  const QPoint& globalPos)
{
    const int current = m_host.settings().*member;
    QMenu menu(this);
    for (const SettingsMenuEntry& e : entries) {
        QAction* action = menu.addAction(e.text);
        action->setCheckable(true);
        action->setData(e.value);
        action->setChecked(current == e.value);
    }
    QAction* chosen = m_host.runMenu(menu, globalPos);
    clearPointer();
    if (!chosen)
        return false;
    const int value = chosen->data().toInt();
    m_host.edit([member, value](AppSettings& s) { s.*member = value; }, SettingsPageHost::Preview::AtOk);
    return true;
}

int SettingsPage::elementAt(const QPoint& point) const
{
    for (const Element& e : m_elements)
        if (e.rect.contains(point))
            return e.id;
    return -1;
}

void SettingsPage::hover(int id)
{
    if (id != m_hovered) {
        m_hovered = id;
        update();
    }
    const QString tip = id >= 0 ? tooltip(id) : QString();
    const int tipId = tip.isEmpty() ? -1 : id;
    if (tip != m_tip || tipId != m_tipId) {
        m_tip = tip;
        m_tipId = tipId;
        Q_EMIT tipChanged(tip, tipId < 0 ? QRect() : elementRect(id));
    }
}

void SettingsPage::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintContent(p, settingskit::dialogRoles());
}

void SettingsPage::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        takePress(Qt::RightButton, pos);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = -1;
    QPointer<SettingsPage> alive(this);
    if (takePress(Qt::LeftButton, pos)) {
        if (alive)
            update();
        return;
    }
    m_pressed = elementAt(pos);
    update();
}

void SettingsPage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    bool onIt = false;
    for (const Element& e : m_elements)
        onIt = onIt || (e.id == pressed && e.rect.contains(pos));
    if (pressed < 0 || !onIt) {
        // Not a click of the page's: the dialog's footer buttons take a release over them, whatever was pressed.
        event->ignore();
        return;
    }
    QPointer<SettingsPage> alive(this);
    act(pressed, mapToGlobal(pos));
    if (alive)
        update();
}

void SettingsPage::mouseMoveEvent(QMouseEvent* event)
{
    hover(elementAt(event->position().toPoint()));
}

void SettingsPage::leaveEvent(QEvent* event)
{
    hover(-1);
    QWidget::leaveEvent(event);
}
