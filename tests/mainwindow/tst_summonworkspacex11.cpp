// Summoning the panel from another workspace under real window managers, as the server sees it: the panel left on
// the first workspace, the user gone to the second and working in a window there, the summon hotkey, the tray icon and
// a second start of the program bring the panel to the second (the user is not taken back to the first), shown and
// focused there, docked at an edge or not. The window manager's
// state is awaited, never a time. The test starts each window manager on its display in turn, with trayer as the
// tray host where the window manager has none, and stops them afterwards.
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
        QVERIFY(m_wm->showWorkspace(1));
        QWidget control;
        control.setWindowTitle(QStringLiteral("control"));
        control.setGeometry(QRect(avail().topLeft() + QPoint(900, 600), QSize(200, 150)));
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QVERIFY(windowManagerCaughtUp());
        // A click in it: the user's latest doing is there, which a window manager's focus-stealing prevention weighs.
        QVERIFY(pointerTo(control.geometry().center()));
        QVERIFY(xdotool({"click", "1"}));
        const auto view = [&] { return workspaceView(w->winId(), control.winId()); };
        // Left behind: the window manager shows it on the first workspace only (a dock may be on every one).
        const WorkspaceView away = view();
        QVERIFY2(away.current == 1 && away.controlViewable && (docked || (!away.viewable && away.desktop == 0)),
                 describe(away));

        if (way == QLatin1String("hotkey")) {
            QVERIFY(xdotool({"key", "ctrl+alt+g"}));
        } else if (way == QLatin1String("tray icon")) {
            const QRect icon = w->tray()->icon()->geometry();
            QVERIFY2(icon.isValid(), "the tray icon has no place on the screen");
            QVERIFY(pointerTo(icon.center()));
            QVERIFY(xdotool({"click", "1"}));
        } else {
            // The program started again (as from a menu): it finds this panel running, wakes it and ends.
            QDir(panelDataDir() + QStringLiteral("/logs")).removeRecursively();
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(QStringLiteral(KTR_PANEL_EXE), {});
            QVERIFY(second.waitForStarted(10000));
            // This panel answers the wake from its event loop, which keeps turning while the start runs. The time
            // is a bound, not a wait: a start on a busy machine can take many seconds.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
            QCOMPARE(second.exitCode(), 0);
        }
        // Shown there and focused, whole at its own size: out of its edge, not a strip. Out of docking, the window
        // manager takes it on anew, and it is so again after that.
        const auto summoned = [&] {
            const WorkspaceView v = view();
            return v.onTheUsersWorkspace() && v.active && v.geometry.size() == own && avail().contains(v.geometry);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(summoned(), describe(view()), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QTRY_VERIFY2_WITH_TIMEOUT(summoned(), describe(view()), kServerBoundMs);
        // The toolkit too, once it has heard of the window manager's new state for it: left on another workspace, the
        // window was iconic there (metacity and openbox say so), which it reads from its own connection, after the
        // server shows the window again.
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible() && !w->isMinimized(), kServerBoundMs);
        // And it stays there once the window manager has dealt with all the program asked (the probe that shows it
        // takes the focus).
        QVERIFY(windowManagerCaughtUp());
        QVERIFY2(view().onTheUsersWorkspace(), describe(view()));
    }
};

KTR_TEST_MAIN(TestSummonWorkspaceX11)
#include "tst_summonworkspacex11.moc"
