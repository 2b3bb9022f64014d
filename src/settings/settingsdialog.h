#pragma once

#include "settings/settingsactions.h"
#include "settings/settingspagehost.h"
#include "settings/settingsrowicons.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/settingskit.h"
#include "ui/settingspageid.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

struct Group;
struct Item;
class ElideCombo;
class QAction;
class QMenu;
class QKeySequenceEdit;
class QLineEdit;
class SettingsAboutPage;
class SettingsAppearancePage;
class SettingsBackupPage;
class SettingsGeneralPage;
class SettingsIconsPage;
class SettingsMonitorCard;
class SettingsPage;
class SettingsProtectPage;
struct SettingsMenuEntry;
class SettingsSliders;
class SliderWidget;

// The settings window: a frameless, custom-painted, modeless dialog with a navigation column, a page area
// and a footer. It edits its own copy of the main window's settings record, previews every change on the
// panel through SettingsActions::previewSettings, and reaches back into the panel only through the
// SettingsActions handed to its constructor. Every clickable thing is one entry {rect, kind, id} of a hit
// list rebuilt by relayout; a press records an id and a release over the same id runs its action. The dialog
// keeps the frame, the navigation, the copy, the hit list, scrolling, the tooltip, OK / Cancel and the footer's
// restore defaults, and lays out and draws the row-table cards (settingsrows.h) with their switches and sliders; each
// page is an object of its own (settingspage.h) that lays out, paints and runs the rest, its editors and choices
// included, and sees the dialog only as its SettingsPageHost.
class SettingsDialog : public QDialog, public SettingsPageHost
{
    Q_OBJECT

public:
    struct RowGeometry
    {
        QRect rect;
        QList<QRect> controls; // controls rows only, left to right, page coordinates
        // A chosen landscape or portrait background's thumbnail left of its chooser, and the clear badge at the
        // thumbnail's top right: where the badge is drawn is where it is hit. Null without a background.
        QRect thumb;
        QRect badge;
    };
    struct CardGeometry
    {
        QRect card;
        QList<RowGeometry> rows;
    };

    // `actions` (not owned, may be null) is what the dialog's edits and buttons run outside it.
    SettingsDialog(AppSettings* settings, const QString& dataDir, SettingsActions* actions, const QList<Group>* groups,
                   QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The copy being edited, and its replacement. The main window hands over the record it has just
    // loaded from new files (an import or a restored snapshot), so OK can't write the old values back.
    const AppSettings& editedSettings() const override { return m_edited; }
    void setEditedSettings(const AppSettings& settings);
    // The panel changed its record itself while the dialog is open (its theme button, a dragged bar button,
    // the lock and protection): the copy takes those fields, shows them, and the dialog's own edits are
    // previewed again over the panel's new state.
    void followPanel();

    // Window size for a screen's available area (none: 780 x 800).
    static QSize windowSizeFor(const QRect* available);
    // Controls of a controls row placed right to left inside `row`, returned left to right.
    static QList<QRect> layoutRowControls(const SettingsRow& row, const QRect& rect, bool isInline);
    // Where the tooltip bubble of a text of `textSize` goes for an anchor, in a W x H dialog.
    static QRect tooltipBubble(const QSize& textSize, const QRect& anchor, int width, int height);

    void setPage(int page);
    int currentPage() const override { return m_page; }
    // Nothing while hidden; otherwise drops pointer state, lays the dialog out again and repaints it.
    void refresh();
    // Switches to the protection page without asking for the protection password.
    void showProtectPage();
    // The protection page, after the password when access was not granted yet.
    void openProtectPage();
    QString dataDir() const override { return m_dataDir; }

    // The backup page, which the actions hand the progress and end of the backups they run.
    SettingsBackupPage* backupPage() const;

    void relayout() override;
    void placeEditors();
    void computeRowGeometry();
    void applyEditorStyles() override;

    // State, read by the painter and by tests.
    const QList<HitArea>& hitList() const override { return m_hits; }
    const QList<CardGeometry>& rowGeometry() const { return m_geometry; }
    const QList<SettingsCard>& rows() const { return m_rows; }
    const RowGeometry* cachedItemRect(int card, int row) const;
    int scrollOffset() const override { return m_scroll; }
    int maxScroll() const { return settingskit::maxScrollOf(m_contentBottom, height()); }
    int contentBottom() const { return m_contentBottom; }
    int hoveredId() const override { return m_hoveredId; }
    int pressedId() const override { return m_pressedId; }
    QString tooltipText() const { return m_tipText; }
    QRect tooltipAnchor() const { return m_tipAnchor; }
    bool iconCacheCleared() const override { return m_iconCacheCleared; }
    QRect navRect(int item) const;
    QRect closeRect() const;
    QRect footerRect(int id) const; // 2, 3, 4
    // The editors of the general and appearance pages, for tests.
    QKeySequenceEdit* hotkeyEditor() const;
    QLineEdit* titleEditor() const;
    ElideCombo* fontChooser() const;
    SliderWidget* sliderForKey(int key) const;
    // The first hit area with this id (a null rect when none), in window coordinates.
    QRect hitRectInWindow(int id) const;
    bool hitTestId(const QPoint& windowPoint, int id) const;
    // Runs the action of an id as a completed click would (menus open at globalPos).
    void runAction(int id, const QPoint& globalPos = QPoint());
    // The tooltip state the painter shows (the page sections set it for their own elements).
    void setTooltip(const QString& text, const QRect& anchorInWindow, int id);

    // The pages' objects, for tests.
    SettingsGeneralPage* generalPage() const;
    SettingsAppearancePage* appearancePage() const;
    SettingsIconsPage* iconsPage() const;
    SettingsProtectPage* protectPage() const;

    // How the dialog's menus run (tests pick an entry instead of a person); the default is QMenu::exec.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    static MenuRunner setMenuRunner(MenuRunner runner);
    // The log viewer of the about page's "view logs" button (SettingsAboutPage::setLogViewerRunner).
    using LogViewerRunner = std::function<void(const QString& dataDir, QWidget* parent)>;
    static void setLogViewerRunner(LogViewerRunner runner);

    // The navigation: general, appearance, icons, protection, backup, about.
    static int navPage(int item);
    static QString pageTitle(int page);

    // What the pages meet the dialog through (settingspagehost.h).
    AppSettings& editedCopy() override { return m_edited; }
    void previewCopy() override;
    AppSettings* liveSettings() const override { return m_main; }
    bool takePanelChanges() override;
    void takeRestoredSettings() override;
    QWidget* dialogWidget() override { return this; }
    const QWidget* dialogWidget() const override { return this; }
    SettingsActions* actions() const override { return m_actions; }
    const QList<Group>* groups() const override { return m_groups; }
    SettingsRowIcons& rowIcons() override { return m_rowIcons; }
    void addHitArea(const HitArea& hit) override { m_hits.append(hit); }
    void setContentBottom(int bottom) override { m_contentBottom = bottom; }
    void clearPressAndHover() override;
    QAction* execMenu(QMenu& menu, const QPoint& globalPos) override;
    void clearIconCache() override;

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Frame and layout (settingsdialog.cpp).
    // The object of a page (settingspage.h); null outside 0..6.
    SettingsPage* pageObject(int page) const;
    void buildEditors();
    void addRowHits(const SettingsRow& row, const RowGeometry& geometry, int* dropCounter);
    QPoint toContent(const QPoint& windowPoint) const;
    void clearTooltip();
    void updateTooltip(int hoveredId);
    void resetPointer();
    void switchPage(int page);
    void reloadEditorsFromCopy();
    // The editors (the pages' and the sliders) show the copy again; whileEditing: see SettingsPage::showCopy.
    void showCopyInEditors(bool whileEditing);

    // Actions (settingsdialog_actions.cpp).
    void restoreDefaults();
    void runRowAction(int id);
    // The steps of runAction: the navigation, a switch, a two-way choice and the buttons of each page, each
    // true when the id was one of its own.
    void openPage(int page);
    void flipToggle(int index);
    void pickChoice(int index, int option);
    bool runFrameButton(int id);

    // Painting (settingsdialog_paint.cpp).
    void paintFrame(QPainter& p, const DialogPalette& pal);
    void paintTooltip(QPainter& p);

    AppSettings* m_main;
    AppSettings m_edited;
    // The live record as the dialog last took it over: OK writes back only what differs from it.
    AppSettings m_base;
    QString m_dataDir;
    const QList<Group>* m_groups;

    SettingsActions* m_actions;

    // One object per page, by page number (the screen monitor's, 4, is the card the protection page shows).
    std::array<std::unique_ptr<SettingsPage>, settingspageid::kCount> m_pages;

    int m_page = settingspageid::General;
    int m_scroll = 0;
    int m_contentBottom = 78;
    bool m_iconCacheCleared = false;

    QList<SettingsCard> m_rows;
    QList<CardGeometry> m_geometry;
    QList<HitArea> m_hits;
    ScrollBarGeometry m_scrollBar;

    int m_hoveredId = -1;
    int m_pressedId = -1;
    bool m_closeHovered = false;
    bool m_pressedInside = false;
    bool m_draggingThumb = false;
    int m_dragStartY = 0;
    int m_dragStartScroll = 0;

    QString m_tipText;
    QRect m_tipAnchor;
    int m_tipId = -1;

    // The sliders of the row tables (the appearance page's and the screen monitor's); the other editors are their
    // pages'.
    SettingsSliders* m_sliders = nullptr;

    // The system icons of the icon management and protection pages' rows.
    SettingsRowIcons m_rowIcons{this};
};
