/*
 * Checks the theme module's process-wide palettes and the setters that change them, using Qt Test
 * slots that run in declaration order and share that global state. The `kSlotRows` table pairs
 * each `Theme` colour member with its expected value in four palettes, and `palette()` switches
 * the dark flag before reading the main or dialog palette. Later slots exercise text opacity and
 * colour, bar colours, kind colours, dividers, corner radius, font family, menu placement and CJK
 * glyph rendering. Many slots call `setDarkTheme` first or reset a setting at the end, so later
 * slots do not see leftover changes.
 */
#include "testenv.h"
#include "ui/theme.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>

namespace {

// One row of the palette table; a single data-driven slot can check every colour member through
// the stored member pointer.
struct SlotRow
{
    // Slot index, used only to build readable data-row tags such as "dark 4 text".
    int slot;
    QColor Theme::*member;
    const char* name;
    // Index order matches the `which` argument of `palette()`: 0 dark, 1 light, 2 dialog dark, 3
    // dialog light.
    const char* values[4]; // dark, light, dialog dark, dialog light; nullptr = no colour
};

// A nullptr entry means the palette leaves that member as a default, invalid `QColor`. For
// example, `bottomBarForeground` has no colour in the two main palettes, and `dividerColor` has
// none in any palette.
const SlotRow kSlotRows[] = {
    {0, &Theme::windowBackground, "windowBackground", {"#23262E", "#F7F8FB", "#202020", "#FAFAFA"}},
    {1, &Theme::surface, "surface", {"#2B2F3A", "#E4E7EC", "#272727", "#F3F3F3"}},
    {2, &Theme::surfaceAlt, "surfaceAlt", {"#3A3F4C", "#D5D8E0", "#3A3A3A", "#E5E5E5"}},
    {3, &Theme::border, "border", {"#3A3F4C", "#C6C9D2", "#3A3A3A", "#E0E0E0"}},
    {4, &Theme::text, "text", {"#E8EAF0", "#39404C", "#F2F2F2", "#1A1A1A"}},
    {5, &Theme::textSecondary, "textSecondary", {"#B8BDC9", "#6C7482", "#C8C8C8", "#5C5C5C"}},
    {6, &Theme::titleBarBackground, "titleBarBackground", {"#2B2F3A", "#E4E7EC", "#272727", "#F3F3F3"}},
    {7, &Theme::titleBarForeground, "titleBarForeground", {"#E8EAF0", "#39404C", "#F2F2F2", "#1A1A1A"}},
    {8, &Theme::bottomBarBackground, "bottomBarBackground", {"#2B2F3A", "#E4E7EC", "#272727", "#F3F3F3"}},
    {9, &Theme::bottomBarForeground, "bottomBarForeground", {nullptr, nullptr, "#A9A9A9", "#5C5C5C"}},
    {10, &Theme::midBackground, "midBackground", {"#23262E", "#F7F8FB", "#202020", "#FAFAFA"}},
    {11, &Theme::sidebarBackground, "sidebarBackground", {"#262A34", "#F1F2F7", "#272727", "#F3F3F3"}},
    {12, &Theme::separatorLine, "separatorLine", {"#333845", "#E0E2EA", "#3A3A3A", "#E5E5E5"}},
    {13, &Theme::barButtonHover, "barButtonHover", {"#2E333F", "#E9EBF2", "#303030", "#EEEEEE"}},
    {14, &Theme::activeBackground, "activeBackground", {"#353B4C", "#E1E5EF", "#3A3A3A", "#E8E8E8"}},
    {15, &Theme::dropTargetBackground, "dropTargetBackground", {"#2C3D63", "#D6E2FC", "#143352", "#E8F2FC"}},
    {16, &Theme::labelText, "labelText", {"#D5D8E2", "#39404C", "#F2F2F2", "#1A1A1A"}},
    {17, &Theme::strongText, "strongText", {"#FFFFFF", "#1F2937", "#FFFFFF", "#1A1A1A"}},
    {18, &Theme::hintText, "hintText", {"#7A8090", "#9A9FAC", "#A9A9A9", "#5D5D5D"}},
    {19, &Theme::scrollHandle, "scrollHandle", {"#4A5060", "#C2C7D3", "#4D4D4D", "#C4C4C4"}},
    {20, &Theme::addRowBackground, "addRowBackground", {"#2C303C", "#FAFBFD", "#2D2D2D", "#FDFDFD"}},
    {21, &Theme::addRowHover, "addRowHover", {"#353B48", "#E7EAF2", "#383838", "#F2F2F2"}},
    {22, &Theme::addRowBorder, "addRowBorder", {"#444A58", "#C9CDD8", "#454545", "#D6D6D6"}},
    {23, &Theme::gridBackground, "gridBackground", {"#23262E", "#F7F8FB", "#202020", "#FAFAFA"}},
    {24, &Theme::mutedText, "mutedText", {"#6B7180", "#A6ABB8", "#8A8A8A", "#8A8A8A"}},
    {25, &Theme::itemHover, "itemHover", {"#2E333F", "#ECEEF4", "#2E2E2E", "#F0F0F0"}},
    {26, &Theme::tone26, "tone26", {"#2C3D63", "#E0E8FA", "#143352", "#E8F2FC"}},
    {27, &Theme::itemText, "itemText", {"#D5D8E2", "#39404C", "#F2F2F2", "#1A1A1A"}},
    {28, &Theme::accent, "accent", {"#5E8BF3", "#4C7DF0", "#0067C0", "#0067C0"}},
    {29, &Theme::accentHover, "accentHover", {"#7199F5", "#5F8BF2", "#2E8BE0", "#1A7AD9"}},
    {30, &Theme::accentSoft, "accentSoft", {"#2F3D5C", "#E3ECFD", "#143352", "#E8F2FC"}},
    {31, &Theme::cardBackground, "cardBackground", {"#313745", "#F5F6FA", "#2D2D2D", "#FDFDFD"}},
    {32, &Theme::controlBorder, "controlBorder", {"#444A58", "#D9DDE6", "#3F3F3F", "#E1E1E1"}},
    {33, &Theme::sliderTrack, "sliderTrack", {"#333845", "#EDF0F6", "#5A5A5A", "#C4C4C4"}},
    {34, &Theme::dividerColor, "dividerColor", {nullptr, nullptr, nullptr, nullptr}},
};

// Which palette a row checks: dark, light, dialog dark, dialog light.
const Theme& palette(int which)
{
    // Indices 0 and 2 are dark. The flag is set before reading, so the dialog palette for 2 or 3
    // is fetched with the matching dark flag.
    theme::setDarkTheme(which == 0 || which == 2);
    return which < 2 ? theme::currentTheme() : theme::dialogPalette();
}

// Shorthand for a colour with explicit alpha, used where a test's expectation depends on
// translucency.
QColor rgba(int r, int g, int b, int a)
{
    return QColor(r, g, b, a);
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Must run first: the process-wide palettes are still untouched.
    void startsWithLightPalette()
    {
        // Qt Test runs the slots in declaration order, so this sees the state before any setter in
        // this file has been called.
        QCOMPARE(theme::currentTheme().isDark, false);
        QCOMPARE(theme::currentTheme().windowBackground, QColor("#F7F8FB"));
        QCOMPARE(theme::themeCornerRadius(), 12);
        QCOMPARE(theme::uiFontFamily(), QStringLiteral("Microsoft YaHei UI"));
    }

    void paletteSlots_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("row");
        const char* names[] = {"dark", "light", "dialog dark", "dialog light"};
        // Builds one data row for every (palette, slot) pair: 4 × 35 rows, each tagged with the
        // palette name, slot index and member name.
        for (int which = 0; which < 4; ++which)
            for (int r = 0; r < int(std::size(kSlotRows)); ++r)
                QTest::addRow("%s %d %s", names[which], kSlotRows[r].slot, kSlotRows[r].name) << which << r;
    }
    void paletteSlots()
    {
        QFETCH(int, which);
        QFETCH(int, row);
        const SlotRow& r = kSlotRows[row];
        // Dereferences the pointer-to-member on whichever palette `which` selects.
        const QColor actual = palette(which).*r.member;
        if (!r.values[which]) {
            QVERIFY(!actual.isValid());
        } else {
            QCOMPARE(actual, QColor(QLatin1String(r.values[which])));
            // The hex strings carry no alpha, so every set slot must also be fully opaque.
            QCOMPARE(actual.alpha(), 255);
        }
    }

    void scalarFields_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << 0 << true;
        QTest::newRow("light") << 1 << false;
        QTest::newRow("dialog dark") << 2 << true;
        QTest::newRow("dialog light") << 3 << false;
    }
    void scalarFields()
    {
        QFETCH(int, which);
        QFETCH(bool, dark);
        const Theme& t = palette(which);
        QCOMPARE(t.isDark, dark);
        // No palette starts with a divider override. Width 1 and alpha 255 are the defaults that
        // the divider slot restores afterwards.
        QCOMPARE(t.dividerOverride, false);
        QCOMPARE(t.dividerWidth, 1);
        QCOMPARE(t.dividerAlpha, 255);
    }

    void textOpacity_data()
    {
        QTest::addColumn<QList<int>>("percents");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("dimAlpha");
        // Dimmed slots get 62 % of the text alpha, with a floor of 40. At 0 % that gives 0, so the
        // floor of 40 applies.
        QTest::newRow("0 keeps the dimmed floor") << QList<int>{0} << 0 << 40;
        // 50 % of 255 is 127.5, rounded up to 128. The dimmed value is 128 × 0.62 = 79.36, giving
        // 79.
        QTest::newRow("50 rounds half up") << QList<int>{50} << 128 << 79;
        QTest::newRow("100") << QList<int>{100} << 255 << 158;
        // 180 % is clamped to 100 %, giving alpha 255. The dimmed value is 255 × 0.62 = 158.1,
        // giving 158.
        QTest::newRow("above 100 clamps") << QList<int>{180} << 255 << 158;
        QTest::newRow("negative clamps") << QList<int>{-5} << 0 << 40;
        // After 60 % then 100 %, alpha returns to 255. Each call scales the remembered base, not
        // the colour the previous call had already faded.
        QTest::newRow("twice fades from the remembered base") << QList<int>{60, 100} << 255 << 158;
    }
    void textOpacity()
    {
        QFETCH(QList<int>, percents);
        QFETCH(int, alpha);
        QFETCH(int, dimAlpha);
        theme::setDarkTheme(false); // forgets any remembered base
        const QColor base = theme::currentTheme().labelText;
        // Percents are applied in order; only the last one should determine the result.
        for (int p : percents)
            theme::setThemeTextOpacity(p);
        const Theme& t = theme::currentTheme();
        for (const QColor& c : {t.labelText, t.strongText, t.itemText, t.textSecondary}) {
            // `rgb()` ignores alpha. All six text slots, including the dimmed ones, keep the base
            // `labelText` hue and differ only in alpha.
            QCOMPARE(c.rgb(), base.rgb());
            QCOMPARE(c.alpha(), alpha);
        }
        for (const QColor& c : {t.hintText, t.mutedText}) {
            QCOMPARE(c.rgb(), base.rgb());
            QCOMPARE(c.alpha(), dimAlpha);
        }
        // Restores full opacity so later slots start from opaque text.
        theme::setThemeTextOpacity(100);
    }

    void textColorSurvivesPaletteSwitch()
    {
        theme::setDarkTheme(true);
        theme::setThemeTextColor(QColor(255, 0, 0));
        // The custom colour belongs to the dark palette only; the light palette must keep its own
        // text colour.
        theme::setDarkTheme(false);
        QVERIFY(theme::currentTheme().labelText != QColor(255, 0, 0));
        theme::setDarkTheme(true);
        const Theme& t = theme::currentTheme();
        // Switching back to dark re-applies the remembered custom colour to all four main text
        // slots.
        QCOMPARE(t.labelText, QColor(255, 0, 0));
        QCOMPARE(t.strongText, QColor(255, 0, 0));
        QCOMPARE(t.itemText, QColor(255, 0, 0));
        QCOMPARE(t.textSecondary, QColor(255, 0, 0));
        // An opaque custom colour dims like opacity 100: 255 × 0.62 gives alpha 158.
        QCOMPARE(t.hintText, rgba(255, 0, 0, 158));
        QCOMPARE(t.mutedText, rgba(255, 0, 0, 158));

        // A translucent text colour: the dimmed slots take 62 % of its alpha, at least 40.
        theme::setThemeTextColor(rgba(0, 0, 255, 100));
        // Alpha 100 × 0.62 = 62, which is above the floor of 40.
        QCOMPARE(theme::currentTheme().hintText, rgba(0, 0, 255, 62));
        theme::setThemeTextColor(rgba(0, 0, 255, 20));
        // Alpha 20 × 0.62 = 12.4, which is below the floor, so 40 is used.
        QCOMPARE(theme::currentTheme().hintText, rgba(0, 0, 255, 40));
        // The opacity then fades the remembered colour, not the palette's own text.
        theme::setThemeTextOpacity(50);
        // The result is 128 = 50 % of 255, not 50 % of the remembered alpha 20. Opacity sets the
        // alpha of the remembered hue rather than multiplying its existing alpha.
        QCOMPARE(theme::currentTheme().labelText, rgba(0, 0, 255, 128));
    }

    void barAndMiddleSetters()
    {
        // The setters below change only the palette that is current when they are called, here the
        // light one.
        theme::setDarkTheme(false);
        theme::setThemeTitleBarColors(QColor(1, 2, 3), QColor(4, 5, 6));
        theme::setThemeBottomBarColors(QColor(7, 8, 9), QColor(10, 11, 12));
        theme::setThemeMidColors(QColor(13, 14, 15), QColor(16, 17, 18), QColor(19, 20, 21));
        theme::setDarkTheme(true);
        // The dark palette still has its table value for this slot, so the light-palette setters
        // did not leak into it.
        QCOMPARE(theme::currentTheme().titleBarBackground, QColor("#2B2F3A"));
        theme::setDarkTheme(false);
        const Theme& t = theme::currentTheme();
        QCOMPARE(t.titleBarBackground, QColor(1, 2, 3));
        QCOMPARE(t.titleBarForeground, QColor(4, 5, 6));
        QCOMPARE(t.bottomBarBackground, QColor(7, 8, 9));
        QCOMPARE(t.bottomBarForeground, QColor(10, 11, 12));
        QCOMPARE(t.midBackground, QColor(13, 14, 15));
        QCOMPARE(t.sidebarBackground, QColor(16, 17, 18));
        QCOMPARE(t.gridBackground, QColor(19, 20, 21));
    }

    void kindColors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("expected"); // invalid = the palette's surface
        QTest::newRow("0 light") << 0 << false << QColor();
        QTest::newRow("0 dark") << 0 << true << QColor();
        // Kinds 1 to 5 map to fixed colours. Each row checks one kind under a single dark flag.
        QTest::newRow("1") << 1 << false << QColor("#33373F");
        QTest::newRow("2") << 2 << true << QColor("#2F6FBF");
        QTest::newRow("3") << 3 << false << QColor("#2E6B52");
        QTest::newRow("4") << 4 << false << QColor("#9E3B3B");
        QTest::newRow("5") << 5 << true << QColor("#F5F6F8");
        // Kind 0, kind 6 and the negative kind all fall back to the current palette's `surface`
        // colour.
        QTest::newRow("6") << 6 << true << QColor();
        QTest::newRow("-1") << -1 << false << QColor();
    }
    void kindColors()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        QFETCH(QColor, expected);
        theme::setDarkTheme(dark);
        // The fallback is read after `setDarkTheme`, so it comes from the palette selected by this
        // row.
        QCOMPARE(theme::themeKindColor(kind), expected.isValid() ? expected : theme::currentTheme().surface);
    }

    void divider_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("override");
        QTest::addColumn<int>("expectedWidth");
        QTest::addColumn<int>("expectedAlpha");
        // The fallback passed to `themeDividerColor` always has alpha 45, so the expected painted
        // alpha shows how `dividerAlpha` scales it.
        QTest::addColumn<QColor>("painted"); // themeDividerColor of a fallback rgba(10, 20, 30, 45)
        // Width is clamped to 4 and alpha to 255. An invalid colour sets no override, so the
        // fallback is painted unchanged, as 45 × 255 / 255 = 45.
        QTest::newRow("invalid colour, limits clamp")
            << QColor() << 9 << 300 << false << 4 << 255 << rgba(10, 20, 30, 45);
        QTest::newRow("negative limits") << QColor() << -1 << -7 << false << 0 << 0 << rgba(10, 20, 30, 0);
        QTest::newRow("custom colour at half")
            << QColor(200, 0, 0) << 2 << 128 << true << 2 << 128 << rgba(200, 0, 0, 128);
        // 45 × 17 / 255 = 3 exactly, so the painted alpha is 3.
        QTest::newRow("fallback alpha scaled, half away from zero")
            << QColor() << 1 << 17 << false << 1 << 17 << rgba(10, 20, 30, 3);
    }
    void divider()
    {
        QFETCH(QColor, color);
        QFETCH(int, width);
        QFETCH(int, alpha);
        QFETCH(bool, override);
        QFETCH(int, expectedWidth);
        QFETCH(int, expectedAlpha);
        QFETCH(QColor, painted);
        theme::setDarkTheme(true);
        // Setting with an invalid colour clears the override but still stores the clamped width
        // and alpha.
        theme::setThemeDivider(color, width, alpha);
        const Theme& t = theme::currentTheme();
        QCOMPARE(t.dividerOverride, override);
        QCOMPARE(t.dividerWidth, expectedWidth);
        QCOMPARE(t.dividerAlpha, expectedAlpha);
        // With an override, the custom colour is painted with alpha equal to `dividerAlpha`.
        // Without one, the fallback's alpha is scaled by `dividerAlpha` / 255.
        QCOMPARE(theme::themeDividerColor(rgba(10, 20, 30, 45)), painted);
        // Restores the default divider (no override, width 1, alpha 255) for later slots.
        theme::setThemeDivider(QColor(), 1, 255);
    }

    void dividerKeepsStoredColourWhenCleared()
    {
        theme::setDarkTheme(false);
        theme::setThemeDivider(QColor(1, 2, 3), 1, 255);
        theme::setThemeDivider(QColor(), 1, 255);
        // Clearing the override keeps the previously stored colour in `dividerColor`.
        QCOMPARE(theme::currentTheme().dividerColor, QColor(1, 2, 3));
        // With no override and alpha 255, the fallback passes through unchanged, even though a
        // stored colour remains.
        QCOMPARE(theme::themeDividerColor(QColor(9, 9, 9)), QColor(9, 9, 9));
    }

    void cornerRadius_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("stored");
        QTest::newRow("negative") << -3 << 0;
        QTest::newRow("inside") << 7 << 7;
        // The radius is clamped to the range 0 to 24. The rows run in order, so the last stored
        // value is 24.
        QTest::newRow("above") << 40 << 24;
    }
    void cornerRadius()
    {
        QFETCH(int, radius);
        QFETCH(int, stored);
        theme::setThemeCornerRadius(radius);
        QCOMPARE(theme::themeCornerRadius(), stored);
    }

    void fontFamily()
    {
        // Leading and trailing spaces are trimmed before the family is stored.
        theme::setUiFontFamily(QStringLiteral("  Noto Serif  "));
        QCOMPARE(theme::uiFontFamily(), QStringLiteral("Noto Serif"));
        // A family that is empty after trimming restores the default family.
        theme::setUiFontFamily(QStringLiteral("   "));
        QCOMPARE(theme::uiFontFamily(), QStringLiteral("Microsoft YaHei UI"));
    }

    // The default family is not installed here: its substitute must carry real CJK glyphs.
    // A themed menu opened near an edge of the screen flips or shifts into the available area.
    void themedMenuStaysOnScreen_data()
    {
        // Each code picks one of the popup positions in `at`, from near the bottom-right corner to
        // the top-left corner of the available area.
        QTest::addColumn<int>("corner"); // 0 bottom right, 1 right edge, 2 bottom edge, 3 top left
        QTest::addColumn<bool>("dark");
        QTest::newRow("bottom right") << 0 << false;
        QTest::newRow("right edge, dark") << 1 << true;
        QTest::newRow("bottom edge") << 2 << false;
        QTest::newRow("top left") << 3 << false;
    }
    void themedMenuStaysOnScreen()
    {
        QFETCH(int, corner);
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        // `availableGeometry` excludes areas the platform reserves, such as panels, so the menu
        // must fit inside that smaller area.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QMenu menu;
        theme::applyThemedMenuStyle(&menu);
        menu.addAction(QStringLiteral("选择文件夹..."));
        menu.addAction(QStringLiteral("选择文件或程序..."));
        menu.addAction(QStringLiteral("Choose File or Program..."));
        // The points are 2 px inside the right or bottom edge, so an unadjusted popup would run
        // off-screen.
        const QPoint at[] = {avail.bottomRight() - QPoint(2, 2), QPoint(avail.right() - 2, avail.center().y()),
                             QPoint(avail.center().x(), avail.bottom() - 2), avail.topLeft()};
        menu.popup(at[corner]);
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QRect g = menu.geometry();
        // The light palette is restored before the check, because a failing `QVERIFY2` returns
        // from the slot and would skip anything after it.
        theme::setDarkTheme(false);
        QVERIFY2(avail.contains(g), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                   .arg(g.x())
                                                   .arg(g.y())
                                                   .arg(g.width())
                                                   .arg(g.height())
                                                   .arg(avail.x())
                                                   .arg(avail.y())
                                                   .arg(avail.width())
                                                   .arg(avail.height())));
        menu.hide();
    }

    void chineseRendersWithRealGlyphs()
    {
        QFont f(theme::uiFontFamily());
        f.setPixelSize(24);
        const QFontMetrics fm(f);
        const QString text = QString::fromUtf8("青岚舟面板");
        // `inFontUcs4` checks that the resolved font has a glyph for each character. On failure,
        // the message shows the family Qt actually matched.
        for (QChar c : text)
            QVERIFY2(fm.inFontUcs4(c.unicode()), qPrintable(QFontInfo(f).family()));

        // Two different characters drawn as missing-glyph boxes would look the same.
        auto render = [&](const QString& s) {
            // Each character is drawn black on white in a small image, so two different real
            // glyphs give different pixels.
            QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(img.rect(), Qt::AlignCenter, s);
            return img;
        };
        QVERIFY(render(QString::fromUtf8("青")) != render(QString::fromUtf8("舟")));

        // A sample sheet with the CJK text and Latin letters, saved only when the environment
        // variable names a file.
        QImage sheet(260, 40, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(sheet.rect(), Qt::AlignCenter, text + QStringLiteral(" Aa"));
        // The painter must finish before the image is saved; otherwise the file could be written
        // while the painter is still active on it.
        p.end();
        const QString out = qEnvironmentVariable("KTR_THEME_PNG");
        if (!out.isEmpty())
            sheet.save(out);
    }
};

KTR_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
