/*
 * Feeds icon paths to the asynchronous loader and tells the grid when to repaint. queueAll only
 * stores the groups; settleOrder, called first by nearly every entry point, turns them into the
 * load order and the set of paths on show. drain hands out loads within two budgets of
 * kMaxInFlight, one for paths on show and one for loads ahead; each result comes back through
 * load's callbacks to arrived, which emits iconLoaded, collects the path for the next repaintDue,
 * updates the counters and drains again. m_timer only moves the first hand-out out of the caller's
 * stack. stop ends repaints and further draining, but loads already handed out still arrive and
 * emit iconLoaded.
 */
#include "mainwindow/iconqueue.h"

#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "ui/namedtimer.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

IconQueue::IconQueue(QObject* parent)
    : QObject(parent), m_timer(ktr::makeNamedTimer(this, "iconQueueTimer", kIntervalMs)),
      m_repaintTimer(ktr::makeNamedTimer(this, "repaintTimer", kRepaintDelayMs, true))
{
    connect(m_timer, &QTimer::timeout, this, &IconQueue::drain);
    connect(m_repaintTimer, &QTimer::timeout, this, &IconQueue::repaintIntervalEnded);
}

// Groups A {a, h hidden} and B {c} with current 0 give a, c, h. A path hidden in one group but
// shown in another takes its shown place, since hidden paths enter seen only at the end.
QStringList IconQueue::loadOrder(const QList<Group>& groups, int current)
{
    QStringList order;
    QSet<QString> seen;
    QStringList hidden;
    // Sized once: growing a set of 20,000 paths step by step was most of this at start.
    qsizetype total = 0;
    for (const Group& g : groups)
        total += g.items.size();
    order.reserve(total);
    seen.reserve(total);
    const auto take = [&](const Group& g) {
        for (const Item& item : g.items) {
            if (item.path.isEmpty() || seen.contains(item.path))
                continue;
            if (item.hidden) {
                hidden.append(item.path);
                continue;
            }
            seen.insert(item.path);
            order.append(item.path);
        }
    };
    // An out-of-range current, such as -1, simply takes every group in order.
    if (current >= 0 && current < groups.size())
        take(groups[current]);
    for (int g = 0; g < groups.size(); ++g) {
        if (g != current)
            take(groups[g]);
    }
    for (const QString& path : std::as_const(hidden)) {
        if (!seen.contains(path)) {
            seen.insert(path);
            order.append(path);
        }
    }
    return order;
}

void IconQueue::queue(const QString& path)
{
    if (path.isEmpty())
        return;
    // Settling first matters: a pending queueAll order would otherwise be built later and
    // overwrite this append.
    settleOrder();
    m_paths.append(path);
    m_stopped = false;
    if (!m_timer->isActive())
        m_timer->start();
}

void IconQueue::queueAll(const QList<Group>& groups, int current)
{
    m_paths.clear();
    m_orderGroups = groups;
    m_orderCurrent = current;
    m_orderPending = true;
    m_stopped = false;
    // The order holds a path exactly when some item has one.
    const bool anyPath = std::any_of(groups.cbegin(), groups.cend(), [](const Group& g) {
        return std::any_of(g.items.cbegin(), g.items.cend(), [](const Item& it) { return !it.path.isEmpty(); });
    });
    // With no path at all the timer is not started and nothing is loaded.
    if (anyPath && !m_timer->isActive())
        m_timer->start();
}

void IconQueue::settleOrder() const
{
    if (!m_orderPending)
        return;
    m_orderPending = false;
    // The current group's paths count as on show, its hidden items included.
    m_shown.clear();
    if (m_orderCurrent >= 0 && m_orderCurrent < m_orderGroups.size()) {
        for (const Item& item : m_orderGroups.at(m_orderCurrent).items)
            m_shown.insert(item.path);
    }
    m_paths = loadOrder(std::exchange(m_orderGroups, {}), m_orderCurrent);
    // With 10 paths all 10 results use the faster repaint; with 500, only the first 32 do.
    m_firstResults = int(std::min<qsizetype>(m_paths.size(), kMaxInFlight));
}

void IconQueue::prioritize(const QStringList& paths)
{
    settleOrder();
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    // m_shown is replaced even when nothing here is queued, so later loads of these paths still go
    // at the GUI's priority.
    m_shown = wanted;
    if (m_paths.isEmpty() || paths.isEmpty())
        return;
    QStringList front;
    QStringList rest;
    QSet<QString> queued;
    for (const QString& p : std::as_const(m_paths)) {
        if (wanted.contains(p))
            queued.insert(p);
        else
            rest.append(p);
    }
    if (queued.isEmpty())
        return;
    for (const QString& p : paths) {
        // With queue a, b, c, d and paths d, x, b, the new order is d, b, a, c and m_firstResults
        // becomes 2; a path given twice moves once.
        if (queued.remove(p))
            front.append(p);
    }
    m_paths = front + rest;
    m_firstResults = int(std::min<qsizetype>(front.size(), kMaxInFlight));
}

void IconQueue::drain()
{
    settleOrder();
    while (!m_paths.isEmpty()) {
        // The group on show is loaded at the GUI's priority, beside the loads ahead still on their way; the rest
        // is loaded ahead, below every other program.
        const bool shown = isShown(m_paths.first());
        // The loop stops at the first path whose budget is full, even if the next path's budget
        // has room, so the order is never skipped over.
        if (shown ? m_shownInFlight >= kMaxInFlight : m_inFlight - m_shownInFlight >= kMaxInFlight)
            break;
        load(m_paths.takeFirst(), shown);
    }
    // The rest goes out as results come back; the timer only moved the first batch out of the caller's stack.
    if (m_timer->isActive())
        m_timer->stop();
}

void IconQueue::load(const QString& path, bool shown)
{
    // Counted before the hand-out; a shown load also counts in m_shownInFlight.
    ++m_inFlight;
    if (shown) {
        ++m_shownInFlight;
        iconloader::loadIconAsync(path, this, [this](const QString& p, const QImage& image) {
            iconcache::cacheIconImage(p, image);
            arrived(p, true);
        });
        return;
    }
    iconloader::loadIconAhead(path, this, [this](const QString& p, const QImage& image, bool onDisk) {
        if (!onDisk) {
            // Not on disk: the decoded image is cached as loaded ahead.
            onLoaded(p, image, iconcache::CacheUse::Ahead);
            return;
        }
        // Its snapshot serves it: nothing is read unless its group came on show meanwhile.
        if (isShown(p)) {
            // Taken back because the load at the GUI's priority counts it again.
            --m_inFlight;
            load(p, true);
            return;
        }
        iconcache::noteIconOnDisk(p);
        arrived(p, false);
    });
}

bool IconQueue::isShown(const QString& path) const
{
    return m_shown.contains(path) || iconcache::isIconPinned(path);
}

void IconQueue::onLoaded(const QString& path, const QImage& image, iconcache::CacheUse use)
{
    settleOrder();
    iconcache::cacheIconImage(path, image, use);
    arrived(path, false);
}

void IconQueue::arrived(const QString& path, bool shown)
{
    settleOrder();
    emit iconLoaded(path);
    if (!m_stopped) {
        m_arrived.append(path);
        // The first result repaints at once and starts the interval; results during the interval
        // only mark a repaint as pending.
        if (m_repaintTimer->isActive()) {
            m_repaintPending = true;
        } else {
            m_repaintPending = false;
            m_repaintTimer->start(repaintInterval());
            emitRepaint();
        }
    }
    // The counters never go below zero.
    if (m_firstResults > 0)
        --m_firstResults;
    if (m_inFlight > 0)
        --m_inFlight;
    if (shown && m_shownInFlight > 0)
        --m_shownInFlight;
    ++m_loadedSinceTrim;
    // Trimming waits until the queue is empty; while paths remain they are drained instead, unless
    // stopped.
    if (!m_paths.isEmpty()) {
        if (!m_stopped)
            drain();
        return;
    }
    // The last result of a batch: the loader's workers freed their decoding buffers, give them back.
    if (m_inFlight == 0 && m_loadedSinceTrim >= kTrimAfterLoads) {
        m_loadedSinceTrim = 0;
        iconloader::releaseFreedMemory();
    }
}

void IconQueue::repaintIntervalEnded()
{
    settleOrder();
    // When nothing arrived during the interval there is no repaint and no restart here, so the
    // next result repaints at once.
    if (!m_repaintPending || m_stopped)
        return;
    m_repaintPending = false;
    m_repaintTimer->start(repaintInterval());
    emitRepaint();
}

void IconQueue::emitRepaint()
{
    // The list is handed over and emptied in one step.
    emit repaintDue(std::exchange(m_arrived, {}));
}

int IconQueue::repaintInterval() const
{
    settleOrder();
    // 16 ms while first results remain, 50 ms afterwards.
    return m_firstResults > 0 ? kFirstResultsRepaintMs : kRepaintDelayMs;
}

void IconQueue::ensure(const QString& path)
{
    // Bypasses the counters, m_stopped and iconLoaded; only this path is named for repainting.
    iconloader::loadIconAsync(path, this, [this](const QString& p, const QImage& image) {
        iconcache::cacheIconImage(p, image);
        emit repaintDue({p});
    });
}

void IconQueue::stop()
{
    m_stopped = true;
    m_timer->stop();
    m_repaintTimer->stop();
    m_repaintPending = false;
    // Collected paths are dropped; counters are kept so results still on their way balance them.
    m_arrived.clear();
}
