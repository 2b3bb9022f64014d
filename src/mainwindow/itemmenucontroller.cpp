/*
 * Runs an item's context menu on the panel. It builds the menu for an item of the current group,
 * keeps a copy of that item with its group and index in m_menu, runs the menu modally and
 * dispatches the chosen action. Each action first checks that the item is still in the same place.
 * Edits go through the model's editItem, then the layout is saved, the icon caches and grid are
 * updated, and the host's toast callback reports the result. The controller also owns the floating
 * icons, handing them the host's window and launcher and a placement rule based on the grid.
 */
#include "mainwindow/itemmenucontroller.h"

#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "mainwindow/floatingicons.h"
#include "mainwindow/shortcuteditdialog.h"
#include "mainwindow/windowutil.h"
#include "model/itemlaunch.h"
#include "model/panelmodel.h"
#include "model/shortcutfile.h"
#include "panel/icongrid.h"
#include "platform/filemanager.h"
#include "platform/launcher.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/userpicture.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>

ItemMenuController::ItemMenuController(Host host, QObject* parent) : QObject(parent), m_host(std::move(host))
{
    FloatingIcons::Host floats;
    floats.window = m_host.window;
    floats.launch = m_host.launch;
    // With grid columns, a floating icon lands on the cell under the cursor, offset by (36, 36).
    // Without columns it lands at the item's own cell, and without a grid at the cursor.
    floats.position = [this](int itemIndex) {
        IconGrid* g = grid();
        if (!g)
            return QCursor::pos();
        return g->columns() > 0 ? g->snapToCellGlobal(QCursor::pos()) - QPoint(36, 36)
                                : g->itemGlobalRect(itemIndex).topLeft();
    };
    m_floats = new FloatingIcons(std::move(floats), this);
}

QMenu* ItemMenuController::build(int itemIndex)
{
    const int current = m_host.model->currentIndex();
    // Returns null for an index outside the current group; show() then opens nothing.
    if (!m_host.model->hasItem(current, itemIndex))
        return nullptr;
    // A copy, so the record of what the menu was opened for survives later changes to the model.
    m_menu = ItemMenuTarget{m_host.model->groups()[current].items[itemIndex], current, itemIndex};
    return itemmenu::buildItemMenu(m_host.model->groups(), current, m_menu.item, m_host.window);
}

void ItemMenuController::show(int itemIndex, const QPoint& globalPos)
{
    QMenu* menu = build(itemIndex);
    if (!menu)
        return;
    // exec runs a nested event loop in which the menu may be deleted. The guard makes sure the
    // menu is neither acted on nor deleted a second time in that case.
    QPointer<QMenu> guard(menu);
    QAction* chosen = menu->exec(globalPos);
    if (guard) {
        run(chosen);
        delete guard.data();
    }
}

// The model may have changed while the menu or one of its dialogs was open (a desktop collection, a drop, a
// reorder): an action only runs on the item it was opened for, still at its place in the group that is still
// shown, so it never edits or removes some other item that moved into that index.
bool ItemMenuController::itemStillThere() const
{
    if (m_menu.group != m_host.model->currentIndex() || !m_host.model->hasItem(m_menu.group, m_menu.index))
        return false;
    // Example: if the item at index 3 was removed and the next item moved up into index 3, the
    // paths differ, so the action is dropped.
    return m_host.model->groups()[m_menu.group].items[m_menu.index].path == m_menu.item.path;
}

void ItemMenuController::run(QAction* chosen)
{
    const ItemMenuAction what = itemmenu::itemMenuAction(chosen);
    // None covers a dismissed menu (null action) and the submenu's own action.
    if (what == ItemMenuAction::None || !itemStillThere())
        return;
    const Item& copy = m_menu.item;
    switch (what) {
    case ItemMenuAction::Open:
        m_host.launch(copy);
        break;
    case ItemMenuAction::RunAsAdmin: {
        // Elevated on its own: the item's arguments and working folder are not passed.
        const LaunchCommand command = itemlaunch::launchCommandFor(copy.path, QString(), QString(), true);
        // When the elevation tool is missing, only a toast is shown and nothing is launched.
        if (itemlaunch::elevationToolMissing(command))
            m_host.toast(Lang::tr("未找到 pkexec，无法以管理员身份运行（请安装 polkit）"), Toast::Error);
        else
            itemlaunch::runLaunchCommand(command, ktr::platform::launcher());
        break;
    }
    case ItemMenuAction::OpenLocation:
        ktr::platform::showItemInFileManager(copy.path);
        break;
    case ItemMenuAction::Edit:
        editItem();
        break;
    case ItemMenuAction::Relocate:
        relocateItem();
        break;
    case ItemMenuAction::RestoreIcon:
        restoreItemIcon();
        break;
    case ItemMenuAction::CopyPath:
        QGuiApplication::clipboard()->setText(
            copy.path.startsWith(QLatin1String("::")) ? copy.path : QDir::toNativeSeparators(copy.path));
        break;
    case ItemMenuAction::DesktopShortcut:
        createItemShortcut();
        break;
    case ItemMenuAction::MoveToGroup:
        // The model checks the target again (range, not the current group, not holding the same path).
        m_host.model->moveItem(m_menu.group, m_menu.index, chosen->data().toInt());
        break;
    case ItemMenuAction::Float:
        // itemStillThere has just confirmed that m_menu.index is this item in the current group.
        floatItem(m_menu.index);
        break;
    case ItemMenuAction::Remove:
        removeItem();
        break;
    case ItemMenuAction::ClearInvalid:
        clearInvalidItems();
        break;
    case ItemMenuAction::None:
        break;
    }
}

void ItemMenuController::relocateItem()
{
    const QString caption = Lang::tr("选择新的文件位置");
    // "*.*" would hide every file without a dot in its name (most programs here): the pattern becomes "*".
    const QString filter = Lang::tr("所有文件 (*.*)").replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
    const QString chosen = ktr::dialogs::openFile(m_host.window, caption, QString(), filter);
    // The file dialog is modal and the model may have changed while it was open, so the item is
    // checked again.
    if (chosen.isEmpty() || !itemStillThere())
        return;
    const QString path = QDir::toNativeSeparators(chosen);
    const QList<Item>& items = m_host.model->groups()[m_menu.group].items;
    for (int i = 0; i < items.size(); ++i) {
        // Case-insensitive, and the item's own index is skipped, so relocating to the same path
        // with different case is allowed.
        if (i != m_menu.index && items[i].path.compare(path, Qt::CaseInsensitive) == 0) {
            m_host.toast(Lang::tr("该路径已在当前分组中"), Toast::Error);
            return;
        }
    }
    m_host.model->editItem(m_menu.group, m_menu.index, [&path](Item& item) { item.path = path; });
    // Asks for the new path's icon, then runs the invalid-path check again, since the item may now
    // be valid.
    m_host.queueIcon(path);
    m_host.refreshInvalid();
    m_host.toast(Lang::tr("已重新定位"), Toast::Info);
}

void ItemMenuController::restoreItemIcon()
{
    QString old;
    m_host.model->editItem(
        m_menu.group, m_menu.index, [&old](Item& item) { old = std::exchange(item.customIcon, QString()); }, false);
    // The layout is saved explicitly after the edit.
    m_host.saveLayout();
    if (grid() && !old.isEmpty())
        grid()->invalidateIcon(old);
    if (grid())
        grid()->update();
    m_host.toast(Lang::tr("已恢复默认图标"), Toast::Info);
}

void ItemMenuController::createItemShortcut()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QString error;
    // The error comes back untranslated and is translated here, before it is shown.
    if (!itemmenu::createDesktopShortcut(m_menu.item.path, desktop, nullptr, &error)) {
        m_host.toast(Lang::tr(error), Toast::Error);
        return;
    }
    m_host.toast(Lang::tr("已在桌面创建快捷方式"), Toast::Info);
}

void ItemMenuController::removeItem()
{
    m_host.model->removeItem(m_menu.group, m_menu.index);
    // The removed item may have been one of the invalid ones, so the check runs again.
    m_host.refreshInvalid();
}

void ItemMenuController::clearInvalidItems()
{
    // Hidden items are left alone, as the menu counts them.
    const int removed = m_host.model->removeItems(
        [](const Item& item) { return !item.hidden && windowutil::isItemTargetMissing(item); });
    // When nothing was removed, there is no check, no log line and no toast.
    if (removed == 0)
        return;
    m_host.refreshInvalid();
    qInfo().noquote() << "cleared invalid icon entries:" << removed;
    // One of something reads as one in English: the singular has its own text.
    m_host.toast(removed == 1 ? Lang::tr("已清除 1 个失效图标") : Lang::tr("已清除 %1 个失效图标").arg(removed),
                 Toast::Info);
}

void ItemMenuController::editItem()
{
    const Item copy = m_menu.item;
    const bool isLink = itemmenu::isShortcutFile(copy.path);
    ShortcutInfo before;
    if (isLink) {
        QString error;
        // If reading fails, the error is shown but editing continues with an empty ShortcutInfo.
        if (!shortcutfile::readShortcut(copy.path, &before, &error))
            m_host.toast(error, Toast::Error);
    } else {
        before.target = copy.path;
        before.workingDir = copy.workDir;
        before.arguments = copy.args;
        before.runAsAdmin = copy.runAsAdmin;
    }
    // The item's own picture at no more than an icon's largest size (192 px), within a picture's budget.
    QPixmap preview;
    if (!copy.customIcon.isEmpty()) {
        userpicture::Request request;
        request.bound = QSize(192, 192);
        request.autoTransform = false;
        preview = QPixmap::fromImage(userpicture::read(copy.customIcon, request).image);
    }
    // Falls back to the target's own icon when there is no custom picture or it could not be read.
    if (preview.isNull())
        preview = iconloader::loadIconPixmap(copy.path);

    ShortcutEditDialog dialog(copy.path, copy.name, isLink, before, preview, m_host.window);
    // A hook, when set, runs the dialog instead of exec().
    const int answer = m_hooks.runEditDialog ? m_hooks.runEditDialog(dialog) : dialog.exec();
    // The dialog was modal, so the item's place is checked again before anything is written.
    if (answer != QDialog::Accepted || !itemStillThere())
        return;

    // Edited on a copy, written back before every save.
    Item item = m_host.model->groups()[m_menu.group].items[m_menu.index];
    // Writes whatever `item` holds at the moment it is called.
    const auto writeBack = [this, &item] {
        m_host.model->editItem(
            m_menu.group, m_menu.index, [&item](Item& stored) { stored = item; }, false);
    };
    bool changed = false;
    const QString name = dialog.name().trimmed();
    // An empty or unchanged name leaves the item's name as it is.
    if (!name.isEmpty() && name != copy.name) {
        item.name = name;
        changed = true;
    }
    ShortcutInfo edited = dialog.result();
    const int choice = dialog.iconChoice();
    // The icon choice overrides whatever icon fields the dialog's result carried.
    if (choice == ShortcutEditDialog::IconFromFile) {
        edited.iconPath = dialog.chosenIconPath();
        edited.iconIndex = 0;
    } else if (choice == ShortcutEditDialog::IconRestored) {
        edited.iconPath.clear();
        edited.iconIndex = 0;
    }

    bool save = changed;
    QString newTarget;
    if (isLink) {
        // Target and folder are compared trimmed and arguments exactly; any icon choice other than
        // untouched also counts as a change.
        const bool same = edited.target.trimmed() == before.target.trimmed() &&
                          edited.workingDir.trimmed() == before.workingDir.trimmed() &&
                          edited.arguments == before.arguments && edited.runAsAdmin == before.runAsAdmin &&
                          choice == ShortcutEditDialog::IconUntouched;
        if (!same) {
            QString error;
            // The edited fields go into the shortcut file itself.
            if (!shortcutfile::writeShortcut(copy.path, edited, &error)) {
                m_host.toast(error.isEmpty() ? Lang::tr("快捷方式写入失败") : error, Toast::Error);
                // If the file cannot be written, a rename is still stored and saved.
                if (changed) {
                    writeBack();
                    m_host.saveLayout();
                }
                return;
            }
            item.customIcon.clear(); // the icon now lives in the shortcut file
            save = true;
        }
    } else {
        const QString target = edited.target.trimmed();
        // A new target is stored with forward slashes, and the old path's cached icon is dropped.
        if (!target.isEmpty() && target != copy.path.trimmed()) {
            item.path = QDir::fromNativeSeparators(target);
            newTarget = item.path;
            if (IconCacheMap* cache = iconcache::iconCache())
                iconcache::iconCacheRemove(*cache, copy.path);
            if (grid())
                grid()->forgetCustomIcon(copy.path);
            changed = true;
        }
        if (edited.workingDir.trimmed() != item.workDir.trimmed()) {
            item.workDir = edited.workingDir.trimmed();
            changed = true;
        }
        if (edited.arguments != item.args) {
            item.args = edited.arguments;
            changed = true;
        }
        if (edited.runAsAdmin != item.runAsAdmin) {
            item.runAsAdmin = edited.runAsAdmin;
            changed = true;
        }
        // Icon changes can make a save necessary even when no other field changed.
        save = changed;
        if (choice == ShortcutEditDialog::IconFromFile) {
            item.customIcon = dialog.chosenIconPath();
            save = true;
        } else if (choice == ShortcutEditDialog::IconRestored && !item.customIcon.isEmpty()) {
            item.customIcon.clear();
            save = true;
        }
    }
    // Nothing changed, so nothing is saved and no toast is shown.
    if (!save)
        return;

    const QString customIcon = item.customIcon;
    writeBack();
    m_host.saveLayout();
    // Without a custom icon, the icon is taken from the path again: the old path's cache is
    // dropped and that path is queued for loading.
    if (customIcon.isEmpty()) {
        if (IconCacheMap* cache = iconcache::iconCache())
            iconcache::iconCacheRemove(*cache, copy.path);
        if (grid())
            grid()->forgetCustomIcon(copy.path);
        // Every item showing this path (this one, or the others when the target moved) needs its icon again.
        m_host.queueIcon(copy.path);
    } else {
        if (grid())
            grid()->invalidateIcon(customIcon);
    }
    // A custom icon that was replaced also has its old picture dropped.
    if (grid() && !copy.customIcon.isEmpty() && copy.customIcon != customIcon)
        grid()->invalidateIcon(copy.customIcon);
    // A new target has no icon yet: ask for it, as a relocated item does.
    if (!newTarget.isEmpty())
        m_host.queueIcon(newTarget);
    if (IconGrid* g = grid())
        g->refreshIcons();
    if (grid())
        grid()->update();
    m_host.toast(Lang::tr("已保存更改"), Toast::Info);
}

// ---- floating icons -------------------------------------------------------------------------------------

void ItemMenuController::floatItem(int itemIndex)
{
    const PanelModel& model = *m_host.model;
    // Checks the index again, because this method takes a raw index.
    if (!model.hasItem(model.currentIndex(), itemIndex))
        return;
    // What the icon launches stays as it is now.
    const Item item = model.groups()[model.currentIndex()].items[itemIndex];
    // Also hands over the single-click setting, which the floating icon uses to decide how it
    // opens.
    m_floats->add(item, itemIndex, m_host.settings->singleClickOpen);
}
