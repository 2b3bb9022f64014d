// The window's appearance: applying the visual settings, the two orientations, the layout of the children and
// the window's own painting with its backgrounds, and dropping a bar button onto the window.

#include "mainwindow/windowlookcontroller.h"

#include "mainwindow/borderframe.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/windowbackground.h"
#include "model/buttonlayout.h"
#include "panel/bottombar.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/userpicture.h"
#include "ui/windowcorners.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDebug>
#include <QDropEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStrip = 28; // height of the title strip and of the bottom strip
constexpr int kSidebarWidth = 172;
constexpr int kStripHeight = 40; // the group strip when the groups run horizontally

// The program's icon the user chose: shown by the window and the tray at up to 256 px.
QPixmap loadPixmap(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    userpicture::Request request;
    request.bound = QSize(256, 256);
    QString why;
    const userpicture::Result read = userpicture::read(path, request, &why);
    if (read.outcome != userpicture::Outcome::Decoded)
        qWarning().noquote() << "[appearance] program icon not shown:" << path << why;
    return QPixmap::fromImage(read.image);
}

// The groups keep their width beside the grid and their height above it, and take what the window gives the
// other way.
class GroupsItem final : public QWidgetItem
{
public:
    explicit GroupsItem(Sidebar* sidebar) : QWidgetItem(sidebar), m_sidebar(sidebar) {}

    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        return m_sidebar->isHorizontal() ? QSize(0, kStripHeight) : QSize(kSidebarWidth, 0);
    }
    QSize maximumSize() const override
    {
        return m_sidebar->isHorizontal() ? QSize(QWIDGETSIZE_MAX, kStripHeight) : QSize(kSidebarWidth, QWIDGETSIZE_MAX);
    }
    Qt::Orientations expandingDirections() const override
    {
        return m_sidebar->isHorizontal() ? Qt::Horizontal : Qt::Vertical;
    }

private:
    Sidebar* m_sidebar;
};

// The window's box, top to bottom: the title strip (the title bar at its right end), the groups with the grid,
// the bottom strip. The groups and the grid lie beside each other or the groups above, as the sidebar's own mode
// says when the box is laid out (a live preview of the settings switches the sidebar before the record changes).
// The window shrunk to its docked strip lays nothing out: its children keep their places, so it comes back
// exactly as it went.
class WindowBox final : public QVBoxLayout
{
public:
    WindowBox(Sidebar* sidebar, std::function<bool()> held) : m_sidebar(sidebar), m_held(std::move(held)) {}

    void place(TitleBarActions* titleBar, IconGrid* grid, BottomBar* bottomBar)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
        // The window's size is its own (and the docked strip's), never the sum of its children's.
        setSizeConstraint(QLayout::SetNoConstraint);
        auto* title = new QHBoxLayout;
        title->setContentsMargins(0, 0, 0, 0);
        title->setSpacing(0);
        title->addSpacerItem(new QSpacerItem(0, kStrip, QSizePolicy::Expanding, QSizePolicy::Fixed));
        title->addWidget(titleBar);
        addLayout(title);
        m_body = new QBoxLayout(bodyDirection());
        m_body->setContentsMargins(0, 0, 0, 0);
        m_body->setSpacing(0);
        m_body->addItem(new GroupsItem(m_sidebar));
        m_body->addWidget(grid, 1);
        addLayout(m_body, 1);
        addWidget(bottomBar);
    }

    void setGeometry(const QRect& rect) override
    {
        if (m_held())
            return;
        if (m_body->direction() != bodyDirection()) {
            m_body->setDirection(bodyDirection());
            invalidate();
        }
        QVBoxLayout::setGeometry(rect);
    }

private:
    QBoxLayout::Direction bodyDirection() const
    {
        return m_sidebar->isHorizontal() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    }

    Sidebar* m_sidebar;
    std::function<bool()> m_held;
    QBoxLayout* m_body = nullptr;
};

} // namespace

WindowLookController::WindowLookController(Host host, QObject* parent) : QObject(parent), m_host(std::move(host))
{
    // The corners follow the compositor; the pictures follow the ratio of the screen the window is on.
    connect(&CompositingSignals::instance(), &CompositingSignals::changed, this,
            &WindowLookController::applyCornerRadius);
    if (QWindow* handle = m_host.window->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &WindowLookController::onScreenChanged);
    connect(m_host.background, &WindowBackground::ratioRefreshDue, this, &WindowLookController::runRatioRefresh);
    // A bar button dragged out of its bar and dropped on the window's strips.
    m_host.window->installEventFilter(this);
}

// ---- applying settings ----------------------------------------------------------------------------------

void WindowLookController::applyCornerRadius()
{
    // The chosen radius while a compositor shows the rounded corners, square corners without one.
    const int radius = windowcorners::windowCornerRadius(m_host.window, m_look.radius);
    if (Sidebar* sidebar = m_host.sidebar())
        sidebar->setCornerRadius(radius);
    if (IconGrid* grid = m_host.grid())
        grid->setCornerRadius(radius);
    if (BottomBar* bottomBar = m_host.bottomBar())
        bottomBar->setCornerRadius(radius);
    if (BorderFrame* borderFrame = m_host.borderFrame())
        borderFrame->setCornerRadius(radius);
    m_host.window->update();
}

void WindowLookController::applyAppearance(const AppSettings& s)
{
    QWidget* window = m_host.window;
    WindowBackground* background = m_host.background;

    // Palette and corner radius.
    theme::setDarkTheme(s.darkTheme);
    m_look.radius = std::clamp(s.cornerRadius, 0, 24);
    theme::setThemeCornerRadius(m_look.radius);
    applyCornerRadius();

    applyBarButtons(s);
    layoutChildren();
    applyCornerRadius();
    applyWindowOpacity(s);
    applyProgramIcons(s);

    const WindowAppearance::Background chosen =
        WindowAppearance::chooseBackground(s, m_portrait, m_look.nearlyInvisible);
    background->setOpacity(chosen.opacity);
    background->apply(chosen.path);

    m_look.titleText = s.customTitle.isEmpty() ? Lang::tr("青岚舟面板") : s.customTitle;
    m_look.showTitle = s.showTitle;
    background->setShowLogo(s.showLogo);

    const WindowAppearance::Extras extras = applyColours(s);

    // Sidebar and grid.
    if (Sidebar* sidebar = m_host.sidebar())
        sidebar->setHorizontal(m_portrait || s.horizontalGroups);
    layoutChildren();
    if (IconGrid* grid = m_host.grid()) {
        grid->setIconSize(m_portrait ? s.iconSizePortrait : s.iconSize);
        grid->setShowNames(s.showItemNames);
        grid->setSingleClickOpen(s.singleClickOpen);
    }
    m_host.setFloatsSingleClick(s.singleClickOpen);
    if (Sidebar* sidebar = m_host.sidebar())
        sidebar->setShowNewGroupButton(s.showNewGroupBtn);

    // Border, window title and tray tooltip.
    m_look.border = extras.border;
    if (BorderFrame* borderFrame = m_host.borderFrame())
        borderFrame->setBorderColor(m_look.border);
    if (window->windowTitle() != m_look.titleText)
        window->setWindowTitle(m_look.titleText);
    emit titleShown(m_look.titleText);

    background->refreshScaled();
    refreshTheme();
}

void WindowLookController::applyBarButtons(const AppSettings& s)
{
    TitleBarActions* titleBar = m_host.titleBar();
    BottomBar* bottomBar = m_host.bottomBar();
    UiBtnBar::Flags visible{};
    UiBtnBar::Paths icons, hover, active, night;
    for (int i = 0; i < UiBtn::kCount; ++i) {
        visible[i] = s.btnVisible[i];
        icons[i] = s.btnIcons[i];
        hover[i] = s.btnIconsHover[i];
        active[i] = s.btnIconsActive[i];
        night[i] = s.btnIconsNight[i];
    }
    titleBar->setButtonLayout(s.btnLayoutTitle, visible, icons);
    bottomBar->setButtonLayout(s.btnLayoutBottom, visible, icons);
    titleBar->setButtonIcons(hover, active, night);
    bottomBar->setButtonIcons(hover, active, night);
    titleBar->setButtonActive(UiBtn::Obfuscate, s.obfuscateEnabled);
    bottomBar->setButtonActive(UiBtn::Obfuscate, s.obfuscateEnabled);
    titleBar->setButtonActive(UiBtn::Orientation, m_portrait);
    bottomBar->setButtonActive(UiBtn::Orientation, m_portrait);
    titleBar->setButtonActive(UiBtn::Pin, m_host.pinned());
}

void WindowLookController::applyProgramIcons(const AppSettings& s)
{
    if (m_host.background->setCustomLogo(s.customLogoPath))
        emit programIconChanged();
    if (s.appIconPath != m_look.appIconPath) {
        m_look.appIconPath = s.appIconPath;
        m_look.appIcon = loadPixmap(s.appIconPath);
        emit programIconChanged();
    }
}

WindowAppearance::Extras WindowLookController::applyColours(const AppSettings& s)
{
    const WindowAppearance::Opacity opacity = WindowAppearance::opacityFor(s.opacity, s.clickThroughAtZero);
    const bool backgroundInForce = m_host.background->inForce();
    const WindowAppearance::Extras extras = WindowAppearance::applyThemeColors(s, backgroundInForce, opacity);
    QFont appFont = QApplication::font();
    if (appFont.family() != theme::uiFontFamily()) {
        appFont.setFamily(theme::uiFontFamily());
        QApplication::setFont(appFont);
    }
    if (IconGrid* grid = m_host.grid())
        grid->setHoverStyle(s.hoverMode, extras.hover, std::clamp(s.hoverOpacity, 0, 100));
    return extras;
}

void WindowLookController::applyWindowOpacity(const AppSettings& s)
{
    const WindowAppearance::Opacity o = WindowAppearance::opacityFor(s.opacity, s.clickThroughAtZero);
    m_look.alpha = o.alpha;
    m_look.nearlyInvisible = o.nearlyInvisible;
    m_host.window->setWindowOpacity(o.windowOpacity);
    if (o.clickThrough != m_look.clickThrough) {
        m_look.clickThrough = o.clickThrough;
        // Set on the native window, so a shown window is not hidden and created again.
        if (QWindow* handle = m_host.window->windowHandle())
            handle->setFlag(Qt::WindowTransparentForInput, m_look.clickThrough);
    }
}

void WindowLookController::refreshTheme()
{
    m_host.window->update();
    if (TitleBarActions* titleBar = m_host.titleBar())
        titleBar->update();
    if (IconGrid* grid = m_host.grid())
        grid->update();
    if (Sidebar* sidebar = m_host.sidebar())
        sidebar->update();
    if (BorderFrame* borderFrame = m_host.borderFrame())
        borderFrame->update();
}

// ---- orientation and layout -----------------------------------------------------------------------------

void WindowLookController::toggleOrientation()
{
    QWidget* window = m_host.window;
    const AppSettings& settings = *m_host.settings;
    TitleBarActions* titleBar = m_host.titleBar();
    BottomBar* bottomBar = m_host.bottomBar();
    Sidebar* sidebar = m_host.sidebar();
    IconGrid* grid = m_host.grid();

    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect avail = primary ? primary->availableGeometry() : QRect(0, 0, 1920, 1080);
    EdgeDock* dock = m_host.edgeDock();
    if (dock && (dock->dockEdge() != EdgeDock::NotDocked || dock->isRevealed()))
        dock->undock(false);

    QRect current = window->geometry();
    if (!WindowAppearance::keepsPosition(current, avail)) {
        current.moveCenter(avail.center());
        window->move(current.topLeft());
    }

    m_portrait = !m_portrait;
    titleBar->setButtonActive(UiBtn::Orientation, m_portrait);
    bottomBar->setButtonActive(UiBtn::Orientation, m_portrait);

    if (m_portrait) {
        m_landscapeGeometry = current;
        QScreen* own = window->screen() ? window->screen() : primary;
        const WindowAppearance::PortraitGeometry g =
            WindowAppearance::portraitGeometry(current, own ? own->availableGeometry() : QRect());
        window->setMinimumSize(300, g.minimumHeight);
        if (sidebar)
            sidebar->setHorizontal(true);
        if (grid) {
            grid->setColumns(4);
            grid->setIconSize(settings.iconSizePortrait);
        }
        window->setGeometry(g.rect);
    } else {
        if (grid) {
            grid->setColumns(0);
            grid->setIconSize(settings.iconSize);
        }
        if (sidebar)
            sidebar->setHorizontal(settings.horizontalGroups);
        window->setMinimumSize(primary ? QSize(std::min(avail.width(), 680), std::min(avail.height(), 460))
                                       : QSize(680, 460));
        QRect target = m_landscapeGeometry.isValid() ? m_landscapeGeometry : current;
        const QList<QScreen*> screens = QGuiApplication::screens();
        const bool onScreen = std::any_of(screens.cbegin(), screens.cend(), [&target](const QScreen* s) {
            return s->availableGeometry().intersects(target);
        });
        if (!onScreen) {
            QScreen* under = QGuiApplication::screenAt(QCursor::pos());
            if (!under)
                under = primary;
            target.moveCenter(under ? under->availableGeometry().center() : QPoint(959, 539));
        }
        window->setGeometry(target);
    }
    applyAppearance(settings);
    layoutChildren();
    window->update();
}

void WindowLookController::layoutChildren()
{
    QWidget* window = m_host.window;
    const int w = window->width();
    const int h = window->height();
    if (BorderFrame* borderFrame = m_host.borderFrame()) {
        borderFrame->setGeometry(0, 0, w, h);
        borderFrame->raise();
        // The frame lies above the lock screen too: its line under the title strip stays out of sight while
        // the lock covers the window, and comes back once it is gone.
        const bool locked = m_host.lockCovers();
        borderFrame->setDividerY(locked ? -100 : kStrip);
    }
    m_host.placeSearch(w);
    // The strips and the groups with the grid are the window's layout, made once they all exist; the frame and
    // the search panel lie over them.
    IconGrid* grid = m_host.grid();
    if (!window->layout()) {
        TitleBarActions* titleBar = m_host.titleBar();
        BottomBar* bottomBar = m_host.bottomBar();
        Sidebar* sidebar = m_host.sidebar();
        if (!titleBar || !bottomBar || !sidebar || !grid)
            return;
        auto* box = new WindowBox(sidebar, [edgeDock = m_host.edgeDock] {
            const EdgeDock* dock = edgeDock ? edgeDock() : nullptr;
            return dock && dock->isCollapsed();
        });
        box->place(titleBar, grid, bottomBar);
        window->setLayout(box);
    }
    // Now, not when the event loop comes round: a hidden window has no resize event to wait for, and what
    // follows (the grid's own layout) reads the places.
    window->layout()->invalidate();
    window->layout()->activate();
    grid->relayout();
}

// ---- device pixel ratio ---------------------------------------------------------------------------------

void WindowLookController::onScreenChanged()
{
    // The ratio may also change on the same screen when its resolution settings change.
    if (QWindow* handle = m_host.window->windowHandle()) {
        if (QScreen* s = handle->screen()) {
            connect(s, &QScreen::logicalDotsPerInchChanged, this, &WindowLookController::onScreenChanged,
                    Qt::UniqueConnection);
            connect(s, &QScreen::physicalDotsPerInchChanged, this, &WindowLookController::onScreenChanged,
                    Qt::UniqueConnection);
        }
    }
    noteDevicePixelRatio(m_host.window->devicePixelRatioF());
}

void WindowLookController::noteDevicePixelRatio(qreal ratio)
{
    if (!m_host.background->noteRatio(ratio))
        return;
    // The icon cache holds images made for the old ratio: empty it and ask for every icon again, or the
    // grid would stay without icons.
    emit ratioChanged();
    m_host.window->update();
    if (m_host.constructed())
        m_host.background->scheduleRatioRefresh();
}

void WindowLookController::runRatioRefresh()
{
    applyAppearance(*m_host.settings);
    IconGrid* grid = m_host.grid();
    if (grid) {
        grid->clearCaches();
        grid->relayout();
        grid->update();
    }
    if (Sidebar* sidebar = m_host.sidebar())
        sidebar->update();
    emit ratioRefreshed();
}

// ---- painting -------------------------------------------------------------------------------------------

void WindowLookController::paint()
{
    QWidget* window = m_host.window;
    WindowBackground* background = m_host.background;
    background->takeBuiltInLogo(); // the logo is in the first frame
    const Theme& theme = theme::currentTheme();
    const int w = window->width();
    const int h = window->height();
    QPainter p(window);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath outline;
    const int radius = windowcorners::windowCornerRadius(window, m_look.radius);
    outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);

    p.save();
    p.setClipPath(outline);
    background->paintPicture(p);

    // Colour layers. A translucent bar colour is never laid over the middle colour, so each strip shows
    // exactly the colour chosen for it.
    const QColor title = theme.titleBarBackground;
    const QColor bottom = theme.bottomBarBackground;
    const bool titleOpaque = title.alpha() == 255;
    const bool bottomOpaque = bottom.alpha() == 255;
    const QRect titleStrip(0, 0, w, kStrip);
    const QRect bottomStrip(0, h - kStrip, w, kStrip);
    if (titleOpaque && bottomOpaque) {
        p.fillRect(window->rect(), theme.midBackground);
    } else {
        const int top = titleOpaque ? 0 : kStrip;
        const int last = bottomOpaque ? h - 1 : h - kStrip - 1;
        if (last >= top)
            p.fillRect(QRect(0, top, w, last - top + 1), theme.midBackground);
        if (titleOpaque && !bottomOpaque)
            p.fillRect(titleStrip, theme.windowBackground);
        if (bottomOpaque && !titleOpaque)
            p.fillRect(bottomStrip, theme.windowBackground);
    }
    p.fillRect(titleStrip, title);
    p.restore();

    // Logo, kept in proportion inside its square.
    background->paintLogo(p);

    // Title.
    if (m_look.showTitle) {
        QFont font(theme::uiFontFamily());
        font.setPixelSize(13);
        font.setWeight(QFont::Normal);
        p.setFont(font);
        p.setPen(theme.titleBarForeground);
        TitleBarActions* titleBar = m_host.titleBar();
        const int actions = titleBar ? titleBar->width() : 0;
        const bool logo = background->showLogo();
        const int available = std::max(0, w - actions - 47 + (logo ? 0 : 31));
        const QString text = p.fontMetrics().elidedText(m_look.titleText, Qt::ElideRight, available);
        p.drawText(QRect(logo ? 39 : 8, 6, available, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // Border.
    QPen pen(m_look.border.isValid() ? m_look.border : theme.border, 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

// ---- dropping a bar button on the window ----------------------------------------------------------------

namespace {

// A button payload over the title strip or the bottom strip is taken; anything else is left alone.
void acceptButtonDrag(QDragMoveEvent* event, int height)
{
    const int y = int(std::lround(event->position().y()));
    if (uibtndrag::hasUiBtnPayload(event->mimeData()) && (y < kStrip || y >= height - kStrip))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace

bool WindowLookController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_host.window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        if (m_host.locked())
            event->ignore();
        else
            acceptButtonDrag(static_cast<QDragEnterEvent*>(event), m_host.window->height());
        return true;
    case QEvent::DragMove:
        acceptButtonDrag(static_cast<QDragMoveEvent*>(event), m_host.window->height());
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void WindowLookController::dropEvent(QDropEvent* event)
{
    if (m_host.locked()) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int y = int(std::lround(event->position().y()));
    UiBtnBar* bar = nullptr;
    int zone = UiBtn::kZoneTitle;
    if (y < kStrip) {
        bar = m_host.titleBar();
    } else if (y >= m_host.window->height() - kStrip) {
        bar = m_host.bottomBar();
        zone = UiBtn::kZoneBottom;
    }
    if (!bar || bar->geometry().contains(pos)) {
        event->ignore();
        return;
    }
    const int ub = uibtndrag::readUiBtnPayload(event->mimeData());
    if (!UiBtn::isValid(ub)) {
        event->ignore();
        return;
    }
    const int index = bar->dropIndexAt(bar->mapFrom(m_host.window, pos));
    event->acceptProposedAction();
    moveUiButton(ub, zone, index);
}

void WindowLookController::moveUiButton(int ub, int toArea, int insertIndex)
{
    if (!UiBtn::isValid(ub))
        return;
    AppSettings& settings = *m_host.settings;
    QList<int>& title = settings.btnLayoutTitle;
    QList<int>& bottom = settings.btnLayoutBottom;
    QList<int>* from = title.contains(ub) ? &title : bottom.contains(ub) ? &bottom : nullptr;
    if (!from)
        return;
    QList<int>* to = toArea == UiBtn::kZoneBottom ? &bottom : &title;
    // The bars count only the buttons they show; hidden ones still hold their place in the list.
    // Clamped before the removal, so a drop past the last button of its own bar lands at the end.
    int index = WindowAppearance::listIndexForShown(*to, settings.btnVisible, std::max(0, insertIndex));
    index = std::clamp(index, 0, int(to->size()));
    const int removedAt = int(from->indexOf(ub));
    from->removeAt(removedAt);
    if (to == from && removedAt < index)
        --index;
    to->insert(index, ub);
    buttonlayout::normalizeButtonLayouts(title, bottom);
    m_host.saveSettings();
    applyAppearance(settings);
    emit buttonsMoved();
}

// ---- language -------------------------------------------------------------------------------------------

void WindowLookController::retranslate()
{
    QWidget* window = m_host.window;
    // The painted title strip shows the same name; a live switch must not leave it in the old language.
    const AppSettings& settings = *m_host.settings;
    m_look.titleText = settings.customTitle.isEmpty() ? Lang::tr("青岚舟面板") : settings.customTitle;
    window->setWindowTitle(m_look.titleText);
    emit titleShown(window->windowTitle());
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* w : children)
        w->update();
    window->update();
}
