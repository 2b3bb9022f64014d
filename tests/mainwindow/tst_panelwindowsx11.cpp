// The windows the panel opens over itself while it is held above others, under real window managers started here
// one after the other: docked and brought out of its edge by the pointer, pinned, summoned out of its edge by the
// hotkey. Every card and dialog it opens shows above it, as another client reads the screen: openbox may map a
// modal card of a dock, or of a window kept above, in the layer under it, where it can't be seen and still refuses
// every click on the panel; the docked rows repeat ten docks, as that happens about every other time. fluxbox put
// the card above before, and is the control. The cards that stay on top of their own accord stay above the panel
// and above other windows whatever the panel does while they are open. What the panel shows over itself goes with
// it: the bubble when the panel is minimised or hidden, the gear menu and the gear's tooltip when the window manager
// moves the panel (Alt and a drag started on the gear), the menu when the panel slides back into its edge while the
// pointer is on the part of the menu beyond it. Brought out of its edge, it stays out while the pointer is on its
// settings dialog, the dialog's title bar and edge included.
#include "dockdragx11.h"
#include "lock/lockdialog.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsbridge.h"
#include "mainwindow/windowstatecontroller.h"
#include "market/updatedialog.h"
#include "panel/bottombar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtnbar.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "settings/settingsdialog.h"
#include "stackingx11.h"
#include "support/noticedialog.h"
#include "testenv.h"
#include "ui/modalcard.h"
#include "ui/msgdialog.h"
#include "ui/servicehost.h"
#include "ui/toast.h"
#include "ui/uibtn.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace ktr::test;

using ktr::platform::x11inspect::Connection;

namespace {

// The root's _NET_CLIENT_LIST_STACKING, bottom to top, as xprop shows it: for the message of a failed row.
QString clientStacking()
{
    const Connection c = Connection::application();
    QStringList ids;
    for (quint32 id : c.values(c.root(), "_NET_CLIENT_LIST_STACKING", "WINDOW"))
        ids.append(QStringLiteral("0x%1").arg(id, 0, 16));
    return ids.join(QStringLiteral(", "));
}

// Where the pointer goes to leave a panel docked at the left edge: the far side of the work area.
QPoint farSideOf(const QRect& area)
{
    return QPoint(area.right() - 10, area.center().y());
}

QString describe(const QWidget& shown, const QWidget& panel)
{
    return QStringLiteral("0x%1 not above the panel 0x%2 (panel %3; stacking %4)")
        .arg(shown.winId(), 0, 16)
        .arg(panel.winId(), 0, 16)
        .arg(ktr::platform::windowStateHints(panel.windowHandle()).join(u' '))
        .arg(clientStacking());
}

// Whether a taskbar or a pager lists the window as one of its own: one not transient for a window the window manager
// manages that does not ask to be left out of both.
bool listedAsItsOwn(const QWidget& shown)
{
    const Connection c = Connection::application();
    const quint32 owner = c.values(quint32(shown.winId()), "WM_TRANSIENT_FOR", "WINDOW").value(0);
    if (owner && c.values(c.root(), "_NET_CLIENT_LIST", "WINDOW").contains(owner))
        return false;
    const QStringList states = ktr::platform::windowStateHints(shown.windowHandle());
    return !states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) ||
           !states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
}

// The toolkit's tooltip while one is shown, else null.
QWidget* shownToolTip()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto tip = std::find_if(windows.cbegin(), windows.cend(),
                                  [](const QWidget* w) { return w->windowType() == Qt::ToolTip && w->isVisible(); });
    return tip == windows.cend() ? nullptr : *tip;
}

// The centre of a button of the panel's bars, on the screen.
QPoint buttonOnScreen(const UiBtnBar* bar, int id)
{
    return bar->mapToGlobal(bar->buttonRect(id).center());
}

} // namespace

class TestPanelWindowsX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;

    // Docked at the top by its caption, as a hand does, hidden there once the pointer went away, and brought out
    // whole by the pointer touching its strip.
    void dockAtTheTopAndReveal(MainWindow* w)
    {
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        const QRect middle = placeInMiddle(w, area);
        QVERIFY(middle.isValid());
        const QPoint caption = captionPoint(w);
        QVERIFY(!caption.isNull());
        QVERIFY(pointerTo(middle.topLeft() + caption));
        QVERIFY(dragBy(w, QPoint(0, area.top() - (middle.top() + caption.y()))));
        QTRY_COMPARE(dock->dockEdge(), int(EdgeDock::Top));
        QVERIFY(pointerTo(QPoint(area.center().x(), area.bottom() - 10)));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        QVERIFY(pointerTo(QPoint(middle.center().x(), area.top())));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        // Where the toolkit has it, which the bars' buttons are found by.
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), w->geometry(), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(Connection::application().isViewable(quint32(w->winId())), kServerBoundMs);
    }

    // Out of docking again (as the tray's entry does it) and taken on anew by the window manager, ready for the
    // next dock.
    void undock(MainWindow* w)
    {
        w->restoreWindow();
        QTRY_COMPARE(w->windowStateController()->edgeDock()->dockEdge(), int(EdgeDock::NotDocked));
        QTRY_VERIFY_WITH_TIMEOUT(!ktr::platform::takingOnAnew(w->windowHandle()), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->windowHandle()->isExposed(), kServerBoundMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11Input())
            QSKIP(why);
        if (windowManagerRuns())
            QSKIP("another window manager already runs on this display");
        // The program's own message card answers dialogs::information, as at every start.
        msgdialog::installMessageCards();
    }

    void cleanupTestCase()
    {
        ktr::dialogs::setDefaultCards({}, {});
        m_wm.reset();
    }

    // The panel held above others opens a card or dialog: the password card of the lock button (no password set
    // yet), the notice of 访问官网 without an online service, the settings dialog of the gear menu. Each shows
    // above the panel every time, so the modal card that blocks the panel is never out of sight.
    void shownAboveAPanelHeldAbove_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("rounds");
        QTest::addRow("openbox, docked, lock card") << "openbox"
                                                    << "docked"
                                                    << "lock card" << 10;
        QTest::addRow("openbox, docked, website notice") << "openbox"
                                                         << "docked"
                                                         << "website notice" << 4;
        QTest::addRow("openbox, docked, settings dialog") << "openbox"
                                                          << "docked"
                                                          << "settings dialog" << 4;
        QTest::addRow("openbox, summoned, lock card") << "openbox"
                                                      << "summoned"
                                                      << "lock card" << 4;
        QTest::addRow("openbox, pinned, lock card") << "openbox"
                                                    << "pinned"
                                                    << "lock card" << 4;
        // The control: fluxbox put these cards above the panel before.
        QTest::addRow("fluxbox, docked, lock card") << "fluxbox"
                                                    << "docked"
                                                    << "lock card" << 10;
        for (const char* wm : {"icewm", "metacity", "marco", "xfwm4", "i3"})
            QTest::addRow("%s, docked, lock card", wm) << QString::fromLatin1(wm) << "docked"
                                                       << "lock card" << 2;
    }
    void shownAboveAPanelHeldAbove()
    {
        QFETCH(QString, wm);
        QFETCH(QString, state);
        QFETCH(QString, what);
        QFETCH(int, rounds);
        if (!useWindowManager(m_wm, wm))
            return;
        // No online service: 访问官网 tells so on a card.
        ktr::setDefaultServiceHostForTesting(QUrl());
        const QByteArray host = qgetenv("KTR_SERVICE_HOST");
        qunsetenv("KTR_SERVICE_HOST");
        const auto restoreHost = qScopeGuard([&] {
            qputenv("KTR_SERVICE_HOST", host);
            ktr::resetDefaultServiceHostForTesting();
        });
        auto w = dockingWindow();
        QVERIFY(w);
        EdgeDock* dock = w->windowStateController()->edgeDock();

        // Each card is looked at once the window manager has mapped it, then closed as Escape closes it.
        QStringList refused;
        int cards = 0;
        ScopedCardRunner runner([&](QDialog& card) {
            ++cards;
            QTimer::singleShot(0, &card, [&] {
                if (!seenAbove(card, *w))
                    refused.append(describe(card, *w));
                card.reject();
            });
            return card.exec();
        });

        for (int round = 0; round < rounds; ++round) {
            if (state == QLatin1String("pinned")) {
                QVERIFY(placeInMiddle(w.get(), dock->availableGeometry()).isValid());
                if (!w->windowStateController()->isPinned())
                    w->onUiButton(UiBtn::Pin);
                QTRY_VERIFY(
                    ktr::platform::windowStateHints(w->windowHandle()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
            } else {
                dockAtTheTopAndReveal(w.get());
                if (QTest::currentTestFailed())
                    return;
                if (state == QLatin1String("summoned")) {
                    // Back in its edge, then out by the hotkey, where it stays wherever the pointer goes.
                    QVERIFY(pointerTo(
                        QPoint(dock->availableGeometry().center().x(), dock->availableGeometry().bottom() - 10)));
                    QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
                    w->windowStateController()->summonWindow();
                    QTRY_VERIFY(dock->isSummoned());
                    QTRY_VERIFY(!dock->isAnimating());
                    // Where the toolkit has it, which the bars' buttons are found by.
                    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), w->geometry(), kServerBoundMs);
                }
            }

            const int before = cards;
            if (what == QLatin1String("lock card")) {
                const QPoint lock = buttonOnScreen(w->bottomBar(), UiBtn::Lock);
                QVERIFY(pointerTo(lock));
                QVERIFY(xdotool({"click", "1"}));
                QTRY_VERIFY2_WITH_TIMEOUT(
                    cards == before + 1,
                    qPrintable(QStringLiteral("no card after a click at %1,%2 (panel %3,%4 %5x%6)")
                                   .arg(lock.x())
                                   .arg(lock.y())
                                   .arg(serverGeometry(w->winId()).x())
                                   .arg(serverGeometry(w->winId()).y())
                                   .arg(serverGeometry(w->winId()).width())
                                   .arg(serverGeometry(w->winId()).height())),
                    kServerBoundMs);
            } else {
                // The gear menu under the pointer resting on the gear, and its entry clicked.
                QVERIFY(pointerTo(buttonOnScreen(w->titleBar(), UiBtn::Settings)));
                QTRY_VERIFY(w->titleBar()->gearMenu() && w->titleBar()->gearMenu()->isVisible());
                GearMenuPopup* gear = w->titleBar()->gearMenu();
                const int entry =
                    what == QLatin1String("website notice") ? GearMenuPopup::Website : GearMenuPopup::OpenSettings;
                QVERIFY(pointerTo(gear->mapToGlobal(gear->entryRect(entry).center())));
                QVERIFY(xdotool({"click", "1"}));
                if (entry == GearMenuPopup::Website) {
                    QTRY_COMPARE_WITH_TIMEOUT(cards, before + 1, kServerBoundMs);
                } else {
                    QTRY_VERIFY(w->settingsBridge()->dialog() && w->settingsBridge()->dialog()->isVisible());
                    SettingsDialog* dialog = w->settingsBridge()->dialog();
                    if (!seenAbove(*dialog, *w))
                        refused.append(describe(*dialog, *w));
                    dialog->reject();
                }
            }
            QTRY_VERIFY(!QApplication::activeModalWidget());
            if (state == QLatin1String("pinned"))
                w->onUiButton(UiBtn::Pin);
            else
                undock(w.get());
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(refused.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds: %3")
                                                   .arg(refused.size())
                                                   .arg(rounds)
                                                   .arg(refused.join(QStringLiteral("; ")))));
    }

    // Brought out of its edge, its settings dialog open over it (no side of the screen has room for the dialog beside
    // a panel of its width: the program centres it): the panel stays out while the pointer is on the dialog where it
    // reaches beyond the panel, on its title bar or its very edge, where the dialog draws its frame and no control
    // lies, as on its controls, so the hand on its way to 确定 does not send the panel into its edge; a pixel beyond
    // the dialog's edge, off the panel too, it goes.
    void staysOutWhileThePointerIsOnItsDialog_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("where"); // title bar, right edge, beyond the right edge
        QTest::addColumn<bool>("staysOut");
        QTest::addRow("openbox, its right edge") << "openbox"
                                                 << "right edge" << true;
        for (const char* wm : {"openbox", "xfwm4", "metacity"}) {
            QTest::addRow("%s, its title bar", wm) << QString::fromLatin1(wm) << "title bar" << true;
            QTest::addRow("%s, a pixel beyond its right edge", wm)
                << QString::fromLatin1(wm) << "beyond the right edge" << false;
        }
    }
    void staysOutWhileThePointerIsOnItsDialog()
    {
        QFETCH(QString, wm);
        QFETCH(QString, where);
        QFETCH(bool, staysOut);
        if (!useWindowManager(m_wm, wm))
            return;
        auto w = dockingWindow();
        QVERIFY(w);
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        // Docked at the left edge and brought out by the pointer on its strip.
        QVERIFY(pointerTo(QPoint(area.right() - 10, area.bottom() - 10)));
        QVERIFY(placeWindow(w.get(), QPoint(area.left() + 10, area.top() + 60)));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Left));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        QVERIFY(pointerTo(QPoint(area.left(), area.top() + 60 + w->height() / 2)));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), w->geometry(), kServerBoundMs);
        const QRect panel = serverGeometry(w->winId());
        const QRect keepOut = panel.adjusted(-2, -2, 2, 2); // the pointer within 2 px of the panel is on it

        w->settingsBridge()->open();
        QTRY_VERIFY(w->settingsBridge()->dialog() && w->settingsBridge()->dialog()->isVisible());
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        const auto closeDialog = qScopeGuard([&] {
            if (w->settingsBridge()->dialog())
                w->settingsBridge()->dialog()->reject();
        });
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The dialog as the screen shows it: its top-level window, with whatever the window manager put around it.
        const Connection c = Connection::application();
        QVERIFY(windowManagerCaughtUp());
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                frame = serverGeometry(WId(c.topLevelOf(quint32(dialog->winId()))));
                return c.isViewable(quint32(dialog->winId())) && frame.right() > keepOut.right() + 40;
            }(),
            kServerBoundMs);
        QPoint p;
        if (where == QLatin1String("title bar")) {
            // A point of its title bar beyond the panel where no control of the dialog lies.
            for (int x = frame.right() - 40; x > keepOut.right() && p.isNull(); x -= 8) {
                const QPoint at(x, frame.top() + 12);
                if (!dialog->childAt(dialog->mapFromGlobal(at)))
                    p = at;
            }
            QVERIFY2(!p.isNull(), "no free point on the dialog's title bar beyond the panel");
        } else {
            p = QPoint(frame.right() + (where == QLatin1String("right edge") ? 0 : 1), frame.center().y());
        }
        QVERIFY(!keepOut.contains(p));
        QVERIFY(pointerTo(p));
        // Looked at where the pointer is now, whatever the raw events made of its move meanwhile.
        dock->pollDockCursor();
        if (staysOut) {
            QVERIFY(dock->isRevealed());
            QVERIFY(!dock->isAnimating() && !dock->isCollapsed());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        }
    }

    // The notice and the update offer stay above other windows of their own accord, and above the panel they were
    // opened over, whatever the panel does while they are open: unpinned, out of its dock and taken on anew by the
    // window manager (fluxbox kept them in the panel's layer, and they fell with it among ordinary windows), or
    // pinned. The panel is not lifted with them, and the user's click on it does not bring it over them. A taskbar
    // or a pager does not list them. Under i3, which keeps no window above others and tiles a window that is not a
    // dialog, they stay floating at their own size.
    void ownTopCardsStayOnTop_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("panel"); // what the panel does while the card is open
        for (const char* wm : {"fluxbox", "openbox"}) {
            for (const char* card : {"notice", "update"}) {
                for (const char* panel : {"unpinned", "docking off", "pinned"})
                    QTest::addRow("%s, %s, %s", wm, card, panel)
                        << QString::fromLatin1(wm) << QString::fromLatin1(card) << QString::fromLatin1(panel);
            }
        }
        for (const char* card : {"notice", "update"})
            QTest::addRow("i3, %s, docking off", card) << "i3" << QString::fromLatin1(card) << "docking off";
    }
    void ownTopCardsStayOnTop()
    {
        QFETCH(QString, wm);
        QFETCH(QString, card);
        QFETCH(QString, panel);
        const bool i3 = wm == QLatin1String("i3");
        // i3 tiling as it comes: a card it took for an ordinary window would be tiled.
        if (!useWindowManager(m_wm, wm, i3 ? WindowManager::Tiling::Default : WindowManager::Tiling::FloatEveryWindow))
            return;
        auto w = dockingWindow();
        QVERIFY(w);
        QVERIFY(m_wm->floatLikeTheUser(quint32(w->winId())));
        QVERIFY(windowManagerCaughtUp());
        // Floated, the window has the size it asked for again once the toolkit has heard of it.
        QTRY_VERIFY_WITH_TIMEOUT(w->width() < QGuiApplication::primaryScreen()->geometry().width() &&
                                     serverGeometry(w->winId()) == w->geometry(),
                                 kServerBoundMs);
        WindowStateController* state = w->windowStateController();
        EdgeDock* dock = state->edgeDock();
        const auto heldAbove = [&] {
            return ktr::platform::windowStateHints(w->windowHandle()).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
        };
        if (panel == QLatin1String("docking off")) {
            dockAtTheTopAndReveal(w.get());
            if (QTest::currentTestFailed())
                return;
        } else {
            QVERIFY(placeInMiddle(w.get(), dock->availableGeometry()).isValid());
            if (panel == QLatin1String("unpinned")) {
                state->setPinned(true);
                QTRY_VERIFY(heldAbove());
            }
        }

        std::unique_ptr<QWidget> shown;
        if (card == QLatin1String("notice")) {
            auto* notice = new NoticeDialog(1, QStringLiteral("Notice"), QStringLiteral("Stays on top."), QString(),
                                            QString(), w.get());
            shown.reset(notice);
            notice->showCentered();
        } else {
            auto* offer = new UpdateDialog(w.get());
            shown.reset(offer);
            offer->setUpdateInfo(QStringLiteral("9.9.9"), QStringLiteral("Stays on top."), QString());
        }
        QVERIFY2(seenAbove(*shown, *w), qPrintable(describe(*shown, *w)));

        if (panel != QLatin1String("docking off")) {
            // By the pin, as the user does it beside the notice: the click reaches the panel. The update offer
            // blocks the panel while it is open: here the program pins and unpins it itself.
            if (card == QLatin1String("notice")) {
                QVERIFY(pointerTo(buttonOnScreen(w->titleBar(), UiBtn::Pin)));
                QVERIFY(xdotool({"click", "1"}));
            } else {
                state->setPinned(panel == QLatin1String("pinned"));
            }
            QTRY_COMPARE_WITH_TIMEOUT(state->isPinned(), panel == QLatin1String("pinned"), kServerBoundMs);
            QTRY_COMPARE(heldAbove(), panel == QLatin1String("pinned"));
        } else {
            undock(w.get());
        }
        if (QTest::currentTestFailed())
            return;
        const auto c = Connection::application();
        QTRY_VERIFY_WITH_TIMEOUT(c.isViewable(quint32(shown->winId())), kServerBoundMs);
        QVERIFY2(!listedAsItsOwn(*shown), "a taskbar lists the card");
        if (i3) {
            QTRY_VERIFY_WITH_TIMEOUT(i3Floating(quint32(shown->winId())), kServerBoundMs);
            QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(shown->winId()).size(), shown->size(), kServerBoundMs);
            return;
        }
        // Still above the panel now, and still kept above others.
        QVERIFY2(seenAbove(*shown, *w), qPrintable(describe(*shown, *w)));
        QTRY_VERIFY2(
            ktr::platform::windowStateHints(shown->windowHandle()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
            qPrintable(ktr::platform::windowStateHints(shown->windowHandle()).join(u' ')));
        QCOMPARE(heldAbove(), panel == QLatin1String("pinned"));

        // Another program's window, opened and raised: it comes over the panel unless the panel is kept above, and
        // under the card.
        QWidget other;
        other.setGeometry(QRect(QPoint(0, 0), dock->availableGeometry().size() - QSize(100, 100)));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.raise();
        other.activateWindow();
        QVERIFY2(seenAbove(*shown, other), qPrintable(describe(*shown, other)));
        if (panel == QLatin1String("pinned"))
            QVERIFY2(seenAbove(*w, other), qPrintable(describe(*w, other)));
        else
            QVERIFY2(seenAbove(other, *w), qPrintable(describe(other, *w)));

        // The user clicks the panel where the card leaves it free: the window manager raises it, under the card.
        const QRect cardOn = serverGeometry(shown->winId());
        const QRect panelOn = serverGeometry(w->winId());
        QPoint caption;
        for (int x = 8; x < panelOn.width() - 8 && caption.isNull(); x += 8) {
            if (state->frameHitAt(QPoint(x, 15)) == FrameHit::Caption &&
                !cardOn.contains(panelOn.topLeft() + QPoint(x, 15)))
                caption = panelOn.topLeft() + QPoint(x, 15);
        }
        QVERIFY(!caption.isNull());
        QVERIFY(pointerTo(caption));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY2(seenAbove(*shown, *w), qPrintable(describe(*shown, *w)));
    }

    // The bubble goes with the panel that is minimised by its button or hidden (as to the tray), long before its
    // own time is up; the gear menu and the gear's tooltip go with the panel the window manager moves (Alt and a
    // drag started on the gear), the menu with a docked panel that slides back into its edge because the pointer went
    // onto the part of the menu beyond the panel.
    void goesWithThePanel_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("what");
        for (const char* wm : {"openbox", "fluxbox"}) {
            QTest::addRow("%s, bubble, minimised", wm) << QString::fromLatin1(wm) << "bubble, minimised";
            QTest::addRow("%s, bubble, hidden", wm) << QString::fromLatin1(wm) << "bubble, hidden";
            QTest::addRow("%s, bubble, into its edge", wm) << QString::fromLatin1(wm) << "bubble, into its edge";
            QTest::addRow("%s, gear menu, moved", wm) << QString::fromLatin1(wm) << "gear menu, moved";
            QTest::addRow("%s, gear menu, into its edge", wm) << QString::fromLatin1(wm) << "gear menu, into its edge";
        }
    }
    void goesWithThePanel()
    {
        QFETCH(QString, wm);
        QFETCH(QString, what);
        if (!useWindowManager(m_wm, wm))
            return;
        auto w = dockingWindow();
        QVERIFY(w);
        EdgeDock* dock = w->windowStateController()->edgeDock();
        const QRect area = dock->availableGeometry();
        const QRect middle = placeInMiddle(w.get(), area);
        QVERIFY(middle.isValid());
        const Connection c = Connection::application();

        if (what.startsWith(QLatin1String("bubble")) && !what.endsWith(QLatin1String("edge"))) {
            w->showToast(QStringLiteral("goes with the panel"), Toast::Info);
            QTRY_VERIFY(w->toast() && c.isViewable(quint32(w->toast()->winId())));
            QElapsedTimer shown;
            shown.start();
            if (what.endsWith(QLatin1String("minimised"))) {
                // Minimised, not hidden where a tray would take it (fluxbox brings a tray of its own).
                w->settings().minimizeToTray = false;
                QVERIFY(pointerTo(buttonOnScreen(w->titleBar(), UiBtn::Minimize)));
                QVERIFY(xdotool({"click", "1"}));
                QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized(), kServerBoundMs);
            } else {
                w->hide();
            }
            // Gone at once, not when its own time is up.
            QTRY_VERIFY_WITH_TIMEOUT(!c.isViewable(quint32(w->toast()->winId())), 1000);
            QVERIFY2(shown.elapsed() < Toast::kShowMs, qPrintable(QString::number(shown.elapsed())));
            // It does not come back by itself while the panel is away.
            QVERIFY(staysTrue([&] { return !w->toast()->isVisible(); }));
            w->restoreWindow();
            return;
        }

        if (what.endsWith(QLatin1String("moved"))) {
            // The panel in use, as a person has it: the toolkit shows the tooltips of the active window only.
            w->activateWindow();
            QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), kServerBoundMs);
            QVERIFY(pointerTo(buttonOnScreen(w->titleBar(), UiBtn::Settings)));
            QTRY_VERIFY(w->titleBar()->gearMenu() && w->titleBar()->gearMenu()->isVisible());
            GearMenuPopup* gear = w->titleBar()->gearMenu();
            const QRect menuWas = serverGeometry(gear->winId());
            // The gear's tooltip over it as well, once the pointer has rested there.
            // (The toolkit deletes a tooltip it hid: its window is looked at by its id. The id its widget keeps is
            // the first window made for it, which the toolkit makes anew once it knows the tooltip's look.)
            quint32 tipId = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QWidget* tip = shownToolTip();
                    tipId = tip && tip->windowHandle() ? quint32(tip->windowHandle()->winId()) : 0;
                    return tipId && c.isViewable(tipId);
                }(),
                kServerBoundMs);
            const QRect tipWas = serverGeometry(tipId);
            // Alt and a drag from the gear: the window manager takes the press and moves the panel.
            QVERIFY(xdotool({"keydown", "alt"}));
            QVERIFY(xdotool({"mousedown", "1"}));
            const QPoint from = QCursor::pos();
            bool moved = true;
            for (int i = 1; i <= 5 && moved; ++i)
                moved = pointerTo(from + QPoint(-20 * i, 16 * i));
            // Gone once the panel has moved, while the button is still held: left at its old place until the
            // release, it stands alone on the desktop meanwhile. (Released either way: a button left down would
            // hold the window manager's move for the rows after this one.)
            const bool frameMoved = moved && carriedWhileHeld(w->winId(), middle.topLeft() + QPoint(-100, 80));
            const QRect heldAt = serverGeometry(w->winId());
            const bool goneWhileHeld =
                QTest::qWaitFor([&] { return !gear->isVisible() && !c.isViewable(quint32(gear->winId())); }, 5000);
            const bool tipGoneWhileHeld = QTest::qWaitFor([&] { return !c.isViewable(tipId); }, 5000);
            QVERIFY(xdotool({"mouseup", "1"}));
            QVERIFY(xdotool({"keyup", "alt"}));
            QVERIFY(moved);
            QVERIFY2(frameMoved, qPrintable(QStringLiteral("the panel stood at %1,%2 with the button held, from %3,%4")
                                                .arg(heldAt.x())
                                                .arg(heldAt.y())
                                                .arg(middle.x())
                                                .arg(middle.y())));
            QVERIFY2(goneWhileHeld, qPrintable(QStringLiteral("the gear menu stays at %1,%2 while the panel is carried")
                                                   .arg(menuWas.x())
                                                   .arg(menuWas.y())));
            QVERIFY2(tipGoneWhileHeld, qPrintable(QStringLiteral("the gear's tooltip stays at %1,%2 while the panel is "
                                                                 "carried")
                                                      .arg(tipWas.x())
                                                      .arg(tipWas.y())));
            QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()).topLeft(), middle.topLeft() + QPoint(-100, 80),
                                      kServerBoundMs);
            return;
        }

        // Docked at the left edge and brought out: the gear menu reaches beyond the panel's right side.
        QVERIFY(placeWindow(w.get(), QPoint(area.left() + 10, middle.top())));
        Q_EMIT w->windowStateController()->frameDrag()->sizeMoveFinished();
        QCOMPARE(dock->dockEdge(), int(EdgeDock::Left));
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        QVERIFY(pointerTo(QPoint(area.left(), middle.center().y())));
        QTRY_VERIFY(dock->isRevealed());
        QTRY_VERIFY(!dock->isAnimating());
        // Where the toolkit has it, which the bars' buttons are found by.
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()), w->geometry(), kServerBoundMs);
        if (what.startsWith(QLatin1String("bubble"))) {
            w->showToast(QStringLiteral("goes with the panel"), Toast::Info);
            QTRY_VERIFY(w->toast() && c.isViewable(quint32(w->toast()->winId())));
            QVERIFY(pointerTo(farSideOf(area)));
            QTRY_VERIFY_WITH_TIMEOUT(!dock->isRevealed(), kServerBoundMs);
            // Gone as the panel slides in, not carried off screen with it until its time is up.
            QTRY_VERIFY_WITH_TIMEOUT(!c.isViewable(quint32(w->toast()->winId())), 1000);
            return;
        }
        QVERIFY(pointerTo(buttonOnScreen(w->titleBar(), UiBtn::Settings)));
        QTRY_VERIFY(w->titleBar()->gearMenu() && w->titleBar()->gearMenu()->isVisible());
        GearMenuPopup* gear = w->titleBar()->gearMenu();
        const QRect menu = serverGeometry(gear->winId());
        const QRect panel = serverGeometry(w->winId());
        QVERIFY2(menu.right() > panel.right() + 4, "the gear menu does not reach beyond the panel");
        // Onto the menu, beyond the panel's side (and its 2 px margin): the panel slides back into its edge.
        QVERIFY(pointerTo(QPoint(panel.right() + (menu.right() - panel.right()) / 2 + 2,
                                 gear->mapToGlobal(gear->entryRect(GearMenuPopup::Website).center()).y())));
        QTRY_VERIFY_WITH_TIMEOUT(!dock->isRevealed(), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!gear->isVisible() && !c.isViewable(quint32(gear->winId())), kServerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(dock->isCollapsed(), kServerBoundMs);
        QVERIFY(!gear->isVisible());
    }
};

KTR_TEST_MAIN(TestPanelWindowsX11)
#include "tst_panelwindowsx11.moc"
