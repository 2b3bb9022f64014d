#include "icons/iconloader.h"

#include "icons/iconcache.h"
#include "icons/iconcacheinternal.h"
#include "icons/iconextract.h"
#include "platform/icontheme.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QPointer>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kCeiling = 192;

QMutex& extractorMutex()
{
    static QMutex m;
    return m;
}

IconExtractor& extractorSlot()
{
    static IconExtractor e;
    return e;
}

// A picture refused for its cost is logged here, or handed to `refusal` by a thread that must not write to the log
// (one of the lowest priority).
// refusal: log text (English)
QImage extract(const QString& path, QString* refusal = nullptr)
{
    IconExtractor e;
    {
        QMutexLocker lock(&extractorMutex());
        e = extractorSlot();
    }
    const QImage image = e ? e(path) : iconextract::loadIconImage(path);
    QString refused = iconextract::takePictureRefusal();
    if (refusal)
        *refusal = std::move(refused);
    else if (!refused.isEmpty())
        qWarning().noquote() << "[icons] picture shown by its type's icon:" << refused;
    return image;
}

bool isShellItem(const QString& path)
{
    return path.startsWith(QLatin1String("::{"));
}

// Paths requestMissingIcon has asked for, with the loadIconAsync callers that arrived meanwhile and wait for
// the same answer instead of extracting the icon a second time.
struct Waiter
{
    QPointer<QObject> context;
    AheadIconCallback callback;
};

QHash<QString, QList<Waiter>>& missingInFlight()
{
    static QHash<QString, QList<Waiter>> table;
    return table;
}

// Paths loadIconAsync is extracting (GUI thread), so a request for a missing icon does not start a second
// extraction of one already on its way.
QHash<QString, int>& asyncInFlight()
{
    static QHash<QString, int> table;
    return table;
}

void asyncDone(const QString& path)
{
    const auto it = asyncInFlight().find(path);
    if (it != asyncInFlight().end() && --it.value() <= 0)
        asyncInFlight().erase(it);
}

// Runs on the GUI thread through the application object's queue; drops the result when the context is gone.
void deliver(QPointer<QObject> context, AheadIconCallback callback, QString path, QImage image, bool onDisk)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [context = std::move(context), callback = std::move(callback), path = std::move(path), image = std::move(image),
         onDisk]() {
            asyncDone(path);
            if (context)
                callback(path, image, onDisk);
        },
        Qt::QueuedConnection);
}

class IconLoadTask : public QRunnable
{
public:
    IconLoadTask(QString path, QPointer<QObject> context, AheadIconCallback callback)
        : m_path(std::move(path)), m_context(std::move(context)), m_callback(std::move(callback))
    {
    }
    void run() override
    {
        QImage image = extract(m_path);
        if (image.isNull() && !isShellItem(m_path))
            image = iconextract::fallbackIconImage();
        // The worker never touches the memory cache: the callback, on the GUI thread, decides what to keep.
        deliver(std::move(m_context), std::move(m_callback), std::move(m_path), std::move(image), false);
    }

private:
    QString m_path;
    QPointer<QObject> m_context;
    AheadIconCallback m_callback;
};

// ---- loads ahead, through a relay of the program's own priority ---------------------------------------------
// The threads that load ahead run at the lowest priority: one that loses its core while it holds a lock keeps it
// until it is given one again, behind every busy program on the machine. So the GUI thread shares no lock with
// them, not even the allocator's: the relay, a thread of the program's own priority, starts their tasks (their
// pool's lock), takes their results from a list no lock guards, frees what they made (the locks of the allocator
// arenas it was made in) and hands the GUI thread copies it made itself. Requests reach the relay the same way.

struct AheadNode
{
    AheadNode* next = nullptr;
    quint64 id = 0;
    QString path;
    QImage image;
    bool onDisk = false;
    QString refusal; // a picture refused for its cost, for the relay to log
};

// A list any thread pushes to and one thread takes whole, with no lock.
class AheadList
{
public:
    void push(AheadNode* node)
    {
        node->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    // Everything pushed so far, the first pushed first.
    AheadNode* takeAll()
    {
        AheadNode* node = m_head.exchange(nullptr, std::memory_order_acquire);
        AheadNode* ordered = nullptr;
        while (node) {
            AheadNode* next = node->next;
            node->next = ordered;
            ordered = node;
            node = next;
        }
        return ordered;
    }

private:
    std::atomic<AheadNode*> m_head{nullptr};
};

class AheadRelay
{
public:
    AheadRelay() : m_thread([this] { run(); }) {}
    // GUI thread: a path to load ahead, answered by id.
    void request(quint64 id, const QString& path)
    {
        auto* node = new AheadNode;
        node->id = id;
        node->path = QString(path.constData(), path.size()); // its own copy: the GUI's string never reaches them
        m_requests.push(node);
        m_wake.release();
    }
    // A thread loading ahead: its result.
    void answer(AheadNode* node)
    {
        m_results.push(node);
        m_wake.release();
    }
    void stop()
    {
        m_stop.store(true);
        m_wake.release();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run();

    AheadList m_requests;
    AheadList m_results;
    QSemaphore m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: started once the rest is there
};

AheadRelay& aheadRelay()
{
    static auto* relay = [] {
        // The pool first: at exit the relay stops before the pool's queue is dropped (the routines run last first).
        iconloader::iconAheadPool();
        auto* r = new AheadRelay; // never deleted: stopped at exit, past which nothing asks for a load
        if (QCoreApplication::instance())
            qAddPostRoutine([] { aheadRelay().stop(); });
        return r;
    }();
    return *relay;
}

// What the GUI thread waits for from the relay, by id (GUI thread).
QHash<quint64, Waiter>& aheadWaiters()
{
    static QHash<quint64, Waiter> table;
    return table;
}

// A task's work on a thread of the ahead pool: the relay's request in, a result of this thread's own out.
void runAhead(const AheadNode& request)
{
    // A thread of the ahead pool runs nothing else: lowered once, it stays so.
    ktr::platform::lowestCurrentThreadPriority();
    auto* result = new AheadNode;
    result->id = request.id;
    result->path = request.path;
    if (iconextract::hasCurrentPictureSnapshot(request.path)) {
        result->onDisk = true;
    } else {
        result->image = extract(request.path, &result->refusal);
        if (result->image.isNull() && !isShellItem(request.path))
            result->image = iconextract::fallbackIconImage();
    }
    aheadRelay().answer(result);
}

// The relay's copy of a result. The copies of one image (a theme's icon shown for many paths) name it as the
// original did by its cache key, so the memory cache still holds one pixmap for all of them.
QImage relayedCopy(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage copy = image.copy();
    if (copy.text(iconcachedetail::pictureKeyName()).isEmpty())
        copy.setText(iconcachedetail::pictureKeyName(), QStringLiteral("image:%1").arg(image.cacheKey()));
    return copy;
}

void AheadRelay::run()
{
    while (!m_stop.load()) {
        m_wake.acquire();
        for (AheadNode* node = m_requests.takeAll(); node;) {
            AheadNode* next = node->next;
            // The task's copy of the request is the relay's own (a task dropped unrun at exit frees it).
            auto request = std::make_shared<AheadNode>();
            request->id = node->id;
            request->path = QString(node->path.constData(), node->path.size());
            iconloader::iconAheadPool()->start([request] { runAhead(*request); });
            delete node;
            node = next;
        }
        for (AheadNode* node = m_results.takeAll(); node;) {
            AheadNode* next = node->next;
            if (!node->refusal.isEmpty())
                qWarning().noquote() << "[icons] picture shown by its type's icon:" << node->refusal;
            QCoreApplication* app = QCoreApplication::instance();
            if (app) {
                // Copies made here, so the GUI thread frees nothing a thread loading ahead made.
                QMetaObject::invokeMethod(
                    app,
                    [id = node->id, path = QString(node->path.constData(), node->path.size()),
                     image = relayedCopy(node->image), onDisk = node->onDisk]() {
                        asyncDone(path);
                        const Waiter waiter = aheadWaiters().take(id);
                        if (waiter.context)
                            waiter.callback(path, image, onDisk);
                    },
                    Qt::QueuedConnection);
            }
            delete node;
            node = next;
        }
    }
}

// Both fronts of the loader: the memory cache's answer, the fetch of requestMissingIcon already on its way, or a
// task on the pool.
void load(const QString& path, QObject* context, AheadIconCallback callback, bool ahead)
{
    if (!context || !callback)
        return;
    const IconCacheMap* map = iconcache::iconCache();
    const auto hit = map->constFind(path);
    if (hit != map->constEnd()) {
        iconcache::touchIconPath(path);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [context = QPointer<QObject>(context), callback = std::move(callback), path, pixmap = hit.value()]() {
                if (context)
                    callback(path, pixmap.toImage(), false);
            },
            Qt::QueuedConnection);
        return;
    }
    const auto asked = missingInFlight().find(path);
    if (asked != missingInFlight().end()) {
        asked->append(Waiter{QPointer<QObject>(context), std::move(callback)});
        return;
    }
    iconloader::syncIconThemeFromQt();
    ++asyncInFlight()[path];
    if (ahead) {
        static quint64 lastId = 0;
        aheadWaiters().insert(++lastId, Waiter{QPointer<QObject>(context), std::move(callback)});
        aheadRelay().request(lastId, path);
        return;
    }
    auto* task = new IconLoadTask(path, QPointer<QObject>(context), std::move(callback));
    task->setAutoDelete(true);
    iconloader::iconLoadPool()->start(task, 0);
}

// A pool of the loader: two threads, never deleted. A task still decoding while the application object goes (a
// diagnostic run, a test) would free its images after Qt's image support is gone: queued tasks are dropped and
// running ones awaited, for a while. The panel itself ends without that, past its saves.
template <QThreadPool* (*Self)()> QThreadPool* makeLoaderPool()
{
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    if (QCoreApplication::instance())
        qAddPostRoutine([] {
            constexpr int kExitWaitMs = 2000;
            Self()->clear();
            Self()->waitForDone(kExitWaitMs);
        });
    return p;
}

} // namespace

namespace iconloader {

QThreadPool* iconLoadPool()
{
    static QThreadPool* pool = makeLoaderPool<&iconloader::iconLoadPool>();
    return pool;
}

QThreadPool* iconAheadPool()
{
    static QThreadPool* pool = makeLoaderPool<&iconloader::iconAheadPool>();
    return pool;
}

void syncIconThemeFromQt()
{
    static bool synced = false;
    static ktr::platform::IconThemes::Config last;
    ktr::platform::IconThemes::Config c;
    c.searchPaths = QIcon::themeSearchPaths();
    c.themeName = QIcon::themeName();
    c.fallbackPaths = QIcon::fallbackSearchPaths();
    if (c.fallbackPaths.isEmpty())
        c.fallbackPaths = ktr::platform::IconThemes::defaultConfig().fallbackPaths;
    if (synced && c.searchPaths == last.searchPaths && c.themeName == last.themeName &&
        c.fallbackPaths == last.fallbackPaths)
        return;
    ktr::platform::IconThemes::configure(c);
    last = c;
    synced = true;
}

void loadIconAsync(const QString& path, QObject* context, IconCallback callback)
{
    if (!callback)
        return;
    load(
        path, context,
        [callback = std::move(callback)](const QString& p, const QImage& image, bool) { callback(p, image); }, false);
}

void loadIconAhead(const QString& path, QObject* context, AheadIconCallback callback)
{
    load(path, context, std::move(callback), true);
}

bool requestMissingIcon(const QString& path, QObject* context, IconArrived done)
{
    if (path.isEmpty() || !context || missingInFlight().contains(path) || asyncInFlight().contains(path))
        return false;
    missingInFlight().insert(path, {});
    syncIconThemeFromQt();
    QPointer<QObject> guard(context);
    // An icon evicted only for room is still what its snapshot holds, and reading that is far cheaper than
    // extracting again; one dropped because it changed (or never loaded) is extracted. A picture's extraction
    // reads its snapshot itself, and only while the file is the one it was made from.
    const bool fromSnapshot = iconcache::wasIconEvicted(path) && !iconextract::showsItself(path);
    auto* task = QRunnable::create([path, guard, fromSnapshot, done = std::move(done)]() mutable {
        QImage image = fromSnapshot ? iconcache::readIconSnapshot(path) : QImage();
        if (image.isNull())
            image = extract(path);
        if (image.isNull() && !isShellItem(path))
            image = iconextract::fallbackIconImage();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [path, guard, done = std::move(done), image = std::move(image)]() {
                const QList<Waiter> waiters = missingInFlight().take(path);
                iconcache::cacheIconImage(path, image);
                if (guard && done)
                    done(path, !image.isNull());
                for (const Waiter& w : waiters) {
                    if (w.context)
                        w.callback(path, image, false);
                }
            },
            Qt::QueuedConnection);
    });
    iconLoadPool()->start(task, 0);
    return true;
}

int missingIconRequestsInFlight()
{
    return int(missingInFlight().size());
}

QPixmap loadIconPixmap(const QString& path)
{
    if (path.isEmpty())
        return {};
    const IconCacheMap* map = iconcache::iconCache();
    const auto hit = map->constFind(path);
    if (hit != map->constEnd()) {
        iconcache::touchIconPath(path);
        return hit.value();
    }
    syncIconThemeFromQt();
    const QImage image = extract(path);
    QPixmap pixmap;
    if (!image.isNull()) {
        pixmap = iconcache::iconPixmapFromImage(image);
    } else {
        static QFileIconProvider provider;
        QImage fromProvider = provider.icon(QFileInfo(path)).pixmap(48, 48, QIcon::Normal, QIcon::Off).toImage();
        fromProvider = iconextract::trimTransparentBorder(fromProvider);
        if (fromProvider.width() > kCeiling || fromProvider.height() > kCeiling)
            fromProvider = fromProvider.scaled(kCeiling, kCeiling, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap = QPixmap::fromImage(fromProvider);
        if (pixmap.isNull() && !isShellItem(path))
            pixmap = iconcache::iconPixmapFromImage(iconextract::fallbackIconImage());
    }
    iconcache::cacheIconPixmap(path, pixmap);
    return pixmap;
}

QPixmap loadIconPixmapForSide(const QString& path, int side)
{
    const QPixmap held = loadIconPixmap(path);
    const int longest = std::max(held.width(), held.height());
    // Large enough, or held as its picture is (smaller than the side the cache scales down to).
    if (held.isNull() || longest >= side || longest < iconcache::heldIconSide())
        return held;
    const QImage snapshot = iconcache::readIconSnapshot(path);
    if (snapshot.isNull() || std::max(snapshot.width(), snapshot.height()) <= longest)
        return held;
    return QPixmap::fromImage(snapshot.width() > side || snapshot.height() > side
                                  ? snapshot.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : snapshot);
}

QImage loadFullIconImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    syncIconThemeFromQt();
    const QImage image = extract(path);
    return !image.isNull() ? image : loadIconPixmap(path).toImage();
}

void setIconExtractorForTesting(IconExtractor extractor)
{
    QMutexLocker lock(&extractorMutex());
    extractorSlot() = std::move(extractor);
}

} // namespace iconloader
