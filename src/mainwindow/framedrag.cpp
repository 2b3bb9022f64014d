/*
 * Decides what a press on the frameless window does, and runs the drag that follows it by polling
 * the pointer. start records the pointer and the window's geometry, then starts the timer; every
 * kFollowMs, follow recomputes the rectangle from those start values and the pointer's total
 * travel, optionally keeps the caption on screen, and places the window only when the rectangle
 * changed. Once the left button is up or the window is gone, follow stops the timer and emits
 * sizeMoveFinished with the last rectangle it set. Geometry is read and set through the optional
 * calls, or on the QWindow itself.
 */
#include "mainwindow/framedrag.h"

#include "platform/pointerstate.h"
#include "ui/screenfit.h"

#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kBorder = 6;                              // x <= 6 or x >= w - 6 is a side border
constexpr int kTopBorder = 7;                           // y < 7 is the top border
constexpr int kTitleHeight = FrameDrag::kCaptionHeight; // below the title strip everything is content

} // namespace

namespace framedrag {

FrameHit frameHitTest(const QPoint& p, const QSize& size, bool landscape, bool childUnderPoint)
{
    const int x = p.x();
    const int y = p.y();
    const int w = size.width();
    const int h = size.height();
    if (landscape) {
        const bool left = x <= kBorder;
        const bool right = x >= w - kBorder;
        const bool top = y < kTopBorder;
        const bool bottom = y >= h - kBorder;
        if (left && top)
            return FrameHit::TopLeft;
        if (right && top)
            return FrameHit::TopRight;
        if (left && bottom)
            return FrameHit::BottomLeft;
        if (right && bottom)
            return FrameHit::BottomRight;
        if (left)
            return FrameHit::Left;
        if (right)
            return FrameHit::Right;
    }
    if (y < kTopBorder)
        return FrameHit::Top;
    // With a height of 300, y = 294 is the bottom border.
    if (y >= h - kBorder)
        return FrameHit::Bottom;
    // Only the free part of the title strip moves the window; a press on a child in the strip
    // belongs to that child.
    if (y >= kTitleHeight || childUnderPoint)
        return FrameHit::Client;
    return FrameHit::Caption;
}

} // namespace framedrag

FrameDrag::FrameDrag(ktr::platform::PointerState* pointer, QObject* parent)
    : QObject(parent), m_pointer(pointer), m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("frameDragTimer"));
    m_timer->setInterval(kFollowMs);
    connect(m_timer, &QTimer::timeout, this, &FrameDrag::follow);
}

void FrameDrag::setGeometryCalls(GeometryGetter geometry, GeometrySetter setGeometry)
{
    m_geometry = std::move(geometry);
    m_setGeometry = std::move(setGeometry);
}

QRect FrameDrag::dragged(const QRect& from, FrameHit hit, const QPoint& d, const QSize& minimum, const QSize& maximum)
{
    // A move keeps the size, so the limits do not apply.
    if (hit == FrameHit::Caption)
        return from.translated(d);
    const bool left = hit == FrameHit::Left || hit == FrameHit::TopLeft || hit == FrameHit::BottomLeft;
    const bool right = hit == FrameHit::Right || hit == FrameHit::TopRight || hit == FrameHit::BottomRight;
    const bool top = hit == FrameHit::Top || hit == FrameHit::TopLeft || hit == FrameHit::TopRight;
    const bool bottom = hit == FrameHit::Bottom || hit == FrameHit::BottomLeft || hit == FrameHit::BottomRight;
    // The minimum is at least 1 and the maximum never below it, which keeps std::clamp's range
    // valid.
    const int minW = std::max(1, minimum.width());
    const int minH = std::max(1, minimum.height());
    const int maxW = std::max(minW, maximum.width());
    const int maxH = std::max(minH, maximum.height());
    QRect r = from;
    // The edge that is not dragged stays where it is; the dragged one stops where the limits say.
    if (left)
        r.setLeft(from.right() + 1 - std::clamp(from.width() - d.x(), minW, maxW));
    if (right)
        r.setRight(from.left() - 1 + std::clamp(from.width() + d.x(), minW, maxW));
    if (top)
        r.setTop(from.bottom() + 1 - std::clamp(from.height() - d.y(), minH, maxH));
    if (bottom)
        r.setBottom(from.top() - 1 + std::clamp(from.height() + d.y(), minH, maxH));
    return r;
}

bool FrameDrag::start(QWindow* window, FrameHit hit)
{
    if (!window || hit == FrameHit::Client)
        return false;
    // The press event comes after the fact: a tap (a touchpad, a synthetic click) is released by now.
    const ktr::platform::PointerSnapshot ptr = m_pointer->query();
    if (!ptr.buttons.testFlag(Qt::LeftButton))
        return false;
    m_window = window;
    m_hit = hit;
    m_keepCaption = false;
    m_startPointer = ptr.pos;
    m_startGeometry = m_geometry ? m_geometry() : window->geometry();
    // m_lastSet starts at the start geometry, so follow places nothing until the pointer really
    // moved.
    m_lastSet = m_startGeometry;
    m_timer->start();
    return true;
}

bool FrameDrag::startMove(QWindow* window)
{
    if (!start(window, FrameHit::Caption))
        return false;
    m_keepCaption = true;
    return true;
}

QRect FrameDrag::captionKept(const QRect& r, const QRect& area)
{
    if (area.isEmpty())
        return r;
    // With an area whose rows run from 0 to 1079, a top at 1070 goes up to 1051 so all 29 caption
    // rows fit, and a top at -40 comes down to 0.
    const int top = std::max(area.top(), std::min(r.top(), area.bottom() - kCaptionHeight + 1));
    return r.translated(0, top - r.top());
}

bool FrameDrag::isWatching() const
{
    return m_timer->isActive();
}

void FrameDrag::follow()
{
    // A direct call after the drag ended changes nothing and emits nothing.
    if (!m_timer->isActive())
        return;
    const ktr::platform::PointerSnapshot ptr = m_pointer->query();
    if (m_window) {
        // Always from the start geometry and the total travel, so a limit that stopped an edge
        // releases it correctly when the pointer comes back.
        QRect r =
            dragged(m_startGeometry, m_hit, ptr.pos - m_startPointer, m_window->minimumSize(), m_window->maximumSize());
        if (m_keepCaption)
            r = captionKept(r, screenfit::availableGeometryAt(ptr.pos));
        if (r != m_lastSet) {
            m_lastSet = r;
            if (m_setGeometry)
                m_setGeometry(r);
            else
                m_window->setGeometry(r);
        }
    }
    // m_window is a QPointer, so a window destroyed mid-drag also ends the drag here.
    if (ptr.buttons.testFlag(Qt::LeftButton) && m_window)
        return;
    m_timer->stop();
    m_window = nullptr;
    // If the pointer never moved, this reports the start geometry.
    Q_EMIT sizeMoveFinished(m_lastSet);
}
