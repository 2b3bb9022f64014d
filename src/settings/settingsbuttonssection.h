#pragma once

#include "settings/settingspage.h"

#include <QRect>

class QPixmap;

// The interface-buttons section at the end of the appearance page: one row per bar button with its visibility
// and its four custom images. Every change goes into the edited copy and out to the panel at once, so the bars
// change while the dialog is open.
class SettingsButtonsSection : public SettingsPage
{
public:
    // One bar button (id: the button).
    struct ButtonRow
    {
        int id = -1;
        QString caption;
        QString name;
        bool hidden = false;
        QString icon;
        QString iconNight;
        QString iconHover;
        QString iconActive;
    };

    using SettingsPage::SettingsPage;

    // What the section laid out, for the painter and tests.
    const QList<ButtonRow>& rows() const { return m_rows; }
    const QList<QRect>& rowRects() const { return m_rowRects; }
    QRect sectionRect() const { return m_section; }

    // Column 0 shows or hides the button, 1 / 3 / 4 / 7 choose its light, hover, pressed and dark image and
    // 2 / 5 / 6 / 8 clear them.
    void applyButtonRowAction(int row, int column);

    void layout(int top) override;
    void paint(QPainter& p, const DialogPalette& pal) override;
    int rowCount() const override { return int(m_rows.size()); }
    void runRow(const settingsids::Decoded& cell) override { applyButtonRowAction(cell.row, cell.column); }
    QString tooltip(int hoveredId) const override;

private:
    void buildRows();
    void layoutRows(int width, int top);
    static QPixmap rowPixmap(const ButtonRow& row);

    QList<ButtonRow> m_rows;
    QList<QRect> m_rowRects;
    QRect m_section;
};
