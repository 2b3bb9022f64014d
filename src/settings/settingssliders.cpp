/*
 * Holds the table of the eighteen sliders, each pairing an index with the AppSettings field it
 * edits and the unit it shows, and creates the slider widgets a page asks for. Key, range and
 * liveness are not stored in the table; they are read from the field's integer entry in the
 * settings schema on each call. A page builds SettingsSliders with the indices it shows. Each
 * slider starts hidden with the host's current value, and each move sends an edit to the host,
 * previewed at once for live fields or held until OK, then repaints the page.
 */
#include "settings/settingssliders.h"

#include "settings/settingspagehost.h"
#include "settings/sliderwidget.h"
#include "ui/settingsschema.h"

namespace {

using S = AppSettings;
using K = SliderWidget::Kind;

// Each entry's index equals its position in the array, which sliderSpec and the m_sliders slot
// both rely on when they index by it.
const SliderSpec kSliders[] = {
    {0, &S::iconSize, K::Pixels},
    {1, &S::iconSizePortrait, K::Pixels},
    {2, &S::cornerRadius, K::Pixels},
    {3, &S::opacity, K::Percent},
    {4, &S::snapRevealPx, K::Pixels},
    {5, &S::titleBarOpacity, K::Percent},
    {6, &S::bottomBarOpacity, K::Percent},
    {7, &S::midOpacity, K::Percent},
    {8, &S::bgImageOpacity, K::Percent},
    {9, &S::bgImageOpacityPortrait, K::Percent},
    {10, &S::borderOpacity, K::Percent},
    {11, &S::dividerWidth, K::Pixels},
    {12, &S::dividerOpacity, K::Percent},
    {13, &S::hoverOpacity, K::Percent},
    {14, &S::textOpacity, K::Percent},
    // The recorder reads these when it starts; they reach the panel with OK (the schema's place says so).
    {15, &S::monitorMaxMB, K::Megabytes},
    {16, &S::monitorIdleSec, K::Seconds},
    {17, &S::monitorFps, K::Fps},
};

const settingsschema::IntKey& schemaOf(const SliderSpec& spec)
{
    // Every slider edits a clamped field of the schema (checked by the slider table test).
    return *settingsschema::intKey(spec.member);
}

} // namespace

const char* SliderSpec::key() const
{
    return schemaOf(*this).key;
}

int SliderSpec::minimum() const
{
    return schemaOf(*this).min;
}

int SliderSpec::maximum() const
{
    return schemaOf(*this).max;
}

bool SliderSpec::live() const
{
    return schemaOf(*this).place.live;
}

namespace settingssliders {

const SliderSpec* sliderSpec(int index)
{
    // Negative indices and indices of 18 or more give nullptr instead of reading past the table.
    return index >= 0 && index < SettingsSliders::kCount ? &kSliders[index] : nullptr;
}

} // namespace settingssliders

SettingsSliders::SettingsSliders(QWidget* page, SettingsPageHost& host, const QList<int>& keys)
    : QObject(page), m_host(host)
{
    for (const SliderSpec& spec : kSliders) {
        if (!keys.contains(spec.index))
            continue;
        auto* slider = new SliderWidget(page);
        slider->setObjectName(QStringLiteral("slider%1").arg(spec.index));
        slider->setRange(spec.minimum(), spec.maximum());
        slider->setKind(spec.kind);
        // Passing false sets the starting value without emitting valueChanged, so building a page
        // makes no edit of the copy.
        slider->setValue(m_host.settings().*spec.member, false);
        slider->hide();
        // The spec is captured by value, so the handler keeps the field pointer and liveness
        // lookup for the slider's whole life.
        connect(slider, &SliderWidget::valueChanged, this, [this, page, spec](int v) {
            m_host.edit([member = spec.member, v](AppSettings& s) { s.*member = v; },
                        spec.live() ? SettingsPageHost::Preview::Now : SettingsPageHost::Preview::AtOk);
            page->update();
        });
        m_sliders[size_t(spec.index)] = slider;
    }
}

SliderWidget* SettingsSliders::sliderForKey(int key) const
{
    return key >= 0 && key < kCount ? m_sliders[size_t(key)] : nullptr;
}

void SettingsSliders::reloadValues()
{
    // Indices the page did not ask for have a null slot and are skipped.
    for (const SliderSpec& spec : kSliders)
        if (SliderWidget* slider = m_sliders[size_t(spec.index)])
            slider->setValue(m_host.settings().*spec.member, false);
}
