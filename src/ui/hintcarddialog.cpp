/*
 * Builds the hint card's widgets inside the modalcard shell, taking every colour from
 * settingskit's dialog roles, and lets the card be dragged by its top strip. The constructor lays
 * out a header row (logo, title, cross), the rich-text body and a right-aligned button row, then
 * fixes the card's width. Dragging first asks the window system to move the window. Only when that
 * fails do the three mouse handlers track the pointer themselves, through m_dragging and
 * m_dragOffset, which need press, move and release in that order. The namespace functions supply
 * the background-image hint's texts and render that card to an image file.
 */
#include "ui/hintcarddialog.h"

#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/writegate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

HintCardDialog::HintCardDialog(const QString& title, const QString& body, const QString& primaryText,
                               const QString& secondaryText, QWidget* parent)
    : QDialog(parent)
{
    const DialogPalette pal = settingskit::dialogRoles();
    // The card's fill appears twice, as the style sheet's background and as the last colour
    // argument, and both use the same value for the mode.
    QWidget* card = modalcard::buildCardShell(
        *this, QStringLiteral("hintCard"), 16,
        QStringLiteral("#hintCard{background:%1;border:1px solid %2;border-radius:14px;}")
            .arg(pal.dark ? QStringLiteral("#252A33") : QStringLiteral("#FFFFFF"), pal.cardBorder.name()),
        {30, QPointF(0, 8), QColor(0, 0, 0, pal.dark ? 130 : 60)}, QColor(pal.dark ? 0x252A33 : 0xFFFFFF));

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("hintLogo"));
    logo->setFixedSize(28, 28);
    const QPixmap logoPixmap(QStringLiteral(":/res/resources/logo.png"));
    // When the resource is missing the label stays empty but keeps its 28×28 place, so the title
    // does not shift.
    if (!logoPixmap.isNull())
        logo->setPixmap(logoPixmap.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(logo);
    auto* titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("hintTitle"));
    titleLabel->setFont(settingskit::pixelFont(theme::uiFontFamily(), 16, 600));
    titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(pal.text.name()));
    // Stretch 1 gives the title all the free width and pushes the cross to the right edge.
    header->addWidget(titleLabel, 1);
    auto* close = new QPushButton(QStringLiteral("✕"), card);
    close->setObjectName(QStringLiteral("hintClose"));
    close->setFlat(true);
    close->setFixedSize(24, 24);
    // Kept out of the Tab order so the keyboard moves only between the buttons.
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:13px;}"
                                        "QPushButton:hover{color:%2;}")
                             .arg(pal.secondaryText.name(), pal.accent.name()));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    auto* bodyLabel = new QLabel(card);
    bodyLabel->setObjectName(QStringLiteral("hintBody"));
    // Set explicitly so the body's markup, such as backgroundHintText's <div> and <b>, is rendered
    // rather than left to auto-detection.
    bodyLabel->setTextFormat(Qt::RichText);
    bodyLabel->setText(body);
    bodyLabel->setWordWrap(true);
    bodyLabel->setFont(settingskit::pixelFont(theme::uiFontFamily(), 12, 400));
    bodyLabel->setStyleSheet(QStringLiteral("color:%1;").arg(pal.secondaryText.name()));
    layout->addWidget(bodyLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    // Without a secondary button the card can still be rejected through the cross or Escape.
    if (!secondaryText.isEmpty()) {
        auto* secondary = new QPushButton(secondaryText, card);
        secondary->setObjectName(QStringLiteral("hintSecondary"));
        secondary->setFixedHeight(32);
        secondary->setMinimumWidth(88);
        secondary->setCursor(Qt::PointingHandCursor);
        secondary->setStyleSheet(
            QStringLiteral("QPushButton{border:1px solid %1;border-radius:6px;background:%2;color:%3;"
                           "font-size:12px;padding:0 16px;}QPushButton:hover{background:%4;}")
                .arg(pal.cardBorder.name(), pal.dark ? QStringLiteral("#2A2F38") : QStringLiteral("#F7F7F9"),
                     pal.text.name(), pal.hoverFill.name()) +
            settingskit::focusFrameRule(QStringLiteral("QPushButton"), pal.accent));
        connect(secondary, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(secondary);
    }
    auto* primary = new QPushButton(primaryText, card);
    primary->setObjectName(QStringLiteral("hintPrimary"));
    primary->setFixedHeight(32);
    primary->setMinimumWidth(96);
    primary->setCursor(Qt::PointingHandCursor);
    // Enter activates this button and so accepts the card.
    primary->setDefault(true);
    // The keyboard's frame shows in the card's text colour on the accent fill (Tab moves between the buttons).
    primary->setStyleSheet(QStringLiteral("QPushButton{border:1px solid transparent;border-radius:6px;background:%1;"
                                          "color:#FFFFFF;font-size:12px;padding:0 16px;}QPushButton:hover{"
                                          "background:%2;}QPushButton:pressed{background:%3;}")
                               .arg(pal.accent.name(), pal.accentHover.name(), pal.accent.darker(112).name()) +
                           settingskit::focusFrameRule(QStringLiteral("QPushButton"), pal.text));
    connect(primary, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(primary);
    layout->addLayout(buttons);

    // Width 476 is fixed last, after every widget is in the layout.
    modalcard::fitCardToWidth(*this, 476);
}

void HintCardDialog::mousePressEvent(QMouseEvent* event)
{
    // Only left presses in the top 64 pixels of the dialog start a move; anything else goes to
    // QDialog.
    if (event->button() == Qt::LeftButton && event->position().y() < 64) {
        QWindow* handle = windowHandle();
        // Manual drag keeps the pointer's offset into the window. Example: pointer at (500,300)
        // over a window at (420,260) gives (80,40), so a move to (600,350) places the window at
        // (520,310).
        if (!handle || !handle->startSystemMove()) {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - pos();
        }
        // Accepted even when the system move took over, so QDialog does not also handle the press.
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void HintCardDialog::mouseMoveEvent(QMouseEvent* event)
{
    // True only while a manual drag runs; system moves never set it.
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void HintCardDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of another button leaves a manual drag running.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

namespace hintcarddialog {

QString backgroundHintTitle()
{
    return Lang::tr("选择背景");
}

QString backgroundHintText()
{
    // Eight placeholders filled in order by one arg call: two headed lists, then a closing note.
    return QStringLiteral("<div style=\"line-height:168%\"><b>%1</b><br>· %2<br>· %3<br>· %4<br><br><b>%5</b><br>"
                          "· %6<br>· %7<br><br>%8</div>")
        .arg(Lang::tr("背景支持格式"), Lang::tr("静态图：PNG / JPG / BMP"), Lang::tr("动图：GIF（自动循环播放）"),
             Lang::tr("视频：MP4 / M4V / MOV / WMV / AVI / MKV（静音循环播放，需系统自带解码器）"),
             Lang::tr("建议尺寸比例"), Lang::tr("横屏面板 16:9（如 1920×1080）"),
             Lang::tr("竖屏面板 9:16（如 1080×1920）"),
             Lang::tr("比例不符时按「等比放大铺满」裁切显示；视频建议 1080p 以内，文件过大可能影响性能。"
                      "可在卡片内调整背景不透明度。"));
}

void previewBackgroundHintCard(QWidget* parent, const QString& outputPath)
{
    auto* card =
        new HintCardDialog(backgroundHintTitle(), backgroundHintText(), Lang::tr("选择文件"), Lang::tr("取消"), parent);
    // Shown non-modal so this call returns and the card can be captured while visible.
    card->setModal(false);
    card->show();
    // Lets the show and layout finish before grab() paints the card.
    QApplication::processEvents();
    const QPixmap shot = card->grab();
    settingskit::reportCutLabels(card);
    writegate::saveImage(shot.toImage(), outputPath);
    card->hide();
    // Deleted at once rather than later, as nothing else holds the card.
    delete card;
}

} // namespace hintcarddialog
