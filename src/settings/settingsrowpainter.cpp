// How the row-table cards look: card frames and titles, switches, two-way choices, drop-down buttons and the
// controls of controls rows (colour choosers, buttons with their thumbnails, inline switches, path fields).
#include "settings/settingsrowpainter.h"

#include "settings/colourchoosers.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/sliderwidget.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

// The check ignores case and looks only at the suffix: "Clip.MP4" lowers to "clip.mp4" and
// matches, while a path with no listed extension gives false and gets an image thumbnail instead
// of the play mark.
bool isVideoPath(const QString& path)
{
    const QString lower = path.toLower();
    for (const char* suffix : {".mp4", ".m4v", ".mov", ".wmv", ".avi", ".mkv", ".webm"})
        if (lower.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

QColor rgbColour(int rgb)
{
    // Only the low 24 bits are kept, and QColor::fromRgb with a QRgb ignores alpha, so a stored
    // 0xFF336699 gives the opaque colour 0x336699.
    return QColor::fromRgb(QRgb(rgb & 0xFFFFFF));
}

// The swatch colour of a colour chooser.
QColor swatchColour(const settingsids::Element& colour, const AppSettings& s)
{
    const colourchoosers::ColourChooser* chooser = colourchoosers::chooserFor(colour);
    // Without a chooser the kind comes from 0 and the custom value is 0, so the swatch falls
    // through to themeKindColor for that kind.
    const ColourKind kind = colourchoosers::colourKindOf(chooser ? s.*(chooser->kind) : 0);
    const int custom = chooser ? s.*(chooser->custom) : 0;
    if (kind == ColourKind::Custom)
        return rgbColour(custom);
    // Following the theme maps only the border, text and hover choosers to the current theme's
    // matching colour; any other chooser falls through to themeKindColor.
    if (kind == ColourKind::FollowTheme && chooser) {
        const Theme& t = theme::currentTheme();
        if (chooser->kind == &AppSettings::borderColor)
            return t.border;
        if (chooser->kind == &AppSettings::textColor)
            return t.text;
        if (chooser->kind == &AppSettings::hoverColor)
            return t.itemHover;
    }
    return theme::themeKindColor(int(kind));
}

} // namespace

// The painter holds references only, so the table, the painter and the palette must outlive it;
// m_edited is the host's settings copy that every control reads its value from.
SettingsRowPainter::SettingsRowPainter(const SettingsRowTable& table, QPainter& painter, const DialogPalette& palette)
    : m_table(table), m_page(table.page()), m_p(painter), m_pal(palette), m_edited(table.host().settings())
{
}

void SettingsRowPainter::paintCards()
{
    QPainter& p = m_p;
    const DialogPalette& pal = m_pal;
    const QList<SettingsCard>& rows = m_table.cards();
    const QList<SettingsRowTable::CardGeometry>& geometry = m_table.geometry();
    const int W = m_page.width();
    // Bounding by both lists means a card the table has not laid out yet is skipped rather than
    // indexed past its geometry.
    for (int c = 0; c < rows.size() && c < geometry.size(); ++c) {
        const SettingsCard& card = rows[c];
        const QRect cardRect = geometry[c].card;
        const int y = cardRect.top();
        const int height = cardRect.height();
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(settingskit::cardColour(pal.dark));
        // The frame starts at x 176.5 and is W - 201 wide; the half-pixel offsets put the 1 px pen
        // on whole pixels. With W = 900 the frame is 699 wide and ends at 875.5.
        p.drawRoundedRect(QRectF(176.5, y + 0.5, W - 201, height - 1), 8, 8);
        p.setBrush(Qt::NoBrush);
        // The 19 px title sits 13 px down on cards of 46 px or more, is centred on cards of 34 to
        // 45 px (40 gives (40 - 19) / 2 = 10), and sits 6 px down on shorter cards.
        const int t = height >= 46 ? 13 : height > 33 ? (height - 19) / 2 : 6;
        p.setFont(settingskit::settingsFont13Bold());
        p.setPen(pal.text);
        settingskit::drawKitText(p, QRect(QPoint(210, y + t), QPoint(W - 37, y + t + 19)),
                                 Qt::AlignLeft | Qt::AlignVCenter, Lang::tr(card.title));
        // The glyph's centre is 10 px below the title's top, level with the middle of the 19 px
        // title line.
        settingskit::paintGlyph(p, QPointF(196, y + t + 10), pal.accent, card.glyph);
        for (int r = 0; r < card.rows.size() && r < geometry[c].rows.size(); ++r) {
            const SettingsRow& row = card.rows[r];
            const RowGeometry& g = geometry[c].rows[r];
            // Inline rows draw no title of their own; their control stands alone in the row.
            if (!row.isInline) {
                // A plain row keeps 209 px on the right for its control. A controls row instead
                // takes 15 px off and then each control's width plus a 12 px gap: a 600 px row
                // with controls of 120 and 80 gives 585 - 132 - 92 = 361. A negative result is
                // clamped to 0 below.
                int labelWidth = g.rect.width() - 209;
                if (row.kind == SettingsRow::Controls) {
                    labelWidth = g.rect.width() - 15;
                    for (const RowControl& ctl : row.controls)
                        labelWidth -= ctl.width + 12;
                }
                p.setFont(settingskit::settingsFont13());
                p.setPen(pal.text);
                settingskit::drawKitText(p,
                                         QRect(g.rect.left(), g.rect.top(), std::max(0, labelWidth), g.rect.height()),
                                         Qt::AlignLeft | Qt::AlignVCenter, Lang::tr(row.title));
            }
            if (row.kind == SettingsRow::Controls)
                paintControlsRow(row, g);
            else
                paintRowControl(row, g.rect);
        }
    }
}

void SettingsRowPainter::paintRowControl(const SettingsRow& row, const QRect& r)
{
    QPainter& p = m_p;
    const DialogPalette& pal = m_pal;
    switch (row.kind) {
    case SettingsRow::Toggle: {
        // The 40 x 20 switch is centred vertically and ends 13 px inside the row's right edge.
        const QRect sw(r.right() - 52, r.top() + (r.height() - 20) / 2, 40, 20);
        settingskit::paintToggle(p, sw, settingsrows::switchValue(row.element, m_edited), pal);
        break;
    }
    case SettingsRow::Choice: {
        const int width = settingsrows::choiceTrackWidth(row.element);
        // An inline row centres the 28 px track vertically; any other row places it 3 px below the
        // row's top. Either way it is right-aligned to the row.
        const int top = row.isInline ? r.top() + (r.height() - 28) / 2 : r.top() + 3;
        settingspages::paintTwoWayChoice(
            p, pal, QRect(r.right() + 1 - width, top, width, 28),
            {Lang::tr(settingsrows::choiceLabel(row.element, 0)), Lang::tr(settingsrows::choiceLabel(row.element, 1))},
            settingsrows::choiceSelected(row.element, m_edited));
        break;
    }
    case SettingsRow::DropDown: {
        // The button spans from 2 to 31 px below the row's top (30 px tall), right-aligned with
        // its element's own width, and is then shifted 1 px left when painted.
        const QRect button(QPoint(r.right() + 1 - settingsrows::dropDownWidth(row.element), r.top() + 2),
                           QPoint(r.right(), r.top() + 31));
        m_page.paintButton(p, pal, button.adjusted(-1, 0, -1, 0), row.element,
                           Lang::tr(settingsrows::dropDownText(row.element, m_edited)));
        break;
    }
    default:
        break; // the hotkey editor is a child widget
    }
}

void SettingsRowPainter::paintControlsRow(const SettingsRow& row, const RowGeometry& g)
{
    for (int i = 0; i < row.controls.size() && i < g.controls.size(); ++i) {
        const RowControl& c = row.controls[i];
        const QRect part = g.controls[i];
        switch (c.kind) {
        case RowControl::Colour:
            paintColourControl(c, part);
            break;
        case RowControl::Button:
            paintButtonControl(row, g, i);
            break;
        case RowControl::InlineToggle:
            paintInlineToggle(c, part, g.rect);
            break;
        case RowControl::PathField:
            paintPathField(c, part);
            break;
        case RowControl::Slider:
            paintSliderFocus(c, part);
            break;
        default:
            break; // the title editor and the font chooser are child widgets that frame themselves
        }
        // The caption is painted after its control, so it lies over the control's top edge;
        // paintCaption draws nothing for kinds other than sliders and colour choosers, or for an
        // empty label.
        paintCaption(c, part, g.rect);
    }
}

// A button with the colour's swatch and the name of its kind.
void SettingsRowPainter::paintColourControl(const RowControl& c, const QRect& part)
{
    QPainter& p = m_p;
    // The button is drawn without text; the swatch and the name are then centred on it as one
    // group.
    m_page.paintButton(p, m_pal, part, c.element, QString());
    const QString name = Lang::tr(settingsrows::colourText(c.element, m_edited));
    const QFontMetrics fm(settingskit::settingsFont13());
    // The name is elided to the width less 25 px, but never below 20 px.
    const QString text = fm.elidedText(name, Qt::ElideRight, std::max(20, part.width() - 25));
    // The group is the 14 px swatch plus a 6 px gap plus the text. On a 120 px part with 40 px of
    // text, total is 60 and the group starts 30 px in.
    const int total = 20 + fm.horizontalAdvance(text);
    const int left = part.left() + (part.width() - total) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(swatchColour(c.element, m_edited));
    p.drawRoundedRect(QRectF(left, part.center().y() - 6.5, 14, 14), 4, 4);
    p.setFont(settingskit::settingsFont13());
    p.setPen(m_pal.text);
    settingskit::drawKitText(p, QRect(left + 20, part.top(), part.width(), part.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
}

void SettingsRowPainter::paintButtonControl(const SettingsRow& row, const RowGeometry& g, int index)
{
    const RowControl& c = row.controls[index];
    const QRect part = g.controls[index];
    using settingsids::of;
    // The three background elements and the logo have their own painters; any other button shows
    // only its translated label.
    if (c.element == of(&AppSettings::bgImagePath) || c.element == of(&AppSettings::bgImagePortrait) ||
        c.element == of(&AppSettings::lockBgPath)) {
        paintBackgroundButton(row, g, index);
    } else if (c.element == of(&AppSettings::customLogoPath)) {
        paintLogoButton(c, part);
    } else {
        m_page.paintButton(m_p, m_pal, part, c.element, Lang::tr(c.label));
    }
}

// A background chooser: "choose" or "change", with the chosen landscape or portrait background's thumbnail (a
// video's a play mark) and its clear badge in the 72 px left of the button.
void SettingsRowPainter::paintBackgroundButton(const SettingsRow& row, const RowGeometry& g, int index)
{
    QPainter& p = m_p;
    const DialogPalette& pal = m_pal;
    const RowControl& c = row.controls[index];
    const QRect part = g.controls[index];
    using settingsids::of;
    // The element picks which of the three paths is shown. An empty path reads "choose", any other
    // path "change".
    const bool landscape = c.element == of(&AppSettings::bgImagePath);
    const QString& path = landscape                                        ? m_edited.bgImagePath
                          : c.element == of(&AppSettings::bgImagePortrait) ? m_edited.bgImagePortrait
                                                                           : m_edited.lockBgPath;
    const QString text = Lang::tr(path.isEmpty() ? "选择背景" : "更换背景");
    // The lock background never shows a thumbnail, and the others show one only when the table
    // laid out a thumbnail rect.
    if (c.element != of(&AppSettings::lockBgPath) && !g.thumb.isNull()) {
        const QRect& thumb = g.thumb;
        // The thumbnail must not cover a neighbour's text (the opacity slider's value).
        for (int j = 0; j < row.controls.size() && j < g.controls.size(); ++j) {
            if (j == index || !g.controls[j].intersects(thumb))
                continue;
            // For a neighbouring slider the overlapped text is its current value text; for any
            // other control it is the translated label.
            const SliderWidget* slider = row.controls[j].kind == RowControl::Slider
                                             ? m_table.sliderForKey(settingsrows::sliderIndex(row.controls[j].element))
                                             : nullptr;
            settingskit::reportTextOverflow({slider ? slider->valueText() : Lang::tr(row.controls[j].label),
                                             g.controls[j].intersected(thumb), g.controls[j].size()});
        }
        // The outer save and restore keep the fill and pen changes away from the button painted
        // afterwards. The inner save limits the clip to the pixmap, so the border stroked below is
        // not clipped.
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(thumb, 6, 6);
        // A video asks for no thumbnail: it gets a dark rounded fill and a white play triangle
        // about the centre, 12 px wide and 14 px tall.
        if (isVideoPath(path)) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.dark ? QColor(0x25, 0x2A, 0x33) : QColor(0x2E, 0x33, 0x3D));
            p.drawPath(clip);
            const QPointF m = QRectF(thumb).center();
            p.setBrush(QColor(255, 255, 255, 230));
            p.drawPolygon(QPolygonF({m + QPointF(-5, -7), m + QPointF(-5, 7), m + QPointF(7, 0)}));
        } else {
            const QPixmap px = settingskit::cachedThumbnail(
                path, thumb.size(), landscape ? QStringLiteral("bgthumb") : QStringLiteral("bgthumbP"), true);
            if (!px.isNull()) {
                p.save();
                p.setClipPath(clip, Qt::IntersectClip);
                p.drawPixmap(thumb, px);
                p.restore();
            }
        }
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        p.restore();
        // The badge's element shares the button's kind and row but carries kBadge, so it is
        // hovered and pressed apart from the button under it.
        paintBadge(QRectF(g.badge), settingsids::Element(c.element.kind, c.element.row, settingsids::kBadge), 1.6);
    }
    // The button is painted after the thumbnail and its badge.
    m_page.paintButton(p, pal, part, c.element, text);
}

// The logo chooser: "choose image" until a logo is set, then the logo's thumbnail with its clear badge and
// "change image".
void SettingsRowPainter::paintLogoButton(const RowControl& c, const QRect& part)
{
    QPainter& p = m_p;
    const DialogPalette& pal = m_pal;
    const bool set = !m_edited.customLogoPath.isEmpty();
    const QString text = Lang::tr(set ? "更换图片" : "选择图片");
    // Once a logo is set, the button is drawn without text, and the label is drawn below in the
    // accent colour to the right of the thumbnail.
    m_page.paintButton(p, pal, part, c.element, set ? QString() : text);
    if (!set)
        return;
    // The 24 x 24 thumbnail sits 4 px in and 2 px down from the button's corner.
    const QRect thumb(part.left() + 4, part.top() + 2, 24, 24);
    const QPixmap px =
        settingskit::cachedThumbnail(m_edited.customLogoPath, thumb.size(), QStringLiteral("logothumb"), true);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(thumb, 5, 5);
    if (!px.isNull()) {
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        p.drawPixmap(thumb, px);
        p.restore();
    }
    p.setPen(QPen(pal.cardBorder, 1));
    p.drawPath(clip);
    p.restore();
    // The 14 px badge overlaps the thumbnail's top-right corner (the thumbnail spans x + 4 to x +
    // 27, the badge x + 18 to x + 31) and stands 3 px above the button's top.
    paintBadge(QRectF(part.left() + 18, part.top() - 3, 14, 14),
               settingsids::of(&AppSettings::customLogoPath, settingsids::kBadge), 1.7);
    p.setPen(pal.accent);
    p.setFont(settingskit::settingsFont13());
    settingskit::drawKitText(p, QRect(QPoint(part.left() + 30, part.top()), part.bottomRight()), Qt::AlignCenter, text);
}

void SettingsRowPainter::paintInlineToggle(const RowControl& c, const QRect& part, const QRect& rowRect)
{
    QPainter& p = m_p;
    // The 40 x 20 switch is centred on its part. Its label, when present, is right-aligned and
    // runs from the row's left to 9 px before the switch.
    const QRect sw(part.center().x() - 19, part.center().y() - 9, 40, 20);
    if (!c.label.isEmpty()) {
        p.setFont(settingskit::settingsFont13());
        p.setPen(m_pal.text);
        settingskit::drawKitText(p, QRect(QPoint(rowRect.left(), part.top()), QPoint(sw.left() - 9, part.bottom())),
                                 Qt::AlignRight | Qt::AlignVCenter, Lang::tr(c.label));
    }
    settingskit::paintToggle(p, sw, settingsrows::switchValue(c.element, m_edited), m_pal);
}

// A path field: its label, or the lock background, the recording folder or the data folder of its row.
void SettingsRowPainter::paintPathField(const RowControl& c, const QRect& part)
{
    QPainter& p = m_p;
    const bool hasLockChooser = c.element == settingsids::of(&AppSettings::lockBgPath);
    const bool hasFolderChooser = c.element == settingsids::of(&AppSettings::monitorDir);
    QString text;
    // An explicit label always wins. With no label, the lock chooser shows the built-in text or a
    // prefix plus the file name only, the folder chooser a placeholder or the native folder path,
    // and any other field the host's data folder.
    if (!c.label.isEmpty())
        text = Lang::tr(c.label);
    else if (hasLockChooser)
        text = m_edited.lockBgPath.isEmpty() ? Lang::tr("内置动态光晕")
                                             : Lang::tr("自定义 · ") + QFileInfo(m_edited.lockBgPath).fileName();
    else if (hasFolderChooser)
        text = m_edited.monitorDir.isEmpty() ? Lang::tr("未配置 · 点击右侧选择目录")
                                             : QDir::toNativeSeparators(m_edited.monitorDir);
    else
        text = QDir::toNativeSeparators(m_table.host().dataDir());
    // Paths and file names elide in the middle; our own sentences show whole.
    const bool isPath = (hasLockChooser && !m_edited.lockBgPath.isEmpty() && c.label.isEmpty()) ||
                        (hasFolderChooser && !m_edited.monitorDir.isEmpty() && c.label.isEmpty()) ||
                        (!hasLockChooser && !hasFolderChooser && c.label.isEmpty());
    p.save();
    // The clip is intersected, so any clip the page already set still applies.
    p.setClipRect(part, Qt::IntersectClip); // inside the page area, never over the footer
    p.setFont(settingskit::settingsFont13());
    p.setPen(m_pal.secondaryText);
    settingskit::drawKitText(p, part, Qt::AlignLeft | Qt::AlignVCenter, text,
                             isPath ? TextFit::ElideMiddle : TextFit::Whole);
    p.restore();
}

// A slider is a child widget over its place, which paints no frame: while it has the keyboard (whose keys move its
// value) it is framed here, under it, as the dialog's fields frame themselves: 1 px in the accent colour, their
// corners' radius. Its caption stands over the frame's top edge as the colour chooser's does.
bool SettingsRowPainter::sliderHasFocus(const RowControl& c) const
{
    // The slider is looked up by its key; a missing slider or a hidden one counts as not having
    // the keyboard.
    const SliderWidget* slider = m_table.sliderForKey(settingsrows::sliderIndex(c.element));
    return slider && slider->isVisible() && slider->hasFocus();
}

void SettingsRowPainter::paintSliderFocus(const RowControl& c, const QRect& part)
{
    if (!sliderHasFocus(c))
        return;
    m_p.save();
    m_p.setPen(QPen(m_pal.accent, 1));
    m_p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px line inside the part rather than straddling its edge.
    m_p.drawRoundedRect(QRectF(part).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    m_p.restore();
}

// The caption above sliders and colour choosers, over the chooser's top edge (and a focused slider's frame) so it
// stays readable.
void SettingsRowPainter::paintCaption(const RowControl& c, const QRect& part, const QRect& rowRect)
{
    if (c.label.isEmpty() || (c.kind != RowControl::Slider && c.kind != RowControl::Colour))
        return;
    QPainter& p = m_p;
    const QString text = Lang::tr(c.label);
    // The caption box is centred over the slider's track area, not over the whole part. a is the
    // part's width less 75, clamped to 0; the box is the wider of the text and a, plus 8; its
    // centre lies 12 + a / 2 in; its left edge never comes closer than 2 px to the part's left. A
    // 195 px part with 40 px of text gives a = 120, a box 128 wide and a left edge 8 px in.
    const int a = std::max(0, part.width() - 75);
    const int textWidth = QFontMetrics(settingskit::settingsFont11()).horizontalAdvance(text);
    const int boxWidth = std::max(textWidth, a) + 8;
    const int centre = part.left() + 12 + a / 2;
    const int left = std::max(centre - boxWidth / 2, part.left() + 2);
    const QRect box(left, rowRect.top() + 2, boxWidth, 14);
    // Only a colour chooser or a focused slider has a frame line under the caption, so only those
    // need the gap cut in the line.
    if (c.kind == RowControl::Colour || sliderHasFocus(c)) {
        // The chooser's top border runs through the caption's height: it is broken where the caption stands,
        // 3 px either side of the text, as a frame's legend is, so no line crosses the letters.
        const int textLeft = box.left() + (box.width() - textWidth) / 2;
        p.fillRect(QRect(textLeft - 3, box.top(), textWidth + 6, box.height()), settingskit::cardColour(m_pal.dark));
    }
    p.setFont(settingskit::settingsFont11());
    p.setPen(m_pal.secondaryText);
    settingskit::drawKitText(p, box, Qt::AlignCenter, text);
}

void SettingsRowPainter::paintBadge(const QRectF& r, const settingsids::Element& id, qreal pen)
{
    QPainter& p = m_p;
    const DialogPalette& pal = m_pal;
    const settingsids::Element hovered = m_page.hovered();
    const settingsids::Element pressed = m_page.pressed();
    p.save();
    p.setPen(Qt::NoPen);
    // Pressed outranks hovered; an idle badge is black at alpha 170, so the thumbnail shows
    // through it.
    p.setBrush(id == pressed ? pal.pressedFill : id == hovered ? pal.accentHover : QColor(0, 0, 0, 170));
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap));
    // The cross is inset 3 px on each side, and its caller passes the stroke width (1.6 or 1.7)
    // with round caps.
    const QRectF in = r.adjusted(3, 3, -3, -3);
    p.drawLine(in.topLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomLeft());
    p.restore();
}
