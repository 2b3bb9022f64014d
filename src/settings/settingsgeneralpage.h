#pragma once

#include "settings/settingspage.h"

class QKeySequenceEdit;

// The general page of the settings dialog: its row-table cards (settingsrows.h) hold everything it shows, and the
// hotkey field over the hotkey row is its own editor. The page's own actions are the reveal-method menu, the
// hotkey field, the lock background and the data card's rows (open the data folder, export and import the user
// data).
class SettingsGeneralPage : public SettingsPage
{
public:
    explicit SettingsGeneralPage(SettingsPageHost& host);

    QKeySequenceEdit* hotkeyEditor() const { return m_hotkeyEdit; }

    bool runButton(int id, const QPoint& globalPos) override;
    void restoreDefaults(AppSettings& copy, const AppSettings& defaults) override;
    bool pickChoice(int index, int option) override;
    QWidget* rowEditor(const SettingsRow& row, int control) override;
    void hideEditors() override;
    void showCopy(bool whileEditing) override;
    void styleEditors(const settingspages::EditorStyle& style) override;
    bool editorEvent(QObject* watched, QEvent* event) override;

private:
    void showRevealMenu(const QPoint& globalPos);
    void chooseLockBackground();
    void takeHotkeyFromEditor();

    QKeySequenceEdit* m_hotkeyEdit = nullptr;
};
