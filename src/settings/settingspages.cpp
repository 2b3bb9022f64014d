// The drawing pieces the interface-buttons, icon management and protection pages share.
#include "settings/settingspages.h"

#include "icons/iconcache.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/userpicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cmath>

namespace settingspages {

QColor sectionCardColour(const DialogPalette& pal)
{
    // In the dark theme this shares its grey with rowColour; only the light theme gives the card
    // and the rows different fills.
    return pal.dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xFC, 0xFC, 0xFE);
}

QColor rowColour(const DialogPalette& pal)
{
    return pal.dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF4, 0xF5, 0xF8);
}

QColor fieldColour(const DialogPalette& pal)
{
    return pal.dark ? pal.buttonFill : QColor(Qt::white);
}

const QFont& font12()
{
    // Built once on the first call as a function-local static; every later call returns the same
    // object.
    static const QFont font = settingskit::pixelFont(QStringLiteral("Microsoft YaHei UI"), 12, QFont::Normal);
    return font;
}

int controlTop(const QRect& row)
{
    // Centres 27 between the top and the inclusive bottom. A row with top 100 and bottom 139 gives
    // 100 + (139 - 100 - 27) / 2 = 106, so the control spans 106..133. An odd remainder is
    // truncated, which leaves the extra pixel below.
    return row.top() + (row.bottom() - row.top() - 27) / 2;
}

qreal screenRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // primaryScreen can be null when no screen is attached, and the ratio then falls back to 1.
    return screen ? screen->devicePixelRatio() : 1.0;
}

void paintTwoWayChoice(QPainter& p, const DialogPalette& pal, const QRect& track, const std::array<QString, 2>& labels,
                       int selected)
{
    p.setPen(Qt::NoPen);
    p.setBrush(pal.dark ? QColor(0x33, 0x33, 0x33) : QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(track, 8, 8);
    p.setFont(settingskit::settingsFont13());
    const int width = track.width();
    for (int k = 0; k < 2; ++k) {
        // Each segment starts 2 px in from its half of the track and is 4 px narrower than that
        // half. A track at x 10 that is 200 wide gives segments at 12 and 112, each 96 wide. Their
        // height is a fixed 24, placed 2 px below the top whatever the track's height.
        const QRect seg(track.left() + 2 + (k * width) / 2, track.top() + 2, width / 2 - 4, 24);
        // A `selected` other than 0 or 1 raises neither segment and writes both labels in the
        // secondary colour.
        if (k == selected) {
            p.setPen(QPen(pal.cardBorder, 1));
            p.setBrush(pal.buttonFill);
            p.drawRoundedRect(QRectF(seg).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        p.setPen(k == selected ? pal.accent : pal.secondaryText);
        settingskit::drawKitText(p, seg, Qt::AlignCenter, labels[size_t(k)]);
    }
}

void paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, const QString& text,
                 const ButtonState& state)
{
    p.save();
    if (state.primary) {
        p.setPen(Qt::NoPen);
        // Pressed wins over hovered, and darker(115) dims the accent for the press.
        p.setBrush(state.pressed ? pal.accent.darker(115) : state.hovered ? pal.accentHover : pal.accent);
    } else {
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(state.pressed ? pal.pressedFill : state.hovered ? pal.hoverFill : pal.buttonFill);
    }
    // The half-pixel inset puts the 1 px outline on whole pixels. The text box sits 4 px in on
    // each side.
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(state.primary ? QColor(Qt::white) : pal.text);
    p.setFont(settingskit::settingsFont13());
    settingskit::drawKitText(p, rect.adjusted(4, 0, -4, 0), Qt::AlignCenter, text);
    p.restore();
}

void paintSectionCard(QPainter& p, const DialogPalette& pal, const QRect& card, int glyph, const QString& title,
                      const QString& subtitle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(pal.cardBorder, 1));
    p.setBrush(sectionCardColour(pal));
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    settingskit::paintGlyph(p, QPointF(card.left() + 20, card.top() + 23), pal.accent, glyph);
    const QFontMetrics bold(settingskit::settingsFont13Bold());
    const QRect titleBox(QPoint(card.left() + 34, card.top() + 13), QPoint(card.right() - 12, card.top() + 32));
    // The title may use only half of its box. A card from x 0 to 399 gives a titleBox of 34..387,
    // which is 354 wide, so the title is cut to 177 px with an ellipsis.
    const QString shown = bold.elidedText(title, Qt::ElideRight, titleBox.width() / 2);
    p.setFont(settingskit::settingsFont13Bold());
    p.setPen(pal.text);
    settingskit::drawKitText(p, titleBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The subtitle starts 12 px after the title's drawn width (34 + 12 = 46). It is elided to
    // whatever room is left, up to 12 px from the right edge.
    const QRect subtitleBox(QPoint(card.left() + 46 + bold.horizontalAdvance(shown), card.top() + 14),
                            QPoint(card.right() - 12, card.top() + 31));
    p.setFont(settingskit::settingsFont11());
    p.setPen(pal.secondaryText);
    settingskit::drawKitText(p, subtitleBox, Qt::AlignLeft | Qt::AlignVCenter, subtitle, TextFit::ElideRight);
    p.restore();
}

void paintRowBackground(QPainter& p, const DialogPalette& pal, const QRect& row, bool hovered)
{
    // Leaves the pen and brush as it set them, because nothing here saves or restores the painter.
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? pal.hoverFill : rowColour(pal));
    p.drawRoundedRect(QRectF(row), 6, 6);
}

void paintVisibleRows(QPainter& p, const DialogPalette& pal, const QList<QRect>& rects, int count, const QRect& visible,
                      int hoveredRow, const std::function<void(int, const QRect&)>& paintRow)
{
    // Stops at the shorter of `rects` and `count`. Rows outside `visible` get neither a background
    // nor the callback, so paintRow sees only the indices it must draw.
    for (int i = 0; i < rects.size() && i < count; ++i) {
        const QRect r = rects[i];
        if (!r.intersects(visible))
            continue;
        paintRowBackground(p, pal, r, hoveredRow == i);
        paintRow(i, r);
    }
}

void paintToggleChip(QPainter& p, const DialogPalette& pal, const QRect& rect, const ChipState& state)
{
    p.save();
    // Hover outranks the hidden tint, and a press then replaces either fill. The outline turns to
    // the accent only on hover.
    QColor fill = state.hovered ? pal.hoverFill : state.hidden ? pal.accentTint : fieldColour(pal);
    if (state.pressed)
        fill = pal.pressedFill;
    p.setPen(QPen(state.hovered ? pal.accent : pal.cardBorder, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(font12());
    // The text is in the accent while hidden, in the accent hover colour while hovered and shown,
    // and otherwise in the plain text colour.
    p.setPen(state.hidden ? pal.accent : state.hovered ? pal.accentHover : pal.text);
    settingskit::drawKitText(p, rect, Qt::AlignCenter, state.hidden ? Lang::tr("显示") : Lang::tr("隐藏"));
    p.restore();
}

IconTileState iconTileState(const settingsids::Element& tile, const settingsids::Element& badge,
                            const settingsids::Element& hovered, const settingsids::Element& pressed)
{
    // The kit tells the tile's two parts apart by number: 0 the tile, 1 its badge.
    const auto part = [&](const settingsids::Element& e) { return e == tile ? 0 : e == badge ? 1 : -1; };
    IconTileState state;
    state.tileId = 0;
    state.badgeId = 1;
    // Any element other than the tile or the badge, including none, maps to -1.
    state.hoveredId = part(hovered);
    state.pressedId = part(pressed);
    return state;
}

void paintRowPlaceholder(QPainter& p, const DialogPalette& pal, const QPoint& topLeft, int size, int radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(pal.secondaryText, 1));
    p.setBrush(Qt::NoBrush);
    // The box begins half a pixel in so its 1 px outline falls on whole pixels, and it is size
    // wide and tall from that point.
    p.drawRoundedRect(QRectF(topLeft.x() + 0.5, topLeft.y() + 0.5, size, size), radius, radius);
    p.restore();
}

QPixmap shellIconScaled(const QString& path, int logical, const QString& tag)
{
    const qreal d = screenRatio();
    // %1 and %2 take tag and path, %3 the size twice, and %4 the ratio to two places. Tag
    // "protectshell", path "a.exe" and size 24 at ratio 1.5 give
    // "protectshell|a.exe|24x24|dpr1.50". A different size or ratio is therefore a different
    // entry.
    const QString key = QStringLiteral("%1|%2|%3x%3|dpr%4").arg(tag, path).arg(logical).arg(d, 0, 'f', 2);
    const IconCacheMap* cache = iconcache::iconCache();
    const auto it = cache ? cache->constFind(path) : IconCacheMap::const_iterator();
    QPixmap scaled;
    // Without a source icon, only an earlier scaled copy can be returned and nothing is scaled.
    if (!cache || it == cache->constEnd() || it->isNull()) {
        // The memory cache keeps a few hundred icons; one it has let go for room still shows as last scaled.
        if (QPixmapCache::find(key, &scaled))
            return scaled;
        return {};
    }
    // Even with a source present, a kept copy is preferred, so each size and ratio is scaled only
    // once while QPixmapCache keeps it.
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    // The physical side is rounded, so 24 at ratio 1.5 is 36 px, and setting the ratio makes it
    // paint as 24 logical px. KeepAspectRatio lets a non-square icon come out with one side under
    // 36.
    const int side = int(std::lround(logical * d));
    scaled = it->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(d);
    QPixmapCache::insert(key, scaled);
    return scaled;
}

std::optional<QString> choosePicture(QWidget* dialog, const QString& title, const QString& filter)
{
    // QPointer becomes null if the dialog is deleted while the file dialog runs.
    QPointer<QWidget> alive(dialog);
    const QString path = ktr::dialogs::openFile(dialog, title, QString(), filter);
    // A cancelled file dialog returns an empty path, and both that case and a lost dialog give no
    // value.
    if (!alive || path.isEmpty())
        return std::nullopt;
    const userpicture::Outcome outcome = userpicture::check(path);
    // Only a decoded picture is accepted. TooLarge gets its own message, and every other outcome
    // gets the generic one.
    if (outcome == userpicture::Outcome::Decoded)
        return path;
    ktr::dialogs::information(dialog, Lang::tr("图标自定义"),
                              outcome == userpicture::Outcome::TooLarge
                                  ? Lang::tr(userpicture::kTooLargeText)
                                  : Lang::tr("无法读取该图片文件，请选择有效的 PNG/JPG/BMP/GIF/ICO。"),
                              ktr::dialogs::CardKind::Warning);
    // The dialog may also go while the message is open, so its pointer is checked again.
    if (!alive)
        return std::nullopt;
    // The empty string marks a rejected file, which tells the caller to keep the row's picture.
    return QString();
}

EditorStyle editorStyle()
{
    EditorStyle style;
    // The theme is read on every call, so the strings follow the theme in force at that moment.
    const bool dark = theme::dialogPalette().isDark;
    style.background = dark ? QStringLiteral("#2D2D2D") : QStringLiteral("#FDFDFD");
    style.text = dark ? QStringLiteral("#F2F2F2") : QStringLiteral("#1A1A1A");
    style.border = dark ? QStringLiteral("#3F3F3F") : QStringLiteral("#D6D6D6");
    style.accent = settingskit::dialogRoles().accent.name();
    // %1 is the border, %2 the background, %3 the text and %4 the accent, and the same accent
    // colours the text selection.
    style.base = QStringLiteral("border:1px solid %1;border-radius:4px;padding:4px 10px;background:%2;color:%3;"
                                "font-size:12px;font-family:'Microsoft YaHei UI';selection-background-color:%4;")
                     .arg(style.border, style.background, style.text, style.accent);
    // The focused look only swaps the border to the accent and restates the background.
    style.focus = QStringLiteral("border:1px solid %1;background:%2;").arg(style.accent, style.background);
    return style;
}

void openFolder(const QString& path)
{
    // fromLocalFile turns the path into a file URL for the opener.
    ktr::dialogs::openUrl(QUrl::fromLocalFile(path));
}

} // namespace settingspages
