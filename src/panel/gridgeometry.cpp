/*
 * Derives every cell position of the icon grid from the widget size and the layout settings,
 * keeping no state beyond those fields. The automatic layout shares the width among cells at least
 * 96 px wide, inside 8 px margins. Rows there are one cell plus an 8 px gap apart. A fixed column
 * count gives square cells of width / columns. Hit tests, drop indices, drawn ranges and scroll
 * limits all build on perRow, cellWidth and rowStride.
 */
#include "panel/gridgeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Floor division, so points left of or above the first cell never land in it.
int floorDiv(int a, int b)
{
    // With b = 96 and a = -3 this gives -((3 + 95) / 96) = -1, where plain division gives 0; b is
    // a cell width or row stride, so it is positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

int GridGeometry::cellWidth() const
{
    if (columns > 0)
        return std::max(60, width / columns);
    // Each automatic cell is at least 96 px or the icon plus 16. As many as fit in the width less
    // 16 share it: width 300 with icon 48 gives minW 96, n = 284 / 96 = 2, and cells 142 wide.
    const int minW = std::max(96, iconSize + 16);
    const int n = std::max(1, (width - 16) / minW);
    return std::max(minW, (width - 16) / n);
}

int GridGeometry::perRow() const
{
    if (columns > 0)
        return columns;
    const int minW = std::max(96, iconSize + 16);
    return std::max(1, (width - 16) / minW);
}

int GridGeometry::cellHeight() const
{
    if (columns > 0)
        return cellWidth();
    return iconSize + (showNames ? 56 : 16);
}

int GridGeometry::rowStride() const
{
    return columns > 0 ? cellWidth() : cellHeight() + 8;
}

int GridGeometry::topMargin() const
{
    return columns > 0 ? 0 : 8;
}

int GridGeometry::scrollStep() const
{
    return columns > 0 ? cellWidth() : rowStride();
}

QRect GridGeometry::cellRect(int position) const
{
    const int n = perRow();
    const int col = position % n;
    const int row = position / n;
    const int cw = cellWidth();
    if (columns > 0)
        return QRect(col * cw, row * cw, cw, cw);
    const int ch = cellHeight();
    // Automatic cells are 8 px narrower than their slot, leaving a gap at the right. Position 5
    // with 4 per row, width 96 and height 104 gives (104, 120), 88 by 104.
    return QRect(8 + col * cw, 8 + row * (ch + 8), cw - 8, ch);
}

int GridGeometry::maxScroll(int count) const
{
    const int n = perRow();
    // Row count rounded up, and count 0 gives 0 rows; the automatic layout adds 16 px of margin to
    // the rows' height.
    const int rows = (count - 1 + n) / n;
    if (columns > 0)
        return std::max(0, rows * cellWidth() - height);
    return std::max(0, rows * rowStride() + 16 - height);
}

int GridGeometry::hitTest(const QPoint& pos, int scroll, int count) const
{
    if (count <= 0)
        return -1;
    // Cells never overlap: only the cell whose slot holds the point can contain it.
    const int x = pos.x() - topMargin();
    const int y = pos.y() + scroll - topMargin();
    const int col = floorDiv(x, cellWidth());
    const int row = floorDiv(y, rowStride());
    if (col < 0 || col >= perRow() || row < 0)
        return -1;
    const int p = row * perRow() + col;
    // The slot alone would also accept the gaps of the automatic layout, so the cell itself must
    // contain the point; positions past count are empty slots of the last row.
    if (p >= count || !cellRect(p).contains(pos.x(), pos.y() + scroll))
        return -1;
    return p;
}

int GridGeometry::dropIndexAt(const QPoint& pos, int scroll, int count) const
{
    if (count <= 0)
        return 0;
    const int n = perRow();
    const int lastRow = (count - 1) / n;
    // The row is clamped into the rows that hold items, so a drop above the first row or below the
    // last still lands in one.
    const int row = std::clamp((pos.y() + scroll - topMargin()) / scrollStep(), 0, lastRow);
    const int first = row * n;
    for (int k = first; k < count && k < first + n; ++k) {
        const QRect r = cellRect(k);
        // The first cell whose horizontal middle lies right of the point takes the drop before it.
        // Past every middle, the index after the row's last cell is used, capped at count.
        if (pos.x() < (r.left() + r.right()) / 2)
            return k;
    }
    return std::min(count, first + n);
}

int GridGeometry::firstDrawn(int scroll) const
{
    return std::max(0, (scroll - topMargin()) / rowStride()) * perRow();
}

int GridGeometry::lastDrawn(int scroll, int count) const
{
    // Two rows past the one at the bottom edge: scroll 0, height 300, stride 112 and 4 per row
    // give 4 rows, so positions below 16.
    return std::min(count, perRow() * ((scroll + height) / rowStride() + 2));
}

QPoint GridGeometry::snapToCell(const QPoint& pos) const
{
    if (columns <= 0)
        return pos;
    const int c = cellWidth();
    // The column may equal columns, the right edge of the last cell. With cells of 100, x 149
    // snaps to 100 and x 151 to 200.
    const int column = std::clamp(int(std::lround(double(pos.x()) / c)), 0, columns);
    const int x = std::clamp(column * c, 0, width);
    const int row = std::max(0, int(std::lround(double(pos.y()) / c)));
    const int y = std::clamp(row * c, 0, height);
    return QPoint(x, y);
}

namespace gridgeometry {

int gridClampIconSize(int requested, int columns, int width, int labelHeight)
{
    int maximum = 96;
    if (columns > 0) {
        GridGeometry g;
        g.width = width;
        g.columns = columns;
        const int m = g.cellWidth() - labelHeight - 14;
        // Fixed cells leave the icon what remains after the label and 14 px, between 32 and 60.
        // Width 400 in 8 columns gives cells of 60; a 15 px label leaves m = 31, so the icon gets
        // 32.
        maximum = m >= 61 ? 60 : std::max(32, m);
    }
    return std::max(32, std::min(requested, maximum));
}

} // namespace gridgeometry
