#pragma once

#include "settings/settingsids.h"
#include "ui/settingskit.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

// What the interface-buttons, icon management and protection pages paint alike.
namespace settingspages {

// The section card (#FCFCFE / #2B2B2B), a row's resting fill (#F4F5F8 / #2B2B2B), the fill of controls.
QColor sectionCardColour(const DialogPalette& pal);
QColor rowColour(const DialogPalette& pal);
QColor fieldColour(const DialogPalette& pal);
// "Microsoft YaHei UI" 12 px, the text of the show/hide controls.
const QFont& font12();
// Top of a 28 px control centred in a row (bottom inclusive).
int controlTop(const QRect& row);
// The primary screen's pixel ratio, 1 without a screen.
qreal screenRatio();

// A section card: rounded outline and fill, a section glyph, the bold title (elided to half the card) and the
// small subtitle after it. Both texts are already translated.
void paintSectionCard(QPainter& p, const DialogPalette& pal, const QRect& card, int glyph, const QString& title,
                      const QString& subtitle);
// A row's rounded background: the hover fill while one of its elements is hovered, else the row colour.
void paintRowBackground(QPainter& p, const DialogPalette& pal, const QRect& row, bool hovered);
// The first `count` rows of a row list whose rectangles meet `visible`, in order: each one's background, lit
// for `hoveredRow` (the row one of whose cells is hovered, -1 for none), then `paintRow(i, rect)` for the rest.
void paintVisibleRows(QPainter& p, const DialogPalette& pal, const QList<QRect>& rects, int count, const QRect& visible,
                      int hoveredRow, const std::function<void(int, const QRect&)>& paintRow);

// A button of the dialog's look (the footer's, the row tables' and the pages'): a rounded box, filled after the
// pointer, its text centred; the primary one (OK) in the accent colour.
struct ButtonState
{
    bool hovered = false;
    bool pressed = false;
    bool primary = false;
};
void paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, const QString& text,
                 const ButtonState& state);

// A two-way choice: the track, and its two options side by side, the selected one (0 or 1) raised in the button fill
// and written in the accent colour. The labels are translated already.
void paintTwoWayChoice(QPainter& p, const DialogPalette& pal, const QRect& track, const std::array<QString, 2>& labels,
                       int selected);

// The show/hide control of a row: "显示" on a tinted fill while hidden, "隐藏" while shown.
struct ChipState
{
    bool hidden = false;
    bool hovered = false;
    bool pressed = false;
};
void paintToggleChip(QPainter& p, const DialogPalette& pal, const QRect& rect, const ChipState& state);
// The pointer's state of an icon upload tile whose click and badge are the elements `tile` and `badge`.
IconTileState iconTileState(const settingsids::Element& tile, const settingsids::Element& badge,
                            const settingsids::Element& hovered, const settingsids::Element& pressed);

// The outline drawn where a row has no icon: size x size at topLeft, offset by half a pixel.
void paintRowPlaceholder(QPainter& p, const DialogPalette& pal, const QPoint& topLeft, int size, int radius);
// A path's icon from the icon loader's memory cache scaled to logical x logical at the screen's ratio, kept in
// QPixmapCache under "<tag>|<path>|<n>x<n>|dpr<d>". Null when the cache has no icon for the path and no scaled
// copy was kept. Nothing is loaded.
QPixmap shellIconScaled(const QString& path, int logical, const QString& tag);
// A picture for a row, chosen with the file dialog over `dialog` (`title` and `filter` translated already): its
// path; an empty one when the file is no picture, which a message has said (the row keeps what it had); none when
// nothing was chosen or `dialog` went while the file dialog or the message was open.
std::optional<QString> choosePicture(QWidget* dialog, const QString& title, const QString& filter);

// The style-sheet parts of the editors over the rows in the theme of the moment: the box (`base`, with its
// colours) and its focused look.
struct EditorStyle
{
    QString background;
    QString text;
    QString border;
    QString accent;
    QString base;
    QString focus;
};
EditorStyle editorStyle();

// Opens a folder in the desktop's file manager.
void openFolder(const QString& path);

} // namespace settingspages
