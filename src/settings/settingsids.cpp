#include "settings/settingsids.h"

namespace settingsids {

namespace {

// The index of the entry of `member` in a list of the schema, -1 when it has none.
template <typename Keys, typename Member> int indexOf(const Keys& keys, Member member)
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].member == member)
            return int(i);
    return -1;
}

Element keyElement(Kind kind, int index, int part)
{
    return index < 0 ? Element() : Element(kind, index, part);
}

// The entry an element of `kind` names in `keys`, null for another kind or a row out of the list.
template <typename Keys> auto entryOf(const Keys& keys, const Element& element, Kind kind) -> decltype(&keys[0])
{
    if (element.kind != kind || element.row < 0 || size_t(element.row) >= keys.size())
        return nullptr;
    return &keys[size_t(element.row)];
}

} // namespace

Element of(bool AppSettings::*member, int part)
{
    return keyElement(Kind::BoolKey, indexOf(settingsschema::boolKeys(), member), part);
}

Element of(int AppSettings::*member, int part)
{
    return keyElement(Kind::IntKey, indexOf(settingsschema::intKeys(), member), part);
}

Element of(QString AppSettings::*member, int part)
{
    return keyElement(Kind::StringKey, indexOf(settingsschema::stringKeys(), member), part);
}

const settingsschema::BoolKey* boolKeyOf(const Element& element)
{
    return entryOf(settingsschema::boolKeys(), element, Kind::BoolKey);
}

const settingsschema::IntKey* intKeyOf(const Element& element)
{
    return entryOf(settingsschema::intKeys(), element, Kind::IntKey);
}

const settingsschema::StringKey* stringKeyOf(const Element& element)
{
    return entryOf(settingsschema::stringKeys(), element, Kind::StringKey);
}

const settingsschema::Place* placeOf(const Element& element)
{
    if (const auto* key = boolKeyOf(element))
        return &key->place;
    if (const auto* key = intKeyOf(element))
        return &key->place;
    if (const auto* key = stringKeyOf(element))
        return &key->place;
    return nullptr;
}

} // namespace settingsids
