#pragma once

#include "ui/appsettings.h"
#include "ui/settingspageid.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <span>

// The one description of every AppSettings field: its key in "settings.json" (the field's name), its
// default (the default-constructed record's value), the rule that makes a stored value valid and where the
// settings dialog edits it. The settings file reader and the settings dialog's controls, switches, menus and
// restore defaults read it here, so none of them can drift from another.
namespace settingsschema {

enum class Rule {
    Plain,        // taken as stored (booleans, free text)
    Clamp,        // an integer bounded to min..max
    Enum,         // an index into a list of named choices 0..max, bounded like Clamp
    Flag,         // an integer stored as 1 when above 0, else 0
    Colour,       // 0xRRGGBB: only the low 24 bits are kept
    Unbounded,    // any int, as stored
    Truncate,     // text cut to maxLength characters
    ButtonArray,  // one entry per button id 0..10; the first min(n, 11) stored entries are read
    ButtonLayout, // a list of button ids, normalised across both bars
    StringMap,    // an object of text to text, copied whole
};

// The control that edits a key in the settings dialog.
enum class Control {
    None,         // none of its own: the panel sets it, or only restore defaults puts it back
    Switch,       // a bool flipped by a click
    Choice,       // two options side by side; the key takes the option's number (false / true for a bool)
    Menu,         // a button that opens a menu of values
    Slider,       // a slider over the key's range
    Colour,       // a colour kind, chosen from the colour menu
    CustomColour, // the custom colour kept beside a colour kind, set by the last entry of the same menu
    Hotkey,       // the hotkey field
    Text,         // a line of text
    Font,         // the font chooser
    Picture,      // a file chosen with the file dialog, and cleared
    Folder,       // a folder chosen with the folder dialog
    Password,     // the protection password's button
    Rules,        // the protection rows: what opens in an entry's place
    ButtonShown,  // the show / hide chip of each bar button
    ButtonImages, // the custom pictures of each bar button
};

// Where the settings dialog edits a key: its page, the card of that page (counted from the top) and the control
// there, whether the footer's restore defaults puts the key back, and whether an edit shows on the panel at once
// (live) or waits for OK. A key the dialog does not show has no page.
struct Place
{
    std::optional<settingspageid::Page> page;
    int card = -1;
    Control control = Control::None;
    bool restored = false;
    bool live = true;
};

struct IntKey
{
    const char* key;
    int AppSettings::*member;
    Rule rule;
    int min = 0;
    int max = 0;
    Place place = {};

    int defaultValue() const { return AppSettings().*member; }
    // The stored number made valid; `fallback` for anything that is not a whole number.
    int fromStored(const QJsonValue& value, int fallback) const;
    // A value from the program (a slider, a menu) made valid the same way.
    int bound(qint64 value) const;
};

struct BoolKey
{
    const char* key;
    bool AppSettings::*member;
    Rule rule = Rule::Plain;
    Place place = {};

    bool defaultValue() const { return AppSettings().*member; }
};

struct StringKey
{
    const char* key;
    QString AppSettings::*member;
    Rule rule = Rule::Plain;
    int maxLength = -1; // Truncate only
    Place place = {};

    QString defaultValue() const { return AppSettings().*member; }
    QString bound(QString text) const;
};

using ButtonIcons = std::array<QString, AppSettings::kButtonCount>;

struct IconListKey
{
    const char* key;
    ButtonIcons AppSettings::*member;
    Rule rule = Rule::ButtonArray;
    Place place = {};
};

// The remaining fields, each with a rule of its own in the reader.
inline constexpr const char kBtnVisible[] = "btnVisible";           // ButtonArray; the settings button stays visible
inline constexpr const char kBtnLayoutTitle[] = "btnLayoutTitle";   // ButtonLayout
inline constexpr const char kBtnLayoutBottom[] = "btnLayoutBottom"; // ButtonLayout
inline constexpr const char kObfuscateMap[] = "obfuscateMap";       // StringMap

// One of the remaining fields; `restore` puts the field of `copy` back to the one of `defaults`.
struct OtherKey
{
    const char* key;
    Rule rule;
    void (*restore)(AppSettings& copy, const AppSettings& defaults);
    Place place = {};
};

std::span<const IntKey> intKeys();
std::span<const BoolKey> boolKeys();
std::span<const StringKey> stringKeys();
std::span<const IconListKey> iconListKeys();
std::span<const OtherKey> otherKeys();
// Read into protectPasswordHash when that is empty; never written.
inline constexpr const char kLegacyPasswordHash[] = "uiPasswordHash";
inline constexpr int kAlwaysVisibleButton = 1; // the settings button

// What a protection hash that is present but can't be read becomes: non-empty, so the protection stays on,
// and matched by no password, so only the account unlock or the forgotten-password path end it.
inline constexpr const char kUnreadablePasswordHash[] = "unreadable";
// The bounds of the hashes the panel writes: more rounds or a longer key only make each check slower.
inline constexpr int kMaxPasswordHashIterations = 100000;
inline constexpr int kPasswordHashKeyBytes = 32; // at most
inline constexpr int kMaxPasswordHashSaltBytes = 64;
// False when checking a password against the hash would cost more than against one the panel writes (more
// rounds, a longer key or salt, an overlong text); true otherwise, for malformed text too (it matches nothing).
bool passwordHashWithinBounds(const QString& hash);

// The entry of a field; nullptr for a field of another type.
const IntKey* intKey(int AppSettings::*member);
const IntKey* intKey(const QString& key);
const BoolKey* boolKey(bool AppSettings::*member);
const StringKey* stringKey(QString AppSettings::*member);

// Restore defaults of one page: every key the page shows that restore defaults puts back takes its default.
void restoreDefaults(settingspageid::Page page, AppSettings& copy, const AppSettings& defaults);

} // namespace settingsschema
