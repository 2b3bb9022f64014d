#pragma once

// What the x11 stacking tests share: which of two windows the screen shows above the other, read as another
// client (xwininfo -children) reads it.
#include "platform/x11inspect.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QtTest/QtTest>

#include <functional>

namespace ktr::test {

// Whether `upper` is stacked above `lower` on the screen, both viewable. Read off the root window's children
// (bottom to top): fluxbox lists its clients in _NET_CLIENT_LIST_STACKING in the order they were mapped, not
// stacked, and a window the program places itself (a popup menu, the toast) is no client of the window
// manager's. A window's top level is the child of the root that holds it: the frame a reparenting window
// manager put it in, or the window itself.
inline bool above(const QWidget& upper, const QWidget& lower)
{
    const auto c = platform::x11inspect::Connection::application();
    c.sync();
    const auto upperId = quint32(upper.winId());
    const auto lowerId = quint32(lower.winId());
    const quint32 u = c.topLevelOf(upperId);
    const quint32 l = c.topLevelOf(lowerId);
    if (!u || !l || !c.isViewable(upperId) || !c.isViewable(lowerId))
        return false;
    const QList<quint32> children = c.children(c.root()).value_or(QList<quint32>());
    const qsizetype ui = children.indexOf(u);
    const qsizetype li = children.indexOf(l);
    return ui >= 0 && li >= 0 && ui > li;
}

// Whether `condition` holds now and still after the window manager had time to restack on its own (it
// raises a window it gave the focus to a moment later): there is no event for a restack that does not come.
inline bool staysTrue(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400) {
        if (!condition())
            return false;
        QTest::qWait(20);
    }
    return condition();
}

// Whether the window shown over the panel comes above it once the window manager has mapped it (a window it
// manages is mapped a moment after it is shown) and stays there.
inline bool seenAbove(const QWidget& shown, const QWidget& panel)
{
    return QTest::qWaitFor([&] { return above(shown, panel); }, 15000) &&
           staysTrue([&] { return above(shown, panel); });
}

} // namespace ktr::test
