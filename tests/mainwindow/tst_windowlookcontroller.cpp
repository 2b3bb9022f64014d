// The window's appearance on a window of the test's own: where the children go (under the lock screen too, in
// both orientations at a few sizes, and kept while the window is shrunk to its docked strip), the portrait switch
// and the way back, what a record makes of the title and the program icon, a bar button
// dropped on the strips (a pixel off the strips is the middle), the drop refused while locked, the refresh after a
// change of the device pixel ratio, and the colours of the strips.
#include "mainwindow/borderframe.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/windowbackground.h"
#include "mainwindow/windowlookcontroller.h"
#include "manualclock.h"
#include "panel/bottombar.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
#include "platform/pointerstate.h"
#include "testenv.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/uibtn.h"
#include "widgetpicture.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

namespace {

// The panel's stand-in: its paint event is the controller's painting, as the panel's is.
class Panel : public QWidget
{
public:
    // Null until the fixture sets it just after making the controller; while it is null, a paint
    // event draws nothing.
    WindowLookController* look = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (look)
            look->paint();
    }
};

// The host's answers live here as plain fields that the tests flip. The window comes first because
// every child is made with it as parent. The controller comes last, so it is destroyed first,
// before the window and the children it was handed.
struct Fixture
{
    Panel window;
    AppSettings settings;
    // Made in declaration order once the window exists. The window owns each child and deletes it
    // with itself, so these pointers are never deleted on their own.
    WindowBackground* background = new WindowBackground(&window);
    TitleBarActions* titleBar = new TitleBarActions(&window);
    BottomBar* bottomBar = new BottomBar(&window);
    Sidebar* sidebar = new Sidebar(&window);
    IconGrid* grid = new IconGrid(&window);
    BorderFrame* frame = new BorderFrame(&window);
    bool pinned = false;
    bool covered = false;
    bool locked = false;
    // Stays -1 until the controller places the search; childrenTakeTheirPlaces expects the full
    // window width here.
    int searchWidth = -1;
    // Counts calls to the host's saveSettings; droppedOnTheStrips expects exactly one per button
    // that lands.
    int saves = 0;
    // Null unless a test points it at its own dock, as childrenStayWhileDocked does for the length
    // of its run.
    EdgeDock* dock = nullptr;
    std::unique_ptr<WindowLookController> look;

    Fixture()
    {
        WindowLookController::Host host;
        host.window = &window;
        host.settings = &settings;
        host.background = background;
        // Each answer is a lambda that reads the fixture's field at the time of the call. A test
        // that sets pinned, covered or locked after construction is seen the next time the
        // controller asks.
        host.titleBar = [this] { return titleBar; };
        host.bottomBar = [this] { return bottomBar; };
        host.sidebar = [this] { return sidebar; };
        host.grid = [this] { return grid; };
        host.borderFrame = [this] { return frame; };
        host.pinned = [this] { return pinned; };
        host.edgeDock = [this] { return dock; };
        host.lockCovers = [this] { return covered; };
        host.locked = [this] { return locked; };
        host.placeSearch = [this](int width) { searchWidth = width; };
        host.setFloatsSingleClick = [](bool) {};
        // Always answers true, so the controller treats the window as built; ratioChangeIsFollowed
        // relies on this for its full refresh.
        host.constructed = [] { return true; };
        host.saveSettings = [this] {
            ++saves;
            return true;
        };
        look = std::make_unique<WindowLookController>(std::move(host));
        // Must follow the controller's creation; paint events that came earlier would draw
        // nothing.
        window.look = look.get();
        settings.showLogo = false;
        window.setAcceptDrops(true); // as the panel does
        // Every test starts from 680x496, the height the drop rows are counted from (496 - 28 is
        // the first bottom row).
        window.resize(680, 496);
        // One apply at construction, so each test starts with its children placed; tests that
        // change settings apply again.
        look->applyAppearance(settings);
    }
};

// Where the children of a window of this size go: the 28 px title strip with the title bar at its right end, the
// groups in a 172 px column beside the grid or in a 40 px row above it, the 28 px bottom strip.
void expectPlaces(const Fixture& f, bool groupsInARow)
{
    const int w = f.window.width();
    const int h = f.window.height();
    const int tw = f.titleBar->width();
    // The title bar's width is its own; only its place is checked, flush right at x = w - tw. For
    // 680x496 in a column, the sidebar is (0,28,172,440) and the grid (172,28,508,440), since 496
    // - 56 = 440.
    QCOMPARE(f.titleBar->geometry(), QRect(w - tw, 0, tw, 28));
    QCOMPARE(f.sidebar->geometry(), groupsInARow ? QRect(0, 28, w, 40) : QRect(0, 28, 172, h - 56));
    QCOMPARE(f.grid->geometry(), groupsInARow ? QRect(0, 68, w, h - 96) : QRect(172, 28, w - 172, h - 56));
    QCOMPARE(f.bottomBar->geometry(), QRect(0, h - 28, w, 28));
}

// A pointer that stays where the test put it.
class StillPointer final : public ktr::platform::PointerState
{
public:
    // A fixed position with an empty second field, so whatever the dock asks between clock steps
    // gets the same answer.
    ktr::platform::PointerSnapshot query() const override { return {QPoint(1000, 500), {}}; }
};

// A 32x32 picture of one colour, so any pixel, such as (16,16), is that colour.
QString writePicture(const QString& path, const QColor& colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    // An empty string when the save fails; the caller checks for this before using the paths.
    return image.save(path) ? path : QString();
}

} // namespace

class TestWindowLookController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childrenTakeTheirPlaces_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("covered");
        QTest::addColumn<QRect>("sidebar");
        QTest::addColumn<QRect>("grid");
        QTest::addColumn<int>("divider");
        QTest::newRow("groups in a column")
            << QSize(680, 496) << false << false << QRect(0, 28, 172, 440) << QRect(172, 28, 508, 440) << 28;
        QTest::newRow("groups in a row") << QSize(680, 496) << true << false << QRect(0, 28, 680, 40)
                                         << QRect(0, 68, 680, 400) << 28;
        // The grid's height is 900 - 96 = 804, under the 40 px row of groups.
        QTest::newRow("portrait's narrow window")
            << QSize(300, 900) << true << false << QRect(0, 28, 300, 40) << QRect(0, 68, 300, 804) << 28;
        // Under the lock cover the children are placed as usual; only the frame's divider moves,
        // to -100.
        QTest::newRow("under the lock screen")
            << QSize(900, 600) << false << true << QRect(0, 28, 172, 544) << QRect(172, 28, 728, 544) << -100;
        QTest::newRow("the smallest landscape window")
            << QSize(680, 460) << false << false << QRect(0, 28, 172, 404) << QRect(172, 28, 508, 404) << 28;
        QTest::newRow("a large window, groups in a row")
            << QSize(1600, 1000) << true << false << QRect(0, 28, 1600, 40) << QRect(0, 68, 1600, 904) << 28;
        // The column keeps its 172 px even in a narrow window, leaving the grid 300 - 172 = 128
        // px.
        QTest::newRow("a narrow window, groups in a column")
            << QSize(300, 600) << false << false << QRect(0, 28, 172, 544) << QRect(172, 28, 128, 544) << 28;
    }
    void childrenTakeTheirPlaces()
    {
        QFETCH(QSize, size);
        QFETCH(bool, horizontal);
        QFETCH(bool, covered);
        Fixture f;
        // Set before layoutChildren, since the controller reads lockCovers while it lays the
        // children out.
        f.covered = covered;
        f.window.resize(size);
        f.sidebar->setHorizontal(horizontal);
        f.look->layoutChildren();
        QTEST(f.sidebar->geometry(), "sidebar");
        QTEST(f.grid->geometry(), "grid");
        QCOMPARE(f.bottomBar->geometry(), QRect(0, size.height() - 28, size.width(), 28));
        const int tw = f.titleBar->width();
        QCOMPARE(f.titleBar->geometry(), QRect(size.width() - tw, 0, tw, 28));
        QCOMPARE(f.frame->geometry(), QRect(QPoint(0, 0), size));
        QTEST(f.frame->dividerY(), "divider");
        // The search is placed with the window's whole width, in either orientation.
        QCOMPARE(f.searchWidth, size.width());
    }

    void portraitAndBack_data()
    {
        QTest::addColumn<bool>("horizontalGroups");
        QTest::newRow("groups in a column") << false;
        QTest::newRow("groups in a row") << true;
    }
    void portraitAndBack()
    {
        QFETCH(bool, horizontalGroups);
        Fixture f;
        f.settings.iconSize = 56;
        f.settings.iconSizePortrait = 36;
        f.settings.horizontalGroups = horizontalGroups;
        f.look->applyAppearance(f.settings);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Bounded to the available area so that setGeometry yields exactly this rectangle, which
        // the test compares after the way back.
        const QRect landscape(avail.topLeft() + QPoint(20, 10), QSize(680, 460).boundedTo(avail.size()));
        f.window.setGeometry(landscape);

        f.look->toggleOrientation();
        QVERIFY(f.look->portrait());
        // The landscape rectangle is kept as it was before the switch resized the window.
        QCOMPARE(f.look->landscapeGeometry(), landscape);
        QCOMPARE(f.window.width(), 300);
        QCOMPARE(f.window.minimumWidth(), 300);
        QVERIFY(f.sidebar->isHorizontal());
        // Portrait shows four columns at the portrait icon size, 36, instead of 56.
        QCOMPARE(f.grid->columns(), 4);
        QCOMPARE(f.grid->iconSize(), 36);
        QVERIFY(f.titleBar->buttonState(UiBtn::Orientation));
        QVERIFY(f.bottomBar->buttonState(UiBtn::Orientation));
        // The children follow the portrait window.
        QCOMPARE(f.bottomBar->geometry(), QRect(0, f.window.height() - 28, 300, 28));

        // Moved in portrait: the landscape window still comes back where it was.
        f.window.move(f.window.pos() + QPoint(5, 5));
        f.look->toggleOrientation();
        QVERIFY(!f.look->portrait());
        // The saved rectangle comes back, not the moved position plus the landscape size.
        QCOMPARE(f.window.geometry(), landscape);
        QCOMPARE(f.sidebar->isHorizontal(), horizontalGroups);
        // Back in landscape the grid's columns return to 0.
        QCOMPARE(f.grid->columns(), 0);
        QCOMPARE(f.grid->iconSize(), 56);
        QVERIFY(!f.titleBar->buttonState(UiBtn::Orientation));
        QVERIFY(!f.bottomBar->buttonState(UiBtn::Orientation));
    }

    // A shown window lays its children out as it is resized (the portrait switch resizes it), in portrait and
    // back, for windows of a few sizes.
    void placesFollowTheOrientation_data()
    {
        QTest::addColumn<bool>("horizontalGroups");
        QTest::addColumn<QSize>("landscape");
        for (const bool row : {false, true}) {
            for (const QSize size : {QSize(680, 460), QSize(740, 520), QSize(800, 800)}) {
                // Two orientations times three sizes gives six rows.
                QTest::addRow("groups in a %s, %dx%d", row ? "row" : "column", size.width(), size.height())
                    << row << size;
            }
        }
    }
    void placesFollowTheOrientation()
    {
        QFETCH(bool, horizontalGroups);
        QFETCH(QSize, landscape);
        Fixture f;
        f.settings.horizontalGroups = horizontalGroups;
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        f.window.setGeometry(QRect(avail.topLeft() + QPoint(10, 10), landscape.boundedTo(avail.size())));
        // Shown before the apply, so layout here follows real resize events of a visible window.
        f.window.show();
        f.look->applyAppearance(f.settings);
        expectPlaces(f, horizontalGroups);
        f.look->toggleOrientation();
        QCOMPARE(f.window.width(), 300);
        expectPlaces(f, true);
        f.look->toggleOrientation();
        // Compared with the bounded size, because the screen may be smaller than 800x800.
        QCOMPARE(f.window.size(), landscape.boundedTo(avail.size()));
        expectPlaces(f, horizontalGroups);
        // Resized by hand, its children follow without being asked.
        f.window.resize(f.window.size() - QSize(31, 17));
        // For 680x460 in a column, the resize gives 649x443, so the grid is expected at
        // (172,28,477,387).
        expectPlaces(f, horizontalGroups);
    }

    // Shrunk to the strip it shows at its edge, the window lays nothing out: its children keep their places,
    // and it comes back exactly as it went.
    void childrenStayWhileDocked_data()
    {
        QTest::addColumn<bool>("horizontalGroups");
        QTest::newRow("groups in a column") << false;
        QTest::newRow("groups in a row") << true;
    }
    void childrenStayWhileDocked()
    {
        QFETCH(bool, horizontalGroups);
        Fixture f;
        f.settings.horizontalGroups = horizontalGroups;
        const QRect screen(0, 0, 1920, 1040);
        const QRect own(500, 10, 680, 496);
        f.window.setGeometry(own);
        f.window.show();
        f.look->applyAppearance(f.settings);
        expectPlaces(f, horizontalGroups);
        // The places are taken before docking, so they can be compared after the collapse and
        // after the way back.
        const QList<QRect> placed{f.titleBar->geometry(), f.sidebar->geometry(), f.grid->geometry(),
                                  f.bottomBar->geometry()};
        const auto places = [&f] {
            return QList<QRect>{f.titleBar->geometry(), f.sidebar->geometry(), f.grid->geometry(),
                                f.bottomBar->geometry()};
        };

        ktr::test::ManualClock clock;
        StillPointer pointer;
        EdgeDock::Host host;
        host.geometry = [&f] { return f.window.geometry(); };
        host.setGeometry = [&f](const QRect& r) { f.window.setGeometry(r); };
        host.setTaskbarButtonVisible = [](bool) {};
        host.setTopmost = [](bool) {};
        host.isPinned = [] { return false; };
        host.modalOpen = [] { return false; };
        host.isVisible = [&f] { return f.window.isVisible(); };
        host.isMinimized = [] { return false; };
        host.unminimize = [] {};
        host.activate = [] {};
        host.setCollapsed = [](bool) {};
        EdgeDock dock(std::move(host), &pointer, &clock);
        f.dock = &dock;
        // Declared after the dock, the guard runs before the dock is destroyed, and f, made
        // earlier, outlives both, so the host's edgeDock never hands out a dock that is gone.
        const auto forget = qScopeGuard([&f] { f.dock = nullptr; }); // the dock goes first
        dock.setSettings(true, 4, 0);
        dock.setScreens({screen});
        dock.moveFinished();
        // Advancing the manual clock by exactly kAnimationMs and then taking one animation step
        // ends the move.
        clock.advance(EdgeDock::kAnimationMs);
        dock.advanceAnimation();
        QVERIFY(dock.isCollapsed());
        // The collapsed window is a 4 px strip at the screen's top edge, still at x 500 and 680 px
        // wide.
        QCOMPARE(f.window.geometry(), QRect(500, 0, 680, 4));
        // The children keep the places they had before, although the window is now only 4 px high.
        QCOMPARE(places(), placed);

        dock.undock(true);
        clock.advance(EdgeDock::kAnimationMs);
        dock.advanceAnimation();
        QVERIFY(!dock.isCollapsed());
        QCOMPARE(f.window.geometry(), own);
        QCOMPARE(places(), placed);
    }

    void titleOfTheRecord_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none: the program's name") << QString() << QStringLiteral("青岚舟面板");
        // A title of spaces alone is not trimmed to empty, so it is shown as given.
        QTest::newRow("spaces are a title") << QStringLiteral("  ") << QStringLiteral("  ");
        QTest::newRow("the user's") << QStringLiteral("Dock") << QStringLiteral("Dock");
    }
    void titleOfTheRecord()
    {
        QFETCH(QString, custom);
        QFETCH(QString, shown);
        Fixture f;
        // Made before the apply, so the one signal counted comes from that apply.
        QSignalSpy titles(f.look.get(), &WindowLookController::titleShown);
        f.settings.customTitle = custom;
        f.look->applyAppearance(f.settings);
        QCOMPARE(f.window.windowTitle(), shown);
        QCOMPARE(f.look->look().titleText, shown);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.takeFirst().at(0).toString(), shown);
        // A change of language says it again, in the language now in force.
        f.look->retranslate();
        // Exactly one more signal, with the same text, since the record's title does not change
        // with the language.
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.takeFirst().at(0).toString(), shown);
    }

    void programIconIsMadeOncePerPicture()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("icons"));
        const QString red = writePicture(dir + QStringLiteral("/red.png"), Qt::red);
        const QString blue = writePicture(dir + QStringLiteral("/blue.png"), Qt::blue);
        QVERIFY(!red.isEmpty() && !blue.isEmpty());
        Fixture f;
        QSignalSpy icons(f.look.get(), &WindowLookController::programIconChanged);
        f.settings.appIconPath = red;
        f.look->applyAppearance(f.settings);
        QCOMPARE(icons.size(), 1);
        QCOMPARE(f.look->look().appIcon.toImage().pixelColor(16, 16), QColor(Qt::red));
        // The signal does not fire for a path that is unchanged.
        f.look->applyAppearance(f.settings); // the same picture: nothing to make again
        QCOMPARE(icons.size(), 1);
        f.settings.customLogoPath = blue;
        f.look->applyAppearance(f.settings);
        // A new customLogoPath alone, with appIconPath unchanged, makes the signal fire again.
        QCOMPARE(icons.size(), 2);
        f.settings.appIconPath.clear();
        f.look->applyAppearance(f.settings);
        QCOMPARE(icons.size(), 3);
        // With no path, the icon is null and the change is still announced.
        QVERIFY(f.look->look().appIcon.isNull());
    }

    void pinAndObfuscationOnTheButtons()
    {
        Fixture f;
        f.pinned = true;
        f.settings.obfuscateEnabled = true;
        f.look->applyAppearance(f.settings);
        QVERIFY(f.titleBar->buttonState(UiBtn::Pin));
        QVERIFY(f.titleBar->buttonState(UiBtn::Obfuscate));
        QVERIFY(f.bottomBar->buttonState(UiBtn::Obfuscate));
        f.pinned = false;
        f.settings.obfuscateEnabled = false;
        f.look->applyAppearance(f.settings);
        QVERIFY(!f.titleBar->buttonState(UiBtn::Pin));
        QVERIFY(!f.bottomBar->buttonState(UiBtn::Obfuscate));
    }

    void droppedOnTheStrips_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("entered"); // the drag is taken over the window
        QTest::addColumn<bool>("landed");  // the button went to the title bar
        QTest::newRow("title strip") << 10 << false << true << true;
        QTest::newRow("last row of the title strip") << 27 << false << true << true;
        // Row 28 is the first row of the middle; neither the enter nor the drop is taken there.
        QTest::newRow("first row below it") << 28 << false << false << false;
        QTest::newRow("middle") << 240 << false << false << false;
        QTest::newRow("last row above the bottom strip") << 496 - 29 << false << false << false;
        // The bottom bar spans the strip: a drop there is the bar's own, not the window's.
        QTest::newRow("first row of the bottom strip") << 496 - 28 << false << true << false;
        QTest::newRow("title strip while locked") << 10 << true << false << false;
    }
    void droppedOnTheStrips()
    {
        QFETCH(int, y);
        QFETCH(bool, locked);
        QFETCH(bool, entered);
        QFETCH(bool, landed);
        Fixture f;
        f.settings.btnLayoutTitle = {0, 1, 2, 3, 4};
        // Distinct lists, so a landed button is seen leaving one list and joining the other.
        f.settings.btnLayoutBottom = {10, 9, 8, 7, 6, 5};
        f.look->applyAppearance(f.settings);
        f.locked = locked;
        QSignalSpy moved(f.look.get(), &WindowLookController::buttonsMoved);
        // Left of the title bar, which sits at the window's right edge.
        std::unique_ptr<QMimeData> mime(uibtndrag::makeUiBtnMimeData(UiBtn::ThemeSwitch, UiBtn::kZoneBottom));
        QDragEnterEvent enter(QPoint(2, y), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.window, &enter);
        // The drop is sent even when the enter was refused, to check that the drop is refused as
        // well.
        QCOMPARE(enter.isAccepted(), entered);
        QDropEvent drop(QPointF(2, y), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.window, &drop);
        QCOMPARE(drop.isAccepted(), landed);
        QCOMPARE(moved.size(), landed ? 1 : 0);
        // Each landed drop saves the record once, through the host.
        QCOMPARE(f.saves, landed ? 1 : 0);
        // Dropped at x 2, left of every title button, the button goes to the front of the title
        // list, before 0 to 4.
        QCOMPARE(f.settings.btnLayoutTitle, landed ? QList<int>({6, 0, 1, 2, 3, 4}) : QList<int>({0, 1, 2, 3, 4}));
        QCOMPARE(f.settings.btnLayoutBottom.contains(int(UiBtn::ThemeSwitch)), !landed);
        // The title bar takes the record's list, whether it changed or not.
        QCOMPARE(f.titleBar->buttonLayout(), f.settings.btnLayoutTitle);
    }

    void ratioChangeIsFollowed()
    {
        Fixture f;
        QSignalSpy changed(f.look.get(), &WindowLookController::ratioChanged);
        QSignalSpy refreshed(f.look.get(), &WindowLookController::ratioRefreshed);
        f.look->noteDevicePixelRatio(2.0);
        // The first 2.0 differs from the ratio the controller started with, so the change is
        // counted.
        QCOMPARE(changed.size(), 1);
        f.look->noteDevicePixelRatio(2.0); // the same ratio again: nothing made for it is stale
        QCOMPARE(changed.size(), 1);
        f.look->noteDevicePixelRatio(1.5);
        QCOMPARE(changed.size(), 2);
        // The full refresh follows the changes (the window is built).
        QVERIFY(refreshed.wait(5000));
    }

    void stripsArePaintedInTheirColours()
    {
        Fixture f;
        f.settings.titleBarColor = 6;
        // Index 6 together with a custom RGB; each strip is expected in exactly that colour below.
        f.settings.titleBarCustomRgb = 0x2F6FBF;
        f.settings.midColor = 6;
        f.settings.midCustomRgb = 0xE0E0E0;
        // A translucent bottom colour is the bar's own: the window leaves the bottom strip unpainted.
        f.settings.bottomBarColor = 6;
        f.settings.bottomBarCustomRgb = 0x208040;
        f.settings.bottomBarOpacity = 50;
        f.settings.showTitle = false;
        f.look->applyAppearance(f.settings);
        const QImage image = ktr::test::renderAlone(f.window);
        const int x = image.width() / 2;
        const int h = image.height();
        // Rows 0 to 27 hold the title colour, rows 28 to h - 29 the middle colour, and the last 28
        // rows are left at alpha 0.
        QCOMPARE(image.pixelColor(x, 14), QColor(0x2F6FBF));
        QCOMPARE(image.pixelColor(x, 27), QColor(0x2F6FBF));
        QCOMPARE(image.pixelColor(x, 28), QColor(0xE0E0E0));
        QCOMPARE(image.pixelColor(x, h - 29), QColor(0xE0E0E0));
        QCOMPARE(image.pixelColor(x, h - 28).alpha(), 0);
        QCOMPARE(image.pixelColor(x, h - 14).alpha(), 0);
    }
};

KTR_TEST_MAIN(TestWindowLookController)
#include "tst_windowlookcontroller.moc"
