// The settings drawing kit: its geometry as pure functions, its painting checked on QImage renders.
#include "testenv.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/settingspageid.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>

using RoleGetter = QColor (*)(const DialogPalette&);
// Registers the function-pointer type with the meta-type system so it can be a QTest column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(RoleGetter)

namespace {

// Premultiplied ARGB, transparent by default, so inkBox can find drawn pixels by their alpha
// alone.
QImage canvas(int w, int h, const QColor& fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// Compares red, green and blue only, each within the tolerance, and ignores alpha; this absorbs
// the blending that antialiasing gives at edges.
bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The box of all pixels a drawing touched.
QRect inkBox(const QImage& img)
{
    // Starts null; uniting a null QRect with a pixel gives that pixel, so the box grows from the
    // first drawn pixel. Nothing drawn leaves it null, and an opaque canvas gives the whole image.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage glyphImage(int glyph)
{
    QImage img = canvas(40, 40);
    QPainter p(&img);
    // Every glyph is drawn about the centre (20, 20) of a 40 x 40 canvas, so a centred glyph's ink
    // box sits around that point.
    settingskit::paintGlyph(p, QPointF(20, 20), Qt::black, glyph);
    return img;
}

QImage navImage(int page)
{
    QImage img = canvas(40, 40);
    QPainter p(&img);
    // The plain int is cast to the enum, so values outside the named pages (9, for instance) can
    // be passed in.
    settingskit::paintNavGlyph(p, settingspageid::Page(page), QPointF(20, 20), Qt::black);
    return img;
}

// A solid RGB32 image saved under the test root; writing the same name again replaces the file on
// disk, which thumbnails() relies on. The save result is not checked.
QString writeImage(const QString& name, const QColor& colour, QSize size = QSize(64, 32))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = ktr::test::testRoot() + QLatin1Char('/') + name;
    img.save(path);
    return path;
}

} // namespace

class TestSettingsKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Many tests switch to the dark theme or to language 1; this puts both back after each test
    // and row.
    void cleanup()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void paletteRoles_data()
    {
        QTest::addColumn<RoleGetter>("role");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
// Names each row after the palette member. The captureless lambda converts to the plain RoleGetter
// function pointer the column holds.
#define ROLE(name, d, l)                                                                                               \
    QTest::newRow(#name) << RoleGetter([](const DialogPalette& p) { return p.name; }) << QStringLiteral(d)             \
                         << QStringLiteral(l)
        ROLE(background, "#202020", "#fafafa");
        ROLE(frameBorder, "#3a3a3a", "#e0e0e0");
        ROLE(mutedIcon, "#c8c8c8", "#5c5c5c");
        ROLE(navBackground, "#272727", "#f3f3f3");
        ROLE(hoverFill, "#303030", "#eeeeee");
        ROLE(pressedFill, "#3a3a3a", "#e8e8e8");
        ROLE(text, "#f2f2f2", "#1a1a1a");
        ROLE(titleText, "#ffffff", "#1a1a1a");
        ROLE(secondaryText, "#a9a9a9", "#5d5d5d");
        ROLE(accent, "#0067c0", "#0067c0");
        ROLE(accentHover, "#2e8be0", "#1a7ad9");
        ROLE(buttonFill, "#2d2d2d", "#fdfdfd");
        ROLE(cardBorder, "#3f3f3f", "#e1e1e1");
        ROLE(accentTint, "#143352", "#e8f2fc");
        ROLE(trackFill, "#5a5a5a", "#c4c4c4");
#undef ROLE
    }
    void paletteRoles()
    {
        QFETCH(RoleGetter, role);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        theme::setDarkTheme(true);
        QVERIFY(settingskit::dialogRoles().dark);
        // QColor::name() gives lower-case "#rrggbb", so the table has to be written in that form.
        QCOMPARE(role(settingskit::dialogRoles()).name(), dark);
        // The card colour is checked on its own because it is not one of the palette roles.
        QCOMPARE(settingskit::cardColour(), QColor(0x2B, 0x2B, 0x2B));
        theme::setDarkTheme(false);
        QVERIFY(!settingskit::dialogRoles().dark);
        QCOMPARE(role(settingskit::dialogRoles()).name(), light);
        QCOMPARE(settingskit::cardColour(), QColor(Qt::white));
    }

    void fonts()
    {
        // Loops over tuples of font, pixel size and weight; 700 and 400 are the numeric values of
        // QFont::Bold and QFont::Normal.
        for (const auto& [font, size, weight] : {std::tuple{settingskit::settingsFont13Bold(), 13, 700},
                                                 {settingskit::settingsFont13(), 13, 400},
                                                 {settingskit::settingsFont11(), 11, 400}}) {
            // QFont::family() returns the requested family, so this holds whether or not that font
            // is installed.
            QCOMPARE(font.family(), QStringLiteral("Microsoft YaHei UI"));
            QCOMPARE(font.pixelSize(), size);
            QCOMPARE(int(font.weight()), weight);
        }
        // The cached metrics must match metrics built fresh from the same font.
        QCOMPARE(settingskit::settingsFont13Metrics().height(), QFontMetrics(settingskit::settingsFont13()).height());
    }

    void toggleGeometry_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("knobLeft");
        QTest::addColumn<int>("diameter");
        // The rows fit this: diameter = height - 8, knob 4 px inside either edge, with the right
        // edge at QRect::right() = x + w - 1. For 40 x 20 at x 100: off gives 100 + 4 = 104; on
        // gives 139 - 4 - 12 = 123. For 60 x 28: 59 - 4 - 20 = 35.
        QTest::newRow("40x20 off") << QRect(100, 0, 40, 20) << false << 104 << 12;
        QTest::newRow("40x20 on") << QRect(100, 0, 40, 20) << true << 123 << 12;
        QTest::newRow("60x28 on") << QRect(0, 10, 60, 28) << true << 35 << 20;
    }
    void toggleGeometry()
    {
        QFETCH(QRect, rect);
        QFETCH(bool, on);
        QFETCH(int, knobLeft);
        QFETCH(int, diameter);
        QCOMPARE(settingskit::toggleKnobLeft(rect, on), knobLeft);
        QCOMPARE(settingskit::toggleKnobDiameter(rect), diameter);
    }

    void togglePainting_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void togglePainting()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        QImage img = canvas(60, 60, pal.background);
        {
            QPainter p(&img);
            settingskit::paintToggle(p, QRect(10, 5, 40, 20), true);
            settingskit::paintToggle(p, QRect(10, 35, 40, 20), false);
        }
        // Saved only so it can be looked at; no check depends on the file.
        ktr::test::saveShot(img, QStringLiteral("kit-toggle-%1").arg(QTest::currentDataTag()));
        // On: accent capsule, white knob at x + 23 .. x + 34.
        QCOMPARE(img.pixelColor(16, 14), pal.accent);
        QCOMPARE(img.pixelColor(39, 14), QColor(Qt::white));
        // Off: the knob at x + 4 .. x + 15, the capsule's own fill right of it.
        QCOMPARE(img.pixelColor(20, 44), dark ? QColor(0xCF, 0xCF, 0xCF) : QColor(0x5D, 0x5D, 0x5D));
        // The off capsule's inner fill matches the card colour of each theme, as paletteRoles
        // checks it.
        QCOMPARE(img.pixelColor(36, 44), dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(Qt::white));
        // The outline of the off switch, on its top edge.
        QVERIFY(near(img.pixelColor(30, 35), dark ? QColor(0x9A, 0x9A, 0x9A) : QColor(0x8A, 0x8A, 0x8A), 60));
    }

    void scrollBarGeometry_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QRect>("thumb");
        const QRect none;
        // W 780: track x 760..776, thumb x 763..773; V = h - 120, T = round(V² / C), M = C - h + 62.
        QTest::newRow("top") << true << 800 << 2000 << 0 << QRect(QPoint(763, 58), QPoint(773, 288));
        // 631 is half of M, so the thumb moves half of V - T = 449; 224.5 rounds to 225, giving a
        // top of 58 + 225 = 283.
        QTest::newRow("middle") << true << 800 << 2000 << 631 << QRect(QPoint(763, 283), QPoint(773, 513));
        QTest::newRow("bottom") << true << 800 << 2000 << 1262 << QRect(QPoint(763, 507), QPoint(773, 737));
        // Scroll is clamped to 0..M, so 5000 puts the thumb at the bottom like 1262 does, and -40
        // below puts it at the top like 0.
        QTest::newRow("beyond bottom") << true << 800 << 2000 << 5000 << QRect(QPoint(763, 507), QPoint(773, 737));
        QTest::newRow("negative scroll") << true << 800 << 2000 << -40 << QRect(QPoint(763, 58), QPoint(773, 288));
        // T = round(462400 / 1000000) = 0, raised to the 28 px floor: 58..85.
        QTest::newRow("thumb at least 28") << true << 800 << 1000000 << 0 << QRect(QPoint(763, 58), QPoint(773, 85));
        // 738 = h - 62 gives M = 0; nothing to scroll means no bar at all.
        QTest::newRow("content fits") << true << 800 << 738 << 0 << none;
        // h 120 gives V = 0, so there is no track to draw in.
        QTest::newRow("dialog too low") << true << 120 << 2000 << 0 << none;
        QTest::newRow("a page without the bar") << false << 800 << 2000 << 0 << none;
    }
    void scrollBarGeometry()
    {
        QFETCH(bool, shown);
        QFETCH(int, h);
        QFETCH(int, content);
        QFETCH(int, scroll);
        QFETCH(QRect, thumb);
        const ScrollBarGeometry bar = settingskit::scrollBarGeometry(shown, 780, h, content, scroll);
        if (thumb.isNull()) {
            QVERIFY(bar.isEmpty());
            QVERIFY(bar.track.isNull() && bar.thumb.isNull());
            return;
        }
        // The track runs from y 58 to h - 63 inclusive, which is h - 120 = V pixels tall, and from
        // x 760 to 776 for width 780.
        QCOMPARE(bar.track, QRect(QPoint(760, 58), QPoint(776, h - 63)));
        QCOMPARE(bar.thumb, thumb);
    }

    // The bar lies in window coordinates however the content is translated.
    void scrollBarPainting()
    {
        const DialogPalette pal = settingskit::dialogRoles();
        const ScrollBarGeometry bar = settingskit::scrollBarGeometry(true, 780, 800, 2000, 631);
        for (bool dragging : {true, false}) {
            QImage img = canvas(780, 800, pal.background);
            {
                QPainter p(&img);
                // Moves the painter the way scrolled content would; checks in window coordinates
                // prove the bar ignores this translation.
                p.translate(0, -631);
                settingskit::paintScrollBar(p, bar, dragging, pal);
            }
            // y 70 lies above the thumb (283..513), so the track sample shows only the track.
            const QColor thumb = img.pixelColor(bar.thumb.left() + 5, bar.thumb.center().y());
            const QColor track = img.pixelColor(bar.track.left() + 8, 70);
            QCOMPARE(thumb == pal.accent, dragging);
            QVERIFY(thumb != pal.background);
            QVERIFY(track != pal.background && track != thumb);
            // Two pixels into the track's rectangle is still background, so the drawn track is
            // narrower than its geometry.
            QCOMPARE(img.pixelColor(bar.track.left() + 2, 70), pal.background);
            if (dragging)
                ktr::test::saveShot(img.copy(700, 0, 80, 800), QStringLiteral("kit-scrollbar"));
        }
        QImage img = canvas(100, 100, pal.background);
        QPainter p(&img);
        // The canvas is opaque, so inkBox covers the whole image whatever happens; the centre
        // pixel is what shows nothing was drawn.
        settingskit::paintScrollBar(p, ScrollBarGeometry(), true, pal); // nothing to paint, nothing painted
        p.end();
        QCOMPARE(inkBox(img), QRect(0, 0, 100, 100));
        QCOMPARE(img.pixelColor(50, 50), pal.background);
    }

    void thumbnails()
    {
        // Clears pictures cached by earlier tests, so the first call must read the file.
        QPixmapCache::clear();
        const QString path = writeImage(QStringLiteral("thumb.png"), Qt::red);
        // The image is 64 x 32 (2:1). With true the 28 px height is filled and the width follows,
        // giving 56 x 28; with false it fits inside the box, giving 28 x 14.
        const QPixmap expanded = settingskit::cachedThumbnail(path, QSize(28, 28), QStringLiteral("iconrowup"), true);
        QCOMPARE(expanded.size(), QSize(56, 28));
        QCOMPARE(settingskit::cachedThumbnail(path, QSize(28, 28), QStringLiteral("logothumb"), false).size(),
                 QSize(28, 14));
        QPixmap found;
        // The key is built from the requested size and a ratio of 1.00, not from the size of the
        // picture produced.
        QVERIFY(QPixmapCache::find(QStringLiteral("iconrowup|%1|28x28|dpr1.00").arg(path), &found));
        QCOMPARE(settingskit::thumbnailCacheKey(path, QSize(64, 36), QStringLiteral("bgthumbP"), 1.25),
                 QStringLiteral("bgthumbP|%1|64x36|dpr1.25").arg(path));

        // Found again by prefix, path, size and ratio only: a file replaced under the same path keeps
        // its cached picture; another size reads the file anew.
        writeImage(QStringLiteral("thumb.png"), Qt::blue);
        // The same key finds the cached red picture even though the file on disk is now blue.
        QCOMPARE(settingskit::cachedThumbnail(path, QSize(28, 28), QStringLiteral("iconrowup"), true)
                     .toImage()
                     .pixelColor(5, 5),
                 QColor(Qt::red));
        QCOMPARE(settingskit::cachedThumbnail(path, QSize(30, 30), QStringLiteral("iconrowup"), true)
                     .toImage()
                     .pixelColor(5, 5),
                 QColor(Qt::blue));

        const QString missing = ktr::test::testRoot() + QStringLiteral("/none.png");
        // A missing file gives a null pixmap and stores nothing, so the file is read once it
        // appears.
        QVERIFY(settingskit::cachedThumbnail(missing, QSize(28, 28), QStringLiteral("bgthumb"), true).isNull());
        QVERIFY(!QPixmapCache::find(
            settingskit::thumbnailCacheKey(missing, QSize(28, 28), QStringLiteral("bgthumb"), 1.0), &found));
        QVERIFY(settingskit::cachedThumbnail(QString(), QSize(28, 28), QStringLiteral("bgthumb"), true).isNull());
    }

    void iconTile_data()
    {
        QTest::addColumn<bool>("withImage");
        // 7 and 8 are the ids passed in the last argument of paintIconTile; the rows show 7
        // addresses the tile and 8 its badge, while -1 matches neither.
        QTest::addColumn<int>("hovered");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QColor>("badge"); // invalid: no badge
        QTest::addColumn<bool>("dark");
        QTest::newRow("no image") << false << -1 << -1 << QColor() << false;
        QTest::newRow("no image, hovered") << false << 7 << -1 << QColor() << false;
        QTest::newRow("no image, dark") << false << -1 << -1 << QColor() << true;
        QTest::newRow("image") << true << -1 << -1 << QColor(0xE8, 0x11, 0x23) << false;
        QTest::newRow("image, dark") << true << -1 << -1 << QColor(0xE8, 0x11, 0x23) << true;
        QTest::newRow("badge hovered") << true << 8 << -1 << QColor(0xF2, 0x33, 0x44) << false;
        QTest::newRow("badge pressed") << true << 8 << 8 << QColor(0xA5, 0x0C, 0x18) << false;
    }
    void iconTile()
    {
        QFETCH(bool, withImage);
        QFETCH(int, hovered);
        QFETCH(int, pressed);
        QFETCH(QColor, badge);
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        const QString image = withImage ? writeImage(QStringLiteral("tile.png"), Qt::green, QSize(32, 32))
                                        : ktr::test::testRoot() + QStringLiteral("/broken.png");
        QCOMPARE(settingskit::iconTileHasImage(image), withImage);
        // The page behind the tile uses the card colour of each theme.
        const QColor page = dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(Qt::white);
        QImage img = canvas(140, 60, page);
        {
            QPainter p(&img);
            // The grey colour is what fills the tile when it has no image, as the badge sample
            // then shows.
            settingskit::paintIconTile(p, pal, QColor(0xEE, 0xEE, 0xEE), settingskit::settingsFont11(),
                                       QStringLiteral("浅色"), image, QPoint(20, 20), {7, 8, hovered, pressed});
        }
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QStringLiteral(", "), QStringLiteral("-"));
        ktr::test::saveShot(img,
                            QStringLiteral("kit-icontile-%1").arg(tag).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The tile's top-left is (20, 20), so (39, 23) lies in its upper right, where the badge
        // circle sits.
        const QColor inBadge = img.pixelColor(39, 23); // inside the badge circle, off its cross
        if (withImage) {
            QCOMPARE(img.pixelColor(28, 36), QColor(Qt::green));
            QCOMPARE(inBadge, badge);
        } else {
            // The plus sign at the tile's centre, no badge.
            const QColor plus = img.pixelColor(34, 34);
            // The tolerance covers the antialiased strokes; on failure the message gives the
            // colour actually found.
            QVERIFY2(near(plus, hovered == 7 ? pal.accentHover : pal.secondaryText, 40), qPrintable(plus.name()));
            QCOMPARE(inBadge, QColor(0xEE, 0xEE, 0xEE));
            // A badge would reach above the tile's top edge at y 20, so y 16 must still be page
            // colour.
            QCOMPARE(img.pixelColor(44, 16), page); // above the tile, where a badge would reach
        }
        // The outline follows the hover of the tile.
        QVERIFY(near(img.pixelColor(34, 20), hovered == 7 ? pal.accentHover : pal.cardBorder, 40));
        // The label lies right of the tile, left of x + 89.
        bool ink = false;
        // Looks for any label ink in the band x 52..109, y 22..45.
        for (int x = 52; x < 110 && !ink; ++x)
            for (int y = 22; y < 46 && !ink; ++y)
                ink = img.pixelColor(x, y) != page;
        QVERIFY(ink);
        // Column 112 must be empty over the full height, so the label ends to its left.
        for (int y = 0; y < 60; ++y)
            QCOMPARE(img.pixelColor(112, y), page);
    }

    void backupCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("language");
        QTest::newRow("light zh") << false << 0;
        QTest::newRow("dark en") << true << 1;
    }
    void backupCard()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        const DialogPalette pal = settingskit::dialogRoles();
        QImage img = canvas(340, 90, pal.background);
        // The card is 10..329 by 10..79 with its glyph centred at (32, 32); the last value is the
        // separator row that the checks below find red at y 60.
        BackupCardGeometry g{QRect(10, 10, 320, 70), QPointF(32, 32), QRect(48, 20, 150, 24), QRect(200, 20, 110, 24),
                             60};
        {
            QPainter p(&img);
            // The red colour passed here is what the separator is drawn in.
            settingskit::paintBackupCard({&p, settingskit::cardColour(), pal, settingskit::settingsFont13Bold(),
                                          settingskit::settingsFont11(), QColor(Qt::red)},
                                         g, QStringLiteral("备份与恢复"), 7, QStringLiteral("已创建备份快照。"));
        }
        ktr::test::saveShot(img, QStringLiteral("kit-backupcard-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        // y 70 is below the separator and still card colour.
        QCOMPARE(img.pixelColor(100, 70), settingskit::cardColour());
        QCOMPARE(img.pixelColor(100, 60), QColor(Qt::red));
        // The card starts at x 10 and the separator 20 px in, at x 30, so x 25 is still card.
        QCOMPARE(img.pixelColor(25, 60), settingskit::cardColour()); // the separator starts 20 px in
        QVERIFY(near(img.pixelColor(170, 10), pal.cardBorder, 30));
        // x 5 lies left of the card and keeps the dialog background.
        QCOMPARE(img.pixelColor(5, 40), pal.background);
        // The subtitle is right-aligned: ink near the right edge of its box, none at its left when short.
        const QString sub = Lang::tr(QStringLiteral("已创建备份快照。"));
        const int w = QFontMetrics(settingskit::settingsFont11()).horizontalAdvance(sub);
        // The subtitle box is x 200..309. Right-aligned text narrower than 100 px leaves column
        // 201 blank; longer text in the other language is not checked there.
        if (w < 100) {
            for (int y = 20; y < 44; ++y)
                QCOMPARE(img.pixelColor(201, y), settingskit::cardColour());
        }
        bool glyph = false;
        // Searches a 13 x 13 patch around the glyph centre (32, 32) for accent colour.
        for (int x = 26; x < 39 && !glyph; ++x)
            for (int y = 26; y < 39 && !glyph; ++y)
                glyph = near(img.pixelColor(x, y), pal.accent, 30);
        QVERIFY(glyph);
    }

    void buttonWidths()
    {
        for (int language : {0, 1}) {
            Lang::setLanguage(language);
            int choose = 0;
            int clear = 0;
            settingskit::chooseClearButtonWidths(&choose, &clear);
            const QFontMetrics fm(settingskit::settingsFont13());
            // Each width is the text advance in the 13 px font plus 14, but never below 40.
            QCOMPARE(choose, std::max(40, fm.horizontalAdvance(Lang::tr("选择")) + 14));
            QCOMPARE(clear, std::max(40, fm.horizontalAdvance(Lang::tr("清除")) + 14));
        }
    }

    // Each glyph is drawn about its centre within 13 px or so; unknown ids draw the fallback.
    void glyphs()
    {
        // Id 0 is the fallback every other id is compared with.
        const QImage fallback = glyphImage(0);
        for (int id = 0; id <= 10; ++id) {
            const QImage img = glyphImage(id);
            const QRect box = inkBox(img);
            QVERIFY2(!box.isEmpty(), qPrintable(QString::number(id)));
            // The box 12..28 on both axes is a 17 px square around the centre (20, 20).
            QVERIFY2(QRect(12, 12, 17, 17).contains(box), qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                                         .arg(id)
                                                                         .arg(box.x())
                                                                         .arg(box.y())
                                                                         .arg(box.width())
                                                                         .arg(box.height())));
            QVERIFY(box.width() >= 8 && box.height() >= 6);
            if (id != 0)
                QVERIFY2(img != fallback, qPrintable(QString::number(id)));
        }
        // Ids past 10 and below 0 draw the same image as id 0.
        QCOMPARE(glyphImage(11), fallback);
        QCOMPARE(glyphImage(-1), fallback);

        using settingspageid::Page;
        for (Page page : {Page::General, Page::Appearance, Page::About, Page::Icons, Page::Protect, Page::Backup}) {
            const QRect box = inkBox(navImage(int(page)));
            QVERIFY2(QRect(12, 12, 17, 17).contains(box) && box.width() >= 9, qPrintable(QString::number(int(page))));
        }
        // Page values 4 and 9 draw the same image as page value 2.
        QCOMPARE(navImage(4), navImage(2));
        QCOMPARE(navImage(9), navImage(2));
        QImage backup = canvas(40, 40);
        {
            QPainter p(&backup);
            settingskit::paintBackupGlyph(p, QPointF(20, 20), Qt::black, 0);
        }
        // Page value 6 draws backup glyph variant 0 exactly; variant 1 is a different drawing that
        // still draws something.
        QCOMPARE(navImage(6), backup);
        QImage drum = canvas(40, 40);
        {
            QPainter p(&drum);
            settingskit::paintBackupGlyph(p, QPointF(20, 20), Qt::black, 1);
        }
        QVERIFY(drum != backup && !inkBox(drum).isEmpty());
    }

    // Every glyph on one sheet in both palettes (to look at); each is drawn in the colour it is given.
    void glyphSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void glyphSheet()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        const int cell = 36;
        // Row one holds glyph ids 0..10 in accent, one per 36 px cell; row two holds the nav
        // glyphs and, in cell 7, backup variant 1.
        QImage img = canvas(cell * 11, cell * 2, pal.background);
        QPainter p(&img);
        for (int id = 0; id <= 10; ++id)
            settingskit::paintGlyph(p, QPointF(cell * id + cell / 2, cell / 2), pal.accent, id);
        using settingspageid::Page;
        const Page pages[] = {Page::General, Page::Appearance, Page::About, Page::Icons, Page::Protect, Page::Backup};
        for (int i = 0; i < 6; ++i)
            settingskit::paintNavGlyph(p, pages[i], QPointF(cell * i + cell / 2, cell + cell / 2), pal.secondaryText);
        settingskit::paintBackupGlyph(p, QPointF(cell * 7 + cell / 2, cell + cell / 2), pal.text, 1);
        p.end();
        // The triple-sized copy is only for viewing; the checks below read the unscaled image.
        ktr::test::saveShot(img.scaled(img.size() * 3), QStringLiteral("kit-glyphs-%1").arg(QTest::currentDataTag()));
        for (int id = 0; id <= 10; ++id) {
            bool found = false;
            for (int y = 0; y < cell && !found; ++y)
                for (int x = cell * id; x < cell * (id + 1) && !found; ++x)
                    found = near(img.pixelColor(x, y), pal.accent, 70);
            QVERIFY2(found, qPrintable(QString::number(id)));
        }
    }
};

KTR_TEST_MAIN(TestSettingsKit)
#include "tst_settingskit.moc"
