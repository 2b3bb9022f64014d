#pragma once

#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspagehost.h"
#include "settings/settingsrowicons.h"
#include "ui/appsettings.h"
#include "ui/settingskit.h"
#include "ui/settingspageid.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

struct Group;
class ElideCombo;
class QAction;
class QMenu;
class QKeySequenceEdit;
class QLineEdit;
class QScrollArea;
class SettingsAppearancePage;
class SettingsBackupPage;
class SettingsGeneralPage;
class SettingsIconsPage;
class SettingsPage;
class SettingsProtectPage;
class SliderWidget;

// The settings window: a frameless, custom-painted, modeless dialog with a navigation column, a page area and a
// footer. It edits its own copy of the main window's settings record, previews the changes on the panel through
// SettingsActions::previewSettings, and reaches back into the panel only through the SettingsActions handed to its
// constructor. The dialog keeps the frame, the navigation, the copy, the tooltip, OK / Cancel and the footer's
// restore defaults (each page puts back its own keys); each page (settingspage.h) is a widget in the page area, a
// QScrollArea with the dialog's thin scroll bar (settingsscrollbar.h) that scrolls it, named in the page table
// (settingspagetable.h), which lays out, paints and runs its own part and sees the dialog only as its
// SettingsPageHost. A press on the frame records a frame element (the close cross, a navigation item, a footer
// button) and a release runs it; a release over a footer button runs it whatever was pressed.
class SettingsDialog : public QDialog, public SettingsPageHost
{
    Q_OBJECT

public:
    // `actions` (not owned, may be null) is what the dialog's edits and buttons run outside it.
    SettingsDialog(AppSettings* settings, const QString& dataDir, SettingsActions* actions, const QList<Group>* groups,
                   QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The copy being edited, and its replacement. The main window hands over the record it has just
    // loaded from new files (an import or a restored snapshot), so OK can't write the old values back.
    const AppSettings& editedSettings() const { return m_edited; }
    void setEditedSettings(const AppSettings& settings);
    // The panel changed its record itself while the dialog is open (its theme button, a dragged bar button,
    // the lock and protection): the copy takes those fields, shows them, and the dialog's own edits are
    // previewed again over the panel's new state.
    void followPanel();

    // Window size for a screen's available area (none: 780 x 800).
    static QSize windowSizeFor(const QRect* available);
    // Where the tooltip bubble of a text of `textSize` goes for an anchor, in a W x H dialog.
    static QRect tooltipBubble(const QSize& textSize, const QRect& anchor, int width, int height);

    // Shows a page (any number: clamped into the table).
    void setPage(int page);
    void setPage(settingspageid::Page page);
    settingspageid::Page currentPage() const { return m_page; }
    // Nothing while hidden; otherwise drops pointer state, lays the page out again and repaints.
    void refresh();
    // Switches to the protection page without asking for the protection password.
    void showProtectPage();
    // The protection page, after the password when access was not granted yet.
    void openProtectPage();
    // Lays the page on show out again (its content, and so the scroll range).
    void relayout();
    // The editors of every page in the colours of the theme of the moment.
    void applyEditorStyles();

    // The page objects, for the program's backups and for tests.
    SettingsPage* page(settingspageid::Page page) const;
    SettingsGeneralPage* generalPage() const;
    SettingsAppearancePage* appearancePage() const;
    SettingsIconsPage* iconsPage() const;
    SettingsProtectPage* protectPage() const;
    SettingsBackupPage* backupPage() const;
    // The editors of the general and appearance pages and the sliders of every page, for tests.
    QKeySequenceEdit* hotkeyEditor() const;
    QLineEdit* titleEditor() const;
    ElideCombo* fontChooser() const;
    SliderWidget* sliderForKey(int key) const;

    // State, read by tests.
    int scrollOffset() const;
    int maxScroll() const;
    // The page area, and its scroll bar.
    QScrollArea* pageArea() const { return m_area; }
    // The height of the page on show (its content's bottom).
    int contentBottom() const;
    // The hovered element: the frame's, else the page's.
    settingsids::Element hovered() const;
    QString tooltipText() const { return m_tipText; }
    QRect tooltipAnchor() const { return m_tipAnchor; }
    QRect navRect(int item) const;
    QRect closeRect() const;
    // A footer button's area (restore defaults, Cancel, OK); null for another element.
    QRect footerRect(const settingsids::Element& button) const;
    // The area of an element in window coordinates: a frame element's, else the first area of the page on show with
    // it (a null rect when none).
    QRect hitRectInWindow(const settingsids::Element& element) const;
    // Runs an element as a completed click would: a frame element, or one of the page on show (menus open at
    // globalPos).
    void runAction(const settingsids::Element& element, const QPoint& globalPos = QPoint());
    // The tooltip the frame shows over the pages (a page says what its hovered element's is).
    void setTooltip(const QString& text, const QRect& anchorInWindow, const settingsids::Element& element);

    // How the dialog's menus run (tests pick an entry instead of a person); the default is QMenu::exec.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    static MenuRunner setMenuRunner(MenuRunner runner);
    // The log viewer of the about page's "view logs" button (SettingsAboutPage::setLogViewerRunner).
    using LogViewerRunner = std::function<void(const QString& dataDir, QWidget* parent)>;
    static void setLogViewerRunner(LogViewerRunner runner);

    // The navigation's pages, top to bottom (-1 past them).
    static int navPage(int item);

    // What the pages meet the dialog through (settingspagehost.h).
    const AppSettings& settings() const override { return m_edited; }
    const AppSettings& panelSettings() const override { return m_main ? *m_main : m_edited; }
    void edit(const std::function<void(AppSettings&)>& change, Preview preview) override;
    SettingsActions* actions() const override { return m_actions; }
    QString dataDir() const override { return m_dataDir; }
    QAction* runMenu(QMenu& menu, const QPoint& globalPos) override;
    SettingsRowIcons& rowIcons() override { return m_rowIcons; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A wheel over the frame turns the page as one over the page area does.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab: the next or previous editor of the page on show (SettingsPage::editorPlaces), hidden ones
    // too, after the page is scrolled to show it whole; the painted rows, the navigation and the footer take none.
    bool focusNextPrevChild(bool next) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Frame and pages (settingsdialog.cpp).
    SettingsPage* currentPageObject() const { return page(m_page); }
    void makePages();
    void clearTooltip();
    void switchPage(settingspageid::Page page);
    // The page on show takes the dialog's width, and the scroll area the page's height (its range).
    void placePage();
    // The page was scrolled: a press on it ends, its editors show where their rows show whole, the tooltip goes.
    void scrolled();
    // Scrolls the page on show so that a place of it (page coordinates) shows whole, with a little around it.
    void scrollToShow(const QRect& place);
    // The copy takes the panel's changes since the dialog last looked; true when there were any.
    bool takePanelChanges();
    // The editors of every page show the copy again; whileEditing: see SettingsPage::showCopy.
    void showCopyInEditors(bool whileEditing);
    // What a Cancel keeps, written to the panel's record: the recorder's folder and trigger.
    void keepThroughCancel();

    // Actions (settingsdialog_actions.cpp).
    void restoreDefaults();
    void openPage(settingspageid::Page page);
    bool runFrameAction(const settingsids::Element& element);
    settingsids::Element frameAt(const QPoint& pos) const;

    // Painting (settingsdialog_paint.cpp).
    void paintFrame(QPainter& p, const DialogPalette& pal);
    void paintNavigation(QPainter& p, const DialogPalette& pal);
    void paintTooltip(QPainter& p);

    AppSettings* m_main;
    AppSettings m_edited;
    // The live record as the dialog last took it over: OK writes back only what differs from it.
    AppSettings m_base;
    QString m_dataDir;
    const QList<Group>* m_groups;
    SettingsActions* m_actions;

    // The page area; the widget it scrolls, as tall as the page on show below its title band; in it one page object
    // per page of the table, each placed so that its coordinates are the dialog's (owned by the area).
    QScrollArea* m_area = nullptr;
    QWidget* m_pageHolder = nullptr;
    std::array<SettingsPage*, settingspageid::kCount> m_pages{};
    // Where the tooltip is painted, over the pages.
    QWidget* m_tipLayer = nullptr;

    settingspageid::Page m_page = settingspageid::Page::General;

    // The frame's pointer: the frame element hovered and pressed.
    settingsids::Element m_hovered;
    settingsids::Element m_pressed;
    bool m_closeHovered = false;

    QString m_tipText;
    QRect m_tipAnchor;
    settingsids::Element m_tipElement;

    // The system icons of the icon management and protection pages' rows.
    SettingsRowIcons m_rowIcons{this};
};
