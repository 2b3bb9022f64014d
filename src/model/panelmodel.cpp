/*
 * Keeps the panel's groups of items and the current-group index, and changes them only through
 * mutators that check their indexes first and return a failure without touching the list. Free
 * helpers find a group by name, find or create the app market's group and clamp an index;
 * file-local helpers test bytes for UTF-8, look for a path in a group and name a dropped file. A
 * mutator that changed the layout emits changed, a new current group goes through setCurrentGroup
 * so currentChanged follows, and a live group drag emits groupsMoved instead of changed.
 */
#include "model/panelmodel.h"

#include "model/shortcutfile.h"
#include "ui/lang.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace panelmodel {

// A linear scan with exact, case-sensitive comparison, so the lowest index wins when names repeat.
int findGroupByName(const QList<Group>& groups, const QString& name, int excluded)
{
    for (int i = 0; i < groups.size(); ++i) {
        if (i != excluded && groups.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace panelmodel

namespace {

// A group name as the language table has it in English (the name itself when the table has none).
QString englishName(const QString& zh)
{
    // Linear search of the language table by the Chinese text; the first matching pair gives the
    // English text.
    int count = 0;
    const Lang::Pair* pairs = Lang::table(&count);
    for (int i = 0; i < count; ++i) {
        if (zh == QString::fromUtf8(pairs[i].zh))
            return QString::fromUtf8(pairs[i].en);
    }
    return zh;
}

} // namespace

namespace panelmodel {

// Three passes in order: by kind, then by each older name, then an append. With groups [A, the
// community group] and no kind set, the first loop and both market names miss, the community name
// hits index 1, which gets the kind and the default name, and 1 is returned with changed true.
int ensureMarketGroup(QList<Group>& groups, bool* changed)
{
    *changed = false;
    const QString kind = QString::fromLatin1(kMarketGroupKind);
    for (int i = 0; i < groups.size(); ++i) {
        if (groups.at(i).kind == kind)
            return i;
    }
    // Layouts from before the kind: the group was known by its name, in either language (a group made
    // with the English interface carried the English name), or as the community group of older versions.
    const QString marketName = QString::fromUtf8(kMarketGroupName);
    const QString community = QStringLiteral("社区应用");
    // The list order is the priority: the default name beats its English form, which beats the
    // community names, so when two such groups exist only the first found is taken over.
    for (const QString& name : {marketName, englishName(marketName), community, englishName(community)}) {
        const int i = findGroupByName(groups, name);
        if (i >= 0) {
            groups[i].kind = kind;
            groups[i].name = marketName;
            *changed = true;
            return i;
        }
    }
    Group g;
    g.name = marketName;
    g.kind = kind;
    groups.append(g);
    *changed = true;
    return int(groups.size()) - 1;
}

// Index 5 with 3 groups gives 2, and -1 gives 0; with no groups the result is 0, which hasGroup
// still rejects.
int clampGroupIndex(int index, int count)
{
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, count - 1);
}

} // namespace panelmodel

namespace {

bool isUtf8(const QByteArray& bytes)
{
    // A fresh decoder on each call, so nothing from an earlier decode carries over; any invalid
    // sequence sets hasError.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = strict(bytes); // decoding is what sets the error flag
    return !strict.hasError();
}

bool groupHasPath(const Group& group, const QString& path)
{
    return std::any_of(group.items.cbegin(), group.items.cend(), [&path](const Item& i) { return i.path == path; });
}

Item newItem(const QString& path, const QString& name)
{
    Item item;
    item.path = path;
    item.name = name;
    return item;
}

// Folders and names without a suffix keep the whole file name; a desktop entry, matched
// case-insensitively, uses its own name when it has one; otherwise the name before the last dot,
// so "notes.tar.gz" gives "notes.tar" and ".bashrc", whose complete base is empty, keeps its full
// name.
QString nameForDroppedPath(const QFileInfo& info)
{
    if (info.isDir() || info.suffix().isEmpty())
        return info.fileName();
    // A desktop entry is shown by the name it gives itself, in the user's language, as launchers show it.
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        const QString name = shortcutfile::desktopEntryName(info.filePath(), shortcutfile::desktopEntryLocale());
        if (!name.isEmpty())
            return name;
    }
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

} // namespace

PanelModel::PanelModel(QObject* parent) : QObject(parent)
{
}

void PanelModel::setCurrentGroup(int index)
{
    m_currentIndex = panelmodel::clampGroupIndex(index, int(m_groups.size()));
    emit currentChanged(m_currentIndex);
}

void PanelModel::replaceGroups(QList<Group> groups)
{
    // The current index is not adjusted, so after a shorter list it can point past the end until
    // setCurrentGroup is called.
    m_groups = std::move(groups);
}

PanelModel::NameResult PanelModel::createGroup(const QString& name)
{
    if (findGroup(name) >= 0)
        return NameResult::Taken;
    // Group{name, {}} leaves the kind empty, so a created group is a user group; it becomes
    // current before changed goes out.
    m_groups.append(Group{name, {}});
    setCurrentGroup(int(m_groups.size()) - 1);
    emit changed();
    return NameResult::Done;
}

PanelModel::NameResult PanelModel::renameGroup(int index, const QString& name)
{
    if (!hasGroup(index))
        return NameResult::Invalid;
    // Excluding the group itself lets a rename to its own name return Done, and it still emits.
    if (findGroup(name, index) >= 0)
        return NameResult::Taken;
    m_groups[index].name = name;
    emit changed(Change::GroupName, index);
    return NameResult::Done;
}

bool PanelModel::deleteGroup(int index)
{
    // Index 0 is refused, so the first group always exists to receive a deleted group's items.
    if (index < 1 || index >= m_groups.size())
        return false;
    QList<Item>& first = m_groups[0].items;
    // The check runs against the first group as it grows, so paths already there and repeats
    // within the deleted group are appended once, in their order.
    for (const Item& item : std::as_const(m_groups[index].items)) {
        if (!groupHasPath(m_groups[0], item.path))
            first.append(item);
    }
    m_groups.removeAt(index);
    const int count = int(m_groups.size());
    // Deleting the current group selects the one before it; deleting an earlier one shifts the
    // current index down, so current 3 after deleting 1 becomes 2. A later deleted group leaves an
    // in-range index unchanged with no currentChanged.
    if (index == m_currentIndex)
        setCurrentGroup(index - 1);
    else if (index < m_currentIndex)
        setCurrentGroup(m_currentIndex - 1);
    else if (m_currentIndex >= count)
        setCurrentGroup(count - 1);
    emit changed();
    return true;
}

bool PanelModel::clearGroup(int index)
{
    if (!hasGroup(index) || m_groups[index].items.isEmpty())
        return false;
    m_groups[index].items.clear();
    emit changed();
    return true;
}

PanelModel::Added PanelModel::addFiles(int group, const QList<QUrl>& urls)
{
    Added added;
    if (!hasGroup(group))
        return added;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // The name's bytes as the file manager sent them: toLocalFile would turn a byte that is not UTF-8
        // into U+FFFD and report a file that does not exist.
        const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!isUtf8(raw)) {
            // Only the part after the last slash is reported, decoded leniently so each bad byte
            // shows as U+FFFD.
            added.notUtf8.append(QString::fromUtf8(raw.mid(raw.lastIndexOf('/') + 1)));
            continue;
        }
        const QString path = url.toLocalFile();
        // Duplicates are skipped before the existence check, so they never count as missing; a URL
        // given twice is added once.
        if (groupHasPath(m_groups[group], path))
            continue;
        const QFileInfo info(path);
        if (!info.exists()) {
            ++added.missing;
            continue;
        }
        m_groups[group].items.append(newItem(path, nameForDroppedPath(info)));
        added.paths.append(path);
    }
    // Only a drop that added something switches the current group and emits.
    if (!added.paths.isEmpty()) {
        setCurrentGroup(group);
        emit changed();
    }
    return added;
}

QStringList PanelModel::addShellItems(int group, const QList<QPair<QString, QString>>& items)
{
    QStringList added;
    if (!hasGroup(group))
        return added;
    for (const auto& [display, parsing] : items) {
        // The parsing name becomes the item's path; an empty one or one already in the group is
        // skipped.
        if (parsing.isEmpty() || groupHasPath(m_groups[group], parsing))
            continue;
        m_groups[group].items.append(newItem(parsing, display));
        added.append(parsing);
    }
    if (!added.isEmpty()) {
        setCurrentGroup(group);
        emit changed();
    }
    return added;
}

bool PanelModel::moveItem(int fromGroup, int itemIndex, int toGroup)
{
    // Moves within one group are refused; reorderItem handles those.
    if (!hasItem(fromGroup, itemIndex) || !hasGroup(toGroup) || fromGroup == toGroup)
        return false;
    // A target group that already holds the path refuses the move, leaving the item in its source
    // group.
    if (groupHasPath(m_groups[toGroup], m_groups[fromGroup].items[itemIndex].path))
        return false;
    m_groups[toGroup].items.append(m_groups[fromGroup].items.takeAt(itemIndex));
    emit changed();
    return true;
}

bool PanelModel::reorderItem(int from, int to)
{
    if (!hasGroup(m_currentIndex))
        return false;
    QList<Item>& items = m_groups[m_currentIndex].items;
    const int n = int(items.size());
    // With [A, B, C], from 0 to 2 takes A and inserts it at 1, giving [B, A, C]; from 2 to 0 gives
    // [C, A, B]. from 0 to 1 leaves the order as it was but still emits.
    if (from < 0 || to < 0 || from >= n || to > n || from == to)
        return false;
    const Item item = items.takeAt(from);
    items.insert(from < to ? to - 1 : to, item);
    emit changed();
    return true;
}

bool PanelModel::displaceGroup(int from, int to)
{
    const int count = int(m_groups.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return false;
    const int before = m_currentIndex;
    // The current group keeps its identity: with groups 0..4 and current 2, moving 1 to 3 shifts 2
    // and 3 down, so current becomes 1; moving 3 to 1 shifts 1 and 2 up, so current becomes 3.
    int current = before;
    if (from < to && from < current && current <= to)
        --current;
    else if (from > to && to <= current && current < from)
        ++current;
    m_groups.move(from, to); // the groups between shift one place toward `from`
    // Only when the dragged group is current does currentChanged go out; otherwise the index is
    // set directly without a signal.
    if (from == before)
        setCurrentGroup(to);
    else
        m_currentIndex = current;
    emit groupsMoved();
    return true;
}

bool PanelModel::removeItem(int group, int item)
{
    if (!hasItem(group, item))
        return false;
    m_groups[group].items.removeAt(item);
    emit changed();
    return true;
}

int PanelModel::removeItems(const std::function<bool(const Item&)>& missing)
{
    int removed = 0;
    for (Group& group : m_groups) {
        // Runs backwards so removing an entry does not shift the entries still to be tested.
        for (qsizetype i = group.items.size() - 1; i >= 0; --i) {
            if (missing(group.items[i])) {
                group.items.removeAt(i);
                ++removed;
            }
        }
    }
    if (removed > 0)
        emit changed();
    return removed;
}

bool PanelModel::editItem(int group, int item, const std::function<void(Item&)>& edit, bool save)
{
    if (!hasItem(group, item))
        return false;
    edit(m_groups[group].items[item]);
    if (save)
        emit changed();
    return true;
}

void PanelModel::editGroups(const std::function<bool(QList<Group>&)>& edit)
{
    // The return value of edit alone decides the signal, and the current index is not clamped
    // afterwards.
    if (edit(m_groups))
        emit changed();
}
