#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

// Where our own windows may go: dialogs place themselves by the panel, and a panel near a screen's edge or on
// a second screen must not push them off it. When monitors go away or a screen gets smaller, every window of
// the program comes back whole inside the work area that remains.

namespace screenfit {

// The available geometry (without panels and docks) of the screen that holds the point, else of the
// primary screen; empty without screens.
QRect availableGeometryAt(const QPoint& globalPoint);

// `wanted` moved, not resized, so it lies whole inside `available`; a rectangle larger than `available`
// keeps its top-left corner there. `wanted` unchanged when `available` is empty.
QRect keptWithin(const QRect& wanted, const QRect& available);

// The work area, of `areas`, that a window with the frame `frame` belongs to: the one holding the largest
// part of it; when none holds any (its monitor went away), the one nearest to it. Empty without areas.
QRect workAreaFor(const QRect& frame, const QList<QRect>& areas);

// A frame brought into `area`: at `size` bounded by the area but not below `minimum` (frame sizes both),
// then moved the least way to lie whole inside, or with its top-left corner in the area when it can't
// shrink enough (its title and top stay reachable). `frame` unchanged when `area` is empty.
QRect fittedWithin(const QRect& frame, const QSize& size, const QSize& minimum, const QRect& area);

} // namespace screenfit

// A window's own size while screens too small for it come and go: a size a screen forced on the window is
// not its own, so it grows back when a screen has room again, and its owner saves the own size, not the
// forced one. A size the user gives the window meanwhile is his own again.
class OwnWindowSize
{
public:
    // The window is `given` large, though its own size is `own` (a start on a smaller screen than the size
    // saved). Nothing is kept when the two are the same.
    void setForced(const QSize& own, const QSize& given);
    // The screens changed: the window is `current` large, its work area has room for `room` and it can't be
    // smaller than `minimum`. Returns the size it takes: its own as far as the room allows.
    QSize fit(const QSize& current, const QSize& room, const QSize& minimum);
    // The window's own size while it is `current` large: the one a screen forced it down from, or `current`.
    QSize own(const QSize& current) const;
    bool isForced() const { return m_own.isValid(); }

private:
    QSize m_own;    // invalid while the window has its own size
    QSize m_forced; // the size the screen forced on it
};

class QWidget;

// Keeps a window whole inside the available area of its screen: each time it is shown, placed by its parent
// (centred on a panel docked half off the screen, beside a panel at the edge), it is moved in, above the tray
// and off no edge; the screen is the one under the window's centre, else its parent's. While it is shown,
// screens that are removed, added or change size bring it back into the work area it lies most on (else the
// nearest), shrunk as far as its minimum allows when the area is smaller, and grown back to its own size when
// a later area has room. `sizeFor`, when given, is the size the window takes in a work area (a dialog sized
// for its screen): it is applied on a change of the screens instead.
using SizeForArea = std::function<QSize(const QRect& area)>;

namespace screenfit {

void keepOnScreen(QWidget* window, SizeForArea sizeFor = {});

} // namespace screenfit

namespace screenfit {

// The available area keepOnScreen keeps `window` inside.
QRect availableGeometryFor(const QWidget* window);
// The available geometries of all screens, the primary's first.
QList<QRect> availableWorkAreas();
// Brings every shown window that keepOnScreen keeps back into the work areas now (the screens changed). Runs
// by itself a moment after a change of the screens; public for the main window and for tests.
void refitKeptWindows();

} // namespace screenfit
