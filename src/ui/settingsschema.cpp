/*
 * Describes every persisted AppSettings field in five constant tables, one per value kind: its
 * stored key, a pointer to the member, a rule that bounds loaded or edited values, and, for most,
 * a place (page, card, control, whether restore defaults resets it, and whether an edit shows live
 * or waits for OK). The lookups scan these tables linearly by member pointer or key name and
 * return null when nothing matches. restoreDefaults walks all five tables and copies, from a
 * defaults object, each field whose place is restored on the given page. The bound and fromStored
 * members turn stored JSON or edited text into values within each key's range.
 */
#include "ui/settingsschema.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace settingsschema {

namespace {

using S = AppSettings;
using settingspageid::Page;
using C = Control;

// Named values for Place's restored and live fields, so each table row reads as words rather than
// bare booleans.
constexpr bool kRestored = true; // restore defaults puts the key back
constexpr bool kKept = false;    // restore defaults leaves it
// Passed as the live argument of on(); a row that gives no live argument gets true, so its edits
// show on the panel at once.
constexpr bool kAtOk = false;    // an edit waits for OK instead of showing on the panel at once

// A key shown on a page of the settings dialog.
constexpr Place on(Page page, int card, Control control, bool restored, bool live = true)
{
    // The braces fill Place in its member order (page, card, control, restored, live), so that
    // order has to match Place's declaration.
    return {page, card, control, restored, live};
}

// The cards of the pages, counted from the top. The general page:
constexpr int kLanguageCard = 0, kWindowCard = 1, kRevealCard = 2, kStartCard = 3, kInteractionCard = 4, kLockCard = 5;
// The appearance page:
constexpr int kTitleCard = 0, kLogoCard = 1, kIconSizeCard = 2, kLookCard = 3, kDividerCard = 4, kTitleBarCard = 5,
              kBottomBarCard = 6, kMiddleCard = 7, kBackgroundCard = 8, kPortraitBackgroundCard = 9, kTextCard = 10,
              kBorderCard = 11, kButtonsCard = 12;
// The protection page, the backup page and the help page:
constexpr int kMonitorCard = 0, kPasswordCard = 1, kRulesCard = 2;
// The backup page has one card. kUpdateCard is used by the About page's update channel row, not by
// the backup page.
constexpr int kAutoBackupCard = 0;
constexpr int kUpdateCard = 1;

// Each row is key, member, rule, min, max and an optional place. The Colour and Flag rules ignore
// min and max in bound(): a colour is masked to 24 bits and a flag becomes 0 or 1. Enum and Clamp
// rows are clamped to [min, max], so a stored iconSize of 120 loads as 96. progUnlockEpoch has no
// place, so no page shows it and its rule keeps the whole int range.
const IntKey kIntKeys[] = {
    {"iconSize", &S::iconSize, Rule::Clamp, 32, 96, on(Page::Appearance, kIconSizeCard, C::Slider, kRestored)},
    {"iconSizePortrait", &S::iconSizePortrait, Rule::Clamp, 32, 60,
     on(Page::Appearance, kIconSizeCard, C::Slider, kRestored)},
    {"cornerRadius", &S::cornerRadius, Rule::Clamp, 0, 24, on(Page::Appearance, kLookCard, C::Slider, kRestored)},
    {"opacity", &S::opacity, Rule::Clamp, 0, 100, on(Page::Appearance, kLookCard, C::Slider, kRestored)},
    {"language", &S::language, Rule::Flag, 0, 1, on(Page::General, kLanguageCard, C::Choice, kKept, kAtOk)},
    {"snapRevealPx", &S::snapRevealPx, Rule::Clamp, 0, 24, on(Page::General, kRevealCard, C::Slider, kRestored)},
    {"revealMethod", &S::revealMethod, Rule::Enum, 0, 4, on(Page::General, kRevealCard, C::Menu, kRestored, kAtOk)},
    {"updateChannel", &S::updateChannel, Rule::Flag, 0, 1, on(Page::About, kUpdateCard, C::Choice, kKept, kAtOk)},
    {"titleBarColor", &S::titleBarColor, Rule::Enum, 0, 6, on(Page::Appearance, kTitleBarCard, C::Colour, kRestored)},
    {"titleBarCustomRgb", &S::titleBarCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kTitleBarCard, C::CustomColour, kRestored)},
    {"titleBarOpacity", &S::titleBarOpacity, Rule::Clamp, 0, 100,
     on(Page::Appearance, kTitleBarCard, C::Slider, kRestored)},
    {"bottomBarColor", &S::bottomBarColor, Rule::Enum, 0, 6,
     on(Page::Appearance, kBottomBarCard, C::Colour, kRestored)},
    {"bottomBarCustomRgb", &S::bottomBarCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kBottomBarCard, C::CustomColour, kRestored)},
    {"bottomBarOpacity", &S::bottomBarOpacity, Rule::Clamp, 0, 100,
     on(Page::Appearance, kBottomBarCard, C::Slider, kRestored)},
    {"midColor", &S::midColor, Rule::Enum, 0, 6, on(Page::Appearance, kMiddleCard, C::Colour, kRestored)},
    {"midCustomRgb", &S::midCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kMiddleCard, C::CustomColour, kRestored)},
    {"midOpacity", &S::midOpacity, Rule::Clamp, 0, 100, on(Page::Appearance, kMiddleCard, C::Slider, kRestored)},
    {"bgImageOpacity", &S::bgImageOpacity, Rule::Clamp, 0, 100,
     on(Page::Appearance, kBackgroundCard, C::Slider, kKept)},
    {"bgImageOpacityPortrait", &S::bgImageOpacityPortrait, Rule::Clamp, 0, 100,
     on(Page::Appearance, kPortraitBackgroundCard, C::Slider, kKept)},
    {"borderColor", &S::borderColor, Rule::Enum, 0, 6, on(Page::Appearance, kBorderCard, C::Colour, kRestored)},
    {"borderCustomRgb", &S::borderCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kBorderCard, C::CustomColour, kRestored)},
    {"borderOpacity", &S::borderOpacity, Rule::Clamp, 0, 100, on(Page::Appearance, kBorderCard, C::Slider, kRestored)},
    {"textColor", &S::textColor, Rule::Enum, 0, 6, on(Page::Appearance, kTextCard, C::Colour, kRestored)},
    {"textCustomRgb", &S::textCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kTextCard, C::CustomColour, kRestored)},
    {"textOpacity", &S::textOpacity, Rule::Clamp, 0, 100, on(Page::Appearance, kTextCard, C::Slider, kRestored)},
    {"dividerColor", &S::dividerColor, Rule::Enum, 0, 6, on(Page::Appearance, kDividerCard, C::Colour, kRestored)},
    {"dividerCustomRgb", &S::dividerCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::Appearance, kDividerCard, C::CustomColour, kRestored)},
    {"dividerWidth", &S::dividerWidth, Rule::Clamp, 0, 4, on(Page::Appearance, kDividerCard, C::Slider, kRestored)},
    {"dividerOpacity", &S::dividerOpacity, Rule::Clamp, 0, 100,
     on(Page::Appearance, kDividerCard, C::Slider, kRestored)},
    {"hoverMode", &S::hoverMode, Rule::Flag, 0, 1, on(Page::General, kInteractionCard, C::Choice, kRestored)},
    {"hoverColor", &S::hoverColor, Rule::Enum, 0, 6, on(Page::General, kInteractionCard, C::Colour, kRestored)},
    {"hoverCustomRgb", &S::hoverCustomRgb, Rule::Colour, 0, 0xFFFFFF,
     on(Page::General, kInteractionCard, C::CustomColour, kRestored)},
    {"hoverOpacity", &S::hoverOpacity, Rule::Clamp, 0, 100, on(Page::General, kInteractionCard, C::Slider, kRestored)},
    {"monitorMaxMB", &S::monitorMaxMB, Rule::Clamp, 10, 512, on(Page::Protect, kMonitorCard, C::Slider, kKept, kAtOk)},
    {"monitorIdleSec", &S::monitorIdleSec, Rule::Clamp, 10, 600,
     on(Page::Protect, kMonitorCard, C::Slider, kKept, kAtOk)},
    {"monitorTrigger", &S::monitorTrigger, Rule::Enum, 0, 2, on(Page::Protect, kMonitorCard, C::Menu, kKept, kAtOk)},
    {"monitorFormat", &S::monitorFormat, Rule::Flag, 0, 1, on(Page::Protect, kMonitorCard, C::Choice, kKept)},
    {"monitorFps", &S::monitorFps, Rule::Clamp, 2, 60, on(Page::Protect, kMonitorCard, C::Slider, kKept, kAtOk)},
    {"progUnlockEpoch", &S::progUnlockEpoch, Rule::Unbounded, std::numeric_limits<int>::min(),
     std::numeric_limits<int>::max()},
    // A stored 0 or less means "every day".
    {"backupIntervalDays", &S::backupIntervalDays, Rule::Clamp, 1, 30,
     on(Page::Backup, kAutoBackupCard, C::Menu, kKept, kAtOk)},
    {"backupRetain", &S::backupRetain, Rule::Clamp, 10, 100, on(Page::Backup, kAutoBackupCard, C::Menu, kKept, kAtOk)},
};

const BoolKey kBoolKeys[] = {
    {"startPinned", &S::startPinned, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kRestored)},
    {"rememberGeometry", &S::rememberGeometry, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kKept)},
    {"closeToTray", &S::closeToTray, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kRestored)},
    {"minimizeToTray", &S::minimizeToTray, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kRestored)},
    {"autoStart", &S::autoStart, Rule::Plain, on(Page::General, kStartCard, C::Switch, kKept)},
    {"showItemNames", &S::showItemNames, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kRestored)},
    {"darkTheme", &S::darkTheme, Rule::Plain, on(Page::General, kLanguageCard, C::Choice, kRestored)},
    {"horizontalGroups", &S::horizontalGroups, Rule::Plain, on(Page::General, kInteractionCard, C::Choice, kRestored)},
    {"singleClickOpen", &S::singleClickOpen, Rule::Plain, on(Page::General, kInteractionCard, C::Choice, kRestored)},
    {"edgeSnap", &S::edgeSnap, Rule::Plain, on(Page::General, kRevealCard, C::Switch, kRestored)},
    {"autoClassify", &S::autoClassify, Rule::Plain, on(Page::General, kStartCard, C::Switch, kRestored)},
    {"clickThroughAtZero", &S::clickThroughAtZero, Rule::Plain, on(Page::General, kWindowCard, C::Switch, kRestored)},
    {"showTitle", &S::showTitle, Rule::Plain, on(Page::Appearance, kTitleCard, C::Switch, kRestored)},
    {"showLogo", &S::showLogo, Rule::Plain, on(Page::Appearance, kLogoCard, C::Switch, kRestored)},
    {"showNewGroupBtn", &S::showNewGroupBtn, Rule::Plain, on(Page::General, kInteractionCard, C::Switch, kRestored)},
    {"uiLocked", &S::uiLocked},
    {"obfuscateEnabled", &S::obfuscateEnabled},
    {"backupAuto", &S::backupAuto, Rule::Plain, on(Page::Backup, kAutoBackupCard, C::Switch, kKept)},
};

// A maxLength of -1 means no limit, because StringKey::bound only truncates when maxLength is zero
// or more. customTitle is the only row with Truncate, and it is cut to 24 QString units.
const StringKey kStringKeys[] = {
    {"summonHotkey", &S::summonHotkey, Rule::Plain, -1, on(Page::General, kRevealCard, C::Hotkey, kRestored, kAtOk)},
    {"skippedVersion", &S::skippedVersion},
    {"customTitle", &S::customTitle, Rule::Truncate, 24, on(Page::Appearance, kTitleCard, C::Text, kKept)},
    {"customLogoPath", &S::customLogoPath, Rule::Plain, -1, on(Page::Appearance, kLogoCard, C::Picture, kKept)},
    {"appIconPath", &S::appIconPath},
    {"bgImagePath", &S::bgImagePath, Rule::Plain, -1, on(Page::Appearance, kBackgroundCard, C::Picture, kKept)},
    {"bgImagePortrait", &S::bgImagePortrait, Rule::Plain, -1,
     on(Page::Appearance, kPortraitBackgroundCard, C::Picture, kKept)},
    {"fontFamily", &S::fontFamily, Rule::Plain, -1, on(Page::Appearance, kTextCard, C::Font, kKept)},
    {"lockBgPath", &S::lockBgPath, Rule::Plain, -1, on(Page::General, kLockCard, C::Picture, kKept, kAtOk)},
    {"monitorDir", &S::monitorDir, Rule::Plain, -1, on(Page::Protect, kMonitorCard, C::Folder, kKept, kAtOk)},
    {"protectPasswordHash", &S::protectPasswordHash, Rule::Plain, -1,
     on(Page::Protect, kPasswordCard, C::Password, kKept, kAtOk)},
    {"backupDir", &S::backupDir, Rule::Plain, -1, on(Page::Backup, kAutoBackupCard, C::Folder, kKept, kAtOk)},
    {"backupLastAt", &S::backupLastAt},
};

// The four per-button image lists are all marked kKept, so restoring the appearance page's
// defaults leaves every uploaded button image in place.
const IconListKey kIconListKeys[] = {
    {"btnIcons", &S::btnIcons, Rule::ButtonArray, on(Page::Appearance, kButtonsCard, C::ButtonImages, kKept)},
    {"btnIconsHover", &S::btnIconsHover, Rule::ButtonArray, on(Page::Appearance, kButtonsCard, C::ButtonImages, kKept)},
    {"btnIconsActive", &S::btnIconsActive, Rule::ButtonArray,
     on(Page::Appearance, kButtonsCard, C::ButtonImages, kKept)},
    {"btnIconsNight", &S::btnIconsNight, Rule::ButtonArray, on(Page::Appearance, kButtonsCard, C::ButtonImages, kKept)},
};

// Copies a single member from defaults. It lets each kOtherKeys row hold a plain function for a
// field whose type fits none of the typed tables, instead of a member pointer.
template <auto member> void restoreField(AppSettings& copy, const AppSettings& defaults)
{
    copy.*member = defaults.*member;
}

// Rows named by key constants rather than literals. Each row restores its field through the
// matching restoreField instance.
const OtherKey kOtherKeys[] = {
    {kBtnVisible, Rule::ButtonArray, restoreField<&S::btnVisible>,
     on(Page::Appearance, kButtonsCard, C::ButtonShown, kRestored)},
    // Changed by dragging a button on the panel; restore defaults puts the bars back as they came.
    {kBtnLayoutTitle, Rule::ButtonLayout, restoreField<&S::btnLayoutTitle>,
     on(Page::Appearance, kButtonsCard, C::None, kRestored)},
    {kBtnLayoutBottom, Rule::ButtonLayout, restoreField<&S::btnLayoutBottom>,
     on(Page::Appearance, kButtonsCard, C::None, kRestored)},
    {kObfuscateMap, Rule::StringMap, restoreField<&S::obfuscateMap>,
     on(Page::Protect, kRulesCard, C::Rules, kKept, kAtOk)},
};

// Whether restore defaults of `page` puts back a key placed at `place`.
bool restoredOn(const Place& place, settingspageid::Page page)
{
    // Both conditions must hold. A kept key on the requested page is left alone, and so is a
    // restored key placed on another page.
    return place.restored && place.page == page;
}

} // namespace

// Worked cases: as a colour, 0x1FF0000 becomes 0xFF0000. As a flag, -3 becomes 0 and 7 becomes 1.
// With Clamp, an opacity of 150 becomes 100.
int IntKey::bound(qint64 v) const
{
    switch (rule) {
    case Rule::Colour:
        return int(v & 0xFFFFFF);
    case Rule::Flag:
        return v > 0 ? 1 : 0;
    case Rule::Unbounded:
        // Clamps to the int range in 64 bits before narrowing, so the cast cannot wrap a large
        // value into a negative one.
        return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    default:
        return int(std::clamp<qint64>(v, min, max));
    }
}

// Reads a stored JSON value for this key. Anything missing or not a whole number gives the
// caller's fallback; everything else goes through bound().
int IntKey::fromStored(const QJsonValue& value, int fallback) const
{
    // toInteger gives the fallback for anything but a whole number within 64 bits.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    // kNone is the sentinel for "not an integer". A stored value exactly equal to the qint64
    // minimum is therefore taken as absent as well.
    const qint64 v = value.toInteger(kNone);
    if (v == kNone)
        return fallback;
    // A stored epoch beyond int is damage, not a far future: keep the default.
    if (rule == Rule::Unbounded && (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
        return fallback;
    // Out-of-range numbers are bounded here rather than rejected. For example, a stored
    // monitorIdleSec of 5 loads as 10.
    return bound(v);
}

// Only Truncate rows with a non-negative limit are shortened. Every other rule returns the text
// unchanged.
QString StringKey::bound(QString text) const
{
    if (rule == Rule::Truncate && maxLength >= 0 && text.size() > maxLength)
        text.truncate(maxLength);
    return text;
}

// Accepts any text up to 512 characters unless it has the form "pbkdf2$iterations$salt$key" with
// too many iterations or an over-long salt or key. Salt and key are measured at two characters per
// byte.
bool passwordHashWithinBounds(const QString& hash)
{
    // Text that is no hash at all matches no password and costs nothing to refuse; only what would make a check
    // dearer than one the panel writes is out of bounds.
    if (hash.size() > 512)
        return false;
    // KeepEmptyParts keeps the field positions fixed, so "pbkdf2$$ab$cd" still counts as four
    // parts with an empty iteration field.
    const QStringList parts = hash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2"))
        return true;
    bool ok = false;
    // An iteration count that does not parse leaves ok false and passes this check; only a parsed
    // count above the limit is refused.
    const qint64 iterations = parts[1].toLongLong(&ok, 10);
    if (ok && iterations > kMaxPasswordHashIterations)
        return false;
    // For example, with a 16-byte salt limit, a salt field of 33 characters makes the hash out of
    // bounds.
    return parts[2].size() <= 2 * kMaxPasswordHashSaltBytes && parts[3].size() <= 2 * kPasswordHashKeyBytes;
}

// Each accessor returns a span over its static table. The span's size is fixed when the program is
// built, and it stays valid for the program's whole run.
std::span<const IntKey> intKeys()
{
    return kIntKeys;
}

std::span<const BoolKey> boolKeys()
{
    return kBoolKeys;
}

std::span<const StringKey> stringKeys()
{
    return kStringKeys;
}

std::span<const IconListKey> iconListKeys()
{
    return kIconListKeys;
}

std::span<const OtherKey> otherKeys()
{
    return kOtherKeys;
}

// Compares member pointers, so only a field listed in kIntKeys is found; any other int member of
// AppSettings gives nullptr.
const IntKey* intKey(int AppSettings::*member)
{
    for (const IntKey& k : kIntKeys)
        if (k.member == member)
            return &k;
    return nullptr;
}

// Matches the stored key name exactly and case-sensitively against each row's Latin-1 literal.
const IntKey* intKey(const QString& key)
{
    for (const IntKey& k : kIntKeys)
        if (key == QLatin1String(k.key))
            return &k;
    return nullptr;
}

// Same linear scan as intKey, over the boolean table.
const BoolKey* boolKey(bool AppSettings::*member)
{
    for (const BoolKey& k : kBoolKeys)
        if (k.member == member)
            return &k;
    return nullptr;
}

// Same linear scan as intKey, over the string table.
const StringKey* stringKey(QString AppSettings::*member)
{
    for (const StringKey& k : kStringKeys)
        if (k.member == member)
            return &k;
    return nullptr;
}

// Resets, in `copy`, only the fields that are restored on `page`, and leaves every other field as
// it was. For example, resetting the appearance page puts iconSize and showTitle back but keeps
// bgImageOpacity, customTitle and the button images. Resetting the general page restores darkTheme
// but keeps language. The fields are independent, so the order of the five loops does not change
// the result.
void restoreDefaults(settingspageid::Page page, AppSettings& copy, const AppSettings& defaults)
{
    for (const IntKey& k : kIntKeys)
        if (restoredOn(k.place, page))
            copy.*k.member = defaults.*k.member;
    for (const BoolKey& k : kBoolKeys)
        if (restoredOn(k.place, page))
            copy.*k.member = defaults.*k.member;
    for (const StringKey& k : kStringKeys)
        if (restoredOn(k.place, page))
            copy.*k.member = defaults.*k.member;
    for (const IconListKey& k : kIconListKeys)
        if (restoredOn(k.place, page))
            copy.*k.member = defaults.*k.member;
    // Other keys have no uniform member type, so each row's own restore function does the copy.
    for (const OtherKey& k : kOtherKeys)
        if (restoredOn(k.place, page))
            k.restore(copy, defaults);
}

} // namespace settingsschema
