/*
 * Decides whether translucent top-levels get rounded corners from one answer: a forced value set
 * by the test seam, or else the platform's compositing watch. CompositingSignals relays the
 * watch's changes, but only while nothing is forced, and the test seam emits the same signal
 * itself when forcing changes the answer. followCompositing attaches one BackdropFiller per
 * window; the filler paints an opaque fill under the window whenever that window is not composed,
 * and asks for a repaint on every change.
 */
#include "ui/windowcorners.h"

#include "platform/compositing.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace {

// The override shared by windowsComposited, the signal relay and the test seam; nullopt means the
// platform's answer counts.
std::optional<bool>& forced()
{
    static std::optional<bool> value;
    return value;
}

// Fills a follower's repainted area before the window paints itself, while nothing composes it.
class BackdropFiller : public QObject
{
public:
    BackdropFiller(QWidget* window, std::function<QColor()> backdrop)
        : QObject(window), m_window(window), m_backdrop(std::move(backdrop))
    {
        setObjectName(QStringLiteral("compositingBackdrop"));
        window->installEventFilter(this);
        // Every change repaints the window, so the opaque fill appears or disappears with the
        // compositor.
        connect(&CompositingSignals::instance(), &CompositingSignals::changed, this, [this] { m_window->update(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs inside the window's paint event, before its own handler: painting here lies under
        // what the window paints.
        if (watched == m_window && event->type() == QEvent::Paint && !windowcorners::windowComposed(m_window)) {
            QPainter p(m_window);
            // Source mode replaces the alpha as well, so transparent corner pixels become opaque
            // instead of being blended.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // An empty backdrop function, or one that returns an invalid colour, falls back to the
            // palette's Window colour.
            QColor fill = m_backdrop ? m_backdrop() : QColor();
            if (!fill.isValid())
                fill = m_window->palette().color(QPalette::Window);
            // Forced opaque, so a translucent backdrop colour still shows no black.
            fill.setAlpha(255);
            p.fillRect(static_cast<QPaintEvent*>(event)->rect(), fill);
        }
        // Never consumes the event: the window's own paint handler still runs and draws over the
        // fill.
        return false;
    }

private:
    QWidget* m_window;
    std::function<QColor()> m_backdrop;
};

} // namespace

CompositingSignals::CompositingSignals()
{
    connect(&ktr::platform::CompositingWatch::instance(), &ktr::platform::CompositingWatch::activeChanged, this,
            [this](bool active) {
                // While a test forces the answer, a platform change leaves windowsComposited()
                // unchanged, so it is not reported.
                if (!forced())
                    emit changed(active);
            });
}

CompositingSignals& CompositingSignals::instance()
{
    // Made once and never deleted, so connections to it stay valid for the whole process.
    static auto* hub = new CompositingSignals;
    return *hub;
}

namespace windowcorners {

bool windowsComposited()
{
    if (forced())
        return *forced();
    return ktr::platform::CompositingWatch::instance().isActive();
}

qreal windowCornerRadius(qreal wanted)
{
    return windowsComposited() ? wanted : 0.0;
}

int windowCornerRadius(int wanted)
{
    return windowsComposited() ? wanted : 0;
}

bool windowComposed(const QWidget* window)
{
    return windowsComposited() && window && window->testAttribute(Qt::WA_TranslucentBackground);
}

int windowCornerRadius(const QWidget* window, int wanted)
{
    return windowComposed(window) ? wanted : 0;
}

// The lookup finds the object name that the filler's constructor sets.
void followCompositing(QWidget* window, std::function<QColor()> backdrop)
{
    // Once per window: a menu styled again keeps its one filler.
    if (window && !window->findChild<QObject*>(QStringLiteral("compositingBackdrop"), Qt::FindDirectChildrenOnly))
        new BackdropFiller(window, std::move(backdrop));
}

void setWindowsCompositedForTest(std::optional<bool> composited)
{
    // A signal goes out only when the effective answer changes: forcing true while the platform
    // already reports compositing emits nothing.
    const bool before = windowsComposited();
    forced() = composited;
    if (windowsComposited() != before)
        emit CompositingSignals::instance().changed(windowsComposited());
}

} // namespace windowcorners
