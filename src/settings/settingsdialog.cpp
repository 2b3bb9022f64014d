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

// The page area in window coordinates: right of the navigation, between the page title and the footer, left of the
// scroll bar.
QRect contentArea(const QSize& dialog)
{
    return QRect(QPoint(160, 58), QPoint(dialog.width() - 21, dialog.height() - 63));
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
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("settingsPageArea"));
    m_content->setGeometry(contentArea(size()));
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
    delete m_content;
    m_content = nullptr;
    m_pages.fill(nullptr);
}

void SettingsDialog::makePages()
{
    for (const SettingsPageEntry& entry : settingspagetable::entries()) {
        SettingsPage* page = entry.make({*this, m_groups, m_content});
        page->hide();
        page->resize(width(), page->height());
        connect(page, &SettingsPage::laidOut, this, [this, page] {
            if (page == currentPageObject())
                placePage();
        });
        connect(page, &SettingsPage::tipChanged, this, [this, page](const QString& text, const QRect& anchor) {
            if (page != currentPageObject())
                return;
            setTooltip(text, anchor.isNull() ? QRect() : anchor.translated(page->mapTo(this, QPoint(0, 0))),
                       text.isEmpty() ? -1 : page->hoveredId());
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
    m_page = page;
    m_scroll = 0;
    clearTooltip();
    for (SettingsPage* other : m_pages)
        if (other != currentPageObject())
            other->hide();
    currentPageObject()->show();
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
    m_hoveredId = -1;
    m_pressedId = -1;
    if (m_draggingThumb && mouseGrabber() == this)
        releaseMouse();
    m_draggingThumb = false;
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
    const int maxScroll = settingskit::maxScrollOf(page->contentHeight(), height());
    m_scroll = maxScroll <= 0 ? 0 : std::clamp(m_scroll, 0, maxScroll);
    page->move(-m_content->x(), -m_content->y() - m_scroll);
    page->scrolled();
    m_scrollBar = settingskit::scrollBarGeometry(settingspagetable::entryOf(m_page).scrollBar, width(), height(),
                                                 page->contentHeight(), m_scroll);
    update();
}

void SettingsDialog::scrollTo(int offset)
{
    m_scroll = offset;
    placePage();
}

void SettingsDialog::applyEditorStyles()
{
    const settingspages::EditorStyle style = settingspages::editorStyle();
    for (SettingsPage* page : m_pages)
        page->styleEditors(style);
}

int SettingsDialog::maxScroll() const
{
    return settingskit::maxScrollOf(contentBottom(), height());
}

int SettingsDialog::contentBottom() const
{
    return currentPageObject()->contentHeight();
}

int SettingsDialog::hoveredId() const
{
    return m_hoveredId >= 0 ? m_hoveredId : currentPageObject()->hoveredId();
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

QRect SettingsDialog::footerRect(int id) const
{
    const int h = height();
    const int w = width();
    switch (id) {
    case settingsids::RestoreDefaults: {
        // As wide as a longer translation of its text needs.
        const int textWidth = settingskit::settingsFont13Metrics().horizontalAdvance(Lang::tr("恢复默认"));
        return QRect(QPoint(20, h - 54), QPoint(std::max(137, 20 + textWidth + 24), h - 21));
    }
    case settingsids::CancelButton:
        return QRect(QPoint(w - 252, h - 54), QPoint(w - 143, h - 21));
    case settingsids::OkButton:
        return QRect(QPoint(w - 130, h - 54), QPoint(w - 21, h - 21));
    default:
        return {};
    }
}

QRect SettingsDialog::hitRectInWindow(int id) const
{
    if (settingsids::isFooterButton(id))
        return footerRect(id);
    if (id == settingsids::CloseCross)
        return closeRect();
    const settingsids::Decoded nav = settingsids::decodeFrame(id);
    if (nav.target == settingsids::Target::Nav) {
        const QList<settingspageid::Page> pages = settingspagetable::navigation();
        const int item = int(pages.indexOf(settingspageid::Page(nav.row)));
        return item >= 0 ? navRect(item) : QRect();
    }
    const SettingsPage* page = currentPageObject();
    const QRect r = page->elementRect(id);
    return r.isNull() ? r : r.translated(page->mapTo(this, QPoint(0, 0)));
}

void SettingsDialog::clearTooltip()
{
    setTooltip(QString(), QRect(), -1);
}

void SettingsDialog::setTooltip(const QString& text, const QRect& anchor, int id)
{
    m_tipText = text;
    m_tipAnchor = anchor;
    m_tipId = id;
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
    m_draggingThumb = false;
    m_hoveredId = -1;
    m_pressedId = -1;
    currentPageObject()->clearPointer();
    if (mouseGrabber() == this)
        releaseMouse();
    relayout();
    QDialog::showEvent(event);
}

void SettingsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_content->setGeometry(contentArea(size()));
    m_tipLayer->setGeometry(rect());
    // Sized again for another screen while it is open: the rows, the scroll range and the buttons follow.
    if (isVisible())
        relayout();
}

void SettingsDialog::leaveEvent(QEvent* event)
{
    m_closeHovered = false;
    m_hoveredId = -1;
    if (!m_draggingThumb)
        m_pressedId = -1;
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
    const int d = event->angleDelta().y();
    const int maxScroll = this->maxScroll();
    if (maxScroll <= 0 || d == 0)
        return;
    const int sign = d > 0 ? 1 : -1;
    const int steps = std::abs(d) < 240 ? sign : sign * (std::abs(d) / 120);
    if (!m_draggingThumb)
        m_pressedId = -1;
    scrollTo(std::clamp(m_scroll - steps * 44, 0, maxScroll));
    clearTooltip();
    update();
    event->accept();
}

void SettingsDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int h = height();
    if (m_draggingThumb) {
        const int content = std::max(1, contentBottom());
        const int maxScroll = settingskit::maxScrollOf(contentBottom(), h);
        if (maxScroll > 0) {
            const int thumb = std::max(28, int(std::lround(double(h - 120) * (h - 120) / content)));
            const double moved = double(pos.y() - m_dragStartY) * maxScroll / std::max(1, h - thumb - 120);
            scrollTo(std::clamp(m_dragStartScroll + int(std::lround(moved)), 0, maxScroll));
        }
        update();
        return;
    }
    m_closeHovered = closeRect().contains(pos);
    const int hovered = frameIdAt(pos);
    if (hovered != m_hoveredId || m_closeHovered) {
        m_hoveredId = hovered;
        update();
    }
}
