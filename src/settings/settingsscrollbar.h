#pragma once

#include <QScrollBar>

// The thin scroll bar of the settings dialog's pages, the vertical bar of its scroll area: drawn as the settings kit
// draws it (settingskit::paintScrollBar), its thumb as long and as placed as the kit's geometry makes it for the page
// on show, a press on the track taking the thumb there, and a turn of the wheel moving the page a step of 44 px per
// notch (a short turn of a fine wheel one step too). On a page that shows no bar it keeps its room, shows nothing and
// takes no press; the wheel still turns the page.
class SettingsScrollBar : public QScrollBar
{
public:
    static constexpr int kWheelStep = 44;
    // The bar's width: the kit's track.
    static constexpr int kWidth = 17;

    explicit SettingsScrollBar(QWidget* parent = nullptr);

    void setTrackShown(bool shown);
    bool trackShown() const { return m_shown; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_shown = true;
};
