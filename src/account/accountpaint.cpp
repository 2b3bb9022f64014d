/*
 * Paints the shared controls of the account dialogs with QPainter. The four shape painters (check
 * box, dialog button, close button, card) save the painter, switch on antialiasing and restore it
 * at the end, so the caller's pen, brush and font survive. Colours come from AccountRoles::of,
 * which copies named slots out of a Theme, plus fixed light/dark pairs chosen by its dark flag.
 * Text uses uiFont, and fittedUiFont shrinks a size one pixel at a time until a string fits. The
 * logo is scaled per physical pixel size, kept in QPixmapCache, and centred by drawAccountLogo at
 * the device's pixel ratio.
 */
#include "account/accountpaint.h"

#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>

// Builds the roles afresh from the theme it is given; every painter below calls it per paint, so a
// changed theme shows at the next paint.
AccountRoles AccountRoles::of(const Theme& t)
{
    AccountRoles r;
    r.background = t.windowBackground;
    r.border = t.border;
    r.text = t.labelText;
    r.titleText = t.strongText;
    r.mutedText = t.hintText;
    r.hoverFill = t.barButtonHover;
    r.buttonBorder = t.controlBorder;
    r.accent = t.accent;
    r.dark = t.isDark;
    return r;
}

namespace accountpaint {

QFont uiFont(int pixelSize, bool bold)
{
    return settingskit::pixelFont(theme::uiFontFamily(), pixelSize, bold ? QFont::Bold : QFont::Normal);
}

// Tries smaller sizes one by one. For example, with pixelSize 14, minimum 11 and a 120 px width,
// where the text measures 130 px at 14 and 118 px at 12, it tries 14, 13 and 12 and returns 12.
// When even the minimum is too wide, the minimum is returned and the text overflows. A pixelSize
// at or below the minimum comes back unchanged.
QFont fittedUiFont(const QString& text, int width, int pixelSize, int minPixelSize, bool bold)
{
    int size = pixelSize;
    while (size > minPixelSize && QFontMetrics(uiFont(size, bold)).horizontalAdvance(text) > width)
        --size;
    return uiFont(size, bold);
}

// The card and the unchecked box both use this, so an empty box matches the card behind it.
QColor accountCardFill(bool dark)
{
    return dark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white);
}

void drawCheckBox(QPainter& p, const QRect& rect, bool checked, const QString& label, bool hovered, const Theme& theme)
{
    const AccountRoles r = AccountRoles::of(theme);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The box is always 16 x 16 at the rect's top-left, whatever the rect's size; the rect's
    // height only places the label.
    const QRectF box(rect.x(), rect.y(), 16, 16);
    QPen outline(hovered ? r.accent : QColor(0xC2, 0xC7, 0xD3), 1.2);
    p.setPen(outline);
    p.setBrush(checked ? r.accent : accountCardFill(r.dark));
    p.drawRoundedRect(box, 4, 4);
    if (checked) {
        QPen mark(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        const qreal x = box.x();
        const qreal y = box.y();
        // A tick relative to the box: down from (3,8) to (6.5,11), then up to (12,4).
        const QPointF points[] = {{x + 3, y + 8}, {x + 6.5, y + 11}, {x + 12, y + 4}};
        p.drawPolyline(points, 3);
    }
    if (!label.isEmpty()) {
        p.setFont(uiFont(12));
        p.setPen(hovered ? r.accent : r.mutedText);
        // The label starts 22 px right of the rect (16 px box plus a 6 px gap) and ends at x + 241
        // whatever the rect's width. It reaches 2 px above and below the rect, so vertical
        // centring has room.
        const QRect area(QPoint(rect.x() + 22, rect.top() - 2), QPoint(rect.x() + 241, rect.bottom() + 2));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.restore();
}

void drawDialogButton(QPainter& p, const Theme& theme, const QRect& rect, const QString& label, bool primary,
                      bool hovered, bool pressed, bool plusIcon)
{
    const AccountRoles r = AccountRoles::of(theme);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 10, 10);
    QColor labelColour;
    QColor iconColour;
    if (primary) {
        // Pressed wins over hovered: darker(112) while pressed, lighter(110) while only hovered,
        // plain accent otherwise.
        const QColor fill = pressed ? r.accent.darker(112) : hovered ? r.accent.lighter(110) : r.accent;
        p.fillPath(shape, fill);
        labelColour = Qt::white;
        iconColour = Qt::white;
    } else {
        // Secondary buttons use fixed light/dark fills, with pressed taking precedence over
        // hovered; the outline, label and icon switch to accent on hover.
        QColor fill = r.dark ? QColor(0x35, 0x3A, 0x46) : QColor(0xF5, 0xF7, 0xFA);
        if (pressed)
            fill = r.dark ? QColor(0x3E, 0x44, 0x52) : QColor(0xE8, 0xEC, 0xF3);
        else if (hovered)
            fill = r.dark ? QColor(0x3A, 0x40, 0x4C) : QColor(0xEF, 0xF3, 0xF9);
        p.fillPath(shape, fill);
        p.setPen(QPen(hovered ? r.accent : r.buttonBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        labelColour = hovered ? r.accent : r.text;
        iconColour = hovered ? r.accent : r.buttonBorder;
    }
    const QFont font = uiFont(13);
    p.setFont(font);
    if (!plusIcon) {
        p.setPen(labelColour);
        p.drawText(rect, Qt::AlignCenter, label);
    } else {
        const int g = QFontMetrics(font).horizontalAdvance(label);
        // Centres the 12 px icon plus label as one group, with the label placed 20 px after the
        // icon's left edge. Example: width 120 and label width 50 give (120 - 1 - 50 - 19) / 2 =
        // 25, so the icon is at left+25, the text runs from left+45 to 95, and 25 px remain on the
        // right. Integer division drops odd halves.
        const int iconLeft = rect.left() + (rect.width() - 1 - g - 19) / 2;
        const qreal top = rect.center().y() - 6;
        const QRectF icon(iconLeft, top, 12, 12);
        p.setPen(QPen(iconColour, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(icon, 3, 3);
        const QPointF c = icon.center();
        p.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
        p.setPen(labelColour);
        // The text box runs from after the icon to the rect's right edge; its width is clamped to
        // 0 when the label is wider than the button.
        const QRect text(iconLeft + 20, rect.top(), std::max(0, rect.right() - iconLeft - 20 + 1), rect.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.restore();
}

void drawCloseButton(QPainter& p, const Theme& theme, const QRect& rect, bool hovered)
{
    const AccountRoles r = AccountRoles::of(theme);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor cross = r.mutedText;
    if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(r.dark ? QColor(0x4A, 0x2C, 0x32) : QColor(0xFD, 0xED, 0xED));
        // The hover plate reaches 4 px beyond the rect on every side, so it is larger than the hit
        // rect.
        p.drawRoundedRect(QRectF(rect.adjusted(-4, -4, 4, 4)), 7, 7);
        cross = QColor(0xE8, 0x11, 0x23);
    }
    p.setPen(QPen(cross, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The cross is inset 8 px on every side; a 32 x 32 rect gives a 16 x 16 cross.
    const QRectF in = QRectF(rect).adjusted(8, 8, -8, -8);
    p.drawLine(in.topLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomLeft());
    p.restore();
}

void drawAccountCard(QPainter& p, const QRect& widgetRect, const Theme& theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The requested radius is never below 10: a theme radius of 6 gives max(8, 10) = 10, one of 12
    // gives 14.
    const qreal radius = windowcorners::windowCornerRadius(std::max(theme::themeCornerRadius() + 2, 10));
    p.setPen(QPen(theme.border, 1));
    p.setBrush(accountCardFill(theme.isDark));
    // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside
    // the widget.
    p.drawRoundedRect(QRectF(widgetRect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

QPixmap accountLogo(const QSize& size)
{
    // Scaled once per size and kept in the pixmap cache (no static QPixmap: it would outlive the
    // application object).
    const QString key = QStringLiteral("ktr-account-logo-%1x%2").arg(size.width()).arg(size.height());
    QPixmap scaled;
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    const QPixmap logo(QStringLiteral(":/res/resources/logo.png"));
    // A missing logo or an empty size gives a null pixmap that is not cached, so the next call
    // tries again.
    if (logo.isNull() || size.isEmpty())
        return QPixmap();
    // KeepAspectRatio can leave one side smaller than requested; drawAccountLogo centres whatever
    // comes back.
    scaled = logo.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, scaled);
    return scaled;
}

void drawAccountLogo(QPainter& p, const QRect& rect)
{
    // Falls back to ratio 1.0 when the painter has no device.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Requests device pixels: a 64 x 64 rect at ratio 1.5 asks for 96 x 96.
    QPixmap logo = accountLogo((QSizeF(rect.size()) * dpr).toSize());
    if (logo.isNull())
        return;
    // With the ratio set, the pixmap draws at its logical size: 96 / 1.5 = 64 px.
    logo.setDevicePixelRatio(dpr);
    const QSizeF shown = QSizeF(logo.size()) / dpr;
    // Centres the logical size inside the rect; the offset may be fractional.
    const QPointF at(rect.x() + (rect.width() - shown.width()) / 2.0,
                     rect.y() + (rect.height() - shown.height()) / 2.0);
    p.drawPixmap(at, logo);
}

} // namespace accountpaint
