#pragma once

#include "settings/colourchoosers.h"
#include "settings/settingsbuttonssection.h"
#include "settings/settingspage.h"
#include "settings/settingsrowtable.h"

class ElideCombo;
class QLineEdit;

// The appearance page of the settings dialog: below its row-table cards (settingsrows.h) the interface-buttons
// section; its editors are the program title's field and the font chooser over their rows; the page's own buttons
// choose and clear the logo and the two backgrounds (its colours' menus are what every page's colours run).
class SettingsAppearancePage : public SettingsPage
{
    Q_OBJECT

public:
    SettingsAppearancePage(SettingsPageHost& host, QWidget* parent);

    QLineEdit* titleEditor() const { return m_titleEdit; }
    ElideCombo* fontChooser() const { return m_fontCombo; }
    // The font chooser's first entry: the default interface font, by the name of the font it matched.
    static QString defaultFontLabel();

    SettingsButtonsSection& buttonsSection() { return m_buttons; }
    const SettingsButtonsSection& buttonsSection() const { return m_buttons; }
    const SettingsRowTable& rowTable() const { return m_rows; }

    void showCopy(bool whileEditing) override;
    void styleEditors(const settingspages::EditorStyle& style) override;
    void retranslate() override;

protected:
    int layoutContent(QList<Area>& areas) override;
    void paintContent(QPainter& p, const DialogPalette& pal) override;
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;
    QString tooltip(const settingsids::Element& element) const override { return m_buttons.tooltip(element); }
    void placeEditors() override;

private:
    QWidget* rowEditor(const SettingsRow& row, int control) const;
    bool runPicture(const settingsids::Element& element);
    void chooseLogo();
    void chooseBackground(bool portrait);

    SettingsRowTable m_rows;
    SettingsButtonsSection m_buttons;
    QLineEdit* m_titleEdit = nullptr;
    ElideCombo* m_fontCombo = nullptr;
};
