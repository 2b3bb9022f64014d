/*
 * Exercises the title bar's action buttons through their public surface: layout and hit testing,
 * clicks and press-and-hold drags, the gear menu, drops of button payloads, and what gets painted.
 * Each slot builds a fresh TitleBarActions, drives it with synthetic mouse, key and drag events
 * from the bars helpers, and reads back rectangles, signals and rendered pixels. Internal timers
 * are found by object name and fired by hand, so timed behaviour such as holding, closing the menu
 * and animating runs without waiting. Glyph colours and marker colours are checked against the
 * current theme, which init resets before every slot.
 */
#include "barsupport.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QDrag>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

using Ids = QList<int>;
using Rects = QList<QRect>;

namespace {

using bars::allVisible;
using bars::centreOf;

// Looks the timer up by object name among all descendants; the result is null when no child has
// that name, which the callers rely on the bar to provide.
QTimer* timer(QObject* o, const char* name)
{
    return o->findChild<QTimer*>(QLatin1String(name));
}

void fire(QTimer* t)
{
    QVERIFY(t);
    // Emitting timeout through the meta-object runs the connected slots at once, so the test does
    // not wait out the real interval.
    QMetaObject::invokeMethod(t, "timeout");
}

} // namespace

class TestTitleBarActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every slot, so each one starts from the light theme, language 0 and a pointer
    // far from any widget.
    void init()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
        // Parks the pointer outside every button and menu, so code that reads the global cursor
        // position sees no stray hover.
        QCursor::setPos(QPoint(5000, 5000));
    }

    void layout_data()
    {
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<Ids>("hidden");
        QTest::addColumn<Rects>("rects"); // in the order of ids; a null rect for a hidden one
        QTest::addColumn<int>("width");
        // Buttons start at x 12 and are spaced 22 px apart with 6 px gaps; ids 3 and 4 are
        // narrower at 13 and 12 px. The width is the last right edge plus 8, for example 97 + 12 +
        // 8 = 117.
        QTest::newRow("default")
            << Ids{0, 1, 2, 3, 4} << Ids{}
            << Rects{{12, 6, 16, 16}, {34, 6, 16, 16}, {56, 6, 16, 16}, {78, 6, 13, 16}, {97, 6, 12, 16}} << 117;
        // With id 1 hidden, id 2 moves into its slot at x 34. The width is 34 + 16 + 8 = 58.
        QTest::newRow("hidden takes no space")
            << Ids{0, 1, 2} << Ids{1} << Rects{{12, 6, 16, 16}, {}, {34, 6, 16, 16}} << 58;
        // Order follows the given list, not the id: close (4) comes first here at 12 px wide, so 5
        // and 3 shift left accordingly.
        QTest::newRow("close first, bottom ids")
            << Ids{4, 5, 3} << Ids{} << Rects{{12, 6, 12, 16}, {30, 6, 16, 16}, {52, 6, 13, 16}} << 73;
        // Ids outside the known set get no rect and no space, so id 2 lands at the first slot and
        // the width is 12 + 16 + 8 = 36.
        QTest::newRow("unknown ids skipped") << Ids{11, -1, 2} << Ids{} << Rects{{}, {}, {12, 6, 16, 16}} << 36;
        // With no buttons the width falls to 14, not to the 12 + 8 that the other rows would
        // suggest.
        QTest::newRow("empty") << Ids{} << Ids{} << Rects{} << 14;
    }
    void layout()
    {
        QFETCH(Ids, ids);
        QFETCH(Ids, hidden);
        QFETCH(Rects, rects);
        QFETCH(int, width);
        TitleBarActions bar;
        // Before any layout call the bar already has the default five-button layout. Its height is
        // 28, while the size hint asks for 36.
        QCOMPARE(bar.size(), QSize(117, 28));
        QCOMPARE(bar.sizeHint(), QSize(117, 36));
        UiBtnBar::Flags visible = allVisible();
        for (int id : hidden)
            visible[id] = false;
        // The third argument is the map of custom icon paths, empty here so every button draws its
        // built-in glyph.
        bar.setButtonLayout(ids, visible, {});
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(bar.buttonRect(ids[i]), rects[i]);
        QCOMPARE(bar.size(), QSize(width, 28));
        // A hidden button must not be hit even at the centre of where it would have been.
        for (int id : hidden)
            QCOMPARE(bar.buttonAt(QRectF(rects[ids.indexOf(id)]).center()), -1);
    }

    // Centres of the default buttons: 19, 41, 63, 84, 102 (integer middle of left and right).
    void hitTestAndDropIndex_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("dropIndex");
        // Button 0 spans x 12..27 and y 6..21. A 5 px horizontal margin makes x 7 a hit and x 6 a
        // miss.
        QTest::newRow("5 px left of 0") << QPointF(7, 14) << 0 << 0;
        QTest::newRow("6 px left of 0") << QPointF(6, 14) << -1 << 0;
        // The point is rounded before hit testing, so 6.6 becomes 7 and lands inside the margin.
        QTest::newRow("rounds to 7") << QPointF(6.6, 14) << 0 << 0;
        QTest::newRow("left of centre 0") << QPointF(18.4, 14) << 0 << 0;
        // The drop index counts buttons whose centre is at or left of the point, so a point
        // exactly on a centre already lies past that button.
        QTest::newRow("on centre 0 is past it") << QPointF(19, 14) << 0 << 1;
        // The vertical margin is 12 px: y -6 is 12 above the top at 6, and y 33 is 12 below the
        // bottom at 21.
        QTest::newRow("12 px above") << QPointF(20, -6) << 0 << 1;
        QTest::newRow("12 px below") << QPointF(20, 33) << 0 << 1;
        QTest::newRow("13 px below") << QPointF(20, 34) << -1 << 1;
        // x 31 is 4 px right of button 0 and 3 px left of button 1, so it falls in both margins.
        // The lower id is reported.
        QTest::newRow("in the gap, margins overlap: lower id wins") << QPointF(31, 14) << 0 << 1;
        QTest::newRow("left half of 1") << QPointF(40, 14) << 1 << 1;
        QTest::newRow("left half of close") << QPointF(101, 14) << 4 << 4;
        // x 115 is more than 5 px past the close button's right edge at 108, so nothing is hit,
        // and all five centres lie left of it.
        QTest::newRow("past the last") << QPointF(115, 14) << -1 << 5;
    }
    void hitTestAndDropIndex()
    {
        QFETCH(QPointF, pos);
        QFETCH(int, id);
        QFETCH(int, dropIndex);
        TitleBarActions bar;
        QCOMPARE(bar.buttonAt(pos), id);
        // dropIndexAt takes an integer point, so the drop index is computed from the rounded
        // position, like the hit test.
        QCOMPARE(bar.dropIndexAt(pos.toPoint()), dropIndex);
    }

    void hiddenButtonSkippedByDropIndex()
    {
        TitleBarActions bar;
        UiBtnBar::Flags visible = allVisible();
        visible[1] = false;
        bar.setButtonLayout({0, 1, 2, 3, 4}, visible, {});
        // Shown: 0 (centre 19), 2 (41), 3 (62), 4 (80).
        QCOMPARE(bar.dropIndexAt(QPoint(45, 14)), 2);
        // Past every shown button the index is the number of shown buttons, 4, not the layout size
        // of 5.
        QCOMPARE(bar.dropIndexAt(QPoint(200, 14)), 4);
    }

    void clickAndPressOnAnother()
    {
        TitleBarActions bar;
        QSignalSpy clicked(&bar, &TitleBarActions::actionTriggered);
        bars::press(&bar, centreOf(bar, 2));
        QCOMPARE(bar.pressedId(), 2);
        // A press arms a 450 ms hold timer; a release before it fires counts as a click and stops
        // it.
        QVERIFY(timer(&bar, "holdTimer")->isActive());
        QCOMPARE(timer(&bar, "holdTimer")->interval(), 450);
        bars::release(&bar, centreOf(bar, 2));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);
        QVERIFY(!timer(&bar, "holdTimer")->isActive());

        // A click needs the release over the same button that was pressed. Releasing over another
        // button emits nothing and clears the pressed id.
        bars::press(&bar, centreOf(bar, 3));
        bars::release(&bar, centreOf(bar, 4));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(bar.pressedId(), -1);
    }

    void holdStartsADragInsteadOfAClick()
    {
        TitleBarActions bar;
        bar.setButtonActive(2, true);
        QSignalSpy clicked(&bar, &TitleBarActions::actionTriggered);
        QByteArray payload;
        QImage image;
        QPoint hotSpot;
        // The drag runner replaces the real drag loop, so the drag's mime data, pixmap and hot
        // spot can be captured synchronously in the lambda.
        bar.setDragRunner([&](QDrag* drag) {
            payload = drag->mimeData()->data(QString::fromLatin1(kUiBtnMimeType));
            image = drag->pixmap().toImage();
            hotSpot = drag->hotSpot();
        });
        bars::move(&bar, centreOf(bar, 2));
        bars::press(&bar, centreOf(bar, 2));
        // Firing the hold timer starts the drag instead of waiting for a release. Pressed and
        // hovered state are cleared, so the later release emits no click.
        fire(timer(&bar, "holdTimer"));
        QCOMPARE(bar.pressedId(), -1);
        QCOMPARE(bar.hoveredId(), -1);
        bars::release(&bar, centreOf(bar, 2));
        QCOMPARE(clicked.count(), 0);

        // The payload is compact JSON carrying the button id under "ub" and a "from" value of 0
        // for this bar. drops below reads the same keys back.
        QCOMPARE(payload, QByteArray(R"({"from":0,"ub":2})"));
        // The drag image is 22 x 22 with the hot spot at its centre. The glyph reflects the active
        // state set above.
        QCOMPARE(image.size(), QSize(22, 22));
        QCOMPARE(hotSpot, QPoint(11, 11));
        // The pinned pin is drawn tilted: its needle points to the lower left.
        QVERIFY(qAlpha(image.pixel(7, 14)) > 100);
        // An untilted pin would have ink straight below the centre; at 11 + 5 the pixel must be
        // clear.
        QCOMPARE(qAlpha(image.pixel(11, 11 + 5)), 0);
    }

    // Hover on the gear (id 1) opens the menu without a click. Closing it after the pointer leaves
    // goes through a delayed timer and a check of the cursor position.
    void hoverOpensGearMenuAndLeavingClosesIt()
    {
        QWidget window;
        window.setGeometry(200, 100, 400, 300);
        TitleBarActions bar(&window);
        bar.move(250, 0);
        window.show();
        QSignalSpy aboutToShow(&bar, &TitleBarActions::gearMenuAboutToShow);
        bars::move(&bar, centreOf(bar, 1));
        GearMenuPopup* menu = bar.gearMenu();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(aboutToShow.count(), 1);
        // The menu is placed at the gear's left edge, 6 px below the bar's 28 px bottom, in global
        // coordinates.
        QCOMPARE(menu->pos(), bar.mapToGlobal(QPoint(34, 28 + 6)));
        QVERIFY(timer(&bar, "hoverTimer")->isActive()); // the gear turns while hovered

        // Off the button: the close timer starts; the menu closes only if the pointer is elsewhere.
        bars::move(&bar, centreOf(bar, 3));
        // Leaving the gear starts a 320 ms close timer rather than closing at once, which leaves
        // time to move into the menu.
        QTimer* close = timer(&bar, "gearCloseTimer");
        QVERIFY(close->isActive());
        QCOMPARE(close->interval(), 320);
        QVERIFY(!timer(&bar, "hoverTimer")->isActive());

        // maybeCloseGearMenu reads the global cursor, so the pointer is moved for real. Inside the
        // menu it stays open.
        QCursor::setPos(menu->mapToGlobal(QPoint(20, 20)));
        bar.maybeCloseGearMenu();
        QVERIFY(menu->isVisible());
        QCursor::setPos(bar.mapToGlobal(QPoint(34 - 3, 6 + 8))); // 3 px left of the gear: inside the 4 px ring
        bar.maybeCloseGearMenu();
        QVERIFY(menu->isVisible());
        // 5 px left of the gear is outside the 4 px ring, so this time the close timer's slot
        // hides the menu.
        QCursor::setPos(bar.mapToGlobal(QPoint(34 - 5, 6 + 8)));
        fire(close);
        QVERIFY(!menu->isVisible());

        // Back on the gear it opens again; leaving the menu itself closes it at once.
        bars::move(&bar, centreOf(bar, 2));
        // Hovering another button first gives a fresh enter onto the gear, which reopens the menu
        // and emits gearMenuAboutToShow again.
        bars::move(&bar, centreOf(bar, 1));
        QVERIFY(menu->isVisible());
        QCOMPARE(aboutToShow.count(), 2);
        // Leaving the menu widget hides it immediately, with no close timer involved.
        bars::leave(menu);
        QVERIFY(!menu->isVisible());
    }

    // A click on the gear opens the menu and does not emit actionTriggered for id 1.
    void clickOnGearShowsMenu()
    {
        TitleBarActions bar;
        QSignalSpy clicked(&bar, &TitleBarActions::actionTriggered);
        bars::press(&bar, centreOf(bar, 1));
        bars::release(&bar, centreOf(bar, 1));
        QVERIFY(bar.gearMenu() && bar.gearMenu()->isVisible());
        QCOMPARE(clicked.count(), 0);
    }

    // Signed in, the menu holds five entries; signed out, "退出账户" is not offered and the menu is one entry
    // shorter.
    void gearEntries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("signedIn");
        // Rows cover every entry index: 0..4 when signed in and 0..3 when signed out.
        for (int i = 0; i < 5; ++i)
            QTest::addRow("entry %d, signed in", i) << i << true;
        for (int i = 0; i < 4; ++i)
            QTest::addRow("entry %d, signed out", i) << i << false;
    }
    void gearEntries()
    {
        QFETCH(int, entry);
        QFETCH(bool, signedIn);
        TitleBarActions bar;
        QSignalSpy chosen(&bar, &TitleBarActions::gearMenuAction);
        // The account text must be set from gearMenuAboutToShow, because the menu sizes its
        // entries when shown. An empty string means signed out.
        connect(&bar, &TitleBarActions::gearMenuAboutToShow, &bar,
                [&] { bar.gearMenu()->setAccountText(signedIn ? QStringLiteral("alice") : QString()); });
        bar.showGearMenu();
        GearMenuPopup* menu = bar.gearMenu();
        // Height is 8 px padding, 32 px per entry and 8 px padding: 8 + 5 * 32 + 8 = 176, or 8 + 4
        // * 32 + 8 = 144 without the sign-out entry.
        QCOMPARE(menu->height(), signedIn ? 176 : 144);
        QCOMPARE(menu->entryRect(GearMenuPopup::SignOut).isNull(), !signedIn);
        const QRect r = menu->entryRect(entry);
        QCOMPARE(r, QRect(8, 8 + 32 * entry, menu->width() - 16, 32));
        bars::move(menu, r.center());
        QCOMPARE(menu->hoveredEntry(), entry);
        // A right-button press also chooses an entry. It emits gearMenuAction with the index,
        // hides the menu and clears the hover.
        bars::mouse(menu, QEvent::MouseButtonPress, r.center(), Qt::RightButton);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), entry);
        QVERIFY(!menu->isVisible());
        QCOMPARE(menu->hoveredEntry(), -1);
    }

    void escapeClosesTheGearMenu()
    {
        TitleBarActions bar;
        bar.showGearMenu();
        QTest::keyClick(bar.gearMenu(), Qt::Key_Escape);
        QVERIFY(!bar.gearMenu()->isVisible());
    }

    void gearMenuPressOutsideEntriesHides()
    {
        TitleBarActions bar;
        QSignalSpy chosen(&bar, &TitleBarActions::gearMenuAction);
        bar.showGearMenu();
        // (3, 3) lies in the 8 px padding above and left of every entry, so the press closes the
        // menu without choosing anything.
        bars::press(bar.gearMenu(), QPoint(3, 3));
        QVERIFY(!bar.gearMenu()->isVisible());
        QCOMPARE(chosen.count(), 0);
    }

    void gearMenuWidth_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << 0;
        QTest::newRow("English") << 1;
    }
    void gearMenuWidth()
    {
        QFETCH(int, language);
        Lang::setLanguage(language);
        TitleBarActions bar;
        bar.showGearMenu();
        GearMenuPopup* menu = bar.gearMenu();
        QFont f(theme::uiFontFamily());
        f.setPixelSize(12);
        const QFontMetrics fm(f);
        int widest = 0;
        for (const char* s : {"登录", "设置", "访问官网", "检查更新", "退出账户"})
            widest = std::max(widest, fm.horizontalAdvance(Lang::tr(s)));
        // Width is the widest translated label at 12 px in the theme font plus 48, but never less
        // than 94. All five labels are measured, including the sign-out entry.
        QCOMPARE(menu->width(), std::max(widest + 48, 94));
        QCOMPARE(menu->entryLabel(0), Lang::tr("登录"));
        QCOMPARE(menu->entryLabel(4), Lang::tr("退出账户"));
        // The render with a transparent background is passed to bars::keep under a per-language
        // name.
        bars::keep(bars::render(menu, Qt::transparent), QStringLiteral("gearmenu-%1").arg(language));
    }

    void longAccountNameIsElided()
    {
        TitleBarActions bar;
        connect(&bar, &TitleBarActions::gearMenuAboutToShow, &bar,
                [&] { bar.gearMenu()->setAccountText(QString(60, QLatin1Char('M'))); });
        bar.showGearMenu();
        GearMenuPopup* menu = bar.gearMenu();
        // entryLabel returns the full account text. Eliding happens only when the entry is
        // painted.
        QCOMPARE(menu->entryLabel(0), QString(60, QLatin1Char('M')));
        const QImage img = bars::render(menu, Qt::transparent);
        bars::keep(img, QStringLiteral("gearmenu-account"));
        // Text stops before the entry's right edge less 2 px; the surface there is plain.
        const QRect r = menu->entryRect(0);
        const QColor surface = theme::currentTheme().surface;
        // The column just inside the entry's right edge stays plain surface over its middle rows,
        // which shows the long text was cut short of it.
        for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
            QCOMPARE(img.pixelColor(r.right() - 1, y), surface);
        // Some text was drawn at all.
        bool ink = false;
        // Without this check, a menu that drew no text at all would also pass the blank-column
        // test above.
        for (int x = r.left() + 26; x < r.left() + 60 && !ink; ++x)
            ink = img.pixelColor(x, r.center().y()) != surface;
        QVERIFY(ink);
    }

    void drops_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("ub");
        QTest::addColumn<int>("index");
        QTest::newRow("far left") << QByteArray(R"({"ub":7,"from":1})") << 0 << 7 << 0;
        QTest::newRow("between 1 and 2") << QByteArray(R"({"ub":5,"from":1})") << 50 << 5 << 2;
        QTest::newRow("past the last") << QByteArray(R"({"ub":10,"from":1})") << 114 << 10 << 5;
        // Payloads are rejected when the id is 11, the ub key is missing, ub is a string, or the
        // data is not JSON. The drop is still accepted by mime type, but no signal fires.
        QTest::newRow("id 11") << QByteArray(R"({"ub":11,"from":1})") << 50 << -1 << -1;
        QTest::newRow("missing ub") << QByteArray(R"({"from":1})") << 50 << -1 << -1;
        QTest::newRow("ub not a number") << QByteArray(R"({"ub":"3","from":1})") << 50 << -1 << -1;
        QTest::newRow("not JSON") << QByteArray("garbage") << 50 << -1 << -1;
    }
    void drops()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, x);
        QFETCH(int, ub);
        QFETCH(int, index);
        TitleBarActions bar;
        QSignalSpy dropped(&bar, &TitleBarActions::uibtnDropped);
        QMimeData mime;
        mime.setData(QString::fromLatin1(kUiBtnMimeType), payload);
        // The drop is at y 14, the buttons' vertical middle. The signal carries the id, 0 and the
        // drop index from dropIndexAt.
        QVERIFY(bars::dropAt(&bar, &mime, QPoint(x, 14)));
        QCOMPARE(dropped.count(), ub < 0 ? 0 : 1);
        if (ub >= 0)
            QCOMPARE(dropped.at(0), (QList<QVariant>{ub, 0, index}));
        // Drag-over state and the current drop index are reset after every drop, whether or not
        // the payload was usable.
        QVERIFY(!bar.isDragOver());
        QCOMPARE(bar.currentDropIndex(), -1);
    }

    void otherPayloadsAreRefused()
    {
        TitleBarActions bar;
        QMimeData mime;
        mime.setText(QStringLiteral("hello"));
        // Data without the button mime type is refused at drag enter, so no drag-over state is
        // set.
        QVERIFY(!bars::dropAt(&bar, &mime, QPoint(20, 14), false));
        QVERIFY(!bar.isDragOver());
    }

    void dropMarker_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("markerX"); // a pixel column inside the 3 px marker
        // The marker is 3 px wide. At the far left it sits 3 px before x 12, so column 8 falls
        // inside it.
        QTest::newRow("far left: 3 px left of the first button") << 0 << 8;
        // x 25 lies between centres 19 and 41, so the marker goes to their midpoint, 30.
        QTest::newRow("between 0 and 1: middle of their centres") << 25 << 30;
        // Past the last button it sits 3 px right of the close button's right edge at 108,
        // covering column 112.
        QTest::newRow("past the last: 3 px right of it") << 114 << 112;
    }
    void dropMarker()
    {
        QFETCH(int, x);
        QFETCH(int, markerX);
        TitleBarActions bar;
        QMimeData mime;
        mime.setData(QString::fromLatin1(kUiBtnMimeType), R"({"ub":6,"from":1})");
        // Passing false stops before the drop, leaving the bar in drag-over state so the marker
        // can be rendered.
        bars::dropAt(&bar, &mime, QPoint(x, 14), false);
        QVERIFY(bar.isDragOver());
        const QColor ground = theme::currentTheme().titleBarBackground;
        const QImage img = bars::render(&bar, ground);
        // The marker is accent-coloured at mid-height but spans neither y 3 nor y 24.
        QCOMPARE(img.pixelColor(markerX, 14), theme::currentTheme().accent);
        QCOMPARE(img.pixelColor(markerX, 3), ground);
        QVERIFY(img.pixelColor(markerX, 24) != theme::currentTheme().accent);
        // A drag leave clears the marker, so the same column repaints in the background colour.
        QDragLeaveEvent leaveEv;
        QApplication::sendEvent(&bar, &leaveEv);
        QCOMPARE(bars::render(&bar, ground).pixelColor(markerX, 14), ground);
    }

    void glyphColours_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QPointF>("offset");  // an inked point relative to the button centre
        QTest::addColumn<QColor>("expected"); // invalid = the accent
        // Close turns a fixed red when hovered, and minimise turns to the accent. The pin's idle
        // colour comes from the bottom bar colours set in the slot, and hover does not change it.
        QTest::newRow("close hovered is red") << 4 << true << false << QPointF(0, 0) << QColor(0xE8, 0x11, 0x13);
        QTest::newRow("minimise hovered is accent") << 3 << true << false << QPointF(0, 0) << QColor();
        QTest::newRow("pinned is accent") << 2 << false << true << QPointF(-3, 3) << QColor();
        QTest::newRow("pin idle") << 2 << false << false << QPointF(0, 5.5) << QColor(1, 2, 3);
        QTest::newRow("pin hovered keeps its colour") << 2 << true << false << QPointF(0, 5.5) << QColor(1, 2, 3);
    }
    void glyphColours()
    {
        QFETCH(int, id);
        QFETCH(bool, hover);
        QFETCH(bool, active);
        QFETCH(QPointF, offset);
        QFETCH(QColor, expected);
        // The second colour is set to (1, 2, 3) so the idle pin glyph can be matched exactly. It
        // is reset to an invalid colour at the end.
        theme::setThemeBottomBarColors(theme::currentTheme().bottomBarBackground, QColor(1, 2, 3));
        TitleBarActions bar;
        bar.setButtonActive(id, active);
        if (hover)
            bars::move(&bar, centreOf(bar, id));
        // Rendered at scale 4, so sub-point glyph offsets become whole pixels.
        const QImage img = bars::render(&bar, Qt::white, 4);
        const QPointF c = centreOf(bar, id);
        // The glyph is scaled by 1.25 about the centre; the render has 4 pixels per point.
        const QPoint at = ((c + offset * 1.25) * 4).toPoint();
        QCOMPARE(img.pixelColor(at), expected.isValid() ? expected : theme::currentTheme().accent);
        theme::setThemeBottomBarColors(theme::currentTheme().bottomBarBackground, QColor());
    }

    void customImageReplacesGlyph()
    {
        // The images are written under the test root so the bar can load them from real paths.
        const QString normal = ktr::test::testRoot() + QStringLiteral("/n.png");
        const QString hover = ktr::test::testRoot() + QStringLiteral("/h.png");
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(normal));
        QImage green(32, 32, QImage::Format_ARGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(hover));
        TitleBarActions bar;
        UiBtnBar::Paths icons;
        icons[3] = normal;
        UiBtnBar::Paths hoverIcons;
        hoverIcons[3] = hover;
        // Icon paths are keyed by button id; only minimise (3) gets a custom normal image.
        bar.setButtonLayout({0, 1, 2, 3, 4}, allVisible(), icons);
        // The first map holds hover images. The other two are left empty here.
        bar.setButtonIcons(hoverIcons, {}, {});
        const QRect r = bar.buttonRect(3);
        // Drawn at 16 x 16 logical pixels, centred: it overhangs the 13 px rectangle by 1.5 px.
        QImage img = bars::render(&bar, Qt::white);
        QCOMPARE(img.pixelColor(r.left() + 1, r.top() + 1), QColor(Qt::red));
        // 3 px left of the rect is beyond the 1.5 px overhang, so it stays white.
        QCOMPARE(img.pixelColor(r.left() - 3, r.top() + 1), QColor(Qt::white));
        // Hovering the button switches it to the hover image, the green one.
        bars::move(&bar, QRectF(r).center());
        img = bars::render(&bar, Qt::white);
        QCOMPARE(img.pixelColor(r.left() + 1, r.top() + 1), QColor(Qt::green));
    }

    void timersFollowStates()
    {
        TitleBarActions bar;
        bar.setButtonLayout({0, 1, 2, 9, 10}, allVisible(), {});
        QVERIFY(!timer(&bar, "blinkTimer")->isActive());
        bar.setButtonActive(9, true);
        // The blink timer runs while button 9 is active.
        QVERIFY(timer(&bar, "blinkTimer")->isActive());
        QVERIFY(!timer(&bar, "shieldTimer")->isActive());
        bars::move(&bar, centreOf(bar, 10));
        // The shield timer for button 10 runs while it is hovered or active. Moving to (2, 27),
        // outside every hit area, stops it again.
        QVERIFY(timer(&bar, "shieldTimer")->isActive());
        bars::move(&bar, QPointF(2, 27));
        QVERIFY(!timer(&bar, "shieldTimer")->isActive());
        bar.setButtonActive(10, true);
        QVERIFY(timer(&bar, "shieldTimer")->isActive());
        // Hiding the buttons stops their timers.
        UiBtnBar::Flags visible = allVisible();
        visible[9] = visible[10] = false;
        // Relaying out with both buttons hidden stops their timers even though button 10 is still
        // active.
        bar.setButtonLayout({0, 1, 2, 9, 10}, visible, {});
        QVERIFY(!timer(&bar, "blinkTimer")->isActive());
        QVERIFY(!timer(&bar, "shieldTimer")->isActive());
        // An id that is not in the layout is ignored; the test only requires that setting it is
        // harmless.
        bar.setButtonActive(11, true); // ignored
    }
};

KTR_TEST_MAIN(TestTitleBarActions)
#include "tst_titlebaractions.moc"
