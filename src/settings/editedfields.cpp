/*
 * Reconciles three AppSettings records: `base`, the record the dialog started from; `edited`, the
 * dialog's copy; and `live`, the panel's record. It goes field by field through pointers to
 * members, drawn from the settings schema's int, bool, string and icon-list key lists plus three
 * button-layout fields. writeEditedFields copies into live only the fields where edited differs
 * from base, and skips those that ownedElsewhere names. followLiveFields pulls into edited the
 * fields where live differs from base, then makes base equal to live. Fields are compared only
 * with ==, so every field type needs that operator.
 */
#include "settings/editedfields.h"

#include "ui/settingsschema.h"

namespace {

template <typename T>
void take(const AppSettings& base, const AppSettings& edited, AppSettings& live, T AppSettings::*member)
{
    // Only operator== is required of T; a field left unchanged in the dialog keeps whatever value
    // live now has.
    if (!(edited.*member == base.*member))
        live.*member = edited.*member;
}

// Ownership is decided by comparing addresses inside one object, which works for members of any
// type. Member pointers of different types could not be compared with each other directly.
bool ownedElsewhere(const void* member, const AppSettings& s)
{
    return member == &s.uiLocked || member == &s.protectPasswordHash || member == &s.obfuscateEnabled ||
           member == &s.obfuscateMap || member == &s.lockBgPath || member == &s.progUnlockEpoch ||
           member == &s.backupLastAt;
}

template <typename T>
void follow(const AppSettings& base, AppSettings& edited, const AppSettings& live, T AppSettings::*member)
{
    if (!(live.*member == base.*member))
        edited.*member = live.*member;
}

} // namespace

namespace editedfields {

void followLiveFields(AppSettings& base, AppSettings& edited, const AppSettings& live)
{
    for (const settingsschema::IntKey& k : settingsschema::intKeys())
        follow(base, edited, live, k.member);
    for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
        follow(base, edited, live, k.member);
    for (const settingsschema::StringKey& k : settingsschema::stringKeys())
        follow(base, edited, live, k.member);
    for (const settingsschema::IconListKey& k : settingsschema::iconListKeys())
        follow(base, edited, live, k.member);
    follow(base, edited, live, &AppSettings::btnVisible);
    follow(base, edited, live, &AppSettings::btnLayoutTitle);
    follow(base, edited, live, &AppSettings::btnLayoutBottom);
    follow(base, edited, live, &AppSettings::obfuscateMap);
    // This must run last, because every follow above compares against the old base. Afterwards,
    // the next OK measures the dialog's edits against what the panel now holds.
    base = live;
}

void writeEditedFields(const AppSettings& base, const AppSettings& edited, AppSettings& live)
{
    // This default-made record serves only for addresses: &(probe.*k.member) turns each member
    // pointer into an address that ownedElsewhere can compare.
    const AppSettings probe;
    for (const settingsschema::IntKey& k : settingsschema::intKeys())
        if (!ownedElsewhere(&(probe.*k.member), probe))
            take(base, edited, live, k.member);
    for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
        if (!ownedElsewhere(&(probe.*k.member), probe))
            take(base, edited, live, k.member);
    for (const settingsschema::StringKey& k : settingsschema::stringKeys())
        if (!ownedElsewhere(&(probe.*k.member), probe))
            take(base, edited, live, k.member);
    // Icon-list keys are taken without the ownedElsewhere check.
    for (const settingsschema::IconListKey& k : settingsschema::iconListKeys())
        take(base, edited, live, k.member);
    take(base, edited, live, &AppSettings::btnVisible);
    take(base, edited, live, &AppSettings::btnLayoutTitle);
    take(base, edited, live, &AppSettings::btnLayoutBottom);
}

} // namespace editedfields
