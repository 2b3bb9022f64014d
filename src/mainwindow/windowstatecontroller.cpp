#include "mainwindow/windowstatecontroller.h"

#include "mainwindow/edgedock.h"
#include "mainwindow/firstpaintsteps.h"
#include "mainwindow/framedrag.h"
#include "mainwindow/summonhotkey.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/framewatch.h"
#include "platform/inputactivity.h"
#include "platform/pointerstate.h"
#include "platform/windowhints.h"
#include "ui/appsettings.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

WindowStateController::WindowStateController(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_firstPaint(new FirstPaintSteps(this))
{
}

void WindowStateController::setup()
{
    QWidget* window = m_host.window;
    EdgeDock::Host host;
    host.geometry = [window] { return window->geometry(); };
    host.setGeometry = [window](const QRect& r) { window->setGeometry(r); };
    host.setTaskbarButtonVisible = [window](bool visible) {
        ktr::platform::setSkipTaskbar(window->windowHandle(), !visible);
    };
    host.setTopmost = [window](bool on) { ktr::platform::setKeepAbove(window->windowHandle(), on); };
    host.isPinned = [this] { return m_pinned; };
    host.modalOpen = [] { return QApplication::activeModalWidget() != nullptr; };
    host.isVisible = [window] { return window->isVisible(); };
    host.isMinimized = [window] { return window->isMinimized(); };
    host.unminimize = [window] { window->setWindowState(window->windowState() & ~Qt::WindowMinimized); };
    host.activate = [window] {
        window->show();
        window->raise();
        window->activateWindow();
    };
    // Hidden at its edge the window is only as large as the strip it shows; its children keep their places
    // meanwhile (the window's resizeEvent leaves them), so it comes back exactly as it went.
    host.setCollapsed = [window, minimum = std::make_shared<QSize>()](bool on) {
        if (on) {
            *minimum = window->minimumSize();
            window->setMinimumSize(1, 1);
        } else {
            window->setMinimumSize(*minimum);
        }
        // While it is a strip it is a dock: a window manager keeps a part of a normal window on screen
        // (xfwm4 pulls even a 1 px window some 30 px in), a dock stays where it asks to be.
        ktr::platform::setDockType(window->windowHandle(), on);
    };
    // Maximised, tiled (metacity and marco tile a side as a vertical maximise, i3 says nothing of it there) or full
    // screen: the window manager's size, not the panel's.
    host.sizeImposed = [this, window] {
        if (m_tilingPending || m_tiling != ktr::platform::WindowTiling::NotTiled)
            return true;
        if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            return true;
        const QStringList states = ktr::platform::windowStateHints(window->windowHandle());
        return states.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) ||
               states.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ")) ||
               states.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN"));
    };
    // Its settings dialog over it, which may reach beyond it (a larger panel on a smaller monitor): the pointer on
    // its way to the dialog's OK leaves the window, and a docked panel would slide into its edge just before the
    // OK that switches docking off brings it out again. Its gear menu is no such dialog: it goes with the panel.
    host.ownDialogAt = [window](const QPoint& p) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [&](const QWidget* w) {
            return w != window && w->isVisible() && w->windowType() == Qt::Dialog && w->parentWidget() &&
                   w->parentWidget()->window() == window && w->frameGeometry().contains(p);
        });
    };
    host.undocked = [this] { manageAnewAfterDock(); };
    m_dock = new EdgeDock(std::move(host), ktr::platform::PointerState::system(), ktr::platform::Clock::system(), this);
    m_dock->pollTimer()->setObjectName(QStringLiteral("dockPollTimer"));
    // On X11 the pointer's raw events drive the dock, so a resting pointer wakes nothing; the poll stays
    // where they can't be had.
    // (The offscreen platform may open the X display for GL too: only a window on X itself is driven so.)
    // Opening the raw-input connection costs the start a few milliseconds: it waits for the first frame
    // (the dock's poll is not due before then either).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_firstPaint->add([this] { m_dock->useRawInput(ktr::platform::InputActivity::system()); });
    refreshDockScreens();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) { watchScreen(screen); });

    m_dock->windowResized();
    window->installEventFilter(this);
    // The window manager carrying the window (Alt and a drag) moves its frame at every step, and tells the window
    // only when the move is over.
    ktr::platform::watchFrameMoves(window->windowHandle(), this, [this] { Q_EMIT moved(); });

    // The end of a move (or resize) of the frame is where docking is decided, on the place the drag gave the
    // window: the widget's geometry follows the server's reports and may still be a step behind.
    m_frameDrag = new FrameDrag(ktr::platform::PointerState::system(), this);
    m_frameDrag->setGeometryCalls([window] { return window->geometry(); },
                                  [window](const QRect& r) { window->setGeometry(r); });
    connect(m_frameDrag, &FrameDrag::sizeMoveFinished, this, [this](const QRect& placed) {
        m_dock->moveFinished(placed);
        if (std::exchange(m_anewAfterDrag, false) && m_dock->dockEdge() == EdgeDock::NotDocked)
            manageAnewAfterDock();
    });
    // Borders win over the children lying on them, as they do on a window with a system frame: the window
    // looks at every press first.
    qApp->installEventFilter(window);

    m_summonHotkey = new SummonHotkey(m_host.toast, this);
    connect(m_summonHotkey, &SummonHotkey::summonRequested, this, &WindowStateController::summonWindow);
}

bool WindowStateController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_host.window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        noteTiling();
        if (m_dock)
            m_dock->windowResized();
        break;
    case QEvent::Move:
        Q_EMIT moved();
        // Sliding into its edge: the first step of the slide is where it goes out of sight.
        if (m_dock && m_dock->dockEdge() != EdgeDock::NotDocked && !m_dock->isRevealed())
            Q_EMIT leftSight();
        break;
    case QEvent::Hide:
        // An answer on its way was asked of a window manager that held the window: what it says of one it has let go
        // of (not tiled, as it holds it no more) is no word on the size the window has.
        ++m_tilingRun;
        Q_EMIT leftSight();
        break;
    case QEvent::WindowStateChange:
        if (m_host.window->windowState() & Qt::WindowMinimized)
            Q_EMIT leftSight();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowStateController::noteTiling()
{
    // A question asked before about another size is answered for it, not for this one.
    ++m_tilingRun;
    // A hidden window has the size the program gave it: no window manager holds it.
    if (!m_host.window->windowHandle() || !m_host.window->isVisible()) {
        m_tiling = ktr::platform::WindowTiling::NotTiled;
        m_tilingPending = false;
        return;
    }
    m_tilingPending = true;
    // One question at a time: one out now is followed by a new one when it is answered.
    if (!m_tilingAsking)
        askTiling();
}

void WindowStateController::askTiling()
{
    const quint64 run = m_tilingRun;
    const ktr::platform::TilingAnswered answered =
        [this, run](ktr::platform::WindowTiling tiling, const QString& error) { tilingAnswered(run, tiling, error); };
    // Told only while this lives (the window's part), never after.
    const std::optional<ktr::platform::WindowTiling> now =
        m_host.askTiling ? m_host.askTiling(m_host.window->windowHandle(), this, answered)
                         : ktr::platform::askWindowTiling(m_host.window->windowHandle(), this, answered);
    if (now) {
        m_tiling = *now;
        m_tilingPending = false;
        return;
    }
    m_tilingAsking = true;
}

void WindowStateController::tilingAnswered(quint64 run, ktr::platform::WindowTiling tiling, const QString& error)
{
    m_tilingAsking = false;
    if (run != m_tilingRun) {
        // Asked for a size the window has no more, or before it was hidden: asked again for the window as it is now.
        if (m_tilingPending && m_host.window->isVisible())
            askTiling();
        return;
    }
    m_tilingPending = false;
    const ktr::platform::WindowTiling before = std::exchange(m_tiling, tiling);
    if (tiling == ktr::platform::WindowTiling::Unknown && before != tiling)
        qWarning().noquote() << "[window] sizes are not kept as the panel's own while it can't be told whether the "
                                "window manager tiles the window:"
                             << error;
    // The size the window changed to is its own after all: remembered now, as it is when no answer is awaited.
    if (tiling == ktr::platform::WindowTiling::NotTiled && m_dock)
        m_dock->windowResized();
}

void WindowStateController::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
}

void WindowStateController::refreshDockScreens()
{
    if (!m_dock)
        return;
    QList<QRect> available;
    QList<QRect> whole;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    for (QScreen* screen : screens) {
        available.append(screen->availableGeometry());
        whole.append(screen->geometry());
    }
    m_dock->setScreens(available, std::max(primary, 0), whole);
}

// ---- docking ---------------------------------------------------------------------------------------------

void WindowStateController::applyDockSettings()
{
    if (!m_dock)
        return;
    const AppSettings& s = *m_host.settings;
    m_dock->setSettings(s.edgeSnap, s.snapRevealPx, s.revealMethod);
    if (!s.edgeSnap)
        m_dock->leaveOutWhole();
    m_dock->updateDockPollTimer();
}

void WindowStateController::snapToDockEdge()
{
    if (m_dock)
        m_dock->snapToDockEdge();
}

bool WindowStateController::dockRevealedAndSummoned() const
{
    return m_dock && m_dock->dockEdge() != EdgeDock::NotDocked && m_dock->isRevealed() && m_dock->isSummoned();
}

void WindowStateController::fitToScreen()
{
    if (!m_dock || !QGuiApplication::primaryScreen())
        return;
    refreshDockScreens();
    const QSize before = m_dock->windowSize();
    m_dock->fitToScreen();
    Q_EMIT screenFitted(before);
}

// The window manager takes the window on anew as the normal window it is again, with the taskbar button and the
// keep-above it has now (a window manager drops them with the window it lets go of).
void WindowStateController::manageAnewAfterDock()
{
    // Not while the hand still carries it off the edge: it is taken on anew where the drag lets it go.
    if (m_frameDrag && m_frameDrag->isWatching()) {
        m_anewAfterDrag = true;
        return;
    }
    QWindow* handle = m_host.window->windowHandle();
    ktr::platform::manageAnewAfterDock(handle, [this, handle] {
        ktr::platform::setSkipTaskbar(handle, !m_dock->taskbarButtonVisible());
        ktr::platform::setKeepAbove(handle, m_pinned);
    });
}

// ---- frameless move and resize -----------------------------------------------------------------------------

FrameHit WindowStateController::frameHitAt(const QPoint& local) const
{
    const bool overChild = m_host.window->childAt(local) != nullptr;
    return framedrag::frameHitTest(local, m_host.window->size(), m_host.landscape(), overChild);
}

bool WindowStateController::startFrameDrag(const QPoint& globalPos, bool overChild)
{
    const QPoint local = m_host.window->mapFromGlobal(globalPos);
    const FrameHit hit = framedrag::frameHitTest(local, m_host.window->size(), m_host.landscape(), overChild);
    if (!m_frameDrag || !m_frameDrag->start(m_host.window->windowHandle(), hit))
        return false;
    takeFromDock();
    return true;
}

bool WindowStateController::startHeldMove()
{
    if (!m_frameDrag || !m_frameDrag->startMove(m_host.window->windowHandle()))
        return false;
    takeFromDock();
    return true;
}

// The hand has it now: a slide of the dock still on its way (a peek just begun) ends where the window is.
void WindowStateController::takeFromDock()
{
    if (m_dock->isAnimating())
        m_dock->animateGeometry(m_host.window->geometry());
}

// ---- restore, pin, autostart ------------------------------------------------------------------------------

namespace {

// Whether the rectangle lies within the available area of one screen.
bool onSomeScreen(const QRect& r)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&r](QScreen* screen) { return screen->availableGeometry().contains(r); });
}

} // namespace

void WindowStateController::restoreWindow()
{
    QWidget* window = m_host.window;
    const bool placed = QGuiApplication::primaryScreen() && m_dock;
    QRect avail;
    bool docked = false;
    if (placed) {
        refreshDockScreens();
        avail = m_dock->availableGeometry();
        docked = m_dock->dockEdge() != EdgeDock::NotDocked;
        // Out of the edge at its own size, before it is shown: hidden in the tray, it is mapped as the normal
        // window it is again, not as the dock it was.
        m_dock->undock();
    }
    const auto middle = [&] {
        QRect r = window->geometry();
        r.moveCenter(avail.center());
        return r;
    };
    if (docked && !window->isVisible())
        window->setGeometry(middle());
    // Shown on another workspace (iconified with it by some window managers), it comes to the user's; a hidden one
    // is mapped anew where the user is.
    ktr::platform::summonToCurrentDesktop(window->windowHandle());
    // The minimised state ends before the window is shown: on X ending it maps the window, and a window the
    // tray hid while minimised is then shown once, as a normal window.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // Floating again where a tiling window manager took it on anew.
    ktr::platform::restoreFloating(window->windowHandle());
    if (placed) {
        // A running dock animation ended where the window is, so it can't carry the window off again.
        m_dock->animateGeometry(window->geometry());
        // A window out of its edge, or not within a screen, comes to the middle; any other comes back where
        // it was.
        if (docked || !onSomeScreen(window->geometry()))
            window->setGeometry(middle());
    }
    window->raise();
    window->activateWindow();
    // Brought above everything, then back among ordinary windows unless the user pinned it.
    ktr::platform::setKeepAbove(window->windowHandle(), true);
    if (!m_pinned)
        ktr::platform::setKeepAbove(window->windowHandle(), false);
    if (m_dock)
        m_dock->updateDockPollTimer();
}

void WindowStateController::setPinned(bool on)
{
    ktr::platform::setKeepAbove(m_host.window->windowHandle(), on);
    m_pinned = on;
    Q_EMIT pinnedChanged(on);
}

int WindowStateController::setAutoStart(bool on)
{
    QString error;
    const int code = ktr::platform::setAutostart(on, QCoreApplication::applicationFilePath(), &error);
    if (code != 0)
        qWarning().noquote() << "[autostart]" << error;
    return code;
}

// ---- hotkey --------------------------------------------------------------------------------------------

void WindowStateController::registerSummonHotkey(bool announce)
{
    if (!m_summonHotkey)
        return;
    // The grab waits for the display server's answer, which the first frame does not need: asked for before
    // that frame, it is made right after it, with the setting as it is then.
    if (!m_firstPaint->done()) {
        m_hotkeyAnnounce = m_hotkeyAnnounce || announce;
        if (!std::exchange(m_hotkeyQueued, true)) {
            m_firstPaint->add([this] {
                if (!std::exchange(m_hotkeyQueued, false))
                    return; // unregistered meanwhile
                m_summonHotkey->registerSummonHotkey(m_host.settings->summonHotkey,
                                                     std::exchange(m_hotkeyAnnounce, false));
            });
        }
        return;
    }
    m_summonHotkey->registerSummonHotkey(m_host.settings->summonHotkey, announce);
}

void WindowStateController::unregisterSummonHotkey()
{
    m_hotkeyQueued = false;
    m_hotkeyAnnounce = false;
    if (m_summonHotkey)
        m_summonHotkey->unregisterSummonHotkey();
}

void WindowStateController::summonWindow()
{
    QWidget* window = m_host.window;
    // Hidden (in the tray), docked or not: back as the tray icon and a second start bring it, in the same state
    // and place. Shown again it is a new window to the window manager, which restoreWindow takes care of (floated
    // again where i3 floated it, placed where the program puts it, a normal window again after a dock).
    if (!window->isVisible()) {
        restoreWindow();
        return;
    }
    // Shown on another workspace (docked there too), it comes to the user's.
    ktr::platform::summonToCurrentDesktop(window->windowHandle());
    if (m_dock && m_dock->summonDocked())
        return;
    // A minimised panel comes back too: the keys are meant to bring it forward from anywhere.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}
