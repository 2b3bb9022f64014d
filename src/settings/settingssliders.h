#pragma once

#include "ui/appsettings.h"

#include <QList>
#include <QObject>

#include <array>

class QWidget;
class SettingsPageHost;
class SliderWidget;

// The eighteen sliders of the settings pages: which field each edits and its unit. The range of each and whether
// a move is applied to the panel at once are the field's in the settings schema.
struct SliderSpec
{
    int index;
    int AppSettings::*member;
    int kind; // SliderWidget::Kind

    const char* key() const;
    int minimum() const;
    int maximum() const;
    bool live() const;
};

namespace settingssliders {

const SliderSpec* sliderSpec(int index);

} // namespace settingssliders

// The slider widgets of one settings page, one per index it shows (0..17), created hidden on the page. A move edits
// the copy through the page's host, previewed when the slider is live (the recorder's MB, seconds and fps are kept
// for OK), and repaints the page.
class SettingsSliders : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 18;

    SettingsSliders(QWidget* page, SettingsPageHost& host, const QList<int>& keys);

    // The slider of an index; nullptr for an index this page has none of.
    SliderWidget* sliderForKey(int key) const;
    // Sets every slider from the copy without signalling (after the copy was replaced).
    void reloadValues();

private:
    SettingsPageHost& m_host;
    std::array<SliderWidget*, kCount> m_sliders{};
};
