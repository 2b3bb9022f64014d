#pragma once

#include "settings/settingspage.h"
#include "settings/settingsrows.h"
#include "ui/settingspageid.h"

#include <QList>
#include <QRect>

#include <functional>

class QPainter;
class QWidget;
class SettingsSliders;
class SliderWidget;
struct DialogPalette;

// The row-table cards (settingsrows.h) of a page that has them (general, appearance, protection): built from the
// copy, laid out from the content's top for the page's width, painted, hit-tested through the page's elements, with
// the sliders of their rows and the page's editors placed over them. A click on a row's control is the page's to run
// (settingspage.h runs what every setting's control does alike: switches, two-way choices and colours).
class SettingsRowTable
{
public:
    struct RowGeometry
    {
        QRect rect;
        QList<QRect> controls; // controls rows only, left to right, page coordinates
        // A chosen landscape or portrait background's thumbnail left of its chooser, and the clear badge at the
        // thumbnail's top right: where the badge is drawn is where it is hit. Null without a background.
        QRect thumb;
        QRect badge;
    };
    struct CardGeometry
    {
        QRect card;
        QList<RowGeometry> rows;
    };
    // The page's editor over a row (control -1) or over one of a controls row's controls; null for none.
    using EditorFor = std::function<QWidget*(const SettingsRow& row, int control)>;

    SettingsRowTable(SettingsPage& page, SettingsPageHost& host, settingspageid::Page which);

    // Builds the cards from the copy and lays them out from y 78 for the page's width, adding the elements of their
    // rows; returns where the next part of the page starts (78 without cards).
    int layout(QList<SettingsPage::Area>& areas);
    void paint(QPainter& p, const DialogPalette& pal) const;
    // The places of the sliders of the rows and of the editors the page has over its rows, in the order of the rows
    // (the page shows them where they show whole: SettingsPage::putEditors).
    QList<SettingsPage::EditorPlace> editorPlaces(const EditorFor& editorFor) const;
    // The sliders show the copy.
    void showCopy();

    SliderWidget* sliderForKey(int key) const;
    const QList<SettingsCard>& cards() const { return m_cards; }
    const QList<CardGeometry>& geometry() const { return m_geometry; }
    const RowGeometry* cachedItemRect(int card, int row) const;
    const SettingsPage& page() const { return m_page; }
    const SettingsPageHost& host() const { return m_host; }

    // Controls of a controls row placed right to left inside `row`, returned left to right.
    static QList<QRect> layoutRowControls(const SettingsRow& row, const QRect& rect, bool isInline);

private:
    int computeGeometry();
    void addRowAreas(const SettingsRow& row, const RowGeometry& geometry, QList<SettingsPage::Area>& areas) const;
    void addControlAreas(const SettingsRow& row, const RowGeometry& geometry, QList<SettingsPage::Area>& areas) const;

    SettingsPage& m_page;
    SettingsPageHost& m_host;
    settingspageid::Page m_which;
    QList<SettingsCard> m_cards;
    QList<CardGeometry> m_geometry;
    SettingsSliders* m_sliders = nullptr;
};
