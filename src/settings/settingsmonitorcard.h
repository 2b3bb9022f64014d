#pragma once

#include "settings/settingsids.h"

class QPoint;
class SettingsPage;
class SettingsPageHost;

// The screen monitor's settings: the recording folder, the trigger, the format, frame rate, file size and idle
// time, a card of row-table rows (settingsrows.h) at the top of the protection page, which hands it the clicks on
// its rows. Its own actions are the folder's buttons and the trigger menu (its format and sliders are what every page's
// choices and sliders do); the folder and the trigger are kept even when the dialog is cancelled (the dialog writes
// them to the panel's record).
class SettingsMonitorCard
{
public:
    SettingsMonitorCard(SettingsPage& page, SettingsPageHost& host) : m_page(page), m_host(host) {}

    // A click on one of the card's elements; false when the element is not one the card runs.
    bool act(const settingsids::Element& element, const QPoint& globalPos);

private:
    void chooseRecorderFolder();
    void showTriggerMenu(const QPoint& globalPos);

    SettingsPage& m_page;
    SettingsPageHost& m_host;
};
