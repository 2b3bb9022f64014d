// Window-manager hints on a real X server. Xvfb runs no window manager, so the hints land in the
// window's _NET_WM_STATE property, where a window manager finds them when it takes the window on. Whether i3 tiles a
// window is asked of an i3 the test plays: its marks on the display and its IPC socket.
#include "loopturn.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "testenv.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

using ktr::platform::setKeepAbove;
using ktr::platform::setSkipTaskbar;
using ktr::platform::windowStateHints;
using ktr::platform::WindowTiling;

namespace {

using ktr::platform::x11inspect::Connection;

void setCheck(const Connection& c, quint32 on, quint32 named)
{
    c.setValues(on, "_NET_SUPPORTING_WM_CHECK", "WINDOW", {named});
}

// i3's side of its IPC socket, played on a thread of its own, as i3 is a process of its own: takes one connection,
// reads one message and answers `reply` as it stands, header and all (nothing when `reply` is null). How it answers:
// at once and then keeps the connection until it is finished, late (only once it is let go, as a stopped i3 answers
// once it goes on), or at once and then closes the connection.
class FakeI3Socket
{
public:
    enum class Answers { AtOnce, Late, AndCloses };

    FakeI3Socket(const QString& path, const QByteArray& reply, Answers answers) : m_path(path)
    {
        m_thread.reset(QThread::create([this, reply, answers] {
            QLocalServer server;
            m_listening = server.listen(m_path);
            m_ready.release();
            if (!m_listening || !server.waitForNewConnection(30000))
                return;
            QLocalSocket* socket = server.nextPendingConnection();
            m_connected = true;
            QByteArray request;
            while (request.size() < 14 && socket->waitForReadyRead(30000))
                request += socket->readAll();
            if (request.size() >= 14 && request.startsWith("i3-ipc")) {
                quint32 type = 0;
                std::memcpy(&type, request.constData() + 10, 4);
                m_askedType = type;
            }
            if (answers == Answers::Late)
                m_go.acquire();
            // Written to a client that came (not to the stand-in of one that never did, which has gone again).
            if (!reply.isNull() && socket->state() == QLocalSocket::ConnectedState) {
                socket->write(reply);
                socket->waitForBytesWritten(30000);
            }
            if (answers != Answers::AndCloses)
                m_end.acquire();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~FakeI3Socket() { finish(); }

    bool listening() const { return m_listening; }
    // Lets a late answer go.
    void letGo() { m_go.release(); }
    // Lets the thread end, once a client came; one that never came is stood in for, so its wait ends. Then the type
    // of the message that came is read (4 is GET_TREE, -1 none).
    qint64 finish()
    {
        if (m_thread->isFinished())
            return m_askedType;
        m_go.release();
        m_end.release();
        if (!m_connected) {
            QLocalSocket stand;
            stand.connectToServer(m_path);
            stand.waitForConnected(30000);
            stand.disconnectFromServer();
        }
        m_thread->wait();
        return m_askedType;
    }

    // A reply of i3's: its header (the payload's length and GET_TREE's type, 4) before the payload.
    static QByteArray message(const QByteArray& payload, quint32 length)
    {
        const quint32 header[2] = {length, 4};
        return QByteArray("i3-ipc") + QByteArray(reinterpret_cast<const char*>(header), 8) + payload;
    }

private:
    QString m_path;
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    QSemaphore m_go;
    QSemaphore m_end;
    std::atomic<bool> m_listening = false;
    std::atomic<bool> m_connected = false;
    std::atomic<qint64> m_askedType = -1;
};

} // namespace

Q_DECLARE_METATYPE(FakeI3Socket::Answers)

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

    // Whether i3 tiles the window, as its layout tree says: asked of an i3 that runs (its check window names it), for
    // a window it holds, without waiting for its answer, which comes through the event loop. A tree that can't be
    // read, an answer cut short or one too long to take leaves it unknown. Played by the test: the root's marks of a
    // window manager, a check window named as the row says, and i3's socket answering the row's reply as the row
    // says: at once, late (stopped a while: the event loop goes on meanwhile), or closing the connection after it.
    void tilingAsI3Answers_data()
    {
        QTest::addColumn<QByteArray>("wmName");
        // How the window manager holds the window: "normal" (WM_STATE), "listed" (among its clients, with the WM_STATE
        // withdrawn i3 gives a window of a workspace not shown) or "none".
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QByteArray>("reply"); // `%1` stands for the window's id, `%2` for one beside it
        QTest::addColumn<int>("length");       // the header's payload length; the reply's own when -1
        QTest::addColumn<FakeI3Socket::Answers>("answers");
        QTest::addColumn<int>("tiling");
        // A node of i3's layout tree, and a tree with it on a workspace.
        const auto node = [](const char* window, const char* floating) {
            return QByteArray("{\"id\":3,\"window\":") + window + ",\"floating\":\"" + floating + "\"}";
        };
        const auto tree = [&node](const char* floating, const char* window = "%1") {
            return "{\"id\":1,\"type\":\"root\",\"nodes\":[{\"id\":2,\"type\":\"workspace\",\"nodes\":[" +
                   node(window, floating) + "],\"floating_nodes\":[]}]}";
        };
        const int tiled = int(WindowTiling::Tiled);
        const int notTiled = int(WindowTiling::NotTiled);
        const int unknown = int(WindowTiling::Unknown);
        const FakeI3Socket::Answers atOnce = FakeI3Socket::Answers::AtOnce;
        const FakeI3Socket::Answers late = FakeI3Socket::Answers::Late;
        const FakeI3Socket::Answers closes = FakeI3Socket::Answers::AndCloses;
        QTest::newRow("tiled") << QByteArray("i3") << QByteArray("normal") << tree("auto_off") << -1 << atOnce << tiled;
        QTest::newRow("tiled, answered late")
            << QByteArray("i3") << QByteArray("normal") << tree("auto_off") << -1 << late << tiled;
        QTest::newRow("tiled on a workspace not shown")
            << QByteArray("i3") << QByteArray("listed") << tree("auto_off") << -1 << atOnce << tiled;
        QTest::newRow("tiled again by the user")
            << QByteArray("i3") << QByteArray("normal") << tree("user_off") << -1 << atOnce << tiled;
        QTest::newRow("floated by the user")
            << QByteArray("i3") << QByteArray("normal") << tree("user_on") << -1 << atOnce << notTiled;
        QTest::newRow("floated by the user, answered late")
            << QByteArray("i3") << QByteArray("normal") << tree("user_on") << -1 << late << notTiled;
        QTest::newRow("floated by a rule")
            << QByteArray("i3") << QByteArray("normal") << tree("auto_on") << -1 << atOnce << notTiled;
        QTest::newRow("floating among the floating nodes")
            << QByteArray("i3") << QByteArray("normal")
            << "{\"nodes\":[{\"nodes\":[" + node("%2", "auto_off") +
                   "],\"floating_nodes\":[{\"type\":\"floating_con\",\"floating\":\"user_on\",\"nodes\":[" +
                   node("%1", "user_on") + "]}]}]}"
            << -1 << atOnce << notTiled;
        QTest::newRow("the window beside it tiled")
            << QByteArray("i3") << QByteArray("normal") << tree("auto_off", "%2") << -1 << atOnce << notTiled;
        QTest::newRow("not held by the window manager")
            << QByteArray("i3") << QByteArray("none") << tree("auto_off") << -1 << atOnce << notTiled;
        QTest::newRow("another window manager")
            << QByteArray("i3bar") << QByteArray("normal") << tree("auto_off") << -1 << atOnce << notTiled;
        QTest::newRow("floating state unheard of")
            << QByteArray("i3") << QByteArray("normal") << tree("sideways") << -1 << atOnce << unknown;
        QTest::newRow("no JSON") << QByteArray("i3") << QByteArray("normal")
                                 << QByteArray("{\"nodes\":[{\"window\":%1,") << -1 << atOnce << unknown;
        // The header names more than comes before i3 closes the connection.
        QTest::newRow("cut short") << QByteArray("i3") << QByteArray("normal") << tree("auto_off") << 100000 << closes
                                   << unknown;
        QTest::newRow("longer than is read")
            << QByteArray("i3") << QByteArray("normal") << tree("auto_off") << (16 << 20) + 1 << atOnce << unknown;
        QTest::newRow("no answer") << QByteArray("i3") << QByteArray("normal") << QByteArray() << -1 << closes
                                   << unknown;
    }
    void tilingAsI3Answers()
    {
        QFETCH(QByteArray, wmName);
        QFETCH(QByteArray, held);
        QFETCH(QByteArray, reply);
        QFETCH(int, length);
        QFETCH(FakeI3Socket::Answers, answers);
        QFETCH(int, tiling);
        if (ktr::test::windowManagerRuns())
            QSKIP("a window manager runs on this display");
        const Connection c = Connection::application();
        const quint32 root = c.root();
        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto id = quint32(w.winId());
        const QList<quint32> clientsBefore = c.values(root, "_NET_CLIENT_LIST", "WINDOW");
        const auto unlist =
            qScopeGuard([&c, root, clientsBefore] { c.setValues(root, "_NET_CLIENT_LIST", "WINDOW", clientsBefore); });
        if (held == "normal") {
            c.setValues(id, "WM_STATE", "WM_STATE", {1, 0});
        } else if (held == "listed") {
            c.setValues(id, "WM_STATE", "WM_STATE", {0, 0});
            c.setValues(root, "_NET_CLIENT_LIST", "WINDOW", clientsBefore + QList<quint32>{id});
        }

        const QString path = QDir::tempPath() + QStringLiteral("/i3-ipc");
        QFile::remove(path);
        if (!reply.isNull()) {
            reply.replace("%1", QByteArray::number(id)).replace("%2", QByteArray::number(id + 1));
            reply = FakeI3Socket::message(reply, length < 0 ? quint32(reply.size()) : quint32(length));
        }
        const auto i3 = std::make_unique<FakeI3Socket>(path, reply, answers);
        QVERIFY(i3->listening());
        // The marks of an i3 that runs: a check window that names itself and bears i3's name, the socket's path.
        const quint32 check = c.createInputOnlyWindow(QRect(-10, -10, 1, 1));
        const auto clean = qScopeGuard([&c, root, check] {
            c.deleteProperty(root, "_NET_SUPPORTING_WM_CHECK");
            c.deleteProperty(root, "I3_SOCKET_PATH");
            c.destroyWindow(check);
            c.sync();
        });
        setCheck(c, check, check);
        setCheck(c, root, check);
        c.setText(check, "_NET_WM_NAME", "UTF8_STRING", wmName);
        c.setText(root, "I3_SOCKET_PATH", "UTF8_STRING", QFile::encodeName(path));
        c.sync();

        std::optional<WindowTiling> answer;
        QString error;
        QObject context;
        QElapsedTimer asked;
        asked.start();
        const std::optional<WindowTiling> now =
            ktr::platform::askWindowTiling(w.windowHandle(), &context, [&](WindowTiling tiling, const QString& why) {
                QVERIFY(!answer);
                answer = tiling;
                error = why;
            });
        const qint64 askedMs = asked.elapsed();
        // Asked of i3 (GET_TREE) only where i3 runs and holds the window; otherwise known at once.
        const bool asksI3 = held != "none" && wmName == "i3";
        QCOMPARE(!now, asksI3);
        // Whatever i3 does, the question returns at once (a busy machine may add to it).
        QVERIFY2(askedMs < 100, qPrintable(QString::number(askedMs)));
        if (asksI3) {
            QVERIFY(!answer);
            if (answers == FakeI3Socket::Answers::Late) {
                // While i3 holds its answer, the event loop takes its turns.
                const qint64 longestMs = ktr::test::longestLoopGapMs(300);
                QVERIFY2(longestMs < 100, qPrintable(QString::number(longestMs)));
                QVERIFY(!answer);
                i3->letGo();
            }
            QTRY_VERIFY(answer);
        } else {
            answer = now;
        }
        QCOMPARE(int(*answer), tiling);
        QVERIFY2(error.isEmpty() == (*answer != WindowTiling::Unknown), qPrintable(error));
        QCOMPARE(i3->finish(), asksI3 ? 4 : -1);
    }

    // A panel taken off its edge is withdrawn and mapped again where the window manager left it once it let go. A busy
    // window manager carries out the drag's moves late, one after another, and lets go after the last (300); a report
    // of an earlier one (120) may reach the toolkit after the program asked for the last. Played by the row: the
    // window's frame stands at one of the moves until the window manager lets go, which may happen while the
    // take-on looks, just as it asks.
    void mappedAgainWhereTheWindowManagerLetGo_data()
    {
        QTest::addColumn<QString>("letsGo"); // "no", "before" the take-on looks, or "as asked" whether it has
        QTest::addColumn<int>("toolkitX");
        QTest::addColumn<int>("placedX"); // -1: not mapped again yet
        QTest::newRow("still held") << u"no"_qs << 120 << -1;
        QTest::newRow("let go, the toolkit there") << u"before"_qs << 300 << 300;
        QTest::newRow("let go, the toolkit a pixel off") << u"before"_qs << 299 << -1;
        QTest::newRow("let go, the toolkit at an earlier move") << u"before"_qs << 120 << -1;
        QTest::newRow("lets go as asked, the toolkit there") << u"as asked"_qs << 300 << 300;
        // The frame stood at the earlier move a moment before: that is not where the window is.
        QTest::newRow("lets go as asked, the toolkit at the move the frame stood at") << u"as asked"_qs << 120 << -1;
    }
    void mappedAgainWhereTheWindowManagerLetGo()
    {
        QFETCH(QString, letsGo);
        QFETCH(int, toolkitX);
        QFETCH(int, placedX);
        const QRect frameAt(120, 264, 680, 496);
        const QRect letGoAt(300, 264, 680, 496);
        bool released = letsGo == u"before"_qs;
        const ktr::platform::WithdrawnWindowView view{
            [&] {
                if (letsGo == u"as asked"_qs)
                    released = true;
                return released;
            },
            [&] { return released ? letGoAt : frameAt; },
            [&](const QRect& r) { return r == QRect(QPoint(toolkitX, 264), letGoAt.size()); }};
        const std::optional<QRect> placed = ktr::platform::placeOnceLetGo(view);
        QCOMPARE(placed.has_value(), placedX >= 0);
        if (placed)
            QCOMPARE(*placed, QRect(QPoint(placedX, 264), letGoAt.size()));
    }

    void noWindowChangesNothing()
    {
        QVERIFY(!setKeepAbove(nullptr, true));
        QVERIFY(windowStateHints(nullptr).isEmpty());
    }
};

KTR_TEST_MAIN(TestWindowHints)
#include "tst_windowhints.moc"
