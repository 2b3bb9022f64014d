/*
 * Files new entries of the desktop folders into groups by file extension. desktopFolders chooses
 * the folders to scan, and collectDesktopIcons skips every path already held by any group. Each
 * new entry goes to the group named for its category; that group is appended when no group has the
 * name. Suffixes are looked up in a table built once on first use, and anything unlisted, folders
 * included unless their name ends in a listed suffix, goes to "其他". The result carries the count,
 * the new paths and a translated message.
 */
#include "model/desktopcollect.h"

#include "ui/lang.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <array>

namespace {

struct Category
{
    // Returned as the group name without Lang::tr; only "其他" is translated.
    const char* name;
    // Lowercase suffixes separated by spaces. A suffix listed twice maps to its later row, because
    // the map's insert overwrites.
    const char* extensions;
};

// ".desktop" launchers are the programs of a Linux desktop, so they join the Windows program types.
constexpr std::array<Category, kDesktopCategoryCount> kCategories = {{
    {"程序", "exe lnk url bat cmd msi msix appref-ms ps1 vbs desktop"},
    {"文档", "doc docx xls xlsx ppt pptx pdf txt md rtf csv wps et dps odt"},
    {"图片", "jpg jpeg png gif bmp webp svg ico tif tiff psd ai raw"},
    {"影音", "mp4 avi mkv mov wmv flv rmvb mp3 wav flac aac m4a wma"},
    {"压缩包", "zip rar 7z tar gz bz2 xz iso"},
}};

const QHash<QString, int>& extensionMap()
{
    // A function-local static, so the map is built once, on the first lookup.
    static const QHash<QString, int> map = [] {
        QHash<QString, int> m;
        for (int row = 0; row < int(kCategories.size()); ++row) {
            const QStringList parts =
                QString::fromUtf8(kCategories[row].extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& ext : parts)
                m.insert(ext, row);
        }
        return m;
    }();
    return map;
}

// Folders and suffixless files keep their full name; other files lose only their last suffix, so
// "report.v2.pdf" is named "report.v2".
Item itemFor(const QFileInfo& info, const QString& full)
{
    Item item;
    item.path = full;
    if (info.isDir() || info.suffix().isEmpty())
        item.name = info.fileName();
    else
        item.name = info.completeBaseName();
    return item;
}

} // namespace

namespace desktopcollect {

int desktopCategoryOf(const QString& suffix)
{
    // The lookup is case-sensitive: the caller lowercases the suffix, and "PDF" would otherwise
    // fall to "其他".
    return extensionMap().value(suffix, -1);
}

QString desktopGroupNameFor(const QString& suffix)
{
    const int row = desktopCategoryOf(suffix);
    if (row >= 0)
        return QString::fromUtf8(kCategories[row].name);
    return Lang::tr("其他");
}

QStringList desktopFolders()
{
    QStringList folders;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return folders;
    const QFileInfo info(desktop);
    if (!info.isDir())
        return folders;
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // A desktop that resolves to the home folder would have every home entry swept into groups, so
    // the list is left empty.
    if (!home.isEmpty() && info.canonicalFilePath() == home) {
        qInfo().noquote() << "desktop sync: the desktop is the home folder, not scanned:" << desktop;
        return folders;
    }
    folders.append(desktop);
    return folders;
}

DesktopCollectResult collectDesktopIcons(QList<Group>& groups, const QStringList& folders)
{
    // Linux file names are case-sensitive: Report.pdf and report.pdf are two files, each its own item.
    QSet<QString> known;
    // Paths from every group count, so an entry already filed under any group is never added
    // again.
    for (const Group& group : std::as_const(groups)) {
        for (const Item& item : group.items)
            known.insert(item.path);
    }

    struct Pending
    {
        QFileInfo info;
        QString full;
    };
    QList<Pending> pending;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Hidden entries and symbolic links are never collected; the NoSymLinks filter and
            // this test both exclude links.
            if (entry.isHidden() || entry.isSymLink())
                continue;
            const QString full = QDir::fromNativeSeparators(entry.absoluteFilePath());
            if (known.contains(full))
                continue;
            // Also drops repeats when the same folder is listed twice.
            known.insert(full);
            pending.append({entry, full});
        }
    }

    qInfo() << "desktop sync: dirs =" << folders << "pending =" << pending.size();

    DesktopCollectResult result;
    result.pending = int(pending.size());
    // Nothing is changed when there is nothing new: added stays 0 and only the message is set.
    if (pending.isEmpty()) {
        result.message = Lang::tr("桌面没有需要收纳的新图标");
        return result;
    }

    for (const Pending& p : std::as_const(pending)) {
        const QString groupName = desktopGroupNameFor(p.info.suffix().toLower());
        // New groups are appended at the end, in the order their first entry is met; entries come
        // in name order within each folder.
        int index = panelmodel::findGroupByName(groups, groupName);
        if (index < 0) {
            groups.append(Group{groupName, {}});
            index = int(groups.size()) - 1;
        }
        groups[index].items.append(itemFor(p.info, p.full));
        result.newPaths.append(p.full);
        ++result.added;
    }

    qInfo().noquote() << "desktop sync: added =" << result.added << "groups =" << groups.size();
    // One of something reads as one in English: the singular has its own text.
    result.message = result.added == 1 ? Lang::tr("已收纳 1 个桌面新图标")
                                       : Lang::trCount("已收纳 %1 个桌面新图标", result.added).arg(result.added);
    return result;
}

} // namespace desktopcollect
