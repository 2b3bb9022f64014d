#pragma once

#include "icons/iconcache.h"
#include "model/panelmodel.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>

class QTimer;

// The window's queue of icons to load: paths queued by a load, a drop or a relocation are handed to the
// asynchronous loader a few at a time, in the order they will be seen, and a repaint is due at once for the
// first result and then at most once every kRepaintDelayMs while more arrive (the first results of a whole
// queue or of a group coming on show once a frame). Each repaint names the paths whose icons arrived since
// the last, so only the cells that show them are painted again: at 100,000 items nearly every result is for
// a group not on show, and repainting the panels for it cost a whole-window paint per interval for nothing.
// Every item gets its icon however many there are; a group that comes on show moves its paths to the front.
class IconQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 16;
    static constexpr int kRepaintDelayMs = 50;
    // The first results of a whole queue (the cells on show) repaint once a frame: they arrive within a few
    // milliseconds of each other, and at kRepaintDelayMs most of them would show a visible moment later.
    static constexpr int kFirstResultsRepaintMs = 16;
    // Loads handed to the loader and not answered yet, of the group on show and loaded ahead each: enough to keep
    // the workers busy, few enough that a group switch is served next.
    static constexpr int kMaxInFlight = 32;
    // The heap is given back to the system after a batch of at least this many loads: after a few (a dropped
    // file) there is little to give, and walking a large layout's heap would hold the GUI thread for nothing.
    static constexpr int kTrimAfterLoads = 64;

    explicit IconQueue(QObject* parent = nullptr);

    // The order icons are asked for: the current group's shown items (its first cells first), then the other
    // groups' in order, then hidden items; each path once, no empty one.
    static QStringList loadOrder(const QList<Group>& groups, int current);

    void queue(const QString& path);
    // Replaces what is queued by every item's path in loadOrder. The order is made when the queue is next
    // used (at the latest its first hand-out, a timer tick later), from the groups as they are now: at the
    // start that work waits until after the first frame rather than before it.
    void queueAll(const QList<Group>& groups, int current);
    // Moves the queued ones among paths to the front, in the order given.
    void prioritize(const QStringList& paths);
    void drain();
    // A result: cached (as the most recently used, or as loaded ahead), then counted as arrived.
    void onLoaded(const QString& path, const QImage& image, iconcache::CacheUse use = iconcache::CacheUse::Recent);
    void repaintIntervalEnded();
    int repaintInterval() const;
    // Loads one icon at once, outside the queue.
    void ensure(const QString& path);
    QStringList paths() const
    {
        settleOrder();
        return m_paths;
    }
    int inFlight() const { return m_inFlight; }
    // Of them, the loads of the group on show.
    int shownInFlight() const { return m_shownInFlight; }
    void stop();

signals:
    // A queued icon arrived in the cache (the grid drops what it made of the old one).
    void iconLoaded(const QString& path);
    // The icons of these paths arrived since the last repaintDue.
    void repaintDue(const QStringList& paths);

private:
    // Hands out one load: at the GUI's priority for a path on show, else ahead.
    void load(const QString& path, bool shown);
    // Whether a path is of the group on show (the one prioritized last, or the current one of queueAll) or pinned.
    bool isShown(const QString& path) const;
    // The bookkeeping of a result, cached or left on disk; `shown` for a load of the group on show.
    void arrived(const QString& path, bool shown);
    void emitRepaint();
    // Makes the order queueAll left to make, if any.
    void settleOrder() const;

    mutable QStringList m_paths;
    mutable QSet<QString> m_shown; // the paths of the group on show
    // Of a queueAll whose order is not made yet: its groups (shared, not copied) and current group.
    mutable QList<Group> m_orderGroups;
    mutable int m_orderCurrent = -1;
    mutable bool m_orderPending = false;
    int m_inFlight = 0;      // queued loads whose result has not arrived yet
    int m_shownInFlight = 0; // of them, the ones of paths on show (not loaded ahead)
    bool m_stopped = false;
    bool m_repaintPending = false;  // a result arrived while the repaint interval ran
    QStringList m_arrived;          // paths whose icons arrived since the last repaintDue
    mutable int m_firstResults = 0; // results of a whole queue still repainted at kFirstResultsRepaintMs
    int m_loadedSinceTrim = 0;
    QTimer* m_timer;
    QTimer* m_repaintTimer;
};
