/*
 * Tracks one left-button press. begin records origin and cell and starts the single-shot hold
 * timer. toDrag and cancel stop the timer; end leaves it running, and afterwards armed() is false.
 */
#include "panel/gridpress.h"

#include <QTimer>

#include <utility>

namespace {

constexpr int kHoldMs = 450;
constexpr int kDragDistance = 8;

} // namespace

GridPress::GridPress(QObject* owner, std::function<void()> onHold) : m_hold(new QTimer(owner))
{
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    QObject::connect(m_hold, &QTimer::timeout, owner, std::move(onHold));
}

void GridPress::begin(const QPoint& pos, int position)
{
    m_pressed = true;
    m_launched = -1;
    m_origin = pos;
    m_position = position;
    m_dragStarted = false;
    if (m_position >= 0)
        m_hold->start();
}

bool GridPress::beyondDragDistance(const QPoint& pos) const
{
    // Manhattan distance: a move of (5, 4) counts 9, beyond the 8 px a click may wander.
    return (pos - m_origin).manhattanLength() > kDragDistance;
}

void GridPress::toDrag()
{
    m_hold->stop();
    m_dragStarted = true;
}

void GridPress::end()
{
    m_pressed = false;
    m_position = -1;
}

void GridPress::cancel()
{
    m_hold->stop();
    end();
}

int GridPress::takeLaunched()
{
    return std::exchange(m_launched, -1);
}
