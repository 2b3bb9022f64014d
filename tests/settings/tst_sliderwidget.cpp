// The slider, the angle dial and the elided combo box: geometry, input, signals and painting.
#include "looktable.h"
#include "settings/elidecombo.h"
#include "settings/sliderwidget.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "widgetpicture.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>

namespace {

// Compares only the red, green and blue channels, each within the tolerance (40 by default), and
// ignores alpha. Antialiased edges and blended halos are then still accepted as the expected
// colour.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    // Returns false, so every event, paint events included, still reaches the watched widget.
    // Counting never changes what the widget does.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Presses at the widget's vertical centre, so on a 28 px slider the press lands at y 14, on the
// track row.
void press(QWidget& w, int x, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(&w, button, {}, QPoint(x, w.height() / 2));
}

// Sends the move straight to the widget. It has no triggering button but Left in the held-buttons
// state, so a move made before any press or after a release still claims a held left button. The
// tests rely on this to show that the widgets track their own press state rather than the event's
// buttons.
void drag(QWidget& w, QPoint to)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(to), w.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&w, &e);
}

} // namespace

class TestSliderWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function, so a dark theme or a language set by one data row never
    // leaks into the next test.
    void cleanup()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void construction()
    {
        SliderWidget s;
        // A default slider reports the 0..100 range and value 0, with hover tracking on and a
        // pointing-hand cursor. A default dial starts at 45 degrees.
        QCOMPARE(s.sizeHint(), QSize(220, 28));
        QCOMPARE(s.minimum(), 0);
        QCOMPARE(s.maximum(), 100);
        QCOMPARE(s.value(), 0);
        QVERIFY(s.hasMouseTracking());
        QCOMPARE(s.cursor().shape(), Qt::PointingHandCursor);
        AngleDial d;
        QCOMPARE(d.sizeHint(), QSize(46, 46));
        QCOMPARE(d.angle(), 45);
    }

    // x 12 .. 12 + S maps onto the whole range, so both ends can be reached by mouse.
    void xToValue_data()
    {
        // The track's span S is width - 24 - 52, or width - 24 - 64 for kind 4, as the trackRect
        // check below spells out. For width 376 and kind 2, S is 300, so x 12 maps to the minimum
        // and x 312 to the maximum.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("value");
        QTest::newRow("S 300, left end") << 376 << 2 << 0 << 100 << 12 << 0;
        QTest::newRow("S 300, left of track") << 376 << 2 << 0 << 100 << -30 << 0;
        // (162 - 12) / 300 of the range 0..100 gives 50. Points left of 12 or right of 312 clamp
        // to the ends.
        QTest::newRow("S 300, middle") << 376 << 2 << 0 << 100 << 162 << 50;
        QTest::newRow("S 300, past the end") << 376 << 2 << 0 << 100 << 400 << 100;
        QTest::newRow("10..600 right end") << 376 << 5 << 10 << 600 << 312 << 600;
        // (311 - 12) / 300 * 590 + 10 = 598.03, which rounds to 598. One pixel short of the end
        // therefore still lands two steps below the maximum.
        QTest::newRow("10..600 one short") << 376 << 5 << 10 << 600 << 311 << 598;
        // The dialog's sliders are 156 px wide: S 80 (68 for megabytes).
        QTest::newRow("opacity reaches 100") << 156 << 2 << 0 << 100 << 92 << 100;
        // With S 80, (91 - 12) / 80 * 100 = 98.75, which rounds to 99.
        QTest::newRow("opacity one pixel short") << 156 << 2 << 0 << 100 << 91 << 99;
        QTest::newRow("iconSize reaches 96") << 156 << 1 << 32 << 96 << 92 << 96;
        QTest::newRow("fps reaches 60") << 156 << 6 << 2 << 60 << 200 << 60;
        QTest::newRow("fps left end") << 156 << 6 << 2 << 60 << 12 << 2;
        // Kind 4 reserves 64 px, so S is 156 - 24 - 64 = 68, and x 80 is the right end.
        QTest::newRow("MB reaches 512") << 156 << 4 << 10 << 512 << 80 << 512;
        // A zero-width range yields the minimum.
        QTest::newRow("empty range") << 156 << 1 << 0 << 0 << 90 << 0;
        // Width 70 gives S = 70 - 24 - 52 = -6. A track with no span maps every x to the minimum
        // instead of dividing by it.
        QTest::newRow("no span") << 70 << 1 << 0 << 10 << 40 << 0;
    }
    void xToValue()
    {
        QFETCH(int, width);
        QFETCH(int, kind);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, x);
        QFETCH(int, value);
        SliderWidget s;
        s.setKind(kind);
        s.setRange(min, max);
        s.resize(width, 28);
        // The pure mapping, the track geometry, a real press and the inverse mapping are all
        // checked against the same row.
        QCOMPARE(s.xToValue(x), value);
        QCOMPARE(s.trackRect(), QRect(12, 12, width - 24 - (kind == 4 ? 64 : 52), 4));
        // The same through a press, and back to x.
        QSignalSpy spy(&s, &SliderWidget::valueChanged);
        press(s, x);
        // A press emits valueChanged once with the mapped value, even when that value equals the
        // current one.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), value);
        QCOMPARE(s.value(), value);
        // The round trip x to value to x to value is checked only where the span and the range are
        // both positive, because otherwise many x values collapse onto one value.
        if (s.span() > 0 && max > min)
            QCOMPARE(s.xToValue(s.valueToX()), value);
    }

    void valueToX_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("x");
        // Same 300 px track as above: value 0 sits at x 12, 50 at 162 and 100 at 312.
        QTest::newRow("min") << 0 << 100 << 0 << 12;
        QTest::newRow("half") << 0 << 100 << 50 << 162;
        QTest::newRow("max") << 0 << 100 << 100 << 312;
        // 12 + 300 / 7 = 54.86, so valueToX rounds to the nearest pixel rather than truncating.
        QTest::newRow("rounded") << 0 << 7 << 1 << 55; // 300 / 7 = 42.86
        QTest::newRow("empty range") << 0 << 0 << 0 << 12;
    }
    void valueToX()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, value);
        QFETCH(int, x);
        SliderWidget s;
        s.setKind(2);
        s.resize(376, 28);
        s.setRange(min, max);
        // The false argument sets the value without emitting valueChanged.
        s.setValue(value, false);
        QCOMPARE(s.valueToX(), x);
    }

    void setValueAndRange()
    {
        SliderWidget s;
        s.resize(200, 28);
        s.show();
        // The widget must be exposed before paint events arrive, or the repaint checks below would
        // count nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        PaintCounter paints;
        s.installEventFilter(&paints);
        QSignalSpy spy(&s, &SliderWidget::valueChanged);

        s.setValue(40, false);
        QApplication::processEvents();
        QCOMPARE(s.value(), 40);
        QCOMPARE(spy.size(), 0);
        // A quiet change still schedules a repaint. processEvents delivers it before the counter
        // is read.
        QVERIFY(paints.count > 0);

        paints.count = 0;
        // An unchanged quiet set neither repaints nor signals.
        s.setValue(40, false); // unchanged, quiet: nothing at all
        QApplication::processEvents();
        QCOMPARE(paints.count, 0);
        QCOMPARE(spy.size(), 0);

        // With notify true, the same value still repaints and emits.
        s.setValue(40, true); // unchanged, notifying: repaints and signals all the same
        QApplication::processEvents();
        QVERIFY(paints.count > 0);
        QCOMPARE(spy.size(), 1);

        // Values are clamped into the range before they are stored and reported, so the signal
        // carries 100, not 500.
        s.setValue(500, true);
        QCOMPARE(s.value(), 100);
        QCOMPARE(spy.last().at(0).toInt(), 100);

        s.setValue(5, false);
        spy.clear();
        // Narrowing the range clamps the stored 5 up to 10 silently. A range change never emits
        // valueChanged here.
        s.setRange(10, 20);
        QCOMPARE(s.value(), 10);
        QCOMPARE(spy.size(), 0);
    }

    void mouse()
    {
        SliderWidget s;
        s.setKind(2);
        s.resize(376, 28);
        QSignalSpy spy(&s, &SliderWidget::valueChanged);
        // The move carries a held left button, yet the slider has not seen a press, so nothing
        // changes.
        drag(s, QPoint(200, 14)); // no button down: nothing
        QCOMPARE(spy.size(), 0);
        // Only the left button starts a drag.
        press(s, 162, Qt::RightButton);
        QCOMPARE(spy.size(), 0);
        press(s, 162);
        press(s, 162); // every press reports, changed or not
        QCOMPARE(spy.size(), 2);
        // y 3 lies above the track, yet only x counts: (237 - 12) / 300 * 100 = 75. Each move
        // emits, even the repeated one at the same point, which brings the count to four.
        drag(s, QPoint(237, 3));
        drag(s, QPoint(237, 3));
        QCOMPARE(spy.size(), 4);
        QCOMPARE(s.value(), 75);
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(237, 14));
        // After the release, moves no longer drag, although the event still claims a held left
        // button.
        drag(s, QPoint(12, 14));
        QCOMPARE(spy.size(), 4);
        QCOMPARE(s.value(), 75);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("signal");
        // Range 10..600: a page is 59.
        QTest::newRow("right") << int(Qt::Key_Right) << 300 << 301 << true;
        QTest::newRow("up") << int(Qt::Key_Up) << 300 << 301 << true;
        QTest::newRow("left") << int(Qt::Key_Left) << 300 << 299 << true;
        QTest::newRow("down") << int(Qt::Key_Down) << 300 << 299 << true;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 300 << 359 << true;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 300 << 241 << true;
        QTest::newRow("page up near the end") << int(Qt::Key_PageUp) << 580 << 600 << true;
        QTest::newRow("home") << int(Qt::Key_Home) << 300 << 10 << true;
        QTest::newRow("end") << int(Qt::Key_End) << 300 << 600 << true;
        // Unlike mouse presses, keys emit only when the value actually changes. Right at the
        // maximum and Home at the minimum stay silent.
        QTest::newRow("right at the end") << int(Qt::Key_Right) << 600 << 600 << false;
        QTest::newRow("home at the start") << int(Qt::Key_Home) << 10 << 10 << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(bool, signal);
        SliderWidget s;
        // Strong focus lets both tab and click give the slider its keyboard input.
        QCOMPARE(s.focusPolicy(), Qt::StrongFocus);
        s.setRange(10, 600);
        s.setValue(start, false);
        QSignalSpy spy(&s, &SliderWidget::valueChanged);
        QTest::keyClick(&s, Qt::Key(key));
        QCOMPARE(s.value(), value);
        QCOMPARE(spy.size(), signal ? 1 : 0);
        if (signal)
            QCOMPARE(spy.at(0).at(0).toInt(), value);
    }

    // Keys the slider has no use for go on to its owner (Escape closes the settings dialog).
    void otherKeysPass()
    {
        QWidget owner;
        auto* s = new SliderWidget(&owner);
        // The event is marked accepted before sending, so finding it unaccepted afterwards proves
        // that the slider explicitly ignored Escape.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, {});
        esc.setAccepted(true);
        QApplication::sendEvent(s, &esc);
        QVERIFY(!esc.isAccepted());
    }

    void units_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Kind 0 has no value text at all. Kind 4 and the seconds and fps kinds put a space before
        // the unit, while px, percent and degrees attach it directly. Kind 9 formats the same way
        // as kind 2.
        QTest::newRow("0 none") << 0 << QString();
        QTest::newRow("1 px") << 1 << QStringLiteral("42px");
        QTest::newRow("2 percent") << 2 << QStringLiteral("42%");
        QTest::newRow("3 degrees") << 3 << QStringLiteral("42°");
        QTest::newRow("4 MB") << 4 << QStringLiteral("42 MB");
        QTest::newRow("5 s") << 5 << QStringLiteral("42 s");
        QTest::newRow("6 fps") << 6 << QStringLiteral("42 fps");
        QTest::newRow("9 percent") << 9 << QStringLiteral("42%");
    }
    void units()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        SliderWidget s;
        s.setKind(kind);
        s.setValue(42, false);
        QCOMPARE(s.valueText(), text);
    }

    void sliderPainting_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void sliderPainting()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        QWidget sheet;
        sheet.resize(380, 6 * 32);
        // Six 376 px rows spaced 32 px apart, so each has the 300 px track. Only kind 4 gets the
        // 10..512 range.
        const int kinds[] = {1, 2, 4, 5, 6, 0};
        const int values[] = {50, 75, 512, 10, 59, 0};
        QList<SliderWidget*> sliders;
        for (int i = 0; i < 6; ++i) {
            auto* s = new SliderWidget(&sheet);
            s->setKind(kinds[i]);
            s->setRange(kinds[i] == 4 ? 10 : 0, kinds[i] == 4 ? 512 : 100);
            s->setValue(values[i], false);
            s->setGeometry(0, i * 32, 376, 28);
            sliders << s;
        }
        // Only children are drawn, over a sheet filled with the dialog background. Any pixel not
        // equal to that background therefore counts as ink.
        QImage img = ktr::test::render(sheet, QWidget::DrawChildren, pal.background);
        ktr::test::saveShot(img, QStringLiteral("slider-%1").arg(QTest::currentDataTag()));

        // Percent slider at 75: thumb at x 237, filled track left of it, plain track right of it.
        const int y = 32 + 14;
        // Row 1 is the percent slider at 75. Its thumb centre is at 12 + 225 = 237, and y 46 is
        // that row's track line (track rows 12..15 plus the 32 px row offset).
        QCOMPARE(img.pixelColor(237, y), pal.accent);
        QCOMPARE(img.pixelColor(100, y), pal.accent);
        QCOMPARE(img.pixelColor(290, y), pal.trackFill);
        // Nine px below the centre lies outside a thumb of radius 6, and off the track, so only
        // background shows there.
        QCOMPARE(img.pixelColor(237, y + 9), pal.background); // below a 12 px thumb
        // The value text lies right of the track (from x = S + 19).
        auto inkRightOf = [&](int row, int x0) {
            for (int x = x0; x < 376; ++x)
                for (int yy = row * 32; yy < row * 32 + 28; ++yy)
                    if (img.pixelColor(x, yy) != pal.background)
                        return true;
            return false;
        };
        // Text ink must appear right of x 319 (S + 19) in the percent row, but not in the kind 0
        // row.
        QVERIFY(inkRightOf(1, 319));
        QVERIFY(!inkRightOf(5, 319)); // kind 0 writes no text
        // At value 0 the thumb sits on the left end and no filled part shows.
        QCOMPARE(img.pixelColor(12, 5 * 32 + 14), pal.accent);
        QCOMPARE(img.pixelColor(30, 5 * 32 + 14), pal.trackFill);

        // Hovered: a halo around a larger thumb.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(sliders[1], &enter);
        img = ktr::test::render(sheet, QWidget::DrawChildren, pal.background);
        const QColor halo = img.pixelColor(237 + 10, y);
        QVERIFY(halo != pal.trackFill && halo != pal.accent);
        // With hover the thumb radius grows to 7, so x 243 is still thumb colour. At x 247 a halo
        // shows that matches neither the thumb nor the track.
        QVERIFY(near(img.pixelColor(237 + 6, y), pal.accent, 30)); // radius 7 now
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(sliders[1], &leave);
        img = ktr::test::render(sheet, QWidget::DrawChildren, pal.background);
        // After Leave, the track colour returns at x 247, so the hover state is cleared and
        // repainted.
        QCOMPARE(img.pixelColor(237 + 10, y), pal.trackFill);
    }

    // At the end of its track the thumb, and the halo it wears under the pointer, keep 4 px clear of the value
    // text: the 4 columns right of the halo (radius 12) hold no ink, the text's ink starts at the latest
    // 3 px after them. The dialog's sliders are 156 px wide.
    void thumbAtTheEndKeepsClearOfTheText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("dark");
        QTest::newRow("100%") << int(SliderWidget::Percent) << 156 << false << false;
        QTest::newRow("100%, hovered") << int(SliderWidget::Percent) << 156 << true << false;
        QTest::newRow("100%, hovered, dark") << int(SliderWidget::Percent) << 156 << true << true;
        QTest::newRow("megabytes, hovered") << int(SliderWidget::Megabytes) << 156 << true << false;
        QTest::newRow("px, wide, hovered") << int(SliderWidget::Pixels) << 376 << true << false;
    }
    void thumbAtTheEndKeepsClearOfTheText()
    {
        QFETCH(int, kind);
        QFETCH(int, width);
        QFETCH(bool, hovered);
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        SliderWidget s;
        s.setKind(kind);
        s.setRange(0, 100);
        // The value sits at the maximum, so the thumb is at the right end of the track. At width
        // 156 that is x 92, which puts haloRight at 104.
        s.setValue(100, false);
        s.resize(width, 28);
        if (hovered) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&s, &enter);
        }
        const QImage img = ktr::test::render(s, QWidget::DrawChildren, pal.background);
        // haloRight assumes a halo radius of 12 around the thumb centre, whether or not the slider
        // is hovered.
        const int haloRight = s.valueToX() + 12;
        auto inkAt = [&](int x) {
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y) != pal.background)
                    return true;
            return false;
        };
        if (hovered)
            QVERIFY(inkAt(haloRight - 1)); // the halo reaches that far
        for (int x = haloRight + 1; x <= haloRight + 4; ++x)
            QVERIFY2(!inkAt(x), qPrintable(QStringLiteral("ink %1 px right of the halo").arg(x - haloRight)));
        int first = -1;
        // Scans from the first column after the four clear ones to the first column with any ink,
        // which is the start of the text.
        for (int x = haloRight + 5; x < width && first < 0; ++x)
            if (inkAt(x))
                first = x;
        // The text box starts right after those 4 columns; its ink, the first glyph's bearing later. A text
        // drawn one pixel nearer fails here.
        QFont f = s.font();
        // The expected position assumes the value text is drawn at a pixel size of 12. The first
        // glyph's left bearing shifts its ink right of the text box, and a negative bearing counts
        // as 0.
        f.setPixelSize(12);
        const int bearing = std::max(0, qRound(QFontMetricsF(f).leftBearing(s.valueText().at(0))));
        const int expected = haloRight + 5 + bearing;
        // One extra pixel is allowed for rounding of the bearing and of antialiasing.
        QVERIFY2(first == expected || first == expected + 1,
                 qPrintable(QStringLiteral("text ink %1 px right of the halo, expected %2")
                                .arg(first - haloRight)
                                .arg(expected - haloRight)));
    }

    void dialAngle_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("angle");
        QTest::addColumn<bool>("signal");
        // Angles are measured from the dial centre (23, 23) with y pointing down, so they run
        // clockwise from three o'clock. Below is 90 and above is 270. (33, 13) gives atan2(-10,
        // 10) = -45, which is reported as 315.
        QTest::newRow("below") << QPointF(23, 40) << 90 << true;
        QTest::newRow("left") << QPointF(2, 23) << 180 << true;
        QTest::newRow("above") << QPointF(23, 1) << 270 << true;
        QTest::newRow("right") << QPointF(45, 23) << 0 << true;
        // (40, 40) is exactly 45 degrees, the current angle, so no signal is sent.
        QTest::newRow("below right") << QPointF(40, 40) << 45 << false;
        QTest::newRow("above right") << QPointF(33, 13) << 315 << true;
        // At the centre no direction exists, so the angle stays 45 and nothing is emitted.
        QTest::newRow("centre") << QPointF(23, 23) << 45 << false;
    }
    void dialAngle()
    {
        QFETCH(QPointF, point);
        QFETCH(int, angle);
        QFETCH(bool, signal);
        AngleDial d;
        d.resize(46, 46);
        QSignalSpy spy(&d, &AngleDial::angleChanged);
        d.angleAt(point);
        QCOMPARE(d.angle(), angle);
        QCOMPARE(spy.size(), signal ? 1 : 0);
    }

    void dialMouse()
    {
        AngleDial d;
        d.resize(46, 46);
        QSignalSpy spy(&d, &AngleDial::angleChanged);
        // As with the slider, a move before any press does nothing, and a right press changes
        // nothing.
        drag(d, QPoint(23, 40));
        QCOMPARE(spy.size(), 0);
        QTest::mousePress(&d, Qt::RightButton, {}, QPoint(23, 40));
        QCOMPARE(d.angle(), 45);
        QTest::mousePress(&d, Qt::LeftButton, {}, QPoint(23, 40));
        QCOMPARE(d.angle(), 90);
        drag(d, QPoint(2, 23));
        QCOMPARE(d.angle(), 180);
        // After the release, the move to (23, 1) leaves the angle at 180. Only the left press and
        // the drag signalled, two in all.
        QTest::mouseRelease(&d, Qt::LeftButton, {}, QPoint(2, 23));
        drag(d, QPoint(23, 1));
        QCOMPARE(d.angle(), 180);
        QCOMPARE(spy.size(), 2);
    }

    void dialPainting_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dialPainting()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const DialogPalette pal = settingskit::dialogRoles();
        AngleDial d;
        d.resize(46, 46);
        d.angleAt(QPointF(23, 40)); // 90: the arc runs clockwise from three o'clock to six
        const QImage ninety = ktr::test::render(d, QWidget::DrawChildren, pal.background);
        // Reusing one dial for both angles keeps size and palette identical between the two
        // images.
        d.angleAt(QPointF(45, 23)); // 0: no arc
        const QImage zero = ktr::test::render(d, QWidget::DrawChildren, pal.background);
        // The two renders are set side by side with a 4 px gap. The 4x scaling only enlarges the
        // saved shot, and the checks read the unscaled images.
        QImage both(96, 46, QImage::Format_ARGB32_Premultiplied);
        both.fill(pal.background);
        {
            QPainter p(&both);
            p.drawImage(0, 0, ninety);
            p.drawImage(50, 0, zero);
        }
        ktr::test::saveShot(both.scaled(both.size() * 4), QStringLiteral("dial-%1").arg(QTest::currentDataTag()));
        // The ring point at 45° below right (radius 19.5): arc colour at 90, ring colour at 0.
        QVERIFY(near(ninety.pixelColor(36, 36), pal.accent));
        QVERIFY(near(zero.pixelColor(36, 36), pal.trackFill));
        // The needle points at the angle; the other way is ring-free.
        QVERIFY(near(ninety.pixelColor(23, 36), pal.accent, 60));
        QVERIFY(near(zero.pixelColor(36, 23), pal.accent, 60));
        QCOMPARE(ninety.pixelColor(23, 9), pal.background);
    }

    void comboElides()
    {
        ElideCombo combo;
        const QString full = QStringLiteral("Noto Sans CJK Simplified Chinese Extra Long Family");
        combo.addItems({full, QStringLiteral("B")});
        combo.resize(60, 28);
        QSignalSpy index(&combo, &QComboBox::currentIndexChanged);
        QSignalSpy text(&combo, &QComboBox::currentTextChanged);
        // Eliding is enabled by the "fullText" property. refreshElide replaces item 0's text with
        // an elided form ending in an ellipsis that fits 40 px of the 60 px combo.
        combo.setProperty("fullText", full);
        combo.refreshElide();
        const QString elided = combo.itemText(0);
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QVERIFY(combo.fontMetrics().horizontalAdvance(elided) <= 40);

        combo.show();
        // Opening the popup restores the full text so the list is readable. Hiding it puts the
        // elided text back.
        combo.showPopup();
        QCOMPARE(combo.itemText(0), full);
        combo.hidePopup();
        QCOMPARE(combo.itemText(0), elided);
        // A resize re-elides by itself, with no refreshElide call, and a wider box keeps more
        // characters.
        combo.resize(300, 28); // wider: less is cut
        QVERIFY(combo.itemText(0).size() > elided.size());
        // None of the text swaps emits currentIndexChanged or currentTextChanged, and the
        // selection stays on item 0.
        QCOMPARE(index.size(), 0);
        QCOMPARE(text.size(), 0);
        QCOMPARE(combo.currentIndex(), 0);

        // Without "fullText" the item texts are left alone.
        ElideCombo plain;
        plain.addItem(full);
        plain.resize(60, 28);
        plain.refreshElide();
        plain.showPopup();
        plain.hidePopup();
        QCOMPARE(plain.itemText(0), full);
    }

    void comboIgnoresWheel()
    {
        ElideCombo combo;
        combo.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        combo.setCurrentIndex(1);
        combo.resize(120, 28);
        // A downward wheel notch of -120 over the combo.
        QWheelEvent wheel(QPointF(10, 10), combo.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&combo, &wheel);
        // The combo leaves the wheel event unaccepted and keeps its index, so the wheel goes to
        // the parent instead of changing the selection.
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(combo.currentIndex(), 1);
    }

    void comboPainting_data() { ktr::test::addThemeAndLanguageRows(); }
    void comboPainting()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        ElideCombo combo;
        // The item text is translated per language row, so elision is exercised with the Chinese
        // text as well as with the translated ones.
        const QString first = Lang::tr("默认（%1）").arg(QStringLiteral("WenQuanYi Micro Hei"));
        combo.addItem(first);
        combo.setProperty("fullText", first);
        combo.resize(120, 28);
        combo.refreshElide();
        const QImage img = ktr::test::render(combo, QWidget::DrawChildren, settingskit::dialogRoles().background);
        ktr::test::saveShot(img, QStringLiteral("combo-%1").arg(QTest::currentDataTag()));
        // The triangle below the middle, at x = W - 15.
        QCOMPARE(img.pixelColor(120 - 15, 14), theme::currentTheme().hintText);
        QVERIFY(img.pixelColor(120 - 15, 20) != theme::currentTheme().hintText);
    }
};

KTR_TEST_MAIN(TestSliderWidget)
#include "tst_sliderwidget.moc"
