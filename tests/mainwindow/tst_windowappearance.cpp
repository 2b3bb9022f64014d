/*
 * Table-driven checks of the window appearance helpers. They cover how an opacity percent and a
 * click-through flag become an alpha, a window opacity and two flags. They cover how areas painted
 * inside a translucent window get an alpha of their own, and how applyThemeColors rewrites the
 * global theme::currentTheme() from AppSettings. Other rows check which background picture and
 * opacity are chosen, the source rectangle cropped from a cached picture, the portrait geometry,
 * when a saved position is kept, and the mapping from a shown row to a list index.
 * applyThemeColors changes the current theme in place, so each test reads the theme right after
 * its own call.
 */
#include "mainwindow/windowappearance.h"

#include "testenv.h"
#include "ui/appsettings.h"
#include "ui/theme.h"

#include <QtTest/QtTest>

using namespace WindowAppearance;

class TestWindowAppearance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Alpha is percent × 2.55, rounded: 50 gives 127.5, rounded up to 128; 20 gives 51; 1 gives
    // 2.55, which becomes 3. Above 100 it clamps to 255. At zero or below the outcome splits. With
    // click-through the window goes fully clear and passes clicks. Without it the alpha stays at 1
    // and the window is flagged nearly invisible instead.
    void windowOpacity_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("clickThrough");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("passesClicks");
        QTest::addColumn<bool>("nearlyInvisible");
        QTest::newRow("above 100") << 150 << false << 255 << 1.0 << false << false;
        QTest::newRow("100") << 100 << true << 255 << 1.0 << false << false;
        QTest::newRow("50 rounds the half up") << 50 << false << 128 << 128 / 255.0 << false << false;
        QTest::newRow("20") << 20 << false << 51 << 0.2 << false << false;
        QTest::newRow("1") << 1 << true << 3 << 3 / 255.0 << false << false;
        QTest::newRow("0 with click-through") << 0 << true << 0 << 0.0 << true << false;
        QTest::newRow("0 without") << 0 << false << 1 << 1 / 255.0 << false << true;
        QTest::newRow("negative without") << -5 << false << 1 << 1 / 255.0 << false << true;
    }
    void windowOpacity()
    {
        QFETCH(int, percent);
        QFETCH(bool, clickThrough);
        const Opacity o = opacityFor(percent, clickThrough);
        QTEST(o.alpha, "alpha");
        QFETCH(double, opacity);
        // windowOpacity is a double, so it is compared with a tolerance instead of QTEST's exact
        // match, e.g. 128 / 255.0.
        QVERIFY(qAbs(o.windowOpacity - opacity) < 1e-9);
        QTEST(o.clickThrough, "passesClicks");
        QTEST(o.nearlyInvisible, "nearlyInvisible");
    }

    // For a clear area the expected alpha is ceil(127.5 / window alpha). A 20 % window has alpha
    // 51, and 127.5 / 51 = 2.5 rounds up to 3. A 1 % window has alpha 3, and 42.5 rounds up to 43.
    // An opaque window gives 1. Click-through leaves a clear area at 0, a nearly invisible window
    // makes areas opaque, and area percents above 100 clamp to 255.
    void areaAlphaKeepsAreasClickable_data()
    {
        QTest::addColumn<int>("windowPercent");
        QTest::addColumn<bool>("clickThrough");
        QTest::addColumn<int>("areaPercent");
        QTest::addColumn<int>("alpha");
        QTest::newRow("opaque window, clear area") << 100 << false << 0 << 1;
        QTest::newRow("opaque window, half area") << 100 << false << 50 << 128;
        QTest::newRow("window 20, clear area: ceil(127.5/51)") << 20 << false << 0 << 3;
        QTest::newRow("window 1, clear area: capped at 255") << 1 << false << 0 << 43;
        QTest::newRow("click-through keeps the area's own alpha") << 0 << true << 0 << 0;
        QTest::newRow("nearly invisible paints opaque") << 0 << false << 10 << 255;
        QTest::newRow("percent above 100 is clamped") << 100 << false << 180 << 255;
    }
    void areaAlphaKeepsAreasClickable()
    {
        QFETCH(int, windowPercent);
        QFETCH(bool, clickThrough);
        QFETCH(int, areaPercent);
        // The window side is built by opacityFor, so any change to the rows above shifts these
        // expectations too.
        QTEST(areaAlpha(areaPercent, opacityFor(windowPercent, clickThrough)), "alpha");
    }

    // A bar in the theme colour over a background picture is left clear; a chosen colour stays.
    void barColours_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<QColor>("foreground");
        // Expected colours come from the light default theme, since the settings in barColours are
        // left at their defaults apart from the title bar.
        const QColor surface = theme::defaultTheme(false).surface;
        const QColor text = theme::defaultTheme(false).text;
        QTest::newRow("theme, no picture") << 0 << false << surface << text;
        QColor clear = surface;
        clear.setAlpha(0);
        QTest::newRow("theme over a picture") << 0 << true << clear << text;
        QColor blue(0x2F, 0x6F, 0xBF);
        // 204 is 80 % of 255, matching the titleBarOpacity of 80 that barColours sets for every
        // kind but 0.
        blue.setAlpha(204);
        QTest::newRow("blue over a picture at 80 %") << 2 << true << blue << QColor(0xE8, 0xEA, 0xF0);
        QColor light(0xF5, 0xF6, 0xF8);
        light.setAlpha(204);
        QTest::newRow("light colour gets dark text") << 5 << false << light << QColor(0x39, 0x40, 0x4C);
        QColor custom(0x12, 0x34, 0x56);
        custom.setAlpha(204);
        QTest::newRow("custom") << 6 << false << custom << QColor(0xE8, 0xEA, 0xF0);
    }
    void barColours()
    {
        QFETCH(int, kind);
        QFETCH(bool, background);
        AppSettings s;
        s.titleBarColor = kind;
        s.titleBarCustomRgb = 0x123456;
        // Kind 0 runs at 100 % and the other kinds at 80 %. The custom RGB is set on every row,
        // but only the custom row expects it back.
        s.titleBarOpacity = kind == 0 ? 100 : 80;
        // The window itself is fully opaque here, so only the picture flag and the bar settings
        // decide the bar's alpha.
        applyThemeColors(s, background, opacityFor(100, false));
        QTEST(theme::currentTheme().titleBarBackground, "expected");
        QTEST(theme::currentTheme().titleBarForeground, "foreground");
    }

    // The midColor first makes the palette dark and paints the sidebar. Resetting both choices to
    // 0 with darkTheme set must restore the dark default theme exactly, and itemText falls back to
    // that theme's labelText. Finally a picture with the same settings makes the middle and grid
    // fully clear even at 100 % window opacity.
    void middleColourDecidesPaletteAndComesBack()
    {
        AppSettings s;
        s.midColor = 2; // #2F6FBF, lightness 119: a dark palette
        s.textColor = 4;
        applyThemeColors(s, false, opacityFor(100, false));
        QVERIFY(theme::currentTheme().isDark);
        QCOMPARE(theme::currentTheme().sidebarBackground, QColor(0x2F, 0x6F, 0xBF));
        QCOMPARE(theme::currentTheme().itemText, QColor(0x9E, 0x3B, 0x3B));

        // Back to the theme's own colours: nothing of the earlier choice lingers in the palette.
        s.midColor = 0;
        s.textColor = 0;
        s.darkTheme = true;
        applyThemeColors(s, false, opacityFor(100, false));
        QCOMPARE(theme::currentTheme().sidebarBackground, theme::defaultTheme(true).sidebarBackground);
        QCOMPARE(theme::currentTheme().gridBackground, theme::defaultTheme(true).gridBackground);
        QCOMPARE(theme::currentTheme().itemText, theme::defaultTheme(true).labelText);

        // A picture clears the middle, whatever its opacity.
        applyThemeColors(s, true, opacityFor(100, false));
        QCOMPARE(theme::currentTheme().midBackground.alpha(), 0);
        QCOMPARE(theme::currentTheme().gridBackground.alpha(), 0);
    }

    // dividerOpacity 40 maps to 40 × 2.55 = 102, and a requested width of 9 comes back as 4. A
    // border of kind 0 keeps the theme's border colour at the chosen alpha. Hover kind 0 yields an
    // invalid colour in Extras.
    void borderDividerAndHover()
    {
        AppSettings s;
        s.borderColor = 0;
        s.borderOpacity = 50;
        s.dividerColor = 3;
        s.dividerWidth = 9;
        s.dividerOpacity = 40;
        s.hoverColor = 0;
        Extras e = applyThemeColors(s, false, opacityFor(100, false));
        QColor border = theme::defaultTheme(false).border;
        border.setAlpha(127); // round(50 x 2.55)
        QCOMPARE(e.border, border);
        QVERIFY(!e.hover.isValid());
        QVERIFY(theme::currentTheme().dividerOverride);
        QCOMPARE(theme::currentTheme().dividerWidth, 4);
        QCOMPARE(theme::currentTheme().dividerAlpha, 102);

        // Hover kind 6 returns hoverCustomRgb as an opaque colour, and dividerColor 0 switches the
        // divider override off again.
        s.hoverColor = 6;
        s.hoverCustomRgb = 0x00FF00;
        s.dividerColor = 0;
        e = applyThemeColors(s, false, opacityFor(100, false));
        QCOMPARE(e.hover, QColor(0, 255, 0));
        QVERIFY(!theme::currentTheme().dividerOverride);
    }

    // A portrait window with its own path uses that path and the portrait opacity, whose 130 is
    // clamped to 100. Without its own path it falls back to the landscape picture at 70. Nearly
    // invisible takes the landscape picture at 100 whatever was set.
    void backgroundChoice_data()
    {
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<QString>("portraitPath");
        QTest::addColumn<bool>("nearlyInvisible");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("opacity");
        QTest::newRow("landscape") << false << "p.png" << false << "l.png" << 70;
        QTest::newRow("portrait") << true << "p.png" << false << "p.png" << 100;
        QTest::newRow("portrait without its own") << true << "" << false << "l.png" << 70;
        QTest::newRow("nearly invisible: full") << false << "" << true << "l.png" << 100;
    }
    void backgroundChoice()
    {
        QFETCH(bool, portrait);
        QFETCH(QString, portraitPath);
        QFETCH(bool, nearlyInvisible);
        AppSettings s;
        s.bgImagePath = QStringLiteral("l.png");
        s.bgImageOpacity = 70;
        s.bgImagePortrait = portraitPath;
        s.bgImageOpacityPortrait = 130; // clamped
        const Background b = chooseBackground(s, portrait, nearlyInvisible);
        QTEST(b.path, "path");
        QTEST(b.opacity, "opacity");
    }

    void covers()
    {
        // A 1200 x 600 cache behind a 600 x 600 window: its middle.
        QCOMPARE(coverSourceRect(QSize(1200, 600), 1.0, QSize(600, 600)), QRectF(300, 0, 600, 600));
        // At ratio 2 the cache is in device pixels. The 600 x 600 window spans 1200 x 1200 of the
        // 2400 x 1200 cache, so its middle starts at x 600.
        QCOMPARE(coverSourceRect(QSize(2400, 1200), 2.0, QSize(600, 600)), QRectF(600, 0, 1200, 1200));
    }

    // Width becomes 300 and is centred: (1920 − 300) / 2 = 810. A 500 high window grows to 640 at
    // y (1040 − 640) / 2 = 200. A 900 high one stays at y 70. 1200 is cut to 1000, leaving 20
    // above and below. On the small screen x = 100 + (800 − 300) / 2 = 350 and the height is 400 −
    // 40 = 360 at y 70, with the minimum height lowered to match.
    void portrait_data()
    {
        QTest::addColumn<QRect>("avail");
        QTest::addColumn<int>("currentHeight");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("minimumHeight");
        const QRect hd(0, 0, 1920, 1040);
        QTest::newRow("short window grows to 640") << hd << 500 << QRect(810, 200, 300, 640) << 420;
        QTest::newRow("tall window keeps its height") << hd << 900 << QRect(810, 70, 300, 900) << 420;
        QTest::newRow("taller than the area") << hd << 1200 << QRect(810, 20, 300, 1000) << 420;
        QTest::newRow("small screen") << QRect(100, 50, 800, 400) << 500 << QRect(350, 70, 300, 360) << 360;
        QTest::newRow("tiny screen") << QRect(0, 0, 800, 200) << 500 << QRect(250, 0, 300, 240) << 240;
        QTest::newRow("no screen") << QRect() << 496 << QRect(810, 220, 300, 640) << 420;
    }
    void portrait()
    {
        QFETCH(QRect, avail);
        QFETCH(int, currentHeight);
        // Only the height of the passed window rect varies between rows; its position and its
        // width of 680 are replaced.
        const PortraitGeometry g = portraitGeometry(QRect(10, 10, 680, currentHeight), avail);
        QTEST(g.rect, "expected");
        QTEST(g.minimumHeight, "minimumHeight");
    }

    // A 680 wide window is checked against a 1920 x 1040 area. At x −600, 80 px stay inside and
    // the position is kept; at −601 only 79 px remain. At x 1841, 1920 − 1841 = 79 px remain.
    // Vertically the window may start up to 40 px above the top.
    void keepsPosition_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("inside") << QRect(100, 100, 680, 496) << true;
        QTest::newRow("80 px grip at the left") << QRect(-600, 100, 680, 496) << true;
        QTest::newRow("79 px grip at the left") << QRect(-601, 100, 680, 496) << false;
        QTest::newRow("79 px grip at the right") << QRect(1841, 100, 680, 496) << false;
        QTest::newRow("40 px above") << QRect(100, -40, 680, 496) << true;
        QTest::newRow("41 px above") << QRect(100, -41, 680, 496) << false;
        QTest::newRow("elsewhere") << QRect(5000, 100, 680, 496) << false;
    }
    void keepsPosition()
    {
        QFETCH(QRect, window);
        QTEST(WindowAppearance::keepsPosition(window, QRect(0, 0, 1920, 1040)), "keeps");
    }

    void shownIndexToListIndex_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("index");
        // List 0 1 2 3 4 with 1 and 3 hidden: shown are 0, 2, 4.
        QTest::newRow("before the first") << 0 << 0;
        QTest::newRow("before the second shown") << 1 << 2;
        QTest::newRow("before the third shown") << 2 << 4;
        QTest::newRow("past the end") << 3 << 5;
    }
    void shownIndexToListIndex()
    {
        QFETCH(int, shown);
        // visible has room for 11 entries though the list has five; all stay true except 1 and 3.
        // Past the end the result is 5, the list's size.
        std::array<bool, 11> visible;
        visible.fill(true);
        visible[1] = visible[3] = false;
        QTEST(listIndexForShown({0, 1, 2, 3, 4}, visible, shown), "index");
    }
};

KTR_TEST_MAIN(TestWindowAppearance)
#include "tst_windowappearance.moc"
