/*
 * Builds an item's context menu, works out the facts that enable its entries, finds entries again
 * by the action tagged on them, and writes desktop shortcut files. Each entry carries its
 * ItemMenuAction as an int dynamic property, which itemMenuAction reads back and
 * findItemMenuAction searches, going into submenus. The group submenu's entries also hold their
 * group index as data. itemMenuFacts looks at the file system once per menu, and counts invalid
 * items over every group only when the item itself is invalid. createDesktopShortcut picks a free
 * file name, then either copies a shortcut file or writes a new entry, and finally marks the
 * result executable.
 */
#include "mainwindow/itemmenu.h"

#include "mainwindow/menustyle.h"
#include "mainwindow/windowutil.h"
#include "model/shortcutfile.h"
#include "platform/icontheme.h"
#include "platform/launcher.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/writegate.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

namespace {

// The dynamic property name set by addEntry and on the group submenu's entries. An action without
// it reads back as 0, which is ItemMenuAction::None.
const char* const kActionProperty = "ktrItemAction";

bool isShellPath(const QString& path)
{
    // Items with such paths have no file behind them, so itemMenuFacts never gives them to
    // QFileInfo.
    return path.startsWith(QLatin1String("::"));
}

QAction* addEntry(QMenu* menu, const QString& text, int glyph, const QColor& colour, bool enabled, ItemMenuAction what)
{
    // The glyph number selects a menustyle icon, drawn in the given colour.
    QAction* action = menu->addAction(menustyle::menuGlyphIcon(glyph, colour), text);
    action->setEnabled(enabled);
    action->setProperty(kActionProperty, int(what));
    return action;
}

} // namespace

namespace itemmenu {

QSet<QString> invalidItemPaths(const QList<Group>& groups)
{
    QSet<QString> paths;
    // Hidden items are included here, unlike countInvalidItems. Because the result is a set, a
    // path held by items in two groups appears once.
    for (const Group& group : groups) {
        for (const Item& item : group.items) {
            if (windowutil::isItemTargetMissing(item))
                paths.insert(item.path);
        }
    }
    return paths;
}

int countInvalidItems(const QList<Group>& groups)
{
    // Counts items, not paths: two visible items with the same missing path in different groups
    // count as 2.
    int count = 0;
    // Hidden items are not shown anywhere: the user can't see them, so they are neither counted nor cleared.
    for (const Group& group : groups)
        count += int(std::count_if(group.items.cbegin(), group.items.cend(), [](const Item& item) {
            return !item.hidden && windowutil::isItemTargetMissing(item);
        }));
    return count;
}

bool isShortcutFile(const QString& path)
{
    // Case-insensitive, so "App.DESKTOP" counts as a shortcut file too.
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

ItemMenuFacts itemMenuFacts(const QList<Group>& groups, const Item& item)
{
    ItemMenuFacts facts;
    facts.shellItem = isShellPath(item.path);
    // A shell item keeps isDir, exists and runnable false, so entries that need a real file stay
    // disabled for it.
    if (!facts.shellItem) {
        const QFileInfo info(item.path);
        facts.isDir = info.isDir();
        facts.exists = info.exists();
        // A document opens in its program, which the elevation would not reach.
        facts.runnable = facts.exists && !facts.isDir && (info.isExecutable() || isShortcutFile(item.path));
    }
    facts.invalid = windowutil::isItemTargetMissing(item);
    // Counting walks the targets of every item in every group, so it is skipped unless the
    // ClearInvalid entry can appear.
    if (facts.invalid)
        facts.invalidCount = countInvalidItems(groups);
    return facts;
}

QMenu* buildItemMenu(const QList<Group>& groups, int currentGroup, const Item& item, QWidget* parent)
{
    const ItemMenuFacts f = itemMenuFacts(groups, item);
    const bool dark = theme::currentTheme().isDark;
    const QColor normal(dark ? 0xC7CEDB : 0x4A515E);
    const QColor secondary(dark ? 0x9AA2B2 : 0x6C7584);
    const QColor red(0xD9534F);

    auto* menu = new QMenu(parent);
    menustyle::applyMenuStyle(menu);
    // A shell item can be opened even though it has no file; Open Location needs a real file to
    // show.
    addEntry(menu, Lang::tr("打开"), 0, normal, f.shellItem || f.exists, ItemMenuAction::Open);
    addEntry(menu, Lang::tr("以管理员身份运行"), 1, normal, f.runnable, ItemMenuAction::RunAsAdmin);
    addEntry(menu, Lang::tr("打开所在位置"), 2, normal, f.exists && !f.shellItem, ItemMenuAction::OpenLocation);
    menu->addSeparator();
    addEntry(menu, Lang::tr("编辑..."), 11, normal, f.exists, ItemMenuAction::Edit);
    // Stays enabled when the target is missing, because relocating is how such an item is
    // repaired.
    addEntry(menu, Lang::tr("重新定位..."), 2, normal, !f.shellItem, ItemMenuAction::Relocate);
    addEntry(menu, Lang::tr("恢复默认图标"), 10, secondary, !item.customIcon.isEmpty(), ItemMenuAction::RestoreIcon);
    addEntry(menu, Lang::tr("复制完整路径"), 12, normal, true, ItemMenuAction::CopyPath);
    addEntry(menu, Lang::tr("创建桌面快捷方式"), 13, normal, f.exists, ItemMenuAction::DesktopShortcut);
    menu->addSeparator();

    QMenu* move = menu->addMenu(menustyle::menuGlyphIcon(3, normal), Lang::tr("移动到分组"));
    menustyle::applyMenuStyle(move);
    // The submenu's own action is tagged None, so run() ignores it if it is ever returned as the
    // chosen action.
    move->menuAction()->setProperty(kActionProperty, int(ItemMenuAction::None));
    for (int g = 0; g < groups.size(); ++g) {
        const QList<Item>& items = groups.at(g).items;
        // Exact, case-sensitive comparison of paths, because a group may not hold the same path
        // twice.
        const bool holdsPath =
            std::any_of(items.cbegin(), items.cend(), [&item](const Item& other) { return other.path == item.path; });
        QAction* entry = move->addAction(Lang::tr(groups.at(g).name)); // as the sidebar shows it
        entry->setData(g);
        // Disabled for the group on show and for any group already holding this path.
        entry->setEnabled(g != currentGroup && !holdsPath);
        entry->setProperty(kActionProperty, int(ItemMenuAction::MoveToGroup));
    }
    addEntry(menu, Lang::tr("悬浮"), 5, normal, true, ItemMenuAction::Float);
    menu->addSeparator();
    addEntry(menu, Lang::tr("从面板移除"), 14, red, true, ItemMenuAction::Remove);
    // The count leaves hidden items out, so an invalid item can see a count of 0, and then no
    // clear entry is added.
    if (f.invalid && f.invalidCount >= 1) {
        menu->addSeparator();
        // The label ends in the count, for example "(3)" when three visible items are invalid.
        addEntry(menu, QStringLiteral("%1 (%2)").arg(Lang::tr("清除所有失效图标")).arg(f.invalidCount), 14, red, true,
                 ItemMenuAction::ClearInvalid);
    }
    return menu;
}

ItemMenuAction itemMenuAction(const QAction* action)
{
    if (!action)
        return ItemMenuAction::None;
    // A null action, or one without the property, maps to None (0).
    return ItemMenuAction(action->property(kActionProperty).toInt());
}

// Depth-first over the menu in its order: a submenu is searched and then skipped as an entry
// itself. With the default group of -1, MoveToGroup matches only an entry whose data is -1.
QAction* findItemMenuAction(const QMenu* menu, ItemMenuAction what, int group)
{
    if (!menu)
        return nullptr;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = findItemMenuAction(sub, what, group))
                return found;
            continue;
        }
        if (itemMenuAction(action) != what)
            continue;
        if (what == ItemMenuAction::MoveToGroup && action->data().toInt() != group)
            continue;
        return action;
    }
    return nullptr;
}

QString freeDesktopShortcutPath(const QString& folder, const QString& base)
{
    QString path = folder + QLatin1Char('/') + base + QStringLiteral(".desktop");
    // The symlink test also catches a dangling link, which exists() reports as absent. With
    // "Foo.desktop" and "Foo (2).desktop" taken, the result is "Foo (3).desktop". The loop has no
    // upper bound.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = folder + QLatin1Char('/') + base + QStringLiteral(" (%1).desktop").arg(n);
    return path;
}

} // namespace itemmenu

namespace {

// The argument string that QProcess::splitCommand turns back into exactly this one argument.
QString quotedArgument(QString text)
{
    // Inside quotes, splitCommand reads three quotes as one literal quote, so a"b becomes "a"""b".
    text.replace(QStringLiteral("\""), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void markLaunchable(const QString& path)
{
    // The owner's execute bits are added to the file's current permissions. The result of setting
    // them is not checked.
    writegate::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
}

} // namespace

namespace itemmenu {

bool createDesktopShortcut(const QString& itemPath, const QString& desktopFolder, QString* created, QString* error)
{
    // A folder written with its trailing slash is named by its last name all the same.
    const QFileInfo info(QDir::cleanPath(itemPath));
    // completeBaseName strips only the last suffix: "/home/u/notes.tar.gz" gives "notes.tar".
    // "/home/u/.bashrc" gives an empty name, so fileName ".bashrc" is used instead.
    QString base = info.completeBaseName();
    if (base.isEmpty())
        base = info.fileName();
    // The root has no name of its own, and ".desktop" would be an entry the desktop hides: it is the local disk.
    if (base.isEmpty())
        base = Lang::tr("本地磁盘");
    // Creates the desktop folder if it is absent. Its result is not checked; a failure then shows
    // up as a failed copy or write below.
    writegate::makePath(desktopFolder);
    const QString destination = freeDesktopShortcutPath(desktopFolder, base);

    // An existing desktop entry is copied unchanged rather than wrapped in a new entry.
    if (isShortcutFile(itemPath)) {
        if (!writegate::copy(itemPath, destination)) {
            if (error)
                *error = QStringLiteral("复制快捷方式失败（桌面可能已有同名文件）");
            return false;
        }
    } else {
        const QString absolute = info.absoluteFilePath();
        ShortcutInfo shortcut;
        shortcut.workingDir = info.absolutePath();
        // Icons by the names every theme carries (text/plain's own "text-plain" is in few of them).
        if (ktr::platform::isNativeExecutable(absolute)) {
            shortcut.target = absolute;
            shortcut.iconPath = QStringLiteral("application-x-executable");
        } else {
            // A document or folder has no command of its own: the desktop's opener starts its application,
            // found on PATH when the entry is opened (where it lives here may not be where it lives then).
            shortcut.target = QStringLiteral("xdg-open");
            // Quoting keeps a path with spaces or quotes as a single argument of xdg-open.
            shortcut.arguments = quotedArgument(absolute);
            shortcut.iconPath = ktr::platform::standardIconName(absolute);
        }
        if (!shortcutfile::writeShortcut(destination, shortcut)) {
            if (error)
                *error = QStringLiteral("快捷方式写入失败（目标可能被占用）");
            return false;
        }
    }
    // Applied to both the copied and the written entry.
    markLaunchable(destination);
    if (created)
        *created = destination;
    return true;
}

QPoint clampIntoArea(const QPoint& position, const QSize& size, const QRect& area)
{
    // Example: area x 0..1919 (right is 1919), width 200, x 1800 gives min(1800, 1720) = 1720. If
    // the window is wider than the area, the max brings x back to area.left().
    const int x = std::max(area.left(), std::min(position.x(), area.right() - size.width() + 1));
    const int y = std::max(area.top(), std::min(position.y(), area.bottom() - size.height() + 1));
    return QPoint(x, y);
}

} // namespace itemmenu
