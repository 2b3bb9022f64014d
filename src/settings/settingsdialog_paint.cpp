// How the settings dialog's frame looks: the window, the navigation, the page title, the footer and the tooltip over
// the pages (the pages and their scroll bar paint themselves). Painting reads the dialog's state and never changes it.
#include "settings/settingsdialog.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/settingspagetable.h"

#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

// Every dialog font goes through here, so the whole frame shares one family and only size and
// weight vary.
QFont dialogFont(int pixelSize, int weight)
{
    return settingskit::pixelFont(QStringLiteral("Microsoft YaHei UI"), pixelSize, weight);
}

// Built once on the first call and kept for the life of the program; used for the window title
// drawn by paintFrame.
const QFont& dialogTitleFont()
{
    static const QFont f = dialogFont(15, 700);
    return f;
}

const QFont& pageTitleFont()
{
    static const QFont f = dialogFont(17, 700);
    return f;
}

// Both weights are built once; callers get a copy, so paintNavigation can shrink its own copy's
// pixel size without touching the shared ones.
QFont navFont(bool selected)
{
    static const QFont normal = dialogFont(13, 400);
    static const QFont bold = dialogFont(13, 700);
    return selected ? bold : normal;
}

} // namespace

// Places a tooltip bubble inside a W×H dialog, keeping 8 px from the edges. The bubble is the text
// plus 10 px padding each side and 8 px top and bottom, which matches where paintTooltip draws the
// text. Example: W=700, H=500, text 100×20, anchor right edge 400 and centre y 200 give bw=120,
// bh=36; 410+120 < 693, so x=410 (under maxX=572), and y=200−18=182 (under maxY=456).
QRect SettingsDialog::tooltipBubble(const QSize& textSize, const QRect& anchor, int W, int H)
{
    const int w = textSize.width();
    const int h = textSize.height();
    const int bw = w + 20;
    const int bh = h + 16;
    // With no anchor the bubble goes near the top-left corner; the vertical candidate −bh/2 is
    // below 9, so y becomes 8.
    const int preferredX = anchor.isNull() ? 9 : anchor.right() + 10;
    const int centreY = anchor.isNull() ? 0 : anchor.center().y();
    const int anchorLeft = anchor.isNull() ? 0 : anchor.left();
    int x;
    const int maxX = (W - 1) - bw - 7;
    // A window too narrow for the bubble pins it at the left margin rather than computing a
    // negative position.
    if (maxX <= 8) {
        x = 8;
    } else {
        // When the bubble would cross the right edge beside the anchor, it flips to the anchor's
        // left side, again 10 px away.
        const int candidate = preferredX + bw < (W - 1) - 6 ? preferredX : anchorLeft - bw - 10;
        x = candidate > maxX ? maxX : candidate < 9 ? 8 : candidate;
    }
    int y;
    // Same as H − bh − 8, which keeps an 8 px margin under the bubble.
    const int maxY = H - h - 24;
    if (maxY <= 8) {
        y = 8;
    } else {
        const int candidate = centreY - bh / 2;
        y = candidate > maxY ? maxY : candidate < 9 ? 8 : candidate;
    }
    return {x, y, bw, bh};
}

// Frame first, because it fills the background; then navigation and footer over it.
void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const DialogPalette pal = settingskit::dialogRoles();
    paintFrame(p, pal);
    paintNavigation(p, pal);

    // Footer.
    p.setFont(settingskit::settingsFont13());
    // Each footer button's look follows the shared hover and press state, so what is pressed here
    // matches what mouseReleaseEvent will run.
    const auto button = [&](settingsids::Action id, const char* text, bool primary) {
        settingspages::paintButton(p, pal, footerRect(id), Lang::tr(text),
                                   {m_hovered.is(id), m_pressed.is(id), primary});
    };
    button(settingsids::RestoreDefaults, "恢复默认", false);
    button(settingsids::CancelButton, "取 消", false);
    button(settingsids::OkButton, "确 定", true);
}

void SettingsDialog::paintFrame(QPainter& p, const DialogPalette& pal)
{
    const int W = width();
    const int H = height();
    // Reads the edited copy's corner radius, clamped to 0–24, so a change on the page shows on the
    // dialog itself before OK.
    const qreal radius = windowcorners::windowCornerRadius(std::clamp(m_edited.cornerRadius, 0, 24));
    QPainterPath outer;
    // The half-pixel offset puts the 1 px border on pixel centres so it draws crisp.
    outer.addRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), radius, radius);
    p.setPen(QPen(pal.frameBorder, 1));
    p.setBrush(pal.background);
    p.drawPath(outer);
    p.save();
    // Clipping to the rounded outline keeps the square navigation strip from covering the rounded
    // corners on the left.
    p.setClipPath(outer);
    p.fillRect(QRect(QPoint(0, 0), QPoint(151, H - 1)), pal.navBackground);
    p.restore();

    p.setFont(dialogTitleFont());
    p.setPen(pal.titleText);
    settingskit::drawKitText(p, QRect(QPoint(20, 0), QPoint(137, 43)), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("设置"));

    const QRect close = closeRect();
    const QPointF c = QRectF(close).center();
    // The cross turns red while hovered or while a press on it is held.
    const bool hot = m_closeHovered || m_pressed.is(settingsids::CloseCross);
    p.setPen(QPen(hot ? QColor(0xE8, 0x11, 0x23) : pal.mutedIcon, 1.3));
    p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
    p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
}

// The navigation's items, the page on show selected, and the page's title.
void SettingsDialog::paintNavigation(QPainter& p, const DialogPalette& pal)
{
    const QList<settingspageid::Page> pages = settingspagetable::navigation();
    for (int i = 0; i < pages.size(); ++i) {
        const settingspageid::Page page = pages[i];
        const QRect r = navRect(i);
        const bool selected = page == m_page;
        const bool hovered = m_hovered == settingsids::nav(page);
        // A selected item keeps its selection fill even when hovered.
        if (selected || hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? (pal.dark ? QColor(0x33, 0x33, 0x33) : QColor(0xE9, 0xE9, 0xE9)) : pal.hoverFill);
            p.drawRoundedRect(r, 6, 6);
        }
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.accent);
            p.drawRoundedRect(QRectF(r.x() + 3, r.center().y() - 8, 3, 16), 1.5, 1.5);
        }
        settingskit::paintNavGlyph(p, page, QPointF(r.x() + 26, r.center().y()),
                                   selected ? pal.accent : pal.secondaryText);
        // Every label starts in one column. A longer translation takes the item's right margin and, when that is
        // not enough, a smaller size (down to 10 px), never a place nearer its glyph.
        const QString label = Lang::tr(settingspagetable::entryOf(page).navLabel);
        QFont font = navFont(selected);
        QRect box(QPoint(r.x() + 48, r.top()), QPoint(r.right() - 8, r.bottom()));
        // Example: a label wider than the box (the item minus 56 px) first gets the box widened to
        // 2 px from the item's edge, then loses one pixel of size at a time until it fits or
        // reaches 10 px; whatever still overflows is elided.
        if (QFontMetrics(font).horizontalAdvance(label) > box.width()) {
            box.setRight(r.right() - 2);
            while (QFontMetrics(font).horizontalAdvance(label) > box.width() && font.pixelSize() > 10)
                font.setPixelSize(font.pixelSize() - 1);
        }
        p.setFont(font);
        p.setPen(selected ? pal.accent : pal.text);
        settingskit::drawKitText(p, box, Qt::AlignLeft | Qt::AlignVCenter, label, TextFit::ElideRight);
    }

    // The title of the page on show, drawn over the content area that starts at x=176.
    p.setFont(pageTitleFont());
    p.setPen(pal.titleText);
    settingskit::drawKitText(p, QRect(QPoint(176, 0), QPoint(675, 57)), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr(settingspagetable::entryOf(m_page).title));
}

// Draws nothing without text. Text wraps at 300 px; two translucent offset layers under the body
// form the shadow, darker in the dark theme.
void SettingsDialog::paintTooltip(QPainter& p)
{
    if (m_tipText.isEmpty())
        return;
    QFont font = dialogFont(12, 400);
    const QFontMetrics fm(font);
    // The 2000 px tall box only bounds the measure, so a long text wraps at 300 px instead of
    // being cut.
    const QRect measured = fm.boundingRect(QRect(0, 0, 300, 2000), Qt::AlignLeft | Qt::TextWordWrap, m_tipText);
    const QSize text(std::min(300, measured.width()), measured.height());
    const QRect bubble = tooltipBubble(text, m_tipAnchor, width(), height());
    const bool dark = settingskit::dialogRoles().dark;
    p.save();
    p.translate(bubble.x() + 0.5, bubble.y() + 0.5);
    const QRectF body(0, 0, bubble.width(), bubble.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, dark ? 90 : 22));
    p.drawRoundedRect(body.translated(1, 2).adjusted(0, 0, 1, 1), 6, 6);
    p.setBrush(QColor(0, 0, 0, dark ? 50 : 12));
    p.drawRoundedRect(body.translated(1, 1).adjusted(0, 0, 0, 1), 6, 6);
    p.setPen(QPen(dark ? QColor(0x45, 0x45, 0x45) : QColor(0xD6, 0xD6, 0xD6), 1));
    p.setBrush(dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xFC, 0xFC, 0xFC));
    p.drawRoundedRect(body, 6, 6);
    p.setFont(font);
    p.setPen(dark ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x20, 0x20, 0x20));
    p.drawText(QRect(10, 8, text.width(), text.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               m_tipText);
    p.restore();
}
