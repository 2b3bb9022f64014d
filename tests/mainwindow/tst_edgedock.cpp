#include "mainwindow/edgedock.h"
#include "manualclock.h"
#include "platform/pointerstate.h"
#include "testenv.h"

#include <QApplication>
#include <QEasingCurve>

#include <memory>

namespace {

const QRect kAvail(0, 0, 1920, 1040); // a 1080-line screen with a 40 px taskbar at the bottom
const QPoint kFar(1000, 500);         // a cursor position away from every edge strip

class FakePointer final : public ktr::platform::PointerState
{
public:
    ktr::platform::PointerSnapshot state;
    ktr::platform::PointerSnapshot query() const override { return state; }
};

// A window that only records what the dock asks of it.
struct Rig
{
    ktr::test::ManualClock clock;
    FakePointer pointer;
    QRect geo{800, 300, 400, 600};
    bool pinned = false;
    bool modal = false;
    QRect ownDialog; // a dialog the window opened over itself
    bool visible = true;
    bool minimized = false;
    bool topmost = false;
    QList<bool> taskbarCalls;
    int activations = 0;
    int unminimized = 0;
    std::unique_ptr<EdgeDock> dock;

    QList<bool> collapseCalls; // a host that can shrink to its strip (only when constructed so)

    Rig(bool edgeSnap = true, int revealPx = 4, int method = 0, QList<QRect> screens = {kAvail},
        bool collapsible = false)
    {
        EdgeDock::Host h;
        h.geometry = [this] { return geo; };
        h.setGeometry = [this](const QRect& r) { geo = r; };
        h.setTaskbarButtonVisible = [this](bool v) { taskbarCalls << v; };
        h.setTopmost = [this](bool on) { topmost = on; };
        h.isPinned = [this] { return pinned; };
        h.modalOpen = [this] { return modal; };
        h.ownDialogAt = [this](const QPoint& p) { return ownDialog.contains(p); };
        h.isVisible = [this] { return visible; };
        h.isMinimized = [this] { return minimized; };
        h.unminimize = [this] {
            minimized = false;
            ++unminimized;
        };
        h.activate = [this] { ++activations; };
        if (collapsible)
            h.setCollapsed = [this](bool on) { collapseCalls << on; };
        dock = std::make_unique<EdgeDock>(h, &pointer, &clock);
        dock->setSettings(edgeSnap, revealPx, method);
        dock->setScreens(screens);
        dock->updateDockPollTimer();
    }
    void finish()
    {
        clock.advance(EdgeDock::kAnimationMs);
        dock->advanceAnimation();
    }
    void poll(QPoint pos, Qt::MouseButtons buttons = {})
    {
        pointer.state = {pos, buttons};
        dock->pollDockCursor();
    }
    void dockAt(const QRect& r)
    {
        geo = r;
        dock->moveFinished();
        finish();
    }
};

const QRect kLeftDock(10, 300, 400, 600);
const QRect kTopDock(500, 10, 400, 600);
const QRect kRightDock(1510, 300, 400, 600);

QRect dockRectFor(int edge)
{
    return edge == EdgeDock::Left ? kLeftDock : edge == EdgeDock::Top ? kTopDock : kRightDock;
}

} // namespace

class TestEdgeDock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dockDecision_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("revealPx");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("hidden");

        // Hidden: k pixels stay visible on the left and top, k + 1 columns on the right.
        QTest::newRow("top at 20") << QRect(500, 20, 400, 600) << 4 << 2 << QRect(500, 4 - 600, 400, 600);
        QTest::newRow("top at 21") << QRect(500, 21, 400, 600) << 4 << 0 << QRect(500, 21, 400, 600);
        QTest::newRow("above the top") << QRect(500, -50, 400, 600) << 4 << 2 << QRect(500, 4 - 600, 400, 600);
        QTest::newRow("left at 20") << QRect(20, 300, 400, 600) << 4 << 1 << QRect(4 - 400, 300, 400, 600);
        QTest::newRow("left at 21") << QRect(21, 300, 400, 600) << 4 << 0 << QRect(21, 300, 400, 600);
        QTest::newRow("right at 20") << QRect(1500, 300, 400, 600) << 4 << 3 << QRect(1915, 300, 400, 600);
        QTest::newRow("right at 21") << QRect(1499, 300, 400, 600) << 4 << 0 << QRect(1499, 300, 400, 600);
        QTest::newRow("top wins over left") << QRect(0, 20, 400, 600) << 4 << 2 << QRect(0, 4 - 600, 400, 600);
        QTest::newRow("left with 0 px vanishes") << QRect(10, 300, 400, 600) << 0 << 1 << QRect(-400, 300, 400, 600);
        QTest::newRow("top with 0 px vanishes") << QRect(500, 0, 400, 600) << 0 << 2 << QRect(500, -600, 400, 600);
        QTest::newRow("right with 0 px keeps a column")
            << QRect(1510, 300, 400, 600) << 0 << 3 << QRect(1919, 300, 400, 600);
        QTest::newRow("strip capped at 24 px") << QRect(10, 300, 400, 600) << 30 << 1 << QRect(24 - 400, 300, 400, 600);
    }
    void dockDecision()
    {
        QFETCH(QRect, window);
        QFETCH(int, revealPx);
        QFETCH(int, edge);
        QFETCH(QRect, hidden);
        Rig rig(true, revealPx);
        rig.dockAt(window);
        QCOMPARE(rig.dock->dockEdge(), edge);
        QCOMPARE(rig.geo, hidden);
        QCOMPARE(rig.dock->taskbarButtonVisible(), edge == 0);
        QVERIFY(rig.dock->isPollActive());
        QCOMPARE(rig.dock->pollInterval(), edge ? EdgeDock::kDockedPollMs : EdgeDock::kIdlePollMs);
        if (edge)
            QCOMPARE(rig.dock->dockRect(), window);
    }

    // A window manager may keep a window that moves itself mostly off screen partly in view: once in its
    // edge the window is shrunk to exactly the strip the setting leaves, which lies wholly on screen, and it
    // gets its size back before it comes out.
    void collapsesToItsStrip_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("revealPx");
        QTest::addColumn<QRect>("strip");
        QTest::newRow("left, 1 px") << 1 << 1 << QRect(0, 300, 1, 600);
        QTest::newRow("left, 4 px") << 1 << 4 << QRect(0, 300, 4, 600);
        QTest::newRow("left, 24 px") << 1 << 24 << QRect(0, 300, 24, 600);
        QTest::newRow("left, 0 px: a line beyond the edge") << 1 << 0 << QRect(-1, 300, 1, 600);
        QTest::newRow("top, 1 px") << 2 << 1 << QRect(500, 0, 400, 1);
        QTest::newRow("top, 0 px: a line beyond the edge") << 2 << 0 << QRect(500, -1, 400, 1);
        QTest::newRow("right, 1 px: two columns") << 3 << 1 << QRect(1918, 300, 2, 600);
        QTest::newRow("right, 0 px: one column") << 3 << 0 << QRect(1919, 300, 1, 600);
    }
    void collapsesToItsStrip()
    {
        QFETCH(int, edge);
        QFETCH(int, revealPx);
        QFETCH(QRect, strip);
        Rig rig(true, revealPx, 0, {kAvail}, true);
        rig.dockAt(dockRectFor(edge));
        QCOMPARE(rig.geo, strip);
        QVERIFY(rig.dock->isCollapsed());
        QCOMPARE(rig.collapseCalls, QList<bool>{true});
        // Hidden again where it lies (its screen changed beside it): the strip once more, and no second shrink for
        // the host, which would put the strip's limits by as the window's own.
        rig.dock->fitToScreen();
        rig.finish();
        QCOMPARE(rig.geo, strip);
        QCOMPARE(rig.collapseCalls, QList<bool>{true});
        QCOMPARE(rig.dock->windowSize(), QSize(400, 600));
        QCOMPARE(rig.dock->dockEdge(), edge); // the strip itself is not a move away from the edge
        rig.poll(kFar);
        QCOMPARE(rig.dock->dockEdge(), edge);

        // Into the strip: its own size first, then out flush with the edge.
        rig.poll(strip.center());
        QCOMPARE(rig.collapseCalls, (QList<bool>{true, false}));
        QCOMPARE(rig.geo.size(), QSize(400, 600));
        rig.finish();
        QCOMPARE(rig.geo.size(), QSize(400, 600));
        QVERIFY(!rig.dock->isCollapsed());
        QVERIFY(rig.dock->isRevealed());
        const QPoint flushCorner = edge == EdgeDock::Right ? rig.geo.topRight() : rig.geo.topLeft();
        QCOMPARE(edge == EdgeDock::Top ? flushCorner.y() : flushCorner.x(), edge == EdgeDock::Top    ? kAvail.top()
                                                                            : edge == EdgeDock::Left ? kAvail.left()
                                                                                                     : kAvail.right());

        // Away from it: back into the edge and down to the strip once there, not before.
        rig.poll(kFar);
        QVERIFY(!rig.dock->isCollapsed());
        rig.finish();
        QCOMPARE(rig.geo, strip);
        QCOMPARE(rig.collapseCalls, (QList<bool>{true, false, true}));

        // Undocked from the strip (docking switched off): its own size at its own place.
        rig.dock->undock(true);
        QVERIFY(!rig.dock->isCollapsed());
        rig.finish();
        QCOMPARE(rig.geo, dockRectFor(edge));
    }

    // A press-and-drag on the strip of a docked window ends with the rectangle the drag placed last, the
    // strip's own: the window it stands for grows back where it was and docks there again, its own size, comes
    // out whole and, undocked, is where it was before it docked.
    void stripDraggedDocksTheWholeWindow_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("drag");
        QTest::newRow("left, along the edge") << int(EdgeDock::Left) << QPoint(0, 40);
        QTest::newRow("top, along the edge") << int(EdgeDock::Top) << QPoint(40, 0);
        QTest::newRow("right, along the edge") << int(EdgeDock::Right) << QPoint(0, -40);
    }
    void stripDraggedDocksTheWholeWindow()
    {
        QFETCH(int, edge);
        QFETCH(QPoint, drag);
        Rig rig(true, 4, 0, {kAvail}, true);
        rig.dockAt(dockRectFor(edge));
        QVERIFY(rig.dock->isCollapsed());
        const QRect strip = rig.geo;
        // The drag moves the strip with the pointer, then lets go of it.
        const QRect placed = strip.translated(drag);
        rig.geo = placed;
        rig.dock->moveFinished(placed);
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), edge);
        QCOMPARE(rig.dock->windowSize(), QSize(400, 600));
        QCOMPARE(rig.geo, strip);
        rig.poll(strip.center());
        rig.finish();
        QVERIFY(rig.dock->isRevealed());
        QCOMPARE(rig.geo.size(), QSize(400, 600));
        QVERIFY(kAvail.contains(rig.geo));
        rig.dock->undock(true);
        rig.finish();
        QCOMPARE(rig.geo, dockRectFor(edge));
    }

    void noDockingWhenSwitchedOff()
    {
        Rig rig(false, 4, 0);
        QVERIFY(!rig.dock->isPollActive());
        rig.dockAt(QRect(0, 0, 400, 600));
        QCOMPARE(rig.dock->dockEdge(), 0);
        QCOMPARE(rig.geo, QRect(0, 0, 400, 600));
    }

    void pollTimer_data()
    {
        QTest::addColumn<bool>("edgeSnap");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("active");
        QTest::newRow("off") << false << 0 << false;
        QTest::newRow("gesture only") << false << 1 << true;
        QTest::newRow("docking only") << true << 0 << true;
    }
    void pollTimer()
    {
        QFETCH(bool, edgeSnap);
        QFETCH(int, method);
        QFETCH(bool, active);
        Rig rig(edgeSnap, 4, method);
        QCOMPARE(rig.dock->isPollActive(), active);
        if (active)
            QCOMPARE(rig.dock->pollInterval(), EdgeDock::kIdlePollMs);
    }

    // A docked window dragged out of its edge undocks at the next poll: 20 px off stays docked.
    void undockDistance_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("staysDocked");
        for (int edge : {1, 2, 3}) {
            QTest::addRow("edge %d at 20", edge) << edge << 20 << true;
            QTest::addRow("edge %d at 21", edge) << edge << 21 << false;
        }
    }
    void undockDistance()
    {
        QFETCH(int, edge);
        QFETCH(int, distance);
        QFETCH(bool, staysDocked);
        Rig rig;
        rig.dockAt(dockRectFor(edge));
        QCOMPARE(rig.dock->dockEdge(), edge);
        QRect moved = rig.dock->dockRect();
        if (edge == EdgeDock::Left)
            moved.moveLeft(kAvail.left() + distance);
        else if (edge == EdgeDock::Top)
            moved.moveTop(kAvail.top() + distance);
        else
            moved.moveRight(kAvail.right() - distance);
        rig.geo = moved;
        rig.poll(QPoint(1000, 1000));
        QCOMPARE(rig.dock->dockEdge() != 0, staysDocked);
        QCOMPARE(rig.dock->taskbarButtonVisible(), !staysDocked);
        QCOMPARE(rig.dock->pollInterval(), staysDocked ? EdgeDock::kDockedPollMs : EdgeDock::kIdlePollMs);
    }

    void peekZone_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("revealPx");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("peeks");
        // Left: strip 8 px deep (x 0..7) plus 6 px, over the docked rectangle's rows 300..899 plus 6.
        QTest::newRow("left inner") << 1 << 4 << QPoint(13, 500) << true;
        QTest::newRow("left beyond") << 1 << 4 << QPoint(14, 500) << false;
        QTest::newRow("left lowest row") << 1 << 4 << QPoint(0, 905) << true;
        QTest::newRow("left below") << 1 << 4 << QPoint(0, 906) << false;
        QTest::newRow("left highest row") << 1 << 4 << QPoint(0, 294) << true;
        QTest::newRow("left above") << 1 << 4 << QPoint(0, 293) << false;
        QTest::newRow("0 px still 8 deep") << 1 << 0 << QPoint(13, 500) << true;
        QTest::newRow("20 px: 22 deep") << 1 << 20 << QPoint(27, 500) << true;
        QTest::newRow("20 px: beyond") << 1 << 20 << QPoint(28, 500) << false;
        QTest::newRow("over 24 px: 26 deep") << 1 << 30 << QPoint(31, 500) << true;
        QTest::newRow("over 24 px: beyond") << 1 << 30 << QPoint(32, 500) << false;
        QTest::newRow("top inner") << 2 << 4 << QPoint(700, 13) << true;
        QTest::newRow("top beyond") << 2 << 4 << QPoint(700, 14) << false;
        QTest::newRow("top leftmost") << 2 << 4 << QPoint(494, 0) << true;
        QTest::newRow("top left of it") << 2 << 4 << QPoint(493, 0) << false;
        QTest::newRow("right inner") << 3 << 4 << QPoint(1906, 500) << true;
        QTest::newRow("right beyond") << 3 << 4 << QPoint(1905, 500) << false;
    }
    void peekZone()
    {
        QFETCH(int, edge);
        QFETCH(int, revealPx);
        QFETCH(QPoint, cursor);
        QFETCH(bool, peeks);
        Rig rig(true, revealPx);
        rig.dockAt(dockRectFor(edge));
        const QRect hidden = rig.geo;
        rig.poll(cursor);
        rig.finish();
        QCOMPARE(rig.dock->isRevealed(), peeks);
        QVERIFY(!rig.dock->isSummoned());
        QCOMPARE(rig.dock->taskbarButtonVisible(), peeks);
        QCOMPARE(rig.topmost, peeks);
        QRect flush = dockRectFor(edge);
        if (edge == EdgeDock::Left)
            flush.moveLeft(kAvail.left());
        else if (edge == EdgeDock::Top)
            flush.moveTop(kAvail.top());
        else
            flush.moveRight(kAvail.right());
        QCOMPARE(rig.geo, peeks ? flush : hidden);
    }

    // A peeked window stays out while the cursor is on it or within 2 px, or on a dialog of its own over it, while a
    // button is held or a modal dialog is open; otherwise it goes back into its edge and loses its taskbar button
    // again.
    void peekedWindowHides_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("staysOut");
        QTest::newRow("inside") << QPoint(200, 500) << 0 << false << false << true;
        QTest::newRow("2 px right of it") << QPoint(401, 500) << 0 << false << false << true;
        QTest::newRow("3 px right of it") << QPoint(402, 500) << 0 << false << false << false;
        QTest::newRow("2 px below it") << QPoint(200, 901) << 0 << false << false << true;
        QTest::newRow("far") << kFar << 0 << false << false << false;
        QTest::newRow("far, left button held") << kFar << int(Qt::LeftButton) << false << false << true;
        QTest::newRow("far, right button held") << kFar << int(Qt::RightButton) << false << false << true;
        QTest::newRow("far, modal dialog") << kFar << 0 << true << false << true;
        QTest::newRow("far, pinned") << kFar << 0 << false << true << false;
        // Its own dialog over it, reaching beyond it (the settings dialog of a panel larger than its monitor's
        // share): on the dialog the user works over the window.
        QTest::newRow("on its own dialog beyond it") << QPoint(420, 880) << 0 << false << false << true;
        QTest::newRow("1 px beyond its own dialog") << QPoint(420, 881) << 0 << false << false << false;
    }
    void peekedWindowHides()
    {
        QFETCH(QPoint, cursor);
        QFETCH(int, buttons);
        QFETCH(bool, modal);
        QFETCH(bool, pinned);
        QFETCH(bool, staysOut);
        Rig rig;
        rig.dockAt(kLeftDock);
        const QRect hidden = rig.geo;
        rig.poll(QPoint(3, 500));
        rig.finish();
        QCOMPARE(rig.geo, QRect(0, 300, 400, 600));
        rig.modal = modal;
        rig.pinned = pinned;
        rig.ownDialog = QRect(410, 700, 300, 181);
        rig.poll(cursor, Qt::MouseButtons(buttons));
        rig.finish();
        QCOMPARE(rig.dock->isRevealed(), staysOut);
        QCOMPARE(rig.geo, staysOut ? QRect(0, 300, 400, 600) : hidden);
        QCOMPARE(rig.dock->taskbarButtonVisible(), staysOut);
        QCOMPARE(rig.topmost, staysOut || pinned);
        QCOMPARE(rig.taskbarCalls, staysOut ? (QList<bool>{false, true}) : (QList<bool>{false, true, false}));
        if (!staysOut) {
            // Back at the edge strip it peeks again.
            rig.modal = false;
            rig.poll(QPoint(3, 500));
            QVERIFY(rig.dock->isRevealed());
        }
    }

    // The poll sees a sequence of button states (t in ms since the first poll; "-" none, M middle, R right)
    // with the cursor away from the strip; the summon must happen at the given poll (-1: never).
    void gestures_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("summonAt");
        QTest::newRow("none configured") << 0 << "0:M 80:- 160:M 600:M" << -1;
        QTest::newRow("press") << 1 << "0:- 80:M" << 1;
        QTest::newRow("press, right ignored") << 1 << "0:R 80:R" << -1;
        QTest::newRow("double 349 apart") << 2 << "0:M 80:- 349:M" << 2;
        QTest::newRow("double 350 apart") << 2 << "0:M 80:- 350:M" << -1;
        QTest::newRow("350 apart starts a new pair") << 2 << "0:M 80:- 350:M 400:- 600:M" << 4;
        QTest::newRow("single press") << 2 << "0:M 80:- 160:-" << -1;
        QTest::newRow("held without release is one press") << 2 << "0:M 80:M 160:M" << -1;
        QTest::newRow("middle held 399") << 3 << "0:M 399:M" << -1;
        QTest::newRow("middle held 400") << 3 << "0:M 400:M" << 1;
        QTest::newRow("release restarts the hold") << 3 << "0:M 200:- 280:M 600:M 680:M" << 4;
        QTest::newRow("middle hold ignores right") << 3 << "0:R 500:R" << -1;
        QTest::newRow("right held 400") << 4 << "0:R 400:R" << 1;
        QTest::newRow("right held 399") << 4 << "0:R 399:R" << -1;
        QTest::newRow("right hold ignores middle") << 4 << "0:M 500:M" << -1;
    }
    void gestures()
    {
        QFETCH(int, method);
        QFETCH(QString, steps);
        QFETCH(int, summonAt);
        Rig rig(true, 4, method);
        rig.dockAt(kLeftDock);
        int summoned = -1;
        qint64 last = 0;
        const QStringList list = steps.split(' ');
        for (int i = 0; i < list.size(); ++i) {
            const QStringList parts = list[i].split(':');
            const qint64 t = parts[0].toLongLong();
            rig.clock.advance(t - last);
            last = t;
            Qt::MouseButtons b;
            if (parts[1].contains('M'))
                b |= Qt::MiddleButton;
            if (parts[1].contains('R'))
                b |= Qt::RightButton;
            rig.poll(kFar, b);
            if (summoned < 0 && rig.dock->isSummoned())
                summoned = i;
        }
        QCOMPARE(summoned, summonAt);
        if (summonAt < 0)
            return;
        // Summoned to the cursor, clamped so the whole window stays on the screen (600 high: y 440).
        rig.finish();
        QCOMPARE(rig.geo, QRect(1000, 440, 400, 600));
        QVERIFY(rig.dock->isRevealed());
        QVERIFY(rig.dock->taskbarButtonVisible());
        QVERIFY(rig.topmost);
    }

    // A summoned window stays out wherever the cursor goes, until it is hidden back into its edge.
    void summonedStaysOut()
    {
        Rig rig(true, 4, 1);
        rig.dockAt(kLeftDock);
        rig.poll(QPoint(1900, 1030), Qt::MiddleButton);
        rig.finish();
        QCOMPARE(rig.geo, QRect(1520, 440, 400, 600));
        rig.poll(QPoint(600, 100));
        rig.poll(QPoint(5, 100));
        QVERIFY(rig.dock->isRevealed());
        QVERIFY(rig.dock->isSummoned());

        rig.dock->snapToDockEdge();
        rig.finish();
        QVERIFY(!rig.dock->isRevealed());
        QVERIFY(!rig.dock->isSummoned());
        QVERIFY(!rig.dock->taskbarButtonVisible());
        QVERIFY(!rig.topmost);
        // Hidden at its edge, at the height it was summoned to.
        QCOMPARE(rig.geo, QRect(4 - 400, 440, 400, 600));
    }

    // A summoned window sent back into its edge is still docked while it moves there: the polls during its own
    // animation see it far from the edge, which is no drag of the user's. Wherever it was summoned to, it
    // arrives hidden, shrunk to its strip, without a taskbar button.
    void hiddenBackWhilePolled_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("summonAt");
        QTest::newRow("left, summoned far from the edge") << int(EdgeDock::Left) << QPoint(1900, 1030);
        QTest::newRow("left, summoned near the edge") << int(EdgeDock::Left) << QPoint(300, 500);
        QTest::newRow("top, summoned low") << int(EdgeDock::Top) << QPoint(900, 1000);
        QTest::newRow("right, summoned far from the edge") << int(EdgeDock::Right) << QPoint(100, 500);
    }
    void hiddenBackWhilePolled()
    {
        QFETCH(int, edge);
        QFETCH(QPoint, summonAt);
        Rig rig(true, 1, 1, {kAvail}, true);
        rig.dockAt(dockRectFor(edge));
        QCOMPARE(rig.dock->dockEdge(), edge);
        rig.poll(summonAt, Qt::MiddleButton);
        rig.finish();
        QVERIFY(rig.dock->isSummoned());
        rig.poll(summonAt); // the button let go

        rig.dock->snapToDockEdge();
        for (int t = 0; t < EdgeDock::kAnimationMs; t += EdgeDock::kDockedPollMs / 2) {
            rig.clock.advance(EdgeDock::kDockedPollMs / 2);
            rig.dock->advanceAnimation();
            rig.poll(kFar);
        }
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), edge);
        QVERIFY(!rig.dock->isRevealed());
        QVERIFY(rig.dock->isCollapsed());
        QVERIFY(!rig.dock->taskbarButtonVisible());
        QCOMPARE(rig.collapseCalls.value(rig.collapseCalls.size() - 1), true);
    }

    // Without docking the gesture pulls the visible window to the cursor, on every poll while a hold lasts.
    void undockedGesture_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("leftHeld");
        QTest::addColumn<bool>("moves");
        QTest::newRow("visible") << true << false << false << false << true;
        QTest::newRow("minimised") << true << true << false << false << true;
        QTest::newRow("hidden in the tray") << false << false << false << false << false;
        QTest::newRow("modal dialog") << true << false << true << false << false;
        QTest::newRow("left button held") << true << false << false << true << false;
    }
    void undockedGesture()
    {
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        QFETCH(bool, modal);
        QFETCH(bool, leftHeld);
        QFETCH(bool, moves);
        Rig rig(false, 4, 3);
        rig.visible = visible;
        rig.minimized = minimized;
        rig.modal = modal;
        const QRect start = rig.geo;
        const Qt::MouseButtons b = Qt::MiddleButton | (leftHeld ? Qt::LeftButton : Qt::NoButton);
        rig.poll(QPoint(100, 100), b);
        rig.clock.advance(400);
        rig.poll(QPoint(100, 100), b);
        rig.finish();
        QCOMPARE(rig.geo, moves ? QRect(100, 100, 400, 600) : start);
        QCOMPARE(rig.unminimized, moves && minimized ? 1 : 0);
        QCOMPARE(rig.activations, moves ? 1 : 0);
        if (!moves)
            return;
        rig.clock.advance(80);
        rig.poll(QPoint(300, 200), b);
        rig.finish();
        QCOMPARE(rig.geo, QRect(300, 200, 400, 600));
    }

    void animation()
    {
        Rig rig(false, 4, 0);
        const QRect from = rig.geo;
        const QRect to(0, 300, 400, 600);
        rig.dock->animateGeometry(to);
        QVERIFY(rig.dock->isAnimating());
        rig.dock->advanceAnimation();
        QCOMPARE(rig.geo, from);
        rig.clock.advance(210);
        rig.dock->advanceAnimation();
        const qreal p = QEasingCurve(QEasingCurve::OutQuart).valueForProgress(0.5);
        QCOMPARE(rig.geo.left(), 800 + qRound(-800 * p));
        rig.clock.advance(209);
        rig.dock->advanceAnimation();
        QVERIFY(rig.dock->isAnimating());
        rig.clock.advance(1);
        rig.dock->advanceAnimation();
        QCOMPARE(rig.geo, to);
        QVERIFY(!rig.dock->isAnimating());

        // A new target replaces the running animation and starts from where the window is now.
        rig.dock->animateGeometry(from);
        rig.clock.advance(210);
        rig.dock->advanceAnimation();
        const QRect midway = rig.geo;
        rig.dock->animateGeometry(to);
        rig.dock->advanceAnimation();
        QCOMPARE(rig.geo, midway);
        rig.finish();
        QCOMPARE(rig.geo, to);

        // The current geometry as target: set at once, nothing runs.
        rig.dock->animateGeometry(to);
        QVERIFY(!rig.dock->isAnimating());
        QCOMPARE(rig.geo, to);
    }

    void hotkeySummonsDockedWindow()
    {
        Rig rig;
        QVERIFY(!rig.dock->summonDocked());
        rig.dockAt(kRightDock);
        QVERIFY(rig.dock->summonDocked());
        rig.finish();
        QCOMPARE(rig.geo, QRect(1520, 300, 400, 600));
        QVERIFY(rig.dock->isRevealed());
        QVERIFY(rig.dock->isSummoned());
        QVERIFY(rig.dock->taskbarButtonVisible());
        QVERIFY(rig.topmost);
        QCOMPARE(rig.activations, 1);
        rig.poll(kFar);
        QVERIFY(rig.dock->isRevealed());
    }

    // A peeked or summoned window that leaves its edge (dragged off and let go, or undocked) is above others
    // again only when pinned.
    void leavingTheEdgeRestoresPin_data()
    {
        QTest::addColumn<bool>("summon"); // else a peek
        QTest::addColumn<bool>("letGo");  // let go away from the edge, else undocked
        QTest::addColumn<bool>("pinned");
        for (bool summon : {false, true})
            for (bool letGo : {false, true})
                for (bool pinned : {false, true})
                    QTest::addRow("%s, %s%s", summon ? "summon" : "peek", letGo ? "let go" : "undocked",
                                  pinned ? ", pinned" : "")
                        << summon << letGo << pinned;
    }
    void leavingTheEdgeRestoresPin()
    {
        QFETCH(bool, summon);
        QFETCH(bool, letGo);
        QFETCH(bool, pinned);
        Rig rig;
        rig.pinned = pinned;
        rig.dockAt(kLeftDock);
        if (summon)
            QVERIFY(rig.dock->summonDocked());
        else
            rig.poll(QPoint(0, 500));
        rig.finish();
        QVERIFY(rig.dock->isRevealed());
        QVERIFY(rig.topmost);
        rig.geo.moveTopLeft(QPoint(700, 300));
        if (letGo)
            rig.dock->moveFinished();
        else
            rig.dock->undock();
        QCOMPARE(rig.dock->dockEdge(), 0);
        QCOMPARE(rig.topmost, pinned);
    }

    void undockReturnsToDockRect()
    {
        Rig rig;
        rig.dockAt(kLeftDock);
        rig.dock->undock(true);
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), 0);
        QCOMPARE(rig.geo, kLeftDock);
        QVERIFY(rig.dock->taskbarButtonVisible());
        QCOMPARE(rig.dock->pollInterval(), EdgeDock::kIdlePollMs);
    }

    // Docking switched off: the window ends out whole where it shows out of its edge, within the work area even
    // when it was let go partly beyond the edge, or the work area shrank while it was docked (a taskbar grew, a bar
    // came at the top), from where it is and never further into the edge on the way.
    void switchedOffComesOutWhole_data()
    {
        QTest::addColumn<QRect>("letGo");
        QTest::addColumn<QString>("state"); // hidden, hiding (on its way in), peeked, summoned
        QTest::addColumn<QRect>("area");    // the work area when docking goes off
        QTest::addColumn<QRect>("expected");
        const QRect leftBeyond(-240, 300, 400, 600);
        const QRect topBeyond(500, -13, 400, 600);
        // The taskbar grown from 40 to 300 px: the window docked at 300..899 reaches 120 px below the area's end.
        const QRect tallerTaskbar(0, 0, 1920, 780);
        const QRect topBar(0, 30, 1920, 1010);
        QTest::newRow("left, let go beyond, hidden") << leftBeyond << "hidden" << kAvail << QRect(0, 300, 400, 600);
        QTest::newRow("left, let go beyond, on its way in")
            << leftBeyond << "hiding" << kAvail << QRect(0, 300, 400, 600);
        QTest::newRow("left, let go beyond, peeked") << leftBeyond << "peeked" << kAvail << QRect(0, 300, 400, 600);
        QTest::newRow("top, let go beyond, hidden") << topBeyond << "hidden" << kAvail << QRect(500, 0, 400, 600);
        QTest::newRow("top, let go beyond, peeked") << topBeyond << "peeked" << kAvail << QRect(500, 0, 400, 600);
        QTest::newRow("left, let go inside, hidden") << kLeftDock << "hidden" << kAvail << QRect(0, 300, 400, 600);
        QTest::newRow("right, let go inside, hidden") << kRightDock << "hidden" << kAvail << QRect(1520, 300, 400, 600);
        QTest::newRow("left, summoned to the cursor")
            << leftBeyond << "summoned" << kAvail << QRect(1000, 440, 400, 600);
        QTest::newRow("left, hidden, the taskbar grew")
            << kLeftDock << "hidden" << tallerTaskbar << QRect(0, 180, 400, 600);
        QTest::newRow("left, peeked, the taskbar grew")
            << kLeftDock << "peeked" << tallerTaskbar << QRect(0, 180, 400, 600);
        QTest::newRow("right, hidden, the taskbar grew")
            << kRightDock << "hidden" << tallerTaskbar << QRect(1520, 180, 400, 600);
        QTest::newRow("top, hidden, a bar came at the top")
            << kTopDock << "hidden" << topBar << QRect(500, 30, 400, 600);
    }
    void switchedOffComesOutWhole()
    {
        QFETCH(QRect, letGo);
        QFETCH(QString, state);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        Rig rig(true, 4, 1, {kAvail}, true);
        rig.dockAt(letGo);
        QVERIFY(rig.dock->dockEdge() != EdgeDock::NotDocked);
        QVERIFY(rig.dock->isCollapsed());
        if (state == QLatin1String("peeked") || state == QLatin1String("hiding")) {
            rig.poll(rig.geo.center());
            rig.finish();
            QVERIFY(rig.dock->isRevealed());
        }
        if (state == QLatin1String("hiding")) {
            rig.poll(kFar);
            rig.clock.advance(EdgeDock::kAnimationMs / 4);
            rig.dock->advanceAnimation();
            QVERIFY(rig.dock->isAnimating());
        }
        if (state == QLatin1String("summoned")) {
            rig.poll(kFar, Qt::MiddleButton);
            rig.finish();
            QVERIFY(rig.dock->isSummoned());
        }
        if (area != kAvail) {
            // As the window's controller hears of it: the screens again, then the fit, which keeps it docked.
            rig.dock->setScreens({area});
            rig.dock->fitToScreen();
            rig.finish();
            QVERIFY(rig.dock->dockEdge() != EdgeDock::NotDocked);
            QCOMPARE(rig.dock->isRevealed(), state == QLatin1String("peeked"));
        }
        const auto reach = [&letGo](const QRect& r) {
            return letGo.top() < kAvail.top() + 20 ? r.bottom() : r.right();
        };
        const auto into = [&](const QRect& r) { return letGo.right() >= kAvail.right() - 20 ? -r.left() : reach(r); };
        const int start = into(rig.geo);
        const QRect out = rig.geo;
        rig.dock->leaveOutWhole();
        QCOMPARE(rig.dock->dockEdge(), 0);
        QVERIFY(!rig.dock->isRevealed());
        QVERIFY(!rig.dock->isSummoned());
        QVERIFY(!rig.dock->isCollapsed());
        QVERIFY(rig.dock->taskbarButtonVisible());
        // Frame by frame out, nothing of it further into the edge than when docking went off.
        int previous = start;
        for (int i = 0; i < 30 && rig.dock->isAnimating(); ++i) {
            rig.clock.advance(20);
            rig.dock->advanceAnimation();
            QVERIFY2(into(rig.geo) >= previous, qPrintable(QStringLiteral("frame %1").arg(i)));
            previous = into(rig.geo);
        }
        QVERIFY(!rig.dock->isAnimating());
        QCOMPARE(rig.geo, expected);
        QVERIFY(area.contains(rig.geo));
        if ((state == QLatin1String("peeked") || state == QLatin1String("summoned")) && area == kAvail)
            QCOMPARE(out, expected); // out already, within the area: it stays where it is
        // Not docked any more: nothing moves it again.
        rig.dock->leaveOutWhole();
        rig.finish();
        QCOMPARE(rig.geo, expected);
    }

    void fitToScreen_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("expected");
        const QRect second(1920, 0, 1280, 1024);
        QTest::newRow("inside stays") << QList<QRect>{kAvail} << QRect(100, 100, 400, 600) << QRect(100, 100, 400, 600);
        QTest::newRow("too tall shrinks and centres")
            << QList<QRect>{kAvail} << QRect(100, 100, 400, 1200) << QRect(760, 0, 400, 1040);
        QTest::newRow("left on a screen that went away")
            << QList<QRect>{kAvail} << QRect(2500, 100, 400, 600) << QRect(760, 220, 400, 600);
        QRect centred(0, 0, 400, 600);
        centred.moveCenter(second.center());
        QTest::newRow("straddling: the screen of its centre")
            << QList<QRect>{kAvail, second} << QRect(1800, 100, 400, 600) << centred;
        QTest::newRow("no screens: untouched")
            << QList<QRect>{} << QRect(5000, 5000, 400, 600) << QRect(5000, 5000, 400, 600);
    }
    void fitToScreen()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, window);
        QFETCH(QRect, expected);
        Rig rig(true, 4, 0, screens);
        rig.geo = window;
        rig.dock->fitToScreen();
        QCOMPARE(rig.geo, expected);
    }

    // A docked window is meant to lie mostly off screen: it stays docked while its screen is there and is
    // brought back onto a remaining screen when that screen goes.
    void fitToScreenWhileDocked()
    {
        const QRect second(1920, 0, 1280, 1024);
        Rig rig(true, 4, 0, {kAvail, second});
        rig.dockAt(QRect(2790, 300, 400, 600)); // right edge of the second screen
        QCOMPARE(rig.dock->dockEdge(), int(EdgeDock::Right));
        const QRect hidden = rig.geo;
        rig.dock->fitToScreen();
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), int(EdgeDock::Right));
        QCOMPARE(rig.geo, hidden);

        rig.dock->setScreens({kAvail});
        rig.dock->fitToScreen();
        QCOMPARE(rig.dock->dockEdge(), 0);
        QVERIFY(kAvail.contains(rig.geo));
        QVERIFY(rig.dock->taskbarButtonVisible());
    }

    // Two monitors: the panel docks only at an outer edge of the whole desktop. At an edge two monitors share
    // the hidden window would lie on the neighbour, its strip on that monitor's far edge.
    void sharedEdges_data()
    {
        QTest::addColumn<QList<QRect>>("available");
        QTest::addColumn<QList<QRect>>("whole"); // empty: the available rectangles
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("strip"); // what stays on screen (1 px showing)
        const QRect a(0, 0, 1600, 1000);
        const QRect b(1600, 0, 1600, 1000);
        const QList<QRect> sideBySide{a, b};
        QTest::newRow("side by side, right edge of the left monitor")
            << sideBySide << QList<QRect>{} << QRect(1190, 200, 400, 600) << 0 << QRect();
        QTest::newRow("side by side, left edge of the right monitor")
            << sideBySide << QList<QRect>{} << QRect(1610, 200, 400, 600) << 0 << QRect();
        QTest::newRow("side by side, left edge of the left monitor")
            << sideBySide << QList<QRect>{} << QRect(10, 200, 400, 600) << 1 << QRect(0, 200, 1, 600);
        QTest::newRow("side by side, right edge of the right monitor")
            << sideBySide << QList<QRect>{} << QRect(2790, 200, 400, 600) << 3 << QRect(3198, 200, 2, 600);
        QTest::newRow("side by side, top of the right monitor")
            << sideBySide << QList<QRect>{} << QRect(2000, 10, 400, 600) << 2 << QRect(2000, 0, 400, 1);
        // A panel along the shared edge leaves a gap between the available areas: the monitors still meet.
        QTest::newRow("side by side, panel at the shared edge")
            << QList<QRect>{QRect(0, 0, 1560, 1000), b} << sideBySide << QRect(1150, 200, 400, 600) << 0 << QRect();
        const QRect below(0, 1000, 1600, 1000);
        QTest::newRow("stacked, top of the lower monitor")
            << QList<QRect>{a, below} << QList<QRect>{} << QRect(500, 1010, 400, 600) << 0 << QRect();
        QTest::newRow("stacked, top left of the lower monitor: the left edge")
            << QList<QRect>{a, below} << QList<QRect>{} << QRect(10, 1010, 400, 600) << 1 << QRect(0, 1010, 1, 600);
        QTest::newRow("stacked, top of the upper monitor")
            << QList<QRect>{a, below} << QList<QRect>{} << QRect(500, 10, 400, 600) << 2 << QRect(500, 0, 400, 1);
        // A taller right monitor: below the left one its left edge is an outer edge, one row higher it is not.
        const QRect tall(1600, 0, 1600, 1400);
        QTest::newRow("taller neighbour, beside nothing")
            << QList<QRect>{a, tall} << QList<QRect>{} << QRect(1610, 1000, 400, 300) << 1 << QRect(1600, 1000, 1, 300);
        QTest::newRow("taller neighbour, one row beside the other monitor")
            << QList<QRect>{a, tall} << QList<QRect>{} << QRect(1610, 999, 400, 300) << 0 << QRect();
    }
    void sharedEdges()
    {
        QFETCH(QList<QRect>, available);
        QFETCH(QList<QRect>, whole);
        QFETCH(QRect, window);
        QFETCH(int, edge);
        QFETCH(QRect, strip);
        Rig rig(true, 1, 0, available, true);
        rig.dock->setScreens(available, 0, whole);
        rig.dockAt(window);
        QCOMPARE(rig.dock->dockEdge(), edge);
        QCOMPARE(rig.dock->taskbarButtonVisible(), edge == 0);
        if (!edge) {
            QCOMPARE(rig.geo, window);
            return;
        }
        QCOMPARE(rig.geo, strip);
        // Touched, it comes out on its own monitor; left, it goes back to the same strip.
        rig.poll(strip.center());
        rig.finish();
        QVERIFY(rig.dock->isRevealed());
        QCOMPARE(rig.geo.size(), window.size());
        QVERIFY(rig.dock->availableGeometry().contains(rig.geo));
        rig.poll(rig.geo.center() + QPoint(edge == EdgeDock::Right ? -700 : 700, edge == EdgeDock::Top ? 650 : 0));
        rig.finish();
        QCOMPARE(rig.geo, strip);
    }

    // Two monitors of different sizes leave a part of the desktop that no monitor shows. A window let go near an
    // edge docks only where its strip and the window out of it lie whole inside that monitor's work area; one
    // that would not, or that docks nowhere and lies on no monitor at all, comes whole onto the nearest monitor.
    void dockOnlyWhereItFitsWhole_data()
    {
        QTest::addColumn<QList<QRect>>("available");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("placed"); // the strip when docked, else where the window is brought
        const QRect a(0, 0, 1600, 1000);
        const QRect b(1600, 0, 1000, 600);
        const QList<QRect> twoSizes{a, b};
        QTest::newRow("right edge of the larger monitor, bottom on its last row")
            << twoSizes << QRect(1150, 700, 440, 300) << int(EdgeDock::Right) << QRect(1598, 700, 2, 300);
        QTest::newRow("right edge of the larger monitor, one row below it")
            << twoSizes << QRect(1150, 701, 440, 300) << 0 << QRect(1150, 700, 440, 300);
        QTest::newRow("right edge of the larger monitor, running far below it")
            << twoSizes << QRect(1150, 787, 440, 496) << 0 << QRect(1150, 504, 440, 496);
        QTest::newRow("under the smaller monitor, too tall for the larger one's edge there")
            << twoSizes << QRect(1700, 650, 400, 400) << 0 << QRect(1700, 200, 400, 400);
        QTest::newRow("under the smaller monitor, whole beside the larger one's edge")
            << twoSizes << QRect(1800, 700, 400, 200) << int(EdgeDock::Right) << QRect(1598, 700, 2, 200);
        QTest::newRow("under both, on none, nearer the larger")
            << twoSizes << QRect(1000, 1100, 400, 200) << 0 << QRect(1000, 800, 400, 200);
        QTest::newRow("top edge, first column on the left edge")
            << QList<QRect>{a} << QRect(0, 10, 400, 300) << int(EdgeDock::Top) << QRect(0, 0, 400, 1);
        QTest::newRow("top edge, a column off the left edge")
            << QList<QRect>{a} << QRect(-1, 10, 400, 300) << 0 << QRect(0, 10, 400, 300);
        QTest::newRow("left edge, last row on the bottom")
            << QList<QRect>{a} << QRect(10, 700, 400, 300) << int(EdgeDock::Left) << QRect(0, 700, 1, 300);
        QTest::newRow("left edge, a row off the bottom")
            << QList<QRect>{a} << QRect(10, 701, 400, 300) << 0 << QRect(10, 700, 400, 300);
    }
    void dockOnlyWhereItFitsWhole()
    {
        QFETCH(QList<QRect>, available);
        QFETCH(QRect, window);
        QFETCH(int, edge);
        QFETCH(QRect, placed);
        Rig rig(true, 1, 0, available, true);
        rig.dockAt(window);
        QCOMPARE(rig.dock->dockEdge(), edge);
        QCOMPARE(rig.geo, placed);
        QCOMPARE(rig.dock->taskbarButtonVisible(), edge == 0);
    }

    // A monitor put beside the edge a window is docked at makes it an edge two monitors share: it comes out.
    void monitorAddedBesideTheEdge()
    {
        const QRect a(0, 0, 1600, 1000);
        Rig rig(true, 1, 0, {a}, true);
        rig.dockAt(QRect(1190, 200, 400, 600));
        QCOMPARE(rig.dock->dockEdge(), int(EdgeDock::Right));
        rig.dock->setScreens({a, QRect(1600, 0, 1600, 1000)});
        rig.dock->fitToScreen();
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), 0);
        QVERIFY(!rig.dock->isCollapsed());
        QCOMPARE(rig.geo, QRect(1190, 200, 400, 600)); // where it was docked from
        QVERIFY(rig.dock->taskbarButtonVisible());
    }

    // The gesture with the pointer on the other monitor brings the window to the pointer there, clamped into
    // that monitor only. A docked window summoned there goes back into the edge it came from when sent back.
    void summonOntoTheOtherMonitor_data()
    {
        QTest::addColumn<bool>("docked");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("out");
        QTest::newRow("undocked, middle of the other monitor")
            << false << QPoint(2000, 300) << QRect(2000, 300, 400, 600);
        QTest::newRow("undocked, near the far edge of the other monitor")
            << false << QPoint(3100, 900) << QRect(2800, 400, 400, 600);
        QTest::newRow("undocked, first column of the other monitor")
            << false << QPoint(1600, 0) << QRect(1600, 0, 400, 600);
        QTest::newRow("undocked, last column of its own monitor")
            << false << QPoint(1599, 0) << QRect(1200, 0, 400, 600);
        QTest::newRow("docked, middle of the other monitor") << true << QPoint(2000, 300) << QRect(2000, 300, 400, 600);
        QTest::newRow("docked, near the far edge of the other monitor")
            << true << QPoint(3100, 900) << QRect(2800, 400, 400, 600);
    }
    void summonOntoTheOtherMonitor()
    {
        QFETCH(bool, docked);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, out);
        const QRect a(0, 0, 1600, 1000);
        const QRect b(1600, 0, 1600, 1000);
        Rig rig(docked, 1, 1, {a, b}, true);
        rig.geo = QRect(200, 200, 400, 600);
        if (docked) {
            rig.dockAt(QRect(10, 200, 400, 600));
            QCOMPARE(rig.dock->dockEdge(), int(EdgeDock::Left));
        }
        rig.poll(pointer, Qt::MiddleButton);
        rig.finish();
        QCOMPARE(rig.geo, out);
        rig.poll(pointer);
        if (!docked)
            return;
        QVERIFY(rig.dock->isSummoned());
        rig.dock->snapToDockEdge();
        rig.finish();
        QCOMPARE(rig.dock->dockEdge(), int(EdgeDock::Left));
        QCOMPARE(rig.geo, QRect(0, 200, 1, 600));
        rig.poll(QPoint(0, 500));
        rig.finish();
        QCOMPARE(rig.geo, QRect(0, 200, 400, 600));
    }

    // A window moved onto another screen tells of it inside the move, before it takes its new place (so
    // QWindow::setGeometry does): the screen check that runs then must not stop a summon on its way there, or
    // the frame's own move lands after it and the window stays halfway.
    void summonCrossesScreens()
    {
        const QRect a(0, 0, 1600, 1000);
        const QRect b(1600, 0, 1600, 1000);
        ktr::test::ManualClock clock;
        FakePointer pointer;
        QRect geo(200, 200, 400, 600);
        EdgeDock* dockPtr = nullptr;
        EdgeDock::Host h;
        h.geometry = [&] { return geo; };
        h.setGeometry = [&](const QRect& r) {
            if (a.contains(r.center()) != a.contains(geo.center()))
                dockPtr->fitToScreen();
            geo = r;
        };
        h.setTaskbarButtonVisible = [](bool) {};
        h.setTopmost = [](bool) {};
        h.isPinned = [] { return false; };
        h.modalOpen = [] { return false; };
        h.isVisible = [] { return true; };
        h.isMinimized = [] { return false; };
        h.unminimize = [] {};
        h.activate = [] {};
        EdgeDock dock(h, &pointer, &clock);
        dockPtr = &dock;
        dock.setSettings(false, 1, 1);
        dock.setScreens({a, b});
        pointer.state = {QPoint(2200, 300), Qt::MiddleButton};
        dock.pollDockCursor();
        QVERIFY(dock.isAnimating());
        for (int t = 0; t < EdgeDock::kAnimationMs; t += 16) {
            clock.advance(16);
            dock.advanceAnimation();
        }
        clock.advance(EdgeDock::kAnimationMs);
        dock.advanceAnimation();
        QVERIFY(!dock.isAnimating());
        QCOMPARE(geo, QRect(2200, 300, 400, 600));
    }

    // The size a window manager imposes (maximised, tiled, full screen) is not the window's own: the last own
    // size stands for it, and a size given back is the window's again.
    void ownSizeNotTheImposedOne_data()
    {
        QTest::addColumn<QRect>("imposedRect");
        QTest::newRow("maximised") << kAvail;
        QTest::newRow("tiled to the left half") << QRect(0, 0, 960, 1040);
        QTest::newRow("one pixel wider than its own") << QRect(100, 100, 501, 640);
    }
    void ownSizeNotTheImposedOne()
    {
        QFETCH(QRect, imposedRect);
        ktr::test::ManualClock clock;
        FakePointer pointer;
        QRect geo(100, 100, 400, 600);
        bool imposed = false;
        EdgeDock::Host h;
        h.geometry = [&] { return geo; };
        h.setGeometry = [&](const QRect& r) { geo = r; };
        h.setTaskbarButtonVisible = [](bool) {};
        h.setTopmost = [](bool) {};
        h.isPinned = [] { return false; };
        h.modalOpen = [] { return false; };
        h.isVisible = [] { return true; };
        h.isMinimized = [] { return false; };
        h.unminimize = [] {};
        h.activate = [] {};
        h.sizeImposed = [&] { return imposed; };
        EdgeDock dock(h, &pointer, &clock);
        dock.setScreens({kAvail});
        dock.windowResized();
        geo.setSize(QSize(500, 640)); // the user's own resize
        dock.windowResized();
        QCOMPARE(dock.windowSize(), QSize(500, 640));

        imposed = true;
        geo = imposedRect;
        dock.windowResized();
        QCOMPARE(dock.windowSize(), QSize(500, 640));

        imposed = false; // given back, or the same size as the user's own
        dock.windowResized();
        QCOMPARE(dock.windowSize(), imposedRect.size());
    }
};

KTR_TEST_MAIN(TestEdgeDock)
#include "tst_edgedock.moc"
