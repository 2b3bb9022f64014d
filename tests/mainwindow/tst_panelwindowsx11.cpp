// The windows the panel opens over itself while it is held above others, under real window managers started here
// one after the other: docked and brought out of its edge by the pointer, pinned, summoned out of its edge by the
// hotkey. Every card and dialog it opens shows above it, as another client reads the screen: openbox may map a
// modal card of a dock, or of a window kept above, in the layer under it, where it can't be seen and still refuses
// every click on the panel; the docked rows repeat ten docks, as that happens about every other time. fluxbox put
// the card above before, and is the control.
#include "dockdragx11.h"
#include "lock/lockdialog.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsbridge.h"
#include "mainwindow/windowstatecontroller.h"
#include "panel/bottombar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtnbar.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "settings/settingsdialog.h"
#include "stackingx11.h"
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
#include <QScopeGuard>
#include <QTimer>

#include <memory>

using namespace ktr::test;

using ktr::platform::x11inspect::Connection;

namespace {

// Whether the window shown over the panel comes above it once the window manager has mapped it (a window it
// manages is mapped a moment after it is shown) and stays there.
bool seenAbove(const QWidget& shown, const QWidget& panel)
{
    return QTest::qWaitFor([&] { return above(shown, panel); }, kServerBoundMs) &&
           staysTrue([&] { return above(shown, panel); });
}

// The root's _NET_CLIENT_LIST_STACKING, bottom to top, as xprop shows it: for the message of a failed row.
QString clientStacking()
{
    const Connection c = Connection::application();
    QStringList ids;
    for (quint32 id : c.values(c.root(), "_NET_CLIENT_LIST_STACKING", "WINDOW"))
        ids.append(QStringLiteral("0x%1").arg(id, 0, 16));
    return ids.join(QStringLiteral(", "));
}

QString describe(const QWidget& shown, const QWidget& panel)
{
    return QStringLiteral("0x%1 not above the panel 0x%2 (panel %3; stacking %4)")
        .arg(shown.winId(), 0, 16)
        .arg(panel.winId(), 0, 16)
        .arg(ktr::platform::windowStateHints(panel.windowHandle()).join(u' '))
        .arg(clientStacking());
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

    void useWindowManager(const QString& wm)
    {
        QString why;
        switch (startWindowManager(m_wm, wm, &why)) {
        case WindowManagerSwitch::Ready:
            return;
        case WindowManagerSwitch::NotInstalled:
            QSKIP(qPrintable(why));
        case WindowManagerSwitch::NotStarted:
            QFAIL(qPrintable(why));
        }
    }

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
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()).size(), w->size(), kServerBoundMs);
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
        useWindowManager(wm);
        if (QTest::currentTestFailed() || !m_wm)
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
                    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(w->winId()).size(), w->size(), kServerBoundMs);
                }
            }

            const int before = cards;
            if (what == QLatin1String("lock card")) {
                QVERIFY(pointerTo(buttonOnScreen(w->bottomBar(), UiBtn::Lock)));
                QVERIFY(xdotool({"click", "1"}));
                QTRY_COMPARE_WITH_TIMEOUT(cards, before + 1, kServerBoundMs);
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
};

KTR_TEST_MAIN(TestPanelWindowsX11)
#include "tst_panelwindowsx11.moc"
