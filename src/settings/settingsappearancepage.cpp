// The appearance page's editors (the program title and the font) and its own buttons: the logo and the landscape and
// portrait backgrounds, each chosen with a file dialog (a background after a card that explains what it takes) and
// cleared with a button or the badge on its thumbnail.
#include "settings/settingsappearancepage.h"

#include "platform/fontnames.h"
#include "settings/elidecombo.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/hintcarddialog.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/theme.h"
#include "ui/userpicture.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

namespace {

// Lowercases the text after the last dot and compares it with the six video extensions of the
// background file filter. For example, "clip.MP4" gives "mp4" and matches, while a name without a
// dot gives an empty suffix and never matches.
bool isVideoSuffix(const QString& path)
{
    // Built once, on the first call, and shared by every later call.
    static const QStringList suffixes = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                         QStringLiteral("wmv"), QStringLiteral("avi"), QStringLiteral("mkv")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

// Both editors start hidden and are shown only over their rows by placeEditors. Each one writes
// straight into the host's edited copy with an immediate preview, so no separate commit step
// exists for the title or the font.
SettingsAppearancePage::SettingsAppearancePage(SettingsPageHost& host, QWidget* parent)
    : SettingsPage(host, settingspageid::Page::Appearance, parent),
      m_rows(*this, host, settingspageid::Page::Appearance), m_buttons(*this, host)
{
    const AppSettings& edited = m_host.settings();
    m_titleEdit = new QLineEdit(edited.customTitle, this);
    m_titleEdit->setObjectName(QStringLiteral("titleEditor"));
    m_titleEdit->setPlaceholderText(Lang::tr("青岚舟面板"));
    // The title is capped at 24 characters while typing; text set later by showCopy is held to the
    // same cap by the field.
    m_titleEdit->setMaxLength(24);
    m_titleEdit->hide();
    connect(m_titleEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The copy gets the trimmed text, so "  Panel " is stored as "Panel"; showCopy compares
        // trimmed text for this reason.
        m_host.edit([&text](AppSettings& s) { s.customTitle = text.trimmed(); }, SettingsPageHost::Preview::Now);
    });

    m_fontCombo = new ElideCombo(this);
    m_fontCombo->setObjectName(QStringLiteral("fontChooser"));
    // Tab and a click give it the keyboard, as the page's other editors; the wheel, which it leaves to the page,
    // does not: the page scrolling it under the pointer would hand it the arrow keys, which change the font.
    m_fontCombo->setFocusPolicy(Qt::StrongFocus);
    // The default entry carries empty data, which is what the settings store for the default font.
    m_fontCombo->addItem(defaultFontLabel(), QString());
    for (const QString& family : QFontDatabase::families())
        m_fontCombo->addItem(family, family);
    // A family that is not in the list gives -1 from findData, which is clamped to 0 so the
    // default entry shows instead.
    const int current = std::max(0, m_fontCombo->findData(edited.fontFamily));
    m_fontCombo->setCurrentIndex(current);
    // The chooser keeps the entry's whole name in "fullText"; refreshElide, called later by
    // placeEditors and on each change, shortens it to fit.
    m_fontCombo->setProperty("fullText", m_fontCombo->itemText(current));
    m_fontCombo->hide();
    // "fullText" is set before refreshElide so the elided text is the new entry's. The settings
    // get the item's data, not its shown text, so choosing the default entry stores an empty
    // family.
    connect(m_fontCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(index));
        const QString family = m_fontCombo->itemData(index).toString();
        m_fontCombo->refreshElide();
        m_host.edit([&family](AppSettings& s) { s.fontFamily = family; }, SettingsPageHost::Preview::Now);
    });
}

int SettingsAppearancePage::layoutContent(QList<Area>& areas)
{
    // The row table lays out first and appends its areas. Its result is handed to the buttons
    // section, which appends its own areas after them. The section's result is the page's content
    // height.
    return m_buttons.layout(m_rows.layout(areas), areas);
}

void SettingsAppearancePage::paintContent(QPainter& p, const DialogPalette& pal)
{
    m_rows.paint(p, pal);
    m_buttons.paint(p, pal);
}

bool SettingsAppearancePage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    // The checks run in order and stop at the first true: buttons section, then logo and
    // background buttons, then the base page.
    return m_buttons.act(element) || runPicture(element) || SettingsPage::act(element, globalPos);
}

// The default entry names the font that really draws the interface here (the Chinese interface font the
// system matched), not a font of another system, by its name in the language shown.
QString SettingsAppearancePage::defaultFontLabel()
{
    // QFontInfo reports the family that the theme's font actually resolved to on this system,
    // which may differ from the one asked for.
    const QString family = QFontInfo(QFont(theme::uiFontFamily())).family();
    // Language 1 asks for the family's English name; every other language asks for the Simplified
    // Chinese name.
    return Lang::tr("默认（%1）")
        .arg(ktr::platform::fontFamilyNameIn(family,
                                             Lang::language() == 1 ? QStringLiteral("en") : QStringLiteral("zh-cn")));
}

QWidget* SettingsAppearancePage::rowEditor(const SettingsRow& row, int control) const
{
    // Returns null for rows other than Controls rows, for a control index outside the row, and for
    // every control kind except the title field and the font chooser.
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
    putEditors(m_rows.editorPlaces([this](const SettingsRow& row, int control) { return rowEditor(row, control); }));
    // A chooser left hidden was given no place, so there is nothing to sync or elide.
    if (m_fontCombo->isHidden())
        return;
    // The copy can change without the chooser, for example on Cancel's return to the saved record,
    // so its index is synced here. A family missing from the list (-1) leaves the current entry
    // alone.
    const int index = m_fontCombo->findData(m_host.settings().fontFamily);
    if (index >= 0 && index != m_fontCombo->currentIndex()) {
        // The blocker keeps currentIndexChanged from firing, which would otherwise write the same
        // family back as a new edit.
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
        // Blocked so that setting the text does not emit textChanged and write an edit back into
        // the copy.
        const QSignalBlocker block(m_titleEdit);
        // While the user is typing, the field is left alone if its trimmed text already matches
        // the copy. For example, the typed text "Panel " against the stored "Panel" keeps the
        // trailing space and the cursor.
        if (!whileEditing || m_titleEdit->text().trimmed() != title)
            m_titleEdit->setText(title);
    }
    m_rows.showCopy();
}

void SettingsAppearancePage::styleEditors(const settingspages::EditorStyle& style)
{
    m_titleEdit->setStyleSheet(QStringLiteral("QLineEdit{") + style.base + QStringLiteral("}QLineEdit:focus{") +
                               style.focus + QStringLiteral("}"));
    // The drop-down arrow is hidden by giving it no image and zero size; the list view gets its
    // own colours from the style.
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
    // Only entry 0's text depends on the language; the other entries are font family names.
    m_fontCombo->setItemText(0, defaultFontLabel());
    // The elided text is rebuilt only when entry 0 is the one on display.
    if (m_fontCombo->currentIndex() == 0) {
        m_fontCombo->setProperty("fullText", m_fontCombo->itemText(0));
        m_fontCombo->refreshElide();
    }
}

// The logo's and the backgrounds' choosers, resets and clear badges.
bool SettingsAppearancePage::runPicture(const settingsids::Element& element)
{
    using settingsids::of;
    using Preview = SettingsPageHost::Preview;
    // The logo has three elements: choose, reset and the badge on its thumbnail. Reset and badge
    // both clear the path, and only the badge also relayouts.
    if (element == of(&AppSettings::customLogoPath, settingsids::kChoose)) {
        chooseLogo();
        return true;
    }
    if (element == of(&AppSettings::customLogoPath, settingsids::kReset)) {
        m_host.edit([](AppSettings& s) { s.customLogoPath.clear(); }, Preview::Now);
        return true;
    }
    if (element == of(&AppSettings::customLogoPath, settingsids::kBadge)) {
        m_host.edit([](AppSettings& s) { s.customLogoPath.clear(); }, Preview::Now);
        relayout();
        return true;
    }
    // Only the element's kind and row are compared, so any part of the portrait background's row
    // selects the portrait field. Every other element falls back to the landscape field and then
    // matches neither test below, returning false.
    const bool portrait = settingsids::Element(element.kind, element.row) == of(&AppSettings::bgImagePortrait);
    QString AppSettings::*background = portrait ? &AppSettings::bgImagePortrait : &AppSettings::bgImagePath;
    if (element == of(background, settingsids::kChoose)) {
        chooseBackground(portrait);
        return true;
    }
    if (element == of(background, settingsids::kBadge)) {
        m_host.edit([background](AppSettings& s) { (s.*background).clear(); }, Preview::Now);
        relayout();
        return true;
    }
    return false;
}

void SettingsAppearancePage::chooseLogo()
{
    // An empty path means the dialog was cancelled.
    const QString path = ktr::dialogs::openFile(window(), Lang::tr("选择 LOGO 图片"), QString(),
                                                Lang::tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.ico)"));
    // Called whether or not a file was chosen.
    clearPointer();
    if (!path.isEmpty()) {
        // Any outcome other than Decoded rejects the file. TooLarge gets its own text, and every
        // other outcome gets the unreadable-file text.
        if (const userpicture::Outcome outcome = userpicture::check(path); outcome != userpicture::Outcome::Decoded) {
            ktr::dialogs::information(window(), Lang::tr("自定义 LOGO"),
                                      outcome == userpicture::Outcome::TooLarge
                                          ? Lang::tr(userpicture::kTooLargeText)
                                          : Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / ICO。"),
                                      ktr::dialogs::CardKind::Warning);
        } else {
            m_host.edit([&path](AppSettings& s) { s.customLogoPath = path; }, SettingsPageHost::Preview::Now);
            relayout();
        }
    }
    // Repaints on every path, chosen, rejected or cancelled.
    update();
}

void SettingsAppearancePage::chooseBackground(bool portrait)
{
    // The hint card comes first; only Accepted goes on to the file dialog, and anything else just
    // repaints.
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
        // Files with a video suffix skip the picture check and are accepted on their suffix alone.
        // Every other file must decode.
        const userpicture::Outcome outcome =
            isVideoSuffix(path) ? userpicture::Outcome::Decoded : userpicture::check(path);
        if (outcome != userpicture::Outcome::Decoded) {
            ktr::dialogs::information(window(), Lang::tr("背景图片"),
                                      outcome == userpicture::Outcome::TooLarge
                                          ? Lang::tr(userpicture::kTooLargeText)
                                          : Lang::tr("无法读取该图片文件，请选择有效的 PNG / JPG / BMP / GIF。"),
                                      ktr::dialogs::CardKind::Warning);
        } else {
            // Writes the portrait or the landscape field, chosen by the same flag that picked the
            // dialog title.
            m_host.edit([portrait, &path](AppSettings& s) { (portrait ? s.bgImagePortrait : s.bgImagePath) = path; },
                        SettingsPageHost::Preview::Now);
            relayout();
        }
    }
    update();
}
