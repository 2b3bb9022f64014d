// Window-manager hints on a real X server. Xvfb runs no window manager, so the hints land in the
// window's _NET_WM_STATE property, where a window manager finds them when it takes the window on.
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "testenv.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

using ktr::platform::setKeepAbove;
using ktr::platform::setSkipTaskbar;
using ktr::platform::windowStateHints;

namespace {

using ktr::platform::x11inspect::Connection;

void setCheck(const Connection& c, quint32 on, quint32 named)
{
    c.setValues(on, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {named});
}

} // namespace

class TestWindowHints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = ktr::test::missingX11())
            QSKIP(why);
    }

    void hintsAreAddedAndRemovedIndependently_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("not yet shown") << false;
        QTest::newRow("shown") << true;
    }
    void hintsAreAddedAndRemovedIndependently()
    {
        QFETCH(bool, shown);
        QWidget w;
        w.resize(200, 100);
        w.winId();
        if (shown) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        }
        const QString above = QStringLiteral("_NET_WM_STATE_ABOVE");
        const QString skip = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
        QVERIFY(setKeepAbove(w.windowHandle(), true));
        QVERIFY(setSkipTaskbar(w.windowHandle(), true));
        QVERIFY(setKeepAbove(w.windowHandle(), true)); // twice is still once
        QStringList hints = windowStateHints(w.windowHandle());
        QCOMPARE(hints.count(above), 1);
        QCOMPARE(hints.count(skip), 1);

        QVERIFY(setKeepAbove(w.windowHandle(), false));
        hints = windowStateHints(w.windowHandle());
        QVERIFY(!hints.contains(above));
        QVERIFY(hints.contains(skip));
        QVERIFY(setSkipTaskbar(w.windowHandle(), false));
        QVERIFY(!windowStateHints(w.windowHandle()).contains(skip));
    }

    // What a window manager leaves on the root when it ends without cleaning up: its check window is gone,
    // or the id now belongs to a window that does not name itself. Nobody answers a _NET_WM_STATE message
    // then, so the hints go into the property itself. A check window that names itself is a window manager
    // that runs: a mapped window's hints are asked of it by message, not written over its head.
    void staleWindowManagerCheckIsNotAWindowManager_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("written"); // the hints land in the window's property
        QTest::newRow("check window gone") << QStringLiteral("gone") << true;
        QTest::newRow("check window names nothing") << QStringLiteral("names nothing") << true;
        QTest::newRow("check window names the root") << QStringLiteral("names the root") << true;
        QTest::newRow("check window names itself") << QStringLiteral("names itself") << false;
    }
    void staleWindowManagerCheckIsNotAWindowManager()
    {
        QFETCH(QString, leftover);
        QFETCH(bool, written);
        if (ktr::test::windowManagerRuns())
            QSKIP("a window manager runs on this display");
        const Connection c = Connection::application();
        const quint32 root = c.root();
        const auto clean = qScopeGuard([&c, root] {
            c.deleteProperty(root, "_NET_SUPPORTING_WM_CHECK");
            c.sync();
        });
        const QRect offScreen(-10, -10, 1, 1);
        quint32 check = 0;
        if (leftover == QLatin1String("gone")) {
            // A window manager of its own connection, ended: the server destroys its windows, the root keeps
            // the property.
            const Connection wm = Connection::open(qgetenv("DISPLAY"));
            QVERIFY(wm.isValid());
            check = wm.createInputOnlyWindow(offScreen);
            setCheck(wm, check, check);
            setCheck(wm, wm.root(), check);
            wm.sync();
        } else {
            check = c.createInputOnlyWindow(offScreen);
            if (leftover == QLatin1String("names itself"))
                setCheck(c, check, check);
            else if (leftover == QLatin1String("names the root"))
                setCheck(c, check, root);
            setCheck(c, root, check);
        }
        const auto destroy = qScopeGuard([&c, check, leftover] {
            if (leftover != QLatin1String("gone"))
                c.destroyWindow(check);
        });
        c.sync();

        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(setKeepAbove(w.windowHandle(), true));
        QVERIFY(setSkipTaskbar(w.windowHandle(), true));
        const QStringList hints = windowStateHints(w.windowHandle());
        QCOMPARE(hints.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), written);
        QCOMPARE(hints.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), written);
    }

    // A window manager that runs and maps the window just after the program wrote a state into its property (the
    // window was not mapped yet) reads it there. One that does not support the state (i3 and the keep-above) ignores
    // the message that turns it off later, and never takes the entry out itself: the program does, and leaves the
    // window manager's own entries as they are. One that supports the state, or names nothing it supports, keeps the
    // property itself and is only asked.
    void stateTheWindowManagerIgnoresLeavesTheProperty_data()
    {
        QTest::addColumn<QByteArrayList>("supported"); // the root's _NET_SUPPORTED; none when empty
        QTest::addColumn<bool>("takenOut");
        QTest::newRow("supported without the state")
            << QByteArrayList{"_NET_WM_STATE", "_NET_WM_STATE_FOCUSED"} << true;
        QTest::newRow("supported with the state")
            << QByteArrayList{"_NET_WM_STATE", "_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_ABOVE"} << false;
        QTest::newRow("nothing named supported") << QByteArrayList{} << false;
    }
    void stateTheWindowManagerIgnoresLeavesTheProperty()
    {
        QFETCH(QByteArrayList, supported);
        QFETCH(bool, takenOut);
        if (ktr::test::windowManagerRuns())
            QSKIP("a window manager runs on this display");
        const Connection c = Connection::application();
        const quint32 root = c.root();
        // A window manager that runs, as far as its marks on the root tell.
        const quint32 check = c.createInputOnlyWindow(QRect(-10, -10, 1, 1));
        const auto clean = qScopeGuard([&c, root, check] {
            c.deleteProperty(root, "_NET_SUPPORTING_WM_CHECK");
            c.deleteProperty(root, "_NET_SUPPORTED");
            c.destroyWindow(check);
            c.sync();
        });
        setCheck(c, check, check);
        setCheck(c, root, check);
        QList<quint32> atoms;
        for (const QByteArray& name : supported)
            atoms.append(c.atom(name));
        if (atoms.isEmpty())
            c.deleteProperty(root, "_NET_SUPPORTED");
        else
            c.setValues(root, "_NET_SUPPORTED", "ATOM", atoms);

        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto id = quint32(w.winId());
        // Mapped, with the entry the program wrote before the map beside the window manager's own.
        c.setValues(id, "_NET_WM_STATE", "ATOM", {c.atom("_NET_WM_STATE_ABOVE"), c.atom("_NET_WM_STATE_FOCUSED")});
        c.sync();
        QVERIFY(c.isViewable(id));

        QVERIFY(setKeepAbove(w.windowHandle(), false));
        const QStringList hints = windowStateHints(w.windowHandle());
        QCOMPARE(hints.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), !takenOut);
        QVERIFY(hints.contains(QStringLiteral("_NET_WM_STATE_FOCUSED")));
    }

    void noWindowChangesNothing()
    {
        QVERIFY(!setKeepAbove(nullptr, true));
        QVERIFY(windowStateHints(nullptr).isEmpty());
    }
};

KTR_TEST_MAIN(TestWindowHints)
#include "tst_windowhints.moc"
