// The message card and the hint card: their build, their answers (reached through the card runner and
// through a real exec), their look in both palettes and languages, and the frame that marks the button Tab reached.
#include "focusmark.h"
#include "looktable.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/hintcarddialog.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/msgdialog.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "widgetpicture.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// Sorted by x, so index 0 is the leftmost button and the last index the rightmost. The list
// includes every QPushButton, so on the hint card it includes the close cross too.
QList<QPushButton*> buttonsOf(QDialog& card)
{
    QList<QPushButton*> list = card.findChildren<QPushButton*>();
    std::sort(list.begin(), list.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return list;
}

// A runner that clicks the button with this text, or rejects when there is none.
CardRunner clickButton(const QString& text, QString* seenTitle = nullptr, QPixmap* seenIcon = nullptr)
{
    // Shows the card, optionally records the text of the msgTitle label and the pixmap of msgIcon
    // through the given pointers, and clicks the first button whose text matches. If no button
    // matches (an empty text, for example), the card is rejected, so the runner returns Rejected.
    // The pointers are captured by value and must outlive the runner.
    return [=](QDialog& card) {
        card.show();
        if (seenTitle)
            if (auto* t = card.findChild<QLabel*>(QStringLiteral("msgTitle")))
                *seenTitle = t->text();
        if (seenIcon)
            if (auto* i = card.findChild<QLabel*>(QStringLiteral("msgIcon")))
                *seenIcon = i->pixmap();
        for (QPushButton* b : card.findChildren<QPushButton*>())
            if (b->text() == text) {
                b->click();
                return card.result();
            }
        card.reject();
        return card.result();
    };
}

// The outer window is frameless, translucent and modal. The shadow, the 1 px border and the
// rounded corners are checked on the inner widget with the given object name.
void checkCardFrame(QDialog& card, const QString& cardName)
{
    QVERIFY(card.windowFlags() & Qt::FramelessWindowHint);
    // The mask strips hint bits such as FramelessWindowHint, leaving only the window type, which
    // must be exactly Qt::Dialog.
    QCOMPARE(card.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(card.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(card.isModal());
    QWidget* inner = card.findChild<QWidget*>(cardName);
    QVERIFY(inner);
    QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(inner->graphicsEffect()));
    QVERIFY(inner->styleSheet().contains(QStringLiteral("border:1px solid")));
    QVERIFY(inner->styleSheet().contains(QStringLiteral("border-radius")));
}

} // namespace

class TestCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Puts back the light theme and language 0 after each test, so a row that changed them does
    // not leak into the next.
    void cleanup()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    // The last argument, 1, is the index of the primary button. In left-to-right order, buttons[1]
    // gets the accent fill #0067C0 and buttons[0] the grey #F2F2F2. clickedIndex reads 0 before
    // any press.
    void msgCardBuild()
    {
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Question, QStringLiteral("还原快照"),
                       QStringLiteral("确定继续吗？"), {QStringLiteral("否"), QStringLiteral("是")}, 1);
        checkCardFrame(card, QStringLiteral("msgCard"));
        QCOMPARE(card.width(), 420);
        QCOMPARE(card.clickedIndex(), 0);
        const QList<QPushButton*> buttons = buttonsOf(card);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), QStringLiteral("否"));
        QVERIFY(buttons[1]->styleSheet().contains(QStringLiteral("background:#0067C0")));
        QVERIFY(buttons[0]->styleSheet().contains(QStringLiteral("background:#F2F2F2")));
        QCOMPARE(buttons[0]->height(), 32);
        QVERIFY(buttons[0]->width() >= 86);
    }

    // A long text of several paragraphs with an unbroken path is shown whole: the label is as tall as its
    // wrapped text at the width it gets, its first and last lines inside the card.
    void longTextShownWhole()
    {
        const QString text = QStringLiteral(
            "上次还原快照时程序意外结束，数据目录可能只还原了一部分。\n回滚目录是完整的：它保存着还原替换下的原有文件和"
            "还原新增文件的清单：\n"
            "/home/someone/.local/share/Kestrune/"
            "KestrunePanel.__restore_bak\n\n是否现在恢复？\n选择“否”将把该目录移到一旁保留，不做任何删除。");
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Question, QStringLiteral("发现未完成的还原"), text,
                       {QStringLiteral("否"), QStringLiteral("是")}, 1);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QLabel* label = card.findChild<QLabel*>(QStringLiteral("msgText"));
        QVERIFY(label);
        // heightForWidth gives the height the wrapped text needs at the label's actual width; a
        // label at least that tall cuts off no line.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        // Maps the label's rectangle into card coordinates so it can be tested against the card's
        // own rectangle.
        const QRect inCard(label->mapTo(&card, QPoint(0, 0)), label->size());
        QVERIFY(card.rect().contains(inCard));
    }

    // A primary index of 5 with two buttons names no button, so both keep the grey fill.
    void primaryOutsideList()
    {
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Information, QStringLiteral("t"), QStringLiteral("x"),
                       {QStringLiteral("a"), QStringLiteral("b")}, 5);
        for (QPushButton* b : buttonsOf(card))
            QVERIFY(b->styleSheet().contains(QStringLiteral("background:#F2F2F2")));
    }

    void centredOnParent()
    {
        QWidget parent;
        parent.setGeometry(100, 200, 801, 601);
        MsgDialog card(&parent, ktr::dialogs::CardKind::Information, QStringLiteral("t"), QStringLiteral("x"),
                       {QStringLiteral("确定")}, 0);
        // The parent's QRect spans x 100..900 and y 200..800 (right = left + width - 1), so its
        // centre is (500, 500). The card is placed half its size up and to the left of that point.
        QCOMPARE(card.pos(), QPoint((100 + 900) / 2 - card.width() / 2, (200 + 800) / 2 - card.height() / 2));
    }

    // A card centred on a window near or past a screen edge (the panel docked half into the edge, beside
    // the tray) is moved whole into the available area when it is shown; one that fits stays centred.
    void keptOnScreen_data()
    {
        // A rightEdgeOffset of -1 means the row uses parentFrac; 0 or more means a fixed 400 px
        // parent whose centred card ends that many pixels past the area's right edge.
        QTest::addColumn<QRect>("parentFrac"); // the parent in thousandths of the available area
        QTest::addColumn<bool>("hint");        // the hint card instead of the message card
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("rightEdgeOffset"); // instead of parentFrac: the centred card's right edge this far
                                                  // past the area's right edge (0 = exactly at it)
        QTest::newRow("message, inside") << QRect(250, 250, 500, 500) << false << false << -1;
        QTest::newRow("message, right edge exactly at the area's") << QRect() << false << false << 0;
        QTest::newRow("message, one pixel past the right edge") << QRect() << false << true << 1;
        QTest::newRow("message, past the right edge") << QRect(800, 300, 400, 400) << false << true << -1;
        QTest::newRow("message, past the left edge") << QRect(-200, 300, 400, 400) << false << true << -1;
        QTest::newRow("message, docked into the top") << QRect(300, -380, 400, 400) << false << true << -1;
        QTest::newRow("message, docked into the bottom") << QRect(300, 980, 400, 400) << false << true << -1;
        QTest::newRow("hint, past the bottom right corner") << QRect(850, 850, 400, 400) << true << true << -1;
    }
    void keptOnScreen()
    {
        QFETCH(QRect, parentFrac);
        QFETCH(bool, hint);
        QFETCH(bool, moved);
        QFETCH(int, rightEdgeOffset);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Converts thousandths of the area to pixels: a frac of 250 over a span of 1920 from
        // origin 0 gives 480.
        const auto at = [&](int frac, int span, int origin) { return origin + span * frac / 1000; };
        QWidget parent;
        parent.setGeometry(at(parentFrac.x(), avail.width(), avail.x()), at(parentFrac.y(), avail.height(), avail.y()),
                           avail.width() * parentFrac.width() / 1000, avail.height() * parentFrac.height() / 1000);
        if (rightEdgeOffset >= 0) {
            // A 400 px parent centres the 420 px card 11 px left of its own left edge.
            parent.setGeometry(avail.right() - 408 + rightEdgeOffset, avail.top() + 100, 400, 400);
        }
        std::unique_ptr<QDialog> card;
        if (hint)
            card = std::make_unique<HintCardDialog>(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("ok"),
                                                    QString(), &parent);
        else
            card = std::make_unique<MsgDialog>(&parent, ktr::dialogs::CardKind::Information, QStringLiteral("t"),
                                               QStringLiteral("x"), QStringList{QStringLiteral("确定")}, 0);
        // Where the card asked to be, centred on its parent (the hint card: by the toolkit, on show).
        card->show();
        // Every row, moved or not, must end up wholly inside the available area.
        const QRect shown = card->frameGeometry();
        QVERIFY2(
            avail.contains(shown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        const QRect g = parent.geometry();
        // The same centring formula as in centredOnParent, applied to this parent.
        const QPoint centred((g.left() + g.right()) / 2 - card->width() / 2,
                             (g.top() + g.bottom()) / 2 - card->height() / 2);
        // An unmoved message card must sit exactly on the centred point. A hint card is only
        // compared when it was moved, because the toolkit centres it on show.
        if (!moved && !hint)
            QCOMPARE(card->pos(), centred);
        else if (moved)
            QVERIFY(card->pos() != centred);
        card->hide();
    }

    // Information and question share the blue circle, and warning and error share the yellow
    // triangle. The sample point lies in the shape's body, clear of the mark drawn on it.
    void icons_data()
    {
        using Kind = ktr::dialogs::CardKind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QColor>("body"); // at (26, 26): inside the circle or the triangle, off the mark
        QTest::newRow("information") << Kind::Information << QColor(0x00, 0x67, 0xC0);
        QTest::newRow("question") << Kind::Question << QColor(0x00, 0x67, 0xC0);
        QTest::newRow("warning") << Kind::Warning << QColor(0xF2, 0xC8, 0x11);
        QTest::newRow("error") << Kind::Error << QColor(0xF2, 0xC8, 0x11);
    }
    void icons()
    {
        using Kind = ktr::dialogs::CardKind;
        QFETCH(Kind, kind);
        QFETCH(QColor, body);
        // The pixmap is 36×36 with a transparent corner. Question has the same body colour as
        // information but must still differ from it as an image.
        const QImage img = MsgDialog::iconPixmap(kind).toImage();
        QCOMPARE(img.size(), QSize(36, 36));
        QCOMPARE(img.pixelColor(26, 26), body);
        QCOMPARE(qAlpha(img.pixel(1, 1)), 0);
        const QImage info = MsgDialog::iconPixmap(Kind::Information).toImage();
        if (kind == Kind::Information) {
            QCOMPARE(img, info);
            QCOMPARE(img.pixelColor(18, 21), QColor(Qt::white)); // the stroke of the "i"
            QCOMPARE(img.pixelColor(18, 12), QColor(Qt::white)); // its dot
        } else {
            QVERIFY(img != info);
        }
        // The mark at the centre (18, 18) is checked only for the two yellow kinds.
        if (kind == Kind::Warning || kind == Kind::Error)
            QCOMPARE(img.pixelColor(18, 18), QColor(0x33, 0x33, 0x33)); // the "!"
    }

    // Rows with their own texts relabel the yes and no buttons. An empty click text matches no
    // button, so the runner rejects and ask reports Dismissed.
    void askAnswers_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<ktr::dialogs::Answer>("answer");
        using ktr::dialogs::Answer;
        QTest::newRow("yes") << QStringLiteral("是") << Answer::Yes;
        QTest::newRow("no") << QStringLiteral("否") << Answer::No;
        QTest::newRow("dismissed") << QString() << Answer::Dismissed;
        QTest::newRow("own yes text") << QStringLiteral("删除") << Answer::Yes;
        QTest::newRow("own no text") << QStringLiteral("取消") << Answer::No;
    }
    void askAnswers()
    {
        QFETCH(QString, click);
        QFETCH(ktr::dialogs::Answer, answer);
        // Only the two own-text rows pass custom labels to ask; all other rows leave the defaults.
        const bool own = click == QStringLiteral("删除") || click == QStringLiteral("取消");
        // ask's card is handed to clickButton, which clicks the button carrying this row's text.
        ScopedCardRunner runner(clickButton(click));
        QCOMPARE(MsgDialog::ask(nullptr, QStringLiteral("删除快照"), QStringLiteral("永久删除"),
                                own ? QStringLiteral("删除") : QString(), own ? QStringLiteral("取消") : QString()),
                 answer);
    }

    // Without a runner the card runs a real exec: Escape rejects, and ask says dismissed, not no.
    void realExec()
    {
        // A zero-delay timer fires once ask's exec is running its event loop, so the active modal
        // widget is the card by then.
        QTimer::singleShot(0, [] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(qobject_cast<MsgDialog*>(modal));
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(MsgDialog::ask(nullptr, QStringLiteral("t"), QStringLiteral("x")), ktr::dialogs::Answer::Dismissed);

        QTimer::singleShot(0, [] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            // Index 1 is the rightmost button, the one that ask maps to Yes.
            buttonsOf(*qobject_cast<QDialog*>(modal)).at(1)->click();
        });
        QCOMPARE(MsgDialog::ask(nullptr, QStringLiteral("t"), QStringLiteral("x")), ktr::dialogs::Answer::Yes);

        // Return presses the highlighted button, yes, whichever button is first in the row.
        QTimer::singleShot(0, [] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        QCOMPARE(MsgDialog::ask(nullptr, QStringLiteral("t"), QStringLiteral("x")), ktr::dialogs::Answer::Yes);

        // A card with no buttons still closes on Escape, and exec returns Rejected.
        MsgDialog empty(nullptr, ktr::dialogs::CardKind::Information, QStringLiteral("t"), QStringLiteral("x"), {}, 0);
        QVERIFY(buttonsOf(empty).isEmpty());
        // The timer is tied to the dialog as its context object, so it fires on the dialog's
        // thread while exec is running.
        QTimer::singleShot(0, &empty, [&empty] { QTest::keyClick(&empty, Qt::Key_Escape); });
        QCOMPARE(empty.exec(), int(QDialog::Rejected));
    }

    void infoCard_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("button");
        QTest::newRow("zh") << 0 << QStringLiteral("确定");
        QTest::newRow("en") << 1 << QStringLiteral("OK");
    }
    // With no button text given, the single button follows the language: 確定 for 0, OK for 1. A
    // text that is given is used as it stands, in every language.
    void infoCard()
    {
        QFETCH(int, language);
        QFETCH(QString, button);
        Lang::setLanguage(language);
        QStringList seen;
        // The runner records every button's text in left-to-right order, then clicks the leftmost
        // button to close the card.
        ScopedCardRunner runner([&](QDialog& card) {
            for (QPushButton* b : buttonsOf(card))
                seen << b->text();
            buttonsOf(card).constFirst()->click();
            return card.result();
        });
        MsgDialog::showInfoCard(nullptr, QStringLiteral("备份与恢复"), QStringLiteral("已创建备份快照。"));
        QCOMPARE(seen, QStringList{button});
        seen.clear();
        MsgDialog::showInfoCard(nullptr, QStringLiteral("备份与恢复"), QStringLiteral("x"), QStringLiteral("知道了"));
        QCOMPARE(seen, QStringList{QStringLiteral("知道了")});
    }

    // After installMessageCards the process-wide seams show the message card.
    void defaultCards()
    {
        // Routes the process-wide question and information calls to the message card.
        // setDefaultCards({}, {}) at the end removes that routing so later tests do not inherit
        // it.
        msgdialog::installMessageCards();
        QString title;
        QPixmap icon;
        {
            ScopedCardRunner runner(clickButton(QStringLiteral("是"), &title));
            QCOMPARE(ktr::dialogs::question(nullptr, QStringLiteral("清空分组"), QStringLiteral("确定？")),
                     ktr::dialogs::Answer::Yes);
            QCOMPARE(title, QStringLiteral("清空分组"));
        }
        using Kind = ktr::dialogs::CardKind;
        // Each pair is the kind requested and the icon expected to be shown. An Error request is
        // expected to show the Warning icon.
        for (const auto& [kind, cardKind] : {std::pair{Kind::Information, Kind::Information},
                                             {Kind::Warning, Kind::Warning},
                                             {Kind::Error, Kind::Warning}}) {
            ScopedCardRunner runner(clickButton(QStringLiteral("确定"), &title, &icon));
            ktr::dialogs::information(nullptr, QStringLiteral("提示"), QStringLiteral("x"), kind);
            QCOMPARE(title, QStringLiteral("提示"));
            QCOMPARE(icon.toImage(), MsgDialog::iconPixmap(cardKind).toImage());
        }
        ktr::dialogs::setDefaultCards({}, {});
    }

    // The message card follows the theme (white light, #2B2B2B dark); rendered for both languages.
    void msgCardLook_data() { ktr::test::addThemeAndLanguageRows(); }
    // Renders three cards under the row's theme and language, each with its primary button at the
    // last index, and saves a shot of each.
    void msgCardLook()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        const struct
        {
            ktr::dialogs::CardKind kind;
            const char* title;
            const char* text;
            QStringList buttons;
        } cards[] = {
            {ktr::dialogs::CardKind::Information, "备份与恢复", "已创建备份快照。", {Lang::tr("确定")}},
            {ktr::dialogs::CardKind::Question,
             "还原快照",
             "还原将覆盖当前所有设置，确定继续吗？",
             {Lang::tr("否"), Lang::tr("是")}},
            {ktr::dialogs::CardKind::Warning,
             "删除快照",
             "该备份快照将被永久删除，无法恢复。",
             {Lang::tr("取消"), Lang::tr("删除")}},
        };
        for (const auto& c : cards) {
            MsgDialog card(nullptr, c.kind, Lang::tr(c.title), Lang::tr(c.text), c.buttons, int(c.buttons.size()) - 1);
            card.show();
            QApplication::processEvents();
            const QImage img = ktr::test::renderWindow(card);
            ktr::test::saveShot(img, QStringLiteral("msg-%1-%2").arg(int(c.kind)).arg(QTest::currentDataTag()));
            QWidget* inner = card.findChild<QWidget*>(QStringLiteral("msgCard"));
            // A point 30 px in from the inner card's right edge and 12 px down, on the card's fill
            // and away from its text.
            const QPoint inside = inner->geometry().topLeft() + QPoint(inner->width() - 30, 12);
            QCOMPARE(img.pixelColor(inside), dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(Qt::white));
            QCOMPARE(qAlpha(img.pixel(1, 1)), 0); // outside the card: translucent
            // The icon's sample point is mapped into card coordinates, so the rendered pixel can
            // be compared with the pixmap's own pixel at (26, 26).
            const QPoint icon = card.findChild<QLabel*>(QStringLiteral("msgIcon"))->mapTo(&card, QPoint(26, 26));
            QCOMPARE(img.pixelColor(icon), MsgDialog::iconPixmap(c.kind).toImage().pixelColor(26, 26));
            const QPushButton* primary = buttonsOf(card).constLast();
            // The primary button is the rightmost one; 4 px inside its corner it must show the
            // accent fill.
            QCOMPARE(img.pixelColor(primary->mapTo(&card, QPoint(4, 4))), QColor(0x00, 0x67, 0xC0));
        }
    }

    // The card has a fixed width of 476, rich-text body and a logo pixmap, and its primary button
    // is the default. Without a secondary text there are only two buttons: the primary and the
    // close cross.
    void hintCardBuild()
    {
        HintCardDialog card(hintcarddialog::backgroundHintTitle(), hintcarddialog::backgroundHintText(),
                            QStringLiteral("选择文件"), QStringLiteral("取消"));
        checkCardFrame(card, QStringLiteral("hintCard"));
        QCOMPARE(card.width(), 476);
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("hintBody"))->textFormat(), Qt::RichText);
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("hintLogo"))->pixmap().isNull());
        QVERIFY(card.findChild<QPushButton*>(QStringLiteral("hintPrimary"))->isDefault());
        QVERIFY(card.findChild<QPushButton*>(QStringLiteral("hintSecondary")));
        HintCardDialog single(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("好"), QString());
        QVERIFY(!single.findChild<QPushButton*>(QStringLiteral("hintSecondary")));
        QCOMPARE(single.findChildren<QPushButton*>().size(), 2); // the primary button and the close cross
        // The wrapped body is shown whole at the card's fixed width.
        card.show();
        QApplication::processEvents();
        auto* body = card.findChild<QLabel*>(QStringLiteral("hintBody"));
        // The body label is at least as tall as its wrapped text needs at its width, so no line is
        // cut off.
        QVERIFY(body->height() >= body->heightForWidth(body->width()));
    }

    // Only the primary button accepts. The secondary button and the cross both reject, and the
    // cross does so even when the card has no secondary button.
    void hintCardAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<int>("result");
        QTest::newRow("primary") << "hintPrimary" << true << int(QDialog::Accepted);
        QTest::newRow("secondary") << "hintSecondary" << true << int(QDialog::Rejected);
        QTest::newRow("cross") << "hintClose" << true << int(QDialog::Rejected);
        QTest::newRow("cross, one button") << "hintClose" << false << int(QDialog::Rejected);
    }
    void hintCardAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, secondary);
        QFETCH(int, result);
        HintCardDialog card(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("选择文件"),
                            secondary ? QStringLiteral("取消") : QString());
        ScopedCardRunner runner([&](QDialog& c) {
            c.show();
            c.findChild<QPushButton*>(button)->click();
            return c.result();
        });
        // execCard hands the card to the runner, which clicks the button with the row's object
        // name.
        QCOMPARE(modalcard::execCard(card), result);
    }

    // The header (top 64 px) drags the card; a press on the body does not.
    void hintCardDrag()
    {
        // Pressing at (120, 30), inside the 64 px header, and moving to (160, 50) must move the
        // card by (40, 20). The same drag starting at y = 100, on the body, must leave it where it
        // was.
        HintCardDialog card(QStringLiteral("t"), hintcarddialog::backgroundHintText(), QStringLiteral("好"), QString());
        card.move(200, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QPoint start = card.pos();
        QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(120, 30));
        // The move event carries LeftButton in its buttons, so the card sees it as a drag with the
        // button held.
        QMouseEvent move(QEvent::MouseMove, QPointF(160, 50), card.mapToGlobal(QPointF(160, 50)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(&card, &move);
        QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(160, 50));
        QCOMPARE(card.pos(), start + QPoint(40, 20));

        const QPoint before = card.pos();
        QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(120, 100));
        QMouseEvent move2(QEvent::MouseMove, QPointF(160, 140), card.mapToGlobal(QPointF(160, 140)), Qt::NoButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(&card, &move2);
        QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(160, 140));
        QCOMPARE(card.pos(), before);
    }

    void hintText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("zh") << 0
                            << QStringList{QStringLiteral("<b>背景支持格式</b>"),
                                           QStringLiteral("<b>建议尺寸比例</b>")};
        QTest::newRow("en") << 1 << QStringList{QStringLiteral("<b>Supported Background Formats</b>")};
    }
    void hintText()
    {
        QFETCH(int, language);
        QFETCH(QStringList, parts);
        Lang::setLanguage(language);
        const QString text = hintcarddialog::backgroundHintText();
        QVERIFY(text.startsWith(QStringLiteral("<div style=\"line-height:168%\"><b>")));
        // Five bullet items, each starting on a new line with "· ".
        QCOMPARE(text.count(QStringLiteral("<br>· ")), 5);
        for (const QString& part : parts)
            QVERIFY2(text.contains(part), qPrintable(part));
        // These source strings are passed through Lang::tr, so whichever language is active, its
        // translation of each must appear.
        for (const char* zh : {"静态图：PNG / JPG / BMP", "横屏面板 16:9（如 1920×1080）"})
            QVERIFY(text.contains(Lang::tr(zh)));
        // In English the text must keep none of the Chinese heading that the zh row expects.
        if (language == 1)
            QVERIFY(!text.contains(QStringLiteral("建议")));
    }

    // The preview writes the card; its fill follows the palette.
    void hintCardLook_data() { ktr::test::addThemeAndLanguageRows(); }
    void hintCardLook()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        const QString path = ktr::test::testRoot() + QStringLiteral("/hint-bg.png");
        // The old file is removed first, so an image left by an earlier run cannot pass the
        // checks.
        QFile::remove(path);
        QWidget parent;
        hintcarddialog::previewBackgroundHintCard(&parent, path);
        const QImage img(path);
        QVERIFY(!img.isNull());
        ktr::test::saveShot(img, QStringLiteral("hint-bg-%1").arg(QTest::currentDataTag()));
        QCOMPARE(img.width(), 476);
        // At (436, 40), inside the card, the fill is #252A33 in dark and white in light; the
        // corner at (2, 2) stays transparent.
        QCOMPARE(img.pixelColor(476 - 40, 40), dark ? QColor(0x25, 0x2A, 0x33) : QColor(Qt::white));
        QCOMPARE(qAlpha(img.pixel(2, 2)), 0);
        // The primary button, bottom right, in the accent colour.
        bool accent = false;
        // Scans column 426, from 70 px to 16 px above the bottom, for any pixel in the accent
        // colour; that is where the primary button sits.
        for (int y = img.height() - 70; y < img.height() - 16 && !accent; ++y)
            accent = img.pixelColor(476 - 50, y) == settingskit::dialogRoles().accent;
        QVERIFY(accent);
        // No hint card remains as a child of the parent once the preview has been written.
        QCOMPARE(parent.findChildren<HintCardDialog*>().size(), 0); // destroyed after the grab
    }

    // Tab moves between a card's buttons and Space presses the one that has the keyboard: each shows it with a frame
    // in the accent, the accent-filled one in the card's text colour, and none once the keyboard has moved on.
    void tabMarksTheFocusedButton_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("hint");
        QTest::newRow("message, light") << false << false;
        QTest::newRow("message, dark") << true << false;
        QTest::newRow("hint, light") << false << true;
        QTest::newRow("hint, dark") << true << true;
    }
    void tabMarksTheFocusedButton()
    {
        QFETCH(bool, dark);
        QFETCH(bool, hint);
        theme::setDarkTheme(dark);
        std::unique_ptr<QDialog> card;
        if (hint)
            card = std::make_unique<HintCardDialog>(QStringLiteral("标题"), QStringLiteral("正文"),
                                                    QStringLiteral("选择"), QStringLiteral("取消"), nullptr);
        else
            card = std::make_unique<MsgDialog>(
                nullptr, ktr::dialogs::CardKind::Question, QStringLiteral("标题"), QStringLiteral("正文"),
                QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}, 2);
        card->show();
        // The card is made the active window so that Tab and Space key events reach its buttons.
        QApplication::setActiveWindow(card.get());
        QVERIFY(QTest::qWaitForWindowActive(card.get()));
        const QList<QPushButton*> buttons = buttonsOf(*card);
        // The hint card's close cross takes no keyboard.
        QList<QPushButton*> tabbed;
        // Only buttons that accept Tab focus count, which leaves out the hint card's close cross.
        for (QPushButton* b : buttons)
            if (b->focusPolicy() & Qt::TabFocus)
                tabbed.append(b);
        QCOMPARE(tabbed.size(), hint ? 2 : 3);
        // The rightmost button that takes Tab is the primary one, and it must start with the
        // focus.
        const QPushButton* primary = tabbed.constLast();
        const QColor accent = settingskit::dialogRoles().accent;
        const QColor text = dark ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x1A, 0x1A, 0x1A);
        QCOMPARE(QApplication::focusWidget(), primary);
        // walkTab is told which frame colour to expect on each widget: the card's text colour on
        // the accent-filled primary button, and the accent on the others. Each stop must be marked
        // while it holds the focus and unmarked once the focus has moved on.
        const QList<ktr::test::FocusStop> stops =
            ktr::test::walkTab(*card, [&](const QWidget* w) { return w == primary ? text : accent; });
        QCOMPARE(stops.size(), tabbed.size());
        for (const ktr::test::FocusStop& stop : stops) {
            QVERIFY(tabbed.contains(stop.widget));
            QVERIFY2(stop.marked, qPrintable(static_cast<QPushButton*>(stop.widget)->text()));
            QVERIFY2(stop.unmarkedAfter, qPrintable(static_cast<QPushButton*>(stop.widget)->text()));
        }
    }
};

KTR_TEST_MAIN(TestCards)
#include "tst_cards.moc"
