// The interface-buttons section at the end of the appearance page: one row per bar button with its visibility
// and its four custom images. Every change goes into the edited copy and out to the panel at once, so the bars
// change while the dialog is open.
#include "settings/settingsbuttonssection.h"

#include "settings/settingsids.h"
#include "settings/settingspagehost.h"
#include "settings/settingspages.h"
#include "settings/settingsrowicons.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/uibtn.h"

#include <QDir>
#include <QPainter>
#include <QPixmapCache>

#include <QWidget>

#include <cmath>
#include <functional>

namespace {

// Column → the image list it chooses or clears, and the title of its file dialog.
std::array<QString, AppSettings::kButtonCount> AppSettings::*imageList(int column)
{
    // Each slot has a choose column and a clear column, and both map to the same list: light 1/2,
    // hover 3/5, pressed 4/6, dark 7/8. Any other column gets nullptr, so callers pass only these
    // eight.
    switch (column) {
    case 1:
    case 2:
        return &AppSettings::btnIcons;
    case 3:
    case 5:
        return &AppSettings::btnIconsHover;
    case 4:
    case 6:
        return &AppSettings::btnIconsActive;
    case 7:
    case 8:
        return &AppSettings::btnIconsNight;
    default:
        return nullptr;
    }
}

// Choose columns 1, 3 and 4 get their own titles. Column 7, and any other column, falls to the
// dark-mode title.
QString chooseTitle(int column)
{
    switch (column) {
    case 1:
        return Lang::tr("选择浅色模式图标（支持 PNG / JPG / JPEG / BMP / GIF / ICO，建议 16×16 或 32×32 像素）");
    case 3:
        return Lang::tr("选择悬停效果图（支持 PNG / JPG / JPEG / BMP / GIF / ICO，建议 16×16 或 32×32 像素）");
    case 4:
        return Lang::tr("选择按下效果图（支持 PNG / JPG / JPEG / BMP / GIF / ICO，建议 16×16 或 32×32 像素）");
    default:
        return Lang::tr(
            "选择深色模式图标（深色主题下按钮的正常态展示图，支持 PNG / JPG / JPEG / BMP / GIF / ICO，建议 16×16 或 "
            "32×32 像素）");
    }
}

// One image tile of a row. Its offsets are measured back from the row's right edge R, so the tiles
// keep their place whatever the page width.
struct Slot
{
    const char* label;
    int left;  // R - left
    int right; // R - right
    // The row field whose path the tile shows. The choose and clear columns tie the tile to its
    // hit areas and to imageList.
    QString SettingsButtonsSection::ButtonRow::*image;
    int choose;
    int clear;
};

constexpr int kSlotCount = 4;
// Listed left to right as drawn. For example, the light tile spans R-376 to R-299, 77 px, and the
// pressed tile ends 71 px short of R, leaving room for the visibility chip at R-64.
const Slot kSlots[kSlotCount] = {
    {"浅色模式", 376, 299, &SettingsButtonsSection::ButtonRow::icon, 1, 2},
    {"深色模式", 292, 215, &SettingsButtonsSection::ButtonRow::iconNight, 7, 8},
    {"悬停图", 208, 143, &SettingsButtonsSection::ButtonRow::iconHover, 3, 5},
    {"按下图", 136, 71, &SettingsButtonsSection::ButtonRow::iconActive, 4, 6},
};

} // namespace

// Rebuilt from the edited settings on every layout, so the rows always mirror the current copy
// rather than holding their own state.
void SettingsButtonsSection::buildRows()
{
    const AppSettings& edited = m_host.settings();
    m_rows.clear();
    for (int id = 0; id < AppSettings::kButtonCount; ++id) {
        ButtonRow row;
        row.id = id;
        row.caption = Lang::tr("默认图标");
        row.name = UiBtn::uiBtnName(id);
        // The settings keep visibility and the row keeps hiddenness, so the value is inverted
        // here.
        row.hidden = !edited.btnVisible[id];
        row.icon = edited.btnIcons[id];
        row.iconNight = edited.btnIconsNight[id];
        row.iconHover = edited.btnIconsHover[id];
        row.iconActive = edited.btnIconsActive[id];
        m_rows.append(row);
    }
}

void SettingsButtonsSection::layoutRows(int width, int top)
{
    m_rowRects.clear();
    // Capped at kButtonCount so a row never indexes past the settings' fixed arrays.
    const int n = std::min<int>(int(m_rows.size()), AppSettings::kButtonCount);
    // The header takes 46 px, then 56 px per row, plus 11 px below the last row. With top 100 and
    // three rows the card ends at 325.
    m_section = n > 0 ? QRect(QPoint(176, top), QPoint(width + 175, top + 57 + 56 * n)) : QRect();
    // Each row is 48 px tall, inset 16 px from the card on both sides; with top 100 the rows start
    // at 146, 202 and 258.
    for (int i = 0; i < n; ++i)
        m_rowRects.append(QRect(QPoint(192, top + 46 + 56 * i), QPoint(width + 159, top + 46 + 56 * i + 47)));
}

int SettingsButtonsSection::layout(int top, QList<SettingsPage::Area>& areas)
{
    // Rows must be rebuilt before laying out, since act and paint index m_rows by the row numbers
    // recorded in these areas.
    buildRows();
    layoutRows(m_page.width() - 200, top);
    for (int i = 0; i < m_rowRects.size() && i < m_rows.size(); ++i) {
        const ButtonRow& row = m_rows[i];
        const int R = m_rowRects[i].right();
        const int M = settingspages::controlTop(m_rowRects[i]);
        const auto rowId = [i](int column) { return settingsids::Element(settingsids::Kind::ButtonCell, i, column); };
        // A 24×24 badge whose top sits 9 px above the tiles, so it overlaps its tile's upper
        // corner. The light badge starts 12 px into its tile (376 − 364).
        auto badge = [&](int offset, const settingsids::Element& id) {
            areas.append({QRect(QPoint(R - offset, M - 9), QPoint(R - offset + 23, M + 14)), id});
        };
        // The clear badges first: they sit over their slots and win the hit test.
        if (!row.icon.isEmpty())
            badge(364, rowId(2));
        if (!row.iconNight.isEmpty())
            badge(280, rowId(8));
        if (!row.iconHover.isEmpty())
            badge(196, rowId(5));
        if (!row.iconActive.isEmpty())
            badge(124, rowId(6));
        // Button 1 gets no hit area for visibility, matching paint's fixed chip and the refusal in
        // applyButtonRowAction.
        if (row.id != 1)
            areas.append({QRect(QPoint(R - 64, M), QPoint(R - 1, M + 27)), rowId(0)});
        // The tiles are appended from the rightmost (pressed) to the leftmost (light), after the
        // badges, so a badge over a tile is found first.
        for (int s : {3, 2, 1, 0})
            areas.append(
                {QRect(QPoint(R - kSlots[s].left, M), QPoint(R - kSlots[s].right, M + 27)), rowId(kSlots[s].choose)});
    }
    // With no rows the section takes no height and the next content starts at the same top.
    return m_section.isNull() ? top : m_section.bottom() + 12;
}

bool SettingsButtonsSection::act(const settingsids::Element& cell)
{
    // Returning false lets the page try other handlers for cells that aren't this section's or
    // that name a row no longer present.
    if (cell.kind != settingsids::Kind::ButtonCell || cell.row < 0 || cell.row >= m_rows.size())
        return false;
    applyButtonRowAction(cell.row, cell.column);
    return true;
}

// The light and dark upload slots (columns 1 and 7) explain what they take.
QString SettingsButtonsSection::tooltip(const settingsids::Element& d) const
{
    if (d.kind != settingsids::Kind::ButtonCell || (d.column != 1 && d.column != 7))
        return {};
    return QStringList{d.column == 1 ? Lang::tr("点击上传浅色模式图标（浅色主题正常态）")
                                     : Lang::tr("点击上传深色模式图标（深色主题正常态）"),
                       Lang::tr("支持格式：PNG / JPG / JPEG / BMP / GIF / ICO"),
                       Lang::tr("建议尺寸：16×16 或 32×32 像素（超出会自动缩放）")}
        .join(QLatin1Char('\n'));
}

// The default glyph for a button id. It is drawn once per id, theme and screen ratio and then
// served from QPixmapCache; custom images aren't part of it.
QPixmap SettingsButtonsSection::rowPixmap(const ButtonRow& row)
{
    const DialogPalette pal = settingskit::dialogRoles();
    const qreal d = settingspages::screenRatio();
    const QString key = QStringLiteral("iconrowglyph|%1|%2|dpr%3").arg(row.id).arg(pal.dark ? 1 : 0).arg(d, 0, 'f', 2);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // The size in device pixels, so the logical size stays 46. At ratio 1.5 the pixmap is 69×69.
    const int side = int(std::lround(46 * d));
    pm = QPixmap(side, side);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(d);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The glyph is scaled 1.6 times about the cell's centre (23, 23), so it grows in place
        // instead of drifting toward the bottom-right.
        p.translate(23, 23);
        p.scale(1.6, 1.6);
        p.translate(-23, -23);
        UiBtn::drawUiBtnGlyph(&p, row.id, QPointF(23, 23), pal.text, row.id == 6 && pal.dark, false);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

void SettingsButtonsSection::paint(QPainter& p, const DialogPalette& pal) const
{
    if (m_section.isNull())
        return;
    const settingsids::Element hovered = m_page.hovered();
    const settingsids::Element pressed = m_page.pressed();
    // -1 when the hover is on something other than this section, so no row is highlighted.
    const int hoveredRow = hovered.kind == settingsids::Kind::ButtonCell ? hovered.row : -1;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    settingspages::paintSectionCard(p, pal, m_section, 0, Lang::tr("界面按钮"),
                                    Lang::tr("标题栏与底部栏功能按钮的显示与自定义图标"));

    const QRect visible = m_page.visibleArea();
    settingspages::paintVisibleRows(
        p, pal, m_rowRects, int(m_rows.size()), visible, hoveredRow, [&](int i, const QRect& r) {
            const ButtonRow& row = m_rows[i];
            const auto rowId = [i](int column) {
                return settingsids::Element(settingsids::Kind::ButtonCell, i, column);
            };
            const int L = r.left(), T = r.top(), R = r.right();
            const int M = settingspages::controlTop(r);

            const QPixmap icon = rowPixmap(row);
            // The 46 px cell is centred vertically. For a 48 px row, (47 − 45) / 2 = 1, so it sits
            // at T+1.
            const QPoint cell(L + 8, T + (r.bottom() - T - 45) / 2);
            if (!icon.isNull()) {
                const QSizeF logical = icon.deviceIndependentSize();
                p.drawPixmap(QPointF(cell.x() + (46 - logical.width()) / 2, cell.y() + (46 - logical.height()) / 2),
                             icon);
            } else {
                settingspages::paintRowPlaceholder(p, pal, cell, 45, 6);
            }

            // The name stops at R-388, 12 px left of the light tile at R-376, and is elided
            // instead of running under the tiles.
            const QRect nameBox(QPoint(L + 64, T + 7), QPoint(R - 388, T + 26));
            p.setFont(settingskit::settingsFont13Bold());
            p.setPen(row.hidden ? pal.secondaryText : pal.text);
            settingskit::drawKitText(p, nameBox, Qt::AlignLeft | Qt::AlignVCenter, row.name, TextFit::ElideRight);
            const QRect captionBox(QPoint(L + 64, T + 28), QPoint(R - 388, T + 43));
            p.setFont(settingskit::settingsFont11());
            p.setPen(pal.secondaryText);
            settingskit::drawKitText(p, captionBox, Qt::AlignLeft | Qt::AlignVCenter,
                                     row.caption + (row.hidden ? Lang::tr("  · 已隐藏") : QString()),
                                     TextFit::ElideRight);

            const QRect chip(QPoint(R - 64, M), QPoint(R - 1, M + 27));
            // Button 1 can't be hidden, so it shows a fixed label in place of the toggle.
            if (row.id == 1) {
                p.setPen(QPen(pal.cardBorder, 1));
                p.setBrush(settingspages::fieldColour(pal));
                p.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                p.setFont(settingspages::font12());
                p.setPen(pal.secondaryText);
                settingskit::drawKitText(p, chip, Qt::AlignCenter, Lang::tr("常显"));
            } else {
                settingspages::paintToggleChip(p, pal, chip, {row.hidden, hovered == rowId(0), pressed == rowId(0)});
            }
            for (const Slot& slot : kSlots) {
                const IconTileState state =
                    settingspages::iconTileState(rowId(slot.choose), rowId(slot.clear), hovered, pressed);
                settingskit::paintIconTile(p, pal, settingspages::fieldColour(pal), settingskit::settingsFont11(),
                                           Lang::tr(slot.label), row.*(slot.image), QPoint(R - slot.left, M), state);
            }
        });
    p.restore();
}

// Runs one cell's action and sends the change to the panel at once, then lays the page out again
// so rows, badges and tiles show the new state.
void SettingsButtonsSection::applyButtonRowAction(int row, int column)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Pointer state is cleared before a file dialog can take the mouse, so no hover or press from
    // before it stays drawn.
    m_page.clearPointer();
    // The button's id, not the row: the rows are rebuilt whenever the page lays out, a file dialog's loop included.
    const int id = m_rows[row].id;
    if (id < 0 || id >= AppSettings::kButtonCount)
        return;
    std::function<void(AppSettings&)> change;
    switch (column) {
    case 0:
        if (id == 1)
            return; // the way back into the settings stays on the bar
        // The toggle flips the value in the settings that edit hands over, not the row's copy, so
        // it stays right even if the rows were rebuilt meanwhile.
        change = [id](AppSettings& s) { s.btnVisible[id] = !s.btnVisible[id]; };
        break;
    case 1:
    case 3:
    case 4:
    case 7: {
        const std::optional<QString> path =
            settingspages::choosePicture(m_page.window(), chooseTitle(column),
                                         Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif *.ico);;所有文件 (*.*)"));
        // No value means the dialog was cancelled: nothing is sent and no relayout happens.
        if (!path)
            return;
        const QString image = path->isEmpty() ? QString() : QDir::toNativeSeparators(*path);
        // An empty path leaves the current image in place; only clear columns remove one.
        change = [id, column, image](AppSettings& s) {
            if (!image.isEmpty())
                (s.*imageList(column))[id] = image;
        };
        break;
    }
    case 2:
    case 5:
    case 6:
    case 8:
        // Clearing sets the entry back to empty, which the row reads as no custom image, so its
        // badge disappears at the next layout.
        change = [id, column](AppSettings& s) { (s.*imageList(column))[id].clear(); };
        break;
    default:
        break;
    }
    m_host.edit(change, SettingsPageHost::Preview::Now);
    m_page.relayout();
}
