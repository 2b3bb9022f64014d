/*
 * A frameless, translucent dialog with one line edit; the frame, title, refusal line and both
 * buttons are painted by hand in paintEvent. Enter in the field and a completed click on OK both
 * go through tryAccept. tryAccept refuses an empty trimmed name, or one the name check rejects,
 * through showMessage, which grows the window once and moves the button rectangles down. The mouse
 * handlers track a hovered and a pressed area, so a button acts only when press and release land
 * on it. Escape in the field rejects.
 */
#include "panel/namedialog.h"

#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The red the other dialogs say what went wrong in.
const QColor kRefusalRed(0xE8, 0x11, 0x23);

} // namespace

NameDialog::NameDialog(bool rename, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_title(Lang::tr(rename ? "重命名分组" : "新建分组"))
{
    // The translucent background lets the rounded frame drawn in paintEvent show real corners; the
    // colour handed to followCompositing is the same fill paintEvent uses for each theme.
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    windowcorners::followCompositing(
        this, [] { return theme::currentTheme().isDark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white); });
    setModal(true);
    setFixedSize(300, 168);
    // Tracking delivers moves without a held button, which drives the hover shading of the
    // buttons.
    setMouseTracking(true);
    setWindowTitle(m_title);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    // The cap counts characters as typed, before trimming.
    m_edit->setMaxLength(kMaxLength);
    m_edit->setGeometry(kEditRect);
    // The same light field in both themes.
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid #C9CDD8;border-radius:8px;padding:4px 10px;background:white;"
                       "color:#39404C;font-size:13px;font-family:'%1';selection-background-color:#4C7DF0;}"
                       "QLineEdit:focus{border:1px solid #4C7DF0;}")
            .arg(theme::uiFontFamily()));
    connect(m_edit, &QLineEdit::returnPressed, this, &NameDialog::tryAccept);
    // The filter sees Escape before the field does and turns it into reject().
    m_edit->installEventFilter(this);
    m_edit->setFocus();
}

void NameDialog::setText(const QString& text)
{
    m_edit->setText(text);
    // Selecting the preset lets the first keystroke replace it.
    m_edit->selectAll();
}

QString NameDialog::name() const
{
    return m_edit->text().trimmed();
}

void NameDialog::setNameCheck(NameCheck check)
{
    m_check = std::move(check);
}

void NameDialog::tryAccept()
{
    // name() trims, so a field of only spaces counts as empty, and the check only ever sees
    // trimmed text.
    const QString text = name();
    QString refusal;
    if (text.isEmpty())
        refusal = Lang::tr("请输入分组名称");
    else if (m_check)
        refusal = m_check(text);
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    // A refusal leaves the dialog open; focus and selection return to the field so the user can
    // retype at once.
    showMessage(refusal);
    m_edit->setFocus();
    m_edit->selectAll();
}

void NameDialog::showMessage(const QString& text)
{
    // m_message is empty only before the first refusal, so the growth happens once: 168 px becomes
    // 192, and OK moves from y 112 to 136. Later refusals only replace the text.
    if (m_message.isEmpty()) {
        // Room for the line below the field, once; the buttons move down under it.
        setFixedSize(width(), height() + kMessageHeight);
        m_okRect = kOkRect.translated(0, kMessageHeight);
        m_cancelRect = kCancelRect.translated(0, kMessageHeight);
    }
    m_message = text;
    update();
}

bool NameDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        // Consumed, so the field never sees the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

NameDialog::Area NameDialog::areaAt(const QPoint& pos) const
{
    // OK spans x 24..143 and Cancel 156..275, so the order of the tests never matters.
    if (m_okRect.contains(pos))
        return Area::Ok;
    if (m_cancelRect.contains(pos))
        return Area::Cancel;
    return Area::None;
}

void NameDialog::mouseMoveEvent(QMouseEvent* event)
{
    const Area area = areaAt(event->position().toPoint());
    if (area != m_hovered) {
        m_hovered = area;
        update();
    }
}

void NameDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Area area = areaAt(event->position().toPoint());
    // Hover is set too, so a press shows its shading even without an earlier move event.
    m_hovered = area;
    m_pressed = area;
    update();
}

void NameDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Copied before clearing, so any release ends the pressed look, whichever button it comes
    // from.
    const Area pressed = m_pressed;
    m_pressed = Area::None;
    // The pointer may have left the area without a move event in between.
    m_hovered = areaAt(event->position().toPoint());
    update();
    // Pressing on a button and releasing off it does nothing.
    if (event->button() != Qt::LeftButton || pressed == Area::None || pressed != m_hovered)
        return;
    if (pressed == Area::Cancel)
        reject();
    else
        tryAccept();
}

void NameDialog::paintEvent(QPaintEvent*)
{
    // The field keeps its place when the window grows; only the buttons move.
    m_edit->setGeometry(kEditRect);

    const Theme& theme = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const int radius = windowcorners::windowCornerRadius(std::max(theme::themeCornerRadius(), 4));
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.isDark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white));
    // The half-pixel offset puts the 1 px pen on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), radius, radius);

    QFont titleFont = font();
    titleFont.setFamily(theme::uiFontFamily());
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    p.setFont(titleFont);
    p.setPen(theme.text);
    p.drawText(kTitleRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);

    if (!m_message.isEmpty()) {
        QFont messageFont(theme::uiFontFamily());
        messageFont.setPixelSize(12);
        p.setFont(messageFont);
        p.setPen(kRefusalRed);
        // Elided in the middle to fit 252 px. The line at y 102..126 sits between the field, which
        // ends at 96, and the moved buttons, which start at 136.
        p.drawText(kMessageRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(messageFont).elidedText(m_message, Qt::ElideMiddle, kMessageRect.width()));
    }

    QFont buttonFont(theme::uiFontFamily());
    buttonFont.setPixelSize(13);
    p.setFont(buttonFont);

    QColor okFill = theme.accent;
    // Pressed shading wins over hover.
    if (m_pressed == Area::Ok)
        okFill = okFill.darker(115);
    else if (m_hovered == Area::Ok)
        okFill = okFill.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(okFill);
    p.drawRoundedRect(m_okRect, 8, 8);
    p.setPen(Qt::white);
    // The language table knows both labels; without it an English panel shows Chinese buttons.
    p.drawText(m_okRect, Qt::AlignCenter, Lang::tr("确 定"));

    p.setPen(QPen(theme.controlBorder, 1));
    // Cancel has no hover shade; it changes only while pressed.
    p.setBrush(m_pressed == Area::Cancel ? theme.activeBackground : theme.barButtonHover);
    p.drawRoundedRect(m_cancelRect, 8, 8);
    p.setPen(theme.text);
    p.drawText(m_cancelRect, Qt::AlignCenter, Lang::tr("取 消"));
}
