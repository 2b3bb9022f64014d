#pragma once

#include "settings/settingsids.h"
#include "ui/appsettings.h"

#include <algorithm>

// What a colour setting of the appearance page shows, as its kind field stores it in the settings file: the
// theme's own colour, one of five presets, or the custom colour kept beside it.
enum class ColourKind : int {
    FollowTheme = 0,
    Graphite = 1,
    BusinessBlue = 2,
    DarkGreen = 3,
    Crimson = 4,
    PearlWhite = 5,
    Custom = 6,
};

namespace colourchoosers {

// A colour chooser of the settings pages: its menu's title and the two settings it sets (the kind, a ColourKind
// as the file stores it, and the custom colour).
struct ColourChooser
{
    const char* title;
    int AppSettings::*kind;
    int AppSettings::*custom;
};

// The kind a stored value names; a value out of range (a hand-edited file) is bounded into it.
inline ColourKind colourKindOf(int stored)
{
    return ColourKind(std::clamp(stored, int(ColourKind::FollowTheme), int(ColourKind::Custom)));
}

// The chooser of a colour key's element (its kind's or its custom colour's), or null for any other element.
inline const ColourChooser* chooserFor(const settingsids::Element& element)
{
    static const ColourChooser table[] = {
        {"标题栏颜色", &AppSettings::titleBarColor, &AppSettings::titleBarCustomRgb},
        {"底部栏颜色", &AppSettings::bottomBarColor, &AppSettings::bottomBarCustomRgb},
        {"中间板块颜色", &AppSettings::midColor, &AppSettings::midCustomRgb},
        {"边框颜色", &AppSettings::borderColor, &AppSettings::borderCustomRgb},
        {"文字颜色", &AppSettings::textColor, &AppSettings::textCustomRgb},
        {"分界线颜色", &AppSettings::dividerColor, &AppSettings::dividerCustomRgb},
        {"悬停高亮颜色", &AppSettings::hoverColor, &AppSettings::hoverCustomRgb},
    };
    const settingsschema::IntKey* key = settingsids::intKeyOf(element);
    if (!key)
        return nullptr;
    for (const ColourChooser& chooser : table)
        if (chooser.kind == key->member || chooser.custom == key->member)
            return &chooser;
    return nullptr;
}

} // namespace colourchoosers
