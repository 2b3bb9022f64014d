// The window's state on a plain frameless window: nothing before setup, pinning, the frame hit test that
// follows the orientation, restoring and summoning, docking as the settings say, refitting when a screen
// changes.
#include "mainwindow/edgedock.h"
#include "mainwindow/framedrag.h"
#include "mainwindow/windowstatecontroller.h"
#include "testenv.h"
#include "ui/appsettings.h"

#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QtTest>

namespace {

QRect avail()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

struct Rig
{
    QWidget window;
    QWidget* child; // a button-sized widget in the content
    AppSettings settings;
    bool landscape = true;
    QStringList toasts;
    // Whether i3 tiles the window, played by a test; the platform's answer (no i3 here) when not.
    std::function<std::optional<ktr::platform::WindowTiling>(ktr::platform::TilingAnswered)> askTiling;
    WindowStateController state{{&window, &settings, [this] { return landscape; },
                                 [this](const QString& text, Toast::Kind) { toasts.append(text); },
                                 [this](QWindow* handle, QObject* context, ktr::platform::TilingAnswered answered) {
                                     return askTiling
                                                ? askTiling(std::move(answered))
                                                : ktr::platform::askWindowTiling(handle, context, std::move(answered));
                                 }}};

    Rig() : child(new QWidget(&window))
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.resize(680, 496);
        child->setGeometry(100, 100, 50, 50);
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

Q_DECLARE_METATYPE(FrameHit)

class TestWindowStateController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The window connects screen changes before the dock exists: until setup they change nothing.
    void beforeSetupNothingIsDocked()
    {
        Rig rig;
        QVERIFY(rig.show());
        QVERIFY(!rig.state.edgeDock());
        QVERIFY(!rig.state.frameDrag());
        QVERIFY(!rig.state.summonHotkey());
        QSignalSpy fitted(&rig.state, &WindowStateController::screenFitted);
        rig.window.move(avail().right() + 500, avail().top());
        rig.state.fitToScreen();
        rig.state.applyDockSettings();
        rig.state.snapToDockEdge();
        QCOMPARE(fitted.size(), 0);
        QCOMPARE(rig.window.x(), avail().right() + 500);
        QVERIFY(!rig.state.dockRevealedAndSummoned());
        QVERIFY(!rig.state.startFrameDrag(rig.window.mapToGlobal(QPoint(2, 2)), false));
    }

    void pinning()
    {
        Rig rig;
        QVERIFY(rig.show());
        QSignalSpy changed(&rig.state, &WindowStateController::pinnedChanged);
        QVERIFY(!rig.state.isPinned());
        rig.state.setPinned(true);
        QVERIFY(rig.state.isPinned());
        rig.state.restoreWindow(); // a restore keeps the pin
        QVERIFY(rig.state.isPinned());
        rig.state.setPinned(false);
        QVERIFY(!rig.state.isPinned());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
    }

    // Points from the top left; negative ones count from the right or bottom.
    void frameHit_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<FrameHit>("hit");
        QTest::newRow("landscape right edge") << true << QPoint(-2, 200) << FrameHit::Right;
        QTest::newRow("portrait right edge") << false << QPoint(-2, 200) << FrameHit::Client;
        QTest::newRow("landscape top left") << true << QPoint(3, 3) << FrameHit::TopLeft;
        QTest::newRow("portrait top left") << false << QPoint(3, 3) << FrameHit::Top;
        QTest::newRow("free title strip") << true << QPoint(300, 12) << FrameHit::Caption;
        QTest::newRow("child in the content") << true << QPoint(120, 120) << FrameHit::Client;
        QTest::newRow("beside the child") << true << QPoint(160, 120) << FrameHit::Client;
    }
    void frameHit()
    {
        QFETCH(bool, landscape);
        QFETCH(QPoint, at);
        QFETCH(FrameHit, hit);
        Rig rig;
        rig.landscape = landscape;
        const QPoint p(at.x() < 0 ? rig.window.width() + at.x() : at.x(),
                       at.y() < 0 ? rig.window.height() + at.y() : at.y());
        QCOMPARE(rig.state.frameHitAt(p), hit);
    }

    // Both bring the window back where it was and as large as it was; a window out of an edge or not within a
    // screen comes to the middle instead.
    void restoreAndSummon_data()
    {
        QTest::addColumn<bool>("summon");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("where"); // "on screen", "one pixel off", "docked"
        QTest::addColumn<bool>("centred");
        QTest::newRow("restore hidden") << false << true << "on screen" << false;
        QTest::newRow("restore minimised") << false << false << "on screen" << false;
        QTest::newRow("restore hidden while minimised") << false << true << "minimised first" << false;
        QTest::newRow("summon hidden") << true << true << "on screen" << false;
        QTest::newRow("summon minimised") << true << false << "on screen" << false;
        QTest::newRow("restore hidden, one pixel off the screen") << false << true << "one pixel off" << true;
        QTest::newRow("restore hidden, docked") << false << true << "docked" << true;
    }
    void restoreAndSummon()
    {
        QFETCH(bool, summon);
        QFETCH(bool, hidden);
        QFETCH(QString, where);
        QFETCH(bool, centred);
        Rig rig;
        rig.settings.edgeSnap = where == QLatin1String("docked");
        rig.state.setup();
        rig.state.applyDockSettings();
        QVERIFY(rig.show());
        // Flush with the left of the work area: one pixel further and it leaves it.
        const QPoint away = avail().topLeft() + QPoint(where == QLatin1String("one pixel off") ? -1 : 0, 60);
        rig.window.move(away);
        if (where == QLatin1String("docked")) {
            rig.window.move(avail().left() + 60, avail().top() + 5);
            Q_EMIT rig.state.frameDrag()->sizeMoveFinished();
            QCOMPARE(rig.state.edgeDock()->dockEdge(), int(EdgeDock::Top));
            QTRY_VERIFY(!rig.state.edgeDock()->isAnimating());
        }
        if (!hidden || where == QLatin1String("minimised first"))
            rig.window.showMinimized();
        if (hidden)
            rig.window.hide();
        if (summon)
            rig.state.summonWindow();
        else
            rig.state.restoreWindow();
        QVERIFY(rig.window.isVisible());
        QVERIFY(!rig.window.isMinimized());
        QTRY_VERIFY(!rig.state.edgeDock()->isAnimating());
        if (centred)
            QCOMPARE(rig.window.geometry().center(), avail().center());
        else
            QCOMPARE(rig.window.pos(), away);
        QCOMPARE(rig.window.size(), QSize(680, 496));
    }

    // Docking is decided where the drag let the window go, though the window's geometry may still be a step
    // behind (a busy machine's late report); the window's own place when the end gives none.
    void decidedWhereTheDragLetGo_data()
    {
        QTest::addColumn<QPoint>("windowAt"); // from the work area's corner
        QTest::addColumn<QRect>("letGo");     // likewise; not valid: none given
        QTest::addColumn<int>("edge");
        const QSize size(680, 496);
        QTest::newRow("let go at the top, the window a step behind")
            << QPoint(60, 300) << QRect(QPoint(60, 5), size) << int(EdgeDock::Top);
        QTest::newRow("let go in the middle, the window a step behind at the top")
            << QPoint(60, 5) << QRect(QPoint(60, 300), size) << 0;
        QTest::newRow("no place given, the window at the top") << QPoint(60, 5) << QRect() << int(EdgeDock::Top);
    }
    void decidedWhereTheDragLetGo()
    {
        QFETCH(QPoint, windowAt);
        QFETCH(QRect, letGo);
        QFETCH(int, edge);
        Rig rig;
        rig.settings.edgeSnap = true;
        rig.state.setup();
        rig.state.applyDockSettings();
        QVERIFY(rig.show());
        rig.window.move(avail().topLeft() + windowAt);
        Q_EMIT rig.state.frameDrag()->sizeMoveFinished(
            letGo.translated(letGo.isValid() ? avail().topLeft() : QPoint()));
        QCOMPARE(rig.state.edgeDock()->dockEdge(), edge);
    }

    // A move that ends at the top edge docks the window; a summon brings it out, the close button's path
    // sends it back; docking switched off undocks it.
    void dockingFollowsTheSettings()
    {
        Rig rig;
        rig.settings.edgeSnap = true;
        rig.state.setup();
        rig.state.applyDockSettings();
        QVERIFY(rig.show());
        EdgeDock* dock = rig.state.edgeDock();
        rig.window.move(avail().left() + 60, avail().top() + 5);
        Q_EMIT rig.state.frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Top));
        QVERIFY(!rig.state.dockRevealedAndSummoned());
        rig.state.summonWindow();
        QVERIFY(rig.state.dockRevealedAndSummoned());
        rig.state.snapToDockEdge();
        QVERIFY(!rig.state.dockRevealedAndSummoned());
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Top));

        rig.settings.edgeSnap = false;
        rig.state.applyDockSettings();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        rig.window.move(avail().left() + 60, avail().top() + 5);
        Q_EMIT rig.state.frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
    }

    // A press on the caption while the dock still slides the window (into its edge here) takes it over: the
    // slide ends where the window is, so it does not pull the window from under the pointer during the drag.
    void aDragTakesTheWindowFromTheDock()
    {
        Rig rig;
        rig.settings.edgeSnap = true;
        rig.state.setup();
        rig.state.applyDockSettings();
        QVERIFY(rig.show());
        EdgeDock* dock = rig.state.edgeDock();
        rig.window.move(avail().left() + 60, avail().top() + 5);
        Q_EMIT rig.state.frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Top));
        QVERIFY(dock->isAnimating());

        const QPoint caption(300, 15);
        QTest::mousePress(&rig.window, Qt::LeftButton, {}, caption);
        const QRect pressedAt = rig.window.geometry();
        QVERIFY(rig.state.startFrameDrag(rig.window.mapToGlobal(caption), false));
        QVERIFY(!dock->isAnimating());
        QCOMPARE(rig.window.geometry(), pressedAt);
        QTest::mouseRelease(&rig.window, Qt::LeftButton, {}, caption);
        QTRY_VERIFY(!rig.state.frameDrag()->isWatching());
    }

    // A screen's work area changing brings a window lying outside it back, and tells the owner once.
    void aScreenChangeRefitsTheWindow()
    {
        Rig rig;
        rig.state.setup();
        QVERIFY(rig.show());
        QSignalSpy fitted(&rig.state, &WindowStateController::screenFitted);
        rig.window.move(avail().right() + 500, avail().bottom() + 500);
        QScreen* screen = QGuiApplication::primaryScreen();
        Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
        QVERIFY(avail().contains(rig.window.geometry()));
        QCOMPARE(fitted.size(), 1);
    }

    // Whether i3 tiles the window is asked as its size changes, without waiting: until the answer to the newest
    // question has come, the new size is not taken for the window's own. One question is out at a time: one asked
    // for an older size, or before the window was hidden, is answered for nothing, and the window as it is then is
    // asked of again (a hidden one not). Played by the test: the questions as they go out, answered in the row's
    // order ("answer N floating|tiled|unknown" answers the Nth).
    void ownSizeOnceI3Answers_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QSize>("own");
        QTest::addColumn<int>("asked");
        const QSize before(680, 496);
        const QSize first(700, 500);
        const QSize second(720, 520);
        QTest::newRow("not answered yet") << QStringList{"resize 700x500"} << before << 1;
        QTest::newRow("floating") << QStringList{"resize 700x500", "answer 1 floating"} << first << 1;
        QTest::newRow("tiled") << QStringList{"resize 700x500", "answer 1 tiled"} << before << 1;
        QTest::newRow("can't be told") << QStringList{"resize 700x500", "answer 1 unknown"} << before << 1;
        QTest::newRow("floating, then tiled")
            << QStringList{"resize 700x500", "answer 1 floating", "resize 720x520", "answer 2 tiled"} << first << 2;
        QTest::newRow("resized again before the answer")
            << QStringList{"resize 700x500", "resize 720x520", "answer 1 floating"} << before << 2;
        QTest::newRow("resized again before the answer, the newest answered")
            << QStringList{"resize 700x500", "resize 720x520", "answer 1 floating", "answer 2 floating"} << second << 2;
        QTest::newRow("hidden before the answer")
            << QStringList{"resize 700x500", "hide", "answer 1 floating"} << before << 1;
        QTest::newRow("hidden and shown again before the answer")
            << QStringList{"resize 700x500", "hide", "show", "answer 1 floating", "answer 2 floating"} << first << 2;
    }
    void ownSizeOnceI3Answers()
    {
        QFETCH(QStringList, steps);
        QFETCH(QSize, own);
        QFETCH(int, asked);
        Rig rig;
        QList<ktr::platform::TilingAnswered> questions;
        rig.askTiling = [&questions](ktr::platform::TilingAnswered answered) {
            questions.append(std::move(answered));
            return std::optional<ktr::platform::WindowTiling>();
        };
        rig.state.setup();
        QVERIFY(rig.show());
        QCOMPARE(rig.state.edgeDock()->windowSize(), QSize(680, 496));
        const QMap<QString, ktr::platform::WindowTiling> answers = {
            {u"floating"_qs, ktr::platform::WindowTiling::NotTiled},
            {u"tiled"_qs, ktr::platform::WindowTiling::Tiled},
            {u"unknown"_qs, ktr::platform::WindowTiling::Unknown}};
        for (const QString& step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.at(0) == QLatin1String("resize")) {
                const QStringList wh = words.at(1).split(QLatin1Char('x'));
                rig.window.resize(wh.at(0).toInt(), wh.at(1).toInt());
            } else if (step == QLatin1String("hide")) {
                rig.window.hide();
            } else if (step == QLatin1String("show")) {
                QVERIFY(rig.show());
            } else {
                const int n = words.at(1).toInt();
                QVERIFY2(n <= questions.size(), qPrintable(step));
                questions.at(n - 1)(answers.value(words.at(2)), QStringLiteral("as the test plays it"));
            }
        }
        QCOMPARE(questions.size(), asked);
        QCOMPARE(rig.state.edgeDock()->windowSize(), own);
    }
};

KTR_TEST_MAIN(TestWindowStateController)
#include "tst_windowstatecontroller.moc"
