#pragma once

#include "ui/settingspageid.h"

#include <QList>

class QWidget;
class SettingsPage;
class SettingsPageHost;
struct Group;

// What a page of the settings dialog is made with: its host, the panel's groups (not owned, may be null; the icon
// management and protection pages list their entries), the widget it is a child of and the page it is.
struct SettingsPageArgs
{
    SettingsPageHost& host;
    const QList<Group>* groups;
    QWidget* parent;
    settingspageid::Page page;
};

// One page of the settings dialog as the dialog knows it: its title, its place in the navigation, whether it shows
// the scroll bar, and how its object is made. Adding a page is one entry here, its id and its files.
struct SettingsPageEntry
{
    settingspageid::Page page;
    const char* title;    // the page title, Chinese, shown through Lang::tr
    const char* navLabel; // the navigation's label, Chinese; null for a page the navigation does not show
    bool scrollBar;       // the thin scroll bar while its content is taller than the page area
    SettingsPage* (*make)(const SettingsPageArgs& args);
};

namespace settingspagetable {

// Every page, in the order of the navigation; the pages it does not show come last.
const QList<SettingsPageEntry>& entries();
// The entry of a page.
const SettingsPageEntry& entryOf(settingspageid::Page page);
// The pages of the navigation, top to bottom.
QList<settingspageid::Page> navigation();

} // namespace settingspagetable
