#pragma once

#include "settings/settingspage.h"

#include <QRect>

class QPixmap;

// The interface-buttons section at the end of the appearance page: one row per bar button with its visibility
// and its four custom images. Every change goes into the edited copy and out to the panel at once, so the bars
// change while the dialog is open. Its page lays it out below its cards and hands it the clicks on its rows.
class SettingsButtonsSection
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

    SettingsButtonsSection(SettingsPage& page, SettingsPageHost& host) : m_page(page), m_host(host) {}

    // What the section laid out, for the painter and tests.
    const QList<ButtonRow>& rows() const { return m_rows; }
    const QList<QRect>& rowRects() const { return m_rowRects; }
    QRect sectionRect() const { return m_section; }

    // Column 0 shows or hides the button, 1 / 3 / 4 / 7 choose its light, hover, pressed and dark image and
    // 2 / 5 / 6 / 8 clear them.
    void applyButtonRowAction(int row, int column);

    // Lays the rows out from `top`, adding their elements; the bottom of the page's content.
    int layout(int top, QList<SettingsPage::Area>& areas);
    void paint(QPainter& p, const DialogPalette& pal) const;
    // A click on a cell of a row (settingsids::Kind::ButtonCell); false when the element is not one of a row it has.
    bool act(const settingsids::Element& element);
    QString tooltip(const settingsids::Element& element) const;

private:
    void buildRows();
    void layoutRows(int width, int top);
    static QPixmap rowPixmap(const ButtonRow& row);

    SettingsPage& m_page;
    SettingsPageHost& m_host;
    QList<ButtonRow> m_rows;
    QList<QRect> m_rowRects;
    QRect m_section;
};
