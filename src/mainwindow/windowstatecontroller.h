#pragma once

#include "platform/windowhints.h"
#include "ui/toast.h"

#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

class EdgeDock;
class FirstPaintSteps;
class FrameDrag;
class QScreen;
class QWindow;
class QString;
class QWidget;
class SummonHotkey;
struct AppSettings;
enum class FrameHit;

// The panel window's state apart from the tray: whether it has painted yet (the steps waiting for that),
// brought back from anywhere (restore, the summon hotkey), pinned above other windows, started with the
// session, docked at a screen edge, moved and resized by its frameless borders. Owns the first-paint steps,
// the edge dock, the frame drag and the summon hotkey and wires them to the window.
class WindowStateController : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QWidget* window = nullptr;
        const AppSettings* settings = nullptr; // edgeSnap, snapRevealPx, revealMethod, summonHotkey
        std::function<bool()> landscape;       // the window's orientation, for the borders that resize it
        std::function<void(const QString&, Toast::Kind)> toast; // text already translated
        // Whether the window manager tiles the window, as ktr::platform::askWindowTiling asks it (that when empty).
        std::function<std::optional<ktr::platform::WindowTiling>(QWindow*, QObject*, ktr::platform::TilingAnswered)>
            askTiling = {};
    };
    explicit WindowStateController(Host host, QObject* parent = nullptr);

    // Makes the dock, the frame drag and the hotkey; until then the calls below that need them do nothing.
    void setup();
    // Made with this object: the window's paint event reports to it from the start.
    FirstPaintSteps* firstPaint() const { return m_firstPaint; }
    EdgeDock* edgeDock() const { return m_dock; }
    FrameDrag* frameDrag() const { return m_frameDrag; }
    SummonHotkey* summonHotkey() const { return m_summonHotkey; }

    // Shows the window unminimised, out of any edge and centred on the primary screen, above the others
    // for a moment.
    void restoreWindow();
    bool isPinned() const { return m_pinned; }
    void setPinned(bool on);
    // Writes or removes the autostart entry; 0 on success, else the error code of the failed file step.
    int setAutoStart(bool on);

    // The summon hotkey (summonHotkey setting): announce tells the user whether registering worked. Asked for
    // before the first frame, the keys are grabbed right after it.
    void registerSummonHotkey(bool announce);
    void unregisterSummonHotkey();
    // The hotkey's press: a hidden window is restored (restoreWindow), a docked one comes out of its edge, another
    // one is brought forward.
    void summonWindow();

    // Docking follows edgeSnap and the reveal settings; off, the window leaves its edge.
    void applyDockSettings();
    // A docked window that was summoned out goes back into its edge (the minimise and close buttons then).
    bool dockRevealedAndSummoned() const;
    void snapToDockEdge();
    // The screens changed: the window is brought back within them.
    void fitToScreen();

    // What a press at a window point does on the frameless window (move, resize or content).
    FrameHit frameHitAt(const QPoint& local) const;
    // A left press at globalPos: true when it started a move or resize of the frame (FrameDrag).
    bool startFrameDrag(const QPoint& globalPos, bool overChild);
    // The left button held on a point of the window that covers its caption (the lock screen): moves the
    // window with the pointer, its caption kept on screen (FrameDrag::startMove). True when the move started.
    bool startHeldMove();

Q_SIGNALS:
    void pinnedChanged(bool on);
    // fitToScreen moved the window: what is painted for the old place is stale. `ownSizeBefore` is the
    // window's own size (not its docked strip's) before the fit, which may have shrunk it.
    void screenFitted(const QSize& ownSizeBefore);
    // The window went out of sight: hidden, minimised, or on its way into its edge. What it shows over itself (its
    // bubble, its menu) goes with it.
    void leftSight();
    // The window moved, whoever moved it (a hand, the window manager, the dock): a menu opened under one of its
    // buttons is under it no more.
    void moved();

protected:
    // The window's resizes: its own size is remembered for the dock (EdgeDock::windowResized). Its moves, hides
    // and minimising are told (moved, leftSight).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the size the window has now is one a tiling window manager gave it, asked as the size changes: by the
    // time the size is saved (at quit, from the tray) the window may be hidden, and the window manager holds it no
    // more. i3 is asked without waiting for it; until the answer to the newest question has come, the size is not
    // taken for the window's own.
    void noteTiling();
    void askTiling();
    void tilingAnswered(quint64 run, ktr::platform::WindowTiling tiling, const QString& error);
    void watchScreen(QScreen* screen);
    // A frame drag just started: a slide of the dock still on its way ends where the window is.
    void takeFromDock();
    // Docking ended: see ktr::platform::manageAnewAfterDock.
    void manageAnewAfterDock();
    void refreshDockScreens();

    Host m_host;
    FirstPaintSteps* m_firstPaint;
    EdgeDock* m_dock = nullptr;
    FrameDrag* m_frameDrag = nullptr;
    SummonHotkey* m_summonHotkey = nullptr;
    bool m_pinned = false;
    ktr::platform::WindowTiling m_tiling = ktr::platform::WindowTiling::NotTiled;
    bool m_tilingPending = false; // the newest question is not answered yet
    bool m_tilingAsking = false;  // a question is out to i3
    quint64 m_tilingRun = 0;      // counts the questions and the hides: an answer to an older one is not taken
    // Docking ended while the frame drag still ran: the window is taken on anew when the drag is over.
    bool m_anewAfterDrag = false;
    // A registration asked for before the first frame, waiting for it (with its announce).
    bool m_hotkeyQueued = false;
    bool m_hotkeyAnnounce = false;
};
