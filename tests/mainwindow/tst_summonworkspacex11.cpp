// Summoning the panel from another workspace under real window managers, as the server sees it: the panel left on
// the first workspace, the user gone to the second and working in a window there, the summon hotkey, the tray icon and
// a second start of the program bring the panel to the second (the user is not taken back to the first), shown and
// focused there, docked at an edge or not; one the user put on every workspace stays on every workspace. A window
// manager whose focus-stealing prevention honours only a pager's activation (played by the test) brings it all the
// same. The window manager's state is awaited, never a time. The test starts each window manager on its display in
// turn, with trayer as the tray host where the window manager has none, and stops them afterwards.
#include "app/qmain.h"
#include "dockdragx11.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/framedrag.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/summonhotkey.h"
#include "mainwindow/traycontroller.h"
#include "mainwindow/windowstatecontroller.h"
#include "panelprocess.h"
#include "platform/instancelock.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "summonwaysx11.h"
#include "testenv.h"
#include "trayhostx11.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

using namespace ktr::test;

namespace {

using ktr::platform::x11inspect::Connection;

// _NET_WM_DESKTOP of a window on every workspace.
constexpr quint32 kEveryDesktop = 0xFFFFFFFF;

// What the server and the window manager say of the panel and the workspaces, as xprop and xwininfo show them.
struct WorkspaceView
{
    quint32 current = 0; // the root's _NET_CURRENT_DESKTOP: the workspace the user is on
    quint32 desktop = 0; // the panel's _NET_WM_DESKTOP
    bool viewable = false;
    bool active = false; // the root's _NET_ACTIVE_WINDOW names the panel
    bool controlViewable = false;
    QRect geometry;

    // On the workspace the user is on (or on every one) and shown there. The workspace is still the one with the
    // control window: the user was not taken elsewhere (i3 counts its workspaces anew when one is left empty).
    bool onTheUsersWorkspace() const
    {
        return (desktop == current || desktop == kEveryDesktop) && viewable && controlViewable;
    }
};

WorkspaceView workspaceView(WId id, WId control)
{
    const Connection c = Connection::application();
    const auto win = quint32(id);
    WorkspaceView v;
    v.current = c.values(c.root(), "_NET_CURRENT_DESKTOP", "CARDINAL").value(0, kEveryDesktop - 1);
    v.desktop = c.values(win, "_NET_WM_DESKTOP", "CARDINAL").value(0, kEveryDesktop - 1);
    v.viewable = c.isViewable(win);
    v.active = c.values(c.root(), "_NET_ACTIVE_WINDOW", "WINDOW").value(0) == win;
    v.controlViewable = c.isViewable(quint32(control));
    v.geometry = c.geometry(win).value_or(QRect());
    return v;
}

QByteArray describe(const WorkspaceView& v)
{
    return QStringLiteral("user on %1 (the control window shown %2), panel on %3, viewable %4, active %5, geometry "
                          "%6,%7 %8x%9")
        .arg(v.current)
        .arg(v.controlViewable)
        .arg(v.desktop == kEveryDesktop ? qint64(-1) : qint64(v.desktop))
        .arg(v.viewable)
        .arg(v.active)
        .arg(v.geometry.x())
        .arg(v.geometry.y())
        .arg(v.geometry.width())
        .arg(v.geometry.height())
        .toUtf8();
}

} // namespace

class TestSummonWorkspaceX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;
    Trayer m_trayer;
    // Held as the running panel holds it, so a second start of the program hands over to this process.
    ktr::platform::SingleInstanceLock& m_instanceLock = qmain::singleInstanceLock();

    // The window manager the row names with a tray host, started once for its rows; i3 floating every window.
    void useWindowManagerWithTray(const QString& wm)
    {
        if (m_wm && m_wm->name() == wm)
            return;
        m_trayer.stop();
        if (!useWindowManager(m_wm, wm))
            return;
        if (!bringsItsOwnTray(wm))
            QVERIFY(m_trayer.start());
        QTRY_VERIFY_WITH_TIMEOUT(trayHostRuns(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    // Docked at the top edge where it was put and hidden there, its strip showing, the pointer away from it.
    static void dockAtTop(MainWindow* w)
    {
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        QVERIFY(pointerTo(area.center() + QPoint(0, area.height() / 4)));
        QVERIFY(placeWindow(w, QPoint(w->x(), area.top() + 10)));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Top));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed() && !dock->isAnimating(), kServerBoundMs);
    }

    // The user goes to the second workspace and works in `control` there: a click in it, so the user's latest doing is
    // there, which a window manager's focus-stealing prevention weighs.
    void workOnTheSecondWorkspace(QWidget* control)
    {
        QVERIFY(m_wm->showWorkspace(1));
        control->setWindowTitle(QStringLiteral("control"));
        control->setGeometry(QRect(avail().topLeft() + QPoint(900, 600), QSize(200, 150)));
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control));
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(pointerTo(control->geometry().center()));
        QVERIFY(xdotool({"click", "1"}));
    }

    // Waits until the panel is on the user's workspace, the active window there, whole at its own size within the work
    // area: out of its edge, not a strip. Out of docking the window manager takes it on anew, and it is so again after
    // that. The toolkit too, once it has heard of the window manager's new state for it: left on another workspace,
    // the window was iconic there (metacity and openbox say so), which it reads from its own connection after the
    // server shows the window again.
    void waitUntilSummoned(MainWindow* w, const QWidget& control, QSize own)
    {
        const auto view = [&] { return workspaceView(w->winId(), control.winId()); };
        const auto summoned = [&] {
            const WorkspaceView v = view();
            return v.onTheUsersWorkspace() && v.active && v.geometry.size() == own && avail().contains(v.geometry);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(summoned(), describe(view()), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QTRY_VERIFY2_WITH_TIMEOUT(summoned(), describe(view()), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible() && !w->isMinimized(), kServerBoundMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11Input())
            QSKIP(why);
        if (windowManagerRuns())
            QSKIP("another window manager already runs on this display");
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("needs trayer (scripts/deps.sh installs it)");
        QCOMPARE(m_instanceLock.tryAcquire(), ktr::platform::SingleInstanceLock::Result::Acquired);
    }

    void cleanupTestCase()
    {
        m_instanceLock.release();
        m_trayer.stop();
        m_wm.reset();
        QVERIFY(!windowManagerRuns());
    }

    // The panel on the first workspace, the user on the second: the hotkey, a click on the tray icon or a second start
    // brings it to the second, shown and focused, and leaves the user there. Docked, it comes out of its edge (the
    // hotkey) or out of docking (the restore of the tray icon and a second start), whole on the screen.
    void comesToTheWorkspaceTheUserIsOn_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("docked");
        for (const char* wm : {"openbox", "metacity", "marco", "icewm", "xfwm4", "i3", "fluxbox"}) {
            for (const char* way : {"hotkey", "tray icon", "second start"}) {
                QTest::addRow("%s, %s", wm, way) << QString::fromLatin1(wm) << QString::fromLatin1(way) << false;
                QTest::addRow("%s, %s, docked", wm, way) << QString::fromLatin1(wm) << QString::fromLatin1(way) << true;
            }
        }
    }
    void comesToTheWorkspaceTheUserIsOn()
    {
        QFETCH(QString, wm);
        QFETCH(QString, way);
        QFETCH(bool, docked);
        useWindowManagerWithTray(wm);
        if (QTest::currentTestFailed() || !m_wm)
            return;
        // Back on the first workspace whatever the row finds, for the rows after it.
        const auto back = qScopeGuard([this] { m_wm->showWorkspace(0); });
        QVERIFY(m_wm->showWorkspace(0));
        QFile::remove(settingsFile()); // the defaults: the hotkey Ctrl+Alt+G, the tray icon shown
        auto w = docked ? dockingWindow() : shownWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->tray()->usable() && trayIconEmbedded(), 10000);
        QTRY_VERIFY(w->windowStateController()->summonHotkey()->isRegistered());
        qmain::listenForOtherStarts(*w);
        QVERIFY(placeWindow(w.get(), avail().topLeft() + QPoint(150, 120)));
        const QSize own = w->size();
        if (docked) {
            dockAtTop(w.get());
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(Connection::application().isViewable(quint32(w->winId())));

        // The user goes to the second workspace and works in a window there.
        QWidget control;
        workOnTheSecondWorkspace(&control);
        if (QTest::currentTestFailed())
            return;
        const auto view = [&] { return workspaceView(w->winId(), control.winId()); };
        // Left behind: the window manager shows it on the first workspace only (a dock may be on every one).
        const WorkspaceView away = view();
        QVERIFY2(away.current == 1 && away.controlViewable && (docked || (!away.viewable && away.desktop == 0)),
                 describe(away));

        summonAs(way, w.get());
        if (QTest::currentTestFailed())
            return;
        waitUntilSummoned(w.get(), control, own);
        if (QTest::currentTestFailed())
            return;
        // And it stays there once the window manager has dealt with all the program asked (the probe that shows it
        // takes the focus).
        QVERIFY(windowManagerCaughtUp());
        QVERIFY2(view().onTheUsersWorkspace(), describe(view()));
    }

    // Put on every workspace (as a pager or the window menu's "always on visible workspace" asks) and docked, the panel
    // shows its strip on the second workspace too: the hotkey brings it out there, and the tray icon and a second start
    // out of docking, shown and focused, and each leaves it on every workspace. It was never elsewhere, so nothing asks
    // the window manager to move it to the current one, which would take it off the others; and out of docking the
    // window manager, which takes it on anew, puts it on every workspace again.
    void dockedOnEveryWorkspaceStaysThere_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("way");
        for (const char* wm : {"openbox", "metacity", "marco", "icewm", "xfwm4", "fluxbox"}) {
            for (const char* way : {"hotkey", "tray icon", "second start"})
                QTest::addRow("%s, %s", wm, way) << QString::fromLatin1(wm) << QString::fromLatin1(way);
        }
    }
    void dockedOnEveryWorkspaceStaysThere()
    {
        QFETCH(QString, wm);
        QFETCH(QString, way);
        useWindowManagerWithTray(wm);
        if (QTest::currentTestFailed() || !m_wm)
            return;
        const auto back = qScopeGuard([this] { m_wm->showWorkspace(0); });
        QVERIFY(m_wm->showWorkspace(0));
        QFile::remove(settingsFile()); // the defaults: the hotkey Ctrl+Alt+G, the tray icon shown
        auto w = dockingWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->tray()->usable() && trayIconEmbedded(), 10000);
        QTRY_VERIFY(w->windowStateController()->summonHotkey()->isRegistered());
        qmain::listenForOtherStarts(*w);
        QVERIFY(placeWindow(w.get(), avail().topLeft() + QPoint(150, 120)));
        const QSize own = w->size();
        const Connection c = Connection::application();
        const auto panelId = quint32(w->winId());
        const auto desktop = [&] { return c.values(panelId, "_NET_WM_DESKTOP", "CARDINAL").value(0, 0); };
        c.sendToRoot(panelId, "_NET_WM_DESKTOP", {kEveryDesktop, 2, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(desktop(), kEveryDesktop, kServerBoundMs);
        dockAtTop(w.get());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(desktop(), kEveryDesktop);

        QWidget control;
        workOnTheSecondWorkspace(&control);
        if (QTest::currentTestFailed())
            return;
        const auto view = [&] { return workspaceView(w->winId(), control.winId()); };
        // Its strip shows on the second workspace as well.
        const WorkspaceView away = view();
        QVERIFY2(away.current == 1 && away.controlViewable && away.viewable && away.desktop == kEveryDesktop,
                 describe(away));

        summonAs(way, w.get());
        if (QTest::currentTestFailed())
            return;
        waitUntilSummoned(w.get(), control, own);
        if (QTest::currentTestFailed())
            return;
        EdgeDock* dock = w->windowStateController()->edgeDock();
        if (way == QLatin1String("hotkey"))
            QVERIFY(dock->isSummoned());
        else
            QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        // Once the window manager has dealt with all the program asked (the probe that shows it takes the focus):
        // still there, and still on every workspace.
        QVERIFY(windowManagerCaughtUp());
        QVERIFY2(view().onTheUsersWorkspace() && view().desktop == kEveryDesktop, describe(view()));
    }

    // A window manager whose focus-stealing prevention lets only a pager (a tool that relays the user's own doing)
    // activate a window, as xfwm4, metacity and marco may while the user works in another window: the hotkey, the tray
    // icon and a second start still bring the panel to the workspace the user is on, the active window there. Played by
    // the test itself, which names itself and the panel on the root and takes the requests sent there as such a window
    // manager does: _NET_WM_DESKTOP moves the window, a pager's _NET_ACTIVE_WINDOW makes it the active one, an
    // application's is refused.
    void summonedPastFocusStealingPrevention_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"hotkey", "tray icon", "second start"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }
    void summonedPastFocusStealingPrevention()
    {
        QFETCH(QString, way);
        m_trayer.stop();
        m_wm.reset();
        QVERIFY(!windowManagerRuns());
        const Connection c = Connection::application();
        const quint32 root = c.root();
        const Connection wm = Connection::open();
        QVERIFY(wm.isValid());
        wm.watchRootRequests();
        // The marks of a window manager that runs, on the root: taken away again (_NET_SUPPORTED left as it was found).
        const quint32 check = wm.createInputOnlyWindow(QRect(-10, -10, 1, 1));
        const QList<quint32> supportedBefore = c.values(root, "_NET_SUPPORTED");
        const auto cleanUp = qScopeGuard([&] {
            for (const char* mark : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_NUMBER_OF_DESKTOPS",
                                     "_NET_CURRENT_DESKTOP", "_NET_ACTIVE_WINDOW"})
                c.deleteProperty(root, mark);
            if (supportedBefore.isEmpty())
                c.deleteProperty(root, "_NET_SUPPORTED");
            else
                c.setValues(root, "_NET_SUPPORTED", "ATOM", supportedBefore);
            wm.destroyWindow(check);
            c.sync();
            m_trayer.stop();
        });
        wm.setValues(check, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {check});
        wm.setValues(root, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {check});
        wm.setValues(root, "_NET_SUPPORTED", "ATOM",
                     {c.atom("_NET_ACTIVE_WINDOW"), c.atom("_NET_WM_DESKTOP"), c.atom("_NET_CURRENT_DESKTOP"),
                      c.atom("_NET_NUMBER_OF_DESKTOPS"), c.atom("_NET_CLIENT_LIST")});
        wm.setValues(root, "_NET_NUMBER_OF_DESKTOPS", "CARDINAL", {2});
        wm.setValues(root, "_NET_CURRENT_DESKTOP", "CARDINAL", {1}); // the user on the second workspace
        QVERIFY(m_trayer.start());
        QTRY_VERIFY_WITH_TIMEOUT(trayHostRuns(), 15000);
        QFile::remove(settingsFile()); // the defaults: the hotkey Ctrl+Alt+G, the tray icon shown
        auto w = shownWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->tray()->usable() && trayIconEmbedded(), 10000);
        QTRY_VERIFY(w->windowStateController()->summonHotkey()->isRegistered());
        qmain::listenForOtherStarts(*w);
        const auto panel = quint32(w->winId());
        // The panel held by the window manager, on the first workspace; the active window is another.
        wm.setValues(root, "_NET_CLIENT_LIST", "WINDOW", {panel});
        wm.setValues(panel, "_NET_WM_DESKTOP", "CARDINAL", {0});
        wm.setValues(root, "_NET_ACTIVE_WINDOW", "WINDOW", {check});
        wm.sync();
        const quint32 activeAtom = c.atom("_NET_ACTIVE_WINDOW");
        const quint32 desktopAtom = c.atom("_NET_WM_DESKTOP");
        QStringList refused;
        const auto serve = [&] {
            while (const std::optional<Connection::RootRequest> r = wm.takeRootRequest()) {
                if (r->type == desktopAtom) {
                    wm.setValues(r->window, "_NET_WM_DESKTOP", "CARDINAL", {r->data[0]});
                } else if (r->type == activeAtom) {
                    constexpr quint32 kPager = 2;
                    if (r->data[0] == kPager)
                        wm.setValues(root, "_NET_ACTIVE_WINDOW", "WINDOW", {r->window});
                    else
                        refused.append(QStringLiteral("an activation with source %1").arg(r->data[0]));
                }
            }
            wm.sync();
        };
        serve(); // what came before the summon

        summonAs(way, w.get());
        if (QTest::currentTestFailed())
            return;
        const auto summoned = [&] {
            serve();
            return c.values(root, "_NET_ACTIVE_WINDOW", "WINDOW").value(0) == panel &&
                   c.values(panel, "_NET_WM_DESKTOP", "CARDINAL").value(0) == 1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(summoned(), qPrintable(QStringLiteral("refused: %1").arg(refused.join(u", "))),
                                  kServerBoundMs);
    }
};

KTR_TEST_MAIN(TestSummonWorkspaceX11)
#include "tst_summonworkspacex11.moc"
