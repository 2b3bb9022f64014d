#pragma once

#include "settings/settingspage.h"

// Page 0 of the settings dialog, general: its row-table cards (settingsrows.h) hold everything it shows; the
// page's own actions are the reveal-method menu, the hotkey field, the lock background and the data card's
// rows (open the data folder, export and import the user data).
class SettingsGeneralPage : public SettingsPage
{
public:
    using SettingsPage::SettingsPage;

    bool runButton(int id, const QPoint& globalPos) override;

private:
    void showRevealMenu(const QPoint& globalPos);
    void chooseLockBackground();
};
