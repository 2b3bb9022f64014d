/*
 * A frameless, modal dialog for editing one panel shortcut: its name, icon, target, working
 * directory, arguments and run-as-administrator flag. The constructor builds the child widgets in
 * tab order, styles them from the current theme and places them with layoutChildren, which
 * resizeEvent, showEvent and dismissNotice run again. paintEvent draws everything that is not a
 * widget (frame, title, the dismissible notice strip, the icon box and the field labels) at the
 * rectangles and anchors layoutChildren stored. After acceptance the caller reads name() and
 * result(), and the icon choice recorded by chooseIcon or restoreIcon. Dragging empty space moves
 * the window, through the system move when the platform offers it and by hand otherwise.
 */
#include "mainwindow/shortcuteditdialog.h"

#include "icons/iconloader.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/screenfit.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/userpicture.h"
#include "ui/windowcorners.h"

#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>

#include <algorithm>

namespace {

// The colours of the dialog that the theme does not carry as named roles.
struct DialogColors
{
    // Fills the rounded frame in paintEvent and is the colour windowcorners::followCompositing is
    // given for the window.
    QColor background;
    QColor field; // line-edit fill
    // The notice strip's fill and border, and the colour of its circled info glyph (circle, dot
    // and stroke).
    QColor noticeFill;
    QColor noticeBorder;
    QColor noticeGlyph;
    // Background of the rounded icon preview box, painted under the scaled icon.
    QColor iconBoxFill;
    // Kept as colour strings, not QColor, because they go straight into style sheets: the dialog's
    // close glyph and the notice close button, normal and on hover.
    QString closeGlyph;
    QString noticeClose;
    QString noticeCloseHover;
};

// Picks one of two fixed palettes by whether the theme is dark; every caller passes
// theme::currentTheme().isDark afresh, so a theme switch shows on the next layout or paint.
DialogColors dialogColors(bool dark)
{
    if (dark)
        return {QColor(42, 46, 56),        QColor(QStringLiteral("#1F232B")),
                QColor(30, 58, 95),        QColor(46, 90, 140),
                QColor(157, 193, 255),     QColor(51, 56, 68),
                QStringLiteral("#C8CCD4"), QStringLiteral("#9DC1FF"),
                QStringLiteral("#CDE3FF")};
    // In the light theme background and field are both white, so the line edits stand apart by
    // their border alone.
    return {Qt::white,
            Qt::white,
            QColor(234, 242, 252),
            QColor(201, 228, 251),
            QColor(26, 95, 180),
            QColor(242, 244, 248),
            QStringLiteral("#5A5A5A"),
            QStringLiteral("#1A5FB4"),
            QStringLiteral("#0B4A8F")};
}

// A rectangle from inclusive left, top, right and bottom.
QRect ltrb(int l, int t, int r, int b)
{
    // Built from two corner points, so right and bottom belong to the rectangle and the width is r
    // - l + 1: ltrb(20, 56, 479, 95) is 460 wide and 40 high.
    return QRect(QPoint(l, t), QPoint(r, b));
}

// The style sheet fills the checked indicator with the accent colour only; the tick on top is painted here,
// so "on" reads as on and not as a coloured square.
class TickCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base check box is painted first so the tick lands on top of the accent-filled
        // indicator; an unchecked box gets nothing more.
        QCheckBox::paintEvent(event);
        if (!isChecked())
            return;
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // The indicator rectangle comes from the style, so the tick scales with the 16 px
        // indicator the style sheet sets.
        const QRectF r = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        // Three points in fractions of the indicator: for a 16 px box at the origin the tick runs
        // from (3.84, 8.32) down to (6.88, 11.2) and up to (12.16, 5.12).
        tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.70);
        tick.lineTo(r.left() + r.width() * 0.76, r.top() + r.height() * 0.32);
        p.drawPath(tick);
    }
};

// Each push button of the dialog is made here, so each has an object name and none is
// auto-default.
QPushButton* makeButton(const QString& text, QWidget* parent, const char* objectName)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(objectName));
    // Enter in a field must confirm the dialog, not press whichever button comes first in the focus chain.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* objectName)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(objectName));
    return e;
}

} // namespace

// m_info is kept whole so result() can start from it and overwrite only the fields the dialog
// edits.
ShortcutEditDialog::ShortcutEditDialog(const QString& itemPath, const QString& name, bool isLink,
                                       const ShortcutInfo& info, const QPixmap& icon, QWidget* parent)
    : QDialog(parent), m_itemPath(itemPath), m_isLink(isLink), m_info(info), m_preview(icon)
{
    // Frameless and translucent: paintEvent draws its own rounded frame, and the corners outside
    // it stay see-through.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    // The lambda reads the current theme each time it runs, so the corner colour follows a theme
    // switch.
    windowcorners::followCompositing(this, [] { return dialogColors(theme::currentTheme().isDark).background; });
    setModal(true);
    setWindowTitle(Lang::tr("编辑快捷方式"));
    // A null icon from the caller falls back to the icon loaded from the item's own path.
    if (m_preview.isNull())
        m_preview = iconloader::loadIconPixmap(m_itemPath);

    // Created in tab order.
    m_nameEdit = makeEdit(this, "nameEdit");
    m_nameEdit->setText(name);
    // The whole name is preselected, so typing replaces it.
    m_nameEdit->selectAll();
    m_changeIconButton = makeButton(Lang::tr("更改图标"), this, "changeIconButton");
    m_restoreIconButton = makeButton(Lang::tr("还原图标"), this, "restoreIconButton");
    m_targetEdit = makeEdit(this, "targetEdit");
    // A link shows its stored target; any other item shows its own path, which result() then
    // returns as the target unless edited.
    m_targetEdit->setText(m_isLink ? m_info.target : m_itemPath);
    m_browseTargetButton = makeButton(Lang::tr("选择文件"), this, "browseTargetButton");
    m_workingDirEdit = makeEdit(this, "workingDirEdit");
    m_workingDirEdit->setText(m_info.workingDir);
    m_workingDirEdit->setPlaceholderText(Lang::tr("可选，如无需要留空即可。"));
    m_browseWorkingDirButton = makeButton(Lang::tr("选择文件夹"), this, "browseWorkingDirButton");
    m_argumentsEdit = makeEdit(this, "argumentsEdit");
    // Shown quoted as a desktop entry's Exec line quotes them (the form a Linux user reads and types).
    m_shownArguments = shortcutfile::execQuotedArguments(m_info.arguments);
    m_argumentsEdit->setText(m_shownArguments);
    m_argumentsEdit->setPlaceholderText(Lang::tr("可选，如无需要留空即可。"));
    m_runAsAdmin = new TickCheckBox(Lang::tr("优先以管理员权限运行"), this);
    m_runAsAdmin->setObjectName(QStringLiteral("runAsAdminCheck"));
    m_runAsAdmin->setChecked(m_info.runAsAdmin);
    m_okButton = makeButton(Lang::tr("确定"), this, "okButton");
    // As the default button OK is pressed by Enter in any line edit, which runs confirm.
    m_okButton->setDefault(true);
    m_cancelButton = makeButton(Lang::tr("取消"), this, "cancelButton");
    m_noticeCloseButton = makeButton(QStringLiteral("×"), this, "noticeCloseButton");
    m_noticeCloseButton->setCursor(Qt::PointingHandCursor);
    // Both close glyphs take no keyboard focus, so Tab never stops on them.
    m_noticeCloseButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton = makeButton(QStringLiteral("×"), this, "closeButton");
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setFocusPolicy(Qt::NoFocus);

    applyStyles();

    connect(m_changeIconButton, &QPushButton::clicked, this, &ShortcutEditDialog::chooseIcon);
    connect(m_restoreIconButton, &QPushButton::clicked, this, &ShortcutEditDialog::restoreIcon);
    connect(m_browseTargetButton, &QPushButton::clicked, this, &ShortcutEditDialog::browseTarget);
    connect(m_browseWorkingDirButton, &QPushButton::clicked, this, &ShortcutEditDialog::browseWorkingDir);
    connect(m_okButton, &QPushButton::clicked, this, &ShortcutEditDialog::confirm);
    // Cancel and the title-bar close both reject, so the caller sees no edits.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_noticeCloseButton, &QPushButton::clicked, this, &ShortcutEditDialog::dismissNotice);

    // The size is fixed before the first layout because layoutChildren works from width() and
    // height(); dismissNotice later shrinks the height.
    setFixedSize(kWidth, kHeight);
    layoutChildren();
}

QString ShortcutEditDialog::name() const
{
    // Trimmed, so a name of only spaces counts as empty in confirm.
    return m_nameEdit->text().trimmed();
}

ShortcutInfo ShortcutEditDialog::result() const
{
    // Fields the dialog does not show pass through from the entry as given.
    ShortcutInfo out = m_info;
    out.target = m_targetEdit->text().trimmed();
    out.workingDir = m_workingDirEdit->text().trimmed();
    // Untouched arguments come back exactly as passed in, so an unchanged entry is not rewritten.
    const QString typed = m_argumentsEdit->text();
    // Typed text that means the same arguments under both quoting rules is kept as typed; otherwise it is
    // rewritten into the command-line form entries store.
    if (typed == m_shownArguments)
        out.arguments = m_info.arguments;
    else {
        const QString converted = shortcutfile::commandLineFromExecQuoted(typed);
        // QProcess::splitCommand turns each form into its argument list; when the typed text and
        // its conversion yield the same list the typed text is stored, when they differ the
        // converted form is.
        out.arguments = QProcess::splitCommand(typed) == QProcess::splitCommand(converted) ? typed : converted;
    }
    out.runAsAdmin = m_runAsAdmin->isChecked();
    return out;
}

void ShortcutEditDialog::applyStyles()
{
    // Two palettes: t supplies accent, borders and button fills, d the dialog's text colours.
    const Theme& t = theme::currentTheme();
    const Theme& d = theme::dialogPalette();
    const DialogColors c = dialogColors(t.isDark);
    const QString font = theme::uiFontFamily();
    const QString text = d.text.name();

    // The arguments fill %1 to %6 in order, so the field fill given last becomes %6 although it
    // appears earlier in the text; the accent is passed twice, for the selection (%4) and the
    // focus border (%5).
    const QString edit = QStringLiteral("QLineEdit{border:1px solid %1;border-radius:6px;padding:4px 10px;"
                                        "background:%6;color:%2;font-size:13px;font-family:'%3';"
                                        "selection-background-color:%4;}QLineEdit:focus{border:1px solid %5;}")
                             .arg(t.controlBorder.name(), text, font, t.accent.name(), t.accent.name(), c.field.name());
    for (QLineEdit* e : {m_nameEdit, m_targetEdit, m_workingDirEdit, m_argumentsEdit}) {
        e->setStyleSheet(edit);
        // Qt 6.4 style sheets have no placeholder colour: take a dimmed text colour so it reads on both fills.
        QPalette pal = e->palette();
        pal.setColor(QPalette::PlaceholderText, d.mutedText);
        e->setPalette(pal);
    }

    // Hover swaps to the active background with an accent border; the focus-frame rule for
    // keyboard focus is appended after the base rules.
    const QString bordered = QStringLiteral("QPushButton{border:1px solid %1;border-radius:6px;background:%2;"
                                            "color:%3;font-size:12px;font-family:'%4';padding:0 8px;}"
                                            "QPushButton:hover{background:%5;border:1px solid %6;}"
                                            "QPushButton:pressed{background:%7;}")
                                 .arg(t.controlBorder.name(), t.cardBackground.name(), text, font,
                                      t.activeBackground.name(), t.accent.name(), t.accentSoft.name()) +
                             settingskit::focusFrameRule(QStringLiteral("QPushButton"), t.accent);
    // Every push button except OK and the two close glyphs shares this sheet.
    for (QPushButton* b :
         {m_changeIconButton, m_restoreIconButton, m_browseTargetButton, m_browseWorkingDirButton, m_cancelButton})
        b->setStyleSheet(bordered);

    // Tab reaches every button and the check box, and Space presses or ticks the one that has the keyboard: each
    // shows it with a frame, in the accent, or on the accent-filled OK in the text colour.
    m_okButton->setStyleSheet(QStringLiteral("QPushButton{border:1px solid transparent;border-radius:6px;background:%1;"
                                             "color:#FFFFFF;font-size:13px;font-family:'%2';padding:0 10px;}"
                                             "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}")
                                  .arg(t.accent.name(), font, t.accentHover.name(), t.accent.darker(112).name()) +
                              settingskit::focusFrameRule(QStringLiteral("QPushButton"), d.text));

    // The checked indicator gets only the accent fill, and TickCheckBox draws the tick; the 16 px
    // size set here is what its fractions scale from.
    m_runAsAdmin->setStyleSheet(
        QStringLiteral("QCheckBox{color:%1;font-size:13px;font-family:'%2';spacing:8px;border:1px solid transparent;"
                       "border-radius:4px;}"
                       "QCheckBox::indicator{width:16px;height:16px;}"
                       "QCheckBox::indicator:checked{background:%3;border-radius:3px;}"
                       "QCheckBox::indicator:unchecked{background:%4;border:1px solid %5;border-radius:3px;}")
            .arg(text, font, t.accent.name(), c.field.name(), t.controlBorder.name()) +
        settingskit::focusFrameRule(QStringLiteral("QCheckBox"), t.accent));

    // The close glyph's resting colour comes from DialogColors, while its hover colour is fixed
    // and the same in both themes.
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;"
                                                "font-size:18px;font-family:'%2';}"
                                                "QPushButton:hover{color:#E81123;}")
                                     .arg(c.closeGlyph, font));
}

void ShortcutEditDialog::layoutChildren()
{
    const int w = width();
    const int h = height();
    // Once the notice is dismissed, everything below the strip moves up by kNoticeHeight; the
    // title and the close button keep their places.
    const int dy = m_noticeDismissed ? -kNoticeHeight : 0;
    const DialogColors c = dialogColors(theme::currentTheme().isDark);

    // Stored for paintEvent; with w = 500 the strip spans x 20 to 479 and y 56 to 95.
    m_noticeRect = ltrb(20, 56, w - 21, 95);
    if (m_noticeDismissed) {
        m_noticeCloseButton->hide();
    } else {
        // The notice close sheet is set again on every layout, so it picks up the current theme's
        // colours each time.
        m_noticeCloseButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;"
                                                          "font-size:16px;font-family:'%2';}"
                                                          "QPushButton:hover{color:%3;}")
                                               .arg(c.noticeClose, theme::uiFontFamily(), c.noticeCloseHover));
        // With w = 500 this is x 453 to 474, y 65 to 86: a 22 px square at the strip's right end.
        m_noticeCloseButton->setGeometry(ltrb(w - 47, 65, w - 26, 86));
        m_noticeCloseButton->show();
    }

    // A 48 by 48 box (20 to 67 inclusive) left of the name edit.
    m_iconBox = ltrb(20, 114 + dy, 67, 161 + dy);
    m_nameEdit->setGeometry(ltrb(82, 121 + dy, w - 21, 154 + dy));
    // Two equal buttons under the name: with w = 500, k = 193, so change spans x 82 to 274 and
    // restore 287 to 479, each 193 wide with a 12 px gap, ending at the name edit's right edge.
    const int k = (w - 114) / 2;
    m_changeIconButton->setGeometry(ltrb(82, 170 + dy, k + 81, 199 + dy));
    m_restoreIconButton->setGeometry(ltrb(k + 94, 170 + dy, 2 * k + 93, 199 + dy));
    // Pinned to the top right and not shifted by dy.
    m_closeButton->setGeometry(ltrb(w - 40, 8, w - 11, 35));

    // The browse buttons are 84 px wide, wider when a translation needs it (text, padding and border), so
    // their captions are never cut; both keep one width and their right edge.
    QFont buttonFont(theme::uiFontFamily());
    buttonFont.setPixelSize(12);
    const QFontMetrics fm(buttonFont);
    // With a caption whose advance is 70 px the width is 90; with w = 500 browseLeft is 390 and
    // the button spans 390 to 479, since ltrb's inclusive right makes the width exactly
    // browseWidth.
    const int browseWidth = std::max({84, fm.horizontalAdvance(m_browseTargetButton->text()) + 20,
                                      fm.horizontalAdvance(m_browseWorkingDirButton->text()) + 20});
    const int browseLeft = w - 20 - browseWidth;

    // Only the anchor is stored; paintEvent draws each label's text from it.
    m_targetLabelAnchor = QPoint(20, 216 + dy);
    m_browseTargetButton->setGeometry(ltrb(browseLeft, 216 + dy, w - 21, 249 + dy));
    m_targetEdit->setGeometry(ltrb(20, 258 + dy, w - 21, 291 + dy));
    m_workingDirLabelAnchor = QPoint(20, 304 + dy);
    m_browseWorkingDirButton->setGeometry(ltrb(browseLeft, 304 + dy, w - 21, 337 + dy));
    m_workingDirEdit->setGeometry(ltrb(20, 346 + dy, w - 21, 379 + dy));
    m_argumentsLabelAnchor = QPoint(20, 392 + dy);
    m_argumentsEdit->setGeometry(ltrb(20, 434 + dy, w - 21, 467 + dy));
    m_runAsAdmin->setGeometry(ltrb(20, 480 + dy, w - 21, 507 + dy));

    // Anchored to h, so shrinking the height on dismiss lifts OK and Cancel with the rest; each is
    // 88 wide and 36 high.
    m_okButton->setGeometry(ltrb(w - 208, h - 52, w - 121, h - 17));
    m_cancelButton->setGeometry(ltrb(w - 108, h - 52, w - 21, h - 17));
}

void ShortcutEditDialog::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    const Theme& d = theme::dialogPalette();
    const DialogColors c = dialogColors(t.isDark);
    const int w = width();
    const int h = height();
    const QString family = theme::uiFontFamily();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // At least 4 px before windowcorners settles the final radius.
    const qreal radius = windowcorners::windowCornerRadius(std::max(4, theme::themeCornerRadius()));
    p.setPen(QPen(t.border, 1));
    p.setBrush(c.background);
    // Half-pixel offsets with width and height less one keep the 1 px border on whole pixels
    // inside the widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);

    QFont title(family);
    title.setPixelSize(15);
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(d.text);
    // The same title as setWindowTitle, painted because a frameless window shows no title bar.
    p.drawText(ltrb(20, 14, w - 21, 39), Qt::AlignLeft | Qt::AlignVCenter, Lang::tr("编辑快捷方式"));

    QFont small(family);
    small.setPixelSize(12);

    if (!m_noticeDismissed) {
        const QRect r = m_noticeRect;
        p.setPen(QPen(c.noticeBorder, 1));
        p.setBrush(c.noticeFill);
        p.drawRoundedRect(r, 8, 8);

        // The glyph is an 18 px circle centred near cx, with a 2 px dot above a short vertical
        // stroke inside it.
        const int cy = r.top() + r.height() / 2;
        const qreal cx = r.left() + 20;
        p.setPen(QPen(c.noticeGlyph, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ltrb(r.left() + 11, cy - 9, r.left() + 28, cy + 8));
        p.setPen(Qt::NoPen);
        p.setBrush(c.noticeGlyph);
        p.drawRect(QRect(int(cx - 1.4), int(cy - 5.9), 2, 2));
        p.setPen(QPen(c.noticeGlyph, 2));
        p.drawLine(QPoint(int(cx), int(cy - 0.9)), QPoint(int(cx), int(cy + 4.5)));

        p.setFont(small);
        p.setPen(d.textSecondary);
        // Two lines fit in the strip: a longer translation wraps instead of running under the close button.
        p.drawText(ltrb(r.left() + 40, r.top(), r.right() - 28, r.bottom()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   Lang::tr("请通过应用库添加应用，而非手动编辑快捷方式。"));
    }

    {
        QPainterPath box;
        box.addRoundedRect(QRectF(m_iconBox), 8, 8);
        // Clipping to the rounded path keeps the fill and icon inside the corners; restore comes
        // before the outline so the full border stroke is drawn.
        p.save();
        p.setClipPath(box);
        p.fillRect(m_iconBox, c.iconBoxFill);
        if (!m_preview.isNull()) {
            // A 4 px margin on each side: 40 by 40 inside the 48 px box.
            const QSize inner(m_iconBox.width() - 8, m_iconBox.height() - 8);
            // Scaled in device pixels so it stays sharp: at ratio 2 the target is 80 by 80, and
            // dividing back gives a 40 by 40 logical size; max guards against ratios below 1.
            const QPixmap scaled =
                m_preview.scaled(inner * m_preview.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QSize logical = scaled.size() / std::max<qreal>(1.0, m_preview.devicePixelRatio());
            // Centred in the box: a 40 by 30 icon in a box at (20, 114) lands at (24, 123).
            const QPoint at(m_iconBox.left() + (m_iconBox.width() - logical.width()) / 2,
                            m_iconBox.top() + (m_iconBox.height() - logical.height()) / 2);
            p.drawPixmap(QRect(at, logical), scaled);
        }
        p.restore();
        p.setPen(QPen(t.controlBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(box);
    }

    p.setFont(small);
    p.setPen(d.textSecondary);
    // drawText at a point places the baseline there, so each label's baseline sits 12 px below its
    // anchor.
    const QPoint baseline(0, 12);
    p.drawText(m_targetLabelAnchor + baseline, Lang::tr("目标"));
    p.drawText(m_workingDirLabelAnchor + baseline, Lang::tr("工作目录"));
    p.drawText(m_argumentsLabelAnchor + baseline, Lang::tr("参数"));
}

void ShortcutEditDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Re-laid out on every resize so children follow the current size.
    layoutChildren();
}

void ShortcutEditDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out again on show so the geometry matches the size the dialog actually has then.
    layoutChildren();
}

void ShortcutEditDialog::confirm()
{
    // An empty name keeps the dialog open and moves focus to the name; no other field is checked.
    if (name().isEmpty()) {
        m_nameEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

void ShortcutEditDialog::setIconFromFile(const QString& path)
{
    // The preview holds no more than an icon's largest size (192 px); a picture too large to decode shows its type's
    // icon.
    userpicture::Request request;
    request.bound = QSize(192, 192);
    request.autoTransform = false;
    QPixmap pm = QPixmap::fromImage(userpicture::read(path, request).image);
    // A file that cannot be decoded as a picture falls back to the icon loaded for that path.
    if (pm.isNull())
        pm = iconloader::loadIconPixmap(path);
    // When both fail the preview stays as it was and nothing repaints.
    if (!pm.isNull()) {
        m_preview = pm;
        update();
    }
}

void ShortcutEditDialog::chooseIcon()
{
    const QString file = ktr::dialogs::openFile(this, Lang::tr("选择图标图片"), QString(),
                                                Lang::tr("图标图片 (*.png *.jpg *.jpeg *.bmp *.gif *.ico *.webp);;"
                                                         "所有文件 (*)"));
    if (file.isEmpty())
        return;
    setIconFromFile(file);
    m_iconChoice = IconFromFile;
    // Stored with native separators, as the browse fields are.
    m_chosenIconPath = QDir::toNativeSeparators(file);
}

void ShortcutEditDialog::restoreIcon()
{
    // The preview goes back to the item's own icon, and the recorded choice lets the caller tell a
    // restore apart from a file choice.
    m_preview = iconloader::loadIconPixmap(m_itemPath);
    update();
    m_iconChoice = IconRestored;
    m_chosenIconPath.clear();
}

void ShortcutEditDialog::browseTarget()
{
    const QString file = ktr::dialogs::openFile(this, Lang::tr("选择文件"), QString(), Lang::tr("所有文件 (*.*)"));
    // A cancelled file dialog returns an empty string and leaves the field as it was.
    if (!file.isEmpty())
        m_targetEdit->setText(QDir::toNativeSeparators(file));
}

void ShortcutEditDialog::browseWorkingDir()
{
    const QString dir = ktr::dialogs::chooseFolder(this, Lang::tr("选择文件夹..."), QString());
    if (!dir.isEmpty())
        m_workingDirEdit->setText(QDir::toNativeSeparators(dir));
}

void ShortcutEditDialog::dismissNotice()
{
    // Guards against shrinking the height twice.
    if (m_noticeDismissed)
        return;
    m_noticeDismissed = true;
    // Shrinks by the strip's height; layoutChildren then moves everything below it up by the same
    // amount through dy.
    setFixedSize(kWidth, kHeight - kNoticeHeight);
    layoutChildren();
    update();
}

void ShortcutEditDialog::mousePressEvent(QMouseEvent* event)
{
    // A press on a child widget, or with any button but the left, gets default handling; only
    // empty background starts a drag.
    if (event->button() != Qt::LeftButton || childAt(event->position().toPoint())) {
        QDialog::mousePressEvent(event);
        return;
    }
    // When the system move starts, the window manager drags the window, which also works where a
    // window cannot place itself.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    m_dragging = true;
    // The cursor's offset from the frame corner keeps the window from jumping: cursor (300, 200)
    // and frame (250, 180) give (50, 20), so moving the cursor to (400, 260) puts the window at
    // (350, 240).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void ShortcutEditDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Moves only during a manual drag while the left button is still held.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void ShortcutEditDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the left button ends a manual drag; other releases get default handling.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
