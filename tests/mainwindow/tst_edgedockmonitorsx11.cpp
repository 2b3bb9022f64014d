// Docking with two monitors side by side (two RANDR monitors on one screen, set up by twomonitors.sh, under
// openbox): the panel docks only at an outer edge of the whole desktop, never at the edge the monitors
// share, and the long middle press with the pointer on the other monitor brings it to the pointer there. Run
// a second time with a smaller second monitor: let go where no monitor is, the panel docks nowhere it would
// not lie whole and comes whole onto a monitor.
#include "dockdragx11.h"
#include "mainwindow/edgedock.h"
#include "testenv.h"
#include "windowfixture.h"
#include "windowmanager.h"

#include <QScreen>
#include <QStandardPaths>

#include <memory>

using namespace ktr::test;

namespace {

const QRect kLeftMonitor(0, 0, 1600, 1000);
const QRect kRightMonitor(1600, 0, 1600, 1000);
const QRect kSmallRightMonitor(1600, 0, 1000, 600);

// The second monitor twomonitors.sh set up: the one of the same size, or the smaller one.
QRect rightMonitor()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.size() == 2 ? screens[1]->geometry() : QRect();
}

// The panel, docking on, with the long middle press as its gesture, placed at topLeft.
std::unique_ptr<MainWindow> panelAt(const QPoint& topLeft)
{
    auto w = shownWindow();
    if (!w)
        return nullptr;
    w->settings().edgeSnap = true;
    w->settings().snapRevealPx = 1;
    w->settings().revealMethod = 3;
    w->applySettings();
    w->resize(640, 480); // as small as it may be
    if (!QTest::qWaitFor([&] { return serverGeometry(w->winId()).isValid(); }, kServerBoundMs) ||
        !placeWindow(w.get(), topLeft))
        return nullptr;
    return w;
}

} // namespace

class TestEdgeDockMonitorsX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11Input())
            QSKIP(why);
        const QList<QScreen*> screens = QGuiApplication::screens();
        QVERIFY2(screens.size() == 2, "needs the two monitors twomonitors.sh sets up");
        QCOMPARE(screens[0]->geometry(), kLeftMonitor);
        QVERIFY(screens[1]->geometry() == kRightMonitor || screens[1]->geometry() == kSmallRightMonitor);
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/deps.sh installs it)");
        QVERIFY(!windowManagerRuns());
        m_wm = std::make_unique<WindowManager>(QStringLiteral("openbox"));
        QVERIFY(m_wm->ready());
    }
    void cleanupTestCase() { m_wm.reset(); }

    // Let go near each monitor's side edges: only the desktop's outer edges dock, as a strip on their own
    // monitor; at the shared edge the panel stays where it was let go, with its taskbar button.
    void dockOnlyAtOuterEdges_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<bool>("rightSide"); // the window's right side is carried to x, else its left side
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("edge");
        QTest::newRow("right edge of the left monitor") << QPoint(200, 200) << true << 1594 << 0;
        QTest::newRow("left edge of the right monitor") << QPoint(2000, 200) << false << 1605 << 0;
        QTest::newRow("left edge of the left monitor") << QPoint(500, 200) << false << 5 << int(EdgeDock::Left);
        QTest::newRow("right edge of the right monitor") << QPoint(1800, 200) << true << 3194 << int(EdgeDock::Right);
    }
    void dockOnlyAtOuterEdges()
    {
        if (rightMonitor() != kRightMonitor)
            QSKIP("needs two monitors of one size");
        QFETCH(QPoint, start);
        QFETCH(bool, rightSide);
        QFETCH(int, x);
        QFETCH(int, edge);
        auto w = panelAt(start);
        QVERIFY(w);
        const QSize own = w->size();
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QPoint caption = captionPoint(w.get());
        QVERIFY(!caption.isNull());
        QVERIFY(pointerTo(start + caption));
        const int dx = rightSide ? x - (start.x() + own.width() - 1) : x - start.x();
        QVERIFY(dragBy(w.get(), QPoint(dx, 0)));
        const QRect letGo(start + QPoint(dx, 0), own);
        QTRY_VERIFY(!w->windowStateController()->frameDrag()->isWatching());
        QTRY_VERIFY(!dock->isAnimating());
        QCOMPARE(dock->dockEdge(), edge);
        if (!edge) {
            QTRY_COMPARE(serverGeometry(w->winId()), letGo);
            QVERIFY(dock->taskbarButtonVisible());
            // The pointer crossing between the monitors brings nothing out and sends nothing in.
            QVERIFY(pointerTo(QPoint(1595, 700)));
            QVERIFY(pointerTo(QPoint(1605, 700)));
            QTest::qWait(3 * EdgeDock::kDockedPollMs);
            QCOMPARE(serverGeometry(w->winId()), letGo);
            return;
        }
        const QRect strip(edge == EdgeDock::Right ? 3198 : 0, letGo.top(), edge == EdgeDock::Right ? 2 : 1,
                          own.height());
        QTRY_COMPARE(serverGeometry(w->winId()), strip);
        // Touched, it comes out on its own monitor, flush with the edge.
        QVERIFY(pointerTo(strip.center()));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QRect out = letGo;
        if (edge == EdgeDock::Left)
            out.moveLeft(0);
        else
            out.moveRight(3199);
        QTRY_COMPARE(serverGeometry(w->winId()), out);
    }

    // The long middle press on the other monitor: the panel comes to the pointer there, docked or not; a
    // docked one sent back goes into the edge it came from.
    void summonToThePointer_data()
    {
        QTest::addColumn<bool>("docked");
        QTest::addColumn<QPoint>("pointer");
        QTest::newRow("undocked, middle of the right monitor") << false << QPoint(2200, 300);
        QTest::newRow("undocked, near the far corner") << false << QPoint(3100, 900);
        QTest::newRow("docked at the left edge, middle of the right monitor") << true << QPoint(2200, 300);
    }
    void summonToThePointer()
    {
        if (rightMonitor() != kRightMonitor)
            QSKIP("needs two monitors of one size");
        QFETCH(bool, docked);
        QFETCH(QPoint, pointer);
        auto w = panelAt(QPoint(400, 200));
        QVERIFY(w);
        const QSize own = w->size();
        EdgeDock* dock = w->windowStateController()->edgeDock();
        QRect strip;
        if (docked) {
            QVERIFY(pointerTo(QPoint(400, 200) + captionPoint(w.get())));
            QVERIFY(dragBy(w.get(), QPoint(-395, 0)));
            QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::Left));
            QTRY_VERIFY(!dock->isAnimating());
            strip = QRect(0, 200, 1, own.height());
            QTRY_COMPARE(serverGeometry(w->winId()), strip);
        }
        // Another program's window lies under the pointer there (openbox keeps a press on the bare desktop).
        QWidget other;
        other.setGeometry(kRightMonitor.adjusted(50, 50, -50, -50));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(pointerTo(pointer));
        QVERIFY(xdotool({"mousedown", "2"}));
        QTRY_VERIFY(dock->isAnimating() || kRightMonitor.contains(serverGeometry(w->winId())));
        QVERIFY(xdotool({"mouseup", "2"}));
        QTRY_VERIFY(!dock->isAnimating());
        // Its corner at the pointer, moved back only as far as the right monitor needs.
        const QPoint corner(std::min(pointer.x(), kRightMonitor.right() - own.width() + 1),
                            std::min(pointer.y(), kRightMonitor.bottom() - own.height() + 1));
        QTRY_COMPARE(serverGeometry(w->winId()), QRect(corner, own));
        if (!docked)
            return;
        QVERIFY(dock->isSummoned());
        w->windowStateController()->snapToDockEdge();
        QTRY_VERIFY(!dock->isAnimating());
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Left));
        QTRY_COMPARE(serverGeometry(w->winId()), strip);
    }

    // The panel carried by its caption from the smaller monitor to where no monitor is, below it: let go there it
    // does not dock at the larger monitor's edge, where its strip and the panel out of it would run past that
    // monitor's bottom, but comes whole onto a monitor, with its taskbar button.
    void letGoWhereNoMonitorIs_data()
    {
        QTest::addColumn<QPoint>("pointer"); // where the drag lets go
        QTest::newRow("below the smaller monitor") << QPoint(2100, 800);
        QTest::newRow("below it, near the larger one") << QPoint(1650, 900);
    }
    void letGoWhereNoMonitorIs()
    {
        QFETCH(QPoint, pointer);
        if (rightMonitor() != kSmallRightMonitor)
            QSKIP("needs a smaller second monitor (KTR_SECOND_MONITOR)");
        const QPoint start(1700, 50);
        auto w = panelAt(start);
        QVERIFY(w);
        const QSize own = w->size();
        EdgeDock* dock = w->windowStateController()->edgeDock();
        QVERIFY(dragCaptionBy(w.get(), pointer - (start + captionPoint(w.get()))));
        QTRY_VERIFY(!w->windowStateController()->frameDrag()->isWatching());
        QTRY_VERIFY(!dock->isAnimating());
        QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        QVERIFY(dock->taskbarButtonVisible());
        QTRY_VERIFY2(kLeftMonitor.contains(serverGeometry(w->winId())) ||
                         kSmallRightMonitor.contains(serverGeometry(w->winId())),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(serverGeometry(w->winId()).x())
                                    .arg(serverGeometry(w->winId()).y())
                                    .arg(serverGeometry(w->winId()).width())
                                    .arg(serverGeometry(w->winId()).height())));
        QCOMPARE(serverGeometry(w->winId()).size(), own);
    }
};

KTR_TEST_MAIN(TestEdgeDockMonitorsX11)
#include "tst_edgedockmonitorsx11.moc"
