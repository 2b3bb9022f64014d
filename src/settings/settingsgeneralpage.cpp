// The general page's own actions. The lock background and the data transfer reach the panel at once through
// the dialog's callbacks; the rest edits the copy.
#include "settings/settingsgeneralpage.h"

#include "settings/settingsdialog.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QKeySequenceEdit>

bool SettingsGeneralPage::runButton(int id, const QPoint& globalPos)
{
    SettingsDialog& d = *m_dialog;
    switch (id) {
    case settingsids::RevealMethodMenu:
        showRevealMenu(globalPos);
        return true;
    case settingsids::HotkeyField:
        d.m_hotkeyEdit->setFocus(Qt::OtherFocusReason);
        return true;
    case settingsids::ChooseLockBackground:
        chooseLockBackground();
        return true;
    case settingsids::ResetLockBackground:
        d.m_edited.lockBgPath.clear();
        if (d.m_actions)
            d.m_actions->lockBackgroundChosen(QString());
        d.relayout();
        return true;
    case settingsids::OpenDataFolder:
        d.openFolder(d.dataDir());
        return true;
    case settingsids::ExportUserData:
        if (d.m_actions)
            d.m_actions->exportUserData();
        return true;
    case settingsids::ImportUserData:
        if (d.m_actions)
            d.m_actions->importUserData();
        return true;
    case settingsids::ClearIconCache:
        d.clearIconCache();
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
    if (m_dialog->chooseFromMenu(&AppSettings::revealMethod, entries, globalPos))
        m_dialog->update();
}

void SettingsGeneralPage::chooseLockBackground()
{
    SettingsDialog& d = *m_dialog;
    const QString path = ktr::dialogs::openFile(
        &d, Lang::tr("选择锁屏背景（图片 / 动图 / 视频）"), QString(),
        QStringLiteral("支持的锁屏背景 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    d.m_hoveredId = -1;
    d.m_pressedId = -1;
    if (!path.isEmpty()) {
        d.m_edited.lockBgPath = path;
        if (d.m_actions)
            d.m_actions->lockBackgroundChosen(path);
        d.relayout();
    }
    d.update();
}
