// The icon management page: every group as a card with its items in two columns; per item hide or show it and
// set or clear a custom icon. It edits the panel's model in place (Cancel does not undo it) and tells the panel
// through onIconsChanged, which saves the layout and reloads the icons.
#include "settings/settingsiconspage.h"

#include "icons/iconloader.h"
#include "model/panelmodel.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/settingsrowicons.h"
#include "ui/appsettings.h"
#include "ui/datadir.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>

#include <QWidget>
#include <cmath>

SettingsIconsPage::SettingsIconsPage(SettingsPageHost& host, const QList<Group>* groups, QWidget* parent)
    : SettingsPage(host, settingspageid::Page::Icons, parent), m_groups(groups)
{
}

// Flattens the groups into one row per item, group by group and item by item, so row i lines up
// with the i-th rectangle from layoutCards, which walks the groups in the same order. Each row
// keeps its group and item index, the group name and the item path so findItem can find the item
// again after the model changes.
void SettingsIconsPage::buildRows()
{
    m_iconRows.clear();
    const QList<Group>* groups = m_groups;
    if (!groups)
        return;
    for (int g = 0; g < groups->size(); ++g) {
        const Group& group = groups->at(g);
        for (int i = 0; i < group.items.size(); ++i) {
            const Item& item = group.items[i];
            IconRow row;
            row.group = g;
            row.item = i;
            row.caption = group.name;
            row.name = item.name;
            row.path = item.path;
            row.hidden = item.hidden;
            row.icon = item.customIcon;
            m_iconRows.append(row);
        }
    }
}

// Cards stack from y 78 down, and items fill two columns inside them; the return value is the
// content height. Example: width 600 gives columns 276 wide at x 192 and 484, and a group of 3
// items needs (3+1)/2 = 2 lines, so its card is 50 + 2 × 48 = 146 tall and the next card starts 16
// below it.
int SettingsIconsPage::layoutCards(int width)
{
    m_iconRowRects.clear();
    m_groupCards.clear();
    const QList<Group>* groups = m_groups;
    if (!groups || groups->isEmpty()) {
        // With no groups there is still one empty card of fixed height, so the page never lays out
        // to nothing.
        m_groupCards.append(QRect(QPoint(176, 78), QPoint(width + 175, 175)));
        return 187;
    }
    // 48 is the 16 px margin on each side plus the 16 px gap between the two columns; the left
    // column starts 16 px inside the card at x 176.
    const int c = (width - 48) / 2;
    int top = 78;
    for (const Group& group : *groups) {
        const int n = int(group.items.size());
        const QRect card(QPoint(176, top), QPoint(width + 175, top + 50 + 48 * std::max(1, (n + 1) / 2) - 1));
        m_groupCards.append(card);
        for (int j = 0; j < n; ++j)
            m_iconRowRects.append(QRect(j % 2 == 0 ? 192 : 192 + c + 16, top + 46 + 48 * (j / 2), c, 40));
        top = card.bottom() + 1 + 16;
    }
    return m_groupCards.last().bottom() + 28;
}

// The rows are rebuilt on every layout, so row indices in the areas always refer to the current
// m_iconRows.
int SettingsIconsPage::layoutContent(QList<Area>& areas)
{
    buildRows();
    const int bottom = layoutCards(width() - 200);
    for (int i = 0; i < m_iconRowRects.size() && i < m_iconRows.size(); ++i) {
        const QRect& r = m_iconRowRects[i];
        const int R = r.right();
        const int M = settingspages::controlTop(r);
        const auto rowId = [i](int column) { return settingsids::Element(settingsids::Kind::IconCell, i, column); };
        // The clear badge (column 2) is only hit-testable when the row has a custom icon to clear;
        // it sits above the top edge of the image slot (column 1).
        if (!m_iconRows[i].icon.isEmpty())
            areas.append({QRect(QPoint(R - 74, M - 9), QPoint(R - 51, M + 14)), rowId(2)});
        areas.append({QRect(QPoint(R - 52, M), QPoint(R - 1, M + 27)), rowId(0)});
        areas.append({QRect(QPoint(R - 86, M), QPoint(R - 59, M + 27)), rowId(1)});
    }
    QList<std::pair<QString, QString>> icons;
    for (const IconRow& row : m_iconRows)
        icons.append({row.path, row.icon});
    // The same path and icon pairs that rowPixmap asks for are handed to the host's row-icon cache
    // ahead of painting.
    m_host.rowIcons().prime(icons);
    return bottom;
}

bool SettingsIconsPage::iconRepaintPending() const
{
    return m_host.rowIcons().repaintPending();
}

// A custom icon wins when its thumbnail loads; a null thumbnail falls back to the shell icon of
// the item's path, so a row with an unreadable custom image still shows something.
QPixmap SettingsIconsPage::rowPixmap(const IconRow& row)
{
    if (!row.icon.isEmpty()) {
        const QPixmap custom =
            settingskit::cachedThumbnail(row.icon, QSize(46, 46), QStringLiteral("iconrowprev"), false);
        if (!custom.isNull())
            return custom;
    }
    return settingspages::shellIconScaled(row.path, 46, QStringLiteral("iconrowshell"));
}

void SettingsIconsPage::paintContent(QPainter& p, const DialogPalette& pal)
{
    const QList<Group>* groups = m_groups;
    const settingsids::Element hovered = this->hovered();
    const settingsids::Element pressed = this->pressed();
    const int hoveredRow = hovered.kind == settingsids::Kind::IconCell ? hovered.row : -1;
    const QRect visible = visibleArea();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Cards outside the visible area are skipped.
    for (int g = 0; g < m_groupCards.size(); ++g) {
        const QRect card = m_groupCards[g];
        if (!card.intersects(visible))
            continue;
        // The index is checked against the live groups, because the model may change size between
        // layout and paint; a missing group paints a generic title and a count of 0.
        const Group* group = groups && g < groups->size() ? &groups->at(g) : nullptr;
        settingspages::paintSectionCard(p, pal, card, 5, group ? Lang::tr(group->name) : Lang::tr("分组"),
                                        Lang::trCount("%1 个图标 · 显示与自定义图标", group ? group->items.size() : 0)
                                            .arg(group ? group->items.size() : 0));
    }
    settingspages::paintVisibleRows(
        p, pal, m_iconRowRects, int(m_iconRows.size()), visible, hoveredRow, [&](int i, const QRect& r) {
            const IconRow& row = m_iconRows[i];
            const auto rowId = [i](int column) { return settingsids::Element(settingsids::Kind::IconCell, i, column); };
            const int L = r.left(), T = r.top(), R = r.right();
            const int M = settingspages::controlTop(r);

            // Centres a 24 px box in the row: for a 40 px row, bottom − top is 39, so the box
            // starts (39 − 23) / 2 = 8 px down.
            const QPoint cell(L + 8, T + (r.bottom() - T - 23) / 2);
            const QPixmap icon = rowPixmap(row);
            if (!icon.isNull()) {
                // Sizes are taken in device-independent pixels, and the width is only ever reduced
                // to 24, never enlarged, with the height scaled to match. Example: a 46 × 23 icon
                // draws at 24 × round(23 × 24 / 46) = 24 × 12, centred 6 px down in the box; a 16
                // × 16 icon stays 16 × 16 and is centred.
                const qreal ratio = icon.devicePixelRatio() > 0 ? icon.devicePixelRatio() : 1.0;
                const int w = std::max(1, int(std::lround(icon.width() / ratio)));
                const int h = std::max(1, int(std::lround(icon.height() / ratio)));
                const int dw = std::min(w, 24);
                const int dh = std::max(1, int(std::lround(double(h) * dw / w)));
                p.drawPixmap(QRect(cell.x() + (24 - dw) / 2, cell.y() + (24 - dh) / 2, dw, dh), icon);
            } else {
                settingspages::paintRowPlaceholder(p, pal, cell, 23, 5);
            }

            const int nameTop = T + (r.bottom() - T - 19) / 2;
            // The name stops at R − 96, just short of the image slot at R − 86, and is elided
            // rather than running under the controls.
            const QRect nameBox(QPoint(L + 40, nameTop), QPoint(R - 96, nameTop + 19));
            p.setFont(settingskit::settingsFont13Bold());
            p.setPen(row.hidden ? pal.secondaryText : pal.text);
            const QString name = Lang::tr(row.name) + (row.hidden ? Lang::tr("  · 已隐藏") : QString());
            settingskit::drawKitText(p, nameBox, Qt::AlignLeft | Qt::AlignVCenter, name, TextFit::ElideRight);

            // The chip uses the same rectangle as the column-0 area, and its on state is the
            // item's hidden flag.
            settingspages::paintToggleChip(p, pal, QRect(QPoint(R - 52, M), QPoint(R - 1, M + 27)),
                                           {row.hidden, hovered == rowId(0), pressed == rowId(0)});
            const IconTileState state = settingspages::iconTileState(rowId(1), rowId(2), hovered, pressed);
            settingskit::paintIconTile(p, pal, settingspages::fieldColour(pal), settingskit::settingsFont11(),
                                       QString(), row.icon, QPoint(R - 86, M), state);
        });
    p.restore();
}

// The indices stored in the row are trusted only if the group name and the item path still match
// there. Otherwise the group is looked up by name and scanned for the first item with the same
// path; (-1, -1) means the item is gone.
std::pair<int, int> SettingsIconsPage::findItem(const IconRow& row) const
{
    const std::pair<int, int> gone(-1, -1);
    const QList<Group>* groups = m_groups;
    if (!groups)
        return gone;
    auto matches = [&](int g, int i) {
        return g >= 0 && g < groups->size() && i >= 0 && i < (*groups)[g].items.size() &&
               (*groups)[g].name == row.caption && (*groups)[g].items[i].path == row.path;
    };
    if (matches(row.group, row.item))
        return {row.group, row.item};
    const int g = panelmodel::findGroupByName(*groups, row.caption);
    if (g < 0)
        return gone;
    for (int i = 0; i < (*groups)[g].items.size(); ++i)
        if (matches(g, i))
            return {g, i};
    return gone;
}

// Returns false when the item can no longer be found, when the host has no actions, or when the
// panel refuses the edit.
bool SettingsIconsPage::editItem(const IconRow& row, const std::function<void(Item&)>& edit)
{
    const auto [group, item] = findItem(row);
    return group >= 0 && m_host.actions() && m_host.actions()->editPanelItem(group, item, edit);
}

// Column 0 toggles hidden, 1 picks a custom image and 2 clears it. The panel is told and the page
// relaid out after every column except a picker that returns no value, even when the edit found
// nothing to change.
void SettingsIconsPage::applyIconRowAction(int row, int column)
{
    if (row < 0 || row >= m_iconRows.size())
        return;
    SettingsPageHost& d = m_host;
    clearPointer();
    // A copy: the row list is rebuilt by any relayout, and the panel may rebuild its model meanwhile.
    const IconRow target = m_iconRows[row];
    if (findItem(target).first < 0)
        return;
    switch (column) {
    case 0:
        editItem(target, [](Item& item) { item.hidden = !item.hidden; });
        break;
    case 1: {
        const std::optional<QString> path =
            settingspages::choosePicture(window(), Lang::tr("选择图标图片"),
                                         Lang::tr("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.ico);;所有文件 (*.*)"));
        // No value from the picker ends here without notifying the panel; an empty path leaves the
        // item as it is but still notifies and relays out.
        if (!path)
            return;
        if (path->isEmpty())
            break;
        // Found again after the file dialog: the entry may have moved or gone while it was open.
        const QString icon = QDir::toNativeSeparators(*path);
        // The custom icon is stored with native separators.
        editItem(target, [&icon](Item& item) { item.customIcon = icon; });
        break;
    }
    case 2:
        editItem(target, [](Item& item) { item.customIcon.clear(); });
        break;
    default:
        break;
    }
    if (d.actions())
        d.actions()->iconsChanged();
    relayout();
}

// Only icon cells with a row in range are handled; anything else returns false.
bool SettingsIconsPage::act(const settingsids::Element& cell, const QPoint& /*globalPos*/)
{
    if (cell.kind != settingsids::Kind::IconCell || cell.row < 0 || cell.row >= m_iconRows.size())
        return false;
    applyIconRowAction(cell.row, cell.column);
    return true;
}

// A right press is always consumed here. A left press is taken only when it lands on a clear
// badge.
bool SettingsIconsPage::takePress(Qt::MouseButton button, const QPoint& point)
{
    if (button == Qt::RightButton) {
        rightClick(point);
        return true;
    }
    return button == Qt::LeftButton && pressBadge(point);
}

bool SettingsIconsPage::pressBadge(const QPoint& point)
{
    for (int i = 0; i < m_iconRowRects.size() && i < m_iconRows.size(); ++i) {
        if (m_iconRows[i].icon.isEmpty())
            continue;
        const QRect& r = m_iconRowRects[i];
        // The same offsets as the badge area in layoutContent: for a 40 px row the control top is
        // 6 px down, so the badge spans from 3 px above the row's top to 20 px below it.
        const int M = r.top() + (r.height() - 27) / 2;
        if (QRect(QPoint(r.right() - 74, M - 9), QPoint(r.right() - 51, M + 14)).contains(point)) {
            applyIconRowAction(i, 2);
            return true;
        }
    }
    return false;
}

// The 46 px box at the row's left, centred vertically, exports the item's default system icon.
void SettingsIconsPage::rightClick(const QPoint& point)
{
    for (int i = 0; i < m_iconRowRects.size() && i < m_iconRows.size(); ++i) {
        const QRect& r = m_iconRowRects[i];
        const int top = r.top() + (r.bottom() - r.top() - 45) / 2;
        if (QRect(QPoint(r.left() + 8, top), QPoint(r.left() + 53, top + 45)).contains(point)) {
            exportDefaultIcon(window(), m_iconRows[i]);
            return;
        }
    }
    // An image slot or its badge saves a copy of the row's own image.
    const settingsids::Element cell = elementAt(point);
    if (cell.kind != settingsids::Kind::IconCell || cell.row < 0 || cell.row >= m_iconRows.size())
        return;
    if (cell.column == 1 || cell.column == 2) {
        const QString path = m_iconRows[cell.row].icon;
        if (!path.isEmpty())
            saveIconAs(window(), path);
    }
}

// The full-size icon is fitted into a transparent 256 × 256 canvas keeping its aspect ratio and
// centred. Its device pixel ratio is reset to 1 so the scaling works on real pixels.
void SettingsIconsPage::exportDefaultIcon(QWidget* parent, const IconRow& row)
{
    QPixmap canvas(256, 256);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QPixmap icon = QPixmap::fromImage(iconloader::loadFullIconImage(row.path));
        if (!icon.isNull()) {
            icon.setDevicePixelRatio(1.0);
            const QPixmap fitted = icon.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawPixmap((256 - fitted.width()) / 2, (256 - fitted.height()) / 2, fitted);
        }
    }
    QString name = row.name;
    // Characters that are not allowed in Windows file names become underscores in the suggested
    // name.
    name.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|])")), QStringLiteral("_"));
    const QString suggested = QDir::homePath() + QLatin1Char('/') + name + QStringLiteral(".png");
    const QString title = Lang::tr("导出系统默认图标");
    const QString chosen = ktr::dialogs::saveFile(parent, title, suggested, Lang::tr("PNG 图片 (*.png)"));
    if (chosen.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(chosen);
    // The write gate is asked before anything is encoded; a refused path only shows the data-dir
    // warning.
    if (!writegate::allows(path)) {
        ktr::dialogs::information(parent, title, datadir::keptUnwrittenText(), ktr::dialogs::CardKind::Warning);
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, and the atomic save writes it in one step; the reason
    // for a failure goes to the log, while the user gets a generic message.
    bool ok = buffer.open(QIODevice::WriteOnly) && canvas.save(&buffer, "PNG");
    QString why;
    ok = ok && ktr::saveFileAtomic(path, png, &why);
    if (ok) {
        ktr::dialogs::information(parent, title, Lang::tr("已保存到：\n") + path, ktr::dialogs::CardKind::Information);
    } else {
        qWarning("[settings] icon export to %s failed: %s", qPrintable(path), qPrintable(why));
        ktr::dialogs::information(parent, title, Lang::tr("保存失败，请检查目标位置是否可写。"),
                                  ktr::dialogs::CardKind::Warning);
    }
}

// Copies the custom image to a new place through a temporary file beside the target, so an
// existing file is only removed once the copy has succeeded.
void SettingsIconsPage::saveIconAs(QWidget* parent, const QString& source)
{
    const QString title = Lang::tr("另存为图标");
    const QString chosen = ktr::dialogs::saveFile(
        parent, title, source, Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif *.ico);;所有文件 (*.*)"));
    if (chosen.isEmpty())
        return;
    const QString target = QDir::toNativeSeparators(QDir::cleanPath(chosen));
    // Saving onto the source itself does nothing: the existing target would be removed before the
    // rename.
    if (target == QDir::toNativeSeparators(QDir::cleanPath(source)))
        return;
    const QString temp = target + QStringLiteral(".ktr_tmp");
    auto warn = [&](const QString& text) {
        ktr::dialogs::information(parent, title, text, ktr::dialogs::CardKind::Warning);
    };
    if (!writegate::allows(temp)) {
        warn(datadir::keptUnwrittenText());
        return;
    }
    // A leftover temporary file from an earlier attempt is removed first; if it can't be, nothing
    // is written.
    if (QFile::exists(temp) && !writegate::removeFile(temp)) {
        warn(Lang::tr("保存失败：临时文件被占用，请稍后重试。"));
        return;
    }
    if (!writegate::copy(source, temp)) {
        warn(Lang::tr("保存失败，请检查目标位置是否可写。"));
        return;
    }
    // When the old target can't be removed, the copy is left in the temporary file and its path is
    // shown, so the user can finish by hand.
    if (QFile::exists(target) && !writegate::removeFile(target)) {
        warn(Lang::tr("已写入临时文件，但无法替换原文件（可能被占用）：\n") + temp);
        return;
    }
    if (!writegate::rename(temp, target)) {
        warn(Lang::tr("保存失败：无法完成文件替换，临时文件保留于\n") + temp);
        return;
    }
    ktr::dialogs::information(parent, title, Lang::tr("已保存到：\n") + target, ktr::dialogs::CardKind::Information);
}
