#include "panel/gridpainter.h"

#include "ui/lang.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The red badge with a white exclamation mark at the bottom-right corner of an icon whose target is missing.
void paintMissingTargetBadge(QPainter& p, const QRect& cell, int iconTop, int iconSize)
{
    double R = 10;
    double o = 3;
    if (iconSize < 66) {
        R = std::max(6, iconSize / 6);
        o = 0.3 * R;
    }
    const double cx = cell.left() + (cell.width() - iconSize) / 2 + iconSize - 1 - o;
    const double cy = iconTop + iconSize - 1 - o;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0x53, 0x4F));
    p.drawEllipse(QPointF(cx, cy), R, R);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(cx - 0.13 * R, cy - 0.55 * R, 0.26 * R, 0.62 * R), 0.13 * R, 0.13 * R);
    p.drawEllipse(QPointF(cx, cy + 0.42 * R), 0.15 * R, 0.15 * R);
}

} // namespace

// A group without items asks for some.
void GridPainter::paintEmptyHint(QPainter& p, const Theme& theme, const QFont& base, const QRect& rect)
{
    QFont hint = base;
    hint.setPixelSize(14);
    p.setFont(hint);
    p.setPen(theme.mutedText);
    p.drawText(rect, Qt::AlignCenter, Lang::tr("将桌面图标拖拽到此处进行整理"));
}

// The lines of a fixed column count, in the rows on show: along each row's top and bottom as far as its cells
// reach (or the longer of two neighbouring rows), and between the cells of a row.
void GridPainter::paintDividers(QPainter& p, const Theme& theme, const QPainterPath& clip, const GridGeometry& geo,
                                int count, int scroll)
{
    const int d = std::min(4, theme.dividerWidth);
    const QColor color = theme::themeDividerColor(theme.controlBorder);
    if (d <= 0 || color.alpha() <= 0)
        return;
    const int cw = geo.cellWidth();
    const int columns = geo.columns;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipPath(clip);
    p.setPen(QPen(color, d, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.translate(0, -scroll);
    const int full = count / columns;
    const int rem = count % columns;
    const int rows = full + (rem > 0 ? 1 : 0);
    const auto cells = [&](int k) { return k >= 0 && k < full ? columns : (k == full ? rem : 0); };
    const int firstRow = std::min(rows, std::max(0, scroll / cw));
    const int lastRow = std::min(rows, (scroll + geo.height) / cw + 1);
    for (int k = firstRow; k <= lastRow; ++k) {
        const int len = std::max(cells(k), cells(k - 1));
        if (len >= 1)
            p.drawLine(0, k * cw, len * cw, k * cw);
    }
    for (int k = firstRow; k < lastRow; ++k) {
        for (int j = 0; j <= cells(k); ++j)
            p.drawLine(j * cw, k * cw, j * cw, (k + 1) * cw);
    }
    p.restore();
}

// One cell: its highlight, its icon (faded and badged when its target is missing) and its name.
void GridPainter::paintCell(QPainter& p, const CellPaint& c, const QRect& r, const Item& item, const CellLook& look)
{
    paintHighlight(p, c.theme, r, c.fixed ? 0 : 10, look);
    const int iconSize = c.geo.iconSize;
    const int top = iconTop(r, c);
    if (look.icon)
        paintIcon(p, *look.icon, r, top, iconSize, look);
    if (look.invalid)
        paintMissingTargetBadge(p, r, top, iconSize);
    if (c.geo.showNames)
        paintLabel(p, c, r, top + iconSize + 6, item, look.invalid);
}

// The hover fill and the keyboard cursor's fill and outline; the cursor's fill wins over the hover's.
void GridPainter::paintHighlight(QPainter& p, const Theme& theme, const QRect& r, double radius, const CellLook& look)
{
    const QColor fill = look.cursor ? theme.itemHover : look.hoverFill;
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
    }
    if (look.cursor) {
        p.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// The top of a cell's icon square: 8 px down in the automatic layout; with a fixed column count, icon and label
// are centred in the cell as one block (4 px down when the cell is too short for that).
int GridPainter::iconTop(const QRect& r, const CellPaint& c)
{
    if (!c.fixed)
        return r.top() + 8;
    const int block = c.geo.iconSize + (c.geo.showNames ? c.metrics.height() + 6 : 0);
    const int free = r.height() - block;
    return r.top() + (free >= 10 ? free / 2 : 4);
}

// The icon centred in its square (a shorter one also vertically), faded when its target is missing and grown
// by up to 18 % while the hover animation runs on its cell.
void GridPainter::paintIcon(QPainter& p, const QPixmap& icon, const QRect& r, int top, int iconSize,
                            const CellLook& look)
{
    double q = icon.devicePixelRatio();
    if (q <= 0)
        q = 1;
    const int lw = int(std::lround(icon.width() / q));
    const int lh = int(std::lround(icon.height() / q));
    const int x = r.left() + (r.width() - lw) / 2;
    const int y = iconSize - lh >= 2 ? top + (iconSize - lh) / 2 : top;
    if (look.invalid)
        p.setOpacity(0.42);
    const double level = look.growth;
    if (level > 0.001) {
        const double z = 1 + 0.18 * level;
        const QPointF centre(x + lw / 2.0, y + lh / 2.0);
        const QSizeF size(lw * z, lh * z);
        p.drawPixmap(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), icon, QRectF(icon.rect()));
    } else {
        p.drawPixmap(x, y, icon);
    }
    if (look.invalid)
        p.setOpacity(1.0);
}

// The item's name below its icon: one centred line with a fixed column count, else up to two lines.
void GridPainter::paintLabel(QPainter& p, const CellPaint& c, const QRect& r, int labelTop, const Item& item,
                             bool invalid)
{
    const QFontMetrics& fm = c.metrics;
    const int f = fm.height();
    QColor textColor = c.theme.itemText;
    if (invalid)
        textColor.setAlpha(150);
    p.setPen(textColor);
    p.setBrush(Qt::NoBrush);
    const QString text = Lang::tr(item.name);
    const int avail = r.width() - 8;
    if (c.fixed) {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, f), Qt::AlignCenter,
                   m_labels.fixedLabel(fm, text, avail));
        return;
    }
    const GridLabel& label = m_labels.autoLabel(fm, text, avail);
    if (!label.twoLines) {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, 2 * f + 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label.line1);
    } else {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, f), Qt::AlignHCenter | Qt::AlignTop, label.line1);
        p.drawText(QRect(r.left() + 4, labelTop + f, r.width() - 8, f), Qt::AlignHCenter | Qt::AlignTop, label.line2);
    }
}

// Where a dragged item would land: a bar at the left edge of the cell at the drop index, or at the right edge
// of the last cell.
void GridPainter::paintDropMarker(QPainter& p, const Theme& theme, const GridGeometry& geo, int count, int dropIndex)
{
    if (dropIndex < 0 || count <= 0)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(theme.accent);
    if (dropIndex < count) {
        const QRect r = geo.cellRect(dropIndex);
        p.drawRect(QRect(QPoint(r.left() - 2, r.top() + 4), QPoint(r.left(), r.bottom() - 4)));
    } else {
        const QRect r = geo.cellRect(count - 1);
        p.drawRect(QRect(QPoint(r.right() - 1, r.top() + 4), QPoint(r.right() + 1, r.bottom() - 4)));
    }
}
