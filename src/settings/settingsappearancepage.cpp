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

SettingsAppearancePage::SettingsAppearancePage(SettingsPageHost& host, QWidget* parent)
    : SettingsPage(host, parent), m_rows(*this, host, settingspageid::Page::Appearance), m_buttons(*this, host)
{
    const AppSettings& edited = m_host.settings();
    m_titleEdit = new QLineEdit(edited.customTitle, this);
    m_titleEdit->setObjectName(QStringLiteral("titleEditor"));
    m_titleEdit->setPlaceholderText(Lang::tr("青岚舟面板"));
    m_titleEdit->setMaxLength(24);
    m_titleEdit->hide();
    connect(m_titleEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_host.edit([&text](AppSettings& s) { s.customTitle = text.trimmed(); }, SettingsPageHost::Preview::Now);
    });

    m_fontCombo = new ElideCombo(this);
    m_fontCombo->setObjectName(QStringLiteral("fontChooser"));
    m_fontCombo->addItem(defaultFontLabel(), QString());
    for (const QString& family : QFontDatabase::families())
        m_fontCombo->addItem(family, family);
    const int current = std::max(0, m_fontCombo->findData(edited.fontFamily));
    m_fontCombo->setCurrentIndex(current);
    m_fontCombo->setProperty("fullText", m_fontCombo->itemText(current));
    m_fontCombo->hide();
    connect(m_fontCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(index));
        const QString family = m_fontCombo->itemData(index).toString();
        m_fontCombo->refreshElide();
        m_host.edit([&family](AppSettings& s) { s.fontFamily = family; }, SettingsPageHost::Preview::Now);
    });
}

int SettingsAppearancePage::layoutContent(QList<Element>& elements)
{
    return m_buttons.layout(m_rows.layout(elements), elements);
}

void SettingsAppearancePage::paintContent(QPainter& p, const DialogPalette& pal)
{
    m_rows.paint(p, pal);
    m_buttons.paint(p, pal);
}

bool SettingsAppearancePage::act(int id, const QPoint& globalPos)
{
    return m_rows.flip(id) || m_buttons.act(id) || runButton(id, globalPos);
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

QWidget* SettingsAppearancePage::rowEditor(const SettingsRow& row, int control) const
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

// The chooser, once placed, shows the copy's font, elided to the width it was given.
void SettingsAppearancePage::placeEditors()
{
    m_titleEdit->hide();
    m_fontCombo->hide();
    m_rows.placeEditors([this](const SettingsRow& row, int control) { return rowEditor(row, control); });
    if (m_fontCombo->isHidden())
        return;
    const int index = m_fontCombo->findData(m_host.settings().fontFamily);
    if (index >= 0 && index != m_fontCombo->currentIndex()) {
        const QSignalBlocker block(m_fontCombo);
        m_fontCombo->setCurrentIndex(index);
    }
    if (index >= 0)
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(index));
    m_fontCombo->refreshElide();
}

void SettingsAppearancePage::showCopy(bool whileEditing)
{
    const QString title = m_host.settings().customTitle;
    {
        const QSignalBlocker block(m_titleEdit);
        if (!whileEditing || m_titleEdit->text().trimmed() != title)
            m_titleEdit->setText(title);
    }
    m_rows.showCopy();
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
    using Preview = SettingsPageHost::Preview;
    switch (id) {
    case settingsids::ChooseLogo:
        chooseLogo();
        return true;
    case settingsids::ResetLogo:
        m_host.edit([](AppSettings& s) { s.customLogoPath.clear(); }, Preview::Now);
        return true;
    case settingsids::ClearLogoBadge:
        m_host.edit([](AppSettings& s) { s.customLogoPath.clear(); }, Preview::Now);
        relayout();
        return true;
    case settingsids::ChooseBackground:
    case settingsids::ChoosePortraitBackground:
        chooseBackground(id == settingsids::ChoosePortraitBackground);
        return true;
    case settingsids::ClearBackground:
    case settingsids::ClearBackgroundBadge:
        m_host.edit([](AppSettings& s) { s.bgImagePath.clear(); }, Preview::Now);
        relayout();
        return true;
    case settingsids::ClearPortraitBackgroundBadge:
        m_host.edit([](AppSettings& s) { s.bgImagePortrait.clear(); }, Preview::Now);
        relayout();
        return true;
    case settingsids::ChooseAppIcon:
        chooseAppIcon();
        return true;
    case settingsids::ClearAppIcon:
        m_host.edit([](AppSettings& s) { s.appIconPath.clear(); }, Preview::Now);
        return true;
    default:
        return false;
    }
}

void SettingsAppearancePage::chooseLogo()
{
    const QString path = ktr::dialogs::openFile(window(), Lang::tr("选择 LOGO 图片"), QString(),
                                                Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico)"));
    clearPointer();
    if (!path.isEmpty()) {
        if (QPixmap(path).isNull()) {
            ktr::dialogs::information(window(), Lang::tr("自定义 LOGO"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"),
                                      ktr::dialogs::CardKind::Warning);
        } else {
            m_host.edit([&path](AppSettings& s) { s.customLogoPath = path; }, SettingsPageHost::Preview::Now);
            relayout();
        }
    }
    update();
}

void SettingsAppearancePage::chooseAppIcon()
{
    const QString path = ktr::dialogs::openFile(
        window(), QStringLiteral("选择程序图标（支持 PNG / JPG / JPEG / BMP / ICO，建议 32×32 或 64×64 像素）"),
        QString(), Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    if (QPixmap(path).isNull()) {
        ktr::dialogs::information(window(), Lang::tr("程序图标"),
                                  Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"),
                                  ktr::dialogs::CardKind::Warning);
        return;
    }
    const QString icon = QDir::toNativeSeparators(path);
    m_host.edit([&icon](AppSettings& s) { s.appIconPath = icon; }, SettingsPageHost::Preview::Now);
    relayout();
}

void SettingsAppearancePage::chooseBackground(bool portrait)
{
    HintCardDialog hint(hintcarddialog::backgroundHintTitle(), hintcarddialog::backgroundHintText(),
                        Lang::tr("选择文件"), Lang::tr("取消"), window());
    const int result = modalcard::execCard(hint);
    clearPointer();
    if (result != QDialog::Accepted) {
        update();
        return;
    }
    const QString path = ktr::dialogs::openFile(
        window(),
        portrait ? Lang::tr("选择竖屏背景（图片 / 动图 / 视频）") : Lang::tr("选择背景（图片 / 动图 / 视频）"),
        QString(),
        QStringLiteral("支持的背景文件 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    if (!path.isEmpty()) {
        if (!isVideoSuffix(path) && QPixmap(path).isNull()) {
            ktr::dialogs::information(window(), Lang::tr("背景图片"),
                                      Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / GIF。"),
                                      ktr::dialogs::CardKind::Warning);
        } else {
            m_host.edit([portrait, &path](AppSettings& s) { (portrait ? s.bgImagePortrait : s.bgImagePath) = path; },
                        SettingsPageHost::Preview::Now);
            relayout();
        }
    }
    update();
}

// The colour the custom colour dialog starts from: the kept custom colour, a preset's, or the theme's own colour of
// the element.
QColor SettingsAppearancePage::customStart(int id, ColourKind kind, int custom)
{
    if (kind == ColourKind::Custom)
        return QColor::fromRgb(QRgb(custom & 0xFFFFFF));
    if (kind != ColourKind::FollowTheme)
        return theme::themeKindColor(int(kind));
    const Theme& theme = theme::currentTheme();
    switch (id) {
    case settingsids::BorderColour:
        return theme.border;
    case settingsids::TextColour:
        return theme.text;
    case settingsids::DividerColour:
        return theme.dividerColor;
    case settingsids::HoverColour:
        return theme.itemHover;
    default:
        return theme::themeKindColor(int(ColourKind::FollowTheme));
    }
}

void SettingsAppearancePage::showColourMenu(int id, const QPoint& globalPos)
{
    const colourchoosers::ColourChooser* setting = colourchoosers::chooserFor(id);
    if (!setting)
        return;
    const QString title = Lang::tr(setting->title);
    const AppSettings& edited = m_host.settings();
    const ColourKind kind = colourchoosers::colourKindOf(edited.*(setting->kind));
    const int custom = edited.*(setting->custom);
    QMenu menu(this);
    menu.setTitle(title);
    for (ColourKind k : {ColourKind::FollowTheme, ColourKind::Graphite, ColourKind::BusinessBlue, ColourKind::DarkGreen,
                         ColourKind::Crimson, ColourKind::PearlWhite}) {
        QAction* action = menu.addAction(Lang::tr(settingsrows::colourKindName(k)));
        action->setCheckable(true);
        action->setData(int(k));
        action->setChecked(kind == k);
    }
    menu.addSeparator();
    QAction* customEntry = menu.addAction(Lang::tr("自定义颜色…"));
    customEntry->setCheckable(true);
    customEntry->setData(int(ColourKind::Custom));
    customEntry->setChecked(kind == ColourKind::Custom);
    QAction* chosen = m_host.runMenu(menu, globalPos);
    clearPointer();
    if (!chosen)
        return;
    int AppSettings::*kindField = setting->kind;
    int AppSettings::*customField = setting->custom;
    if (chosen != customEntry) {
        // A preset keeps the custom colour for a later return to it.
        const int preset = chosen->data().toInt();
        m_host.edit([kindField, preset](AppSettings& s) { s.*kindField = preset; }, SettingsPageHost::Preview::Now);
    } else {
        const QColor picked = ktr::dialogs::chooseColour(window(), customStart(id, kind, custom), title);
        if (!picked.isValid())
            return;
        const int rgb = int(picked.rgb() & 0xFFFFFF);
        m_host.edit(
            [kindField, customField, rgb](AppSettings& s) {
                s.*kindField = int(ColourKind::Custom);
                s.*customField = rgb;
            },
            SettingsPageHost::Preview::Now);
    }
    update();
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
