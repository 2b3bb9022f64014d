/*
 * Pure helpers turn AppSettings numbers into alphas, colours, background choices and window
 * geometry, and applyThemeColors pushes the colours into the theme's shared state. opacityFor
 * comes first: its Opacity feeds areaAlpha and decides, through nearlyInvisible, the opacity
 * chooseBackground returns. Inside applyThemeColors the order matters, because later steps read
 * currentTheme() after earlier ones may have switched between the dark and the light palette.
 */
#include "mainwindow/windowappearance.h"

#include "ui/appsettings.h"
#include "ui/theme.h"

#include <algorithm>
#include <cmath>

namespace WindowAppearance {

Opacity opacityFor(int percent, bool clickThroughAtZero)
{
    Opacity o;
    // Above 100 the default-constructed Opacity is returned unchanged.
    if (percent > 100)
        return o;
    if (percent >= 1) {
        // For example 50 gives lround(127.5) = 128 and a window opacity of 128/255 ≈ 0.502.
        o.alpha = int(std::lround(percent * 255.0 / 100.0));
        o.windowOpacity = o.alpha / 255.0;
        return o;
    }
    if (clickThroughAtZero) {
        o.alpha = 0;
        o.windowOpacity = 0.0;
        o.clickThrough = true;
        return o;
    }
    // Zero or negative without click-through keeps one alpha step, so the window still takes
    // input.
    o.alpha = 1;
    o.windowOpacity = 1.0 / 255.0;
    o.nearlyInvisible = true;
    return o;
}

int areaAlpha(int percent, const Opacity& opacity)
{
    const int a = int(std::lround(std::clamp(percent, 0, 100) * 255.0 / 100.0));
    if (opacity.clickThrough)
        return a;
    if (opacity.nearlyInvisible)
        return 255;
    // Keeps a × opacity.alpha at least 127.5: at 1 percent the window alpha is lround(2.55) = 3,
    // the floor is ceil(42.5) = 43, and the area gets at least 43.
    const int floor = std::min(255, int(std::ceil(127.5 / std::max(1, opacity.alpha))));
    return std::max(a, floor);
}

QColor kindColor(int kind, int customRgb)
{
    if (kind >= 1 && kind <= 5)
        return theme::themeKindColor(kind);
    // The mask clears the top byte, so only the RGB part of the stored value counts. Any kind
    // other than 1 to 6 gives an invalid colour, which callers read as no choice.
    if (kind == 6)
        return QColor::fromRgb(QRgb(customRgb) & 0xFFFFFFu);
    return QColor();
}

int percentAlpha(int percent)
{
    // Clamped first, so -5 gives 0 and 150 gives 255.
    return int(std::lround(std::clamp(percent, 0, 100) * 2.55));
}

namespace {

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

void applyBar(bool title, int kind, int customRgb, int percent, bool backgroundInForce, const Opacity& opacity)
{
    const Theme& t = theme::currentTheme();
    const QColor chosen = kindColor(kind, customRgb);
    const QColor background = chosen.isValid() ? chosen : t.surface;
    QColor foreground;
    if (chosen.isValid())
        foreground = background.lightness() < 128 ? QColor(0xE8, 0xEA, 0xF0) : QColor(0x39, 0x40, 0x4C);
    else
        foreground = title ? t.text : t.textSecondary;
    // Over a background picture a bar in the theme's own colour is left clear, so the picture shows.
    const int alpha = chosen.isValid() || !backgroundInForce ? areaAlpha(percent, opacity) : 0;
    if (title)
        theme::setThemeTitleBarColors(withAlpha(background, alpha), foreground);
    else
        theme::setThemeBottomBarColors(withAlpha(background, alpha), foreground);
}

} // namespace

Extras applyThemeColors(const AppSettings& s, bool backgroundInForce, const Opacity& opacity)
{
    theme::setDarkTheme(s.darkTheme);

    // Middle area: a chosen colour also decides between the dark and the light palette. The theme default
    // is the palette's own colours as first filled, so a colour chosen earlier does not linger.
    QColor middle;
    QColor sidebar;
    QColor grid;
    const QColor midChosen = kindColor(s.midColor, s.midCustomRgb);
    if (midChosen.isValid()) {
        // A chosen middle colour overrides the darkTheme setting by its lightness, so everything
        // below reads the palette it picked.
        theme::setDarkTheme(midChosen.lightness() < 128);
        middle = sidebar = grid = midChosen;
    } else {
        const Theme& pristine = theme::defaultTheme(theme::currentTheme().isDark);
        middle = pristine.windowBackground;
        sidebar = pristine.sidebarBackground;
        grid = pristine.gridBackground;
    }
    // Unlike the bars, the middle area is made fully clear under a background picture even when a
    // colour is chosen.
    const int midAlpha = backgroundInForce ? 0 : areaAlpha(s.midOpacity, opacity);
    theme::setThemeMidColors(withAlpha(middle, midAlpha), withAlpha(sidebar, midAlpha), withAlpha(grid, midAlpha));

    // Text: the theme's own text colour when no colour is chosen (again, not one chosen earlier).
    const QColor textChosen = kindColor(s.textColor, s.textCustomRgb);
    theme::setThemeTextColor(textChosen.isValid() ? textChosen
                                                  : theme::defaultTheme(theme::currentTheme().isDark).labelText);
    theme::setThemeTextOpacity(s.textOpacity);
    theme::setUiFontFamily(s.fontFamily.trimmed());

    // The width is clamped to 0 to 4; an invalid colour is passed through when none is chosen.
    theme::setThemeDivider(kindColor(s.dividerColor, s.dividerCustomRgb), std::clamp(s.dividerWidth, 0, 4),
                           percentAlpha(s.dividerOpacity));

    applyBar(true, s.titleBarColor, s.titleBarCustomRgb, s.titleBarOpacity, backgroundInForce, opacity);
    applyBar(false, s.bottomBarColor, s.bottomBarCustomRgb, s.bottomBarOpacity, backgroundInForce, opacity);

    Extras extras;
    extras.hover = kindColor(s.hoverColor, s.hoverCustomRgb);
    const QColor borderChosen = kindColor(s.borderColor, s.borderCustomRgb);
    extras.border =
        withAlpha(borderChosen.isValid() ? borderChosen : theme::currentTheme().border, percentAlpha(s.borderOpacity));
    return extras;
}

Background chooseBackground(const AppSettings& s, bool portrait, bool nearlyInvisible)
{
    Background b;
    // A portrait layout falls back to the landscape picture and its opacity when no portrait
    // picture is set.
    const bool usePortrait = portrait && !s.bgImagePortrait.isEmpty();
    b.path = usePortrait ? s.bgImagePortrait : s.bgImagePath;
    const int p = usePortrait ? s.bgImageOpacityPortrait : s.bgImageOpacity;
    b.opacity = nearlyInvisible ? 100 : std::clamp(p, 0, 100);
    return b;
}

QRectF coverSourceRect(QSize cacheDevice, qreal dpr, QSize window)
{
    const qreal ratio = dpr > 0 ? dpr : 1.0;
    // Centres a window-sized rectangle in the cached picture in device pixels: cache 2400×1600 at
    // dpr 2 with a 1000×700 window gives origin (200, 100) and size 2000×1400; a cache smaller
    // than the window starts at 0.
    const qreal ox = std::max(0.0, (cacheDevice.width() / ratio - window.width()) * 0.5 * ratio);
    const qreal oy = std::max(0.0, (cacheDevice.height() / ratio - window.height()) * 0.5 * ratio);
    return QRectF(ox, oy, window.width() * ratio, window.height() * ratio);
}

PortraitGeometry portraitGeometry(const QRect& current, const QRect& avail)
{
    PortraitGeometry g;
    // Without a valid available area these assume a 1080-pixel-high screen 1920 wide: a 300-wide
    // column starting at 810.
    int left = 810;
    int t = 1040;
    int availTop = 0;
    int availHeight = 1080;
    g.minimumHeight = 420;
    if (avail.isValid()) {
        availTop = avail.top();
        availHeight = avail.height();
        t = availHeight - 40;
        left = avail.left() + (avail.width() - 300) / 2;
        if (t <= 240)
            t = 240;
        g.minimumHeight = std::clamp(t, 240, 420);
    }
    const int raised = std::max(current.height(), 640);
    // The current height raised to 640 is kept only when it is still below the target; otherwise
    // the target is used. With an area (0,0,1920,1040): t = 1000, left = 810, and a 500-high
    // window gets 640, centred at top 200.
    const int height = t > 460 && raised < t ? raised : t;
    const int spare = availHeight - height;
    const int top = spare > 1 ? availTop + spare / 2 : availTop;
    g.rect = QRect(left, top, 300, height);
    return g;
}

bool keepsPosition(const QRect& window, const QRect& avail)
{
    const int right = window.x() + window.width();
    const int availRight = avail.x() + avail.width();
    // True when the window overlaps the area by more than 79 pixels from each side and its top is
    // no more than 40 pixels above the area's: x = -50 with width 100 leaves 50 pixels and fails.
    return window.intersects(avail) && right - avail.x() > 79 && availRight - window.x() > 79 &&
           window.y() >= avail.y() - 40;
}

int listIndexForShown(const QList<int>& list, const std::array<bool, 11>& visible, int shownIndex)
{
    int shown = 0;
    for (int i = 0; i < list.size(); ++i) {
        const int id = list[i];
        // Ids outside 0 to 10 count as hidden instead of indexing past the array.
        const bool isShown = id >= 0 && id < int(visible.size()) && visible[id];
        if (!isShown)
            continue;
        if (shown == shownIndex)
            return i;
        ++shown;
    }
    // When fewer entries are shown than shownIndex, the list's size comes back: for {3, 7, 2} with
    // 7 hidden, shownIndex 1 gives 2 and shownIndex 2 gives 3.
    return int(list.size());
}

} // namespace WindowAppearance
