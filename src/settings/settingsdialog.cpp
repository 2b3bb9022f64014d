#include "settings/settingsdialog.h"

#include "settings/editedfields.h"
#include "settings/settingsaboutpage.h"
#include "settings/settingsappearancepage.h"
#include "settings/settingsbackuppage.h"
#include "settings/settingsgeneralpage.h"
#include "settings/settingsiconspage.h"
#include "settings/settingsids.h"
#include "settings/settingspagetable.h"
#include "settings/settingsprotectpage.h"
#include "settings/settingsscrollbar.h"
#include "settings/sliderwidget.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/uisignals.h"
#include "ui/windowcorners.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Paints over the pages (the tooltip bubble) and lets the pointer through to them.
class OverlayLayer : public QWidget
{
public:
    OverlayLayer(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        m_paint(p);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

// The page area in window coordinates: right of the navigation, between the page title and the footer; the scroll bar
// takes its right edge.
QRect pageAreaRect(const QSize& dialog)
{
    return QRect(QPoint(160, 58), QPoint(dialog.width() - 4, dialog.height() - 63));
}

// A scroll area places its view on a resize event and sets its range on a layout request, which a hidden one gets
// only once it is shown; the dialog is laid out, scrolled and measured before that too (the previews grab it unshown).
void layOutNow(QScrollArea* area)
{
    QResizeEvent resize(area->size(), area->size());
    QCoreApplication::sendEvent(area, &resize);
    QEvent layout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &layout);
}

} // namespace

SettingsDialog::SettingsDialog(AppSettings* settings, const QString& dataDir, SettingsActions* actions,
                               const QList<Group>* groups, QWidget* parent)
    : QDialog(parent), m_main(settings), m_edited(settings ? *settings : AppSettings()), m_base(m_edited),
      m_dataDir(dataDir), m_groups(groups), m_actions(actions)
{
    setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowTitle(Lang::tr("设置"));
    // The settings button can't be hidden: it is the way back here.
    m_edited.btnVisible[1] = true;
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Sized for the work area it is on: a screen that shrinks or a monitor that goes away while it is open
    // leaves its buttons within reach.
    screenfit::keepOnScreen(this, [](const QRect& area) { return windowSizeFor(&area); });
    windowcorners::followCompositing(this, [] { return settingskit::dialogRoles().background; });
    setModal(false);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    setFixedSize(windowSizeFor(screen ? &available : nullptr));
    m_area = new QScrollArea(this);
    m_area->setObjectName(QStringLiteral("settingsPageArea"));
    m_area->setFrameShape(QFrame::NoFrame);
    // The dialog keeps the keyboard: Return, Escape and the hotkey field are its own.
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_area->setVerticalScrollBar(new SettingsScrollBar);
    // The frame painted behind it shows through the page area.
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setGeometry(pageAreaRect(size()));
    m_pageHolder = new QWidget;
    m_pageHolder->resize(m_area->size());
    m_area->setWidget(m_pageHolder);
    m_pageHolder->setAutoFillBackground(false);
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    makePages();
    m_tipLayer = new OverlayLayer(this, [this](QPainter& p) { paintTooltip(p); });
    m_tipLayer->setGeometry(rect());
    setMouseTracking(true);
    // The panel switches the theme and language itself too (its theme button, a restore).
    connect(&UiSignals::instance(), &UiSignals::themeChanged, this, [this] {
        applyEditorStyles();
        update();
    });
    connect(&UiSignals::instance(), &UiSignals::languageChanged, this, [this] {
        setWindowTitle(Lang::tr("设置"));
        for (SettingsPage* page : m_pages)
            page->retranslate();
        relayout();
        update();
    });
    switchPage(settingspageid::Page::General);
}

SettingsDialog::~SettingsDialog()
{
    // The pages go while the dialog they meet through is whole: the backup page asks the actions to stop a backup
    // it started, and an editor that loses its focus on the way calls into its page.
    delete m_area;
    m_area = nullptr;
    m_pages.fill(nullptr);
}

void SettingsDialog::makePages()
{
    for (const SettingsPageEntry& entry : settingspagetable::entries()) {
        SettingsPage* page = entry.make({*this, m_groups, m_pageHolder, entry.page});
        page->hide();
        page->resize(width(), page->height());
        // In the dialog's coordinates: the holder starts at the page area's top left.
        page->move(-pageAreaRect(size()).topLeft());
        connect(page, &SettingsPage::laidOut, this, [this, page] {
            if (page == currentPageObject())
                placePage();
        });
        connect(page, &SettingsPage::tipChanged, this, [this, page](const QString& text, const QRect& anchor) {
            if (page != currentPageObject())
                return;
            setTooltip(text, anchor.isNull() ? QRect() : anchor.translated(page->mapTo(this, QPoint(0, 0))),
                       text.isEmpty() ? settingsids::Element() : page->hovered());
        });
        m_pages[size_t(entry.page)] = page;
    }
}

QSize SettingsDialog::windowSizeFor(const QRect* available)
{
    if (!available)
        return {780, 800};
    const int ah = std::max(available->height(), 200);
    const int aw = std::max(available->width(), 320);
    int h = std::min(ah - 72, 800);
    if (ah - 72 < 360)
        h = std::min(360, ah - 8);
    return {std::min(aw - 16, 780), h};
}

// ---- the copy --------------------------------------------------------------------------------------------

void SettingsDialog::edit(const std::function<void(AppSettings&)>& change, Preview preview)
{
    if (change)
        change(m_edited);
    // The preview sends the whole copy: without the panel's own changes it would undo them.
    takePanelChanges();
    keepThroughCancel();
    if (preview == Preview::Now && m_actions)
        m_actions->previewSettings(m_edited);
}

bool SettingsDialog::takePanelChanges()
{
    if (!m_main || m_base == *m_main)
        return false;
    editedfields::followLiveFields(m_base, m_edited, *m_main);
    m_edited.btnVisible[1] = true;
    showCopyInEditors(true);
    return true;
}

void SettingsDialog::keepThroughCancel()
{
    if (!m_main)
        return;
    // The recorder's folder and trigger are the panel's at once, and stay when the rest is cancelled; the record
    // the dialog took over says so too, so they are not taken back as the panel's own change.
    m_main->monitorDir = m_base.monitorDir = m_edited.monitorDir;
    m_main->monitorTrigger = m_base.monitorTrigger = m_edited.monitorTrigger;
}

void SettingsDialog::followPanel()
{
    if (!takePanelChanges())
        return;
    if (m_main && !(m_edited == *m_main) && m_actions)
        m_actions->previewSettings(m_edited);
    refresh();
}

void SettingsDialog::setEditedSettings(const AppSettings& settings)
{
    m_edited = settings;
    m_edited.btnVisible[1] = true;
    m_base = settings;
    showCopyInEditors(false);
    relayout();
    update();
}

void SettingsDialog::showCopyInEditors(bool whileEditing)
{
    for (SettingsPage* page : m_pages)
        page->showCopy(whileEditing);
}

// ---- pages -------------------------------------------------------------------------------------------------

int SettingsDialog::navPage(int item)
{
    const QList<settingspageid::Page> pages = settingspagetable::navigation();
    return item >= 0 && item < pages.size() ? int(pages[item]) : -1;
}

void SettingsDialog::setLogViewerRunner(LogViewerRunner runner)
{
    SettingsAboutPage::setLogViewerRunner(std::move(runner));
}

SettingsPage* SettingsDialog::page(settingspageid::Page page) const
{
    return m_pages[size_t(page)];
}

SettingsGeneralPage* SettingsDialog::generalPage() const
{
    return qobject_cast<SettingsGeneralPage*>(page(settingspageid::Page::General));
}

SettingsAppearancePage* SettingsDialog::appearancePage() const
{
    return qobject_cast<SettingsAppearancePage*>(page(settingspageid::Page::Appearance));
}

SettingsIconsPage* SettingsDialog::iconsPage() const
{
    return qobject_cast<SettingsIconsPage*>(page(settingspageid::Page::Icons));
}

SettingsProtectPage* SettingsDialog::protectPage() const
{
    return qobject_cast<SettingsProtectPage*>(page(settingspageid::Page::Protect));
}

SettingsBackupPage* SettingsDialog::backupPage() const
{
    return qobject_cast<SettingsBackupPage*>(page(settingspageid::Page::Backup));
}

QKeySequenceEdit* SettingsDialog::hotkeyEditor() const
{
    return generalPage()->hotkeyEditor();
}

QLineEdit* SettingsDialog::titleEditor() const
{
    return appearancePage()->titleEditor();
}

ElideCombo* SettingsDialog::fontChooser() const
{
    return appearancePage()->fontChooser();
}

SliderWidget* SettingsDialog::sliderForKey(int key) const
{
    return findChild<SliderWidget*>(QStringLiteral("slider%1").arg(key));
}

void SettingsDialog::switchPage(settingspageid::Page page)
{
    // The keyboard stays with the dialog: a control of the page that goes would hand it on to the next control in
    // Qt's chain, on another page and perhaps out of sight.
    if (const QWidget* focused = focusWidget(); focused && m_pageHolder->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    m_page = page;
    clearTooltip();
    for (SettingsPage* other : m_pages)
        if (other != currentPageObject())
            other->hide();
    currentPageObject()->show();
    // A page without the bar shows through the same width: the bar keeps its room and shows nothing.
    static_cast<SettingsScrollBar*>(m_area->verticalScrollBar())
        ->setTrackShown(settingspagetable::entryOf(page).scrollBar);
    m_area->verticalScrollBar()->setValue(0);
    relayout();
    update();
}

void SettingsDialog::setPage(int page)
{
    switchPage(settingspageid::pageAt(page));
}

void SettingsDialog::setPage(settingspageid::Page page)
{
    switchPage(page);
}

void SettingsDialog::refresh()
{
    if (!isVisible())
        return;
    m_hovered = {};
    m_pressed = {};
    currentPageObject()->clearPointer();
    relayout();
    update();
}

void SettingsDialog::showProtectPage()
{
    switchPage(settingspageid::Page::Protect);
}

void SettingsDialog::openProtectPage()
{
    if (!protectPage()->admit())
        return;
    showProtectPage();
}

void SettingsDialog::relayout()
{
    SettingsPage* page = currentPageObject();
    page->resize(width(), page->height());
    page->relayout();
}

void SettingsDialog::placePage()
{
    SettingsPage* page = currentPageObject();
    const QRect area = pageAreaRect(size());
    page->move(-area.topLeft());
    layOutNow(m_area);
    // The holder is as tall as the page below its title band, and never less than the view.
    const QSize view = m_area->viewport()->size();
    m_pageHolder->resize(view.width(), std::max(view.height(), page->contentHeight() - area.top()));
    layOutNow(m_area);
    page->scrolled();
    update();
}

void SettingsDialog::scrolled()
{
    currentPageObject()->scrolled();
    m_pressed = {};
    clearTooltip();
    update();
}

void SettingsDialog::scrollToShow(const QRect& place)
{
    const SettingsPage* page = currentPageObject();
    if (page->showsWhole(place.top(), place.height() - 1))
        return;
    // Room for a little of the row around it: the editor is not left against the edge of the view.
    constexpr int kAround = 16;
    const QRect view = page->visibleArea();
    const int shift =
        place.top() <= view.top() + 1 ? place.top() - kAround - view.top() : place.bottom() + kAround - view.bottom();
    QScrollBar* bar = m_area->verticalScrollBar();
    int value = bar->value() + shift;
    // Nor is the page left a few pixels short of its top or its bottom.
    if (value < kAround)
        value = 0;
    else if (value > bar->maximum() - kAround)
        value = bar->maximum();
    bar->setValue(value);
}

bool SettingsDialog::focusNextPrevChild(bool next)
{
    const SettingsPage* page = currentPageObject();
    const QList<SettingsPage::EditorPlace> stops = page->editorPlaces();
    // Nothing on the page takes the keyboard: the dialog keeps it (Return and Escape are its own).
    if (stops.isEmpty())
        return true;
    const QWidget* focused = focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (focused && (stops[i].editor == focused || stops[i].editor->isAncestorOf(focused)))
            at = i;
    qsizetype target = next ? 0 : stops.size() - 1;
    if (at >= 0) {
        target = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    } else {
        // From the dialog itself: the first editor from the top of the view down, or the last from its bottom up.
        const QRect view = page->visibleArea();
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const qsizetype k = next ? i : stops.size() - 1 - i;
            if (next ? stops[k].rect.top() > view.top() : stops[k].rect.bottom() < view.bottom()) {
                target = k;
                break;
            }
        }
    }
    scrollToShow(stops[target].rect);
    stops[target].editor->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int SettingsDialog::scrollOffset() const
{
    return m_area->verticalScrollBar()->value();
}

void SettingsDialog::applyEditorStyles()
{
    const settingspages::EditorStyle style = settingspages::editorStyle();
    for (SettingsPage* page : m_pages)
        page->styleEditors(style);
}

int SettingsDialog::maxScroll() const
{
    return m_area->verticalScrollBar()->maximum();
}

int SettingsDialog::contentBottom() const
{
    return currentPageObject()->contentHeight();
}

settingsids::Element SettingsDialog::hovered() const
{
    return m_hovered.isNone() ? currentPageObject()->hovered() : m_hovered;
}

// ---- frame ---------------------------------------------------------------------------------------------------

QRect SettingsDialog::navRect(int item) const
{
    return QRect(QPoint(10, 58 + 46 * item), QPoint(141, 95 + 46 * item));
}

QRect SettingsDialog::closeRect() const
{
    return QRect(QPoint(width() - 44, 6), QPoint(width() - 11, 37));
}

QRect SettingsDialog::footerRect(const settingsids::Element& button) const
{
    const int h = height();
    const int w = width();
    if (button.is(settingsids::RestoreDefaults)) {
        // As wide as a longer translation of its text needs.
        const int textWidth = settingskit::settingsFont13Metrics().horizontalAdvance(Lang::tr("恢复默认"));
        return QRect(QPoint(20, h - 54), QPoint(std::max(137, 20 + textWidth + 24), h - 21));
    }
    if (button.is(settingsids::CancelButton))
        return QRect(QPoint(w - 252, h - 54), QPoint(w - 143, h - 21));
    if (button.is(settingsids::OkButton))
        return QRect(QPoint(w - 130, h - 54), QPoint(w - 21, h - 21));
    return {};
}

QRect SettingsDialog::hitRectInWindow(const settingsids::Element& element) const
{
    if (settingsids::isFooterButton(element))
        return footerRect(element);
    if (element.is(settingsids::CloseCross))
        return closeRect();
    if (element.kind == settingsids::Kind::Nav) {
        const QList<settingspageid::Page> pages = settingspagetable::navigation();
        const int item = int(pages.indexOf(settingspageid::Page(element.row)));
        return item >= 0 ? navRect(item) : QRect();
    }
    const SettingsPage* page = currentPageObject();
    const QRect r = page->elementRect(element);
    return r.isNull() ? r : r.translated(page->mapTo(this, QPoint(0, 0)));
}

void SettingsDialog::clearTooltip()
{
    setTooltip(QString(), QRect(), {});
}

void SettingsDialog::setTooltip(const QString& text, const QRect& anchor, const settingsids::Element& element)
{
    m_tipText = text;
    m_tipAnchor = anchor;
    m_tipElement = element;
    m_tipLayer->update();
}

// ---- lifecycle ------------------------------------------------------------------------------------------

void SettingsDialog::accept()
{
    m_edited.customTitle = titleEditor()->text().trimmed();
    m_edited.summonHotkey = m_edited.summonHotkey.trimmed();
    if (m_main) {
        takePanelChanges();
        editedfields::writeEditedFields(m_base, m_edited, *m_main);
    }
    QDialog::accept();
}

void SettingsDialog::reject()
{
    if (m_main) {
        if (m_main->language != Lang::language()) {
            Lang::setLanguage(m_main->language);
            Lang::notifyChanged();
        }
        keepThroughCancel();
        if (m_actions)
            m_actions->previewSettings(*m_main);
    }
    QDialog::reject();
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    applyEditorStyles();
    setFocus(Qt::OtherFocusReason);
    m_hovered = {};
    m_pressed = {};
    currentPageObject()->clearPointer();
    if (mouseGrabber() == this)
        releaseMouse();
    relayout();
    QDialog::showEvent(event);
}

void SettingsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_area->setGeometry(pageAreaRect(size()));
    m_tipLayer->setGeometry(rect());
    // Sized again for another screen while it is open: the rows, the scroll range and the buttons follow.
    if (isVisible())
        relayout();
}

void SettingsDialog::leaveEvent(QEvent* event)
{
    m_closeHovered = false;
    m_hovered = {};
    m_pressed = {};
    clearTooltip();
    update();
    QDialog::leaveEvent(event);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- pointer --------------------------------------------------------------------------------------------

void SettingsDialog::wheelEvent(QWheelEvent* event)
{
    QCoreApplication::sendEvent(m_area->verticalScrollBar(), event);
}

void SettingsDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    m_closeHovered = closeRect().contains(pos);
    const settingsids::Element hovered = frameAt(pos);
    if (hovered != m_hovered || m_closeHovered) {
        m_hovered = hovered;
        update();
    }
}
