/*
 * Drives NameDialog, the frameless modal dialog that asks for a group name, through its title,
 * field limit, painted OK and Cancel buttons, keys, refusals and theme colors. Two local helpers
 * send mouse and key events straight to the widgets. Many checks read pixels from a render of the
 * dialog, which is also saved as a shot. The callback given to setNameCheck returns a refusal
 * message, or an empty string to accept, and it is called with the trimmed name. A refusal grows
 * the dialog by kMessageHeight and moves the buttons down. cleanup resets the theme and the
 * language after every test.
 */
#include "panel/namedialog.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "widgetpicture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

using ktr::test::render;

namespace {

// A point of a button's fill, clear of its label and rounded corners.
QPoint fillPoint(const QRect& area)
{
    // Takes a rect rather than a fixed point, so it works both on kOkRect and on okRect() after
    // the buttons have moved down.
    return QPoint(area.left() + 10, area.center().y());
}

// Each value names one synthetic mouse event for buttons(); the rows store them as plain ints in a
// QList<int>.
enum Step { PressOk, PressCancel, MoveOk, MoveCancel, MoveOut, ReleaseOk, ReleaseCancel, ReleaseOut, ReleaseRight };

// Sent straight to the dialog: the platform path drops a move to the position it saw last.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    // A move carries no button at all, so the away-and-back rows pass only if the dialog remembers
    // the press itself.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  buttons, Qt::NoModifier);
    // sendEvent delivers the event at once, so the dialog has reacted before the next step or
    // check runs.
    QApplication::sendEvent(w, &e);
}

// Types text into the widget key by key, as an input method hands over Chinese characters: each press carries
// its character (QTest's own clicks know only ASCII).
void type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // The key code is Key_unknown, so only the carried text reaches the field.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

class TestNameDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // Both settings are process-wide; resetting them after every test keeps a dark or English
        // row from leaking into the next test.
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void title_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("title");
        QTest::newRow("rename") << true << QString::fromUtf8("重命名分组");
        QTest::newRow("new group") << false << QString::fromUtf8("新建分组");
    }
    void title()
    {
        QFETCH(bool, rename);
        QFETCH(QString, title);
        NameDialog dlg(rename);
        QCOMPARE(dlg.title(), title);
        // The base size, with no message line; refusals() checks that a refusal grows it by
        // kMessageHeight.
        QCOMPARE(dlg.size(), QSize(300, 168));
        QVERIFY(dlg.isModal());
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg.lineEdit()->geometry(), NameDialog::kEditRect);
    }

    void fieldRefusesTheTwentyFifthCharacter()
    {
        NameDialog dlg(false);
        dlg.show();
        // Twenty-five clicks leave twenty-four characters, so the field caps the length at 24.
        QTest::keyClicks(dlg.lineEdit(), QString(25, QLatin1Char('x')));
        QCOMPARE(dlg.lineEdit()->text(), QString(24, QLatin1Char('x')));
    }

    void setTextSelectsAllAndNameIsTrimmed()
    {
        NameDialog dlg(true);
        // The field keeps the spaces and selects all of them, while name() returns the trimmed
        // text.
        dlg.setText(QStringLiteral("  工具 "));
        QCOMPARE(dlg.lineEdit()->selectedText(), QStringLiteral("  工具 "));
        QCOMPARE(dlg.name(), QStringLiteral("工具"));
    }

    // Mouse sequences over the two painted buttons; only a release on the area that was pressed counts.
    void buttons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("result"); // -1 still open
        const QString name = QStringLiteral("游戏");
        QTest::newRow("ok") << name << QList<int>{PressOk, ReleaseOk} << int(QDialog::Accepted);
        QTest::newRow("cancel") << name << QList<int>{PressCancel, ReleaseCancel} << int(QDialog::Rejected);
        // A release on the other button does nothing: the dialog neither accepts nor rejects.
        QTest::newRow("ok, moved onto cancel") << name << QList<int>{PressOk, MoveCancel, ReleaseCancel} << -1;
        QTest::newRow("ok, away and back")
            << name << QList<int>{PressOk, MoveCancel, MoveOk, ReleaseOk} << int(QDialog::Accepted);
        QTest::newRow("ok, moved off") << name << QList<int>{PressOk, MoveOut, ReleaseOut} << -1;
        QTest::newRow("cancel, moved onto ok") << name << QList<int>{PressCancel, MoveOk, ReleaseOk} << -1;
        // A right-button release over OK after a left press doesn't complete the click.
        QTest::newRow("right release") << name << QList<int>{PressOk, ReleaseRight} << -1;
        // A blank name doesn't close the dialog on OK; refusals() shows how it is refused.
        QTest::newRow("ok with spaces only") << QStringLiteral("   ") << QList<int>{PressOk, ReleaseOk} << -1;
        // Cancel needs no valid name, so an empty field still rejects.
        QTest::newRow("cancel with empty field")
            << QString() << QList<int>{PressCancel, ReleaseCancel} << int(QDialog::Rejected);
    }
    void buttons()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, steps);
        QFETCH(int, result);
        NameDialog dlg(false);
        dlg.lineEdit()->setText(text);
        dlg.show();
        // Waits until the window is shown, so mapToGlobal in mouse() works against a real window.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // finished fires on both accept and reject; result() then tells which one happened.
        QSignalSpy finished(&dlg, &QDialog::finished);
        const QPoint ok = NameDialog::kOkRect.center();
        const QPoint cancel = NameDialog::kCancelRect.center();
        // (150, 20) lies in the title strip that buttonsFollowLanguage compares, outside both
        // buttons and the field.
        const QPoint out(150, 20);
        for (int step : steps) {
            switch (step) {
            case PressOk:
                mouse(&dlg, QEvent::MouseButtonPress, ok);
                break;
            case PressCancel:
                mouse(&dlg, QEvent::MouseButtonPress, cancel);
                break;
            case MoveOk:
                mouse(&dlg, QEvent::MouseMove, ok);
                break;
            case MoveCancel:
                mouse(&dlg, QEvent::MouseMove, cancel);
                break;
            case MoveOut:
                mouse(&dlg, QEvent::MouseMove, out);
                break;
            case ReleaseOk:
                mouse(&dlg, QEvent::MouseButtonRelease, ok);
                break;
            case ReleaseCancel:
                mouse(&dlg, QEvent::MouseButtonRelease, cancel);
                break;
            case ReleaseOut:
                mouse(&dlg, QEvent::MouseButtonRelease, out);
                break;
            case ReleaseRight:
                mouse(&dlg, QEvent::MouseButtonRelease, ok, Qt::RightButton);
                break;
            }
        }
        // A -1 row needs two things: no finished signal, and the window still shown.
        if (result < 0) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dlg.isVisible());
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dlg.result(), result);
        }
    }

    // A name the dialog can't take keeps it open, says why below the field in the user's language and selects
    // the text, whether Enter or OK offered it; a name one character away from a taken one is accepted.
    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("message"); // empty: accepted
        // The expected texts for language 0; the English rows give their own expected strings.
        const QString empty = QString::fromUtf8("请输入分组名称");
        const QString taken = QString::fromUtf8("已存在同名分组：工具");
        QTest::newRow("empty, enter") << QString() << false << 0 << empty;
        QTest::newRow("empty, ok") << QString() << true << 0 << empty;
        QTest::newRow("spaces only, enter") << QStringLiteral("   ") << false << 0 << empty;
        QTest::newRow("empty, english") << QString() << false << 1 << QStringLiteral("Please enter a group name");
        QTest::newRow("taken, enter") << QString::fromUtf8("工具") << false << 0 << taken;
        QTest::newRow("taken, ok") << QString::fromUtf8("工具") << true << 0 << taken;
        QTest::newRow("taken, spaces around") << QString::fromUtf8(" 工具  ") << false << 0 << taken;
        QTest::newRow("taken, english") << QString::fromUtf8("工具") << false << 1
                                        << QString::fromUtf8("A group with this name already exists: 工具");
        // Near misses of the taken name pass, because the callback compares for exact equality.
        QTest::newRow("one character more") << QString::fromUtf8("工具2") << false << 0 << QString();
        QTest::newRow("one character less") << QString::fromUtf8("工") << true << 0 << QString();
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(bool, byButton);
        QFETCH(int, language);
        QFETCH(QString, message);
        Lang::setLanguage(language);
        NameDialog dlg(false);
        // The rule the sidebar gives it: "工具" is another group's name.
        dlg.setNameCheck([](const QString& name) {
            // Builds the message through Lang::tr, so the same callback gives the English text
            // when language 1 is set. An empty QString means the name is accepted.
            return name == QString::fromUtf8("工具") ? Lang::tr("已存在同名分组：%1").arg(name) : QString();
        });
        dlg.show();
        QSignalSpy finished(&dlg, &QDialog::finished);
        // Typed key by key rather than with setText, so the field receives Chinese text the way an
        // input method delivers it.
        type(dlg.lineEdit(), text);
        QCOMPARE(dlg.lineEdit()->text(), text);
        const auto confirm = [&] {
            if (byButton) {
                // Uses okRect() rather than kOkRect, because on the second call the button has
                // moved down by kMessageHeight.
                mouse(&dlg, QEvent::MouseButtonPress, dlg.okRect().center());
                mouse(&dlg, QEvent::MouseButtonRelease, dlg.okRect().center());
            } else {
                // Return here; the final step below confirms with Enter, so both keys count as
                // confirming.
                QTest::keyClick(dlg.lineEdit(), Qt::Key_Return);
            }
        };
        confirm();
        if (message.isEmpty()) {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.message(), QString());
            return;
        }
        QCOMPARE(finished.count(), 0);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.message(), message);
        QCOMPARE(dlg.lineEdit()->text(), text);
        QCOMPARE(dlg.lineEdit()->selectedText(), text);
        // The reason has a line of its own: the dialog grew by it and the buttons moved below it.
        QCOMPARE(dlg.size(), QSize(300, 168 + NameDialog::kMessageHeight));
        QCOMPARE(dlg.okRect(), NameDialog::kOkRect.translated(0, NameDialog::kMessageHeight));
        const QImage shown = render(dlg);
        ktr::test::saveShot(shown, QStringLiteral("namedialog-refused-%1").arg(QTest::currentDataTag()));
        // The line is drawn: red text within it, nothing of it over the field or the buttons.
        bool red = false;
        for (int y = NameDialog::kMessageRect.top(); y <= NameDialog::kMessageRect.bottom() && !red; ++y) {
            for (int x = NameDialog::kMessageRect.left(); x <= NameDialog::kMessageRect.right() && !red; ++x) {
                const QColor c = shown.pixelColor(x, y);
                // The loose thresholds accept any strongly red pixel; for example, an edge pixel
                // with red 200 and green 90 still counts.
                red = c.red() > 180 && c.green() < 120 && c.blue() < 120;
            }
        }
        QVERIFY(red);
        QVERIFY(!NameDialog::kMessageRect.intersects(NameDialog::kEditRect));
        QVERIFY(!NameDialog::kMessageRect.intersects(dlg.okRect()));
        // The OK button is drawn where it now is (lit while the pointer is still on it).
        const QColor ok = byButton ? theme::currentTheme().accent.lighter(110) : theme::currentTheme().accent;
        QCOMPARE(shown.pixelColor(fillPoint(dlg.okRect())).rgb(), ok.rgb());

        // Refused again, the same way: the line is there already, so the dialog and its buttons stay put.
        confirm();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(dlg.message(), message);
        QCOMPARE(dlg.lineEdit()->selectedText(), text);
        QCOMPARE(dlg.size(), QSize(300, 168 + NameDialog::kMessageHeight));
        QCOMPARE(dlg.okRect(), NameDialog::kOkRect.translated(0, NameDialog::kMessageHeight));
        QCOMPARE(dlg.cancelRect(), NameDialog::kCancelRect.translated(0, NameDialog::kMessageHeight));
        QCOMPARE(render(dlg).pixelColor(fillPoint(dlg.okRect())).rgb(), ok.rgb());

        // Typing over the selection puts a free name in its place, and it is taken.
        QTest::keyClicks(dlg.lineEdit(), QStringLiteral("Tools"));
        QCOMPARE(dlg.lineEdit()->text(), QStringLiteral("Tools"));
        // Key_Enter confirms just as Key_Return does.
        QTest::keyClick(dlg.lineEdit(), Qt::Key_Enter);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.name(), QStringLiteral("Tools"));
    }

    void okOnBlankNameFocusesTheField()
    {
        NameDialog dlg(false);
        dlg.lineEdit()->setText(QStringLiteral("  "));
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Focus is removed first, so the check below proves that the refusal gave focus back to
        // the field.
        dlg.lineEdit()->clearFocus();
        QVERIFY(!dlg.lineEdit()->hasFocus());
        mouse(&dlg, QEvent::MouseButtonPress, NameDialog::kOkRect.center());
        mouse(&dlg, QEvent::MouseButtonRelease, NameDialog::kOkRect.center());
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.lineEdit()->hasFocus());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result"); // -1 still open
        QTest::newRow("enter") << QStringLiteral("办公") << int(Qt::Key_Return) << int(QDialog::Accepted);
        // An empty name is refused (refusals() looks at how), not closed on.
        QTest::newRow("enter, spaces only") << QStringLiteral("  ") << int(Qt::Key_Enter) << -1;
        QTest::newRow("escape") << QStringLiteral("办公") << int(Qt::Key_Escape) << int(QDialog::Rejected);
        QTest::newRow("escape, spaces only") << QStringLiteral("  ") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(int, result);
        NameDialog dlg(false);
        dlg.lineEdit()->setText(text);
        dlg.show();
        QSignalSpy finished(&dlg, &QDialog::finished);
        QTest::keyClick(dlg.lineEdit(), Qt::Key(key));
        if (result < 0) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dlg.isVisible());
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dlg.result(), result);
        }
    }

    void modalRunReturnsTheName()
    {
        NameDialog dlg(true);
        dlg.setText(QStringLiteral("旧名"));
        // exec() blocks in its own event loop; the zero-delay timer fires inside that loop to type
        // and confirm.
        QTimer::singleShot(0, &dlg, [&dlg] {
            // The old name set above is selected, so typing replaces it entirely.
            QTest::keyClicks(dlg.lineEdit(), QStringLiteral("Tools"));
            QTest::keyClick(dlg.lineEdit(), Qt::Key_Return);
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.name(), QStringLiteral("Tools"));
    }

    void paint_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void paint()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const Theme& theme = theme::currentTheme();
        NameDialog dlg(false);
        dlg.show();
        QImage img = render(dlg);
        ktr::test::saveShot(img, QStringLiteral("namedialog-%1").arg(dark ? "dark" : "light"));
        // The card background is checked per theme; the dark color is written out here rather than
        // read from the theme.
        QCOMPARE(img.pixelColor(150, 104), dark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white));
        QCOMPARE(img.pixelColor(fillPoint(NameDialog::kOkRect)), theme.accent);
        QCOMPARE(img.pixelColor(fillPoint(NameDialog::kCancelRect)), theme.barButtonHover);
        // The corners outside the rounded card stay transparent.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);

        // Hover alone gives lighter(110), a press gives darker(115), and each render shows the
        // state after the latest event.
        mouse(&dlg, QEvent::MouseMove, NameDialog::kOkRect.center());
        QCOMPARE(render(dlg).pixelColor(fillPoint(NameDialog::kOkRect)).rgb(), theme.accent.lighter(110).rgb());
        mouse(&dlg, QEvent::MouseButtonPress, NameDialog::kOkRect.center());
        QCOMPARE(render(dlg).pixelColor(fillPoint(NameDialog::kOkRect)).rgb(), theme.accent.darker(115).rgb());
        // Released off the button: nothing happens, the fill is back to normal.
        mouse(&dlg, QEvent::MouseButtonRelease, QPoint(150, 20));
        QVERIFY(dlg.isVisible());
        // After a release away from the button, both the pressed look and the hover look are gone.
        QCOMPARE(render(dlg).pixelColor(fillPoint(NameDialog::kOkRect)).rgb(), theme.accent.rgb());
        mouse(&dlg, QEvent::MouseButtonPress, NameDialog::kCancelRect.center());
        // Cancel's pressed fill is activeBackground, not a darkened barButtonHover.
        QCOMPARE(render(dlg).pixelColor(fillPoint(NameDialog::kCancelRect)), theme.activeBackground);
    }

    // The two buttons speak the interface language like the rest of the dialog.
    void buttonsFollowLanguage()
    {
        // The button areas at the base size, written out so the two renders can be compared region
        // by region.
        const QRect ok(24, 112, 120, 34);
        const QRect cancel(156, 112, 120, 34);

        Lang::setLanguage(0);
        NameDialog chinese(false);
        const QImage zh = render(chinese);
        // Each dialog is built and rendered before the language changes again, so each picture
        // holds one language only.
        Lang::setLanguage(1);
        NameDialog english(false);
        const QImage en = render(english);
        Lang::setLanguage(0);
        ktr::test::saveShot(zh, QStringLiteral("namedialog-zh"));
        ktr::test::saveShot(en, QStringLiteral("namedialog-en"));

        // The title follows the language already; the button labels must too.
        QVERIFY(zh.copy(QRect(24, 20, 252, 30)) != en.copy(QRect(24, 20, 252, 30)));
        // Only inequality is asserted: the labels must differ, whatever they read.
        QVERIFY(zh.copy(ok) != en.copy(ok));
        QVERIFY(zh.copy(cancel) != en.copy(cancel));
    }
};

KTR_TEST_MAIN(TestNameDialog)
#include "tst_namedialog.moc"
