// Where a window goes when the screens change under it: the work area it belongs to, the rectangle it takes
// there, and its own size while a screen too small for it comes and goes. The windows themselves are tested on
// a real X server with monitors that go away and a screen that shrinks (tst_screenchangex11).
#include "testenv.h"
#include "ui/screenfit.h"

#include <QtTest/QtTest>

namespace {

// Two monitors of 1600 x 1000 side by side, the right one without a taskbar; and the same stacked.
const QRect kLeft(0, 0, 1600, 960); // a 40 px taskbar at its bottom
const QRect kRight(1600, 0, 1600, 1000);
const QRect kTop(0, 0, 1600, 1000);
const QRect kBottom(0, 1000, 1600, 1000);

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QRect>("area");
        const QList<QRect> sideBySide{kLeft, kRight};
        const QList<QRect> stacked{kTop, kBottom};
        QTest::newRow("inside the right one") << QRect(1700, 100, 780, 800) << sideBySide << kRight;
        QTest::newRow("mostly right") << QRect(1300, 100, 780, 800) << sideBySide << kRight;
        QTest::newRow("mostly left") << QRect(1000, 100, 780, 800) << sideBySide << kLeft;
        // One pixel on the left monitor, the rest on the right one.
        QTest::newRow("one pixel on the left") << QRect(1599, 100, 64, 64) << sideBySide << kRight;
        QTest::newRow("one pixel on the right") << QRect(1537, 100, 64, 64) << sideBySide << kLeft;
        // The right monitor is gone: what was on it belongs to the one left.
        QTest::newRow("its monitor gone") << QRect(1700, 100, 780, 800) << QList<QRect>{kLeft} << kLeft;
        QTest::newRow("off every area, nearest") << QRect(3300, 100, 64, 64) << sideBySide << kRight;
        QTest::newRow("below the taskbar, left one") << QRect(100, 970, 64, 20) << sideBySide << kLeft;
        QTest::newRow("stacked, mostly below") << QRect(100, 900, 780, 800) << stacked << kBottom;
        QTest::newRow("stacked, bottom gone") << QRect(100, 1100, 780, 800) << QList<QRect>{kTop} << kTop;
        QTest::newRow("no areas") << QRect(0, 0, 10, 10) << QList<QRect>() << QRect();
    }
    void workArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, area);
        QCOMPARE(screenfit::workAreaFor(frame, areas), area);
    }

    // Frames whole inside the area stay; one pixel off on any side comes back by that pixel; a frame larger
    // than the area shrinks to it unless its minimum forbids, then its top-left corner is in the area.
    void fitted_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("fitted");
        const QSize small(300, 168);
        QTest::newRow("inside") << QRect(100, 100, 300, 168) << small << small << QRect(100, 100, 300, 168);
        QTest::newRow("flush with every edge, same size as the area")
            << QRect(0, 0, 1600, 960) << QSize(1600, 960) << small << QRect(0, 0, 1600, 960);
        QTest::newRow("flush bottom right")
            << QRect(1300, 792, 300, 168) << small << small << QRect(1300, 792, 300, 168);
        QTest::newRow("one pixel off the right")
            << QRect(1301, 100, 300, 168) << small << small << QRect(1300, 100, 300, 168);
        QTest::newRow("one pixel off the bottom (the taskbar)")
            << QRect(100, 793, 300, 168) << small << small << QRect(100, 792, 300, 168);
        QTest::newRow("one pixel off the left")
            << QRect(-1, 100, 300, 168) << small << small << QRect(0, 100, 300, 168);
        QTest::newRow("one pixel off the top") << QRect(100, -1, 300, 168) << small << small << QRect(100, 0, 300, 168);
        QTest::newRow("on a monitor gone")
            << QRect(1700, 100, 300, 168) << small << small << QRect(1300, 100, 300, 168);
        QTest::newRow("taller than the area: shrunk")
            << QRect(400, 100, 780, 1000) << QSize(780, 1000) << QSize(300, 200) << QRect(400, 0, 780, 960);
        QTest::newRow("one pixel taller: shrunk by it")
            << QRect(400, 0, 780, 961) << QSize(780, 961) << QSize(300, 200) << QRect(400, 0, 780, 960);
        QTest::newRow("its minimum is larger: top left kept in")
            << QRect(1000, 100, 1700, 1000) << QSize(1700, 1000) << QSize(1700, 1000) << QRect(0, 0, 1700, 1000);
        QTest::newRow("grows to its size where there is room")
            << QRect(1000, 500, 300, 168) << QSize(780, 800) << small << QRect(820, 160, 780, 800);
    }
    void fitted()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QRect, fitted);
        QCOMPARE(screenfit::fittedWithin(frame, size, minimum, kLeft), fitted);
        QVERIFY(fitted.size().expandedTo(minimum) == fitted.size());
        // Nothing to fit into: unchanged.
        QCOMPARE(screenfit::fittedWithin(frame, size, minimum, QRect()), frame);
    }

    // A run of screen changes (the room each gives) and sizes the user gives the window between them: the size
    // the window takes each time and the size saved afterwards.
    void ownSize_data()
    {
        QTest::addColumn<QSize>("start");        // the window's size before the first change
        QTest::addColumn<QList<QSize>>("steps"); // a room, or the user's size when negative
        QTest::addColumn<QList<QSize>>("sizes"); // after each step
        QTest::addColumn<QList<QSize>>("saved"); // own size after each step
        const QSize big(1400, 896);
        const QSize min(680, 460);
        QTest::newRow("shrunk, grows back") << big << QList<QSize>{QSize(800, 600), QSize(1600, 1000)}
                                            << QList<QSize>{QSize(800, 600), big} << QList<QSize>{big, big};
        QTest::newRow("room for it, one pixel to spare")
            << big << QList<QSize>{QSize(1401, 897)} << QList<QSize>{big} << QList<QSize>{big};
        QTest::newRow("room for it exactly") << big << QList<QSize>{big} << QList<QSize>{big} << QList<QSize>{big};
        QTest::newRow("one pixel short") << big << QList<QSize>{QSize(1400, 895), QSize(1400, 896)}
                                         << QList<QSize>{QSize(1400, 895), big} << QList<QSize>{big, big};
        QTest::newRow("shrunk twice, grows back in two steps")
            << big << QList<QSize>{QSize(800, 600), QSize(1024, 700), QSize(1600, 1000)}
            << QList<QSize>{QSize(800, 600), QSize(1024, 700), big} << QList<QSize>{big, big, big};
        QTest::newRow("the same change reported again")
            << big << QList<QSize>{QSize(800, 600), QSize(800, 600)} << QList<QSize>{QSize(800, 600), QSize(800, 600)}
            << QList<QSize>{big, big};
        // Resized by the user while the screen was small: that size is his.
        QTest::newRow("the user resized meanwhile")
            << big << QList<QSize>{QSize(800, 600), QSize(-700, -500), QSize(1600, 1000)}
            << QList<QSize>{QSize(800, 600), QSize(700, 500), QSize(700, 500)}
            << QList<QSize>{big, QSize(700, 500), QSize(700, 500)};
        QTest::newRow("below its minimum: the minimum") << big << QList<QSize>{QSize(640, 400), QSize(1600, 1000)}
                                                        << QList<QSize>{min, big} << QList<QSize>{big, big};
        QTest::newRow("one dimension forced") << big << QList<QSize>{QSize(1600, 700), QSize(1600, 1000)}
                                              << QList<QSize>{QSize(1400, 700), big} << QList<QSize>{big, big};
    }
    void ownSize()
    {
        QFETCH(QSize, start);
        QFETCH(QList<QSize>, steps);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<QSize>, saved);
        OwnWindowSize own;
        QSize current = start;
        for (int i = 0; i < steps.size(); ++i) {
            const QSize step = steps.at(i);
            if (step.width() < 0)
                current = QSize(-step.width(), -step.height()); // the user's resize
            else
                current = own.fit(current, step, QSize(680, 460));
            QCOMPARE(current, sizes.at(i));
            QCOMPARE(own.own(current), saved.at(i));
        }
    }

    // A start on a screen smaller than the saved size: the saved size stays the window's own and comes back.
    void ownSizeAtStart()
    {
        OwnWindowSize own;
        own.setForced(QSize(1400, 896), QSize(800, 600));
        QVERIFY(own.isForced());
        QCOMPARE(own.own(QSize(800, 600)), QSize(1400, 896));
        QCOMPARE(own.own(QSize(801, 600)), QSize(801, 600)); // the user's own size now
        QCOMPARE(own.fit(QSize(800, 600), QSize(1600, 1000), QSize(680, 460)), QSize(1400, 896));
        QVERIFY(!own.isForced());
        own.setForced(QSize(1400, 896), QSize(1400, 896));
        QVERIFY(!own.isForced());
    }
};

KTR_TEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
