#pragma once

#include "settings/settingspage.h"

// The screen monitor's settings: the recording folder, the trigger, the format, frame rate, file size and idle
// time, a card of row-table rows (settingsrows.h) shown on the protection page. Its own actions are the
// folder's buttons and the trigger menu; the folder and the trigger are kept even when the dialog is cancelled.
class SettingsMonitorCard : public SettingsPage
{
public:
    using SettingsPage::SettingsPage;

    bool runButton(int id, const QPoint& globalPos) override;
    bool pickChoice(int index, int option) override;

private:
    void chooseRecorderFolder();
    void showTriggerMenu(const QPoint& globalPos);
};
