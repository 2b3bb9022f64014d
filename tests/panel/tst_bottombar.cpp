/*
 * Checks the bottom bar widget against fixed numbers: where its buttons sit, which points hit
 * which button, clicks, hover and tooltip, press-and-hold drags, the badge, repaint counts, the
 * rounded bottom, the divider, the drop marker of an empty bar, the state timers and drags to and
 * from the title bar. Each case builds its own bar through place(), which must show it so that
 * layout happens. init() resets the theme and language so colours and tooltip text do not depend
 * on an earlier case. Drags run through a drag runner the test installs, so no platform drag loop
 * starts and the drop happens at once.
 */
#include "barsupport.h"
#include "looktable.h"
#include "panel/bottombar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QDrag>
#include <QSignalSpy>
#include <QTimer>

using Ids = QList<int>;

namespace {

using bars::allVisible;
using bars::centreOf;

// Sizes the bar and shows it: a hidden widget gets its resize event only when shown.
void place(BottomBar& bar, int width)
{
    // 28 px is the bar's own height; rightAligned checks that a resize to 40 leaves it at 28.
    bar.resize(width, 28);
    bar.show();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    // Returns false so every paint event still reaches the bar; the filter only counts.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestBottomBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void rightAligned_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<Ids>("hidden");
        QTest::addColumn<Ids>("lefts"); // of the shown ids in order
        // Each step is 26 px, an 18 px button plus an 8 px gap, and the last left of 270 ends at
        // 288 = 300 − 12.
        QTest::newRow("default at 300") << 300 << Ids{10, 9, 8, 7, 6, 5} << Ids{} << Ids{140, 166, 192, 218, 244, 270};
        QTest::newRow("one button") << 200 << Ids{5} << Ids{} << Ids{170};
        // Hidden 9 takes no slot, so 10 and 8 take the two rightmost lefts, 244 and 270.
        QTest::newRow("hidden ones close up") << 300 << Ids{10, 9, 8} << Ids{9} << Ids{244, 270};
        // Same rule at 120 px: 90 + 18 = 108 = 120 − 12, and 64 = 90 − 26.
        QTest::newRow("title ids on the bottom bar") << 120 << Ids{4, 1} << Ids{} << Ids{64, 90};
    }
    void rightAligned()
    {
        QFETCH(int, width);
        QFETCH(Ids, ids);
        QFETCH(Ids, hidden);
        QFETCH(Ids, lefts);
        BottomBar bar;
        place(bar, width);
        bar.resize(width, 40); // the height stays fixed
        UiBtnBar::Flags visible = allVisible();
        for (int id : hidden)
            visible[id] = false;
        bar.setButtonLayout(ids, visible, {});
        QCOMPARE(bar.height(), 28);
        int k = 0;
        for (int id : ids) {
            // k advances only for shown buttons, so lefts lists only the visible ids; a hidden id
            // must report a null rect.
            if (!visible[id]) {
                QVERIFY(bar.buttonRect(id).isNull());
                continue;
            }
            // Top 5 centres the 18 px button in the 28 px bar: (28 − 18) / 2 = 5.
            QCOMPARE(bar.buttonRect(id), QRect(lefts[k++], 5, 18, 18));
        }
        // The last one ends 12 px before the right edge.
        QCOMPARE(bar.buttonRect(ids.last()).right() + 1, width - 12);
    }

    void hitTest_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<int>("id");
        // Button 5 at (270, 5, 18, 18) in a 300 px bar.
        QTest::newRow("centre") << QPointF(279, 14) << 5;
        // The points that hit 5 match the rectangle (265, 1, 28, 26), the button grown by 5 px
        // sideways and 4 px up and down, which is also the hover plate in hoverPlate.
        QTest::newRow("5 px left") << QPointF(265, 14) << 5;
        QTest::newRow("5 px above") << QPointF(279, 0) << -1;
        // x 264 is one past button 5's zone and lands on its neighbour 6, whose left is 244.
        QTest::newRow("6 px left is inside 6") << QPointF(264, 14) << 6;
        QTest::newRow("4 px above") << QPointF(279, 1) << 5;
        QTest::newRow("4 px below") << QPointF(279, 26) << 5;
        // The button's last row is 22, so 26 is the last row inside the 4 px margin.
        QTest::newRow("5 px below") << QPointF(279, 27) << -1;
        QTest::newRow("5 px right") << QPointF(292, 14) << 5;
        QTest::newRow("far left") << QPointF(10, 14) << -1;
    }
    void hitTest()
    {
        QFETCH(QPointF, pos);
        QFETCH(int, id);
        BottomBar bar;
        place(bar, 300);
        QCOMPARE(bar.buttonAt(pos), id);
    }

    void clickHoverAndTooltip()
    {
        BottomBar bar;
        place(bar, 300);
        QSignalSpy activated(&bar, &BottomBar::buttonActivated);
        bars::move(&bar, centreOf(bar, 7));
        QCOMPARE(bar.hoveredId(), 7);
        // The text is button 7's tooltip in language 0, which init() selected.
        QCOMPARE(bar.toolTip(), QString::fromUtf8("反馈中心"));
        bars::press(&bar, centreOf(bar, 7));
        bars::release(&bar, centreOf(bar, 7));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 7);
        // A press on 7 released over 6 does not activate either button: the release must land on
        // the pressed button.
        bars::press(&bar, centreOf(bar, 7));
        bars::release(&bar, centreOf(bar, 6));
        QCOMPARE(activated.count(), 1);
        bars::leave(&bar);
        QCOMPARE(bar.hoveredId(), -1);
        QVERIFY(bar.toolTip().isEmpty());
    }

    void holdStartsDrag()
    {
        BottomBar bar;
        place(bar, 300);
        QSignalSpy activated(&bar, &BottomBar::buttonActivated);
        QByteArray payload;
        // The runner records the drag's mime payload instead of starting a real drag.
        bar.setDragRunner([&](QDrag* drag) { payload = drag->mimeData()->data(QString::fromLatin1(kUiBtnMimeType)); });
        bars::press(&bar, centreOf(bar, 8));
        QTimer* hold = bar.findChild<QTimer*>(QStringLiteral("holdTimer"));
        QCOMPARE(hold->interval(), 450);
        QSignalSpy fired(hold, &QTimer::timeout);
        // The timer's 450 ms elapse for real here; fired.wait allows up to 2000 ms.
        QVERIFY(fired.wait(2000)); // the one real wait: the press-and-hold itself
        bars::release(&bar, centreOf(bar, 8));
        QCOMPARE(payload, QByteArray(R"({"from":1,"ub":8})"));
        // Once the hold has turned the press into a drag, the release no longer activates the
        // button.
        QCOMPARE(activated.count(), 0);
    }

    void hoverPlate()
    {
        BottomBar bar;
        place(bar, 300);
        bars::move(&bar, centreOf(bar, 5));
        const QImage img = bars::render(&bar, Qt::transparent);
        const Theme& t = theme::currentTheme();
        // Plate: (265, 1, 28, 26), radius 6; beside it the bar's own background.
        QCOMPARE(img.pixelColor(266, 14), t.barButtonHover);
        QCOMPARE(img.pixelColor(279, 25), t.barButtonHover);
        QCOMPARE(img.pixelColor(263, 14), t.bottomBarBackground);
        // (265, 1) is the plate's top-left pixel, cut away by the 6 px radius, so the bar's
        // background shows there.
        QCOMPARE(img.pixelColor(265, 1), t.bottomBarBackground); // rounded corner
        // The hovered glyph takes the accent: the cube's top edge line.
        const QImage big = bars::render(&bar, Qt::transparent, 4);
        const QPointF c = centreOf(bar, 5);
        // The sampled point lies 2.5 × 1.25 = 3.125 px above button 5's centre, scaled by 4 for
        // the 4× render.
        QCOMPARE(big.pixelColor(((c + QPointF(0, -2.5) * 1.25) * 4).toPoint()), t.accent);
    }

    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hide7");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << false << QString();
        // Negative counts clamp to 0, and 0 shows no badge.
        QTest::newRow("negative") << -4 << false << QString();
        QTest::newRow("1") << 1 << false << QStringLiteral("1");
        QTest::newRow("99") << 99 << false << QStringLiteral("99");
        // Counts past 99 show "99+".
        QTest::newRow("100") << 100 << false << QStringLiteral("99+");
        QTest::newRow("hidden feedback button") << 5 << true << QString();
    }
    void badge()
    {
        QFETCH(int, count);
        QFETCH(bool, hide7);
        QFETCH(QString, text);
        BottomBar bar;
        place(bar, 300);
        UiBtnBar::Flags visible = allVisible();
        visible[7] = !hide7;
        bar.setButtonLayout(UiBtn::defaultBottomLayout(), visible, {});
        bar.setBadgeCount(count);
        QCOMPARE(bar.badgeCount(), std::max(count, 0));
        QCOMPARE(bar.badgeText(), text);
        const QImage img = bars::render(&bar, Qt::transparent, 4);
        bars::keep(img, QStringLiteral("bottombar-badge-%1").arg(QTest::currentDataTag()));
        if (hide7)
            return;
        // Circle of diameter 13 about (right - 1, top + 2) of button 7 = (234, 7); its lower rim is red.
        const QColor red(0xE8, 0x11, 0x23);
        // Button 7 sits at left 218, so its right is 235 and the badge centre is (235 − 1, 5 + 2)
        // = (234, 7); 5 px below the centre lies inside the 6.5 px radius, read at 4× scale.
        const QColor at = img.pixelColor(QPoint(234 * 4, (7 + 5) * 4));
        QCOMPARE(at == red, !text.isEmpty());
        if (text.isEmpty()) {
            QVERIFY(bar.badgeRect().isNull());
            return;
        }
        // A white outline just inside the edge; the text fits inside the badge.
        QCOMPARE(img.pixelColor(QPoint(234 * 4 + 1, int((7 + 6.3) * 4))), QColor(Qt::white));
        const QRectF box = bar.badgeRect();
        QCOMPARE(box.center(), QPointF(234, 7));
        QCOMPARE(box.height(), 13.0);
        QFont f(theme::uiFontFamily());
        f.setPixelSize(8);
        f.setWeight(QFont::Bold);
        QVERIFY(box.width() >= std::max(13.0, QFontMetricsF(f).horizontalAdvance(text) + 2));
        // Only three-character text such as "99+" widens the badge beyond its 13 px circle.
        QCOMPARE(box.width() > 13.0, text.size() == 3);
    }

    void sameBadgeRepaintsOnce()
    {
        BottomBar bar;
        place(bar, 300);
        bar.show();
        // Waiting for exposure lets the first paints finish before the counter is installed, so
        // only paints caused by setBadgeCount are counted.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCoreApplication::processEvents();
        PaintCounter counter;
        bar.installEventFilter(&counter);
        bar.setBadgeCount(3);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count, 1);
        // Setting the count it already has must not schedule another paint.
        bar.setBadgeCount(3);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count, 1);
    }

    void roundedBottom_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("cornerFilled"); // the pixel at the bottom-left corner
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        QTest::newRow("1 is square") << 1 << true << QPointF(0.5, 27.5) << QPointF(-0.5, 14);
        QTest::newRow("0 is square") << 0 << true << QPointF(299.5, 27.5) << QPointF(300.5, 14);
        // Radius 12 keeps (11, 27.5) inside the path but cuts away (2, 26) near the corner.
        QTest::newRow("12 rounds by 11") << 12 << false << QPointF(11, 27.5) << QPointF(2, 26);
        QTest::newRow("24 rounds by 23") << 24 << false << QPointF(23, 27.5) << QPointF(5, 26);
        // Radius is clamped to 0..24, so 40 behaves exactly like 24.
        QTest::newRow("40 clamps to 24") << 40 << false << QPointF(23, 27.5) << QPointF(5, 26);
    }
    void roundedBottom()
    {
        QFETCH(int, radius);
        QFETCH(bool, cornerFilled);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        BottomBar bar;
        place(bar, 300);
        bar.setCornerRadius(radius);
        QCOMPARE(bar.cornerRadius(), std::clamp(radius, 0, 24));
        const QPainterPath path = bar.backgroundPath();
        QVERIFY(path.contains(inside));
        QVERIFY(!path.contains(outside));
        // Top corners stay square.
        QVERIFY(path.contains(QPointF(0.5, 0.5)) && path.contains(QPointF(299.5, 0.5)));
        const QImage img = bars::render(&bar, Qt::transparent);
        // The corner pixel is fully opaque only when the radius leaves the corner square, at 0 or
        // 1.
        QCOMPARE(qAlpha(img.pixel(0, 27)) == 255, cornerFilled);
        QCOMPARE(qAlpha(img.pixel(299, 27)) == 255, cornerFilled);
    }

    void divider_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("rows"); // painted rows at the top
        // An invalid colour selects the default divider, 1 row high.
        QTest::newRow("default: glyph colour at 45") << QColor() << 1 << 255 << 1;
        QTest::newRow("custom, 3 px") << QColor(255, 0, 0) << 3 << 255 << 3;
        QTest::newRow("width 0: none") << QColor(255, 0, 0) << 0 << 255 << 0;
        QTest::newRow("alpha 0: none") << QColor(255, 0, 0) << 2 << 0 << 0;
    }
    void divider()
    {
        QFETCH(QColor, color);
        QFETCH(int, width);
        QFETCH(int, alpha);
        QFETCH(int, rows);
        theme::setThemeDivider(color, width, alpha);
        BottomBar bar;
        place(bar, 300);
        bar.setButtonLayout({}, allVisible(), {});
        const QImage img = bars::render(&bar, Qt::transparent);
        const QColor ground = theme::currentTheme().bottomBarBackground;
        for (int y = 0; y < 5; ++y) {
            // Only the top `rows` rows at x 150 differ from the background; with width 0 or alpha
            // 0 nothing is drawn.
            QCOMPARE(img.pixelColor(150, y) != ground, y < rows);
            QCOMPARE(img.pixelColor(0, y), ground); // the divider starts at x 1
        }
        if (color.isValid() && rows > 0)
            QCOMPARE(img.pixelColor(150, 0), color);
        theme::setThemeDivider(QColor(), 1, 255);
    }

    void emptyBarMarker()
    {
        BottomBar bar;
        place(bar, 300);
        UiBtnBar::Flags none;
        // With every flag false, no button is shown and the bar is empty.
        none.fill(false);
        bar.setButtonLayout(UiBtn::defaultBottomLayout(), none, {});
        QMimeData mime;
        mime.setData(QString::fromLatin1(kUiBtnMimeType), R"({"ub":3,"from":0})");
        bars::dropAt(&bar, &mime, QPoint(100, 14), false);
        // An empty bar has a single slot, so any drop point gives index 0.
        QCOMPARE(bar.currentDropIndex(), 0);
        const QImage img = bars::render(&bar, Qt::transparent);
        // The marker is drawn at x 288, where the first button would end against the 12 px right
        // margin, and x 285 stays clear, so the marker is narrow.
        QCOMPARE(img.pixelColor(288, 14), theme::currentTheme().accent);
        QVERIFY(img.pixelColor(285, 14) != theme::currentTheme().accent);
    }

    void statesAndTimers()
    {
        BottomBar bar;
        place(bar, 300);
        QTimer* blink = bar.findChild<QTimer*>(QStringLiteral("blinkTimer"));
        QTimer* shield = bar.findChild<QTimer*>(QStringLiteral("shieldTimer"));
        QTimer* hover = bar.findChild<QTimer*>(QStringLiteral("hoverTimer"));
        // Activating 9 starts the blink timer, while activating 10 starts the shield timer, which
        // stops again when 10 is switched off.
        bar.setButtonActive(9, true);
        QVERIFY(blink->isActive());
        QVERIFY(bar.buttonState(9));
        bar.setButtonActive(10, true);
        QVERIFY(shield->isActive());
        bar.setButtonActive(10, false);
        QVERIFY(!shield->isActive());
        bars::move(&bar, centreOf(bar, 6));
        // Hovering 6 runs the hover timer; moving onto 5 stops it.
        QVERIFY(hover->isActive());
        bars::move(&bar, centreOf(bar, 5));
        QVERIFY(!hover->isActive());
        bar.setButtonActive(11, true);
        // Id 11 is not in the default layout of 10 to 5, and activating it leaves its state off.
        QVERIFY(!bar.buttonState(11));
    }

    // A button dragged out of one bar arrives in the other at the index where it is dropped.
    void dragBetweenBars_data()
    {
        QTest::addColumn<bool>("fromTitle");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("index");
        QTest::newRow("pin to the bottom, before the first") << true << 2 << 100 << 0;
        // On the 300 px bottom bar, button 9 spans 166..183, and x 180 lies past its centre at
        // 175, so the drop goes in at index 2, before 8; x 100 lies before the first left of 140
        // and gives index 0.
        QTest::newRow("close to the bottom, between 9 and 8") << true << 4 << 180 << 2;
        QTest::newRow("minimise to the bottom, at the end") << true << 3 << 299 << 6;
        QTest::newRow("market to the title bar, first") << false << 5 << 0 << 0;
        QTest::newRow("lock to the title bar, after the gear") << false << 8 << 50 << 2;
    }
    void dragBetweenBars()
    {
        QFETCH(bool, fromTitle);
        QFETCH(int, id);
        QFETCH(int, x);
        QFETCH(int, index);
        TitleBarActions title;
        BottomBar bottom;
        place(bottom, 300);
        // The cast gives both arms of the conditional the common base type.
        UiBtnBar* from = fromTitle ? static_cast<UiBtnBar*>(&title) : &bottom;
        UiBtnBar* to = fromTitle ? static_cast<UiBtnBar*>(&bottom) : &title;
        QSignalSpy dropped(to, &UiBtnBar::uibtnDropped);
        // The runner drops the dragged mime data on the other bar at once, inside the drag call,
        // so the signal is already emitted when the hold fires.
        from->setDragRunner([&](QDrag* drag) { QVERIFY(bars::dropAt(to, drag->mimeData(), QPoint(x, 14))); });
        bars::press(from, centreOf(*from, id));
        // Firing the hold timer by hand starts the drag without waiting the 450 ms.
        QMetaObject::invokeMethod(from->findChild<QTimer*>(QStringLiteral("holdTimer")), "timeout");
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0), (QList<QVariant>{id, fromTitle ? 1 : 0, index}));
    }

    // Not a check of pixels: renders both bars in both themes and languages for a person to look at
    // (KTR_SHOT_DIR); skipped otherwise.
    void renderBothBars_data() { ktr::test::addThemeAndLanguageRows(); }
    void renderBothBars()
    {
        // Rows come from addThemeAndLanguageRows, which supplies the dark and language columns
        // fetched below.
        if (!qEnvironmentVariableIsSet("KTR_SHOT_DIR"))
            QSKIP("KTR_SHOT_DIR not set");
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        QWidget window;
        window.resize(420, 200);
        window.setAttribute(Qt::WA_StyledBackground);
        window.setStyleSheet(QStringLiteral("background:%1").arg(theme::currentTheme().midBackground.name()));
        QWidget titleStrip(&window);
        titleStrip.setGeometry(0, 0, 420, 36);
        titleStrip.setAttribute(Qt::WA_StyledBackground);
        titleStrip.setStyleSheet(QStringLiteral("background:%1").arg(theme::currentTheme().titleBarBackground.name()));
        TitleBarActions title(&window);
        // The title bar is placed against the right edge with a 4 px margin.
        title.move(420 - title.width() - 4, 4);
        title.setButtonActive(2, true);
        BottomBar bottom(&window);
        bottom.setGeometry(0, 172, 420, 28);
        // 120 shows as "99+", the widest badge.
        bottom.setBadgeCount(120);
        bottom.setButtonActive(9, true);
        bars::move(&bottom, centreOf(bottom, 6));
        bars::move(&title, centreOf(title, 4));
        window.show();
        title.showGearMenu();
        QImage img = bars::render(&window, Qt::transparent, 2);
        bars::keep(img, QStringLiteral("bars-%1").arg(QTest::currentDataTag()));
        bars::keep(bars::render(title.gearMenu(), Qt::transparent, 2),
                   QStringLiteral("gear-%1").arg(QTest::currentDataTag()));
    }
};

KTR_TEST_MAIN(TestBottomBar)
#include "tst_bottombar.moc"
