#pragma once

// What the x11 docking tests share: where the server has a window, and the pointer moved and dragged as a
// hand does (xdotool's relative moves are motion the raw input the dock watches sees; an absolute move warps).
#include "mainwindow/framedrag.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowstatecontroller.h"
#include "platform/windowhints.h"
#include "x11tools.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QtTest/QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace ktr::test {

inline xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_window_t x11Root()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x11Connection())).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Where the server has the window now, in root coordinates: what the screen really shows of it, whatever
// the toolkit believes.
inline QRect serverGeometry(WId id)
{
    xcb_connection_t* c = x11Connection();
    const auto win = xcb_window_t(id);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, x11Root(), 0, 0), nullptr);
    QRect r;
    if (g && t)
        r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

inline bool pointerTo(const QPoint& p)
{
    const QPoint d = p - QCursor::pos();
    return xdotool({"mousemove_relative", "--", QString::number(d.x()), QString::number(d.y())}) &&
           QTest::qWaitFor([&] { return QCursor::pos() == p; }, 3000);
}

// Drags the window w with the left button from where the pointer is by travel, in steps. The press must
// have reached the window (its frame drag started) before the pointer moves, as it has under a hand.
inline bool dragBy(MainWindow* w, const QPoint& travel)
{
    if (!xdotool({"mousedown", "1"}))
        return false;
    if (!QTest::qWaitFor([w] { return w->windowStateController()->frameDrag()->isWatching(); }, 3000)) {
        xdotool({"mouseup", "1"});
        return false;
    }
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

// Moves the window where it is asked to be and waits until the server has it there (a window manager may
// still place a window it has just mapped: asked again, it is where it was put).
inline bool placeWindow(QWidget* w, const QPoint& topLeft)
{
    w->move(topLeft);
    if (QTest::qWaitFor([&] { return serverGeometry(w->winId()).topLeft() == topLeft; }, 2000))
        return true;
    w->move(topLeft);
    return QTest::qWaitFor([&] { return serverGeometry(w->winId()).topLeft() == topLeft; }, 3000);
}

} // namespace ktr::test
