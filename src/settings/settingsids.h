#pragma once

#include "ui/appsettings.h"
#include "ui/settingspageid.h"
#include "ui/settingsschema.h"

#include <cstdint>

// What a click in the settings dialog reaches: a small typed value, compared whole. The frame's buttons and the pages'
// buttons that edit no setting are named actions; a setting's control is named by its key's entry in the settings
// schema, with the part of the control in `column` (the option of a two-way choice, a picture's reset or clear badge);
// a list's cell by its row and column. No two kinds share a value, however long a list grows.
namespace settingsids {

// The buttons that run something of their own.
enum Action : std::uint8_t {
    CloseCross,
    RestoreDefaults,
    CancelButton,
    OkButton,
    OpenDataFolder, // the general page's data card
    ExportUserData,
    ImportUserData,
    OpenRecorderFolder, // the screen monitor's card
    OpenServiceSite,    // the help page
    OpenSocialPage,
    CheckUpdate,
    ReleaseMemory,
    AboutClearIconCache,
    AboutOpenDataFolder,
    OpenLogViewer,
    ExportLogs,
    UninstallKeepData,
    UninstallAll,
    FactoryReset,
    UserAgreement,
    PrivacyPolicy,
    LgplNotice,
    OpenBackupFolder, // the backup page
    BackupNow,
    ExportSnapshot,
    RefreshSnapshots,
    RestoreFromFile,
};

enum class Kind : std::uint8_t {
    None,
    Action,        // row: the Action
    Nav,           // row: the page (settingspageid::Page) of a navigation item
    BoolKey,       // row: the key's index in settingsschema::boolKeys(); column: the part of its control
    IntKey,        // row: the index in settingsschema::intKeys()
    StringKey,     // row: the index in settingsschema::stringKeys()
    ButtonCell,    // the interface buttons' list: row, column 0 show / hide, 1..8 its pictures (SettingsButtonsSection)
    IconCell,      // the icon management list: row, column 0 hide / show, 1 choose, 2 clear its picture
    ProtectTarget, // the protection rules: row, column 0 choose, 1 clear
    Snapshot,      // the snapshot list: row, column 0 restore, 1 delete
};

// The parts of a picture's or a folder's control: its chooser, the button that clears it or puts the default back,
// and the badge on its thumbnail that clears it.
constexpr int kChoose = 0;
constexpr int kReset = 1;
constexpr int kBadge = 2;

struct Element
{
    Kind kind = Kind::None;
    int row = -1;
    int column = 0;

    constexpr Element() = default;
    constexpr Element(Kind k, int r, int c = 0) : kind(k), row(r), column(c) {}
    // A named action stands for its element wherever one is asked for.
    constexpr Element(Action action) : kind(Kind::Action), row(int(action)) {}

    constexpr bool isNone() const { return kind == Kind::None; }
    constexpr bool is(Action action) const { return kind == Kind::Action && row == int(action); }
    constexpr bool operator==(const Element&) const = default;
};

// The navigation item of a page.
constexpr Element nav(settingspageid::Page page)
{
    return {Kind::Nav, int(page)};
}
// The control of a key of the schema (none for a field the schema does not list), with the part of it.
Element of(bool AppSettings::*member, int part = 0);
Element of(int AppSettings::*member, int part = 0);
Element of(QString AppSettings::*member, int part = 0);
// The schema's entry of a key's element; null for an element of another kind.
const settingsschema::BoolKey* boolKeyOf(const Element& element);
const settingsschema::IntKey* intKeyOf(const Element& element);
const settingsschema::StringKey* stringKeyOf(const Element& element);
// Where the dialog edits the key of an element; null for an element that is no key's.
const settingsschema::Place* placeOf(const Element& element);

// The footer's buttons, whose hit areas stay in window coordinates.
constexpr bool isFooterButton(const Element& element)
{
    return element.is(RestoreDefaults) || element.is(CancelButton) || element.is(OkButton);
}

} // namespace settingsids
