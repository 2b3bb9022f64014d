#include "ui/screenfit.h"

#include "ui/namedtimer.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace screenfit {

QRect availableGeometryAt(const QPoint& globalPoint)
{
    QScreen* screen = QGuiApplication::screenAt(globalPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect keptWithin(const QRect& wanted, const QRect& available)
{
    if (available.isEmpty())
        return wanted;
    const int x = std::max(available.left(), std::min(wanted.left(), available.right() - wanted.width() + 1));
    const int y = std::max(available.top(), std::min(wanted.top(), available.bottom() - wanted.height() + 1));
    return QRect(QPoint(x, y), wanted.size());
}

QRect workAreaFor(const QRect& frame, const QList<QRect>& areas)
{
    QRect best;
    qint64 bestShare = 0;
    for (const QRect& area : areas) {
        const QRect common = area.intersected(frame);
        const qint64 share = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (share > bestShare) {
            best = area;
            bestShare = share;
        }
    }
    if (bestShare > 0)
        return best;
    // Off every area: the nearest one, by the gap between the two rectangles.
    qint64 bestGap = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        if (area.isEmpty())
            continue;
        const qint64 dx = std::max({area.left() - frame.right(), frame.left() - area.right(), 0});
        const qint64 dy = std::max({area.top() - frame.bottom(), frame.top() - area.bottom(), 0});
        const qint64 gap = dx * dx + dy * dy;
        if (gap < bestGap) {
            best = area;
            bestGap = gap;
        }
    }
    return best;
}

QRect fittedWithin(const QRect& frame, const QSize& size, const QSize& minimum, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    return keptWithin(QRect(frame.topLeft(), size.boundedTo(area.size()).expandedTo(minimum)), area);
}

} // namespace screenfit

void OwnWindowSize::setForced(const QSize& own, const QSize& given)
{
    if (own.isValid() && own != given) {
        m_own = own;
        m_forced = given;
    } else {
        m_own = m_forced = QSize();
    }
}

QSize OwnWindowSize::own(const QSize& current) const
{
    // A size other than the forced one is one the user gave it since.
    return m_own.isValid() && current == m_forced ? m_own : current;
}

QSize OwnWindowSize::fit(const QSize& current, const QSize& room, const QSize& minimum)
{
    const QSize own = this->own(current);
    if (room.isEmpty()) {
        m_own = m_forced = QSize();
        return own;
    }
    // A minimum above the own size is not the screen's doing.
    const QSize size = own.boundedTo(room).expandedTo(minimum.boundedTo(own));
    setForced(own, size);
    return size;
}

namespace screenfit {

QList<QRect> availableWorkAreas()
{
    QList<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen != primary)
            areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect availableGeometryFor(const QWidget* window)
{
    const QPoint centre = window->frameGeometry().center();
    if (QScreen* screen = QGuiApplication::screenAt(centre))
        return screen->availableGeometry();
    if (const QWidget* parent = window->parentWidget())
        if (QScreen* screen = parent->window()->screen())
            return screen->availableGeometry();
    return availableGeometryAt(centre);
}

} // namespace screenfit

namespace {

const QString& keeperName()
{
    static const QString name = QStringLiteral("ktrScreenKeeper");
    return name;
}

class ScreenKeeper : public QObject
{
public:
    ScreenKeeper(QWidget* window, SizeForArea sizeFor) : QObject(window), m_sizeFor(std::move(sizeFor))
    {
        setObjectName(keeperName());
    }

    // The screens changed while the window is shown: back whole into the work area it lies most on.
    void refit()
    {
        auto* window = static_cast<QWidget*>(parent());
        if (!window->isVisible() || window->isMinimized())
            return;
        const QRect frame = window->frameGeometry();
        const QRect area = screenfit::workAreaFor(frame, screenfit::availableWorkAreas());
        if (area.isEmpty())
            return;
        // What the window manager's frame adds (nothing around our frameless windows).
        const QSize margins = frame.size() - window->size();
        QSize size = window->size();
        if (m_sizeFor) {
            const QSize wanted = m_sizeFor(area);
            if (wanted.isValid() && wanted != size) {
                window->setFixedSize(wanted);
                size = window->size();
            }
        } else {
            size = m_own.fit(size, area.size() - margins, window->minimumSize());
        }
        const QRect target = screenfit::fittedWithin(frame, size + margins, window->minimumSize() + margins, area);
        if (target.size() - margins != window->size())
            window->resize(target.size() - margins);
        if (target.topLeft() != frame.topLeft())
            window->move(window->pos() + (target.topLeft() - frame.topLeft()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The show event comes before the window is mapped, so the window appears in its place at once.
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow()) {
                const QRect frame = window->frameGeometry();
                const QRect kept = screenfit::keptWithin(frame, screenfit::availableGeometryFor(window));
                if (kept.topLeft() != frame.topLeft()) {
                    // A correction, not a place of its own: a dialog nobody placed is centred over its parent by
                    // its own show event after this one (inside the work area too), which a window marked as
                    // moved skips. Marked so, a card would stay at the corner of a work area that a dock at the
                    // left or top keeps from 0,0.
                    const bool placed = window->testAttribute(Qt::WA_Moved);
                    window->move(window->pos() + (kept.topLeft() - frame.topLeft()));
                    window->setAttribute(Qt::WA_Moved, placed);
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SizeForArea m_sizeFor;
    OwnWindowSize m_own;
};

// Watches the screens for the whole program: a monitor removed or added, a screen's size or work area
// changed. The changes come in bursts (the monitor, then the window manager's new work area), so the kept
// windows are fitted once the burst is through.
class ScreenWatch : public QObject
{
public:
    ScreenWatch() : QObject(qApp)
    {
        m_refit = ktr::makeNamedTimer(this, "screenRefitTimer", 0, true);
        connect(m_refit, &QTimer::timeout, this, [] { screenfit::refitKeptWindows(); });
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* screen : screens)
            watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            m_refit->start();
        });
        connect(qApp, &QGuiApplication::screenRemoved, m_refit, qOverload<>(&QTimer::start));
        connect(qApp, &QGuiApplication::primaryScreenChanged, m_refit, qOverload<>(&QTimer::start));
    }

    static void ensure()
    {
        static QPointer<ScreenWatch> instance;
        if (!instance && qApp)
            instance = new ScreenWatch;
    }

private:
    void watch(QScreen* screen)
    {
        connect(screen, &QScreen::geometryChanged, m_refit, qOverload<>(&QTimer::start));
        connect(screen, &QScreen::availableGeometryChanged, m_refit, qOverload<>(&QTimer::start));
    }

    QTimer* m_refit;
};

} // namespace

namespace screenfit {

void keepOnScreen(QWidget* window, SizeForArea sizeFor)
{
    if (!window || window->findChild<QObject*>(keeperName(), Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new ScreenKeeper(window, std::move(sizeFor));
    window->installEventFilter(keeper);
    ScreenWatch::ensure();
}

void refitKeptWindows()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* keeper =
                dynamic_cast<ScreenKeeper*>(window->findChild<QObject*>(keeperName(), Qt::FindDirectChildrenOnly)))
            keeper->refit();
    }
}

} // namespace screenfit
