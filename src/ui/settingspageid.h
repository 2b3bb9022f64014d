#pragma once

// The settings dialog's pages: the page table (settings/settingspagetable.h), the navigation, the pictures of the
// preview, the drawing kit's navigation glyphs and the settings schema's places name a page by these. The numbers are
// the order of the table (a navigation item is settingsids::nav of its page); the screen monitor's page has no entry in
// the navigation and shows only its title (its settings are a card of the protection page).
namespace settingspageid {

enum class Page : int {
    General = 0,
    Appearance = 1,
    About = 2,
    Icons = 3,
    Monitor = 4,
    Protect = 5,
    Backup = 6,
};

constexpr int kCount = 7;

// The page of a number, clamped into the table (the dialog's setPage takes any number).
constexpr Page pageAt(int index)
{
    return Page(index < 0 ? 0 : index >= kCount ? kCount - 1 : index);
}

} // namespace settingspageid
