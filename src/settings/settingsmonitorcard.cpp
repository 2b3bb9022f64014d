#include "settings/settingsmonitorcard.h"

#include "settings/settingspages.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QDir>
#include <QWidget>

bool SettingsMonitorCard::runButton(int id, const QPoint& globalPos)
{
    switch (id) {
    case settingsids::MonitorTriggerMenu:
        showTriggerMenu(globalPos);
        return true;
    case settingsids::ChooseRecorderFolder:
        chooseRecorderFolder();
        return true;
    case settingsids::OpenRecorderFolder: {
        const AppSettings& edited = m_host.editedSettings();
        const QString folder = edited.monitorDir.isEmpty() ? m_host.dataDir() : edited.monitorDir;
        QDir().mkpath(folder);
        settingspages::openFolder(folder);
        return true;
    }
    default:
        return false;
    }
}

// The recording format.
bool SettingsMonitorCard::pickChoice(int index, int option)
{
    if (index != 5)
        return false;
    m_host.editSettings([option](AppSettings& s) { s.monitorFormat = option; });
    return true;
}

void SettingsMonitorCard::showTriggerMenu(const QPoint& globalPos)
{
    const QList<SettingsMenuEntry> entries = {
        {Lang::tr("键盘或鼠标输入"), 0}, {Lang::tr("仅键盘输入"), 1}, {Lang::tr("仅鼠标输入"), 2}};
    if (!m_host.chooseFromMenu(&AppSettings::monitorTrigger, entries, globalPos))
        return;
    if (AppSettings* live = m_host.liveSettings())
        live->monitorTrigger = m_host.editedSettings().monitorTrigger; // kept even when the dialog is cancelled
    m_host.dialogWidget()->update();
}

void SettingsMonitorCard::chooseRecorderFolder()
{
    const AppSettings& edited = m_host.editedSettings();
    const QString start = edited.monitorDir.isEmpty() ? m_host.dataDir() : edited.monitorDir;
    const QString folder = ktr::dialogs::chooseFolder(m_host.dialogWidget(), Lang::tr("选择录屏存储目录"), start);
    if (folder.isEmpty())
        return;
    m_host.editedCopy().monitorDir = folder;
    if (AppSettings* live = m_host.liveSettings())
        live->monitorDir = folder; // kept even when the dialog is cancelled
    m_host.dialogWidget()->update();
}
