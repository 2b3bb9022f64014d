/*
 * Builds the themed message card on top of the shared card shell, paints its icon by kind, and
 * provides question and information entry points that build a card on the stack and run it through
 * modalcard::execCard. Each button's click stores its index in m_clicked and accepts, so a caller
 * reads clickedIndex after the run.
 */
#include "ui/msgdialog.h"

#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/settingskit.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// There are three button styles: kPrimaryStyle for the button at primaryIndex, and the other two
// for the remaining buttons depending on the theme; the constructor appends a focus-frame rule to
// each.
const char kPrimaryStyle[] =
    "QPushButton{border:1px solid #0067C0;border-radius:2px;background:#0067C0;color:#FFFFFF;font-size:12px;"
    "padding:0 14px;}QPushButton:hover{background:#2E8BE0;}QPushButton:pressed{background:#005AA6;}";
const char kSecondaryStyle[] =
    "QPushButton{border:1px solid #DADADA;border-radius:2px;background:#F2F2F2;color:#1A1A1A;font-size:12px;"
    "padding:0 14px;}QPushButton:hover{background:#E5F1FB;border:1px solid #C9E4FB;}"
    "QPushButton:pressed{background:#CCE4F7;}";
const char kSecondaryDarkStyle[] =
    "QPushButton{border:1px solid #4A4A4A;border-radius:2px;background:#3A3A3A;color:#F0F0F0;font-size:12px;"
    "padding:0 14px;}QPushButton:hover{background:#454545;border:1px solid #5A5A5A;}"
    "QPushButton:pressed{background:#2F2F2F;}";

} // namespace

MsgDialog::MsgDialog(QWidget* parent, ktr::dialogs::CardKind kind, const QString& title, const QString& text,
                     const QStringList& buttons, int primaryIndex)
    : QDialog(parent)
{
    // The card follows the theme: a dark card in the dark theme, the white one otherwise.
    const bool dark = theme::currentTheme().isDark;
    // The 14 px margin leaves room for a 28 px blur offset 6 px down. The shadow is darker on the
    // dark card (alpha 140) than on the light one (70), and the backdrop matches the card's own
    // background colour.
    QWidget* card = modalcard::buildCardShell(
        *this, QStringLiteral("msgCard"), 14,
        dark ? QStringLiteral("#msgCard{background:#2B2B2B;border:1px solid #454545;border-radius:8px;}")
             : QStringLiteral("#msgCard{background:#FFFFFF;border:1px solid #D9D9D9;border-radius:8px;}"),
        {28, QPointF(0, 6), QColor(0, 0, 0, dark ? 140 : 70)}, QColor(dark ? 0x2B2B2B : 0xFFFFFF));

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    // No alignment on the row itself: an aligned box gets its size hint's height, and the wrapped text
    // would lose lines; the icon alone is held at the top.
    auto* icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("msgIcon"));
    icon->setPixmap(iconPixmap(kind));
    icon->setFixedSize(36, 36);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("msgTitle"));
    titleLabel->setFont(settingskit::pixelFont(theme::uiFontFamily(), 14, 600));
    titleLabel->setStyleSheet(dark ? QStringLiteral("color:#F2F2F2;") : QStringLiteral("color:#1A1A1A;"));
    auto* textLabel = new QLabel(text, card);
    textLabel->setObjectName(QStringLiteral("msgText"));
    textLabel->setFont(settingskit::pixelFont(theme::uiFontFamily(), 12, 400));
    // Word wrap makes the label's height depend on its width, which fitCardToWidth relies on to
    // make the card taller for long texts.
    textLabel->setWordWrap(true);
    textLabel->setStyleSheet(dark ? QStringLiteral("color:#D6D6D6;") : QStringLiteral("color:#3A3A3A;"));
    column->addWidget(titleLabel);
    column->addWidget(textLabel);
    column->addStretch(1);
    top->addLayout(column, 1);
    layout->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The leading stretch pushes the buttons to the right edge; with two buttons, index 0 sits to
    // the left of index 1.
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(buttons.at(i), card);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(32);
        b->setMinimumWidth(86);
        // Tab moves between the buttons and Space presses the one that has the keyboard: it shows it with a frame,
        // in the accent, or on the accent-filled one in the card's text colour.
        const QColor focusFrame = i != primaryIndex ? QColor(0x00, 0x67, 0xC0)
                                  : dark            ? QColor(0xF2, 0xF2, 0xF2)
                                                    : QColor(0x1A, 0x1A, 0x1A);
        b->setStyleSheet(QLatin1String(i == primaryIndex ? kPrimaryStyle
                                       : dark            ? kSecondaryDarkStyle
                                                         : kSecondaryStyle) +
                         settingskit::focusFrameRule(QStringLiteral("QPushButton"), focusFrame));
        b->setProperty("primary", i == primaryIndex);
        // Return runs the highlighted (primary) button, not the first one that happens to take the focus.
        if (i == primaryIndex) {
            b->setDefault(true);
            b->setFocus();
        }
        // Capturing i by value gives each button its own index; in ask, for example, the yes
        // button (index 1) sets m_clicked to 1 before accept.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_clicked = i;
            accept();
        });
        row->addWidget(b);
    }
    layout->addLayout(row);

    // The fixed width applies to the whole dialog, so the card inside is 420 minus twice the 14 px
    // margin, which is 392 px.
    modalcard::fitCardToWidth(*this, 420);
    if (parent) {
        const QRect g = parent->geometry();
        // Centres the card on the parent's geometry. For example, a parent spanning x 100..899
        // (right() is left + width - 1) and a 420 px card give x = 999 / 2 - 210 = 289.
        move((g.left() + g.right()) / 2 - width() / 2, (g.top() + g.bottom()) / 2 - height() / 2);
    }
}

QPixmap MsgDialog::iconPixmap(ktr::dialogs::CardKind kind)
{
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(18, 18);
    // Warning and Error return here. Every other kind gets the blue circle: Question draws its
    // glyph, and any other kind draws the information mark.
    if (kind == ktr::dialogs::CardKind::Warning || kind == ktr::dialogs::CardKind::Error) {
        const QPointF tri[] = {{0, -13}, {14, 11}, {-14, 11}};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xC8, 0x11));
        p.drawPolygon(tri, 3);
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(0, -4), QPointF(0, 4));
        p.drawPoint(QPointF(0, 8));
        return pm;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x67, 0xC0));
    p.drawEllipse(QRectF(-13, -13, 26, 26));
    const QPen white(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(white);
    p.setBrush(Qt::white);
    if (kind == ktr::dialogs::CardKind::Question) {
        p.setFont(settingskit::pixelFont(theme::uiFontFamily(), 16, 700));
        p.drawText(QRectF(-10, -12, 20, 22), Qt::AlignCenter, QStringLiteral("?"));
    } else {
        p.setPen(Qt::NoPen);
        // A filled dot forms the point of the i, so the pen is dropped while drawing it and
        // restored for the stem.
        p.drawEllipse(QRectF(-1.5, -7, 3, 3));
        p.setPen(white);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(0, -2.5), QPointF(0, 6));
    }
    return pm;
}

ktr::dialogs::Answer MsgDialog::ask(QWidget* parent, const QString& title, const QString& text, const QString& yesText,
                                    const QString& noText)
{
    const QString yes = yesText.isEmpty() ? Lang::tr("是") : yesText;
    const QString no = noText.isEmpty() ? Lang::tr("否") : noText;
    // No is index 0 and yes is index 1 and primary, so pressing Return answers yes.
    MsgDialog card(parent, ktr::dialogs::CardKind::Question, title, text, {no, yes}, 1);
    const int result = modalcard::execCard(card);
    // Escape or closing the card rejects it, giving Dismissed; only a button click accepts, so
    // clickedIndex then tells No (0) from Yes (1).
    if (result != QDialog::Accepted)
        return ktr::dialogs::Answer::Dismissed;
    return card.clickedIndex() == 1 ? ktr::dialogs::Answer::Yes : ktr::dialogs::Answer::No;
}

void MsgDialog::showInfoCard(QWidget* parent, const QString& title, const QString& text, const QString& buttonText)
{
    MsgDialog card(parent, ktr::dialogs::CardKind::Information, title, text,
                   {buttonText.isEmpty() ? Lang::tr("确定") : buttonText}, 0);
    modalcard::execCard(card);
}

namespace msgdialog {

void installMessageCards()
{
    // The notice lambda passes its kind through, so a warning or error notice gets the triangle
    // icon and still has a single OK button.
    ktr::dialogs::setDefaultCards(
        [](QWidget* parent, const QString& title, const QString& text) { return MsgDialog::ask(parent, title, text); },
        [](QWidget* parent, const QString& title, const QString& text, ktr::dialogs::CardKind kind) {
            MsgDialog card(parent, kind, title, text, {Lang::tr("确定")}, 0);
            modalcard::execCard(card);
        });
}

} // namespace msgdialog
