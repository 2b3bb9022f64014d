// The general page's own actions. The lock background and the data transfer reach the panel at once through
// the dialog's callbacks; the rest edits the copy.
#include "settings/settingsgeneralpage.h"

#include "settings/settingsactions.h"
#include "settings/settingspages.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QKeySequenceEdit>
#include <QWidget>

bool SettingsGeneralPage::runButton(int id, const QPoint& globalPos)
{
    SettingsActions* actions = m_host.actions();
    switch (id) {
    case settingsids::RevealMethodMenu:
        showRevealMenu(globalPos);
        return true;
    case settingsids::HotkeyField:
        // The editor is the dialog's child, placed over the row like the other editors.
        if (auto* editor = m_host.dialogWidget()->findChild<QKeySequenceEdit*>(QStringLiteral("hotkeyEditor")))
            editor->setFocus(Qt::OtherFocusReason);
        return true;
    case settingsids::ChooseLockBackground:
        chooseLockBackground();
        return true;
    case settingsids::ResetLockBackground:
        m_host.editedCopy().lockBgPath.clear();
        if (actions)
            actions->lockBackgroundChosen(QString());
        m_host.relayout();
        return true;
    case settingsids::OpenDataFolder:
        settingspages::openFolder(m_host.dataDir());
        return true;
    case settingsids::ExportUserData:
        if (actions)
            actions->exportUserData();
        return true;
    case settingsids::ImportUserData:
        if (actions)
            actions->importUserData();
        return true;
    case settingsids::ClearIconCache:
        m_host.clearIconCache();
        return true;
    default:
        return false;
    }
}

void SettingsGeneralPage::showRevealMenu(const QPoint& globalPos)
{
    const QList<SettingsMenuEntry> entries = {{Lang::tr("按下鼠标中键"), 1},
                                              {Lang::tr("双击鼠标中键"), 2},
                                              {Lang::tr("长按鼠标中键"), 3},
                                              {Lang::tr("长按鼠标右键"), 4}};
    if (m_host.chooseFromMenu(&AppSettings::revealMethod, entries, globalPos))
        m_host.dialogWidget()->update();
}

void SettingsGeneralPage::chooseLockBackground()
{
    QWidget* dialog = m_host.dialogWidget();
    const QString path = ktr::dialogs::openFile(
        dialog, Lang::tr("选择锁屏背景（图片 / 动图 / 视频）"), QString(),
        QStringLiteral("支持的锁屏背景 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    m_host.clearPressAndHover();
    if (!path.isEmpty()) {
        m_host.editedCopy().lockBgPath = path;
        if (SettingsActions* actions = m_host.actions())
            actions->lockBackgroundChosen(path);
        m_host.relayout();
    }
    dialog->update();
}
