/*
 * Converts AppSettings to and from the settings file's JSON object and lists what a load would
 * change. Scalar fields go through the settingsschema tables, each pairing a key with a member
 * pointer, so the writer, reader and checker all pick up a field added there; button arrays,
 * layouts, the text map and the geometry are handled by hand. settingsFromJson fills the record
 * while settingsValuesChangedOnLoad reports the values that reading drops or alters, each key
 * being tested in the same way as the reader treats it; the password hash has extra rules so a
 * value that can't be read keeps protection on.
 */
#include "model/settingsfile.h"

#include "model/buttonlayout.h"
#include "ui/settingsschema.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

// Keys, defaults and rules of the record's fields.

namespace {

const char kGeometry[] = "geometry";

QJsonArray intArray(const QList<int>& list)
{
    QJsonArray a;
    for (int v : list)
        a.append(v);
    return a;
}

} // namespace

namespace settingsfile {

// Each table field is read through its member pointer and written under its key; QJsonObject keeps
// keys sorted, so the order of these loops does not show in the output.
QJsonObject settingsToJson(const AppSettings& s, const QSize& windowSize)
{
    QJsonObject o;
    for (const settingsschema::IntKey& f : settingsschema::intKeys())
        o.insert(QLatin1String(f.key), s.*f.member);
    for (const settingsschema::BoolKey& f : settingsschema::boolKeys())
        o.insert(QLatin1String(f.key), s.*f.member);
    for (const settingsschema::StringKey& f : settingsschema::stringKeys())
        o.insert(QLatin1String(f.key), s.*f.member);
    for (const settingsschema::IconListKey& f : settingsschema::iconListKeys()) {
        QJsonArray a;
        for (const QString& icon : s.*f.member)
            a.append(icon);
        o.insert(QLatin1String(f.key), a);
    }
    QJsonArray visible;
    for (bool v : s.btnVisible)
        visible.append(v);
    o.insert(QLatin1String(settingsschema::kBtnVisible), visible);
    o.insert(QLatin1String(settingsschema::kBtnLayoutTitle), intArray(s.btnLayoutTitle));
    o.insert(QLatin1String(settingsschema::kBtnLayoutBottom), intArray(s.btnLayoutBottom));
    QJsonObject map;
    for (auto it = s.obfuscateMap.cbegin(); it != s.obfuscateMap.cend(); ++it)
        map.insert(it.key(), it.value());
    o.insert(QLatin1String(settingsschema::kObfuscateMap), map);
    // QSize() is (-1, -1), so callers passing an empty size get [-1, -1] here.
    o.insert(QLatin1String(kGeometry), QJsonArray{windowSize.width(), windowSize.height()});
    return o;
}

QJsonObject protectionMembers(const AppSettings& settings)
{
    // Picks the protection keys out of the full object, so the values have exactly the written
    // form; inserting a key the full object lacks gives an undefined value, which QJsonObject
    // drops.
    const QJsonObject all = settingsToJson(settings, QSize());
    QJsonObject out;
    for (const char* key :
         {"protectPasswordHash", "uiLocked", "obfuscateEnabled", settingsschema::kObfuscateMap, "progUnlockEpoch"})
        out.insert(QLatin1String(key), all.value(QLatin1String(key)));
    return out;
}

QByteArray serializeSettings(const AppSettings& settings, const QSize& windowSize)
{
    return QJsonDocument(settingsToJson(settings, windowSize)).toJson(QJsonDocument::Indented);
}

} // namespace settingsfile

namespace {

// A protection hash as stored: present but not a text, or beyond what the panel writes, can't be read; it keeps
// the protection on instead of silently ending it.
bool unreadableHash(const QJsonValue& v)
{
    // Absent is not unreadable and any non-text is; a text counts only when it is neither the
    // marker nor within the hash bounds, so a stored marker stays readable.
    if (v.isUndefined())
        return false;
    if (!v.isString())
        return true;
    const QString text = v.toString();
    return text != QLatin1String(settingsschema::kUnreadablePasswordHash) &&
           !settingsschema::passwordHashWithinBounds(text);
}

// Texts are quoted and cut to 40 characters; numbers use 17 significant digits so the stored
// double appears in full.
QString shown(const QJsonValue& v)
{
    QString text;
    switch (v.type()) {
    case QJsonValue::Array:
        text = QStringLiteral("(array)");
        break;
    case QJsonValue::Object:
        text = QStringLiteral("(object)");
        break;
    case QJsonValue::Null:
        text = QStringLiteral("null");
        break;
    case QJsonValue::Bool:
        text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::String:
        text = QLatin1Char('"') + v.toString().left(40) + QLatin1Char('"');
        break;
    default:
        text = QString::number(v.toDouble(), 'g', 17);
    }
    return text;
}

// Of an array meant to hold `count` entries of one kind: true when some entry is not of that kind.
template <typename Pred> bool arrayHasForeign(const QJsonValue& v, Pred ok)
{
    // A non-array counts as foreign and an empty array has no foreign entry. Entries are tested in
    // order and the loop stops at the first failure, which the button-layout check below depends
    // on.
    if (!v.isArray())
        return true;
    for (const QJsonValue& e : v.toArray())
        if (!ok(e))
            return true;
    return false;
}

} // namespace

namespace settingsfile {

QStringList settingsValuesChangedOnLoad(const QJsonObject& o)
{
    QStringList out;
    auto note = [&](const char* key, const QJsonValue& v, const char* why) {
        out.append(QStringLiteral("%1 = %2 (%3)").arg(QLatin1String(key), shown(v), QLatin1String(why)));
    };
    const AppSettings defaults;
    for (const settingsschema::IntKey& f : settingsschema::intKeys()) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (v.isUndefined())
            continue;
        // The smallest qint64 is the fallback toInteger gives for anything not a whole number,
        // such as 2.5 or "3".
        constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        const qint64 n = v.toInteger(kNone);
        if (n == kNone)
            note(f.key, v, "not a whole number");
        else if (f.fromStored(v, defaults.*f.member) != n)
            note(f.key, v, "out of range");
    }
    for (const settingsschema::BoolKey& f : settingsschema::boolKeys()) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (!v.isUndefined() && !v.isBool())
            note(f.key, v, "not true or false");
    }
    for (const settingsschema::StringKey& f : settingsschema::stringKeys()) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (v.isUndefined())
            continue;
        // The password hash skips the text checks and uses unreadableHash, matching the loader's
        // special case.
        if (f.member == &AppSettings::protectPasswordHash) {
            if (unreadableHash(v))
                note(f.key, v, "unreadable password hash, protection kept");
        } else if (!v.isString()) {
            note(f.key, v, "not a text");
        } else if (f.bound(v.toString()) != v.toString()) {
            note(f.key, v, "too long");
        }
    }
    const QJsonValue legacy = o.value(QLatin1String(settingsschema::kLegacyPasswordHash));
    if (unreadableHash(legacy))
        note(settingsschema::kLegacyPasswordHash, legacy, "unreadable password hash, protection kept");
    for (const settingsschema::IconListKey& f : settingsschema::iconListKeys()) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (!v.isUndefined() && arrayHasForeign(v, [](const QJsonValue& e) { return e.isString(); }))
            note(f.key, v, "not a list of texts");
    }
    const QJsonValue visible = o.value(QLatin1String(settingsschema::kBtnVisible));
    if (!visible.isUndefined() && arrayHasForeign(visible, [](const QJsonValue& e) { return e.isBool(); }))
        note(settingsschema::kBtnVisible, visible, "not a list of true or false");
    for (const char* key : {settingsschema::kBtnLayoutTitle, settingsschema::kBtnLayoutBottom}) {
        const QJsonValue v = o.value(QLatin1String(key));
        QList<int> seen;
        // An entry fails when toInt gives -1 (not a whole number), when it is outside
        // 0..kButtonCount-1, or when it repeats; [0, 2, 2] fails at the second 2.
        const bool foreign = !v.isUndefined() && arrayHasForeign(v, [&seen](const QJsonValue& e) {
            const int id = e.toInt(-1);
            if (id < 0 || id >= AppSettings::kButtonCount || seen.contains(id))
                return false;
            seen.append(id);
            return true;
        });
        if (foreign)
            note(key, v, "not a list of button numbers");
    }
    const QJsonValue map = o.value(QLatin1String(settingsschema::kObfuscateMap));
    if (!map.isUndefined()) {
        // A non-object is foreign before its members are looked at; an object passes only when
        // every value is a text.
        bool foreign = !map.isObject();
        const QJsonObject m = map.toObject();
        for (auto it = m.constBegin(); !foreign && it != m.constEnd(); ++it)
            foreign = !it.value().isString();
        if (foreign)
            note(settingsschema::kObfuscateMap, map, "not a map of texts");
    }
    return out;
}

void settingsFromJson(const QJsonObject& o, AppSettings& s, QSize& savedSize)
{
    // Table fields are overwritten with the default when absent or mistyped, so they never keep
    // what `s` held before.
    const AppSettings defaults;
    for (const settingsschema::IntKey& f : settingsschema::intKeys())
        s.*f.member = f.fromStored(o.value(QLatin1String(f.key)), defaults.*f.member);
    for (const settingsschema::BoolKey& f : settingsschema::boolKeys())
        s.*f.member = o.value(QLatin1String(f.key)).toBool(defaults.*f.member);
    for (const settingsschema::StringKey& f : settingsschema::stringKeys()) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        // Defaults go through bound as well as stored texts.
        s.*f.member = f.bound(v.isString() ? v.toString() : defaults.*f.member);
    }
    // Older files kept the protection password under another name.
    const QJsonValue stored = o.value(QLatin1String("protectPasswordHash"));
    const QJsonValue legacy = o.value(QLatin1String(settingsschema::kLegacyPasswordHash));
    // An unreadable current hash wins; the legacy key is consulted only when the current hash came
    // out empty, giving the marker when unreadable and its text when that is non-empty.
    if (unreadableHash(stored))
        s.protectPasswordHash = QLatin1String(settingsschema::kUnreadablePasswordHash);
    else if (s.protectPasswordHash.isEmpty() && unreadableHash(legacy))
        s.protectPasswordHash = QLatin1String(settingsschema::kUnreadablePasswordHash);
    else if (s.protectPasswordHash.isEmpty() && !legacy.toString().isEmpty())
        s.protectPasswordHash = legacy.toString();

    const QJsonArray geometry = o.value(QLatin1String(kGeometry)).toArray();
    // Non-numeric entries become 0; any array not of exactly two entries leaves the caller's size
    // untouched.
    if (geometry.size() == 2)
        savedSize = QSize(geometry.at(0).toInt(0), geometry.at(1).toInt(0));

    const QJsonArray visible = o.value(QLatin1String(settingsschema::kBtnVisible)).toArray();
    // At most kButtonCount entries are read; those the array lacks keep their value in `s`, and
    // non-bool entries become true.
    for (int i = 0; i < std::min<int>(int(visible.size()), AppSettings::kButtonCount); ++i)
        s.btnVisible[size_t(i)] = visible.at(i).toBool(true);
    // Forced after the loop so no file can hide this button.
    s.btnVisible[settingsschema::kAlwaysVisibleButton] = true;

    for (const settingsschema::IconListKey& f : settingsschema::iconListKeys()) {
        const QJsonArray a = o.value(QLatin1String(f.key)).toArray();
        // A non-text entry becomes an empty text, and entries the array lacks keep their value.
        for (int i = 0; i < std::min<int>(int(a.size()), AppSettings::kButtonCount); ++i)
            (s.*f.member)[size_t(i)] = a.at(i).toString();
    }

    // Cleared first so keys absent from the file don't survive from the previous record; non-text
    // values become empty texts.
    s.obfuscateMap.clear();
    const QJsonObject map = o.value(QLatin1String(settingsschema::kObfuscateMap)).toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        s.obfuscateMap.insert(it.key(), it.value().toString());

    buttonlayout::readButtonLayout(o, QLatin1String(settingsschema::kBtnLayoutTitle), s.btnLayoutTitle);
    buttonlayout::readButtonLayout(o, QLatin1String(settingsschema::kBtnLayoutBottom), s.btnLayoutBottom);
    // Runs after both layouts are read, since it takes the two lists together.
    buttonlayout::normalizeButtonLayouts(s.btnLayoutTitle, s.btnLayoutBottom);
}

} // namespace settingsfile
