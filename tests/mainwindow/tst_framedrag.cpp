#include "mainwindow/framedrag.h"
#include "platform/pointerstate.h"
#include "testenv.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

namespace {

class FakePointer final : public ktr::platform::PointerState
{
public:
    ktr::platform::PointerSnapshot state;
    mutable int queries = 0;
    ktr::platform::PointerSnapshot query() const override
    {
        ++queries;
        return state;
    }
};

} // namespace

Q_DECLARE_METATYPE(FrameHit)

class TestFrameDrag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A 600 x 400 window; the title strip is the top 29 rows.
    void hitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("child");
        QTest::addColumn<FrameHit>("expected");
        const QList<std::tuple<const char*, QPoint, bool, FrameHit, FrameHit>> rows = {
            // name, point, child, landscape result, portrait result
            {"top left corner", {3, 3}, false, FrameHit::TopLeft, FrameHit::Top},
            {"corner limit", {6, 6}, false, FrameHit::TopLeft, FrameHit::Top},
            {"top right corner", {594, 6}, false, FrameHit::TopRight, FrameHit::Top},
            {"bottom left corner", {6, 394}, false, FrameHit::BottomLeft, FrameHit::Bottom},
            {"bottom right corner", {599, 399}, false, FrameHit::BottomRight, FrameHit::Bottom},
            {"left border", {6, 200}, false, FrameHit::Left, FrameHit::Client},
            {"left border over a child", {0, 15}, true, FrameHit::Left, FrameHit::Client},
            {"past the left border", {7, 200}, false, FrameHit::Client, FrameHit::Client},
            {"right border", {594, 200}, false, FrameHit::Right, FrameHit::Client},
            {"before the right border", {593, 200}, false, FrameHit::Client, FrameHit::Client},
            {"top border", {300, 6}, false, FrameHit::Top, FrameHit::Top},
            {"top border over a child", {300, 0}, true, FrameHit::Top, FrameHit::Top},
            {"below the top border", {300, 7}, false, FrameHit::Caption, FrameHit::Caption},
            {"bottom border", {300, 394}, false, FrameHit::Bottom, FrameHit::Bottom},
            {"above the bottom border", {300, 393}, false, FrameHit::Client, FrameHit::Client},
            {"title strip, last row", {300, 28}, false, FrameHit::Caption, FrameHit::Caption},
            {"below the title strip", {300, 29}, false, FrameHit::Client, FrameHit::Client},
            {"title strip under a button", {300, 15}, true, FrameHit::Client, FrameHit::Client},
            {"portrait side of the strip", {3, 15}, false, FrameHit::Left, FrameHit::Caption},
        };
        for (const auto& [name, p, child, land, port] : rows) {
            QTest::addRow("%s, landscape", name) << p << true << child << land;
            QTest::addRow("%s, portrait", name) << p << false << child << port;
        }
    }
    void hitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, landscape);
        QFETCH(bool, child);
        QFETCH(FrameHit, expected);
        QCOMPARE(framedrag::frameHitTest(point, QSize(600, 400), landscape, child), expected);
    }

    // The window follows the pointer while the left button is held: the title strip moves it, a border or
    // corner moves that border, never past the window's limits, and the drag ends when the button comes up,
    // wherever the pointer is.
    void followsThePointer_data()
    {
        QTest::addColumn<FrameHit>("hit");
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<QRect>("expected");
        const QRect from(300, 200, 400, 300); // limits: 200 x 150 .. 600 x 500
        QTest::newRow("caption") << FrameHit::Caption << QPoint(-250, 300) << from.translated(-250, 300);
        QTest::newRow("caption beyond the screen") << FrameHit::Caption << QPoint(0, -400) << from.translated(0, -400);
        QTest::newRow("left border") << FrameHit::Left << QPoint(-50, 999) << QRect(250, 200, 450, 300);
        QTest::newRow("right border") << FrameHit::Right << QPoint(60, 5) << QRect(300, 200, 460, 300);
        QTest::newRow("top border") << FrameHit::Top << QPoint(7, 40) << QRect(300, 240, 400, 260);
        QTest::newRow("bottom border") << FrameHit::Bottom << QPoint(7, -40) << QRect(300, 200, 400, 260);
        QTest::newRow("top left corner") << FrameHit::TopLeft << QPoint(10, 20) << QRect(310, 220, 390, 280);
        QTest::newRow("bottom right corner") << FrameHit::BottomRight << QPoint(10, 20) << QRect(300, 200, 410, 320);
        // The limits hold the moving border; the other one stays where it was.
        QTest::newRow("left border at the minimum") << FrameHit::Left << QPoint(200, 0) << QRect(500, 200, 200, 300);
        QTest::newRow("left border past the minimum") << FrameHit::Left << QPoint(201, 0) << QRect(500, 200, 200, 300);
        QTest::newRow("left border one short of the minimum")
            << FrameHit::Left << QPoint(199, 0) << QRect(499, 200, 201, 300);
        QTest::newRow("top border past the minimum") << FrameHit::Top << QPoint(0, 500) << QRect(300, 350, 400, 150);
        QTest::newRow("right border past the maximum")
            << FrameHit::Right << QPoint(500, 0) << QRect(300, 200, 600, 300);
        QTest::newRow("bottom right past the maximum")
            << FrameHit::BottomRight << QPoint(500, 500) << QRect(300, 200, 600, 500);
        QTest::newRow("top left past the maximum")
            << FrameHit::TopLeft << QPoint(-500, -500) << QRect(100, 0, 600, 500);
    }
    void followsThePointer()
    {
        QFETCH(FrameHit, hit);
        QFETCH(QPoint, travel);
        QFETCH(QRect, expected);
        FakePointer pointer;
        FrameDrag drag(&pointer);
        QWidget w;
        w.setMinimumSize(200, 150);
        w.setMaximumSize(600, 500);
        w.setGeometry(300, 200, 400, 300);
        w.show();
        QRect geo = w.geometry();
        QList<QRect> set;
        drag.setGeometryCalls([&] { return geo; },
                              [&](const QRect& r) {
                                  set << r;
                                  geo = r;
                              });
        QSignalSpy finished(&drag, &FrameDrag::sizeMoveFinished);

        const QPoint press(320, 210);
        pointer.state = {press, Qt::LeftButton};
        QVERIFY(drag.start(w.windowHandle(), hit));
        QVERIFY(drag.isWatching());
        drag.follow(); // not moved yet: nothing to place
        QVERIFY(set.isEmpty());
        pointer.state = {press + travel / 2, Qt::LeftButton};
        drag.follow();
        pointer.state = {press + travel, Qt::LeftButton};
        drag.follow();
        QCOMPARE(geo, expected);
        QCOMPARE(finished.count(), 0);
        const qsizetype placed = set.size();
        drag.follow(); // the pointer rests: nothing placed again
        QCOMPARE(set.size(), placed);

        // The window's own geometry still an earlier step (the server's report of it came late): the end
        // says where the drag put it.
        geo = QRect(300, 200, 400, 300);
        pointer.state = {press + travel, Qt::NoButton};
        drag.follow();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toRect(), expected);
        QVERIFY(!drag.isWatching());
        geo = expected;
        // Over: the pointer moves on without the window.
        pointer.state = {press, Qt::NoButton};
        drag.follow();
        QCOMPARE(geo, expected);
        QCOMPARE(finished.count(), 1);
    }

    // The window held by any point of it (the lock screen): it follows the pointer as by its caption, but its
    // caption strip stays whole inside the work area, one row over the top or the bottom as much as far off.
    void heldMoveKeepsTheCaption_data()
    {
        QTest::addColumn<int>("top"); // where the pointer's travel alone would put the window's top
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("dx");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int lowest = area.bottom() - FrameDrag::kCaptionHeight + 1;
        QTest::newRow("top on the first row") << area.top() << area.top() << 0;
        QTest::newRow("top a row above it") << area.top() - 1 << area.top() << 0;
        QTest::newRow("430 px above it") << area.top() - 430 << area.top() << 0;
        QTest::newRow("caption on the last row") << lowest << lowest << 0;
        QTest::newRow("caption a row below it") << lowest + 1 << lowest << 0;
        QTest::newRow("sideways, above the top") << area.top() - 40 << area.top() << -120;
    }
    void heldMoveKeepsTheCaption()
    {
        QFETCH(int, top);
        QFETCH(int, kept);
        QFETCH(int, dx);
        FakePointer pointer;
        FrameDrag drag(&pointer);
        QWidget w;
        w.setGeometry(200, 150, 300, 400);
        w.show();
        QRect geo = w.geometry();
        drag.setGeometryCalls([&] { return geo; }, [&](const QRect& r) { geo = r; });
        // Held low on the window, far below its caption.
        const QPoint press(350, 500);
        pointer.state = {press, Qt::LeftButton};
        QVERIFY(drag.startMove(w.windowHandle()));
        pointer.state = {press + QPoint(dx, top - 150), Qt::LeftButton};
        drag.follow();
        QCOMPARE(geo, QRect(200 + dx, kept, 300, 400));
        // The caption's own drag is not held back: its pointer keeps it in reach.
        pointer.state = {press, Qt::NoButton};
        drag.follow();
        geo = QRect(200, 150, 300, 400);
        pointer.state = {QPoint(350, 160), Qt::LeftButton};
        QVERIFY(drag.start(w.windowHandle(), FrameHit::Caption));
        pointer.state = {QPoint(350, 160) + QPoint(dx, top - 150), Qt::LeftButton};
        drag.follow();
        QCOMPARE(geo, QRect(200 + dx, top, 300, 400));
    }

    // The timer follows the pointer by itself and ends with the release.
    void endsWithTheRelease()
    {
        FakePointer pointer;
        pointer.state = {QPoint(10, 10), Qt::LeftButton};
        FrameDrag drag(&pointer);
        QWidget w;
        w.setGeometry(100, 100, 200, 100);
        w.show();
        QSignalSpy spy(&drag, &FrameDrag::sizeMoveFinished);
        QVERIFY(drag.start(w.windowHandle(), FrameHit::Caption));
        pointer.state = {QPoint(60, 30), Qt::LeftButton};
        QTRY_COMPARE(w.windowHandle()->geometry().topLeft(), QPoint(150, 120));
        QCOMPARE(spy.count(), 0);
        pointer.state = {QPoint(900, 10), Qt::NoButton};
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!drag.isWatching());
    }

    // A tap on the title strip: the press arrives when its button is already up again, so there is nothing
    // to follow and the window stays; content clicks stay with the window.
    void startNeedsAFrameHitAndAHeldButton()
    {
        FakePointer pointer;
        FrameDrag drag(&pointer);
        QWidget w;
        w.setGeometry(100, 100, 200, 100);
        w.show();
        pointer.state = {QPoint(50, 10), Qt::NoButton};
        QVERIFY(!drag.start(w.windowHandle(), FrameHit::Caption));
        QVERIFY(!drag.isWatching());
        pointer.state = {QPoint(50, 10), Qt::LeftButton};
        QVERIFY(!drag.start(w.windowHandle(), FrameHit::Client));
        QVERIFY(!drag.start(nullptr, FrameHit::Caption));
        QVERIFY(!drag.isWatching());
        // Moved by its own requests, it needs no window manager: offscreen too.
        QVERIFY(drag.start(w.windowHandle(), FrameHit::Caption));
        QVERIFY(drag.isWatching());
    }
};

KTR_TEST_MAIN(TestFrameDrag)
#include "tst_framedrag.moc"
