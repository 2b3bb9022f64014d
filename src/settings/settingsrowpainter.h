#pragma once

#include "settings/settingsrowtable.h"

class QPainter;
struct DialogPalette;

// Paints the row-table cards (settingsrows.h) of the general, appearance and protection pages as their table laid
// them out: each card's frame, glyph and title, each row's title and its control. It reads the table, its page's
// pointer and the copy, and changes nothing.
class SettingsRowPainter
{
public:
    SettingsRowPainter(const SettingsRowTable& table, QPainter& painter, const DialogPalette& palette);

    void paintCards();

private:
    using RowGeometry = SettingsRowTable::RowGeometry;

    // A switch, a two-way choice or a drop-down button at the right of a row.
    void paintRowControl(const SettingsRow& row, const QRect& rect);
    // The controls of a controls row, each with its caption.
    void paintControlsRow(const SettingsRow& row, const RowGeometry& geometry);
    void paintColourControl(const RowControl& control, const QRect& part);
    void paintButtonControl(const SettingsRow& row, const RowGeometry& geometry, int index);
    void paintBackgroundButton(const SettingsRow& row, const RowGeometry& geometry, int index);
    void paintLogoButton(const RowControl& control, const QRect& part);
    void paintInlineToggle(const RowControl& control, const QRect& part, const QRect& rowRect);
    void paintPathField(const RowControl& control, const QRect& part);
    void paintCaption(const RowControl& control, const QRect& part, const QRect& rowRect);
    // The frame round a slider that has the keyboard.
    bool sliderHasFocus(const RowControl& control) const;
    void paintSliderFocus(const RowControl& control, const QRect& part);
    // A clear badge over a thumbnail.
    void paintBadge(const QRectF& rect, const settingsids::Element& id, qreal pen);

    const SettingsRowTable& m_table;
    const SettingsPage& m_page;
    QPainter& m_p;
    const DialogPalette& m_pal;
    const AppSettings& m_edited;
};
