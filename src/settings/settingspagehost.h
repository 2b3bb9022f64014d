#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPainter;
class QPoint;
class QWidget;
class SettingsActions;
class SettingsRowIcons;
struct AppSettings;
struct DialogPalette;
struct Group;
struct SettingsMenuEntry;

// What a settings page meets its dialog through: the copy being edited, the hit list and the scrolled content it
// lays out into, the pointer state it paints, and the few things the dialog runs for every page (menus, the
// panel's record, the row icons, the actions that reach the program). The dialog implements it; a page sees no
// more of the dialog than this.
class SettingsPageHost
{
public:
    // Kinds of hit areas: 1 header and navigation, 2 switch, 3 option of a two-way choice, 4 button.
    struct HitArea
    {
        QRect rect; // page coordinates for page content, window coordinates for the frame
        int kind = 0;
        int id = -1;
    };

    virtual ~SettingsPageHost() = default;

    // The copy being edited. A page's edits of it are previewed on the panel only through previewCopy (or
    // editSettings, which does both): what only OK may carry is edited without a preview.
    virtual const AppSettings& editedSettings() const = 0;
    virtual AppSettings& editedCopy() = 0;
    virtual void previewCopy() = 0;
    void editSettings(const std::function<void(AppSettings&)>& edit);
    // The panel's own record (null without one), and the copy taking what the panel changed in it since the dialog
    // last looked (true when anything did).
    virtual AppSettings* liveSettings() const = 0;
    virtual bool takePanelChanges() = 0;
    // The panel took up restored files: the copy becomes its record, so OK can't write the old values back.
    virtual void takeRestoredSettings() = 0;

    // The dialog as a widget: the parent of the page's cards and choosers, its width and its repaint.
    virtual QWidget* dialogWidget() = 0;
    virtual const QWidget* dialogWidget() const = 0;
    virtual QString dataDir() const = 0;
    virtual int currentPage() const = 0;
    virtual SettingsActions* actions() const = 0;
    virtual const QList<Group>* groups() const = 0;
    // The system icons of the rows of the icon management and protection pages.
    virtual SettingsRowIcons& rowIcons() = 0;

    // Layout: the page adds its hit areas and sets where the scrolled content ends; relayout runs the dialog's
    // layout again (the page's own layout with it).
    virtual const QList<HitArea>& hitList() const = 0;
    virtual void addHitArea(const HitArea& hit) = 0;
    virtual void setContentBottom(int bottom) = 0;
    virtual void relayout() = 0;
    virtual int scrollOffset() const = 0;
    // The editors over the rows, the pages' and the dialog's, in the colours of the theme of the moment.
    virtual void applyEditorStyles() = 0;

    // The pointer: the id under it and the id pressed; a card or chooser the page ran took the pointer away.
    virtual int hoveredId() const = 0;
    virtual int pressedId() const = 0;
    virtual void clearPressAndHover() = 0;

    // A menu at globalPos as the dialog runs them (tests pick an entry instead of a person).
    virtual QAction* execMenu(QMenu& menu, const QPoint& globalPos) = 0;
    // A drop-down menu of entries for one field of the copy, its value checked; true when one was chosen (it is in
    // the copy then).
    bool chooseFromMenu(int AppSettings::*member, const QList<SettingsMenuEntry>& entries, const QPoint& globalPos);

    // The program's icon cache, cleared through the actions; whether it was since the page was shown.
    virtual void clearIconCache() = 0;
    virtual bool iconCacheCleared() const = 0;

    // A button of the dialog's look, hovered and pressed by its id.
    void paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, int id, const QString& text,
                     bool primary = false) const;

protected:
    SettingsPageHost() = default;
    SettingsPageHost(const SettingsPageHost&) = delete;
    SettingsPageHost& operator=(const SettingsPageHost&) = delete;
};
