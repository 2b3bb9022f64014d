#pragma once

#include "settings/settingsbuttonssection.h"
#include "settings/settingspage.h"

class ElideCombo;
class QLineEdit;

// The appearance page of the settings dialog: below its row-table cards (settingsrows.h) the interface-buttons
// section; its editors are the program title's field and the font chooser over their rows; the page's own buttons
// open the colour menus and choose and clear the logo, the two backgrounds and the program icon.
class SettingsAppearancePage : public SettingsPage
{
public:
    explicit SettingsAppearancePage(SettingsPageHost& host);

    QLineEdit* titleEditor() const { return m_titleEdit; }
    ElideCombo* fontChooser() const { return m_fontCombo; }
    // The font chooser's first entry: the default interface font, by the name of the font it matched.
    static QString defaultFontLabel();

    SettingsButtonsSection& buttonsSection() { return m_buttons; }
    const SettingsButtonsSection& buttonsSection() const { return m_buttons; }

    void layout(int top) override { m_buttons.layout(top); }
    void paint(QPainter& p, const DialogPalette& pal) override { m_buttons.paint(p, pal); }
    bool runButton(int id, const QPoint& globalPos) override;
    void restoreDefaults(AppSettings& copy, const AppSettings& defaults) override;
    int rowCount() const override { return m_buttons.rowCount(); }
    void runRow(const settingsids::Decoded& cell) override { m_buttons.runRow(cell); }
    QString tooltip(int hoveredId) const override { return m_buttons.tooltip(hoveredId); }
    QWidget* rowEditor(const SettingsRow& row, int control) override;
    void editorPlaced(QWidget* editor) override;
    void hideEditors() override;
    void showCopy(bool whileEditing) override;
    void styleEditors(const settingspages::EditorStyle& style) override;
    void retranslate() override;

private:
    // The preset colours of one colour setting and its custom colour, chosen with the colour dialog.
    void showColourMenu(int id, const QPoint& globalPos);
    void chooseLogo();
    void chooseAppIcon();
    void chooseBackground(bool portrait);

    SettingsButtonsSection m_buttons;
    QLineEdit* m_titleEdit = nullptr;
    ElideCombo* m_fontCombo = nullptr;
};
