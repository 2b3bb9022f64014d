#pragma once

#include <QPoint>

#include <functional>

class QObject;
class QTimer;

// A press of the left button on the grid until its release: where it began, on which cell, whether it became a
// drag, and the hold that starts a drag without a move. It also keeps the cell the last release launched in
// single-click mode, so the double click that follows does not launch it again.
class GridPress
{
public:
    // The hold timer is a child of owner; onHold runs when a press was held long enough.
    GridPress(QObject* owner, std::function<void()> onHold);

    // A press at pos on a cell (-1: none); a press on a cell starts the hold.
    void begin(const QPoint& pos, int position);
    // The press is down on a cell.
    bool armed() const { return m_pressed && m_position >= 0; }
    int position() const { return m_position; }
    bool dragStarted() const { return m_dragStarted; }
    // The pointer is further from where the press began than a click may move.
    bool beyondDragDistance(const QPoint& pos) const;
    // The press turns into a drag: the hold has done its work.
    void toDrag();
    // The press is over (the hold, if still running, finds nothing to do).
    void end();
    // The press is over and its hold stopped.
    void cancel();

    void setLaunched(int position) { m_launched = position; }
    // The cell the last release launched, forgotten once asked for.
    int takeLaunched();

private:
    QTimer* m_hold;
    QPoint m_origin;
    bool m_pressed = false;
    bool m_dragStarted = false;
    int m_position = -1;
    int m_launched = -1;
};
