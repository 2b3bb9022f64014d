// The appearance page's own buttons: the logo, the landscape and portrait backgrounds and the program icon,
// each chosen with a file dialog (a background after a card that explains what it takes) and cleared with a
// button or the badge on its thumbnail.
#include "settings/settingsappearancepage.h"

#include "settings/settingsdialog.h"
#include "ui/dialogseams.h"
#include "ui/hintcarddialog.h"
#include "ui/lang.h"
#include "ui/modalcard.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace {

bool isVideoSuffix(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                         QStringLiteral("wmv"), QStringLiteral("avi"), QStringLiteral("mkv")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

bool SettingsAppearancePage::runButton(int id, const QPoint& /*globalPos*/)
{
    SettingsDialog& d = *m_dialog;
    AppSettings& edited = d.m_edited;
    switch (id) {
    case settingsids::ChooseLogo:
        chooseLogo();
        return true;
    case settingsids::ResetLogo:
        edited.customLogoPath.clear();
        d.report();
        return true;
    case settingsids::ClearLogoBadge:
        edited.customLogoPath.clear();
        d.report();
        d.relayout();
        return true;
    case settingsids::ChooseBackground:
    case settingsids::ChoosePortraitBackground:
        chooseBackground(id == settingsids::ChoosePortraitBackground);
        return true;
    case settingsids::ClearBackground:
    case settingsids::ClearBackgroundBadge:
        edited.bgImagePath.clear();
        d.relayout();
        d.report();
        return true;
    case settingsids::ClearPortraitBackgroundBadge:
        edited.bgImagePortrait.clear();
        d.relayout();
        d.report();
        return true;
    case settingsids::ChooseAppIcon:
        chooseAppIcon();
        return true;
    case settingsids::ClearAppIcon:
        edited.appIconPath.clear();
        d.report();
        return true;
    default:
        return false;
    }
}

void SettingsAppearancePage::chooseLogo()
{
    SettingsDialog& d = *m_dialog;
    const QString path = ktr::dialogs::openFile(&d, Lang::tr("选择 LOGO 图片"), QString(),
                                                Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico)"));
    d.m_hoveredId = -1;
    d.m_pressedId = -1;
    if (!path.isEmpty()) {
        if (QPixmap(path).isNull()) {
            ktr::dialogs::information(&d, Lang::tr("自定义 LOGO"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"), 1);
        } else {
            d.m_edited.customLogoPath = path;
            d.relayout();
            d.report();
        }
    }
    d.update();
}

void SettingsAppearancePage::chooseAppIcon()
{
    SettingsDialog& d = *m_dialog;
    const QString path = ktr::dialogs::openFile(
        &d, QStringLiteral("选择程序图标（支持 PNG / JPG / JPEG / BMP / ICO，建议 32×32 或 64×64 像素）"), QString(),
        Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    if (QPixmap(path).isNull()) {
        ktr::dialogs::information(&d, Lang::tr("程序图标"),
                                  Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"), 1);
        return;
    }
    d.m_edited.appIconPath = QDir::toNativeSeparators(path);
    d.relayout();
    d.report();
    d.update();
}

void SettingsAppearancePage::chooseBackground(bool portrait)
{
    SettingsDialog& d = *m_dialog;
    HintCardDialog hint(hintcarddialog::backgroundHintTitle(), hintcarddialog::backgroundHintText(),
                        Lang::tr("选择文件"), Lang::tr("取消"), &d);
    const int result = modalcard::execCard(hint);
    d.m_hoveredId = -1;
    d.m_pressedId = -1;
    if (result != QDialog::Accepted) {
        d.update();
        return;
    }
    const QString path = ktr::dialogs::openFile(
        &d, portrait ? Lang::tr("选择竖屏背景（图片 / 动图 / 视频）") : Lang::tr("选择背景（图片 / 动图 / 视频）"),
        QString(),
        QStringLiteral("支持的背景文件 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    if (!path.isEmpty()) {
        if (!isVideoSuffix(path) && QPixmap(path).isNull()) {
            ktr::dialogs::information(&d, Lang::tr("背景图片"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / GIF。"), 1);
        } else {
            (portrait ? d.m_edited.bgImagePortrait : d.m_edited.bgImagePath) = path;
            d.relayout();
            d.report();
        }
    }
    d.update();
}
