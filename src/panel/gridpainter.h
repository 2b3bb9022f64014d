#pragma once

#include "model/panelmodel.h"
#include "panel/gridgeometry.h"
#include "panel/gridlabels.h"

#include <QColor>

class QFont;
class QFontMetrics;
class QPainter;
class QPainterPath;
class QPixmap;
class QRect;
struct Theme;

// The pictures of the grid's parts: the hint of an empty group, the dividers of a fixed column count, a cell
// (highlight, icon, missing-target badge, name) and the drop marker. It keeps the labels it worked out; all
// else it draws is given by the grid.
class GridPainter
{
public:
    // What one paint holds for all its cells.
    struct CellPaint
    {
        const Theme& theme;
        const QFontMetrics& metrics; // of the label font
        const GridGeometry& geo;
        double dpr = 1.0;
        bool fixed = false; // a fixed column count
    };
    // What a cell shows beside its item.
    struct CellLook
    {
        const QPixmap* icon = nullptr; // none yet
        QColor hoverFill;              // transparent unless the pointer is on the cell in the fill style
        bool cursor = false;           // the keyboard cursor is on the cell
        double growth = 0;             // how far the hover animation has grown the icon, 0..1
        bool invalid = false;          // the item's target is missing
    };

    static void paintEmptyHint(QPainter& p, const Theme& theme, const QFont& base, const QRect& rect);
    static void paintDividers(QPainter& p, const Theme& theme, const QPainterPath& clip, const GridGeometry& geo,
                              int count, int scroll);
    void paintCell(QPainter& p, const CellPaint& c, const QRect& r, const Item& item, const CellLook& look);
    static void paintDropMarker(QPainter& p, const Theme& theme, const GridGeometry& geo, int count, int dropIndex);
    // Forgets the labels (the label font may have changed).
    void clearLabels() { m_labels.clear(); }

private:
    static void paintHighlight(QPainter& p, const Theme& theme, const QRect& r, double radius, const CellLook& look);
    static int iconTop(const QRect& r, const CellPaint& c);
    static void paintIcon(QPainter& p, const QPixmap& icon, const QRect& r, int top, int iconSize,
                          const CellLook& look);
    void paintLabel(QPainter& p, const CellPaint& c, const QRect& r, int labelTop, const Item& item, bool invalid);

    GridLabelCache m_labels;
};
