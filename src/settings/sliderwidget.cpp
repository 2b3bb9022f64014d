/*
 * Paints and drives the settings slider and the angle dial. The slider maps its value linearly
 * onto a track from x 12 to 12 + span, where span leaves 24 px of margins and 52 px (64 for
 * megabytes) for the value text. Presses and drags go through pressAt, which turns x into a value
 * and signals every time. Keys go through setValue with notify, and only when the bounded target
 * differs. The dial turns a point into a whole-degree angle about its centre and signals only when
 * that angle changes; both widgets read the dialog palette on every paint.
 */
#include "settings/sliderwidget.h"

#include "ui/settingskit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

SliderWidget::SliderWidget(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SliderWidget::sizeHint() const
{
    return {220, 28};
}

void SliderWidget::setRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
    // A value stored before the range is cut into it here: the default 0 under a range of 10..100
    // becomes 10.
    m_value = std::max(m_min, std::min(m_max, m_value));
}

void SliderWidget::setValue(int value, bool notify)
{
    const int v = std::max(m_min, std::min(m_max, value));
    // Without notify an unchanged value returns before repainting; with notify it repaints and
    // emits even when the value is the same.
    if (v == m_value && !notify)
        return;
    m_value = v;
    update();
    if (notify)
        emit valueChanged(v);
}

void SliderWidget::setKind(int kind)
{
    m_kind = kind;
    update();
}

QString SliderWidget::valueText() const
{
    const QString n = QString::number(m_value);
    switch (m_kind) {
    case NoText:
        return {};
    case Pixels:
        return n + QStringLiteral("px");
    case Degrees:
        return n + QStringLiteral("°");
    case Megabytes:
        return n + QStringLiteral(" MB");
    case Seconds:
        return n + QStringLiteral(" s");
    case Fps:
        return n + QStringLiteral(" fps");
    default:
        return n + QStringLiteral("%");
    }
}

int SliderWidget::span() const
{
    // A 220 px wide Percent slider has span 220 - 24 - 52 = 144, so its track runs x 12..156; a
    // Megabytes one of that width has span 132.
    return width() - 24 - (m_kind == Megabytes ? 64 : 52);
}

QRect SliderWidget::trackRect() const
{
    return QRect(12, height() / 2 - 2, span(), 4);
}

QRect SliderWidget::valueTextRect() const
{
    // The thumb at the end of the track, with its hover halo (12 px), keeps 4 px clear of the value text.
    const int left = 12 + span() + 12 + 5;
    // The right edge is never left of left - 1, so a widget too narrow for text gives an empty
    // rectangle instead of an inverted one.
    return QRect(QPoint(left, 0), QPoint(std::max(width() - 1, left - 1), height() - 1));
}

int SliderWidget::valueToX() const
{
    // A range of a single value puts the thumb at the track's start instead of dividing by zero.
    // Value 50 in 0..100 on span 144 gives 12 + 72 = 84.
    const double f = m_max > m_min ? double(m_value - m_min) / (m_max - m_min) : 0.0;
    return 12 + int(std::round(span() * f));
}

int SliderWidget::xToValue(int x) const
{
    // The whole track, 12 .. 12 + span, maps onto the range, so both ends can be reached.
    const int s = span();
    // x is clamped onto the track, so a press left of 12 or past the end gives the minimum or the
    // maximum; a span of zero or less pins t at 0.
    const int t = std::clamp(x, 12, std::max(12, s + 12)) - 12;
    // x 84 on span 144 over 0..100 gives t 72 and 72 * 100 / 144 = 50; the divisor becomes 1 when
    // span is not positive.
    const long v = std::lround(double(t) * (m_max - m_min) / (s > 0 ? s : 1));
    return int(std::clamp<long>(m_min + v, m_min, std::max(m_min, m_max)));
}

void SliderWidget::pressAt(int x)
{
    // Emits on every press and move, even when the value did not change, so a drag reports each
    // position it passes.
    m_value = std::max(m_min, std::min(m_max, xToValue(x)));
    update();
    emit valueChanged(m_value);
}

void SliderWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    pressAt(int(std::round(event->position().x())));
}

void SliderWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        pressAt(int(std::round(event->position().x())));
}

void SliderWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag, the same button that started it in mousePressEvent.
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void SliderWidget::keyPressEvent(QKeyEvent* event)
{
    // A page step is a tenth of the range and at least 1: 0..100 moves by 10, 0..5 by 1.
    const int page = std::max(1, (m_max - m_min) / 10);
    int target = m_value;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        target = m_value - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        target = m_value + 1;
        break;
    case Qt::Key_PageDown:
        target = m_value - page;
        break;
    case Qt::Key_PageUp:
        target = m_value + page;
        break;
    case Qt::Key_Home:
        target = m_min;
        break;
    case Qt::Key_End:
        target = m_max;
        break;
    default:
        // Keys the slider does not use go to the base handler and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The target is bounded before comparing, so Home at the minimum or Up at the maximum emits
    // nothing.
    if (std::max(m_min, std::min(m_max, target)) != m_value)
        setValue(target, true);
}

void SliderWidget::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void SliderWidget::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void SliderWidget::paintEvent(QPaintEvent*)
{
    const DialogPalette pal = settingskit::dialogRoles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int s = span();
    const int x0 = valueToX();
    const qreal cy = height() * 0.5;
    const int top = height() / 2 - 2;
    p.setPen(Qt::NoPen);
    p.setBrush(pal.trackFill);
    p.drawRoundedRect(QRectF(12, top, s, 4), 2, 2);
    // The accent fill is drawn only once the thumb is more than 2 px past the track's start, so a
    // value at the minimum shows no filled part.
    if (x0 > 14) {
        p.setBrush(pal.accent);
        p.drawRoundedRect(QRectF(12, top, x0 - 12, 4), 2, 2);
    }
    const bool active = m_dragging || m_hovered;
    // While hovered or dragged the thumb gets a translucent 12 px halo and grows from radius 6 to
    // 7.
    if (active) {
        QColor halo = pal.accent;
        halo.setAlpha(60);
        p.setBrush(halo);
        p.drawEllipse(QPointF(x0, cy), 12, 12);
    }
    p.setBrush(pal.accent);
    const qreal r = active ? 7 : 6;
    p.drawEllipse(QPointF(x0, cy), r, r);
    if (m_kind != NoText) {
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(pal.secondaryText);
        p.drawText(valueTextRect(), Qt::AlignLeft | Qt::AlignVCenter, valueText());
    }
}

AngleDial::AngleDial(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

QSize AngleDial::sizeHint() const
{
    return {46, 46};
}

void AngleDial::angleAt(const QPointF& point)
{
    const double dx = point.x() - width() * 0.5;
    const double dy = point.y() - height() * 0.5;
    // A point at the very centre has no direction, so it leaves the angle as it is.
    if (std::abs(dx) <= 1e-12 && std::abs(dy) <= 1e-12)
        return;
    // With y growing downward, atan2 gives clockwise angles; the factor turns radians into
    // degrees. A point straight below the centre gives 90, one to the left 180, one straight above
    // -90.
    const long a = std::lround(std::atan2(dy, dx) * 57.29577951308232);
    // Folds the angle into 0..359: -90 gives (-90 + 360) % 360 = 270, and 360 gives 0.
    const int angle = int(((a % 360) + 360) % 360);
    if (angle == m_angle)
        return;
    m_angle = angle;
    emit angleChanged(angle);
    update();
}

void AngleDial::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // The position is rounded to whole pixels before the angle is taken.
    angleAt(QPointF(event->position().toPoint()));
}

void AngleDial::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        angleAt(QPointF(event->position().toPoint()));
}

void AngleDial::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void AngleDial::paintEvent(QPaintEvent*)
{
    const DialogPalette pal = settingskit::dialogRoles();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(width() * 0.5, height() * 0.5);
    const qreal r = std::min(width(), height()) * 0.5 - 2;
    const qreal ring = r - 1.5;
    const QRectF circle(c.x() - ring, c.y() - ring, ring * 2, ring * 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal.trackFill, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(circle);
    if (m_angle >= 1) {
        p.setPen(QPen(pal.accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree and grow counterclockwise, so the negative
        // span draws clockwise from three o'clock, the way the needle turns.
        p.drawArc(circle, 0, -m_angle * 16);
    }
    const double theta = m_angle * M_PI / 180.0;
    p.setPen(QPen(pal.accent, 2, Qt::SolidLine, Qt::SquareCap));
    // The needle stops 4 px inside the dial's radius.
    p.drawLine(c, c + QPointF((r - 4) * std::cos(theta), (r - 4) * std::sin(theta)));
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawEllipse(c, 2.4, 2.4);
    p.setFont(settingskit::pixelFont(QStringLiteral("Microsoft YaHei UI"), 10, 400));
    p.setPen(pal.text);
    p.drawText(QRectF(c.x() - 22, c.y() - 8, 44, 16), Qt::AlignCenter, QStringLiteral("%1°").arg(m_angle));
}
