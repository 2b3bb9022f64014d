// What every settings page does alike: its height follows its content, the pointer is followed over its elements,
// a click pressed and released on one element runs it, and the rest of a click goes on to the dialog.
#include "settings/settingspage.h"

#include "settings/colourchoosers.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/theme.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

SettingsPage::SettingsPage(SettingsPageHost& host, settingspageid::Page page, QWidget* parent)
    : QWidget(parent), m_host(host), m_page(page)
{
    // Tracking delivers moves without a button held, so hover and tooltips follow the pointer.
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

// The areas are built in a fresh list and swapped in whole, so the page never hit-tests a
// half-built layout.
void SettingsPage::relayout()
{
    QList<Area> areas;
    const int bottom = layoutContent(areas);
    m_areas = std::move(areas);
    m_contentHeight = bottom;
    // The height is at least 1 px even when layoutContent returns 0 or less.
    resize(width(), std::max(1, bottom));
    // Editors are placed only after the new areas and size are in, since their places come from
    // the new layout.
    placeEditors();
    update();
    Q_EMIT laidOut();
}

void SettingsPage::showCopy(bool /*whileEditing*/)
{
}

void SettingsPage::restoreDefaults(AppSettings& copy, const AppSettings& defaults) const
{
    settingsschema::restoreDefaults(m_page, copy, defaults);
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

bool SettingsPage::runAction(const settingsids::Element& element, const QPoint& globalPos)
{
    return act(element, globalPos);
}

void SettingsPage::scrolled()
{
    // Dropping the press means a release after the scroll is no click of the page's and goes on to
    // the dialog.
    m_pressed = {};
    placeEditors();
}

int SettingsPage::layoutContent(QList<Area>& /*areas*/)
{
    return 78;
}

void SettingsPage::paintContent(QPainter& /*p*/, const DialogPalette& /*pal*/)
{
}

bool SettingsPage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    // Only elements that name a schema key have a place; every other element is left to the
    // caller.
    const settingsschema::Place* place = settingsids::placeOf(element);
    if (!place)
        return false;
    // A key marked live previews at once; the others show only when OK is pressed.
    const auto preview = place->live ? SettingsPageHost::Preview::Now : SettingsPageHost::Preview::AtOk;
    switch (place->control) {
    case settingsschema::Control::Switch:
        if (const settingsschema::BoolKey* key = settingsids::boolKeyOf(element)) {
            m_host.edit([member = key->member](AppSettings& s) { s.*member = !(s.*member); }, preview);
            update();
            return true;
        }
        return false;
    case settingsschema::Control::Choice: {
        // A two-way choice has options 0 and 1 only; any other column is refused.
        if (element.column < 0 || element.column > 1)
            return false;
        const int option = element.column;
        // A bool key becomes true for option 1 and false for option 0; an int key stores the
        // option itself.
        if (const settingsschema::BoolKey* key = settingsids::boolKeyOf(element))
            m_host.edit([member = key->member, option](AppSettings& s) { s.*member = option == 1; }, preview);
        else if (const settingsschema::IntKey* key = settingsids::intKeyOf(element))
            m_host.edit([member = key->member, option](AppSettings& s) { s.*member = option; }, preview);
        else
            return false;
        // A choice may show or hide rows (the hover highlight's colour).
        relayout();
        return true;
    }
    case settingsschema::Control::Colour:
    case settingsschema::Control::CustomColour:
        showColourMenu(element, globalPos);
        return true;
    default:
        return false;
    }
}

bool SettingsPage::takePress(Qt::MouseButton /*button*/, const QPoint& /*point*/)
{
    return false;
}

QString SettingsPage::tooltip(const settingsids::Element& /*element*/) const
{
    return {};
}

void SettingsPage::placeEditors()
{
}

void SettingsPage::putEditors(const QList<EditorPlace>& places)
{
    // Focus is taken away only when the editor or one of its children holds the window's focus
    // widget.
    const auto hideEditor = [this](QWidget* editor) {
        // The window's focus, kept while another window is active too, which it would get back then.
        const QWidget* focused = window()->focusWidget();
        if (focused && (editor == focused || editor->isAncestorOf(focused)))
            window()->setFocus(Qt::OtherFocusReason);
        editor->hide();
    };
    // Editors in the old list but not the new one are hidden first, so a removed row leaves no
    // editor on screen.
    for (const EditorPlace& old : std::as_const(m_editorPlaces)) {
        const bool placed = std::any_of(places.begin(), places.end(),
                                        [&old](const EditorPlace& place) { return place.editor == old.editor; });
        if (!placed)
            hideEditor(old.editor);
    }
    m_editorPlaces = places;
    for (const EditorPlace& place : places) {
        // The height passed is one less because QRect's bottom is top + height - 1. For top 100
        // and height 30 the check is 129 against the visible bottom.
        if (showsWhole(place.rect.top(), place.rect.height() - 1)) {
            place.editor->setGeometry(place.rect);
            place.editor->show();
        } else {
            hideEditor(place.editor);
        }
    }
}

QRect SettingsPage::elementRect(const settingsids::Element& element) const
{
    for (const Area& a : m_areas)
        if (a.element == element)
            return a.rect;
    return {};
}

QRect SettingsPage::visibleArea() const
{
    // Alone the page shows whole; in the dialog, what every widget it lies in shows of it (the scroll area's
    // viewport).
    if (isWindow() || !parentWidget())
        return rect();
    QRect area;
    // Each ancestor's rectangle up to the window is mapped into page coordinates and intersected.
    // A viewport 400 px tall over a page scrolled by 200 gives y 200 to 599.
    for (const QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QRect shown(mapFrom(w, QPoint(0, 0)), w->size());
        area = area.isNull() ? shown : area.intersected(shown);
    }
    return area;
}

bool SettingsPage::showsWhole(int top, int height) const
{
    const QRect area = visibleArea();
    // The top must lie more than 1 px below the visible top. With a visible area from 200 to 599,
    // an editor needs a top of at least 202 and a top + height of at most 599.
    return top > area.top() + 1 && top + height <= area.bottom();
}

void SettingsPage::clearPointer()
{
    m_hovered = {};
    m_pressed = {};
}

void SettingsPage::paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect,
                               const settingsids::Element& element, const QString& text, bool primary) const
{
    // A none element never shows as hovered or pressed, even though m_hovered and m_pressed are
    // none when nothing is hovered or pressed.
    const bool hovered = !element.isNone() && element == m_hovered;
    const bool pressed = !element.isNone() && element == m_pressed;
    settingspages::paintButton(p, pal, rect, text, {hovered, pressed, primary});
}

bool SettingsPage::chooseFromMenu(int AppSettings::*member, const QList<SettingsMenuEntry>& entries,
                                  const QPoint& globalPos)
{
    // The entry whose value equals the copy's current value is checked; if no entry matches, none
    // is.
    const int current = m_host.settings().*member;
    QMenu menu(this);
    for (const SettingsMenuEntry& e : entries) {
        QAction* action = menu.addAction(e.text);
        action->setCheckable(true);
        action->setData(e.value);
        action->setChecked(current == e.value);
    }
    QAction* chosen = m_host.runMenu(menu, globalPos);
    // The menu took the mouse, so stale hover and press states are dropped whether or not
    // something was chosen.
    clearPointer();
    if (!chosen)
        return false;
    const int value = chosen->data().toInt();
    m_host.edit([member, value](AppSettings& s) { s.*member = value; }, SettingsPageHost::Preview::AtOk);
    return true;
}

settingsids::Element SettingsPage::elementAt(const QPoint& point) const
{
    // Areas are searched in the order layoutContent added them, so where areas overlap the earlier
    // one wins.
    for (const Area& a : m_areas)
        if (a.rect.contains(point))
            return a.element;
    return {};
}

void SettingsPage::hover(const settingsids::Element& element)
{
    // A repaint is asked for only when the hovered element changes.
    if (element != m_hovered) {
        m_hovered = element;
        update();
    }
    const QString tip = element.isNone() ? QString() : tooltip(element);
    // The element is kept only when it has a tip, so moving between elements without tips emits
    // nothing.
    const settingsids::Element tipElement = tip.isEmpty() ? settingsids::Element() : element;
    if (tip != m_tip || tipElement != m_tipElement) {
        m_tip = tip;
        m_tipElement = tipElement;
        // The anchor is the area of the first matching element.
        Q_EMIT tipChanged(tip, tipElement.isNone() ? QRect() : elementRect(element));
    }
}

// The colour the custom colour dialog starts from: the kept custom colour, a preset's, or the theme's own colour of
// the element.
QColor SettingsPage::customStart(int AppSettings::*kindField, ColourKind kind, int custom)
{
    if (kind == ColourKind::Custom)
        return QColor::fromRgb(QRgb(custom & 0xFFFFFF));
    if (kind != ColourKind::FollowTheme)
        return theme::themeKindColor(int(kind));
    // Following the theme, the theme's colour for the same field is used for the four fields known
    // here; any other field gets the preset colour of FollowTheme.
    const Theme& theme = theme::currentTheme();
    if (kindField == &AppSettings::borderColor)
        return theme.border;
    if (kindField == &AppSettings::textColor)
        return theme.text;
    if (kindField == &AppSettings::dividerColor)
        return theme.dividerColor;
    if (kindField == &AppSettings::hoverColor)
        return theme.itemHover;
    return theme::themeKindColor(int(ColourKind::FollowTheme));
}

void SettingsPage::showColourMenu(const settingsids::Element& colour, const QPoint& globalPos)
{
    const colourchoosers::ColourChooser* setting = colourchoosers::chooserFor(colour);
    // An element with no colour chooser opens nothing.
    if (!setting)
        return;
    const QString title = Lang::tr(setting->title);
    const AppSettings& edited = m_host.settings();
    const ColourKind kind = colourchoosers::colourKindOf(edited.*(setting->kind));
    const int custom = edited.*(setting->custom);
    QMenu menu(this);
    menu.setTitle(title);
    for (ColourKind k : {ColourKind::FollowTheme, ColourKind::Graphite, ColourKind::BusinessBlue, ColourKind::DarkGreen,
                         ColourKind::Crimson, ColourKind::PearlWhite}) {
        QAction* action = menu.addAction(Lang::tr(settingsrows::colourKindName(k)));
        action->setCheckable(true);
        action->setData(int(k));
        action->setChecked(kind == k);
    }
    menu.addSeparator();
    QAction* customEntry = menu.addAction(Lang::tr("自定义颜色…"));
    customEntry->setCheckable(true);
    customEntry->setData(int(ColourKind::Custom));
    customEntry->setChecked(kind == ColourKind::Custom);
    QAction* chosen = m_host.runMenu(menu, globalPos);
    clearPointer();
    if (!chosen)
        return;
    // The member pointers are copied out of the chooser so the edit's lambdas capture plain
    // values.
    int AppSettings::*kindField = setting->kind;
    int AppSettings::*customField = setting->custom;
    if (chosen != customEntry) {
        // A preset keeps the custom colour for a later return to it.
        const int preset = chosen->data().toInt();
        // Only the kind changes; the custom field keeps its value, and the preview is immediate.
        m_host.edit([kindField, preset](AppSettings& s) { s.*kindField = preset; }, SettingsPageHost::Preview::Now);
    } else {
        const QColor picked = ktr::dialogs::chooseColour(window(), customStart(kindField, kind, custom), title);
        // An invalid colour means the dialog was cancelled, and the copy is left as it was.
        if (!picked.isValid())
            return;
        // The colour is kept as 24-bit RGB, the same mask customStart reads it back with.
        const int rgb = int(picked.rgb() & 0xFFFFFF);
        m_host.edit(
            [kindField, customField, rgb](AppSettings& s) {
                s.*kindField = int(ColourKind::Custom);
                s.*customField = rgb;
            },
            SettingsPageHost::Preview::Now);
    }
    update();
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
    // A right press goes only to takePress; it never becomes the pressed element.
    if (event->button() == Qt::RightButton) {
        takePress(Qt::RightButton, pos);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The old press is cleared before takePress, so a press the page takes leaves nothing pressed.
    m_pressed = {};
    // The guard keeps update from touching the page if it is destroyed while takePress runs.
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
    // Ignored events go on to the parent, so other buttons' releases reach the dialog.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const settingsids::Element pressed = m_pressed;
    m_pressed = {};
    update();
    bool onIt = false;
    // The release counts when it falls in any area of the pressed element, not only the one
    // pressed in.
    for (const Area& a : m_areas)
        onIt = onIt || (a.element == pressed && a.rect.contains(pos));
    if (pressed.isNone() || !onIt) {
        // Not a click of the page's: the dialog's footer buttons take a release over them, whatever was pressed.
        event->ignore();
        return;
    }
    QPointer<SettingsPage> alive(this);
    // The global position lets act open menus where the pointer is.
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
    // Leaving clears the hover highlight and, through hover, the tooltip.
    hover({});
    QWidget::leaveEvent(event);
}
