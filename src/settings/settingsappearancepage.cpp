// The appearance page's editors (the program title and the font) and its own buttons: the colour menus of the bars,
// border, text, divider and hover; the logo, the landscape and portrait backgrounds and the program icon, each chosen
// with a file dialog (a background after a card that explains what it takes) and cleared with a button or the badge on
// its thumbnail.
#include "settings/settingsappearancepage.h"

#include "platform/fontnames.h"
#include "settings/colourchoosers.h"
#include "settings/elidecombo.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/hintcarddialog.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

namespace {

bool isVideoSuffix(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                         QStringLiteral("wmv"), QStringLiteral("avi"), QStringLiteral("mkv")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

SettingsAppearancePage::SettingsAppearancePage(SettingsPageHost& host) : SettingsPage(host), m_buttons(host)
{
    QWidget* dialog = m_host.dialogWidget();
    const AppSettings& edited = m_host.editedSettings();
    m_titleEdit = new QLineEdit(edited.customTitle, dialog);
    m_titleEdit->setObjectName(QStringLiteral("titleEditor"));
    m_titleEdit->setPlaceholderText(Lang::tr("青岚舟面板"));
    m_titleEdit->setMaxLength(24);
    m_titleEdit->hide();
    // Connected in the dialog's name: it drops them before its pages go.
    QObject::connect(m_titleEdit, &QLineEdit::textChanged, dialog, [this](const QString& text) {
        m_host.editSettings([&text](AppSettings& s) { s.customTitle = text.trimmed(); });
    });

    m_fontCombo = new ElideCombo(dialog);
    m_fontCombo->setObjectName(QStringLiteral("fontChooser"));
    m_fontCombo->addItem(defaultFontLabel(), QString());
    for (const QString& family : QFontDatabase::families())
        m_fontCombo->addItem(family, family);
    const int current = std::max(0, m_fontCombo->findData(edited.fontFamily));
    m_fontCombo->setCurrentIndex(current);
    m_fontCombo->setProperty("fullText", m_fontCombo->itemText(current));
    m_fontCombo->hide();
    QObject::connect(m_fontCombo, &QComboBox::currentIndexChanged, dialog, [this](int index) {
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(index));
        m_host.editedCopy().fontFamily = m_fontCombo->itemData(index).toString();
        m_fontCombo->refreshElide();
        m_host.previewCopy();
    });
}

// The default entry names the font that really draws the interface here (the Chinese interface font the
// system matched), not a font of another system, by its name in the language shown.
QString SettingsAppearancePage::defaultFontLabel()
{
    const QString family = QFontInfo(QFont(theme::uiFontFamily())).family();
    return Lang::tr("默认（%1）")
        .arg(ktr::platform::fontFamilyNameIn(family,
                                             Lang::language() == 1 ? QStringLiteral("en") : QStringLiteral("zh-cn")));
}

QWidget* SettingsAppearancePage::rowEditor(const SettingsRow& row, int control)
{
    if (row.kind != SettingsRow::Controls || control < 0 || control >= row.controls.size())
        return nullptr;
    switch (row.controls[control].kind) {
    case RowControl::TitleEditor:
        return m_titleEdit;
    case RowControl::FontChooser:
        return m_fontCombo;
    default:
        return nullptr;
    }
}

// The chooser shows the copy's font, elided to the width it was given.
void SettingsAppearancePage::editorPlaced(QWidget* editor)
{
    if (editor != m_fontCombo)
        return;
    const int index = m_fontCombo->findData(m_host.editedSettings().fontFamily);
    if (index >= 0 && index != m_fontCombo->currentIndex()) {
        const QSignalBlocker block(m_fontCombo);
        m_fontCombo->setCurrentIndex(index);
    }
    if (index >= 0)
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(index));
    m_fontCombo->refreshElide();
}

void SettingsAppearancePage::hideEditors()
{
    m_titleEdit->hide();
    m_fontCombo->hide();
}

void SettingsAppearancePage::showCopy(bool whileEditing)
{
    const QString title = m_host.editedSettings().customTitle;
    const QSignalBlocker block(m_titleEdit);
    if (!whileEditing || m_titleEdit->text().trimmed() != title)
        m_titleEdit->setText(title);
}

void SettingsAppearancePage::styleEditors(const settingspages::EditorStyle& style)
{
    m_titleEdit->setStyleSheet(QStringLiteral("QLineEdit{") + style.base + QStringLiteral("}QLineEdit:focus{") +
                               style.focus + QStringLiteral("}"));
    m_fontCombo->setStyleSheet(
        QStringLiteral("QComboBox{%1padding:4px 6px;}QComboBox:focus{%2}").arg(style.base, style.focus) +
        QStringLiteral("QComboBox::drop-down{border:none;width:22px;}") +
        QStringLiteral("QComboBox::down-arrow{image:none;width:0;height:0;}") +
        QStringLiteral("QComboBox QAbstractItemView{background:%1;color:%2;border:1px solid %3;"
                       "selection-background-color:%4;selection-color:#FFFFFF;outline:none;font-size:12px;"
                       "font-family:'Microsoft YaHei UI';}")
            .arg(style.background, style.text, style.border, style.accent));
}

void SettingsAppearancePage::retranslate()
{
    m_titleEdit->setPlaceholderText(Lang::tr("青岚舟面板"));
    m_fontCombo->setItemText(0, defaultFontLabel());
    if (m_fontCombo->currentIndex() == 0) {
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(0));
        m_fontCombo->refreshElide();
    }
}

bool SettingsAppearancePage::runButton(int id, const QPoint& globalPos)
{
    if (colourchoosers::chooserFor(id)) {
        showColourMenu(id, globalPos);
        return true;
    }
    AppSettings& edited = m_host.editedCopy();
    switch (id) {
    case settingsids::ChooseLogo:
        chooseLogo();
        return true;
    case settingsids::ResetLogo:
        edited.customLogoPath.clear();
        m_host.previewCopy();
        return true;
    case settingsids::ClearLogoBadge:
        edited.customLogoPath.clear();
        m_host.previewCopy();
        m_host.relayout();
        return true;
    case settingsids::ChooseBackground:
    case settingsids::ChoosePortraitBackground:
        chooseBackground(id == settingsids::ChoosePortraitBackground);
        return true;
    case settingsids::ClearBackground:
    case settingsids::ClearBackgroundBadge:
        edited.bgImagePath.clear();
        m_host.relayout();
        m_host.previewCopy();
        return true;
    case settingsids::ClearPortraitBackgroundBadge:
        edited.bgImagePortrait.clear();
        m_host.relayout();
        m_host.previewCopy();
        return true;
    case settingsids::ChooseAppIcon:
        chooseAppIcon();
        return true;
    case settingsids::ClearAppIcon:
        edited.appIconPath.clear();
        m_host.previewCopy();
        return true;
    default:
        return false;
    }
}

void SettingsAppearancePage::chooseLogo()
{
    QWidget* dialog = m_host.dialogWidget();
    const QString path = ktr::dialogs::openFile(dialog, Lang::tr("选择 LOGO 图片"), QString(),
                                                Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico)"));
    m_host.clearPressAndHover();
    if (!path.isEmpty()) {
        if (QPixmap(path).isNull()) {
            ktr::dialogs::information(dialog, Lang::tr("自定义 LOGO"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"), 1);
        } else {
            m_host.editedCopy().customLogoPath = path;
            m_host.relayout();
            m_host.previewCopy();
        }
    }
    dialog->update();
}

void SettingsAppearancePage::chooseAppIcon()
{
    QWidget* dialog = m_host.dialogWidget();
    const QString path = ktr::dialogs::openFile(
        dialog, QStringLiteral("选择程序图标（支持 PNG / JPG / JPEG / BMP / ICO，建议 32×32 或 64×64 像素）"),
        QString(), Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    if (QPixmap(path).isNull()) {
        ktr::dialogs::information(dialog, Lang::tr("程序图标"),
                                  Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"), 1);
        return;
    }
    m_host.editedCopy().appIconPath = QDir::toNativeSeparators(path);
    m_host.relayout();
    m_host.previewCopy();
    dialog->update();
}

void SettingsAppearancePage::chooseBackground(bool portrait)
{
    QWidget* dialog = m_host.dialogWidget();
    HintCardDialog hint(hintcarddialog::backgroundHintTitle(), hintcarddialog::backgroundHintText(),
                        Lang::tr("选择文件"), Lang::tr("取消"), dialog);
    const int result = modalcard::execCard(hint);
    m_host.clearPressAndHover();
    if (result != QDialog::Accepted) {
        dialog->update();
        return;
    }
    const QString path = ktr::dialogs::openFile(
        dialog, portrait ? Lang::tr("选择竖屏背景（图片 / 动图 / 视频）") : Lang::tr("选择背景（图片 / 动图 / 视频）"),
        QString(),
        QStringLiteral("支持的背景文件 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    if (!path.isEmpty()) {
        if (!isVideoSuffix(path) && QPixmap(path).isNull()) {
            ktr::dialogs::information(dialog, Lang::tr("背景图片"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / GIF。"), 1);
        } else {
            AppSettings& edited = m_host.editedCopy();
            (portrait ? edited.bgImagePortrait : edited.bgImagePath) = path;
            m_host.relayout();
            m_host.previewCopy();
        }
    }
    dialog->update();
}

void SettingsAppearancePage::showColourMenu(int id, const QPoint& globalPos)
{
    const colourchoosers::ColourChooser* setting = colourchoosers::chooserFor(id);
    if (!setting)
        return;
    const QString title = Lang::tr(setting->title);
    AppSettings& edited = m_host.editedCopy();
    const int kind = edited.*(setting->kind);
    QWidget* dialog = m_host.dialogWidget();
    QMenu menu(dialog);
    menu.setTitle(title);
    static const char* const names[] = {"跟随主题", "石墨黑", "商务蓝", "墨绿", "绛红", "珍珠白"};
    for (int k = 0; k < 6; ++k) {
        QAction* action = menu.addAction(Lang::tr(names[k]));
        action->setCheckable(true);
        action->setData(k);
        action->setChecked(kind == k);
    }
    menu.addSeparator();
    QAction* custom = menu.addAction(Lang::tr("自定义颜色…"));
    custom->setCheckable(true);
    custom->setData(6);
    custom->setChecked(kind == 6);
    QAction* chosen = m_host.execMenu(menu, globalPos);
    m_host.clearPressAndHover();
    if (!chosen)
        return;
    if (chosen != custom) {
        // A preset keeps the custom colour for a later return to it.
        edited.*(setting->kind) = chosen->data().toInt();
    } else {
        QColor initial;
        if (kind == 6) {
            initial = QColor::fromRgb(QRgb(edited.*(setting->custom) & 0xFFFFFF));
        } else if (kind != 0) {
            initial = theme::themeKindColor(kind);
        } else {
            const Theme& theme = theme::currentTheme();
            switch (id) {
            case settingsids::BorderColour:
                initial = theme.border;
                break;
            case settingsids::TextColour:
                initial = theme.text;
                break;
            case settingsids::DividerColour:
                initial = theme.dividerColor;
                break;
            case settingsids::HoverColour:
                initial = theme.itemHover;
                break;
            default:
                initial = theme::themeKindColor(0);
            }
        }
        const QColor picked = ktr::dialogs::chooseColour(dialog, initial, title);
        if (!picked.isValid())
            return;
        edited.*(setting->kind) = 6;
        edited.*(setting->custom) = int(picked.rgb() & 0xFFFFFF);
    }
    m_host.previewCopy();
    dialog->update();
}

// Sizes, corners, opacity, the colours of the bars, border, text and divider, title and logo shown, and the bar
// buttons; the title, font, logo, backgrounds and custom images the user chose stay.
void SettingsAppearancePage::restoreDefaults(AppSettings& copy, const AppSettings& defaults)
{
    copy.iconSize = defaults.iconSize;
    copy.iconSizePortrait = defaults.iconSizePortrait;
    copy.cornerRadius = defaults.cornerRadius;
    copy.opacity = defaults.opacity;
    copy.titleBarColor = defaults.titleBarColor;
    copy.titleBarCustomRgb = defaults.titleBarCustomRgb;
    copy.titleBarOpacity = defaults.titleBarOpacity;
    copy.bottomBarColor = defaults.bottomBarColor;
    copy.bottomBarCustomRgb = defaults.bottomBarCustomRgb;
    copy.bottomBarOpacity = defaults.bottomBarOpacity;
    copy.midColor = defaults.midColor;
    copy.midCustomRgb = defaults.midCustomRgb;
    copy.midOpacity = defaults.midOpacity;
    copy.borderColor = defaults.borderColor;
    copy.borderCustomRgb = defaults.borderCustomRgb;
    copy.borderOpacity = defaults.borderOpacity;
    copy.showTitle = defaults.showTitle;
    copy.showLogo = defaults.showLogo;
    copy.textColor = defaults.textColor;
    copy.textCustomRgb = defaults.textCustomRgb;
    copy.textOpacity = defaults.textOpacity;
    copy.dividerColor = defaults.dividerColor;
    copy.dividerCustomRgb = defaults.dividerCustomRgb;
    copy.dividerWidth = defaults.dividerWidth;
    copy.dividerOpacity = defaults.dividerOpacity;
    copy.btnVisible = defaults.btnVisible;
    copy.btnLayoutTitle = defaults.btnLayoutTitle;
    copy.btnLayoutBottom = defaults.btnLayoutBottom;
}
