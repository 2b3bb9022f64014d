// The window's appearance on a window of the test's own: where the children go (under the lock screen too),
// the portrait switch and the way back, what a record makes of the title and the program icon, a bar button
// dropped on the strips (a pixel off the strips is the middle), the drop refused while locked, the refresh after a
// change of the device pixel ratio, and the colours of the strips.
#include "mainwindow/borderframe.h"
#include "mainwindow/windowbackground.h"
#include "mainwindow/windowlookcontroller.h"
#include "panel/bottombar.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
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
    WindowLookController* look = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (look)
            look->paint();
    }
};

struct Fixture
{
    Panel window;
    AppSettings settings;
    WindowBackground* background = new WindowBackground(&window);
    TitleBarActions* titleBar = new TitleBarActions(&window);
    BottomBar* bottomBar = new BottomBar(&window);
    Sidebar* sidebar = new Sidebar(&window);
    IconGrid* grid = new IconGrid(&window);
    BorderFrame* frame = new BorderFrame(&window);
    bool pinned = false;
    bool covered = false;
    bool locked = false;
    int searchWidth = -1;
    int saves = 0;
    std::unique_ptr<WindowLookController> look;

    Fixture()
    {
        WindowLookController::Host host;
        host.window = &window;
        host.settings = &settings;
        host.background = background;
        host.titleBar = [this] { return titleBar; };
        host.bottomBar = [this] { return bottomBar; };
        host.sidebar = [this] { return sidebar; };
        host.grid = [this] { return grid; };
        host.borderFrame = [this] { return frame; };
        host.pinned = [this] { return pinned; };
        host.edgeDock = [] { return nullptr; };
        host.lockCovers = [this] { return covered; };
        host.locked = [this] { return locked; };
        host.placeSearch = [this](int width) { searchWidth = width; };
        host.setFloatsSingleClick = [](bool) {};
        host.constructed = [] { return true; };
        host.saveSettings = [this] {
            ++saves;
            return true;
        };
        look = std::make_unique<WindowLookController>(std::move(host));
        window.look = look.get();
        settings.showLogo = false;
        window.setAcceptDrops(true); // as the panel does
        window.resize(680, 496);
        look->applyAppearance(settings);
    }
};

QString writePicture(const QString& path, const QColor& colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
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
        QTest::newRow("portrait's narrow window")
            << QSize(300, 900) << true << false << QRect(0, 28, 300, 40) << QRect(0, 68, 300, 804) << 28;
        QTest::newRow("under the lock screen")
            << QSize(900, 600) << false << true << QRect(0, 28, 172, 544) << QRect(172, 28, 728, 544) << -100;
    }
    void childrenTakeTheirPlaces()
    {
        QFETCH(QSize, size);
        QFETCH(bool, horizontal);
        QFETCH(bool, covered);
        Fixture f;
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
        const QRect landscape(avail.topLeft() + QPoint(20, 10), QSize(680, 460).boundedTo(avail.size()));
        f.window.setGeometry(landscape);

        f.look->toggleOrientation();
        QVERIFY(f.look->portrait());
        QCOMPARE(f.look->landscapeGeometry(), landscape);
        QCOMPARE(f.window.width(), 300);
        QCOMPARE(f.window.minimumWidth(), 300);
        QVERIFY(f.sidebar->isHorizontal());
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
        QCOMPARE(f.window.geometry(), landscape);
        QCOMPARE(f.sidebar->isHorizontal(), horizontalGroups);
        QCOMPARE(f.grid->columns(), 0);
        QCOMPARE(f.grid->iconSize(), 56);
        QVERIFY(!f.titleBar->buttonState(UiBtn::Orientation));
        QVERIFY(!f.bottomBar->buttonState(UiBtn::Orientation));
    }

    void titleOfTheRecord_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none: the program's name") << QString() << QStringLiteral("青岚舟面板");
        QTest::newRow("spaces are a title") << QStringLiteral("  ") << QStringLiteral("  ");
        QTest::newRow("the user's") << QStringLiteral("Dock") << QStringLiteral("Dock");
    }
    void titleOfTheRecord()
    {
        QFETCH(QString, custom);
        QFETCH(QString, shown);
        Fixture f;
        QSignalSpy titles(f.look.get(), &WindowLookController::titleShown);
        f.settings.customTitle = custom;
        f.look->applyAppearance(f.settings);
        QCOMPARE(f.window.windowTitle(), shown);
        QCOMPARE(f.look->look().titleText, shown);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.takeFirst().at(0).toString(), shown);
        // A change of language says it again, in the language now in force.
        f.look->retranslate();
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
        f.look->applyAppearance(f.settings); // the same picture: nothing to make again
        QCOMPARE(icons.size(), 1);
        f.settings.customLogoPath = blue;
        f.look->applyAppearance(f.settings);
        QCOMPARE(icons.size(), 2);
        f.settings.appIconPath.clear();
        f.look->applyAppearance(f.settings);
        QCOMPARE(icons.size(), 3);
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
        f.settings.btnLayoutBottom = {10, 9, 8, 7, 6, 5};
        f.look->applyAppearance(f.settings);
        f.locked = locked;
        QSignalSpy moved(f.look.get(), &WindowLookController::buttonsMoved);
        // Left of the title bar, which sits at the window's right edge.
        std::unique_ptr<QMimeData> mime(uibtndrag::makeUiBtnMimeData(UiBtn::ThemeSwitch, UiBtn::kZoneBottom));
        QDragEnterEvent enter(QPoint(2, y), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.window, &enter);
        QCOMPARE(enter.isAccepted(), entered);
        QDropEvent drop(QPointF(2, y), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.window, &drop);
        QCOMPARE(drop.isAccepted(), landed);
        QCOMPARE(moved.size(), landed ? 1 : 0);
        QCOMPARE(f.saves, landed ? 1 : 0);
        QCOMPARE(f.settings.btnLayoutTitle, landed ? QList<int>({6, 0, 1, 2, 3, 4}) : QList<int>({0, 1, 2, 3, 4}));
        QCOMPARE(f.settings.btnLayoutBottom.contains(int(UiBtn::ThemeSwitch)), !landed);
        QCOMPARE(f.titleBar->buttonLayout(), f.settings.btnLayoutTitle);
    }

    void ratioChangeIsFollowed()
    {
        Fixture f;
        QSignalSpy changed(f.look.get(), &WindowLookController::ratioChanged);
        QSignalSpy refreshed(f.look.get(), &WindowLookController::ratioRefreshed);
        f.look->noteDevicePixelRatio(2.0);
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
