/*
 * Keeps the hover style and, for the growing style, two animation slots: the cell growing toward 1
 * and the one shrinking toward 0. When the pointer moves on, the growing cell passes to the
 * shrinking slot at its current level. A new shrinking cell replaces the one before, whose growth
 * drops to 0 at once.
 */
#include "panel/gridhover.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHoverMs = 150;

// An animation of the growth that keeps *value and repaints widget as it runs.
QVariantAnimation* makeGrowthAnimation(QWidget* widget, double* value)
{
    auto* animation = new QVariantAnimation(widget);
    animation->setDuration(kHoverMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The widget is the connection's context, so steps stop reaching it once it is gone. Each step
    // stores the level where growth() reads it and repaints.
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget, [widget, value](const QVariant& v) {
        *value = v.toDouble();
        widget->update();
    });
    return animation;
}

void runAnimation(QVariantAnimation* animation, double from, double to)
{
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

} // namespace

GridHover::GridHover(QWidget* widget) : m_widget(widget)
{
}

void GridHover::setStyle(int mode, const QColor& color, int opacityPercent)
{
    // Any positive mode becomes 1 (grow), zero or negative becomes 0 (fill).
    m_mode = mode > 0 ? 1 : 0;
    m_color = color;
    m_opacity = std::clamp(opacityPercent, 0, 100);
    if (m_mode == 0) {
        stopIn();
        stopOut();
    }
}

QColor GridHover::fill(const QColor& themeFill) const
{
    if (m_mode != 0)
        return QColor(Qt::transparent);
    if (!m_color.isValid())
        return themeFill;
    QColor fill = m_color;
    // Percent to alpha: 100 gives 255, and 50 gives lround(127.5) = 128.
    fill.setAlpha(int(std::lround(m_opacity * 2.55)));
    return fill;
}

void GridHover::moveTo(int old, int hit)
{
    // Only the cell that was growing has a level to shrink from. With no cell under the pointer,
    // the growing slot is cleared.
    if (old >= 0 && old == m_fadeInIndex)
        startOut(old, m_fadeInValue);
    if (hit >= 0)
        startIn(hit);
    else
        stopIn();
}

void GridHover::leave()
{
    if (m_mode == 1 && m_fadeInIndex >= 0) {
        startOut(m_fadeInIndex, m_fadeInValue);
        stopIn();
    }
}

double GridHover::growth(int position) const
{
    if (m_mode != 1)
        return 0;
    if (position == m_fadeInIndex)
        return m_fadeInValue;
    if (position == m_fadeOutIndex)
        return m_fadeOutValue;
    return 0;
}

void GridHover::ensureAnimations()
{
    // Both are made together, so a non-null m_fadeIn means m_fadeOut exists too; the widget owns
    // them as their parent.
    if (m_fadeIn)
        return;
    m_fadeIn = makeGrowthAnimation(m_widget, &m_fadeInValue);
    m_fadeOut = makeGrowthAnimation(m_widget, &m_fadeOutValue);
}

void GridHover::stopIn()
{
    if (m_fadeIn)
        m_fadeIn->stop();
    m_fadeInIndex = -1;
    m_fadeInValue = 0;
}

void GridHover::stopOut()
{
    if (m_fadeOut)
        m_fadeOut->stop();
    m_fadeOutIndex = -1;
    m_fadeOutValue = 0;
}

void GridHover::startIn(int position)
{
    ensureAnimations();
    double start = 0;
    // Returning to a cell that is still shrinking resumes from its level instead of jumping to 0.
    // It also frees the shrinking slot so the cell has one level.
    if (position == m_fadeOutIndex) {
        start = m_fadeOutValue;
        stopOut();
    }
    m_fadeIn->stop();
    m_fadeInIndex = position;
    m_fadeInValue = start;
    runAnimation(m_fadeIn, start, 1.0);
}

void GridHover::startOut(int position, double level)
{
    ensureAnimations();
    m_fadeOut->stop();
    m_fadeOutIndex = position;
    m_fadeOutValue = level;
    runAnimation(m_fadeOut, level, 0.0);
}
