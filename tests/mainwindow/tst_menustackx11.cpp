// What the panel opens over itself shows above it under real window managers, started here one after the
// other: the gear menu, an item's menu, a toast and a message card. i3 keeps a floating panel above its tool
// windows, and openbox a panel that once was its dock; metacity stacks them above, as the others do. A click
// on the gear menu's entry reaches the menu, never the grid under it.
#include "dockdragx11.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsbridge.h"
#include "panel/titlebaractions.h"
#include "platform/launcher.h"
#include "platform/x11inspect.h"
#include "settings/settingsdialog.h"
#include "stackingx11.h"
#include "testenv.h"
#include "ui/msgdialog.h"
#include "ui/toast.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace ktr::test;

using ktr::platform::x11inspect::Connection;

class TestMenuStackX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;
    RecordingLauncher m_launcher;

    // A panel in the middle of the screen with a grid full of items; after a dock it has been docked at the
    // left edge, brought out and carried off it again by its caption, as a hand does.
    void showPanel(bool afterDock, std::unique_ptr<MainWindow>& w)
    {
        QList<Item> items;
        for (int i = 0; i < 40; ++i)
            items.append(item(QStringLiteral("/bin/sh"), QStringLiteral("item %1").arg(i)));
        writeLayout({Group{QStringLiteral("g"), items}});
        w = dockingWindow();
        QVERIFY(w);
        const QRect middle = placeInMiddle(w.get(), avail());
        QVERIFY(middle.isValid());
        if (!afterDock)
            return;
        EdgeDock* dock = w->windowStateController()->edgeDock();
        QVERIFY(placeWindow(w.get(), QPoint(avail().left() + 10, middle.top())));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Left));
        QTRY_VERIFY(dock->isCollapsed());
        QVERIFY(pointerTo(QPoint(avail().left(), middle.center().y())));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QVERIFY(dragCaptionBy(w.get(), QPoint(300, 0)));
        QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::NotDocked));
        QTRY_VERIFY(!dock->isAnimating());
        // Taken on anew by the window manager where the drag let it go, as a window it may move again.
        const Connection c = Connection::application();
        QTRY_VERIFY_WITH_TIMEOUT(
            c.values(quint32(w->winId()), "_NET_WM_ALLOWED_ACTIONS", "ATOM").contains(c.atom("_NET_WM_ACTION_MOVE")),
            5000);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()),
                                  QRect(QPoint(avail().left() + 300, middle.top()), w->size()), 5000);
        QTRY_VERIFY(Connection::application().isViewable(quint32(w->winId())) && w->windowHandle()->isExposed());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11Input())
            QSKIP(why);
        if (windowManagerRuns())
            QSKIP("another window manager already runs on this display");
        ktr::platform::setLauncher(&m_launcher);
    }

    void cleanupTestCase()
    {
        ktr::platform::setLauncher(nullptr);
        m_wm.reset();
    }

    void init() { m_launcher.calls.clear(); }

    void shownAboveThePanel_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<bool>("afterDock");
        QTest::addColumn<QString>("what");
        const struct
        {
            const char* wm;
            bool afterDock;
        } setups[] = {{"i3", false}, {"openbox", true}, {"metacity", false}};
        for (const auto& setup : setups) {
            for (const char* what : {"gear menu", "item menu", "toast", "message card"}) {
                QTest::addRow("%s%s, %s", setup.wm, setup.afterDock ? " after a dock" : "", what)
                    << QString::fromLatin1(setup.wm) << setup.afterDock << QString::fromLatin1(what);
            }
        }
    }
    void shownAboveThePanel()
    {
        QFETCH(QString, wm);
        QFETCH(bool, afterDock);
        QFETCH(QString, what);
        QString why;
        if (!switchWindowManager(m_wm, wm, &why))
            QSKIP(qPrintable(why));
        std::unique_ptr<MainWindow> w;
        showPanel(afterDock, w);
        if (QTest::currentTestFailed())
            return;
        const QRect panelRect = w->geometry();

        if (what == QLatin1String("gear menu")) {
            w->titleBar()->showGearMenu();
            GearMenuPopup* gear = w->titleBar()->gearMenu();
            QVERIFY(gear);
            QTRY_VERIFY(gear->isVisible());
            QVERIFY(panelRect.intersects(gear->geometry()));
            QVERIFY2(seenAbove(*gear, *w), "the gear menu lies under the panel");
            // The click where 设置 shows opens the settings, and nothing of the grid under it starts.
            QSignalSpy chosen(w->titleBar(), &TitleBarActions::gearMenuAction);
            const QRect entry = gear->entryRect(GearMenuPopup::OpenSettings);
            QVERIFY(pointerTo(gear->mapToGlobal(entry.center())));
            QVERIFY(xdotool({"click", "1"}));
            QTRY_COMPARE(chosen.size(), 1);
            QCOMPARE(chosen.at(0).at(0).toInt(), int(GearMenuPopup::OpenSettings));
            QTRY_VERIFY(w->settingsBridge()->dialog() && w->settingsBridge()->dialog()->isVisible());
            QTest::qWait(300); // a launch the click started would be recorded by now
            QCOMPARE(m_launcher.calls.size(), 0);
            w->settingsBridge()->dialog()->reject();
        } else if (what == QLatin1String("item menu")) {
            std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
            QVERIFY(menu);
            menu->popup(panelRect.center());
            QTRY_VERIFY(menu->isVisible());
            QVERIFY2(seenAbove(*menu, *w), "the item menu lies under the panel");
            menu->hide();
        } else if (what == QLatin1String("toast")) {
            w->showToast(QStringLiteral("above the panel"), Toast::Info);
            QTRY_VERIFY(w->toast() && w->toast()->isVisible());
            QVERIFY(panelRect.intersects(w->toast()->geometry()));
            QVERIFY2(seenAbove(*w->toast(), *w), "the toast lies under the panel");
            w->toast()->hide();
        } else {
            bool seen = false;
            bool checked = false;
            QTimer::singleShot(0, this, [&] {
                QWidget* card = nullptr;
                if (!QTest::qWaitFor([&] { return (card = QApplication::activeModalWidget()) && card->isVisible(); },
                                     5000)) {
                    checked = true;
                    return;
                }
                seen = seenAbove(*card, *w);
                checked = true;
                card->close();
            });
            MsgDialog::showInfoCard(w.get(), QStringLiteral("card"), QStringLiteral("above the panel"));
            QVERIFY(checked);
            QVERIFY2(seen, "the message card lies under the panel");
        }
    }
};

KTR_TEST_MAIN(TestMenuStackX11)
#include "tst_menustackx11.moc"
