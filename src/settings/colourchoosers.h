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

// A colour chooser of the appearance page: its menu's title and the two settings it sets (the kind, a ColourKind
// as the file stores it, and the custom colour).
struct ColourChooser
{
    int id;
    const char* title;
    int AppSettings::*kind;
    int AppSettings::*custom;
};

// The kind a stored value names; a value out of range (a hand-edited file) is bounded into it.
inline ColourKind colourKindOf(int stored)
{
    return ColourKind(std::clamp(stored, int(ColourKind::FollowTheme), int(ColourKind::Custom)));
}

// The chooser of the action id, or null when the id is not one.
inline const ColourChooser* chooserFor(int id)
{
    static const ColourChooser table[] = {
        {settingsids::TitleBarColour, "标题栏颜色", &AppSettings::titleBarColor, &AppSettings::titleBarCustomRgb},
        {settingsids::BottomBarColour, "底部栏颜色", &AppSettings::bottomBarColor, &AppSettings::bottomBarCustomRgb},
        {settingsids::MidColour, "中间板块颜色", &AppSettings::midColor, &AppSettings::midCustomRgb},
        {settingsids::BorderColour, "边框颜色", &AppSettings::borderColor, &AppSettings::borderCustomRgb},
        {settingsids::TextColour, "文字颜色", &AppSettings::textColor, &AppSettings::textCustomRgb},
        {settingsids::DividerColour, "分界线颜色", &AppSettings::dividerColor, &AppSettings::dividerCustomRgb},
        {settingsids::HoverColour, "悬停高亮颜色", &AppSettings::hoverColor, &AppSettings::hoverCustomRgb},
    };
    for (const ColourChooser& chooser : table)
        if (chooser.id == id)
            return &chooser;
    return nullptr;
}

} // namespace colourchoosers
