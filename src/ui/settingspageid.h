#pragma once

// The settings dialog's pages by number: the navigation, the row tables, the action ids, the pictures of the
// preview and the drawing kit's scroll bar all name a page by these. The screen monitor's page is the card the
// protection page shows; it has no entry of its own in the navigation.
namespace settingspageid {

enum Page : int {
    General = 0,
    Appearance = 1,
    About = 2,
    Icons = 3,
    Monitor = 4,
    Protect = 5,
    Backup = 6,
};

constexpr int kCount = 7;

} // namespace settingspageid
