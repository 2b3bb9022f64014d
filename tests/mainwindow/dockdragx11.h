#pragma once

// What the x11 docking tests share: where the server has a window, and the pointer moved and dragged as a
// hand does (xdotool's relative moves are motion the raw input the dock watches sees; an absolute move warps).
#include "mainwindow/framedrag.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowstatecontroller.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRect>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace ktr::test {

// How long the server may take to show what a row asked of the window (a move, the dock's animation). A bound,
// not a wait: each row waits for the geometry itself, which a window manager beside a build can answer late.
constexpr int kServerBoundMs = 15000;

// Where the server has the window now, in root coordinates: what the screen really shows of it, whatever
// the toolkit believes.
inline QRect serverGeometry(WId id)
{
    return platform::x11inspect::Connection::application().geometry(quint32(id)).value_or(QRect());
}

inline bool pointerTo(const QPoint& p)
{
    const QPoint d = p - QCursor::pos();
    return xdotool({"mousemove_relative", "--", QString::number(d.x()), QString::number(d.y())}) &&
           QTest::qWaitFor([&] { return QCursor::pos() == p; }, kServerBoundMs);
}

// Waits, with the button still held in the window manager's own move (Alt and a drag), until the window manager has
// carried the window's frame to topLeft. A window manager may start its move on the last of the motions a busy machine
// queued for it and then wait for the next before the window follows (openbox does): a hand never holds perfectly
// still, so while the frame is not there the pointer stirs by a pixel and back. A window the window manager does not
// move stays where it was all the same.
inline bool carriedWhileHeld(WId id, const QPoint& topLeft)
{
    QElapsedTimer waited;
    waited.start();
    const auto there = [&] { return serverGeometry(id).topLeft() == topLeft; };
    while (!QTest::qWaitFor(there, 500)) {
        if (waited.elapsed() > kServerBoundMs || !xdotool({"mousemove_relative", "--", "1", "0"}) ||
            !xdotool({"mousemove_relative", "--", "-1", "0"}))
            return false;
    }
    return true;
}

// Drags the window w with the left button from where the pointer is by travel, in steps. The press must
// have reached the window (its frame drag started) before the pointer moves, as it has under a hand; `pressed`
// runs then.
inline bool dragBy(MainWindow* w, const QPoint& travel, const std::function<void()>& pressed = {})
{
    if (!xdotool({"mousedown", "1"}))
        return false;
    if (!QTest::qWaitFor([w] { return w->windowStateController()->frameDrag()->isWatching(); }, kServerBoundMs)) {
        xdotool({"mouseup", "1"});
        return false;
    }
    if (pressed)
        pressed();
    const QPoint from = QCursor::pos();
    constexpr int kSteps = 10;
    bool ok = true;
    for (int i = 1; i <= kSteps && ok; ++i) {
        ok = pointerTo(from + travel * i / kSteps);
        QCoreApplication::processEvents();
    }
    return xdotool({"mouseup", "1"}) && ok;
}

// A point of the window's title strip that moves it (no button or label over it), in window coordinates.
inline QPoint captionPoint(MainWindow* w)
{
    for (int x = w->width() / 2; x > 8; x -= 8) {
        const QPoint p(x, 15);
        if (w->windowStateController()->frameHitAt(p) == FrameHit::Caption)
            return p;
    }
    return QPoint();
}

// Moves the window where it is asked to be and waits until the server has it there, and the toolkit knows it (what
// the program decides next, such as docking where a drag let go, reads the toolkit's idea of the place, which a busy
// machine updates late). A window manager may still place a window it has just mapped after the move (fluxbox does,
// late on a busy machine): once it has caught up with the move, whatever placement of its own there was is done,
// and a window not where it was put is moved again.
inline bool placeWindow(QWidget* w, const QPoint& topLeft)
{
    const auto there = [&] { return serverGeometry(w->winId()).topLeft() == topLeft && w->pos() == topLeft; };
    const bool managed = windowManagerRuns();
    for (int attempt = 0; attempt < 2; ++attempt) {
        w->move(topLeft);
        if (managed && !windowManagerCaughtUp())
            return false;
        // Caught up, the server has the window where it stays: a short bound before it is asked again.
        if (QTest::qWaitFor(there, managed && attempt == 0 ? 1000 : kServerBoundMs))
            return true;
    }
    return false;
}

// Carries the window by a free point of its caption by travel, as a hand does.
inline bool dragCaptionBy(MainWindow* w, const QPoint& travel, const std::function<void()>& pressed = {})
{
    const QPoint caption = captionPoint(w);
    return !caption.isNull() && pointerTo(serverGeometry(w->winId()).topLeft() + caption) && dragBy(w, travel, pressed);
}

// A panel shown with docking on, revealPx pixels showing at its edge and no reveal gesture, its window on the
// server; null when it never got there.
inline std::unique_ptr<MainWindow> dockingWindow(int revealPx = 1)
{
    auto w = shownWindow();
    if (!w)
        return nullptr;
    w->settings().edgeSnap = true;
    w->settings().snapRevealPx = revealPx;
    w->settings().revealMethod = 0;
    w->applySettings();
    if (!QTest::qWaitFor([&] { return serverGeometry(w->winId()).isValid(); }, kServerBoundMs))
        return nullptr;
    return w;
}

// Places the window in the middle of area; where it is then, null when the server did not take it there.
inline QRect placeInMiddle(QWidget* w, const QRect& area)
{
    QRect middle(QPoint(0, 0), w->size());
    middle.moveCenter(area.center());
    return placeWindow(w, middle.topLeft()) ? middle : QRect();
}

} // namespace ktr::test
