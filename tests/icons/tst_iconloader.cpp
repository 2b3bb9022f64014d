#include "iconfixture.h"
#include "icons/iconcache.h"
#include "icons/iconextract.h"
#include "icons/iconloader.h"
#include "icons/iconprobe.h"
#include "logcapture.h"
#include "palettepicture.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <memory>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using ktr::test::IconFixture;

namespace {
const QString kTrash = QStringLiteral("::{645FF040-5081-101B-9F08-00AA002F954E}");

struct Result
{
    int calls = 0;
    QString path;
    QImage image;
};
} // namespace

class TestIconLoader : public QObject
{
    Q_OBJECT
private:
    IconFixture fx;

private Q_SLOTS:
    void initTestCase()
    {
        fx.addPng("ktrtest", "48x48/mimetypes", "text-plain", 48, Qt::blue, 0);
        fx.addPng("ktrtest", "256x256/places", "user-trash", 256, Qt::gray, 0);
        fx.addPng("ktrtest", "256x256/places", "folder", 256, Qt::green, 0);
        IconFixture::writeSvg(fx.root() + "/ktrtest/scalable/apps/text-x-csrc.svg", Qt::darkRed, 64, 64);
        // The loader takes the theme Qt is told to use, as the panel sets it on the GUI thread.
        QIcon::setThemeSearchPaths({fx.root()});
        QIcon::setThemeName(QStringLiteral("ktrtest"));
        QIcon::setFallbackSearchPaths({fx.pixmapsDir()});
    }
    void init()
    {
        iconcache::clearIconCache();
        iconloader::setIconExtractorForTesting({});
    }

    // Asking again for an icon the cache lost: once per path until answered; from the snapshot when it was only
    // evicted for room, extracted when it was never loaded or was taken out because it changed.
    void missingIconsAreAskedOnceFromTheSnapshot()
    {
        std::atomic<int> extracted{0};
        iconloader::setIconExtractorForTesting([&](const QString&) {
            ++extracted;
            QImage img(8, 8, QImage::Format_ARGB32);
            img.fill(Qt::yellow);
            return img;
        });
        const QString snapped = QStringLiteral("/missing/snapped");
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        iconcache::saveIconSnapshot(snapped, red);
        iconcache::cacheIconImage(snapped, red);
        for (qint64 i = 0; i < kIconCacheBytes / kIconCacheKeyBytes; ++i) // a bound's worth of newer keys
            iconcache::cacheIconPixmap(QStringLiteral("/filler/%1").arg(i), QPixmap());
        QVERIFY(!iconcache::iconCache()->contains(snapped));
        const QString fresh = QStringLiteral("/missing/fresh");
        iconcache::saveIconSnapshot(fresh, red); // never loaded in this run: extracted all the same
        QObject context;
        QStringList arrived;
        const auto done = [&](const QString& path, bool found) {
            QVERIFY(found);
            arrived.append(path);
        };
        QVERIFY(iconloader::requestMissingIcon(snapped, &context, done));
        QVERIFY(!iconloader::requestMissingIcon(snapped, &context, done)); // already asked
        QVERIFY(iconloader::requestMissingIcon(fresh, &context, done));
        QVERIFY(!iconloader::requestMissingIcon(QString(), &context, done));
        QVERIFY(!iconloader::requestMissingIcon(fresh + "x", nullptr, done));
        QCOMPARE(iconloader::missingIconRequestsInFlight(), 2);
        QTRY_COMPARE(arrived.size(), 2);
        QCOMPARE(iconloader::missingIconRequestsInFlight(), 0);
        QCOMPARE(extracted.load(), 1);
        QCOMPARE(iconcache::iconCache()->value(snapped).toImage().pixelColor(8, 8), QColor(Qt::red));
        QCOMPARE(iconcache::iconCache()->value(fresh).toImage().pixelColor(4, 4), QColor(Qt::yellow));
        // Taken out because it changed (an edited item): extracted again, whatever the snapshot says. A gone
        // context still fills the cache.
        iconcache::iconCacheRemove(*iconcache::iconCache(), snapped);
        auto gone = std::make_unique<QObject>();
        QVERIFY(iconloader::requestMissingIcon(snapped, gone.get(), done));
        gone.reset();
        QTRY_VERIFY(iconcache::iconCache()->contains(snapped));
        QCOMPARE(iconcache::iconCache()->value(snapped).toImage().pixelColor(4, 4), QColor(Qt::yellow));
        QCOMPARE(arrived.size(), 2);
    }

    // Icons loaded ahead (for groups not on show) are extracted on threads at the lowest priority, the group on
    // show's at the program's own; a picture whose snapshot was made from the file as it is now is not read ahead
    // at all (its snapshot serves it when it is drawn), one changed since (a second newer) is.
    void aheadLoadsYieldAndLeaveCurrentPicturesOnDisk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<int>("snapshotAge"); // seconds the file is newer than its snapshot's record; -1: none
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("document ahead") << "notes.txt" << true << -1 << false;
        QTest::newRow("document on show") << "notes.txt" << false << -1 << false;
        QTest::newRow("picture ahead, snapshot current") << "photo.png" << true << 0 << true;
        QTest::newRow("picture ahead, a second newer") << "photo.png" << true << 1 << false;
        QTest::newRow("picture ahead, no snapshot") << "photo.png" << true << -1 << false;
        QTest::newRow("picture on show, snapshot current") << "photo.png" << false << 0 << false;
    }
    void aheadLoadsYieldAndLeaveCurrentPicturesOnDisk()
    {
        QFETCH(QString, file);
        QFETCH(bool, ahead);
        QFETCH(int, snapshotAge);
        QFETCH(bool, onDisk);
        const QString path = ktr::test::freshDir("ahead") + QLatin1Char('/') + file;
        QImage green(24, 24, QImage::Format_ARGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(path, file.endsWith(".png") ? "PNG" : "BMP"));
        QDir(iconcache::iconSnapDir()).removeRecursively();
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(1700000000);
        const auto setTime = [&path](const QDateTime& when) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        QVERIFY(setTime(taken));
        if (snapshotAge >= 0) {
            iconcache::savePictureSnapshot(path, green, iconcache::pictureSourceStamp(path));
            QVERIFY(setTime(taken.addSecs(snapshotAge)));
        }
        std::atomic<int> extractedAtNice{-100};
        iconloader::setIconExtractorForTesting([&](const QString&) {
            errno = 0;
            extractedAtNice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            return green;
        });
        QObject context;
        int calls = 0;
        QImage image;
        bool leftOnDisk = false;
        const auto done = [&](const QString&, const QImage& img, bool disk) {
            ++calls;
            image = img;
            leftOnDisk = disk;
        };
        if (ahead)
            iconloader::loadIconAhead(path, &context, done);
        else
            iconloader::loadIconAsync(path, &context,
                                      [&](const QString& p, const QImage& img) { done(p, img, false); });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(leftOnDisk, onDisk);
        QCOMPARE(image.isNull(), onDisk);
        if (onDisk) {
            QCOMPARE(extractedAtNice.load(), -100); // not extracted
        } else {
            QCOMPARE(image.pixelColor(4, 4), QColor(Qt::green));
            QCOMPARE(extractedAtNice.load(), ahead ? 19 : ::getpriority(PRIO_PROCESS, id_t(::getpid())));
        }
    }

    // A picture that left the memory cache for room comes back as the file is now: from its snapshot while the file
    // is the one it was made from, decoded again once it was edited meanwhile (a second or a millisecond later).
    void evictedPictureComesBackAsItIsNow_data()
    {
        QTest::addColumn<int>("editedAfterMs"); // -1: not edited
        QTest::addColumn<QColor>("shows");
        QTest::newRow("unchanged") << -1 << QColor(Qt::red);
        QTest::newRow("edited a second later") << 1000 << QColor(Qt::blue);
        QTest::newRow("edited a millisecond later, the same size") << 1 << QColor(Qt::blue);
    }
    void evictedPictureComesBackAsItIsNow()
    {
        QFETCH(int, editedAfterMs);
        QFETCH(QColor, shows);
        QDir(iconcache::iconSnapDir()).removeRecursively();
        const QString path = ktr::test::freshDir("evicted") + QStringLiteral("/photo.bmp");
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(1700000000);
        const auto write = [&path](const QColor& colour, const QDateTime& when) {
            QImage picture(32, 32, QImage::Format_RGB32); // a BMP of one size has one length whatever its colour
            picture.fill(colour);
            QFile f(path);
            return picture.save(path, "BMP") && f.open(QIODevice::ReadWrite) &&
                   f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        QVERIFY(write(Qt::red, taken));
        iconcache::cacheIconImage(path, iconextract::loadIconImage(path));
        iconcache::waitForIconSnapshots();
        QVERIFY(iconextract::hasCurrentPictureSnapshot(path));
        for (qint64 i = 0; i < kIconCacheBytes / kIconCacheKeyBytes; ++i) // a bound's worth of newer keys
            iconcache::cacheIconPixmap(QStringLiteral("/filler/%1").arg(i), QPixmap());
        QVERIFY(!iconcache::iconCache()->contains(path));
        QVERIFY(iconcache::wasIconEvicted(path));
        const qint64 length = QFileInfo(path).size();
        if (editedAfterMs >= 0) {
            QVERIFY(write(Qt::blue, taken.addMSecs(editedAfterMs)));
            QCOMPARE(QFileInfo(path).size(), length);
        }
        QObject context;
        bool found = false;
        QVERIFY(iconloader::requestMissingIcon(path, &context, [&](const QString&, bool f) { found = f; }));
        QTRY_VERIFY(found);
        QCOMPARE(iconcache::iconCache()->value(path).toImage().pixelColor(16, 16), shows);
    }

    // A picture loaded ahead, on a thread of the lowest priority, is read, converted and shrunk on that thread: it
    // never hands a piece to Qt's global pool (whose lock and threads the GUI thread waits for). The pool is kept
    // full here, so a load that did would wait for it.
    void aheadLoadsNeverUseTheGlobalPool_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PNG, 512 px") << "big.png" << QSize(512, 512);
        QTest::newRow("PNG, one row of 200,000 px") << "wide.png" << QSize(20000, 10);
        QTest::newRow("8-bit PNG, 600 px") << "palette.png" << QSize(600, 600);
        QTest::newRow("GIF, 400 px") << "clear.gif" << QSize(400, 400);
        QTest::newRow("JPEG, 1200 x 900") << "photo.jpg" << QSize(1200, 900);
        QTest::newRow("JPEG, 1500 px") << "square.jpg" << QSize(1500, 1500);
        QTest::newRow("JPEG, 1201 x 901") << "odd.jpg" << QSize(1201, 901);
        QTest::newRow("JPEG, 1501 px: no step of its decoder fits") << "nostep.jpg" << QSize(1501, 1501);
        QTest::newRow("JPEG, 100 x 5000") << "tall.jpg" << QSize(100, 5000);
        QTest::newRow("BMP, 800 x 600") << "plain.bmp" << QSize(800, 600);
    }
    void aheadLoadsNeverUseTheGlobalPool()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QDir(iconcache::iconSnapDir()).removeRecursively();
        QString path = ktr::test::freshDir("globalpool") + QLatin1Char('/') + file;
        if (file == "clear.gif") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(ktr::test::transparentGif(size.width())) > 0);
        } else if (file == "palette.png") {
            path = ktr::test::writePalettePicture(QImage::Format_Indexed8, size.width());
        } else {
            QImage picture(size, QImage::Format_ARGB32);
            picture.fill(Qt::green);
            QVERIFY(picture.save(path));
        }
        QVERIFY(!path.isEmpty());
        QThreadPool* global = QThreadPool::globalInstance();
        const int threads = global->maxThreadCount();
        QSemaphore release;
        global->setMaxThreadCount(1);
        global->start([&release] { release.acquire(); });
        const auto freeThePool = qScopeGuard([&] {
            release.release();
            global->waitForDone();
            global->setMaxThreadCount(threads);
        });
        QObject context;
        QImage image;
        bool arrived = false;
        iconloader::loadIconAhead(path, &context, [&](const QString&, const QImage& img, bool) {
            image = img;
            arrived = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 30000);
        const QSize expected = size.scaled(192, 192, Qt::KeepAspectRatio).boundedTo(size).expandedTo(QSize(1, 1));
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        iconcache::waitForIconSnapshots();
    }

    // Icons loaded ahead come back as copies the GUI thread owns (the threads of the lowest priority never free what
    // it holds, nor it theirs); the copies of one image, shown for many paths, still make one pixmap in the cache.
    void aheadCopiesOfOneImageShareOnePixmap()
    {
        QImage shared(48, 48, QImage::Format_ARGB32);
        shared.fill(Qt::darkCyan);
        iconloader::setIconExtractorForTesting([shared](const QString&) { return shared; });
        QObject context;
        QHash<QString, QImage> arrived;
        for (const QString& path : {QStringLiteral("/ahead/one.txt"), QStringLiteral("/ahead/two.txt")}) {
            iconloader::loadIconAhead(path, &context, [&](const QString& p, const QImage& img, bool) {
                arrived.insert(p, img);
                iconcache::cacheIconImage(p, img, iconcache::CacheUse::Ahead);
            });
        }
        QTRY_COMPARE(arrived.size(), 2);
        for (const QImage& image : std::as_const(arrived)) {
            QVERIFY(image.constBits() != shared.constBits()); // a copy
            QCOMPARE(image.pixelColor(4, 4), QColor(Qt::darkCyan));
        }
        const IconCacheMap* cache = iconcache::iconCache();
        QCOMPARE(cache->value(QStringLiteral("/ahead/one.txt")).cacheKey(),
                 cache->value(QStringLiteral("/ahead/two.txt")).cacheKey());
    }

    // A view that draws larger than the grid (a floating icon) gets the snapshot's picture, not the grid's size
    // scaled up; a picture smaller than both is as it is, and one held large enough is handed out as held.
    void largerViewsReadTheSnapshot_data()
    {
        QTest::addColumn<int>("master");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("expected");
        QTest::newRow("larger view") << 192 << 48 << 48;
        QTest::newRow("one pixel larger than held") << 192 << 33 << 33;
        QTest::newRow("as large as held") << 192 << 32 << 32;
        QTest::newRow("picture smaller than held") << 20 << 48 << 20;
        QTest::newRow("picture between held and view") << 40 << 48 << 40;
    }
    void largerViewsReadTheSnapshot()
    {
        QFETCH(int, master);
        QFETCH(int, side);
        QFETCH(int, expected);
        std::atomic<int> extracted{0};
        iconloader::setIconExtractorForTesting([&](const QString&) {
            ++extracted;
            return QImage();
        });
        iconcache::setDrawnIconSide(32);
        const QString path = QStringLiteral("/larger/view/%1").arg(master);
        QImage image(master, master, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        iconcache::saveIconSnapshot(path, image);
        iconcache::cacheIconImage(path, image);
        const QPixmap pixmap = iconloader::loadIconPixmapForSide(path, side);
        QCOMPARE(pixmap.size(), QSize(expected, expected));
        QCOMPARE(pixmap.toImage().pixelColor(expected / 2, expected / 2), QColor(Qt::magenta));
        QCOMPARE(extracted.load(), 0);
        iconcache::setDrawnIconSide(96);
    }

    // A load and a request for the same missing icon never extract it twice, whichever comes first.
    void loadsAndRequestsShareOneExtraction()
    {
        std::atomic<int> extracted{0};
        iconloader::setIconExtractorForTesting([&](const QString&) {
            ++extracted;
            QImage img(8, 8, QImage::Format_ARGB32);
            img.fill(Qt::cyan);
            return img;
        });
        QObject context;
        int loaded = 0;
        int requested = 0;
        const auto onLoad = [&](const QString&, const QImage& image) {
            QVERIFY(!image.isNull());
            ++loaded;
        };
        const auto onRequest = [&](const QString&, bool) { ++requested; };
        // The request first: the load waits for its answer.
        QVERIFY(iconloader::requestMissingIcon(QStringLiteral("/share/a"), &context, onRequest));
        iconloader::loadIconAsync(QStringLiteral("/share/a"), &context, onLoad);
        // The load first: the request is refused.
        iconloader::loadIconAsync(QStringLiteral("/share/b"), &context, onLoad);
        QVERIFY(!iconloader::requestMissingIcon(QStringLiteral("/share/b"), &context, onRequest));
        QTRY_COMPARE(loaded, 2);
        QCOMPARE(requested, 1);
        QCOMPARE(extracted.load(), 2);
        // Both answered: the next request may go out again.
        iconcache::iconCacheRemove(*iconcache::iconCache(), QStringLiteral("/share/b"));
        QVERIFY(iconloader::requestMissingIcon(QStringLiteral("/share/b"), &context, onRequest));
        QTRY_COMPARE(requested, 2);
    }

    // On show or ahead, the answer comes on the GUI thread after the call returned: the cache's, the icon found, or
    // the placeholder where nothing was found (a blank item otherwise); only a shell item may yield nothing.
    void deliversOnTheGuiThreadAfterReturning_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size"); // invalid: null image
        QTest::addColumn<bool>("cachedFirst");
        const QString txt = ktr::test::freshDir("async") + "/a.txt";
        ktr::test::writeFile(txt, "a");
        for (const bool ahead : {false, true}) {
            const QByteArray how = ahead ? "ahead, " : "on show, ";
            QTest::newRow(how + "miss") << ahead << txt << QSize(48, 48) << false;
            QTest::newRow(how + "hit") << ahead << txt << QSize(7, 7) << true;
            QTest::newRow(how + "shell item from the theme") << ahead << kTrash << QSize(192, 192) << false;
            QTest::newRow(how + "shell item without icon")
                << ahead << "::{00000000-0000-0000-0000-000000000001}" << QSize() << false;
            QTest::newRow(how + "nothing found: placeholder") << ahead << "/no/such/file" << QSize(128, 128) << false;
        }
    }
    void deliversOnTheGuiThreadAfterReturning()
    {
        QFETCH(bool, ahead);
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, cachedFirst);
        if (cachedFirst) {
            QImage seven(7, 7, QImage::Format_ARGB32);
            seven.fill(Qt::red);
            iconcache::cacheIconImage(path, seven);
        }
        QObject context;
        auto result = std::make_shared<Result>();
        bool onGuiThread = false;
        const auto arrived = [result, &onGuiThread](const QString& p, const QImage& img) {
            ++result->calls;
            result->path = p;
            result->image = img;
            onGuiThread = QThread::currentThread() == qApp->thread();
        };
        if (ahead)
            iconloader::loadIconAhead(path, &context, [arrived](const QString& p, const QImage& img, bool onDisk) {
                QVERIFY(!onDisk);
                arrived(p, img);
            });
        else
            iconloader::loadIconAsync(path, &context, arrived);
        QCOMPARE(result->calls, 0);
        QTRY_COMPARE(result->calls, 1);
        QVERIFY(onGuiThread);
        QCOMPARE(result->path, path);
        QCOMPARE(result->image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(result->image.size(), size);
        if (size == QSize(128, 128))
            QVERIFY(result->image == iconextract::fallbackIconImage());
        QVERIFY(!iconcache::iconCache()->contains(path) || cachedFirst); // the loader leaves caching to its caller
    }

    // What the loader hands the GUI thread is a copy that shares nothing with what its worker made: neither the
    // pixels, nor the strings of its text keys, nor its colours. The GUI thread frees it in the end, and freeing what
    // a thread of the lowest priority allocated takes the lock of that thread's allocator arena, which it may hold
    // while it waits for a core behind every busy program. The copy shows the same picture.
    void handedOverCopiesShareNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("on show") << "show";
        QTest::newRow("ahead") << "ahead";
        QTest::newRow("waiting for a missing icon's fetch") << "missing";
    }
    void handedOverCopiesShareNothing()
    {
        QFETCH(QString, how);
        QImage made(40, 30, QImage::Format_Indexed8);
        made.setColorTable({qRgb(10, 20, 30), qRgba(200, 100, 50, 128)});
        made.fill(1);
        made.setText(QStringLiteral("Made"), QStringLiteral("by the worker"));
        iconloader::setIconExtractorForTesting([made](const QString&) { return made; });
        const QString path = QStringLiteral("/handed/over/%1.txt").arg(how);
        QObject context;
        QImage arrived;
        const auto take = [&arrived](const QString&, const QImage& img) { arrived = img; };
        if (how == "ahead") {
            iconloader::loadIconAhead(path, &context,
                                      [take](const QString& p, const QImage& img, bool) { take(p, img); });
        } else {
            if (how == "missing")
                QVERIFY(iconloader::requestMissingIcon(path, &context, [](const QString&, bool) {}));
            iconloader::loadIconAsync(path, &context, take);
        }
        QTRY_VERIFY(!arrived.isNull());
        QVERIFY(arrived == made);
        QVERIFY(arrived.constBits() != made.constBits());
        QCOMPARE(arrived.text(QStringLiteral("Made")), made.text(QStringLiteral("Made")));
        QVERIFY(arrived.text(QStringLiteral("Made")).constData() != made.text(QStringLiteral("Made")).constData());
        QCOMPARE(arrived.colorTable(), made.colorTable());
        QVERIFY(arrived.colorTable().constData() != made.colorTable().constData());
    }

    void droppedWhenTheContextIsGone()
    {
        QSemaphore release;
        iconloader::setIconExtractorForTesting([&release](const QString&) {
            release.acquire();
            return QImage(4, 4, QImage::Format_ARGB32);
        });
        auto context = std::make_unique<QObject>();
        auto captured = std::make_shared<int>(0);
        std::weak_ptr<int> watch = captured;
        bool called = false;
        iconloader::loadIconAsync("/x", context.get(),
                                  [captured, &called](const QString&, const QImage&) { called = true; });
        captured.reset();
        context.reset();
        release.release();
        QVERIFY(iconloader::iconLoadPool()->waitForDone(5000));
        QTRY_VERIFY(watch.expired()); // the callback and what it holds are freed after the drop
        QVERIFY(!called);

        // Same for a cache hit whose context goes before the queued call runs.
        iconcache::cacheIconImage("/hit", QImage(2, 2, QImage::Format_ARGB32));
        context = std::make_unique<QObject>();
        iconloader::loadIconAsync("/hit", context.get(), [&called](const QString&, const QImage&) { called = true; });
        context.reset();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void ignoresNullContextAndEmptyCallback()
    {
        std::atomic<int> runs{0};
        iconloader::setIconExtractorForTesting([&runs](const QString&) {
            ++runs;
            return QImage();
        });
        QObject context;
        iconloader::loadIconAsync("/a", nullptr, [](const QString&, const QImage&) {});
        iconloader::loadIconAsync("/a", &context, IconCallback());
        QVERIFY(iconloader::iconLoadPool()->waitForDone(5000));
        QCOMPARE(runs.load(), 0);
    }

    void atMostTwoExtractionsAtOnce()
    {
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        QSemaphore gate;
        iconloader::setIconExtractorForTesting([&](const QString&) {
            const int now = ++running;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            gate.acquire();
            --running;
            return QImage(1, 1, QImage::Format_ARGB32);
        });
        QObject context;
        int delivered = 0;
        for (int i = 0; i < 10; ++i)
            iconloader::loadIconAsync(QString("/f%1").arg(i), &context,
                                      [&delivered](const QString&, const QImage&) { ++delivered; });
        QTRY_COMPARE(running.load(), 2);
        gate.release(10);
        QTRY_COMPARE(delivered, 10);
        QCOMPARE(peak.load(), 2);
        QCOMPARE(iconloader::iconLoadPool()->maxThreadCount(), 2);
    }

    // Many files of one type requested at once, on both worker threads: the theme file is rendered once, and every
    // path's cached pixmap shares one copy of the pixels (the images handed over are copies the worker made, which
    // name the one they came from).
    void manyPathsOfOneTypeShareOneIcon()
    {
        const QString dir = ktr::test::freshDir("many");
        QStringList paths;
        for (int i = 0; i < 200; ++i) {
            paths << QString("%1/unit%2.c").arg(dir).arg(i);
            ktr::test::writeFile(paths.last(), "x");
        }
        const quint64 before = iconextract::themeIconRenderCount();
        QObject context;
        QList<QImage> images;
        for (const QString& p : std::as_const(paths)) {
            iconloader::loadIconAsync(p, &context, [&images](const QString& path, const QImage& img) {
                iconcache::cacheIconImage(path, img);
                images << img;
            });
        }
        QTRY_COMPARE(images.size(), paths.size());
        QCOMPARE(iconextract::themeIconRenderCount() - before, 1u);
        for (const QImage& img : std::as_const(images)) {
            QCOMPARE(img.size(), QSize(192, 192));
            QVERIFY(img == images.first());
        }
        const qint64 pixmapKey = iconcache::iconCache()->value(paths.first()).cacheKey();
        for (const QString& p : std::as_const(paths)) // all 200 fit in the cache: their one pixmap counts once
            QCOMPARE(iconcache::iconCache()->value(p).cacheKey(), pixmapKey);
        // A cache hit hands out the shared pixels too.
        QImage hit;
        iconloader::loadIconAsync(paths.last(), &context, [&hit](const QString&, const QImage& img) { hit = img; });
        QTRY_VERIFY(!hit.isNull());
        QCOMPARE(hit.constBits(), iconcache::iconCache()->value(paths.first()).toImage().constBits());
    }

    void pixmapRemembersItsResult()
    {
        std::atomic<int> runs{0};
        iconloader::setIconExtractorForTesting([&runs](const QString&) {
            ++runs;
            return QImage();
        });
        iconcache::cacheIconPixmap("/failed", QPixmap());
        QVERIFY(iconloader::loadIconPixmap("/failed").isNull());
        QCOMPARE(runs.load(), 0);

        // Nothing found for an ordinary path: a placeholder (or the provider's icon), remembered.
        const QPixmap p = iconloader::loadIconPixmap("/nothing/here");
        QCOMPARE(runs.load(), 1);
        QVERIFY(!p.isNull());
        QVERIFY(iconcache::iconCache()->contains("/nothing/here"));
        iconloader::loadIconPixmap("/nothing/here");
        QCOMPARE(runs.load(), 1);
        QVERIFY(iconloader::loadIconPixmap(QString()).isNull());
    }

    void probeWritesItsFilesAndLines()
    {
        const QString out = ktr::test::freshDir("probe") + "/out";
        ktr::test::LogCapture log;
        iconprobe::probeIcons(out);
        QVERIFY(log.contains("icon probe: \"recyclebin\" 192 x 192"));
        // Computer has no icon in the test's themes: it falls back to the panel's own picture. The control
        // panel has neither.
        QVERIFY(log.contains("icon probe: \"computer\" 192 x "));
        QVERIFY(log.contains("icon probe: \"controlpanel\" EMPTY"));
        QVERIFY(QImage(out + "/recyclebin.png").size() == QSize(192, 192));
        QCOMPARE(QImage(out + "/computer.png").width(), 192);
        QVERIFY(!QFile::exists(out + "/controlpanel.png"));
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        QVERIFY(log.contains(QString("icon probe: kf-path \"kf-music\" = \"%1\" isDir=").arg(music)));
        QCOMPARE(log.count("icon probe: kf-path"), 6);
        QCOMPARE(log.count("icon probe: hd-resource"), 6);
        QCOMPARE(log.count("icon probe: known-folder"), 6);
    }

    // Offscreen Qt names only its resource folder: the probe looks in the machine's theme folders
    // ($XDG_DATA_DIRS/icons), as the panel does on the desktop, and writes what it finds there.
    void probeWithoutAThemeFromQtUsesTheMachines()
    {
        const QString dataDir = ktr::test::freshDir("machine");
        ktr::test::writeFile(dataDir + "/icons/hicolor/index.theme",
                             "[Icon Theme]\nName=hicolor\nDirectories=48x48/places\n\n[48x48/places]\nSize=48\n");
        QDir().mkpath(dataDir + "/icons/hicolor/48x48/places");
        QVERIFY(IconFixture::square(48, Qt::magenta, 0).save(dataDir + "/icons/hicolor/48x48/places/user-trash.png"));
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", dataDir.toLocal8Bit());
        QIcon::setThemeSearchPaths({QStringLiteral(":/icons")});
        QIcon::setThemeName(QString());
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_DIRS", dataDirs);
            QIcon::setThemeSearchPaths({fx.root()});
            QIcon::setThemeName(QStringLiteral("ktrtest"));
            iconloader::syncIconThemeFromQt();
        });
        const QString out = ktr::test::freshDir("probe3") + "/out";
        ktr::test::LogCapture log;
        iconprobe::probeIcons(out);
        QVERIFY(log.contains("icon probe: Qt names no icon theme folder"));
        QVERIFY(!log.contains("icon probe: \"recyclebin\" EMPTY"));
        const QImage written(out + "/recyclebin.png");
        QCOMPARE(written.pixelColor(written.width() / 2, written.height() / 2), QColor(Qt::magenta));
    }

    void probeLogsEvenWhenItCantWrite()
    {
        const QString blocker = ktr::test::freshDir("probe2") + "/file";
        ktr::test::writeFile(blocker, "x");
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
        ktr::test::LogCapture log;
        iconprobe::probeIcons(blocker + "/out");
        QVERIFY(log.contains("icon probe: \"recyclebin\" 192 x 192"));
        QVERIFY(log.contains("icon probe: known-folder \"kf-music\" 192 x 192"));
        QVERIFY(!QFileInfo(blocker).isDir());
    }
};

KTR_TEST_MAIN(TestIconLoader)
#include "tst_iconloader.moc"
