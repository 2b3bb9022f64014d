#pragma once

#include "settings/colourchoosers.h"
#include "settings/settingsids.h"
#include "ui/appsettings.h"

#include <QList>
#include <QString>

// The row table of the settings pages general, appearance and protection (its screen-monitor
// card): cards of rows, each row a setting with its control. A row or control names the key it edits by its element
// (settingsids.h), and takes its kind from the control the settings schema gives that key: a switch, a two-way
// choice, a menu, a slider, a colour. Texts are Chinese and pass Lang::tr where they are painted or measured.

struct RowControl
{
    enum Kind { Slider = 0, Colour = 1, Button = 2, InlineToggle = 3, TitleEditor = 4, PathField = 5, FontChooser = 6 };
    QString label;
    int kind = Slider;
    // The key it edits (a picture's or a folder's part), the key whose path a path field shows, or the action of a
    // button that edits none.
    settingsids::Element element;
    int width = 0; // px (the font chooser's width is computed by the layout)

    bool operator==(const RowControl&) const = default;
};

struct SettingsRow
{
    // A drop-down row is a button at the row's right end: a key's menu, or an action's button (the data card's).
    enum Kind { Toggle = 0, Choice = 1, DropDown = 2, Hotkey = 5, Controls = 8 };
    QString title;
    QString description;
    int kind = Toggle;
    settingsids::Element element; // the key of kinds 0..5, or a drop-down's action
    QList<RowControl> controls;   // kind 8
    bool isInline = false;        // on the card's header line

    bool operator==(const SettingsRow&) const = default;
};

struct SettingsCard
{
    QString title;
    QString description;
    QList<SettingsRow> rows;
    int glyph = 0;   // header glyph (paintGlyph)
    int height = 46; // when every row is inline; 0 or less means 46

    bool operator==(const SettingsCard&) const = default;
};

namespace settingsrows {

// The cards of a page; pages other than the general, appearance and protection pages have none. The copy decides
// two conditional parts: the hover-colour row (only while hoverMode is 0) and the lock background's "恢复默认"
// button (only while lockBgPath is set).
QList<SettingsCard> buildRows(settingspageid::Page page, const AppSettings& copy);
// The sliders the cards of a page may show (the conditional rows included), by their index in the slider table.
QList<int> sliderKeys(settingspageid::Page page);
// The index in the slider table of a slider control's key, -1 for any other element.
int sliderIndex(const settingsids::Element& key);

// Whether the switch of a key is on.
bool switchValue(const settingsids::Element& key, const AppSettings& s);

// The two option labels of a key's two-way choice (empty for a key without one) and which one is selected.
QString choiceLabel(const settingsids::Element& key, int option);
int choiceSelected(const settingsids::Element& key, const AppSettings& s);
// Width of a choice's segmented control: 218 for the hover mode, else 200, wider when a translated label needs
// more (each half holds its label with 8 px on either side).
int choiceTrackWidth(const settingsids::Element& key);

// The names of the current value of a menu, clamped into range first.
QString revealMethodName(int method);    // 0..4
QString monitorTriggerName(int trigger); // 0..2
// What a drop-down row's button says: the name of its key's value, or its action's text.
QString dropDownText(const settingsids::Element& element, const AppSettings& s);
// Width of a drop-down's button: 120, wider when a translated choice needs more (10 px either side).
int dropDownWidth(const settingsids::Element& element);

// The name of a colour kind ("跟随主题" … "自定义颜色"), and of what a colour key holds, bounded into the kinds.
QString colourKindName(ColourKind kind);
QString colourText(const settingsids::Element& colour, const AppSettings& s);

} // namespace settingsrows
