#pragma once

#include "settings/settingsids.h"
#include "settings/settingspagehost.h"
#include "settings/settingspages.h"

#include <QList>
#include <QString>
#include <Qt>

class QEvent;
class QObject;
class QPainter;
class QPoint;
class QWidget;
struct AppSettings;
struct DialogPalette;
struct SettingsRow;

// One page of the settings dialog, or the part of a page that is its own: it lays out, paints, hit-tests and runs
// the actions of its part of the edited copy. The dialog keeps the frame, the navigation, the copy, the hit list,
// scrolling, the tooltip and OK / Cancel, and draws the row-table cards (settingsrows.h) of the pages that have
// them; a page adds what lies below those cards and its own buttons. A page keeps its own state and meets the
// dialog only through its host (settingspagehost.h).
class SettingsPage
{
public:
    explicit SettingsPage(SettingsPageHost& host) : m_host(host) {}
    virtual ~SettingsPage() = default;
    SettingsPage(const SettingsPage&) = delete;
    SettingsPage& operator=(const SettingsPage&) = delete;

    // Lays out the page's own part, adding its hit areas to the dialog's list and setting the content bottom;
    // `top` is the bottom of the row-table cards above it (the content's top, 78, on a page without cards).
    virtual void layout(int /*top*/) {}
    // Paints the page's own part in content coordinates (the dialog has clipped and scrolled the painter).
    virtual void paint(QPainter& /*p*/, const DialogPalette& /*pal*/) {}
    // Runs one of the page's own fixed actions (ids below 1000); false when the id is not one of them.
    virtual bool runButton(int /*id*/, const QPoint& /*globalPos*/) { return false; }
    // The rows a row id of the page may address, and the action of one cell of a row.
    virtual int rowCount() const { return 0; }
    virtual void runRow(const settingsids::Decoded& /*cell*/) {}
    // One side of a two-way choice of the page's row table (settingsrows.h); false when the choice is not its own.
    virtual bool pickChoice(int /*index*/, int /*option*/) { return false; }
    // A press the page takes before the hit list is asked (a right click, or a badge over a control); true when
    // it did.
    virtual bool takePress(Qt::MouseButton /*button*/, const QPoint& /*contentPoint*/) { return false; }
    // The tooltip of a hovered id of the page ("" for none).
    virtual QString tooltip(int /*hoveredId*/) const { return {}; }

    // Restore defaults: the page puts back its own keys of the copy (its editors show them through showCopy).
    virtual void restoreDefaults(AppSettings& /*copy*/, const AppSettings& /*defaults*/) {}

    // The page's editors over its row-table rows (the hotkey field, the title, the font). rowEditor is the one over
    // a row (control -1) or one of a controls row's controls, null for none; the dialog places and shows it, then
    // tells the page (editorPlaced). Before it places them again it hides them all.
    virtual QWidget* rowEditor(const SettingsRow& /*row*/, int /*control*/) { return nullptr; }
    virtual void editorPlaced(QWidget* /*editor*/) {}
    virtual void hideEditors() {}
    // The copy changed underneath the editors (replaced, defaults restored, or taken over from the panel while the
    // user may be typing: then a text that says the same is left alone): they show it again.
    virtual void showCopy(bool /*whileEditing*/) {}
    // The editors in the theme's colours, and their texts in the language of the moment.
    virtual void styleEditors(const settingspages::EditorStyle& /*style*/) {}
    virtual void retranslate() {}
    // An event the dialog filters for an editor of the page; true when the page took it.
    virtual bool editorEvent(QObject* /*watched*/, QEvent* /*event*/) { return false; }

protected:
    SettingsPageHost& m_host;
};

// One entry of a drop-down menu: its text and the value it stores.
struct SettingsMenuEntry
{
    QString text;
    int value = 0;
};
