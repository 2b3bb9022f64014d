// The compositing watch on a real X server. Xvfb runs no compositing manager; the test plays one by owning
// "_NET_WM_CM_S0" from a window of a second connection, as xcompmgr or picom do, then gives it up.
#include "platform/compositing.h"
#include "platform/x11inspect.h"
#include "testenv.h"
#include "x11tools.h"

#include <QGuiApplication>
#include <QSignalSpy>

using ktr::platform::CompositingWatch;
using ktr::platform::x11inspect::Connection;

namespace {

// A client of its own that can own the compositing manager's selection.
class FakeCompositor
{
public:
    FakeCompositor() : m_c(Connection::open())
    {
        if (!m_c.isValid())
            return;
        m_window = m_c.createInputOnlyWindow(QRect(0, 0, 1, 1));
        m_selection = "_NET_WM_CM_S" + QByteArray::number(m_c.screenNumber());
        m_ok = m_c.atom(m_selection) != 0;
    }
    bool ok() const { return m_ok; }

    void own(bool on) { m_c.setSelectionOwner(m_selection, on ? m_window : 0); }
    void destroyWindow() { m_c.destroyWindow(m_window); }

private:
    Connection m_c;
    quint32 m_window = 0;
    QByteArray m_selection;
    bool m_ok = false;
};

} // namespace

class TestCompositing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = ktr::test::missingX11())
            QSKIP(why);
    }

    // Owned, released, owned again and then the owner's window gone (a compositor killed): each change is
    // heard once, without asking the server again.
    void followsTheSelectionOwner()
    {
        CompositingWatch& watch = CompositingWatch::instance();
        QVERIFY(watch.isWatching());
        QVERIFY2(!watch.isActive(), "a compositing manager runs on the test display");
        FakeCompositor compositor;
        QVERIFY(compositor.ok());
        QSignalSpy changes(&watch, &CompositingWatch::activeChanged);

        compositor.own(true);
        QVERIFY(changes.wait(5000));
        QCOMPARE(changes.takeFirst().at(0).toBool(), true);
        QVERIFY(watch.isActive());

        compositor.own(false);
        QVERIFY(changes.wait(5000));
        QCOMPARE(changes.takeFirst().at(0).toBool(), false);
        QVERIFY(!watch.isActive());

        compositor.own(true);
        QVERIFY(changes.wait(5000));
        QVERIFY(watch.isActive());
        changes.clear();
        compositor.destroyWindow();
        QVERIFY(changes.wait(5000));
        QCOMPARE(changes.takeFirst().at(0).toBool(), false);
        QVERIFY(!watch.isActive());
        QCOMPARE(changes.count(), 0);
    }
};

KTR_TEST_MAIN(TestCompositing)
#include "tst_compositing.moc"
