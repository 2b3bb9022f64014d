#include "settings/settingsscrollbar.h"

#include "ui/settingskit.h"

#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// The band of the dialog above its page area: the kit's geometry is in window coordinates, the bar's own start there.
constexpr int kPageAreaTop = 58;

// The kit's scroll bar in the bar's own coordinates. The bar is as tall as the page area, its page step that height
// and its range what the page's content has beyond it, so the content is range + page step + the band above.
ScrollBarGeometry geometryOf(const QStyleOptionSlider& bar)
{
    const int areaHeight = bar.rect.height();
    const int content = bar.maximum - bar.minimum + bar.pageStep + kPageAreaTop;
    ScrollBarGeometry g = settingskit::scrollBarGeometry(true, SettingsScrollBar::kWidth + 3, areaHeight + 120, content,
                                                         bar.sliderPosition - bar.minimum);
    g.track.translate(0, -kPageAreaTop);
    g.thumb.translate(0, -kPageAreaTop);
    return g;
}

class ThinScrollBarStyle : public QProxyStyle
{
public:
    explicit ThinScrollBarStyle(const SettingsScrollBar& bar) : m_bar(bar) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return SettingsScrollBar::kWidth;
        if (metric == PM_ScrollBarSliderMin)
            return 28;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // A press on the track takes the thumb there, centred on the pointer; the bar has no menu of its own.
        if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
            return 1;
        if (hint == SH_ScrollBar_ContextMenu)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const ScrollBarGeometry g = geometryOf(*bar);
        if (g.isEmpty() || !m_bar.trackShown())
            return {};
        switch (sub) {
        case SC_ScrollBarGroove:
            return g.track;
        case SC_ScrollBarSlider:
            return g.thumb;
        case SC_ScrollBarSubPage:
            return QRect(QPoint(g.track.left(), g.track.top()), QPoint(g.track.right(), g.thumb.top() - 1));
        case SC_ScrollBarAddPage:
            return QRect(QPoint(g.track.left(), g.thumb.bottom() + 1), g.track.bottomRight());
        default:
            return {}; // no arrows
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        if (!m_bar.trackShown())
            return;
        const bool dragging = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
        settingskit::paintScrollBar(*painter, geometryOf(*bar), dragging, settingskit::dialogRoles());
    }

private:
    const SettingsScrollBar& m_bar;
};

} // namespace

SettingsScrollBar::SettingsScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    auto* style = new ThinScrollBarStyle(*this);
    style->setParent(this);
    setStyle(style);
    setContextMenuPolicy(Qt::NoContextMenu);
    setSingleStep(kWheelStep);
}

void SettingsScrollBar::setTrackShown(bool shown)
{
    m_shown = shown;
    update();
}

void SettingsScrollBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int d = event->angleDelta().y();
    if (d == 0 || maximum() <= minimum())
        return;
    const int sign = d > 0 ? 1 : -1;
    const int steps = std::abs(d) < 240 ? sign : sign * (std::abs(d) / 120);
    setValue(value() - steps * kWheelStep);
}
