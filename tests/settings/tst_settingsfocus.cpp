// The keyboard in the settings dialog: Tab and Shift+Tab reach every control of every page that takes the keyboard,
// in the page's order, each scrolled into the page area's view before it takes the focus and marked with a frame in
// the accent colour while it has it, in both themes and both languages; no key changes a setting through a control
// the user cannot see holding the keyboard (one scrolled away, one of a page left, one moved by a relayout); and the
// backup's progress card marks its button so too.
#include "focusmark.h"
#include "quietactions.h"
#include "settings/backupprogressdialog.h"
#include "settings/settingsdialog.h"
#include "settings/settingspage.h"
#include "settings/sliderwidget.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/settingspageid.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

using settingspageid::Page;

// The pages the navigation shows, and the screen monitor's, which only a test opens.
const Page kPages[] = {Page::General, Page::Appearance, Page::Icons,  Page::Protect,
                       Page::Backup,  Page::About,      Page::Monitor};

// The dialog shown, active, on a page.
std::unique_ptr<SettingsDialog> openOn(Page page, AppSettings& live, ktr::test::QuietActions& actions)
{
    auto dialog = std::make_unique<SettingsDialog>(&live, QStringLiteral("/tmp/ktr-data"), &actions, nullptr);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    QApplication::setActiveWindow(dialog.get());
    if (!QTest::qWaitForWindowActive(dialog.get()))
        return nullptr;
    dialog->setPage(page);
    return dialog;
}

// The controls of a page that Tab can reach: each widget on it that takes the keyboard by Tab, one for a control
// made of several (the hotkey field's own line edit is its field's).
QList<QWidget*> keyboardControls(const SettingsPage& page)
{
    QList<QWidget*> controls;
    for (QWidget* w : page.findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        bool inside = false;
        for (const QWidget* up = w->parentWidget(); up && up != &page; up = up->parentWidget())
            inside = inside || (up->focusPolicy() & Qt::TabFocus);
        if (!inside)
            controls.append(w);
    }
    return controls;
}

void wheel(SettingsDialog& d, int delta)
{
    QWheelEvent event(QPointF(400, 300), QPointF(), QPoint(), QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&d, &event);
}

// The controls of the page on show that take the keyboard and show somewhere as the page is scrolled from its top to
// its bottom (a slider whose row the settings leave out shows nowhere); the page is back at its top after.
QList<QWidget*> shownControls(SettingsDialog& d)
{
    const QList<QWidget*> all = keyboardControls(*d.page(d.currentPage()));
    QList<QWidget*> shown;
    const auto look = [&] {
        for (QWidget* c : all)
            if (c->isVisible() && !shown.contains(c))
                shown.append(c);
    };
    look();
    while (d.scrollOffset() < d.maxScroll()) {
        wheel(d, -120);
        look();
    }
    while (d.scrollOffset() > 0)
        wheel(d, 120);
    return shown;
}

// The control of `controls` that is or holds the focus; null for none.
QWidget* controlWithFocus(const QList<QWidget*>& controls)
{
    const QWidget* focused = QApplication::focusWidget();
    for (QWidget* c : controls)
        if (focused && (c == focused || c->isAncestorOf(focused)))
            return c;
    return nullptr;
}

QRect inDialog(const QWidget* w, const QWidget* dialog)
{
    return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
}

QRect pageView(const SettingsDialog& d)
{
    const QWidget* viewport = d.pageArea()->viewport();
    return inDialog(viewport, &d);
}

// The keys that move a value of a focused control.
const Qt::Key kValueKeys[] = {Qt::Key_Right,  Qt::Key_Left,     Qt::Key_Up,   Qt::Key_Down,
                              Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};

} // namespace

class TestSettingsFocus : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
    }
    void cleanup()
    {
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
    }

    // The check the other tests make of the focus mark tells the mark from what is not quite it: a frame one pixel
    // in or out, the frame a field has at rest, a colour one step from the accent, a frame with one pixel missing
    // below, a top edge broken more than a caption's legend breaks it (left out whole, or twice).
    void focusMarkCheck_data()
    {
        QTest::addColumn<int>("inset");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QList<QRect>>("cleared");
        QTest::addColumn<bool>("mark");
        const QColor accent = settingskit::dialogRoles().accent;
        const QRect control(20, 10, 156, 28);
        const QRect belowMiddle(control.center().x(), control.bottom(), 1, 1);
        // Where a caption stands over the top edge as a legend, in its middle or from its left end.
        const QRect legend(60, control.top(), 30, 1);
        const QRect fromTheLeft(control.left(), control.top(), 120, 1);
        const QRect wholeTop(control.left(), control.top(), control.width(), 1);
        QTest::newRow("the accent on the edge") << 0 << accent << QList<QRect>{} << true;
        QTest::newRow("one pixel inside") << 1 << accent << QList<QRect>{} << false;
        QTest::newRow("one pixel outside") << -1 << accent << QList<QRect>{} << false;
        QTest::newRow("the resting frame's colour") << 0 << QColor(0xD6, 0xD6, 0xD6) << QList<QRect>{} << false;
        QTest::newRow("one step from the accent") << 0 << QColor(accent.rgb() ^ 1) << QList<QRect>{} << false;
        QTest::newRow("one pixel missing below") << 0 << accent << QList<QRect>{belowMiddle} << false;
        QTest::newRow("a caption's legend in the top edge") << 0 << accent << QList<QRect>{legend} << true;
        QTest::newRow("a long caption's legend from its left end") << 0 << accent << QList<QRect>{fromTheLeft} << true;
        QTest::newRow("the top edge left out") << 0 << accent << QList<QRect>{wholeTop} << false;
        QTest::newRow("two gaps in the top edge")
            << 0 << accent << QList<QRect>{legend, legend.translated(40, 0)} << false;
    }
    void focusMarkCheck()
    {
        QFETCH(int, inset);
        QFETCH(QColor, colour);
        QFETCH(QList<QRect>, cleared);
        QFETCH(bool, mark);
        const QColor accent = settingskit::dialogRoles().accent;
        QImage image(200, 60, QImage::Format_ARGB32);
        image.fill(QColor(0xFD, 0xFD, 0xFD));
        const QRect control(20, 10, 156, 28);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(colour, 1));
            p.drawRoundedRect(QRectF(control.adjusted(inset, inset, -inset, -inset)).adjusted(0.5, 0.5, -0.5, -0.5), 4,
                              4);
            p.setRenderHint(QPainter::Antialiasing, false);
            for (const QRect& r : cleared)
                p.fillRect(r, QColor(0xFD, 0xFD, 0xFD));
        }
        QCOMPARE(ktr::test::showsFocusMark(image, control, accent), mark);
    }

    // Tab from the dialog walks the controls of the page on show that take the keyboard, each once, in the page's
    // order, and comes back to the first; each shows whole in the page area's view when it has the focus (the page
    // scrolls to it) and is framed in the accent then, and not when the dialog has the focus; none takes the focus
    // from the wheel. Shift+Tab walks the same controls the other way. A page without such controls keeps the focus
    // on the dialog.
    void tabShowsTheFocusedControl_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("language");
        for (Page page : kPages) {
            for (const auto& [look, dark, language] :
                 {std::tuple("light-zh", false, 0), std::tuple("dark-zh", true, 0), std::tuple("light-en", false, 1),
                  std::tuple("dark-en", true, 1)}) {
                QTest::addRow("page %d, %s", int(page), look) << int(page) << dark << language;
            }
        }
    }
    void tabShowsTheFocusedControl()
    {
        QFETCH(int, page);
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        AppSettings live;
        live.darkTheme = dark;
        live.language = language;
        ktr::test::QuietActions actions;
        const auto dialog = openOn(Page(page), live, actions);
        QVERIFY(dialog);
        SettingsDialog& d = *dialog;
        const QColor accent = settingskit::dialogRoles().accent;
        const SettingsPage& shown = *d.page(Page(page));
        const QList<QWidget*> controls = shownControls(d);
        const QRect view = pageView(d);
        for (const bool forward : {true, false}) {
            d.setFocus(Qt::OtherFocusReason);
            QList<QWidget*> visited;
            // Where each control lies on the page (whatever the scroll): top, then left.
            QList<std::pair<int, int>> places;
            for (qsizetype step = 0; step <= controls.size(); ++step) {
                QWidget* focused = QApplication::focusWidget();
                QTest::keyClick(focused ? focused : &d, forward ? Qt::Key_Tab : Qt::Key_Backtab);
                QWidget* control = controlWithFocus(controls);
                if (controls.isEmpty()) {
                    // Nothing of the page, the navigation or the footer takes it.
                    QCOMPARE(QApplication::focusWidget(), &d);
                    break;
                }
                QVERIFY2(control, qPrintable(QStringLiteral("step %1: the focus is on %2")
                                                 .arg(step)
                                                 .arg(QApplication::focusWidget()
                                                          ? QApplication::focusWidget()->metaObject()->className()
                                                          : "nothing")));
                const QString name = control->objectName();
                QVERIFY2(control->isVisible(), qPrintable(name));
                // Nor does it take the keyboard from the wheel turned over it as the page scrolls under the pointer.
                QVERIFY2((control->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus, qPrintable(name));
                QVERIFY2(view.contains(inDialog(control, &d)), qPrintable(name + QStringLiteral(" out of view")));
                const QRect where = ktr::test::focusFrameIn(QApplication::focusWidget(), &d);
                const QImage focusedLook = ktr::test::renderedPart(d, where);
                QVERIFY2(ktr::test::showsFocusMark(focusedLook, where, accent),
                         qPrintable(QStringLiteral("%1: %2 of %3 pixels of its frame in the accent")
                                        .arg(name)
                                        .arg(ktr::test::pixelsOfRingIn(focusedLook, where, accent))
                                        .arg(ktr::test::focusRingOf(where).size())));
                if (step == controls.size()) {
                    // Round again to where it started.
                    QCOMPARE(control, visited.first());
                    break;
                }
                QVERIFY2(!visited.contains(control), qPrintable(name + QStringLiteral(" twice")));
                visited.append(control);
                const QPoint onPage = control->mapTo(&shown, QPoint(0, 0));
                places.append({onPage.y(), onPage.x()});
                // Without the focus (on the dialog) the frame is not the accent anywhere.
                d.setFocus(Qt::OtherFocusReason);
                QCOMPARE(ktr::test::pixelsOfRingIn(ktr::test::renderedPart(d, where), where, accent), 0);
                control->setFocus(Qt::OtherFocusReason);
                QTRY_COMPARE(controlWithFocus(controls), control);
            }
            // In the page's order: Tab from the dialog at the top of the page goes down from the first control, and
            // Shift+Tab up from the last one above the bottom of the view, on from the page's last after its first.
            qsizetype turns = 0;
            for (qsizetype i = 1; i < places.size(); ++i)
                turns += forward ? places[i] < places[i - 1] : places[i] > places[i - 1];
            QVERIFY2(turns <= (forward ? 0 : 1), qPrintable(QStringLiteral("%1 turns").arg(turns)));
        }
    }

    // No key moves a setting through a control that does not show it has the keyboard: whatever the keys that move a
    // value do, the copy stays as it was, or the control that took them is in sight and framed in the accent.
    void keysReachOnlyAMarkedControl_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("before");
        using settingspageid::Page;
        QTest::newRow("general, just opened") << int(Page::General) << "open";
        QTest::newRow("appearance, just opened") << int(Page::Appearance) << "open";
        QTest::newRow("icons, just opened") << int(Page::Icons) << "open";
        QTest::newRow("protection, just opened") << int(Page::Protect) << "open";
        QTest::newRow("backup, just opened") << int(Page::Backup) << "open";
        QTest::newRow("about, just opened") << int(Page::About) << "open";
        QTest::newRow("a focused slider scrolled out of sight") << int(Page::Appearance) << "scroll";
        QTest::newRow("a focused slider's page left") << int(Page::Appearance) << "switch";
        QTest::newRow("a focused slider's page laid out again") << int(Page::Appearance) << "relayout";
        QTest::newRow("the focused hotkey field's page left") << int(Page::General) << "switch";
    }
    void keysReachOnlyAMarkedControl()
    {
        QFETCH(int, page);
        QFETCH(QString, before);
        AppSettings live;
        ktr::test::QuietActions actions;
        const auto dialog = openOn(Page(page), live, actions);
        QVERIFY(dialog);
        SettingsDialog& d = *dialog;
        const QColor accent = settingskit::dialogRoles().accent;
        QWidget* focusedBefore = nullptr;
        if (before != QLatin1String("open")) {
            // Tab to the first slider of the page (on the general page, to its first control: the hotkey field).
            const QList<QWidget*> controls = keyboardControls(*d.page(Page(page)));
            for (qsizetype i = 0; i < controls.size(); ++i) {
                QWidget* focused = QApplication::focusWidget();
                QTest::keyClick(focused ? focused : &d, Qt::Key_Tab);
                focusedBefore = controlWithFocus(controls);
                if (page == int(Page::General) || qobject_cast<SliderWidget*>(focusedBefore))
                    break;
            }
            QVERIFY(focusedBefore);
        }
        if (before == QLatin1String("scroll")) {
            while (focusedBefore->isVisible() && d.scrollOffset() < d.maxScroll())
                wheel(d, -120);
            QVERIFY(!focusedBefore->isVisible());
        } else if (before == QLatin1String("switch")) {
            // To a page whose sliders would take the keys.
            d.setPage(Page::Protect);
        } else if (before == QLatin1String("relayout")) {
            d.relayout();
            // The control keeps the keyboard where it stays in sight.
            QCOMPARE(controlWithFocus(keyboardControls(*d.page(Page(page)))), focusedBefore);
        }
        for (const Qt::Key key : kValueKeys) {
            const AppSettings was = d.editedSettings();
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QTest::keyClick(focused, key);
            if (d.editedSettings() == was)
                continue;
            // Only the control the user moved the keyboard to may take it, in sight and framed.
            QWidget* control = controlWithFocus(keyboardControls(*d.page(d.currentPage())));
            const QString through = control ? control->objectName() : QString(focused->metaObject()->className());
            QVERIFY2(control && control == focusedBefore,
                     qPrintable(QStringLiteral("key %1 changed the copy through %2, which the user did not choose")
                                    .arg(QKeySequence(key).toString(), through)));
            QVERIFY(control->isVisible() && pageView(d).contains(inDialog(control, &d)));
            const QRect where = ktr::test::focusFrameIn(QApplication::focusWidget(), &d);
            QVERIFY(ktr::test::showsFocusMark(ktr::test::renderedPart(d, where), where, accent));
        }
    }

    // The backup's progress card: its Cancel, which Space presses, shows the keyboard with a frame in the accent.
    void progressCardMarksItsButton_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void progressCardMarksItsButton()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        BackupProgressDialog card(nullptr, QStringLiteral("正在备份…"), [] {});
        card.show();
        QApplication::setActiveWindow(&card);
        QVERIFY(QTest::qWaitForWindowActive(&card));
        QPushButton* cancel = card.findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->setFocus(Qt::TabFocusReason);
        const QList<ktr::test::FocusStop> stops =
            ktr::test::walkTab(card, [](const QWidget*) { return settingskit::dialogRoles().accent; });
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.first().widget, cancel);
        QVERIFY(stops.first().marked);
        QVERIFY(stops.first().unmarkedAfter);
    }
};

KTR_TEST_MAIN(TestSettingsFocus)
#include "tst_settingsfocus.moc"
