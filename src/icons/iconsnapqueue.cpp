// The snapshot writers' queue: snapshots written later, on one thread of the lowest priority, within a bound of
// the pixels waiting.
#include "icons/iconcache.h"
#include "icons/iconcacheinternal.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QThreadPool>

namespace {

// The writer of queued snapshots: one thread at the lowest nice level, so the icons being extracted and shown
// never wait for the disk. (Not SCHED_IDLE, Qt's idle priority: on a busy machine that never runs at all.)
QThreadPool* snapshotPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // never deleted: a write still running at exit is abandoned
        p->setMaxThreadCount(1);
        // Its thread never ends, so its allocator arena never passes to another thread (iconloader.cpp says why).
        p->setExpiryTimeout(-1);
        // A run that ends by returning (a diagnostic run, a test) drops what is queued and waits a while for
        // the write in progress, which encodes with Qt's image support and must not outlive it. The panel
        // itself drops the queue before it ends.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                snapshotPool()->clear();
                snapshotPool()->waitForDone(2000);
            });
        return p;
    }();
    return pool;
}

// The images waiting for the writer, by their cache key (paths that show one image queue it once for its pixels),
// and the bytes of their pixels.
class QueuedSnapshots
{
public:
    // Counts one more snapshot of an image; false (nothing counted) when a new image would pass the bound.
    bool enter(qint64 key, qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_holders.find(key);
        if (it != m_holders.end()) {
            ++it.value();
            return true;
        }
        if (m_bytes + bytes > kMaxQueuedSnapshotBytes && !m_holders.isEmpty())
            return false;
        m_holders.insert(key, 1);
        m_bytes += bytes;
        return true;
    }
    void leave(qint64 key, qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_holders.find(key);
        if (it == m_holders.end())
            return;
        if (--it.value() <= 0) {
            m_holders.erase(it);
            m_bytes -= bytes;
        }
    }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_holders.clear();
        m_bytes = 0;
    }
    qint64 bytes()
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes;
    }

private:
    QMutex m_mutex;
    QHash<qint64, int> m_holders;
    qint64 m_bytes = 0;
};

QueuedSnapshots& queuedSnapshots()
{
    static auto* queued = new QueuedSnapshots; // never deleted: a writer may outlive the statics
    return *queued;
}

} // namespace

namespace iconcache {

void queueIconSnapshot(const QString& path, const QImage& image, const QString& stamp)
{
    if (path.isEmpty() || image.isNull())
        return;
    const qint64 key = image.cacheKey();
    const qint64 bytes = image.sizeInBytes();
    if (!queuedSnapshots().enter(key, bytes)) {
        // The writer is behind by more than the bound: this thread writes it, and extracts the next one after.
        iconcachedetail::writeSnapshot(path, image, stamp);
        return;
    }
    snapshotPool()->start([path, image, stamp, key, bytes] {
        ktr::platform::lowestCurrentThreadPriority();
        iconcachedetail::writeSnapshot(path, image, stamp);
        queuedSnapshots().leave(key, bytes);
    });
}

qint64 queuedIconSnapshotBytes()
{
    return queuedSnapshots().bytes();
}

void waitForIconSnapshots()
{
    snapshotPool()->waitForDone();
}

void dropQueuedIconSnapshots()
{
    snapshotPool()->clear();
    snapshotPool()->waitForDone();
    queuedSnapshots().reset();
}

} // namespace iconcache
