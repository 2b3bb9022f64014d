#pragma once

#include "settings/settingspage.h"

#include <QRect>

#include <functional>
#include <utility>

class QPixmap;
class QWidget;
struct Group;
struct Item;

// The icon management page of the settings dialog: every group as a card with its items in two columns; per item
// hide or show it and set or clear a custom icon. It edits the panel's model in place (Cancel does not undo it)
// and tells the panel through the dialog's onIconsChanged, which saves the layout and reloads the icons.
class SettingsIconsPage : public SettingsPage
{
    Q_OBJECT

public:
    // One panel entry; group and item index the panel's model as it was when the row was built.
    struct IconRow
    {
        int group = -1;
        int item = -1;
        QString caption; // the group's name
        QString name;
        QString path;
        bool hidden = false;
        QString icon; // the custom image
    };

    // `groups` (not owned, may be null) are the panel's groups the page shows.
    SettingsIconsPage(SettingsPageHost& host, const QList<Group>* groups, QWidget* parent);

    // What the page laid out, for the painter and tests.
    const QList<IconRow>& iconRows() const { return m_iconRows; }
    const QList<QRect>& iconRowRects() const { return m_iconRowRects; }
    const QList<QRect>& groupCardRects() const { return m_groupCards; }
    // Whether a repaint for arrived row icons is due (the dialog's row icons, which this page shares with the
    // protection page).
    bool iconRepaintPending() const;

    // Column 0 hides or shows the row's entry, 1 chooses its custom image, 2 clears it.
    void applyIconRowAction(int row, int column);
    // The entry's system icon as a 256 px PNG, and a copy of a custom image, saved where the user says.
    void exportDefaultIcon(QWidget* parent, const IconRow& row);
    void saveIconAs(QWidget* parent, const QString& imagePath);

protected:
    int layoutContent(QList<Area>& areas) override;
    void paintContent(QPainter& p, const DialogPalette& pal) override;
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;
    bool takePress(Qt::MouseButton button, const QPoint& point) override;

private:
    void buildRows();
    int layoutCards(int width);
    bool pressBadge(const QPoint& contentPoint);
    void rightClick(const QPoint& contentPoint);
    static QPixmap rowPixmap(const IconRow& row);
    // Where the model entry of a row is now (group, item), found again by its group's name and its path (the
    // model may have been rebuilt since the row was laid out); {-1, -1} when it is gone.
    std::pair<int, int> findItem(const IconRow& row) const;
    // Edits the model entry of a row through the dialog's actions; false when it is gone or there are none.
    bool editItem(const IconRow& row, const std::function<void(Item&)>& edit);

    const QList<Group>* m_groups;
    QList<IconRow> m_iconRows;
    QList<QRect> m_iconRowRects;
    QList<QRect> m_groupCards;
};
