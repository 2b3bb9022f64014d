#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace ktr::test {

// A press, release or click at a point of a shown top-level widget, delivered as the window system delivers it: to
// the child under the point, and the release to the child that took the press (QTest's functions for a widget give
// the event to that widget itself, whatever lies over the point).
inline void pressAt(QWidget* window, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(window->windowHandle(), button, Qt::NoModifier, pos);
}

inline void releaseAt(QWidget* window, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(window->windowHandle(), button, Qt::NoModifier, pos);
}

inline void clickAt(QWidget* window, const QPoint& pos)
{
    pressAt(window, pos);
    releaseAt(window, pos);
}

} // namespace ktr::test
