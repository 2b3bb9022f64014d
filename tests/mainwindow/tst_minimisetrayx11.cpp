// Minimising to the tray under real window managers, as the server sees it: the panel minimised from its title
// bar, from the lock screen or by the window manager's own iconify is unmapped (withdrawn or iconic) and takes
// no click where it was; the tray icon, the summon hotkey and a second start of the program (a process of its
// own, which wakes this panel through the sockets the program opens for other starts) bring it back mapped and
// managed, once, where it was and as large as it was; a window the user made float under i3 (tiling, as i3 is
// by default) stays floating. A docked panel sent to the tray comes back the same way whichever way brings it;
// one sent there while the window manager takes it on anew after its dock stays there. A workspace switched
// away is no minimise: the panel is back with its workspace. The test starts each window manager on its display
// in turn, with trayer as the tray host where the window manager has none, and stops them afterwards.
#include "app/qmain.h"
#include "dockdragx11.h"
#include "lock/lockcontroller.h"
#include "lock/passwordhash.h"
#include "lock/uilockoverlay.h"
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
#include "ui/uibtn.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

using namespace ktr::test;

namespace {

using ktr::platform::x11inspect::Connection;

// The 32-bit values of a property (empty when it is not there).
QList<quint32> values(quint32 window, const char* property)
{
    return Connection::application().values(window, property);
}

quint32 rootWindow()
{
    return Connection::application().root();
}

// What the server and the window manager say of a top-level window, as xwininfo and xprop show it.
struct ServerView
{
    bool viewable = false; // xwininfo's "Map State: IsViewable"
    int wmState = 0;       // WM_STATE: 0 withdrawn (or none), 1 normal, 3 iconic
    bool listed = false;   // among the window manager's clients (_NET_CLIENT_LIST): a taskbar shows it
    QRect geometry;        // in root coordinates
    bool above = false;    // _NET_WM_STATE holds _NET_WM_STATE_ABOVE: kept above ordinary windows
};

ServerView serverView(WId id)
{
    const Connection c = Connection::application();
    const auto win = quint32(id);
    ServerView v;
    v.viewable = c.isViewable(win);
    const QList<quint32> state = values(win, "WM_STATE");
    v.wmState = state.isEmpty() ? 0 : int(state.first());
    v.listed = values(rootWindow(), "_NET_CLIENT_LIST").contains(win);
    v.geometry = c.geometry(win).value_or(QRect());
    v.above = c.values(win, "_NET_WM_STATE", "ATOM").contains(c.atom("_NET_WM_STATE_ABOVE"));
    return v;
}

QByteArray describe(const ServerView& v)
{
    return QStringLiteral("viewable %1, WM_STATE %2, listed %3, geometry %4,%5 %6x%7, above %8")
        .arg(v.viewable)
        .arg(v.wmState)
        .arg(v.listed)
        .arg(v.geometry.x())
        .arg(v.geometry.y())
        .arg(v.geometry.width())
        .arg(v.geometry.height())
        .arg(v.above)
        .toUtf8();
}

bool clickAt(const QPoint& p)
{
    return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}) && xdotool({"click", "1"});
}

// Counts the presses that reach a window or its children.
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window)
            ++presses;
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

class TestMinimiseTrayX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;
    Trayer m_trayer;
    // Held as the running panel holds it, so a second start of the program hands over to this process.
    ktr::platform::SingleInstanceLock& m_instanceLock = qmain::singleInstanceLock();

    // The window manager the row names with a tray host, started once for its rows. i3 as it comes: tiling every
    // window, so a panel that forgot it was floated comes back tiled.
    void useWindowManager(const QString& wm)
    {
        if (m_wm && m_wm->name() == wm)
            return;
        m_trayer.stop();
        QString why;
        const WindowManagerSwitch started = startWindowManager(m_wm, wm, &why, WindowManager::Tiling::Default);
        if (started == WindowManagerSwitch::NotInstalled)
            QSKIP(qPrintable(why));
        QVERIFY2(started == WindowManagerSwitch::Ready, qPrintable(why));
        if (!bringsItsOwnTray(wm))
            QVERIFY(m_trayer.start());
        QTRY_VERIFY_WITH_TIMEOUT(trayHostRuns(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    // The row's window manager with a tray host, and a tray panel (trayPanel) at `topLeft` in `w`, which stays
    // empty when the row ends there (skipped or failed).
    void useTrayPanel(const QString& wm, const QPoint& topLeft, std::unique_ptr<MainWindow>* w)
    {
        useWindowManager(wm);
        if (QTest::currentTestFailed())
            return;
        auto panel = trayPanel(topLeft);
        QVERIFY(panel);
        *w = std::move(panel);
    }

    // A panel with the default settings (closing and minimising go to the tray), woken by other starts, its tray
    // icon embedded, at `topLeft`; under i3 floated by the user first (tiled at first). Null when it never got so.
    std::unique_ptr<MainWindow> trayPanel(const QPoint& topLeft)
    {
        QFile::remove(settingsFile()); // the defaults
        auto w = shownWindow();
        if (!w)
            return nullptr;
        qmain::listenForOtherStarts(*w);
        // The icon takes clicks once the tray host has embedded it (then Qt maps its window).
        if (!QTest::qWaitFor([&] { return w->tray()->usable() && trayIconEmbedded(); }, 10000) ||
            !m_wm->floatLikeTheUser(quint32(w->winId())) || !windowManagerCaughtUp())
            return nullptr;
        // Floated, the window has the size it asked for again once the program has heard of it (under i3 it had the
        // whole screen while tiled).
        const int screenWidth = avail().width();
        if (!QTest::qWaitFor(
                [&] { return w->width() < screenWidth && serverView(w->winId()).geometry == w->geometry(); },
                kServerBoundMs))
            return nullptr;
        if (!placeWindow(w.get(), topLeft))
            return nullptr;
        return w;
    }

    // Docked at the top edge where it was put, hidden there (its strip showing) and then peeked out by the pointer.
    static void dockAtTopAndPeek(MainWindow* w)
    {
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        // The pointer away from the edge first (a row before may have left it there), or the panel comes out
        // again at once.
        QVERIFY(pointerTo(area.center() + QPoint(0, area.height() / 4)));
        QVERIFY(placeWindow(w, QPoint(w->x(), area.top() + 10)));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Top));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        QVERIFY(pointerTo(QPoint(w->x() + w->width() / 2, area.top())));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isRevealed() && !dock->isAnimating(), kServerBoundMs);
    }

    // A normal window to the window manager, as before it docked: not a dock, movable (i3 names no actions;
    // there it floats).
    static QByteArray normalWindowProblem(MainWindow* w, const QString& wm)
    {
        const Connection c = Connection::application();
        const auto id = quint32(w->winId());
        if (c.values(id, "_NET_WM_WINDOW_TYPE", "ATOM").contains(c.atom("_NET_WM_WINDOW_TYPE_DOCK")))
            return "still typed a dock";
        if (wm == QLatin1String("i3"))
            return i3Floating(id) ? QByteArray() : "tiled by i3";
        if (!c.values(id, "_NET_WM_ALLOWED_ACTIONS", "ATOM").contains(c.atom("_NET_WM_ACTION_MOVE")))
            return "the window manager does not move it";
        return {};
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

    void minimisedPanelIsGoneAndComesBackWhole_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("way");  // how it is minimised
        QTest::addColumn<QString>("back"); // how it is brought back
        for (const char* wm : {"openbox", "icewm", "fluxbox", "xfwm4", "metacity", "marco", "i3"}) {
            QTest::addRow("%s, title bar, tray icon", wm) << QString::fromLatin1(wm) << "title bar"
                                                          << "tray icon";
            QTest::addRow("%s, lock screen, hotkey", wm) << QString::fromLatin1(wm) << "lock screen"
                                                         << "hotkey";
            QTest::addRow("%s, window manager, second start", wm) << QString::fromLatin1(wm) << "window manager"
                                                                  << "second start";
        }
    }
    void minimisedPanelIsGoneAndComesBackWhole()
    {
        QFETCH(QString, wm);
        QFETCH(QString, way);
        QFETCH(QString, back);
        std::unique_ptr<MainWindow> w;
        useTrayPanel(wm, avail().topLeft() + QPoint(120, 90), &w);
        if (!w)
            return;
        const ServerView before = serverView(w->winId());
        QVERIFY2(before.viewable && before.wmState == 1 && before.listed, describe(before));
        PressCounter counter(w.get());

        if (way == QLatin1String("title bar")) {
            w->onUiButton(UiBtn::Minimize);
        } else if (way == QLatin1String("lock screen")) {
            w->settings().protectPasswordHash = passwordhash::makePasswordHash(QStringLiteral("pw-1234"), 1);
            w->onUiButton(UiBtn::Lock);
            UiLockOverlay* overlay = w->lockController()->overlay();
            QVERIFY(overlay);
            QTRY_VERIFY(overlay->isVisible() && overlay->minimiseButtonRect().isValid());
            QVERIFY(clickAt(overlay->mapToGlobal(overlay->minimiseButtonRect().center().toPoint())));
        } else {
            QVERIFY(xdotool({"windowminimize", QString::number(w->winId())}));
        }
        QVERIFY(windowManagerCaughtUp());
        if (way == QLatin1String("window manager") && wm == QLatin1String("i3")) {
            // i3 minimises nothing: the panel stays as it was, drawn and managed.
            const ServerView now = serverView(w->winId());
            QVERIFY(w->isVisible() && !w->isMinimized());
            QVERIFY2(now.viewable && now.wmState == 1 && now.geometry == before.geometry, describe(now));
            return;
        }
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(windowManagerCaughtUp());
        const ServerView gone = serverView(w->winId());
        // Gone to the tray: unmapped, and no longer a client the taskbar lists.
        QVERIFY2(!gone.viewable && gone.wmState != 1 && !gone.listed, describe(gone));
        // A double click where an icon was reaches nothing of the panel.
        counter.presses = 0;
        QVERIFY(clickAt(before.geometry.center()));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(counter.presses, 0);

        summonAs(back, w.get());
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(w->isVisible() && !w->isMinimized());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(windowManagerCaughtUp());
        // Whole again, once: mapped, normal, a client, where it was and as large as it was.
        QTRY_VERIFY2(serverView(w->winId()).geometry == before.geometry, describe(serverView(w->winId())));
        const ServerView again = serverView(w->winId());
        QVERIFY2(again.viewable && again.wmState == 1 && again.listed, describe(again));
        if (wm == QLatin1String("i3"))
            QVERIFY(i3Floating(quint32(w->winId())));
        QVERIFY(w->isVisible() && !w->isMinimized());
    }

    // Docked at the top, peeked out and sent to the tray with its title bar's close button: each way back (tray
    // icon, hotkey, a second start) gives it back the same: out of docking, in the middle of the work area at its own
    // size, mapped, a client, a normal window the window manager moves (i3: floating, as the user had it), and, not
    // pinned, no longer kept above others as it was while it peeked out.
    void dockedPanelComesBackTheSameEveryWay_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("back");
        for (const char* wm : {"openbox", "i3", "fluxbox"}) {
            for (const char* back : {"tray icon", "hotkey", "second start"})
                QTest::addRow("%s, %s", wm, back) << QString::fromLatin1(wm) << QString::fromLatin1(back);
        }
    }
    void dockedPanelComesBackTheSameEveryWay()
    {
        QFETCH(QString, wm);
        QFETCH(QString, back);
        std::unique_ptr<MainWindow> w;
        useTrayPanel(wm, avail().topLeft() + QPoint(200, 200), &w);
        if (!w)
            return;
        QTRY_VERIFY(w->windowStateController()->summonHotkey()->isRegistered());
        const QSize own = w->size();
        dockAtTopAndPeek(w.get());
        if (QTest::currentTestFailed())
            return;
        w->onUiButton(UiBtn::Close);
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(windowManagerCaughtUp());
        const ServerView gone = serverView(w->winId());
        QVERIFY2(!gone.viewable && !gone.listed, describe(gone));

        summonAs(back, w.get());
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(w->isVisible() && !w->isMinimized());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(windowManagerCaughtUp());
        EdgeDock* dock = w->windowStateController()->edgeDock();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        QRect middle(QPoint(0, 0), own);
        middle.moveCenter(dock->availableGeometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QTRY_VERIFY2_WITH_TIMEOUT(serverView(w->winId()).geometry == middle, describe(serverView(w->winId())),
                                  kServerBoundMs);
        const ServerView again = serverView(w->winId());
        QVERIFY2(again.viewable && again.wmState == 1 && again.listed, describe(again));
        QTRY_VERIFY2_WITH_TIMEOUT(normalWindowProblem(w.get(), wm).isEmpty(), normalWindowProblem(w.get(), wm),
                                  kServerBoundMs);
        // Whatever the way back and the window manager made of its requests meanwhile: once the window manager has
        // dealt with all of them, the panel the user did not pin is an ordinary window to it.
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(!w->windowStateController()->isPinned());
        const ServerView settled = serverView(w->winId());
        QVERIFY2(!settled.above, describe(settled));
    }

    // Sent to the tray (its close button) while the window manager is busy and the panel, just out of docking, waits
    // to be taken on anew: it stays in the tray when the window manager lets go of it, and comes back from the tray
    // icon a normal window the window manager moves.
    void sentToTheTrayWhileTakenOnAnew()
    {
        std::unique_ptr<MainWindow> w;
        useTrayPanel(QStringLiteral("openbox"), avail().topLeft() + QPoint(200, 200), &w);
        if (!w)
            return;
        dockAtTopAndPeek(w.get());
        if (QTest::currentTestFailed())
            return;
        bool stopped = m_wm->setStopped(true);
        // Going on whatever this row finds: a window manager left stopped would hold up the rows after it.
        const auto goOn = qScopeGuard([&] {
            if (stopped)
                m_wm->setStopped(false);
        });
        QVERIFY(stopped);
        w->restoreWindow(); // the tray menu's "show the panel": out of docking, taken on anew
        QVERIFY(ktr::platform::takingOnAnew(w->windowHandle()));
        // Withdrawn, waiting for the stopped window manager to let go of it.
        QTRY_VERIFY_WITH_TIMEOUT(!Connection::application().isViewable(quint32(w->winId())), kServerBoundMs);
        QVERIFY(ktr::platform::takingOnAnew(w->windowHandle()));
        w->onUiButton(UiBtn::Close);
        QVERIFY(!w->isVisible());
        QVERIFY(m_wm->setStopped(false));
        stopped = false;
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QVERIFY(windowManagerCaughtUp());
        const ServerView gone = serverView(w->winId());
        QVERIFY2(!gone.viewable && !gone.listed && !w->isVisible(), describe(gone));

        summonAs(QStringLiteral("tray icon"), w.get());
        QTRY_VERIFY(w->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY2(serverView(w->winId()).viewable && serverView(w->winId()).listed,
                     describe(serverView(w->winId())));
        QTRY_VERIFY2_WITH_TIMEOUT(normalWindowProblem(w.get(), m_wm->name()).isEmpty(),
                                  normalWindowProblem(w.get(), m_wm->name()), kServerBoundMs);
    }

    // A window manager's iconify of the panel is a minimise of the user's, and goes to the tray, once the window
    // manager names the panel hidden (_NET_WM_STATE_HIDDEN; openbox and metacity do so a moment after they set
    // WM_STATE), not before; one that answers EWMH but does not know that state never names it: its iconify goes to
    // the tray as it comes. Played by the test itself, which writes what such a window manager writes, in that order,
    // so the moment between is certain.
    void iconifyGoesToTheTrayAsTheHiddenStateSays_data()
    {
        QTest::addColumn<bool>("knowsHidden"); // _NET_SUPPORTED names _NET_WM_STATE_HIDDEN beside _NET_WM_STATE
        QTest::newRow("names it hidden a moment after the iconify") << true;
        QTest::newRow("answers EWMH without the hidden state") << false;
    }
    void iconifyGoesToTheTrayAsTheHiddenStateSays()
    {
        QFETCH(bool, knowsHidden);
        m_trayer.stop();
        m_wm.reset();
        QVERIFY(!windowManagerRuns());
        const Connection c = Connection::application();
        const quint32 root = rootWindow();
        // The marks of a window manager that runs, left as they were found.
        const quint32 check = c.createInputOnlyWindow(QRect(-10, -10, 1, 1));
        const QList<quint32> supportedBefore = values(root, "_NET_SUPPORTED");
        const auto cleanUp = qScopeGuard([&] {
            c.deleteProperty(root, "_NET_SUPPORTING_WM_CHECK");
            if (supportedBefore.isEmpty())
                c.deleteProperty(root, "_NET_SUPPORTED");
            else
                c.setValues(root, "_NET_SUPPORTED", "ATOM", supportedBefore);
            c.destroyWindow(check);
            c.sync();
            m_trayer.stop();
        });
        c.setValues(check, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {check});
        c.setValues(root, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {check});
        QList<quint32> supported{c.atom("_NET_WM_STATE")};
        if (knowsHidden)
            supported.append(c.atom("_NET_WM_STATE_HIDDEN"));
        c.setValues(root, "_NET_SUPPORTED", "ATOM", supported);
        QVERIFY(m_trayer.start());
        QTRY_VERIFY_WITH_TIMEOUT(trayHostRuns(), 15000);
        QFile::remove(settingsFile()); // the defaults: minimising goes to the tray
        auto w = shownWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->tray()->usable() && trayIconEmbedded(), 10000);
        const auto id = quint32(w->winId());

        // Iconified: reported as a minimise.
        c.setValues(id, "WM_STATE", "WM_STATE", {3, 0});
        QTRY_VERIFY(w->isMinimized());
        if (knowsHidden) {
            // Whether it goes to the tray is looked at on the next turn of the loop, where it finds no hidden state.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(w->isVisible());
            // Named hidden a moment later: now it is a minimise.
            c.setValues(id, "_NET_WM_STATE", "ATOM", {c.atom("_NET_WM_STATE_HIDDEN")});
        }
        QTRY_VERIFY(!w->isVisible());
    }

    // A workspace switched away iconifies the panel with the other windows on it (fluxbox, openbox), and the
    // panel sent to another workspace is iconified there: neither is a minimise of the user's. The panel is back
    // with its workspace, as the control window beside it is; it never went to the tray.
    void workspaceSwitchIsNoMinimise_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<bool>("sent"); // the panel sent to the other workspace, else that workspace switched to
        for (const char* wm : {"fluxbox", "openbox"}) {
            QTest::addRow("%s, switched away and back", wm) << QString::fromLatin1(wm) << false;
            QTest::addRow("%s, sent to another workspace, followed", wm) << QString::fromLatin1(wm) << true;
        }
    }
    void workspaceSwitchIsNoMinimise()
    {
        QFETCH(QString, wm);
        QFETCH(bool, sent);
        useWindowManager(wm);
        if (QTest::currentTestFailed())
            return;
        const Connection c = Connection::application();
        // Two workspaces at least, whatever a window manager before left on the root.
        c.sendToRoot(rootWindow(), "_NET_NUMBER_OF_DESKTOPS", {2, 0, 0, 0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(values(rootWindow(), "_NET_NUMBER_OF_DESKTOPS").value(0) >= 2, kServerBoundMs);
        const auto toWorkspace = [&c](quint32 n) {
            c.sendToRoot(rootWindow(), "_NET_CURRENT_DESKTOP", {n, 0, 0, 0, 0});
        };
        const auto current = [] { return values(rootWindow(), "_NET_CURRENT_DESKTOP").value(0, 99); };
        // Back on the first workspace whatever the row finds, for the rows after it.
        const auto back = qScopeGuard([&] {
            toWorkspace(0);
            (void)QTest::qWaitFor([&] { return current() == 0; }, kServerBoundMs);
        });
        auto w = trayPanel(avail().topLeft() + QPoint(100, 100));
        QVERIFY(w);
        QWidget control;
        control.setWindowTitle(QStringLiteral("control"));
        control.setGeometry(QRect(w->geometry().topRight() + QPoint(20, 0), QSize(200, 150)));
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QVERIFY(windowManagerCaughtUp());
        const auto panelId = quint32(w->winId());
        const auto controlId = quint32(control.winId());
        const ServerView before = serverView(w->winId());
        QVERIFY2(before.viewable && before.wmState == 1, describe(before));

        if (sent) {
            // As a pager or wmctrl -r asks: the panel to the second workspace; the control stays on the first.
            c.sendToRoot(panelId, "_NET_WM_DESKTOP", {1, 1, 0, 0, 0});
            QTRY_VERIFY_WITH_TIMEOUT(values(panelId, "WM_STATE").value(0) == 3, kServerBoundMs); // iconic
            QVERIFY(windowManagerCaughtUp());
            QVERIFY(c.isViewable(controlId));
            toWorkspace(1);
            QTRY_VERIFY_WITH_TIMEOUT(current() == 1 && !c.isViewable(controlId), kServerBoundMs);
        } else {
            toWorkspace(1);
            QTRY_VERIFY_WITH_TIMEOUT(current() == 1 && !c.isViewable(controlId), kServerBoundMs);
            QVERIFY(windowManagerCaughtUp());
            toWorkspace(0);
            QTRY_VERIFY_WITH_TIMEOUT(current() == 0 && c.isViewable(controlId), kServerBoundMs);
        }
        // Back with its workspace, as the control window is: shown where it was, a client, never hidden.
        QVERIFY(windowManagerCaughtUp());
        QTRY_VERIFY2_WITH_TIMEOUT(serverView(w->winId()).viewable, describe(serverView(w->winId())), kServerBoundMs);
        const ServerView again = serverView(w->winId());
        QVERIFY2(again.wmState == 1 && again.listed && again.geometry == before.geometry, describe(again));
        // The program hears of it after the server shows it: its own view is awaited, and never the tray's.
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible() && !w->isMinimized(), kServerBoundMs);
        if (sent)
            c.sendToRoot(panelId, "_NET_WM_DESKTOP", {0, 1, 0, 0, 0});
    }
};

KTR_TEST_MAIN(TestMinimiseTrayX11)
#include "tst_minimisetrayx11.moc"
