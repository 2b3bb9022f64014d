// The docked strip under real window managers. Several of them keep a window that moves itself mostly off
// screen partly in view (openbox leaves a tenth of it, icewm does not let it go at all, xfwm4 keeps some 15
// to 30 px of every window it constrains on screen, however thin the window is): the panel docked with
// "1 px showing" must still leave exactly its strip on screen, as the server places it, at every edge, and
// come out whole when the pointer touches the strip. Out of its edge again it is a normal window to the window
// manager, with the actions of a fresh one (openbox reads the type only when it takes a window on). The locked
// panel's drag keeps its caption on screen. The test starts each window manager on its display in turn and
// stops it afterwards.
#include "dockdragx11.h"
#include "lock/lockcontroller.h"
#include "lock/passwordhash.h"
#include "lock/uilockoverlay.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/framedrag.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowstatecontroller.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "testenv.h"
#include "ui/uibtn.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest/QtTest>

#include <memory>

using namespace ktr::test;

namespace {

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

bool maximisedOrTiled(MainWindow* w)
{
    const QStringList states = ktr::platform::windowStateHints(w->windowHandle());
    return states.contains(u"_NET_WM_STATE_MAXIMIZED_VERT"_qs) || states.contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_qs);
}

// Asks the window manager to add a _NET_WM_STATE entry to the window, as a pager or a key binding does.
void addNetWmState(MainWindow* w, const char* first, const char* second)
{
    const auto c = ktr::platform::x11inspect::Connection::application();
    c.sendToRoot(quint32(w->winId()), "_NET_WM_STATE",
                 {1, // add
                  c.atom(first), second ? c.atom(second) : 0,
                  1, // from an application
                  0});
}

// The actions the window manager allows on the window (_NET_WM_ALLOWED_ACTIONS), as atoms in no order.
QSet<quint32> allowedActions(MainWindow* w)
{
    const auto c = ktr::platform::x11inspect::Connection::application();
    c.sync();
    const QList<quint32> atoms = c.values(quint32(w->winId()), "_NET_WM_ALLOWED_ACTIONS", "ATOM");
    return QSet<quint32>(atoms.cbegin(), atoms.cend());
}

quint32 atom(const char* name)
{
    return ktr::platform::x11inspect::Connection::application().atom(name);
}

// Where the pointer goes to take a docked panel away: the far side of the work area from its edge.
QPoint farSideOf(int edge, const QRect& area)
{
    QPoint farSide = area.center();
    if (edge == EdgeDock::Left)
        farSide.setX(area.right() - 10);
    else if (edge == EdgeDock::Top)
        farSide.setY(area.bottom() - 10);
    else
        farSide.setX(area.left() + 10);
    return farSide;
}

// What the screen shows of a panel of size `own` docked at the edge from `place`: `revealPx` wide, one column
// wider at the right edge.
QRect stripAt(int edge, const QRect& area, const QPoint& place, const QSize& own, int revealPx)
{
    const int columns = edge == EdgeDock::Right ? revealPx + 1 : revealPx;
    if (edge == EdgeDock::Left)
        return QRect(area.left(), place.y(), columns, own.height());
    if (edge == EdgeDock::Top)
        return QRect(place.x(), area.top(), own.width(), columns);
    return QRect(area.right() - columns + 1, place.y(), columns, own.height());
}

// `docked` brought out whole, flush with its edge.
QRect flushWith(int edge, const QRect& area, QRect docked)
{
    if (edge == EdgeDock::Left)
        docked.moveLeft(area.left());
    else if (edge == EdgeDock::Top)
        docked.moveTop(area.top());
    else
        docked.moveRight(area.right());
    return docked;
}

} // namespace

class TestEdgeDockWmX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;

    // The row's window manager, and a docking panel placed in the middle of the work area, where `middle` says;
    // `w` stays empty when the row ends there (skipped or failed).
    void panelInTheMiddle(const QString& wm, std::unique_ptr<MainWindow>* w, QRect* middle)
    {
        // i3 tiling, as it comes: a panel that forgot i3 floated it comes back tiled.
        if (!useWindowManager(m_wm, wm, WindowManager::Tiling::Default))
            return;
        auto shown = panel();
        QVERIFY(shown);
        *middle = placeInMiddle(shown.get(), shown->windowStateController()->edgeDock()->availableGeometry());
        QVERIFY(middle->isValid());
        *w = std::move(shown);
    }

    // The panel shown as the user has it: under i3 floated by him first (a tiled panel fills the screen).
    std::unique_ptr<MainWindow> panel(int revealPx = 1)
    {
        auto w = dockingWindow(revealPx);
        if (!w || !m_wm->floatLikeTheUser(quint32(w->winId())) || !windowManagerCaughtUp())
            return nullptr;
        // Floated, the window has the size it asked for again once the toolkit has heard of it.
        const int screenWidth = screenRect().width();
        if (!QTest::qWaitFor([&] { return w->width() < screenWidth && serverGeometry(w->winId()) == w->geometry(); },
                             kServerBoundMs))
            return nullptr;
        return w;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_wm.reset();
        // Later tests on this display start without one.
        QVERIFY(!windowManagerRuns());
    }

    void initTestCase()
    {
        if (const char* why = missingX11Input())
            QSKIP(why);
        if (windowManagerRuns())
            QSKIP("another window manager already runs on this display");
    }

    // The user's own drag, under every window manager: the caption carried to an edge docks the panel as a
    // strip of its own width (no window manager maximises or tiles it on the way), the strip touched brings it
    // out, and the caption carried more than 20 px off the edge takes it out of docking, where it stays.
    void dragToTheEdgeAndOff_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<int>("edge");
        for (const char* wm : {"openbox", "metacity", "marco", "i3", "icewm", "xfwm4", "fluxbox"}) {
            QTest::addRow("%s, top", wm) << QString::fromLatin1(wm) << int(EdgeDock::Top);
            QTest::addRow("%s, left", wm) << QString::fromLatin1(wm) << int(EdgeDock::Left);
            QTest::addRow("%s, right", wm) << QString::fromLatin1(wm) << int(EdgeDock::Right);
        }
    }
    void dragToTheEdgeAndOff()
    {
        QFETCH(QString, wm);
        QFETCH(int, edge);
        std::unique_ptr<MainWindow> w;
        QRect start;
        panelInTheMiddle(wm, &w, &start);
        if (!w)
            return;
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QSize own = w->size();
        const QRect area = dock->availableGeometry();
        const QPoint caption = captionPoint(w.get());
        QVERIFY(!caption.isNull());

        // Carried by the caption until the pointer meets the edge (where edge tiling starts), and let go.
        QVERIFY(pointerTo(start.topLeft() + caption));
        QPoint travel;
        if (edge == EdgeDock::Top)
            travel = QPoint(0, area.top() - (start.top() + caption.y()));
        else if (edge == EdgeDock::Left)
            travel = QPoint(area.left() - (start.left() + caption.x()), 0);
        else
            travel = QPoint(area.right() - (start.left() + caption.x()), 0);
        QVERIFY(dragBy(w.get(), travel));
        QTRY_COMPARE(dock->dockEdge(), edge);
        // The pointer, still on the edge, may bring it out again at once: it goes on to the far side.
        QVERIFY(pointerTo(farSideOf(edge, area)));
        QTRY_VERIFY(!dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QRect docked = start.translated(travel);
        const QRect strip = stripAt(edge, area, docked.topLeft(), own, 1);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), strip, kServerBoundMs); // the window itself, as below
        QVERIFY2(!maximisedOrTiled(w.get()), qPrintable(ktr::platform::windowStateHints(w->windowHandle()).join(u' ')));
        QCOMPARE(dock->windowSize(), own);

        // Touched: out whole, flush with the edge.
        QVERIFY(pointerTo(strip.center()));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        const QRect out = flushWith(edge, area, docked);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), out, kServerBoundMs);
        QVERIFY(!maximisedOrTiled(w.get()));

        // Carried 300 px off the edge: it follows, and it is no longer docked.
        QVERIFY(pointerTo(out.topLeft() + caption));
        const QPoint off = edge == EdgeDock::Top    ? QPoint(0, 300)
                           : edge == EdgeDock::Left ? QPoint(300, 0)
                                                    : QPoint(-300, 0);
        QVERIFY(dragBy(w.get(), off));
        QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        // Let go, it is taken on anew by the window manager as the normal window it is again. What shows meanwhile
        // is the window manager's own doing (i3 tiles the window it takes on until it is floated again, for as long
        // as a busy machine makes that take): where it stands once the take-on is over is what the user keeps.
        QTRY_VERIFY_WITH_TIMEOUT(!w->windowStateController()->frameDrag()->isWatching() &&
                                     !ktr::platform::takingOnAnew(w->windowHandle()),
                                 kServerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), out.translated(off), kServerBoundMs);
        QVERIFY(dock->taskbarButtonVisible());
        // The pointer leaves it: it stays where it was put.
        QVERIFY(pointerTo(area.topLeft() + QPoint(area.width() / 2, area.height() - 5)));
        QTest::qWait(3 * EdgeDock::kDockedPollMs);
        QCOMPARE(serverGeometry(w->winId()), out.translated(off));
        QCOMPARE(w->size(), own);
        QVERIFY(!maximisedOrTiled(w.get()));
        if (wm == QLatin1String("i3"))
            QTRY_VERIFY_WITH_TIMEOUT(i3Floating(quint32(w->winId())), kServerBoundMs);
    }

    // Docking switched off while the panel is docked where the hand let it go, partly beyond the edge (the pointer
    // carried the caption to the edge): the panel ends whole on screen where it comes out of its edge, from where
    // it is, never going further into the edge on the way; out already, it stays put. i3 keeps it floating.
    void switchedOffComesOutWhole_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("out"); // peeked out when docking goes off, else hidden in its strip
        for (const char* wm : {"openbox", "i3"}) {
            for (const int edge : {int(EdgeDock::Left), int(EdgeDock::Top)}) {
                const char* name = edge == EdgeDock::Left ? "left" : "top";
                QTest::addRow("%s, %s, peeked out", wm, name) << QString::fromLatin1(wm) << edge << true;
                QTest::addRow("%s, %s, hidden", wm, name) << QString::fromLatin1(wm) << edge << false;
            }
        }
    }
    void switchedOffComesOutWhole()
    {
        QFETCH(QString, wm);
        QFETCH(int, edge);
        QFETCH(bool, out);
        std::unique_ptr<MainWindow> w;
        QRect start;
        panelInTheMiddle(wm, &w, &start);
        if (!w)
            return;
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        const QPoint caption = captionPoint(w.get());
        QVERIFY(!caption.isNull());

        // Carried by the caption until the pointer meets the edge, and let go: docked from a place partly beyond it.
        QVERIFY(pointerTo(start.topLeft() + caption));
        const QPoint travel = edge == EdgeDock::Top ? QPoint(0, area.top() - (start.top() + caption.y()))
                                                    : QPoint(area.left() - (start.left() + caption.x()), 0);
        QVERIFY(dragBy(w.get(), travel));
        QTRY_COMPARE(dock->dockEdge(), edge);
        const QRect docked = start.translated(travel);
        QVERIFY(!area.contains(docked));
        QVERIFY(pointerTo(farSideOf(edge, area)));
        QTRY_VERIFY(dock->isCollapsed());
        // Touched: out flush with the edge, whole on screen.
        const QRect whole = flushWith(edge, area, docked);
        QVERIFY(area.contains(whole));
        QVERIFY(pointerTo(stripAt(edge, area, docked.topLeft(), docked.size(), 1).center()));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), whole, kServerBoundMs);
        if (!out) {
            QVERIFY(pointerTo(farSideOf(edge, area)));
            QTRY_VERIFY(dock->isCollapsed());
            // The strip is what the screen shows before docking goes off: a busy machine shows it late.
            QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()),
                                      stripAt(edge, area, docked.topLeft(), docked.size(), 1), kServerBoundMs);
        }

        const QRect before = serverGeometry(w->winId());
        w->settings().edgeSnap = false;
        w->applySettings(); // as the settings dialog's OK does
        QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        // Looked at on the server while it goes, until it is where it ends, at its own size, taken on anew by the
        // window manager: what shows of it never reaches less far out of its edge than when docking went off, and
        // it never moves into the edge on its way out (a move there applied before the size hides the strip). The
        // program's moves are over once the window is withdrawn to be taken on anew: what a window manager shows
        // while it takes the window into a frame of its own is its own doing (i3 makes that frame at -15,-15).
        const auto reach = [edge](const QRect& r) { return edge == EdgeDock::Top ? r.bottom() : r.right(); };
        const auto nearSide = [edge](const QRect& r) { return edge == EdgeDock::Top ? r.top() : r.left(); };
        const auto c = ktr::platform::x11inspect::Connection::application();
        QRect furthestIn = before;
        bool withdrawn = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                const QRect now = serverGeometry(w->winId());
                withdrawn = withdrawn || !c.isViewable(quint32(w->winId()));
                if (now.isValid() && !withdrawn &&
                    (reach(now) < reach(furthestIn) || nearSide(now) < nearSide(furthestIn)))
                    furthestIn = now;
                return !dock->isAnimating() && !ktr::platform::takingOnAnew(w->windowHandle()) && now == whole &&
                       w->geometry() == whole;
            },
            kServerBoundMs);
        const auto where = [](const QRect& g) {
            return QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        };
        QVERIFY2(furthestIn == before,
                 qPrintable(QStringLiteral("from %1 into the edge to %2").arg(where(before), where(furthestIn))));
        QVERIFY2(
            ended,
            qPrintable(QStringLiteral("ends at %1, not at %2").arg(where(serverGeometry(w->winId())), where(whole))));
        if (wm == QLatin1String("i3"))
            QTRY_VERIFY_WITH_TIMEOUT(i3Floating(quint32(w->winId())), kServerBoundMs);
        QCOMPARE(w->size(), whole.size());
        QVERIFY(dock->taskbarButtonVisible());
    }

    // A size the window manager gives the panel (maximised; a side tile is a vertical maximise) is not saved as
    // the panel's own: the next start would open at it.
    void imposedSizeNotSaved_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<bool>("both");
        for (const char* wm : {"openbox", "metacity"}) {
            QTest::addRow("%s, maximised", wm) << QString::fromLatin1(wm) << true;
            QTest::addRow("%s, maximised vertically", wm) << QString::fromLatin1(wm) << false;
        }
    }
    void imposedSizeNotSaved()
    {
        QFETCH(QString, wm);
        QFETCH(bool, both);
        if (!useWindowManager(m_wm, wm))
            return;
        auto w = shownWindow();
        QVERIFY(w);
        QTRY_VERIFY(serverGeometry(w->winId()).isValid());
        const QSize own = w->size();
        addNetWmState(w.get(), "_NET_WM_STATE_MAXIMIZED_VERT", both ? "_NET_WM_STATE_MAXIMIZED_HORZ" : nullptr);
        QTRY_VERIFY(maximisedOrTiled(w.get()));
        QTRY_VERIFY(w->height() > own.height());
        QCOMPARE(w->windowStateController()->edgeDock()->windowSize(), own);
        QVERIFY(w->saveSettings());
        const QJsonArray saved = readObject(settingsFile()).value(u"geometry"_qs).toArray();
        QCOMPARE(saved, (QJsonArray{own.width(), own.height()}));
    }

    // Docked once and then out of docking (dragged off the edge, restored from the tray icon): the window manager
    // takes the panel for the normal window it is again, as if it had never been a dock: it may move and
    // minimise it (i3 floats it, as the user had it), Alt and a drag move it, and a window opened later comes
    // above it.
    void undockedIsANormalWindowAgain_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("how");
        for (const char* wm : {"openbox", "xfwm4", "i3"}) {
            QTest::addRow("%s, dragged off", wm) << QString::fromLatin1(wm) << QStringLiteral("drag");
            // Hidden in its edge a second time before it is taken off: what it was before the first dock is what
            // it is again.
            QTest::addRow("%s, peeked twice, dragged off", wm)
                << QString::fromLatin1(wm) << QStringLiteral("drag after a second peek");
            // The window manager busy through the drag and the withdraw after it, as on a loaded machine: it
            // deals with the drag's moves late, its report of an earlier step comes after the last one was asked
            // for, and the window is still mapped again where the drag let it go.
            QTest::addRow("%s, dragged off, window manager late", wm)
                << QString::fromLatin1(wm) << QStringLiteral("drag late");
            QTest::addRow("%s, restored", wm) << QString::fromLatin1(wm) << QStringLiteral("restore");
        }
    }
    void undockedIsANormalWindowAgain()
    {
        QFETCH(QString, wm);
        QFETCH(QString, how);
        std::unique_ptr<MainWindow> w;
        QRect middle;
        panelInTheMiddle(wm, &w, &middle);
        if (!w)
            return;
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        const QStringList types = ktr::platform::windowTypes(w->windowHandle());
        // i3 names no actions: floating is what lets Alt and a drag move the window there.
        const bool i3 = wm == QLatin1String("i3");
        QTRY_VERIFY(i3 || allowedActions(w.get()).contains(atom("_NET_WM_ACTION_MOVE")));
        const QSet<quint32> fresh = allowedActions(w.get());
        QVERIFY(i3 || fresh.contains(atom("_NET_WM_ACTION_MINIMIZE")));

        QVERIFY(placeWindow(w.get(), QPoint(area.left() + 10, middle.top())));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Left));
        QTRY_VERIFY(dock->isCollapsed());
        const bool dragged = how.startsWith(QLatin1String("drag"));
        const bool late = how == QLatin1String("drag late");
        if (dragged) {
            QVERIFY(pointerTo(QPoint(area.left(), middle.center().y())));
            QTRY_VERIFY(dock->isRevealed());
            QTRY_VERIFY(!dock->isAnimating());
            if (how == QLatin1String("drag after a second peek")) {
                QVERIFY(pointerTo(farSideOf(EdgeDock::Left, area)));
                QTRY_VERIFY(dock->isCollapsed());
                QVERIFY(pointerTo(QPoint(area.left(), middle.center().y())));
                QTRY_VERIFY(dock->isRevealed());
                QTRY_VERIFY(!dock->isAnimating());
            }
            // Stopped once the press has reached the panel (a window manager may hold a press it grabbed
            // until it lets it through).
            bool stopped = false;
            // Going on whatever this row finds: a window manager left stopped would hold up the rows after it.
            const auto goOn = qScopeGuard([&] {
                if (stopped)
                    m_wm->setStopped(false);
            });
            QVERIFY(dragCaptionBy(w.get(), QPoint(300, 0), [&] { stopped = late && m_wm->setStopped(true); }));
            QCOMPARE(stopped, late);
            if (late) {
                QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
                // The report of the drag's fourth step, set against the last one the toolkit asked for.
                const auto c = ktr::platform::x11inspect::Connection::application();
                const QRect fourth(QPoint(area.left() + 120, middle.top()), w->size());
                c.reportConfigure(quint32(w->winId()), fourth);
                QTRY_COMPARE(w->windowHandle()->geometry(), fourth);
                QTRY_VERIFY_WITH_TIMEOUT(!c.isViewable(quint32(w->winId())), kServerBoundMs); // withdrawn
                // How long a window manager stays busy is time itself, with nothing to await: longer than a
                // wait for it that gives up after a couple of seconds.
                QTest::qWait(4000);
                QVERIFY(m_wm->setStopped(false));
                stopped = false;
            }
        } else {
            w->restoreWindow();
        }
        QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        QTRY_VERIFY(!dock->isAnimating());
        QCOMPARE(ktr::platform::windowTypes(w->windowHandle()), types);
        // Taken on anew once the window manager has let go of it, which a busy one does late: until then the
        // window still stands where it was.
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(allowedActions(w.get()), fresh, kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->windowHandle()->isExposed(), kServerBoundMs);
        if (i3)
            QTRY_VERIFY_WITH_TIMEOUT(i3Floating(quint32(w->winId())), kServerBoundMs);
        // Where the drag let it go, or restored to the middle, at its own size: the window manager gives it both
        // when it has taken it on again, which a busy machine shows after the window is already exposed.
        const QRect placed(dragged ? QPoint(area.left() + 300, middle.top()) : middle.topLeft(), middle.size());
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), placed, kServerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), placed, kServerBoundMs); // the program knows it too
        QVERIFY(dock->taskbarButtonVisible());
        // Taken on, xfwm4 may write a state of its own before the one the window asks for.
        QTRY_VERIFY_WITH_TIMEOUT(
            !ktr::platform::windowStateHints(w->windowHandle()).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_qs),
            kServerBoundMs);

        // Alt and a drag on the grid: the window manager moves it, once it has taken the window on whole (it names
        // the window's actions before it grabs Alt and the button on it, and a busy one shows the actions first).
        // The button is held until the frame has gone with the pointer. A window manager still busy with the drag
        // that undocked the panel may swallow the first press whole, leaving the panel where it stood: the hand
        // tries once more then, as a person would (a panel the window manager can't move stays put both times).
        QVERIFY(windowManagerCaughtUp());
        const QPoint carried = placed.topLeft() + QPoint(60, 40);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(pointerTo(placed.center()));
            QVERIFY(xdotool({"keydown", "alt"}));
            QVERIFY(xdotool({"mousedown", "1"}));
            for (int i = 1; i <= 5; ++i)
                QVERIFY(pointerTo(placed.center() + QPoint(12 * i, 8 * i)));
            const bool went = carriedWhileHeld(w->winId(), carried);
            QVERIFY(xdotool({"mouseup", "1"}));
            QVERIFY(xdotool({"keyup", "alt"}));
            if (went || serverGeometry(w->winId()).topLeft() != placed.topLeft())
                break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()).topLeft(), carried, kServerBoundMs);

        // Another window opened now lies above it (of a fixed size, so i3 floats it too).
        QWidget other;
        other.setGeometry(placed.adjusted(40, 40, -40, -40));
        other.setFixedSize(other.size());
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // Asked to come to the front, as a program the user turns to does: a window manager that prevents focus
        // stealing may keep a new window below the one the user last touched, but a panel in a dock's layer stays
        // above whatever the other window asks.
        other.raise();
        other.activateWindow();
        const auto c = ktr::platform::x11inspect::Connection::application();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                c.sync();
                const QList<quint32> children = c.children(c.root()).value_or(QList<quint32>());
                return children.indexOf(c.topLevelOf(quint32(other.winId()))) >
                       children.indexOf(c.topLevelOf(quint32(w->winId())));
            }(),
            kServerBoundMs);
    }

    // The locked panel held on its lock screen, far below its caption, and carried up to the top of the screen:
    // it follows the pointer until its caption meets the top of the work area and goes no further, so the
    // lock screen's minimise and close buttons and the password field stay in reach.
    void lockedPanelKeepsItsCaptionOnScreen_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<int>("up"); // how far the pointer carries it up; 0: past the top of the screen
        for (const char* wm : {"openbox", "metacity"}) {
            QTest::addRow("%s, up to the top", wm) << QString::fromLatin1(wm) << 0;
            QTest::addRow("%s, 100 px up", wm) << QString::fromLatin1(wm) << 100;
        }
    }
    void lockedPanelKeepsItsCaptionOnScreen()
    {
        QFETCH(QString, wm);
        QFETCH(int, up);
        if (!useWindowManager(m_wm, wm))
            return;
        auto w = shownWindow();
        QVERIFY(w);
        w->settings().edgeSnap = false;
        w->applySettings();
        const QRect area = w->windowStateController()->edgeDock()->availableGeometry();
        const QRect middle = placeInMiddle(w.get(), area);
        QVERIFY(middle.isValid());
        w->settings().protectPasswordHash = passwordhash::makePasswordHash(QStringLiteral("pw"), 1);
        w->onUiButton(UiBtn::Lock);
        UiLockOverlay* overlay = w->lockController()->overlay();
        QVERIFY(overlay && overlay->isVisible());

        // Held on the lock screen's empty lower part until the hold counts, then carried up.
        const QPoint held(w->width() / 2, w->height() - 60);
        QVERIFY(pointerTo(middle.topLeft() + held));
        QVERIFY(xdotool({"mousedown", "1"}));
        QTRY_VERIFY(overlay->isMoving());
        const int travel = up ? -up : area.top() - (middle.top() + held.y());
        for (int i = 1; i <= 10; ++i)
            QVERIFY(pointerTo(middle.topLeft() + held + QPoint(0, travel * i / 10)));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY(!w->windowStateController()->frameDrag()->isWatching());
        const QPoint expected(middle.left(), up ? middle.top() - up : area.top());
        QTRY_COMPARE(serverGeometry(w->winId()).topLeft(), expected);
        QCOMPARE(serverGeometry(w->winId()).size(), middle.size());
        QVERIFY(!maximisedOrTiled(w.get()));
    }

    void stripStaysExact_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("revealPx");
        for (const char* wm : {"openbox", "icewm", "xfwm4", "fluxbox"}) {
            QTest::addRow("%s, left, 1 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Left) << 1;
            QTest::addRow("%s, top, 1 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Top) << 1;
            QTest::addRow("%s, right, 1 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Right) << 1;
            QTest::addRow("%s, left, 4 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Left) << 4;
            QTest::addRow("%s, top, 4 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Top) << 4;
            QTest::addRow("%s, right, 4 px", wm) << QString::fromLatin1(wm) << int(EdgeDock::Right) << 4;
        }
    }
    void stripStaysExact()
    {
        QFETCH(QString, wm);
        QFETCH(int, edge);
        QFETCH(int, revealPx);
        if (!useWindowManager(m_wm, wm))
            return;

        auto w = shownWindow();
        QVERIFY(w);
        w->settings().edgeSnap = true;
        w->settings().snapRevealPx = revealPx;
        w->settings().revealMethod = 0;
        w->applySettings();
        EdgeDock* dock = w->windowStateController()->edgeDock();
        QTRY_VERIFY(serverGeometry(w->winId()).isValid());
        const QSize own = w->size();
        const QStringList types = ktr::platform::windowTypes(w->windowHandle());
        const QRect area = dock->availableGeometry();
        QVERIFY(pointerTo(area.center()));

        // Let go of the window near the edge, as after a drag.
        QPoint near = area.center() - QPoint(own.width() / 2, own.height() / 2);
        if (edge == EdgeDock::Left)
            near.setX(area.left() + 10);
        else if (edge == EdgeDock::Top)
            near.setY(area.top() + 10);
        else
            near.setX(area.right() - own.width() - 5);
        // Fluxbox may still place a window it has just mapped after the first move (18 px lower): asked again,
        // it is where it was let go.
        QVERIFY(placeWindow(w.get(), near));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), edge);
        QTRY_VERIFY(!dock->isAnimating());

        // The window itself is exactly the strip, at the edge. What of it lies on the screen is no measure: the
        // whole window hidden beyond the edge shows that strip already, and a window manager that moves the frame
        // before it resizes the window inside (fluxbox) has it stand whole at the edge for a moment, clipped to the
        // strip by the frame; that part would come, go and come again.
        const QRect strip = stripAt(edge, area, near, own, revealPx);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), strip, kServerBoundMs);
        QCOMPARE(dock->windowSize(), own);

        // The pointer on the strip: out whole, flush with the edge.
        QVERIFY(pointerTo(strip.center()));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        const QRect out = flushWith(edge, area, QRect(near, own));
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), out, kServerBoundMs);

        // Away from it, to the far side of the screen: back to the strip.
        QVERIFY(pointerTo(farSideOf(edge, area)));
        QTRY_VERIFY(!dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), strip, kServerBoundMs);
        QCOMPARE(w->size(), strip.size());

        // Restored: its own size again, in the middle of the screen.
        w->restoreWindow();
        QTRY_COMPARE(serverGeometry(w->winId()).size(), own);
        QTRY_COMPARE(w->size(), own); // Qt learns it from the window manager's notice, which may come later
        // A normal window again, with nothing of what the window manager gave the dock.
        QCOMPARE(ktr::platform::windowTypes(w->windowHandle()), types);
        // xfwm4 drops them one message at a time, late on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(
            !ktr::platform::windowStateHints(w->windowHandle()).contains(u"_NET_WM_STATE_STICKY"_qs), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !ktr::platform::windowStateHints(w->windowHandle()).contains(u"_NET_WM_STATE_SKIP_PAGER"_qs),
            kServerBoundMs);
    }
};

KTR_TEST_MAIN(TestEdgeDockWmX11)
#include "tst_edgedockwmx11.moc"
