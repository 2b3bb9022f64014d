/*
 * Keeps one static table of the settings dialog's pages, each with its page id, Chinese title,
 * navigation label, scroll-bar flag and factory, and derives the lookups and the navigation list
 * from it. The factories differ in whether the page's constructor also takes the panel's groups,
 * or whether a plain SettingsPage is made for the page id.
 */
#include "settings/settingspagetable.h"

#include "settings/settingsaboutpage.h"
#include "settings/settingsappearancepage.h"
#include "settings/settingsbackuppage.h"
#include "settings/settingsgeneralpage.h"
#include "settings/settingsiconspage.h"
#include "settings/settingsprotectpage.h"

namespace {

using settingspageid::Page;

template <typename T> SettingsPage* make(const SettingsPageArgs& a)
{
    return new T(a.host, a.parent);
}

template <typename T> SettingsPage* makeWithGroups(const SettingsPageArgs& a)
{
    return new T(a.host, a.groups, a.parent);
}

// The screen monitor's page shows its title alone: its settings are the protection page's first card.
SettingsPage* makeBare(const SettingsPageArgs& a)
{
    return new SettingsPage(a.host, a.page, a.parent);
}

} // namespace

namespace settingspagetable {

const QList<SettingsPageEntry>& entries()
{
    // Built once on the first call, and its order is the navigation's order. Monitor's null
    // navLabel keeps it out of navigation().
    static const QList<SettingsPageEntry> table = {
        {Page::General, "通用设置", "通用", false, make<SettingsGeneralPage>},
        {Page::Appearance, "外观", "外观", false, make<SettingsAppearancePage>},
        {Page::Icons, "图标管理", "图标", true, makeWithGroups<SettingsIconsPage>},
        {Page::Protect, "保护设置", "保护", true, makeWithGroups<SettingsProtectPage>},
        {Page::Backup, "备份与恢复", "备份", true, make<SettingsBackupPage>},
        {Page::About, "帮助与关于", "帮助与关于", true, make<SettingsAboutPage>},
        {Page::Monitor, "屏幕监控", nullptr, false, makeBare},
    };
    return table;
}

const SettingsPageEntry& entryOf(Page page)
{
    for (const SettingsPageEntry& entry : entries())
        if (entry.page == page)
            return entry;
    // A page that is not in the table falls back to the first entry, General, rather than failing.
    return entries().first();
}

QList<Page> navigation()
{
    QList<Page> pages;
    for (const SettingsPageEntry& entry : entries())
        if (entry.navLabel)
            pages.append(entry.page);
    return pages;
}

} // namespace settingspagetable
