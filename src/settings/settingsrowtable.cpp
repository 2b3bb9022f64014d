// Where the rows of a row-table page lie, what of them is clickable, and which editors sit over them.
#include "settings/settingsrowtable.h"

#include "settings/settingsids.h"
#include "settings/settingsrowpainter.h"
#include "settings/settingssliders.h"
#include "settings/sliderwidget.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/settingskit.h"

#include <QFontMetrics>

#include <algorithm>

// The slider set is built once from every slider the page may show, so the hover-colour row can
// appear later without creating a new slider.
SettingsRowTable::SettingsRowTable(SettingsPage& page, SettingsPageHost& host, settingspageid::Page which)
    : m_page(page), m_host(host), m_which(which),
      m_sliders(new SettingsSliders(&page, host, settingsrows::sliderKeys(which)))
{
}

// Returns null outside the last computed geometry; the pointer is good only until computeGeometry
// clears m_geometry.
const SettingsRowTable::RowGeometry* SettingsRowTable::cachedItemRect(int card, int row) const
{
    if (card < 0 || card >= m_geometry.size() || row < 0 || row >= m_geometry[card].rows.size())
        return nullptr;
    return &m_geometry[card].rows[row];
}

SliderWidget* SettingsRowTable::sliderForKey(int key) const
{
    return m_sliders->sliderForKey(key);
}

void SettingsRowTable::showCopy()
{
    m_sliders->reloadValues();
}

// Controls are placed right to left from the row's right edge with 12 px gaps, then reversed, so
// the result lines up with row.controls by index.
QList<QRect> SettingsRowTable::layoutRowControls(const SettingsRow& row, const QRect& rect, bool isInline)
{
    const QList<RowControl>& controls = row.controls;
    QList<QRect> placed;
    // Each control is 28 px tall and centred vertically in the row.
    const int t = rect.top() + (rect.bottom() - rect.top() - 27) / 2;
    int x = rect.right();
    for (int i = int(controls.size()) - 1; i >= 0; --i) {
        int w = controls[i].width;
        // The font chooser takes whatever the row has left. Example: for a row from 192 to 791
        // with a 156 px slider and a 100 px colour to its right, and a 60 px reserve, w is
        // 791-256-24-60-192 = 259.
        if (controls[i].kind == RowControl::FontChooser) {
            int before = 0;
            int count = 0;
            // What is already placed to its right.
            for (int j = i + 1; j < int(controls.size()); ++j) {
                ++count;
                if (controls[j].kind != RowControl::FontChooser)
                    before += controls[j].width;
            }
            // Inline, the chooser keeps clear of the card's title (drawn from 18 px in, bold), with a gap of
            // 16 px, rather than of a fixed 82 px: the default entry names a font, which needs the room.
            int reserve = 0;
            if (isInline)
                reserve = std::min(
                    82,
                    18 + QFontMetrics(settingskit::settingsFont13Bold()).horizontalAdvance(Lang::tr(row.title)) + 16);
            w = rect.right() - before - 12 * count - reserve - rect.left();
            // The chooser never shrinks below 120 px, even if it then runs into the title.
            w = std::max(w, 120);
        }
        placed.append(QRect(QPoint(x - w, t), QPoint(x - 1, t + 27)));
        x = x - w - 12;
    }
    std::reverse(placed.begin(), placed.end());
    // An inline path field starts at least 82 px in, to clear the card title, and keeps at least
    // 40 px, even if that moves its right edge.
    if (isInline && !controls.isEmpty() && controls.first().kind == RowControl::PathField &&
        placed.first().left() - rect.left() < 82) {
        QRect& field = placed.first();
        const int right = field.right();
        field.setLeft(rect.left() + 82);
        if (right - field.left() + 1 < 40)
            field.setRight(field.left() + 39);
    }
    return placed;
}

namespace {

// The height of a card: its own when all its rows are inline, else the sum of its stacked rows.
int cardHeight(const SettingsCard& card)
{
    // Every row must be inline for the card to use its own height; one stacked row makes the card
    // stack all of them.
    bool anyStacked = false;
    for (const SettingsRow& r : card.rows)
        anyStacked = anyStacked || !r.isInline;
    // 45 px is the header alone. Example: the window card with six toggles is 45 + 6 × 36 = 261.
    if (card.rows.isEmpty())
        return 45;
    if (!anyStacked)
        return card.height > 0 ? card.height : 46;
    int height = 45;
    for (const SettingsRow& r : card.rows)
        height += r.kind == SettingsRow::Controls ? 48 : 36;
    return height;
}

// A chosen landscape or portrait background shows its thumbnail in the 72 px left of its button: the controls to
// its left give that room (the opacity slider's value would lie under it).
void placeThumbnails(const SettingsRow& row, SettingsRowTable::RowGeometry& g, const AppSettings& copy)
{
    // A thumbnail appears only for a background button whose path is set; the controls to its left
    // move 72 px left to make room.
    for (int i = 0; i < row.controls.size() && i < g.controls.size(); ++i) {
        const RowControl& c = row.controls[i];
        const bool thumb =
            c.kind == RowControl::Button &&
            ((c.element == settingsids::of(&AppSettings::bgImagePath) && !copy.bgImagePath.isEmpty()) ||
             (c.element == settingsids::of(&AppSettings::bgImagePortrait) && !copy.bgImagePortrait.isEmpty()));
        if (!thumb)
            continue;
        for (int j = 0; j < i; ++j)
            g.controls[j].translate(-72, 0);
        const QRect& button = g.controls[i];
        // The 64×36 thumbnail sits 8 px clear of the button, centred on it vertically, and its 12
        // px clear badge sits in the thumbnail's top-right corner.
        g.thumb = QRect(button.left() - 72, button.center().y() - 18, 64, 36);
        g.badge = QRect(g.thumb.right() - 13, g.thumb.top() + 1, 12, 12);
    }
}

} // namespace

// Cards start at y 78 with 13 px between them. Rows span x 192 to width-41, inside the card
// rectangle that starts at 176. The returned y is the bottom of the content.
int SettingsRowTable::computeGeometry()
{
    m_geometry.clear();
    const int width = m_page.width();
    const int x1 = 192;
    const int x2 = width - 41;
    int y = 78;
    for (const SettingsCard& card : m_cards) {
        bool anyStacked = false;
        for (const SettingsRow& r : card.rows)
            anyStacked = anyStacked || !r.isInline;
        const int L = cardHeight(card);
        CardGeometry cg;
        cg.card = QRect(176, y, width - 200, L);
        // The first stacked row starts 42 px below the card top; rows are 46 or 34 px tall with a
        // 2 px gap, which matches cardHeight's 48 and 36.
        int offset = 42;
        for (const SettingsRow& r : card.rows) {
            const bool controls = r.kind == SettingsRow::Controls;
            RowGeometry rg;
            if (anyStacked) {
                rg.rect = QRect(QPoint(x1, y + offset), QPoint(x2, y + offset + (controls ? 46 : 34) - 1));
                offset += controls ? 48 : 36;
            } else {
                bool hasSlider = false;
                for (const RowControl& c : r.controls)
                    hasSlider = hasSlider || c.kind == RowControl::Slider;
                // An inline controls row with a slider moves down 3 px, but only in a card at
                // least 43 px tall.
                const int shift = controls && hasSlider && L >= 43 ? 3 : 0;
                rg.rect = QRect(QPoint(x1, y + shift), QPoint(x2, y + shift + L - 1));
            }
            if (controls) {
                rg.controls = layoutRowControls(r, rg.rect, r.isInline);
                // Thumbnails follow the host's current settings, the same copy buildRows used for
                // this layout.
                placeThumbnails(r, rg, m_host.settings());
            }
            cg.rows.append(rg);
        }
        m_geometry.append(cg);
        y += L + 13;
    }
    return y;
}

// Areas are appended in order, and an earlier area wins where areas overlap.
void SettingsRowTable::addRowAreas(const SettingsRow& row, const RowGeometry& g, QList<SettingsPage::Area>& areas) const
{
    const QRect& r = g.rect;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    switch (row.kind) {
    case SettingsRow::Toggle: {
        // The switch's hit box is 40×20, 13 px in from the right edge and centred vertically.
        const int t = y1 + (y2 - y1 - 19) / 2;
        areas.append({QRect(QPoint(x2 - 52, t), QPoint(x2 - 13, t + 19)), row.element});
        break;
    }
    case SettingsRow::Choice: {
        // Each half is trackWidth/2 wide, and its element carries the option index that
        // choiceLabel later strips.
        const int trackWidth = settingsrows::choiceTrackWidth(row.element);
        const int w = trackWidth / 2;
        const int left = x2 - trackWidth;
        const int top = row.isInline ? y1 + (y2 - y1 - 27) / 2 : y1 + 3;
        for (int option = 0; option < 2; ++option)
            areas.append({QRect(left + option * w, top, w, 28),
                          settingsids::Element(row.element.kind, row.element.row, option)});
        break;
    }
    case SettingsRow::DropDown:
        areas.append({QRect(QPoint(x2 - settingsrows::dropDownWidth(row.element), y1 + 2), QPoint(x2 - 1, y1 + 31)),
                      row.element});
        break;
    case SettingsRow::Hotkey:
        // The hotkey area runs from 130 px in to 120 px short of the right edge; editorPlaces puts
        // the editor widget in those last 120 px.
        areas.append({QRect(QPoint(x1 + 130, y1), QPoint(x2 - 120, y2)), row.element});
        break;
    case SettingsRow::Controls:
        addControlAreas(row, g, areas);
        break;
    default:
        break;
    }
}

void SettingsRowTable::addControlAreas(const SettingsRow& row, const RowGeometry& g,
                                       QList<SettingsPage::Area>& areas) const
{
    using settingsids::of;
    const AppSettings& copy = m_host.settings();
    // Sliders, path fields, title editors and font choosers get no area here; they are widgets
    // placed by editorPlaces.
    for (int i = 0; i < row.controls.size() && i < g.controls.size(); ++i) {
        const RowControl& c = row.controls[i];
        const QRect& cr = g.controls[i];
        if (c.kind == RowControl::Colour) {
            areas.append({cr, c.element});
        } else if (c.kind == RowControl::Button) {
            // A clear badge sits over its chooser and comes first, so it wins the hit test.
            if (c.element == of(&AppSettings::customLogoPath) && !copy.customLogoPath.isEmpty())
                areas.append({QRect(QPoint(cr.left() + 14, cr.top() - 7), QPoint(cr.left() + 35, cr.top() + 14)),
                              of(&AppSettings::customLogoPath, settingsids::kBadge)});
            else if (c.element == of(&AppSettings::bgImagePath) && !g.badge.isNull())
                areas.append({g.badge, of(&AppSettings::bgImagePath, settingsids::kBadge)});
            else if (c.element == of(&AppSettings::bgImagePortrait) && !g.badge.isNull())
                areas.append({g.badge, of(&AppSettings::bgImagePortrait, settingsids::kBadge)});
            areas.append({cr, c.element});
        } else if (c.kind == RowControl::InlineToggle) {
            // A labelled inline switch is also clickable on its label, which is measured after
            // translation plus 8 px.
            const int labelWidth =
                c.label.isEmpty()
                    ? 0
                    : QFontMetrics(settingskit::settingsFont13()).horizontalAdvance(Lang::tr(c.label)) + 8;
            // The 40×20 switch is centred in the control's rectangle, and the label area extends
            // it to the left.
            const QRect sw = QRect(cr.center().x() - 19, cr.center().y() - 9, 40, 20);
            areas.append({sw.adjusted(-labelWidth, 0, 0, 0), c.element});
        }
    }
}

int SettingsRowTable::layout(QList<SettingsPage::Area>& areas)
{
    // Cards are rebuilt from the current settings on every layout, which is what makes the
    // conditional rows and buttons follow them.
    m_cards = settingsrows::buildRows(m_which, m_host.settings());
    const int bottom = computeGeometry();
    for (int c = 0; c < m_cards.size(); ++c)
        for (int r = 0; r < m_cards[c].rows.size(); ++r)
            addRowAreas(m_cards[c].rows[r], m_geometry[c].rows[r], areas);
    return bottom;
}

void SettingsRowTable::paint(QPainter& p, const DialogPalette& pal) const
{
    // The painter reads the cards and geometry, so layout must run before painting.
    SettingsRowPainter(*this, p, pal).paintCards();
}

QList<SettingsPage::EditorPlace> SettingsRowTable::editorPlaces(const EditorFor& editorFor) const
{
    QList<SettingsPage::EditorPlace> places;
    for (int c = 0; c < m_cards.size() && c < m_geometry.size(); ++c) {
        for (int r = 0; r < m_cards[c].rows.size(); ++r) {
            const SettingsRow& row = m_cards[c].rows[r];
            const RowGeometry& g = m_geometry[c].rows[r];
            // The hotkey editor fills the row's last 120 px, 30 px tall from 2 px below the top;
            // editorFor receives -1 for a row-level editor.
            if (row.kind == SettingsRow::Hotkey) {
                if (QWidget* editor = editorFor(row, -1)) {
                    const int top = g.rect.top() + 2;
                    places.append(
                        {editor, QRect(QPoint(g.rect.right() - 120, top), QPoint(g.rect.right() - 1, top + 29))});
                }
                continue;
            }
            if (row.kind != SettingsRow::Controls)
                continue;
            for (int i = 0; i < row.controls.size() && i < g.controls.size(); ++i) {
                const RowControl& ctl = row.controls[i];
                // Slider widgets come from the shared slider set by table index; any other control
                // asks editorFor by its index, and a null widget is skipped.
                QWidget* widget = ctl.kind == RowControl::Slider
                                      ? m_sliders->sliderForKey(settingsrows::sliderIndex(ctl.element))
                                      : editorFor(row, i);
                if (widget)
                    places.append({widget, g.controls[i]});
            }
        }
    }
    return places;
}
