#include "settings/settingsmonitorcard.h"

#include "settings/settingsdialog.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QDir>

bool SettingsMonitorCard::runButton(int id, const QPoint& globalPos)
{
    SettingsDialog& d = *m_dialog;
    switch (id) {
    case settingsids::MonitorTriggerMenu:
        showTriggerMenu(globalPos);
        return true;
    case settingsids::ChooseRecorderFolder:
        chooseRecorderFolder();
        return true;
    case settingsids::OpenRecorderFolder: {
        const QString folder = d.m_edited.monitorDir.isEmpty() ? d.dataDir() : d.m_edited.monitorDir;
        QDir().mkpath(folder);
        d.openFolder(folder);
        return true;
    }
    default:
        return false;
    }
}

void SettingsMonitorCard::showTriggerMenu(const QPoint& globalPos)
{
    SettingsDialog& d = *m_dialog;
    const QList<SettingsMenuEntry> entries = {
        {Lang::tr("键盘或鼠标输入"), 0}, {Lang::tr("仅键盘输入"), 1}, {Lang::tr("仅鼠标输入"), 2}};
    if (!d.chooseFromMenu(&AppSettings::monitorTrigger, entries, globalPos))
        return;
    if (d.m_main)
        d.m_main->monitorTrigger = d.m_edited.monitorTrigger; // kept even when the dialog is cancelled
    d.update();
}

void SettingsMonitorCard::chooseRecorderFolder()
{
    SettingsDialog& d = *m_dialog;
    const QString start = d.m_edited.monitorDir.isEmpty() ? d.dataDir() : d.m_edited.monitorDir;
    const QString folder = ktr::dialogs::chooseFolder(&d, Lang::tr("选择录屏存储目录"), start);
    if (folder.isEmpty())
        return;
    d.m_edited.monitorDir = folder;
    if (d.m_main)
        d.m_main->monitorDir = folder; // kept even when the dialog is cancelled
    d.update();
}
