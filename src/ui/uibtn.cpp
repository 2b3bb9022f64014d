/*
 * Draws the eleven panel-button glyphs with a QPainter in small glyph units, and loads
 * user-supplied button images. drawUiBtnGlyph moves the painter to the glyph's centre and sets a
 * default round pen. It then hands off, by id, to one drawing helper; each helper may change the
 * pen, brush or rotation before the painter is restored. The animated glyphs take their position
 * in a cycle from phaseOf, which returns a frozen phase set through the setters or reads the
 * chosen clock. The gear is stroked once into an image and redrawn only when its colour changes.
 * Custom images are cached in QPixmapCache, and recent failures are remembered in a bounded set,
 * all on the GUI thread.
 */
#include "ui/uibtn.h"

#include "platform/clock.h"
#include "ui/lang.h"
#include "ui/userpicture.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QThread>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <deque>

namespace UiBtn {
QList<int> defaultTitleLayout()
{
    return {0, 1, 2, 3, 4};
}
QList<int> defaultBottomLayout()
{
    return {10, 9, 8, 7, 6, 5};
}
} // namespace UiBtn

namespace {

// Indexed by button id, so the order must match the Id enum; Lang::tr translates each entry when
// it is asked for.
const char* const kNames[UiBtn::kCount] = {"横竖切换", "设置",     "置顶",     "最小化",   "关闭",    "应用市场",
                                           "主题切换", "反馈中心", "界面锁定", "屏幕监控", "混淆保护"};

// Remembered failures of custom images (GUI thread only, so no lock).
QSet<QString> g_failedKeys;
// Keeps the keys of g_failedKeys in the order they were added, so the oldest can be dropped; the
// set and the deque are always changed together and hold the same keys.
std::deque<QString> g_failedOrder;
// When a 256th failure is added, the oldest is removed, so at most 255 are remembered.
constexpr int kMaxRememberedFailures = 255;

// A negative value means "follow the clock"; the spin phase is shared by the gear, sun and moon.
double g_spinPhase = -1.0;
double g_shieldPhase = -1.0;
// Null means Clock::system(), which nowMs resolves again on each call.
ktr::platform::Clock* g_clock = nullptr;

// The stroked gear in the colour it was drawn in; g_gearRenders counts how often it was stroked.
QImage g_gearImage;
QColor g_gearColor;
int g_gearRenders = 0;

qint64 nowMs()
{
    ktr::platform::Clock* c = g_clock ? g_clock : ktr::platform::Clock::system();
    return c->now().toMSecsSinceEpoch();
}

// The frozen phase, or the position in a cycle of periodMs taken from the clock.
double phaseOf(double frozen, int periodMs)
{
    if (frozen >= 0.0)
        return frozen;
    // Example: with periodMs 2200 and a clock at 550 ms past a multiple of 2200, the phase is
    // 550/2200 = 0.25; the result is always in [0, 1).
    return double(nowMs() % periodMs) / periodMs;
}

QPen glyphPen(const QColor& color, qreal width = 1.05, Qt::PenCapStyle cap = Qt::RoundCap,
              Qt::PenJoinStyle join = Qt::RoundJoin)
{
    return QPen(color, width, Qt::SolidLine, cap, join);
}

void fillCircle(QPainter* p, const QPointF& c, qreal diameter, const QColor& color)
{
    // The save and restore keep the caller's pen and brush, so glyph outlines after the dot keep
    // their stroke.
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawEllipse(c, diameter / 2, diameter / 2);
    p->restore();
}

// Two screens: the back one faint and cut away around the front one, the front one outlined and filled.
void drawScreens(QPainter* p, const QColor& color, bool portrait)
{
    const QRectF landscape(-5.3, -4.8, 8.8, 5.8);
    const QRectF upright(-0.5, -3.4, 5.8, 8.8);
    // The state picks which rectangle is in front; the other becomes the faint back screen.
    const QRectF front = portrait ? upright : landscape;
    const QRectF back = portrait ? landscape : upright;

    // The clip is a 28-unit square with a rounded hole 1.6 units larger than the front screen. The
    // back outline therefore stops short of the front one and leaves a gap around it.
    // IntersectClip keeps any clip the caller already set.
    QPainterPath clip;
    clip.addRect(-14, -14, 28, 28);
    QPainterPath hole;
    hole.addRoundedRect(front.adjusted(-1.6, -1.6, 1.6, 1.6), 2.4, 2.4);
    p->save();
    p->setClipPath(clip.subtracted(hole), Qt::IntersectClip);
    QColor faint = color;
    faint.setAlpha(70);
    p->setPen(glyphPen(faint, 1.05, Qt::SquareCap, Qt::BevelJoin));
    p->drawRoundedRect(back, 1.5, 1.5);
    p->restore();

    // The front outline uses the pen set by drawUiBtnGlyph; its fill is inset by 2 units.
    p->drawRoundedRect(front, 1.5, 1.5);
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawRoundedRect(front.adjusted(2, 2, -2, -2), 0.6, 0.6);
}

void renderGearImage(const QColor& color)
{
    g_gearImage = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
    g_gearImage.fill(Qt::transparent);
    QPainter p(&g_gearImage);
    p.setRenderHint(QPainter::Antialiasing);
    // A scale of 4 maps the 32-unit glyph box onto the 128-pixel image, and translating by 16 puts
    // the origin at its centre.
    p.scale(4, 4);
    p.translate(16, 16);
    p.scale(0.9, 0.9);

    constexpr double kRootRadius = 4.451123453691214;
    constexpr double kRootAngle = 14.972875766786919;
    QPainterPath path;
    // There are seven teeth, the first pointing up (-90°) and each 360/7° apart. A tooth is a
    // 2.3-wide rectangle running from radius 4.3 to 6.3. The valley to the next tooth follows
    // eight straight steps at kRootRadius, from kRootAngle after this tooth to kRootAngle before
    // the next.
    for (int k = 0; k < 7; ++k) {
        const double a = k * 360.0 / 7 - 90;
        const QPointF u(std::cos(qDegreesToRadians(a)), std::sin(qDegreesToRadians(a)));
        const QPointF side(-u.y() * 1.15, u.x() * 1.15);
        if (k == 0)
            path.moveTo(4.3 * u - side);
        else
            path.lineTo(4.3 * u - side);
        path.lineTo(6.3 * u - side);
        path.lineTo(6.3 * u + side);
        path.lineTo(4.3 * u + side);
        const double from = a + kRootAngle;
        const double to = a + 360.0 / 7 - kRootAngle;
        for (int i = 1; i <= 8; ++i) {
            const double t = qDegreesToRadians(from + (to - from) * i / 8);
            path.lineTo(kRootRadius * std::cos(t), kRootRadius * std::sin(t));
        }
    }
    path.closeSubpath();
    QPen pen = glyphPen(color, 1.05, Qt::FlatCap, Qt::MiterJoin);
    // A miter limit of 2 keeps the tooth corners from sticking far out.
    pen.setMiterLimit(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawEllipse(QPointF(0, 0), 2, 2);
    p.end();
    // The colour is recorded only after drawing, so the next call with the same colour reuses the
    // image.
    g_gearColor = color;
    ++g_gearRenders;
}

void drawGear(QPainter* p, const QColor& color, bool animate)
{
    // The gear is stroked on first use or when the colour differs; alternating between two colours
    // strokes it every time.
    if (g_gearImage.isNull() || g_gearColor != color)
        renderGearImage(color);
    if (animate)
        p->rotate(phaseOf(g_spinPhase, 2200) * 360.0);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // The 128-pixel image fills 32 glyph units centred on the origin; smooth transforms filter it
    // when it is rotated or scaled.
    p->drawImage(QRectF(-16, -16, 32, 32), g_gearImage);
}

void drawPin(QPainter* p, bool pinned)
{
    if (pinned)
        p->rotate(45);
    QPainterPath path;
    path.moveTo(-2.3, -5.83);
    path.lineTo(2.3, -5.83);
    path.lineTo(0.68, -3.55);
    path.quadTo(2.3, -1.3, 3.1, 1.17);
    path.lineTo(-3.1, 1.17);
    path.quadTo(-2.3, -1.3, -0.68, -3.55);
    path.closeSubpath();
    p->drawPath(path);
    p->drawLine(QPointF(0, 1.17), QPointF(0, 5.83));
}

void drawSunOrMoon(QPainter* p, bool moon, bool animate)
{
    if (moon) {
        // The moon rocks up to ±12° along a sine over 1600 ms instead of turning fully.
        if (animate)
            p->rotate(12.0 * std::sin(2 * M_PI * phaseOf(g_spinPhase, 1600)));
        p->drawPath(UiBtn::crescentPath(QPointF(0, 0), 5, 3.9, QPointF(1.85, -1.85)));
        return;
    }
    if (animate)
        p->rotate(phaseOf(g_spinPhase, 6000) * 360.0);
    p->drawEllipse(QPointF(0, 0), 2.75, 2.75);
    for (int k = 0; k < 8; ++k) {
        // Painter angles turn counter-clockwise on screen: y goes up for positive angles.
        const double a = qDegreesToRadians(k * 45.0);
        const QPointF u(std::cos(a), -std::sin(a));
        p->drawLine(4.2 * u, 5.5 * u);
    }
}

void drawBubble(QPainter* p, const QColor& color)
{
    // l and t are the top-left corner, w and h the body size, and d the corner diameter. The tail
    // leaves the bottom edge at l+5.4, dips to l+2.8, t+10.4, and returns at l+2.6.
    const double l = -5.4, t = -4.8, w = 10.8, h = 7.4, d = 5.2;
    QPainterPath path;
    path.moveTo(l + d / 2, t);
    path.lineTo(l + w - d / 2, t);
    path.arcTo(QRectF(l + w - d, t, d, d), 90, -90);
    path.lineTo(l + w, t + h - d / 2);
    path.arcTo(QRectF(l + w - d, t + h - d, d, d), 0, -90);
    path.lineTo(l + 5.4, t + 7.4);
    path.lineTo(l + 2.8, t + 10.4);
    path.lineTo(l + 2.6, t + 7.4);
    path.arcTo(QRectF(l, t + h - d, d, d), 270, -90);
    path.lineTo(l, t + d / 2);
    path.arcTo(QRectF(l, t, d, d), 180, -90);
    path.closeSubpath();
    p->drawPath(path);
    for (double x : {3.2, 5.4, 7.6})
        fillCircle(p, QPointF(l + x, t + 3.7), 1.7, color);
}

void drawPadlock(QPainter* p, const QColor& color)
{
    QPainterPath shackle;
    shackle.moveTo(-2.6, -1.2);
    shackle.lineTo(-2.6, -3.6);
    // The arc starts at 180° and sweeps -180°, clockwise over the top, from the left post to the
    // right one.
    shackle.arcTo(QRectF(-2.6, -6, 5.2, 4.8), 180, -180);
    shackle.lineTo(2.6, -1.2);
    p->drawPath(shackle);
    p->drawRoundedRect(QRectF(-4.3, -1.2, 8.6, 6.8), 1.8, 1.8);
    fillCircle(p, QPointF(0, 2.2), 2.4, color);
}

void drawCamera(QPainter* p, bool recording)
{
    p->drawRoundedRect(QRectF(-6.2, -4.4, 9.8, 8.8), 1.8, 1.8);
    const QPointF lens[] = {{3.6, -1.5}, {6.8, -3.6}, {6.8, 3.6}, {3.6, 1.5}};
    p->drawPolyline(lens, 4);
    if (recording) {
        QColor dot(0xE8, 0x11, 0x13);
        // Blinks once per second: full alpha while nowMs/500 is even, 60 otherwise. For example,
        // at 1200 ms, 1200/500 = 2, so the dot is drawn at full alpha.
        dot.setAlpha((nowMs() / 500) % 2 == 0 ? 255 : 60);
        fillCircle(p, QPointF(-1.3, 0), 3.5, dot);
    }
}

void drawStaticArrows(QPainter* p)
{
    p->drawLine(QPointF(-2.6, -1.3), QPointF(2.4, -1.3));
    p->drawLine(QPointF(2.4, -1.3), QPointF(1.1, -2.6));
    p->drawLine(QPointF(2.4, -1.3), QPointF(1.1, 0));
    p->drawLine(QPointF(2.6, 1.5), QPointF(-2.4, 1.5));
    p->drawLine(QPointF(-2.4, 1.5), QPointF(-1.1, 0.2));
    p->drawLine(QPointF(-2.4, 1.5), QPointF(-1.1, 2.8));
}

int scaledAlpha(int alpha, double factor)
{
    // Example: alpha 200 at factor 0.6 rounds to 120; any factor that would exceed 255 is capped
    // there.
    return std::clamp(int(std::lround(alpha * factor)), 0, 255);
}

// One moving arrow: the line with its head, and a short dash travelling along it.
void drawTravellingArrow(QPainter* p, double x1, double x2, double y, const QColor& color, double strength,
                         double travel)
{
    // g is the direction of travel; the arrowhead strokes go back from x2 toward x1.
    const double g = x1 < x2 ? 1.0 : -1.0;
    QColor c = color;
    c.setAlpha(scaledAlpha(color.alpha(), strength));
    p->setPen(glyphPen(c));
    p->drawLine(QPointF(x1, y), QPointF(x2, y));
    p->drawLine(QPointF(x2, y), QPointF(x2 - 1.3 * g, y - 1.3));
    p->drawLine(QPointF(x2, y), QPointF(x2 - 1.3 * g, y + 1.3));

    // The dash is 1.5 long, so its start moves over the span minus 1.5. At a travel of 1 its end
    // reaches x2 exactly; a span shorter than 1.5 gives length 0.
    const double length = std::max(std::abs(x2 - x1) - 1.5, 0.0);
    QColor dash = color;
    // sin(π·travel) makes the dash invisible at both ends and fully opaque halfway along.
    dash.setAlpha(scaledAlpha(color.alpha(), std::max(std::sin(M_PI * travel), 0.0)));
    p->setPen(glyphPen(dash, 1.25, Qt::RoundCap));
    const double start = x1 + g * travel * length;
    p->drawLine(QPointF(start, y), QPointF(start + 1.5 * g, y));
}

void drawShield(QPainter* p, const QColor& color, bool on, bool animate)
{
    QPainterPath outline;
    outline.moveTo(-5.2, -4.3);
    outline.lineTo(0, -5.8);
    outline.lineTo(5.2, -4.3);
    outline.lineTo(5.2, 0.1);
    outline.quadTo(5.2, 3.7, 0, 6.1);
    outline.quadTo(-5.2, 3.7, -5.2, 0.1);
    outline.closeSubpath();
    p->drawPath(outline);
    if (!animate) {
        drawStaticArrows(p);
        return;
    }
    // Both arrows slide sideways by d = 1.15·sin, in opposite directions. Their strength swings
    // between 0.6 and 1, with the upper arrow strongest when s = 1 and the lower when s = -1. The
    // lower dash runs half a cycle ahead of the upper one.
    const double b = phaseOf(g_shieldPhase, 1600);
    const double s = std::sin(2 * M_PI * b);
    const double d = 1.15 * s;
    // With protection on, fixed blue and green replace the given colour.
    const QColor upper = on ? QColor(0x4C, 0x7D, 0xF0) : color;
    const QColor lower = on ? QColor(0x1F, 0xB5, 0x8A) : color;
    drawTravellingArrow(p, d - 2.6, d + 2.4, -1.3, upper, 0.6 + 0.4 * (0.5 * s + 0.5), b);
    const double lowerTravel = std::fmod(b + 0.5, 1.0);
    drawTravellingArrow(p, 2.6 - d, -2.4 - d, 1.5, lower, 0.6 + 0.4 * (0.5 - 0.5 * s), lowerTravel);
}

// Painter angle (degrees, counter-clockwise on screen) of point pt seen from o.
double painterAngle(const QPointF& o, const QPointF& pt)
{
    // y is negated because screen y grows downward, while painter angles turn counter-clockwise.
    return qRadiansToDegrees(std::atan2(-(pt.y() - o.y()), pt.x() - o.x()));
}

// Of the two sweeps from a to b, the one whose middle lies nearer to the direction f.
double sweepToward(double from, double to, double f)
{
    // Example: from 350 to 10 the direct sweep is -340 and the other is +20; the one whose
    // midpoint lies nearer f wins.
    const double direct = to - from;
    const double other = direct > 0 ? direct - 360 : direct + 360;
    const double dDirect = UiBtn::angleDistance(from + direct / 2, f);
    const double dOther = UiBtn::angleDistance(from + other / 2, f);
    return dOther < dDirect ? other : direct;
}

} // namespace

namespace UiBtn {

QString uiBtnName(int id)
{
    // Checking the id first keeps kNames from being indexed out of range.
    if (!UiBtn::isValid(id))
        return QString();
    return Lang::tr(kNames[id]);
}

bool uiBtnGuiThreadCheck(const char* tag)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return true;
    qWarning().noquote() << "[UiBtn]" << tag << "called off GUI thread, ignored";
    return false;
}

QPixmap loadUiBtnCustomIcon(const QString& path, int logicalSize, qreal devicePixelRatio)
{
    // The thread check comes first, so an off-thread call logs and returns before touching the
    // shared caches.
    if (!uiBtnGuiThreadCheck("customIcon") || path.isEmpty() || logicalSize <= 0)
        return QPixmap();

    // Called while painting: only a regular file is read (opening a named pipe would wait for a writer).
    const QFileInfo info(path);
    if (!info.isFile())
        return QPixmap();
    // The stamp changes when the file is rewritten or resized. An edited file then gets a new key
    // and is read again, and earlier cache entries or failures no longer match.
    const QString stamp = QStringLiteral("%1:%2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
    // One pass over the template, so a '%' in the path can't be taken for a placeholder.
    const QString key = QStringLiteral("%1#%2#%3#%4")
                            .arg(path, QString::number(logicalSize), QString::number(devicePixelRatio, 'g'), stamp);

    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    if (g_failedKeys.contains(key))
        return QPixmap();

    // Physical side in pixels: for example, 24 logical at a ratio of 1.5 gives 36; it is never
    // below 1.
    const int side = std::max(1, int(std::lround(logicalSize * devicePixelRatio)));
    userpicture::Request request;
    request.bound = QSize(side, side);
    // Orientation metadata in the file is ignored.
    request.autoTransform = false;
    const QImage image = userpicture::read(path, request).image;
    if (image.isNull()) {
        g_failedKeys.insert(key);
        g_failedOrder.push_back(key);
        if (g_failedOrder.size() > size_t(kMaxRememberedFailures)) {
            g_failedKeys.remove(g_failedOrder.front());
            g_failedOrder.pop_front();
        }
        return QPixmap();
    }
    // KeepAspectRatio fits a non-square image inside side×side, so one dimension of the pixmap may
    // be shorter than side.
    QPixmap pm = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // With this ratio the pixmap paints at logicalSize in logical units.
    pm.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pm);
    return pm;
}

void drawUiBtnGlyph(QPainter* painter, int id, const QPointF& centre, const QColor& color, bool state, bool animate)
{
    // A null painter or an id outside 0..10 draws nothing.
    if (!painter || !UiBtn::isValid(id))
        return;
    QPainter* p = painter;
    // Save and restore wrap the translation and whatever the helpers change, so the caller's
    // painter state is unchanged afterwards.
    p->save();
    p->translate(centre);
    p->setPen(glyphPen(color));
    p->setBrush(Qt::NoBrush);
    switch (id) {
    case UiBtn::Orientation:
        drawScreens(p, color, state);
        break;
    case UiBtn::Settings:
        drawGear(p, color, animate);
        break;
    case UiBtn::Pin:
        drawPin(p, state);
        break;
    case UiBtn::Minimize:
        // Minimise and close use a slightly thinner pen with flat ends.
        p->setPen(glyphPen(color, 1.0, Qt::FlatCap));
        p->drawLine(QPointF(-5, 0), QPointF(5, 0));
        break;
    case UiBtn::Close:
        p->setPen(glyphPen(color, 1.0, Qt::FlatCap));
        p->drawLine(QPointF(-4, -4), QPointF(4, 4));
        p->drawLine(QPointF(4, -4), QPointF(-4, 4));
        break;
    case UiBtn::Market: {
        const QPointF hexagon[] = {{0, -5.3}, {4.6, -2.65}, {4.6, 2.65}, {0, 5.3}, {-4.6, 2.65}, {-4.6, -2.65}};
        p->drawPolygon(hexagon, 6);
        p->drawLine(QPointF(0, 0), QPointF(0, -5.3));
        p->drawLine(QPointF(0, 0), QPointF(-4.6, 2.65));
        p->drawLine(QPointF(0, 0), QPointF(4.6, 2.65));
        break;
    }
    case UiBtn::ThemeSwitch:
        drawSunOrMoon(p, state, animate);
        break;
    case UiBtn::Feedback:
        drawBubble(p, color);
        break;
    case UiBtn::Lock:
        drawPadlock(p, color);
        break;
    case UiBtn::Monitor:
        drawCamera(p, state);
        break;
    case UiBtn::Obfuscate:
        drawShield(p, color, state, animate);
        break;
    }
    p->restore();
}

void setGlyphSpinPhase(double phase)
{
    g_spinPhase = phase;
}

void setGlyphShieldPhase(double phase)
{
    g_shieldPhase = phase;
}

void setGlyphClock(ktr::platform::Clock* clock)
{
    g_clock = clock;
}

QPainterPath crescentPath(const QPointF& centre, double R, double r, const QPointF& biteOffset)
{
    QPainterPath path;
    const QRectF big(centre.x() - R, centre.y() - R, 2 * R, 2 * R);
    const double dx = biteOffset.x(), dy = biteOffset.y();
    const double d = std::hypot(dx, dy);
    // With a near-zero offset no bite can be placed, so the full circle is returned.
    if (d < 0.001) {
        path.addEllipse(big);
        return path;
    }
    // Distance from the big centre to the chord through both intersections, along the offset.
    const double t = (d * d + R * R - r * r) / (2 * d);
    const double h2 = R * R - t * t;
    // When h2 ≤ 0 the circles do not cross at two points, and the full circle is returned.
    // Example: R 5, r 3.9, offset (1.85, -1.85) gives d ≈ 2.616, t ≈ 3.179, h2 ≈ 14.89 and h ≈
    // 3.86.
    if (h2 <= 0) {
        path.addEllipse(big);
        return path;
    }
    const double h = std::sqrt(h2);
    const QPointF u(dx / d, dy / d);
    const QPointF n(-u.y(), u.x());
    const QPointF base = centre + t * u;
    const QPointF p1 = base + h * n;
    const QPointF p2 = base - h * n;
    const QPointF biteCentre = centre + biteOffset;
    const QRectF bite(biteCentre.x() - r, biteCentre.y() - r, 2 * r, 2 * r);

    // away points opposite the offset. Both arc sweeps are chosen so that their middles face this
    // way: the outer rim on the big circle, and the inner edge on the bite.
    const double away = painterAngle(QPointF(0, 0), QPointF(-dx, -dy));
    const double a1 = painterAngle(centre, p1);
    const double a2 = painterAngle(centre, p2);
    const double b1 = painterAngle(biteCentre, p1);
    const double b2 = painterAngle(biteCentre, p2);

    // The outline runs from p1 along the big circle to p2, then back along the bite circle to p1.
    path.moveTo(p1);
    path.arcTo(big, a1, sweepToward(a1, a2, away));
    path.arcTo(bite, b2, sweepToward(b2, b1, away));
    path.closeSubpath();
    return path;
}

double angleDistance(double a, double b)
{
    auto reduce = [](double x) {
        // fmod keeps the sign, so a negative remainder is shifted up. Example: a = -10 reduces to
        // 350 and b = 370 to 10; their difference of 340 becomes a distance of 20.
        x = std::fmod(x, 360.0);
        return x < 0 ? x + 360.0 : x;
    };
    const double diff = std::abs(reduce(a) - reduce(b));
    return std::min(diff, 360.0 - diff);
}

int uiBtnGearRenderCount()
{
    // The count lets a caller see whether the cached gear image was reused or stroked again.
    return g_gearRenders;
}

} // namespace UiBtn
