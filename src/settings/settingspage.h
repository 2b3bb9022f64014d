#pragma once

#include "settings/settingsids.h"
#include "settings/settingspagehost.h"
#include "settings/settingspages.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
struct AppSettings;
struct DialogPalette;
enum class ColourKind : int;

// One entry of a drop-down menu: its text and the value it stores.
struct SettingsMenuEntry
{
    QString text;
    int value = 0;
};

// One page of the settings dialog: a widget as tall as its content in the dialog's scroll area, which scrolls it. A
// page's x is the dialog's and its y the content's (its cards start at y 78, right of the navigation at x 176), so a
// page built alone lays out as the page area of a dialog as wide as the page. It lays out, paints and hit-tests its
// own elements (settingsids.h), follows the pointer over them and runs a click that is pressed and released on the
// same element; a release anywhere else goes on to the dialog, whose footer buttons take it. What a setting's control
// does where the settings schema says how (a switch, a two-way choice, a colour's menu) it runs alike on every page;
// the rest each page runs itself. It keeps its own state and editors, and meets the dialog only through its host. A
// page with nothing of its own (the screen monitor's) is a bare SettingsPage.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    // A clickable area of the page, in page coordinates, and the element a click on it reaches.
    struct Area
    {
        QRect rect;
        settingsids::Element element;
    };
    // An editor the page puts over its content (a slider, a field, a chooser) and its place there, in page
    // coordinates, whether it shows there now or not.
    struct EditorPlace
    {
        QWidget* editor = nullptr;
        QRect rect;
    };

    SettingsPage(SettingsPageHost& host, settingspageid::Page page, QWidget* parent);
    ~SettingsPage() override;

    settingspageid::Page pageId() const { return m_page; }

    // ---- what the dialog asks of every page ----
    // Lays the page out again for its width (the copy or the panel's data changed): the page becomes as tall as its
    // content, places its editors and says laidOut.
    void relayout();
    // The copy changed underneath the editors (replaced, defaults restored, or taken over from the panel while the
    // user may be typing: then a text that says the same is left alone): they show it again.
    virtual void showCopy(bool whileEditing);
    // Restore defaults: the page puts back its own keys of the copy, those the settings schema marks so (its editors
    // show them through showCopy).
    void restoreDefaults(AppSettings& copy, const AppSettings& defaults) const;
    // The editors in the theme's colours, and their texts in the language of the moment.
    virtual void styleEditors(const settingspages::EditorStyle& style);
    virtual void retranslate();
    // Asked before the navigation shows the page (the protection page asks for its password): false keeps it shut.
    virtual bool admit();
    // Runs one of its elements as a completed click on it would; false when the element is none the page runs.
    bool runAction(const settingsids::Element& element, const QPoint& globalPos);
    // The dialog moved the page to scroll it: a press ends, and the editors show where their rows show whole.
    void scrolled();

    // ---- what the page laid out and where the pointer is, for the dialog, the page's parts and tests ----
    int contentHeight() const { return m_contentHeight; }
    // The area of the first element equal to this one, null when there is none.
    QRect elementRect(const settingsids::Element& element) const;
    settingsids::Element hovered() const { return m_hovered; }
    settingsids::Element pressed() const { return m_pressed; }
    // The part of the page the dialog shows (all of it, built alone).
    QRect visibleArea() const;
    // Whether an editor `height` px tall at `top` shows whole in it, clear of the band under the page title; an
    // editor that does not is hidden, not cut.
    bool showsWhole(int top, int height) const;
    // The page's editors in the page's order (top to bottom, left to right), each with its place, hidden ones too:
    // what takes the keyboard on the page. The dialog's Tab walks them and scrolls the page to show one whole before
    // it gets the focus.
    const QList<EditorPlace>& editorPlaces() const { return m_editorPlaces; }
    // A card, chooser or menu the page ran took the pointer away: nothing is hovered or pressed.
    void clearPointer();
    // A button of the dialog's look, hovered and pressed as its element is.
    void paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, const settingsids::Element& element,
                     const QString& text, bool primary = false) const;
    // A drop-down menu of entries for one field of the copy, its value checked; true when one was chosen (it is in
    // the copy then, not previewed).
    bool chooseFromMenu(int AppSettings::*member, const QList<SettingsMenuEntry>& entries, const QPoint& globalPos);

Q_SIGNALS:
    // The page was laid out again: its height (the content's) may have changed.
    void laidOut();
    // The tooltip of the hovered element changed ("" for none); anchor in page coordinates.
    void tipChanged(const QString& text, const QRect& anchor);

protected:
    // The page's own steps. layoutContent adds the page's areas and returns the bottom of its content (78, the
    // content's top, for a page with nothing).
    virtual int layoutContent(QList<Area>& areas);
    virtual void paintContent(QPainter& p, const DialogPalette& pal);
    // A completed click on one of the page's elements (or runAction); false when it is not one the page runs. What
    // the page does not run itself goes on to this one: a setting's switch flips it, an option of a two-way choice
    // sets it, a colour opens its menu.
    virtual bool act(const settingsids::Element& element, const QPoint& globalPos);
    // A press the page takes before its elements are asked (a right click, a badge that acts at once); true when it
    // did.
    virtual bool takePress(Qt::MouseButton button, const QPoint& point);
    virtual QString tooltip(const settingsids::Element& element) const;
    // Shows the editors whose rows the dialog shows whole and hides the others (after a layout and a scroll).
    virtual void placeEditors();
    // What placeEditors does with the places of the page's editors, in the page's order: each editor whose place shows
    // whole is put there and shown, and the others are hidden, as is an editor that has no place any more. An editor
    // hidden while it has the keyboard hands it to the window first: Qt would pass it on to the next control in its
    // chain, which may be out of sight too, and no key may reach a control the user cannot see.
    void putEditors(const QList<EditorPlace>& places);

    // The element of the first area at a point, none when there is none.
    settingsids::Element elementAt(const QPoint& point) const;
    // The preset colours of a colour setting and its custom colour, chosen with the colour dialog (`colour` is the
    // element of its kind or of its custom colour).
    void showColourMenu(const settingsids::Element& colour, const QPoint& globalPos);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    SettingsPageHost& m_host;

private:
    void hover(const settingsids::Element& element);
    // Where the custom colour dialog starts: the kept custom colour, a preset's, or the theme's own colour.
    static QColor customStart(int AppSettings::*kindField, ColourKind kind, int custom);

    settingspageid::Page m_page;
    QList<Area> m_areas;
    QList<EditorPlace> m_editorPlaces;
    int m_contentHeight = 78;
    settingsids::Element m_hovered;
    settingsids::Element m_pressed;
    settingsids::Element m_tipElement;
    QString m_tip;
};
