// Window-manager hints on a real X server. Xvfb runs no window manager, so the hints land in the
// window's _NET_WM_STATE property, where a window manager finds them when it takes the window on.
#include "platform/windowhints.h"
#include "testenv.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

using ktr::platform::setKeepAbove;
using ktr::platform::setSkipTaskbar;
using ktr::platform::windowStateHints;

namespace {

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_window_t makeWindow(xcb_connection_t* c)
{
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, rootOf(c), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return w;
}

// One round trip: everything sent before it has been done.
void sync(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void setCheck(xcb_connection_t* c, xcb_window_t on, xcb_window_t named)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, on, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1,
                        &named);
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
        xcb_connection_t* c = connection();
        const xcb_window_t root = rootOf(c);
        const auto clean = qScopeGuard([c, root] {
            xcb_delete_property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"));
            sync(c);
        });
        xcb_window_t check = XCB_WINDOW_NONE;
        if (leftover == QLatin1String("gone")) {
            // A window manager of its own connection, ended: the server destroys its windows, the root keeps
            // the property.
            xcb_connection_t* wm = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
            QVERIFY(!xcb_connection_has_error(wm));
            check = makeWindow(wm);
            setCheck(wm, check, check);
            setCheck(wm, rootOf(wm), check);
            sync(wm);
            xcb_disconnect(wm);
        } else {
            check = makeWindow(c);
            if (leftover == QLatin1String("names itself"))
                setCheck(c, check, check);
            else if (leftover == QLatin1String("names the root"))
                setCheck(c, check, root);
            setCheck(c, root, check);
        }
        const auto destroy = qScopeGuard([c, check, leftover] {
            if (leftover != QLatin1String("gone"))
                xcb_destroy_window(c, check);
        });
        sync(c);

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

    void noWindowChangesNothing()
    {
        QVERIFY(!setKeepAbove(nullptr, true));
        QVERIFY(windowStateHints(nullptr).isEmpty());
    }
};

KTR_TEST_MAIN(TestWindowHints)
#include "tst_windowhints.moc"
