/*
 * Runs the screen monitor card's clicks for its page: the trigger's element opens a three-entry
 * menu, the folder's chooser part opens a folder dialog, and the open-folder action shows the
 * recording folder. Each edit goes to the host's copy with preview at OK. An empty recording
 * folder stands for the host's data folder throughout.
 */
#include "settings/settingsmonitorcard.h"

#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "settings/settingspages.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QDir>

bool SettingsMonitorCard::act(const settingsids::Element& element, const QPoint& globalPos)
{
    using settingsids::of;
    if (element == of(&AppSettings::monitorTrigger)) {
        showTriggerMenu(globalPos);
        return true;
    }
    if (element == of(&AppSettings::monitorDir, settingsids::kChoose)) {
        chooseRecorderFolder();
        return true;
    }
    if (element.is(settingsids::OpenRecorderFolder)) {
        const AppSettings& edited = m_host.settings();
        const QString folder = edited.monitorDir.isEmpty() ? m_host.dataDir() : edited.monitorDir;
        // The folder is created first so that opening it has something to show.
        writegate::makePath(folder);
        settingspages::openFolder(folder);
        return true;
    }
    return false;
}

void SettingsMonitorCard::showTriggerMenu(const QPoint& globalPos)
{
    // Each entry's value (0, 1, 2) is what monitorTrigger stores.
    const QList<SettingsMenuEntry> entries = {
        {Lang::tr("键盘或鼠标输入"), 0}, {Lang::tr("仅键盘输入"), 1}, {Lang::tr("仅鼠标输入"), 2}};
    if (m_page.chooseFromMenu(&AppSettings::monitorTrigger, entries, globalPos))
        m_page.update();
}

void SettingsMonitorCard::chooseRecorderFolder()
{
    const AppSettings& edited = m_host.settings();
    const QString start = edited.monitorDir.isEmpty() ? m_host.dataDir() : edited.monitorDir;
    const QString folder = ktr::dialogs::chooseFolder(m_page.window(), Lang::tr("选择录屏存储目录"), start);
    // An empty result means the dialog was cancelled; nothing is edited.
    if (folder.isEmpty())
        return;
    m_host.edit([&folder](AppSettings& s) { s.monitorDir = folder; }, SettingsPageHost::Preview::AtOk);
    m_page.update();
}
