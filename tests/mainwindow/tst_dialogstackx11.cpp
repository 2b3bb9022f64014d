// The settings dialog among the panel's windows on a real X server with a window manager (openbox and
// fluxbox, started here): it is transient for the panel, stays above it when an export or import shows its
// chooser and its outcome, also above a pinned panel, the outcome's message is seen above the dialog, the
// dialog opens whole inside the work area, above a dock that reserves the bottom of the screen, wherever
// the panel stands, and so do the panel's popup menus. The outcome's bubble asks for no taskbar button each
// time it shows (fluxbox gives every window without that hint one).
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/mainwindow.h"
#include "panel/titlebaractions.h"
#include "platform/windowhints.h"
#include "platform/x11inspect.h"
#include "settings/settingsdialog.h"
#include "stackingx11.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/toast.h"
#include "ui/uibtn.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using namespace ktr::test;

namespace {

using ktr::platform::x11inspect::Connection;

quint32 transientFor(const QWidget& w)
{
    return Connection::application().values(quint32(w.winId()), "WM_TRANSIENT_FOR", "WINDOW").value(0);
}

// A dock window along an edge of the screen ("bottom", "left" or "top") that reserves its strip, as a taskbar
// with the tray or a window manager's own dock does.
void makeDock(QWidget& dock, int thickness, const QString& edge = QStringLiteral("bottom"))
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then each one's start and end along its edge.
    QList<quint32> strut(12, 0);
    if (edge == QLatin1String("left")) {
        dock.setGeometry(screen.left(), screen.top(), thickness, screen.height());
        strut[0] = quint32(thickness);
        strut[4] = quint32(screen.top());
        strut[5] = quint32(screen.bottom());
    } else if (edge == QLatin1String("top")) {
        dock.setGeometry(screen.left(), screen.top(), screen.width(), thickness);
        strut[2] = quint32(thickness);
        strut[8] = quint32(screen.left());
        strut[9] = quint32(screen.right());
    } else {
        dock.setGeometry(screen.left(), screen.bottom() - thickness + 1, screen.width(), thickness);
        strut[3] = quint32(thickness);
        strut[10] = quint32(screen.left());
        strut[11] = quint32(screen.right());
    }
    dock.winId();
    const Connection c = Connection::application();
    const auto id = quint32(dock.winId());
    c.setValues(id, "_NET_WM_WINDOW_TYPE", "ATOM", {c.atom("_NET_WM_WINDOW_TYPE_DOCK")});
    c.setValues(id, "_NET_WM_STRUT_PARTIAL", "CARDINAL", strut);
    c.setValues(id, "_NET_WM_STRUT", "CARDINAL", strut.first(4));
    c.flush();
}

} // namespace

class TestDialogStackX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;
    bool m_foreignWm = false;

    // Runs `name` as the window manager of the display, stopping the one started before. A window manager
    // that was running before the test stays: it serves every row, and rows for another one are skipped.
    bool useWindowManager(const QString& name, QString* why)
    {
        return m_foreignWm || ktr::test::switchWindowManager(m_wm, name, why);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11())
            QSKIP(why);
        m_foreignWm = windowManagerRuns();
    }

    void cleanupTestCase() { m_wm.reset(); }

    // The chooser of an export or import belongs to the dialog it was asked from, and neither it, nor the
    // question, nor the outcome's toast brings the panel up over the dialog; a pinned panel does not either.
    // The outcome itself is seen above the dialog: fluxbox keeps a window that belongs to the panel in the
    // panel's group, under the dialog.
    void settingsDialogStaysAboveThePanel_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("answer");
        for (const char* wm : {"openbox", "fluxbox"}) {
            const QString name = QString::fromLatin1(wm);
            QTest::addRow("%s, export", wm) << name << QStringLiteral("export") << false << true;
            QTest::addRow("%s, import", wm) << name << QStringLiteral("import") << false << true;
            QTest::addRow("%s, import refused", wm) << name << QStringLiteral("import") << false << false;
            QTest::addRow("%s, export, pinned panel", wm) << name << QStringLiteral("export") << true << true;
        }
    }
    void settingsDialogStaysAboveThePanel()
    {
        QFETCH(QString, wm);
        QFETCH(QString, action);
        QFETCH(bool, pinned);
        QFETCH(bool, answer);
        QString why;
        if (!useWindowManager(wm, &why))
            QSKIP(qPrintable(why));
        const QString backup = freshDir(QStringLiteral("stack")) + QStringLiteral("/backup.json");
        QList<QWidget*> chooserParents;
        const auto chooser = [&chooserParents](QWidget* parent) {
            // A real modal window in the chooser's place, closed after a moment.
            chooserParents.append(parent);
            QDialog stand(parent);
            stand.resize(300, 200);
            QTimer::singleShot(300, &stand, &QDialog::accept);
            stand.exec();
        };
        ktr::dialogs::Seams seams;
        seams.saveFile = [&](QWidget* parent, const QString&, const QString&, const QString&) {
            chooser(parent);
            return backup;
        };
        seams.openFile = [&](QWidget* parent, const QString&, const QString&, const QString&) {
            chooser(parent);
            return backup;
        };
        seams.question = [&](QWidget* parent, const QString&, const QString&) {
            chooser(parent);
            return answer ? ktr::dialogs::Answer::Yes
                          : ktr::dialogs::Answer::No; // no: nothing is imported, the toast is not shown
        };
        ktr::dialogs::ScopedSeams scoped(seams);

        auto w = shownWindow();
        QVERIFY(w);
        w->move(avail().left() + 40, avail().top() + 60);
        // A message of the panel's came and went before, as at every start.
        w->showToast(QStringLiteral("ready"), Toast::Info);
        QTRY_VERIFY(w->toast() && Connection::application().isViewable(quint32(w->toast()->winId())));
        w->toast()->hide();
        if (pinned)
            w->onUiButton(UiBtn::Pin);
        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(transientFor(*dialog), quint32(w->winId()));
        QTRY_VERIFY(above(*dialog, *w));

        // Twice: the second outcome shows in a bubble the window manager has stacked before.
        for (int round = 0; round < 2; ++round) {
            chooserParents.clear();
            if (action == QLatin1String("import")) {
                QVERIFY(ktr::test::writeFile(backup, "{\"app\":\"KestrunePanel\",\"layout\":{},\"settings\":{}}"));
                w->settingsBridge()->importUserData();
                QCOMPARE(chooserParents.size(), 2); // the file, then the question
            } else {
                w->settingsBridge()->exportUserData();
                QCOMPARE(chooserParents.size(), 1);
            }
            for (QWidget* parent : std::as_const(chooserParents))
                QCOMPARE(parent, static_cast<QWidget*>(dialog));
            // Give the window manager the focus change of the closed chooser: the dialog it raises then
            // must not cover the outcome.
            const auto dialogFocused = [&] {
                return QGuiApplication::focusWindow() == dialog->windowHandle() || dialog->isActiveWindow();
            };
            // Fluxbox at times gives the focus to no window when a transient closes; the user's click into
            // the dialog then, as here, gives it back.
            if (!QTest::qWaitFor(dialogFocused, 2000) && wm == QLatin1String("fluxbox"))
                dialog->activateWindow();
            QTRY_VERIFY2(dialogFocused(),
                         qPrintable(QStringLiteral("focus on %1 (panel %2, dialog %3)")
                                        .arg(QGuiApplication::focusWindow()
                                                 ? QString::number(QGuiApplication::focusWindow()->winId())
                                                 : QStringLiteral("nothing"))
                                        .arg(w->winId())
                                        .arg(dialog->winId())));
            QVERIFY(above(*dialog, *w));
            if (answer) {
                QTRY_VERIFY(w->toast() && w->toast()->isVisible());
                QTRY_VERIFY(Connection::application().isViewable(quint32(w->toast()->winId())));
                QVERIFY2(staysTrue([&] { return above(*w->toast(), *dialog); }),
                         "the outcome's message lies under the settings dialog");
                QVERIFY2(ktr::platform::windowStateHints(w->toast()->windowHandle())
                             .contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
                         "the outcome's message has a taskbar button");
                w->toast()->hide(); // as at the end of its fade
            }
        }
        dialog->reject();
        if (pinned)
            w->onUiButton(UiBtn::Pin);
    }

    // With a dock reserving the bottom of the screen, the dialog opens inside the rest wherever the panel
    // stands, also half into an edge.
    void settingsDialogInsideTheWorkArea_data()
    {
        QTest::addColumn<QString>("edge");
        QTest::newRow("left") << QStringLiteral("left");
        QTest::newRow("right") << QStringLiteral("right");
        QTest::newRow("top") << QStringLiteral("top");
        QTest::newRow("bottom") << QStringLiteral("bottom");
        QTest::newRow("bottom right, half off") << QStringLiteral("corner");
    }
    void settingsDialogInsideTheWorkArea()
    {
        QFETCH(QString, edge);
        QString why;
        if (!useWindowManager(QStringLiteral("openbox"), &why))
            QSKIP(qPrintable(why));
        const int dockHeight = 48;
        QWidget dock;
        makeDock(dock, dockHeight);
        dock.show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTRY_VERIFY_WITH_TIMEOUT(avail().bottom() <= screen.bottom() - dockHeight, 5000);
        const QRect work = avail();

        auto w = shownWindow();
        QVERIFY(w);
        const QSize s = w->frameGeometry().size();
        QPoint at;
        if (edge == QLatin1String("left"))
            at = QPoint(work.left(), work.top() + 100);
        else if (edge == QLatin1String("right"))
            at = QPoint(work.right() - s.width() + 1, work.top() + 100);
        else if (edge == QLatin1String("top"))
            at = QPoint(work.left() + 200, work.top());
        else if (edge == QLatin1String("bottom"))
            at = QPoint(work.left() + 200, work.bottom() - s.height() + 1);
        else
            at = QPoint(work.right() - s.width() / 2, work.bottom() - s.height() / 2);
        w->move(at);
        QTRY_COMPARE(w->frameGeometry().topLeft(), at);
        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY2(work.contains(dialog->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                                            .arg(dialog->frameGeometry().x())
                                                                            .arg(dialog->frameGeometry().y())
                                                                            .arg(dialog->frameGeometry().width())
                                                                            .arg(dialog->frameGeometry().height())
                                                                            .arg(work.x())
                                                                            .arg(work.y())
                                                                            .arg(work.width())
                                                                            .arg(work.height())));
        dialog->reject();
    }

    // A card the panel opens without placing it (the lock button's set-password card) is centred over the panel,
    // also where a dock at the left or the top keeps the work area from the screen's corner (openbox's own dock
    // with a tray in it does), not moved into that corner. No dock is the control.
    void cardOpensOverThePanel_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QString>("dock");
        for (const char* wm : {"openbox", "fluxbox"}) {
            for (const char* dock : {"left", "top", "none"})
                QTest::addRow("%s, dock %s", wm, dock) << QString::fromLatin1(wm) << QString::fromLatin1(dock);
        }
    }
    void cardOpensOverThePanel()
    {
        QFETCH(QString, wm);
        QFETCH(QString, dock);
        QString why;
        if (!useWindowManager(wm, &why))
            QSKIP(qPrintable(why));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget strip;
        if (dock != QLatin1String("none")) {
            makeDock(strip, 68, dock);
            strip.show();
        }
        // The work area with this row's dock alone at the left or the top (a window manager's own bar may keep
        // the bottom): the strip of the row before goes when the window manager gets to it, as the same window
        // manager serves the next row.
        const QPoint corner(dock == QLatin1String("left") ? screen.left() + 68 : screen.left(),
                            dock == QLatin1String("top") ? screen.top() + 68 : screen.top());
        QTRY_COMPARE_WITH_TIMEOUT(avail().topLeft(), corner, 15000);
        const QRect work = avail();
        auto w = shownWindow();
        QVERIFY(w);
        QRect panel(QPoint(0, 0), w->frameGeometry().size());
        panel.moveCenter(work.center());
        w->move(panel.topLeft());
        QTRY_COMPARE(w->frameGeometry(), panel);

        // Where the server has the card once the window manager has taken it on: while it still frames it, the
        // toolkit may hear of the frame's place before the window manager has placed it.
        QRect card;
        ScopedCardRunner runner([&](QDialog& shown) {
            QTimer::singleShot(0, &shown, [&] {
                if (QTest::qWaitForWindowExposed(&shown) && windowManagerCaughtUp())
                    card = Connection::application().geometry(quint32(shown.winId())).value_or(QRect());
                shown.reject();
            });
            return shown.exec();
        });
        w->onUiButton(UiBtn::Lock); // no password yet: the card that sets one
        QTRY_VERIFY(card.isValid());
        const auto where = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(panel.contains(card) && work.contains(card),
                 qPrintable(QStringLiteral("the card at %1, the panel at %2, the work area %3")
                                .arg(where(card), where(panel), where(work))));
    }

    // With the panel at the right or bottom edge of the work area, the gear menu under the title bar's
    // settings button and an item's menu opened at the panel's far corner stay whole inside the work area.
    void popupMenusInsideTheWorkArea_data()
    {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<int>("language");
        QTest::newRow("right") << QStringLiteral("right") << 0;
        QTest::newRow("right, English") << QStringLiteral("right") << 1;
        QTest::newRow("bottom") << QStringLiteral("bottom") << 0;
        QTest::newRow("bottom right, half off") << QStringLiteral("corner") << 1;
    }
    void popupMenusInsideTheWorkArea()
    {
        QFETCH(QString, edge);
        QFETCH(int, language);
        QString why;
        if (!useWindowManager(QStringLiteral("openbox"), &why))
            QSKIP(qPrintable(why));
        const int dockHeight = 48;
        QWidget dock;
        makeDock(dock, dockHeight);
        dock.show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTRY_VERIFY_WITH_TIMEOUT(avail().bottom() <= screen.bottom() - dockHeight, 5000);
        const QRect work = avail();
        Lang::setLanguage(language);
        // An item to open a menu on (an import of the rows above may have left the panel empty).
        writeLayout({Group{QStringLiteral("g"), {item(QStringLiteral("/bin/sh"))}}});

        auto w = shownWindow();
        QVERIFY(w);
        const QSize s = w->frameGeometry().size();
        QPoint at;
        if (edge == QLatin1String("right"))
            at = QPoint(work.right() - s.width() + 1, work.top() + 100);
        else if (edge == QLatin1String("bottom"))
            at = QPoint(work.left() + 200, work.bottom() - s.height() + 1);
        else
            at = QPoint(work.right() - s.width() / 2, work.bottom() - s.height() / 2);
        w->move(at);
        QTRY_COMPARE(w->frameGeometry().topLeft(), at);
        const auto where = [&work](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(work.x())
                .arg(work.y())
                .arg(work.width())
                .arg(work.height());
        };

        w->titleBar()->showGearMenu();
        GearMenuPopup* gear = w->titleBar()->gearMenu();
        QVERIFY(gear);
        QTRY_VERIFY(gear->isVisible());
        QTRY_VERIFY2(work.contains(gear->frameGeometry()), qPrintable(where(gear->frameGeometry())));
        gear->hide();

        std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
        QVERIFY(menu);
        const QRect panel = w->frameGeometry().intersected(screen);
        menu->popup(panel.bottomRight() - QPoint(4, 4));
        QTRY_VERIFY(menu->isVisible());
        QTRY_VERIFY2(work.contains(menu->frameGeometry()), qPrintable(where(menu->frameGeometry())));
        menu->hide();
        Lang::setLanguage(0);
    }
};

KTR_TEST_MAIN(TestDialogStackX11)
#include "tst_dialogstackx11.moc"
