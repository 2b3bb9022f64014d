// The size the panel keeps as its own under i3's tiling, as the next start shows it under a floating window manager.
// i3 tiles a window it takes on (the whole screen for one window) and says nothing of it in _NET_WM_STATE: a run that
// ends tiled saves no tile as the panel's size, so the next start under openbox opens at the size the user had (the
// first start's on a fresh home), also when the tiled panel went to the tray before the quit. A size the user gave
// the panel while i3 floated it is the user's, and kept, also when i3 tiles the panel after it; i3 is asked without the
// GUI thread waiting for it, also while i3 is stopped. The test starts i3 (tiling, as it comes) and openbox on its
// display in turn and stops them afterwards.
#include "dockdragx11.h"
#include "loopturn.h"
#include "mainwindow/mainwindow.h"
#include "platform/x11inspect.h"
#include "testenv.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest/QtTest>

#include <memory>

using namespace ktr::test;

namespace {

// The size the settings file holds for the next start; invalid when it holds none.
QSize savedSize()
{
    const QJsonArray geometry = readObject(settingsFile()).value(QLatin1String("geometry")).toArray();
    return geometry.size() == 2 ? QSize(geometry.at(0).toInt(), geometry.at(1).toInt()) : QSize();
}

QByteArray describe(const QSize& size)
{
    return QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
}

} // namespace

class TestTiledSizeX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;

    // Under i3: the panel floats (as the user makes it) and the toolkit has the size i3 gave it.
    bool floated(MainWindow* w)
    {
        const auto id = quint32(w->winId());
        return m_wm->floatLikeTheUser(id) &&
               QTest::qWaitFor([&] { return i3Floating(id) && serverGeometry(w->winId()) == w->geometry(); },
                               kServerBoundMs);
    }

    // Under i3: the panel is tiled (over more of the screen than any size of its own) and the toolkit knows it.
    static bool tiled(MainWindow* w)
    {
        const auto id = quint32(w->winId());
        return QTest::qWaitFor(
            [&] { return !i3Floating(id) && w->width() > 1000 && serverGeometry(w->winId()) == w->geometry(); },
            kServerBoundMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11())
            QSKIP(why);
        if (windowManagerRuns())
            QSKIP("another window manager already runs on this display");
    }

    void cleanupTestCase()
    {
        m_wm.reset();
        QVERIFY(!windowManagerRuns());
    }

    // A fresh home's first start under i3, which tiles the panel; what the user does then (float it, resize it
    // floating, tile it again, send it to the tray); the quit's save. The next start under openbox opens at `next`.
    void nextStartHasTheUsersSize_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QSize>("next");
        QTest::newRow("tiled at the quit") << QStringList{} << QSize(680, 496);
        QTest::newRow("tiled, in the tray at the quit") << QStringList{"to the tray"} << QSize(680, 496);
        QTest::newRow("floated and resized") << QStringList{"float", "resize"} << QSize(820, 610);
        QTest::newRow("resized floating, then tiled") << QStringList{"float", "resize", "tile"} << QSize(820, 610);
        QTest::newRow("resized floating, then tiled, in the tray at the quit")
            << QStringList{"float", "resize", "tile", "to the tray"} << QSize(820, 610);
    }
    void nextStartHasTheUsersSize()
    {
        QFETCH(QStringList, steps);
        QFETCH(QSize, next);
        if (!useWindowManager(m_wm, QStringLiteral("i3"), WindowManager::Tiling::Default))
            return;
        QFile::remove(settingsFile()); // a fresh home
        {
            auto w = shownWindow();
            QVERIFY(w);
            QVERIFY2(tiled(w.get()), describe(w->size()));
            for (const QString& step : steps) {
                const auto id = quint32(w->winId());
                if (step == QLatin1String("float")) {
                    QVERIFY(floated(w.get()));
                } else if (step == QLatin1String("resize")) {
                    // As the user's drag with the floating modifier ends: i3 gives the floating window that size.
                    QVERIFY(m_wm->i3Command(id, QStringLiteral("resize set 820 px 610 px")));
                    QTRY_VERIFY2_WITH_TIMEOUT(w->size() == QSize(820, 610) &&
                                                  serverGeometry(w->winId()) == w->geometry(),
                                              describe(w->size()), kServerBoundMs);
                    // The panel's own once i3 has said it floats the panel, which it is asked without waiting for:
                    // a moment later, as a user's next step comes.
                    QTRY_COMPARE_WITH_TIMEOUT(w->ownWindowSize(), QSize(820, 610), kServerBoundMs);
                } else if (step == QLatin1String("tile")) {
                    QVERIFY(m_wm->i3Command(id, QStringLiteral("floating disable")));
                    QVERIFY2(tiled(w.get()), describe(w->size()));
                } else {
                    w->hide(); // what the tray's close does to the window
                    QTRY_VERIFY(!ktr::platform::x11inspect::Connection::application().isViewable(id));
                }
            }
            QVERIFY(w->saveSettings()); // what the quit saves
            QCOMPARE(savedSize(), next);
        }
        if (!useWindowManager(m_wm, QStringLiteral("openbox")))
            return;
        auto again = shownWindow();
        QVERIFY(again);
        QVERIFY(windowManagerCaughtUp());
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(again->winId()).size(), next, kServerBoundMs);
    }

    // i3 stopped a while (a machine too busy to run it) as the floating panel's size changes: the GUI thread does not
    // wait for i3. The resize returns at once and the event loop goes on taking its turns; the new size is not taken
    // for the panel's own while i3 has not said whether it tiles the panel, and once i3 goes on and says it floats
    // the panel, it is.
    void stoppedI3HoldsNoResize()
    {
        if (!useWindowManager(m_wm, QStringLiteral("i3"), WindowManager::Tiling::Default))
            return;
        QFile::remove(settingsFile());
        auto w = shownWindow();
        QVERIFY(w);
        QVERIFY2(tiled(w.get()), describe(w->size()));
        QVERIFY(floated(w.get()));
        // Resized floating, by i3 as the user's drag with the floating modifier ends: that size is the panel's own once
        // i3 has said it floats the panel, and no question is out to i3 then.
        const QSize own(700, 520);
        QVERIFY(m_wm->i3Command(quint32(w->winId()), QStringLiteral("resize set 700 px 520 px")));
        QTRY_VERIFY2_WITH_TIMEOUT(w->size() == own && w->ownWindowSize() == own, describe(w->ownWindowSize()),
                                  kServerBoundMs);
        const QSize resized(820, 610);

        QVERIFY(m_wm->setStopped(true));
        auto goOn = qScopeGuard([this] { m_wm->setStopped(false); });
        QElapsedTimer clock;
        clock.start();
        w->resize(resized); // as a drag of the panel's border ends
        const qint64 resizeMs = clock.elapsed();
        const qint64 longestGapMs = longestLoopGapMs(500);
        QVERIFY2(resizeMs < 50, QByteArray::number(resizeMs));
        QVERIFY2(longestGapMs < 50, QByteArray::number(longestGapMs));
        // Not the panel's own before i3 has answered: the quit's save keeps the size it had.
        QCOMPARE(w->ownWindowSize(), own);
        QVERIFY(w->saveSettings());
        QCOMPARE(savedSize(), own);

        QVERIFY(m_wm->setStopped(false));
        goOn.dismiss();
        QTRY_COMPARE_WITH_TIMEOUT(w->ownWindowSize(), resized, kServerBoundMs);
        QVERIFY(w->saveSettings());
        QCOMPARE(savedSize(), resized);
        QCOMPARE(w->size(), resized);
    }
};

KTR_TEST_MAIN(TestTiledSizeX11)
#include "tst_tiledsizex11.moc"
