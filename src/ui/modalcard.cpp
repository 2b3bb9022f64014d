/*
 * Keeps one process-wide card runner in a function-local static and sends every card run through
 * it, falling back to exec() when none is installed. It also builds the shared frameless card
 * shell and sizes a dialog to its wrapped contents. The shell's shadow follows the compositing
 * state, both when the card is built and whenever CompositingSignals reports a change.
 */
#include "ui/modalcard.h"

#include "ui/screenfit.h"
#include "ui/windowcorners.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

namespace {

CardRunner& installed()
{
    static CardRunner runner;
    return runner;
}

} // namespace

namespace modalcard {

CardRunner setCardRunner(CardRunner runner)
{
    // Moving out of the static hands the old runner back without a copy; the next line then
    // replaces the moved-from value.
    CardRunner previous = std::move(installed());
    installed() = std::move(runner);
    return previous;
}

int execCard(QDialog& card)
{
    // A copy: the runner may install another while it runs.
    if (const CardRunner runner = installed())
        return runner(card);
    return card.exec();
}

QWidget* buildCardShell(QDialog& dialog, const QString& name, int margin, const QString& styleSheet,
                        const CardShadow& shadow, const QColor& backdrop)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setAttribute(Qt::WA_TranslucentBackground);
    dialog.setModal(true);
    screenfit::keepOnScreen(&dialog);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(margin, margin, margin, margin);
    auto* card = new QWidget(&dialog);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(styleSheet);
    auto* effect = new QGraphicsDropShadowEffect(card);
    effect->setBlurRadius(shadow.blur);
    effect->setOffset(shadow.offset);
    effect->setColor(shadow.colour);
    card->setGraphicsEffect(effect);
    effect->setEnabled(windowcorners::windowsComposited());
    // The backdrop colour is captured by value, so the lambda stays usable after this function
    // returns.
    windowcorners::followCompositing(&dialog, [backdrop] { return backdrop; });
    // The effect is the context object, so the connection ends when the card and its effect are
    // destroyed.
    QObject::connect(&CompositingSignals::instance(), &CompositingSignals::changed, effect,
                     [effect](bool composited) { effect->setEnabled(composited); });
    outer->addWidget(card);
    return card;
}

void fitCardToWidth(QDialog& dialog, int width)
{
    dialog.setFixedWidth(width);
    dialog.adjustSize();
    // Wrapped text is as tall as the fixed width makes it, which adjustSize alone does not ask.
    if (dialog.layout() && dialog.layout()->hasHeightForWidth())
        dialog.resize(width, dialog.layout()->totalHeightForWidth(width));
}

} // namespace modalcard
