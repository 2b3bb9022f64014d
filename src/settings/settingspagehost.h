#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPoint;
class SettingsActions;
class SettingsRowIcons;
struct AppSettings;

// What a settings page needs of its dialog: the copy being edited (read, and one way to edit it), the actions that
// reach the program, the data folder, the way menus run and the row icons. The dialog implements it; a test builds a
// page alone on a fake one (tests/support/fakepagehost.h). A page writes nothing else: the panel's record is the
// dialog's, which writes what survives a Cancel in one place.
class SettingsPageHost
{
public:
    // Whether an edit is shown on the panel at once (most are) or waits for OK (the hotkey, the recorder's limits,
    // the language, which the dialog switches itself, and what the page hands to the program through its actions).
    enum class Preview { Now, AtOk };

    virtual ~SettingsPageHost() = default;

    // The copy being edited.
    virtual const AppSettings& settings() const = 0;
    // The panel's own record, read only: what this computer has now, which the program changes while the dialog is
    // open (the last automatic backup, the protection). The copy when the dialog was given no record.
    virtual const AppSettings& panelSettings() const = 0;
    // Runs `change` on the copy (none: nothing of the page's own), then the copy takes what the panel changed in its
    // record since the dialog last looked (its editors show it), and the copy is previewed when asked.
    virtual void edit(const std::function<void(AppSettings&)>& change, Preview preview) = 0;

    // The program outside the dialog (null: none; a page then runs none of its actions).
    virtual SettingsActions* actions() const = 0;
    virtual QString dataDir() const = 0;
    // A menu at globalPos as the dialog runs them (tests pick an entry instead of a person); the chosen action.
    virtual QAction* runMenu(QMenu& menu, const QPoint& globalPos) = 0;
    // The system icons of the rows of the icon management and protection pages, shared by both.
    virtual SettingsRowIcons& rowIcons() = 0;

protected:
    SettingsPageHost() = default;
    SettingsPageHost(const SettingsPageHost&) = delete;
    SettingsPageHost& operator=(const SettingsPageHost&) = delete;
};
