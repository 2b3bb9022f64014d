#include "icons/iconcache.h"
#include "testenv.h"
#include "ui/datadir.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <sys/stat.h>

class TestIconCache : public QObject
{
    Q_OBJECT
private:
    static QImage solid(int w, int h, QColor c)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(c);
        return img;
    }
    static QByteArray png(const QImage& img)
    {
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    }

    // A key costs its pixels (64 x 63 x 4) and kIconCacheKeyBytes: 256 such keys fill the bound exactly.
    static QPixmap keyPixmap(int n)
    {
        static_assert(kIconCacheBytes % (64 * 63 * 4 + kIconCacheKeyBytes) == 0);
        return QPixmap::fromImage(solid(64, 63, QColor(n % 256, (n / 256) % 256, 7)));
    }
    static constexpr int kKeysInBound = int(kIconCacheBytes / (64 * 63 * 4 + kIconCacheKeyBytes));
    static constexpr int kKeysPerGroup = 64;

private Q_SLOTS:
    void init()
    {
        iconcache::setDrawnIconSide(96);
        iconcache::pinIconPaths({});
        iconcache::clearIconCache();
        QDir(iconcache::iconSnapDir()).removeRecursively();
        QFile::remove(iconcache::iconSnapDir());
    }

    // The unpinned keys stay within the byte bound: filled exactly to it nothing goes, one key more and the least
    // recently used goes (a lookup or a replacement makes a key the most recently used).
    void evictsLeastRecentlyUsedPastTheBound()
    {
        QCOMPARE(kKeysInBound, 256);
        for (int i = 0; i < kKeysInBound; ++i)
            iconcache::cacheIconPixmap(QString::number(i), keyPixmap(i));
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound);
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), kIconCacheBytes);
        iconcache::touchIconPath(QStringLiteral("0"));                 // used: "1" is now the least recently used
        iconcache::cacheIconPixmap(QStringLiteral("2"), keyPixmap(2)); // replaced: used too, and still counted once
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), kIconCacheBytes);
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound);
        iconcache::cacheIconPixmap(QStringLiteral("new"), keyPixmap(999));
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound);
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("1")));
        QVERIFY(iconcache::wasIconEvicted(QStringLiteral("1")));
        for (const char* kept : {"0", "2", "3", "new"})
            QVERIFY2(iconcache::iconCache()->contains(QLatin1String(kept)), kept);
        QVERIFY(iconcache::unpinnedIconCacheBytes() <= kIconCacheBytes);
        // A key with a larger pixmap takes the room of several.
        static_assert(136 * 120 * 4 + kIconCacheKeyBytes == 4 * (64 * 63 * 4 + kIconCacheKeyBytes));
        iconcache::cacheIconPixmap(QStringLiteral("large"), QPixmap::fromImage(solid(136, 120, Qt::red)));
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound - 3);
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("3")) &&
                !iconcache::iconCache()->contains(QStringLiteral("6")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("7")));
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), kIconCacheBytes);
    }

    // A pixmap many keys share (a theme icon shown for every file of a type) counts once; a key without pixels
    // (a remembered failure) still costs kIconCacheKeyBytes, so failures are bounded too.
    void sharedPixmapsCountOnce()
    {
        const QPixmap shared = keyPixmap(1);
        for (int i = 0; i < 1000; ++i)
            iconcache::cacheIconPixmap(QStringLiteral("/shared/%1").arg(i), shared);
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), 1000 * kIconCacheKeyBytes + 64 * 63 * 4);
        for (int i = 0; i < 20000; ++i)
            iconcache::cacheIconPixmap(QStringLiteral("/failed/%1").arg(i), QPixmap());
        QVERIFY(iconcache::unpinnedIconCacheBytes() <= kIconCacheBytes);
        QCOMPARE(iconcache::iconCache()->size(), int(kIconCacheBytes / kIconCacheKeyBytes));
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("/shared/0"))); // the least recently used went first
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("/failed/19999")));
    }

    // Pinned keys (the group on show) are never evicted and take no room from the others; unpinned again they
    // are the most recently used, and the oldest of the others go first.
    void pinnedKeysStay()
    {
        QSet<QString> pins;
        for (int i = 0; i < 300; ++i)
            pins.insert(QStringLiteral("pin%1").arg(i));
        iconcache::pinIconPaths(pins);
        for (int i = 0; i < 300; ++i)
            iconcache::cacheIconPixmap(QStringLiteral("pin%1").arg(i), keyPixmap(i));
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), 0);
        for (int i = 0; i < 400; ++i)
            iconcache::cacheIconPixmap(QString::number(i), keyPixmap(i));
        QCOMPARE(iconcache::iconCache()->size(), 300 + kKeysInBound);
        for (const QString& pin : std::as_const(pins))
            QVERIFY(iconcache::iconCache()->contains(pin));
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("143")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("144")));
        // Ten unpinned: they join the others as the most recently used, and the ten oldest others go.
        QSet<QString> fewer = pins;
        for (int i = 0; i < 10; ++i)
            fewer.remove(QStringLiteral("pin%1").arg(i));
        iconcache::pinIconPaths(fewer);
        QCOMPARE(iconcache::iconCache()->size(), 290 + kKeysInBound);
        for (int i = 0; i < 10; ++i)
            QVERIFY(iconcache::iconCache()->contains(QStringLiteral("pin%1").arg(i)));
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("153")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("154")));
        // A cached key pinned leaves the count (one key of room), then ten new keys: nine of the oldest go.
        fewer.insert(QStringLiteral("399"));
        iconcache::pinIconPaths(fewer);
        for (int i = 0; i < 10; ++i)
            iconcache::cacheIconPixmap(QStringLiteral("n%1").arg(i), keyPixmap(i));
        QCOMPARE(iconcache::iconCache()->size(), 291 + kKeysInBound);
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("162")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("163")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("399")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("pin0")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("n0")));
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), kIconCacheBytes);
        iconcache::pinIconPaths({});
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound);
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), kIconCacheBytes);
        // The 291 keys on show until now are the most recently used: of them the bound keeps 256, of the others none.
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("n9")));
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("398")));
    }

    // The groups shown last keep their icons in memory within the bound, however many icons are loaded ahead for
    // the groups not on show meanwhile (those enter as the least recently used): a switch back to one of them
    // draws from memory, one to a group shown before them (beyond the bound) does not.
    void recentGroupsStayAheadLoadsGoFirst_data()
    {
        QTest::addColumn<int>("switchesBack");
        QTest::addColumn<bool>("held");
        constexpr int kGroupsInBound = kKeysInBound / kKeysPerGroup;
        static_assert(kGroupsInBound == 4);
        QTest::newRow("the group shown last") << 1 << true;
        QTest::newRow("the last group within the bound") << kGroupsInBound << true;
        QTest::newRow("one group beyond the bound") << kGroupsInBound + 1 << false;
    }
    void recentGroupsStayAheadLoadsGoFirst()
    {
        QFETCH(int, switchesBack);
        QFETCH(bool, held);
        constexpr int kGroups = 7;
        const auto group = [](int g) {
            QSet<QString> paths;
            for (int i = 0; i < kKeysPerGroup; ++i)
                paths.insert(QStringLiteral("/group%1/%2").arg(g).arg(i));
            return paths;
        };
        int ahead = 0;
        for (int g = 0; g < kGroups; ++g) {
            iconcache::pinIconPaths(group(g));
            int n = 0;
            for (const QString& path : group(g))
                iconcache::cacheIconPixmap(path, keyPixmap(g * kKeysPerGroup + n++));
            // A bound's worth of icons loaded ahead for other groups while this one is on show.
            for (int i = 0; i < kKeysInBound + 1; ++i, ++ahead)
                iconcache::cacheIconPixmap(QStringLiteral("/ahead/%1").arg(ahead), keyPixmap(ahead),
                                           iconcache::CacheUse::Ahead);
        }
        // The last group is on show; the one shown `switchesBack` switches before it:
        const QSet<QString> back = group(kGroups - 1 - switchesBack);
        for (const QString& path : back) {
            QCOMPARE(iconcache::iconCache()->contains(path), held);
            QCOMPARE(iconcache::wasIconEvicted(path), !held);
        }
        QVERIFY(iconcache::unpinnedIconCacheBytes() <= kIconCacheBytes);
    }

    void remembersFailuresExceptShellItems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("ordinary path") << "/nowhere/file.txt" << true;
        QTest::newRow("shell item") << "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}" << false;
        QTest::newRow("colons without brace") << "::file" << true;
    }
    void remembersFailuresExceptShellItems()
    {
        QFETCH(QString, path);
        QFETCH(bool, remembered);
        iconcache::cacheIconImage(path, QImage());
        QCOMPARE(iconcache::iconCache()->contains(path), remembered);
        if (remembered)
            QVERIFY(iconcache::iconCache()->value(path).isNull());
        iconcache::cacheIconImage(path, solid(3, 3, Qt::blue));
        QCOMPARE(iconcache::iconCache()->value(path).size(), QSize(3, 3));
    }

    void pixmapsOfOneImageShareTheirPixels()
    {
        const QImage shared = solid(16, 16, Qt::red);
        const QImage sameColourOtherImage = solid(16, 16, Qt::red);
        iconcache::cacheIconImage(QStringLiteral("a"), shared);
        iconcache::cacheIconImage(QStringLiteral("b"), QImage(shared));
        iconcache::cacheIconImage(QStringLiteral("c"), sameColourOtherImage);
        const QPixmap a = iconcache::iconCache()->value(QStringLiteral("a"));
        QCOMPARE(iconcache::iconCache()->value(QStringLiteral("b")).cacheKey(), a.cacheKey());
        QVERIFY(iconcache::iconCache()->value(QStringLiteral("c")).cacheKey() != a.cacheKey());
        QCOMPARE(a.toImage().pixelColor(8, 8), QColor(Qt::red));

        // Changed pixels are another image: no stale pixmap for it.
        QImage changed = shared;
        changed.fill(Qt::green);
        iconcache::cacheIconImage(QStringLiteral("d"), changed);
        QCOMPARE(iconcache::iconCache()->value(QStringLiteral("d")).toImage().pixelColor(8, 8), QColor(Qt::green));

        // After a clear the old pixmap is no longer handed out, so the map holds nothing of the old entries.
        iconcache::clearIconCache();
        iconcache::cacheIconImage(QStringLiteral("a"), shared);
        QVERIFY(iconcache::iconCache()->value(QStringLiteral("a")).cacheKey() != a.cacheKey());
    }

    void clearAndRemoveLeaveSharedCopiesAlone()
    {
        iconcache::cacheIconImage(QStringLiteral("a"), solid(1, 1, Qt::red));
        iconcache::cacheIconImage(QStringLiteral("b"), solid(1, 1, Qt::red));
        const IconCacheMap copy = *iconcache::iconCache();
        IconCacheMap other = copy;
        iconcache::iconCacheRemove(other, QStringLiteral("a"));
        QCOMPARE(other.keys(), QStringList{"b"});
        QCOMPARE(copy.size(), 2);
        iconcache::clearIconCache();
        QVERIFY(iconcache::iconCache()->isEmpty());
        QCOMPARE(copy.size(), 2);
        // The bookkeeping went too: a bound's worth of new keys evicts none of them early.
        QCOMPARE(iconcache::unpinnedIconCacheBytes(), 0);
        for (int i = 0; i < kKeysInBound; ++i)
            iconcache::cacheIconPixmap(QString::number(i), keyPixmap(i));
        QCOMPARE(iconcache::iconCache()->size(), kKeysInBound);
    }

    // What the memory cache holds is no larger than the grid draws: at the side the grid said (96 px before it
    // says one, the largest it draws at this screen's ratio of 1), a larger master scaled down to it, a smaller
    // one as it is; paths of one image still share one pixmap.
    void heldAtTheDrawnSize_data()
    {
        QTest::addColumn<int>("drawn");
        QTest::addColumn<QSize>("master");
        QTest::addColumn<QSize>("held");
        QTest::newRow("largest, master size") << 96 << QSize(192, 192) << QSize(96, 96);
        QTest::newRow("largest, wide") << 96 << QSize(192, 96) << QSize(96, 48);
        QTest::newRow("largest, just above") << 96 << QSize(97, 97) << QSize(96, 96);
        QTest::newRow("largest, smaller stays") << 96 << QSize(64, 64) << QSize(64, 64);
        QTest::newRow("50 px, master size") << 50 << QSize(192, 192) << QSize(50, 50);
        QTest::newRow("50 px, one pixel above") << 50 << QSize(51, 51) << QSize(50, 50);
        QTest::newRow("50 px, the same size") << 50 << QSize(50, 50) << QSize(50, 50);
        QTest::newRow("50 px, one pixel below") << 50 << QSize(49, 49) << QSize(49, 49);
        QTest::newRow("50 px, tall") << 50 << QSize(100, 192) << QSize(26, 50);
        QTest::newRow("100 px (50 at ratio 2)") << 100 << QSize(192, 192) << QSize(100, 100);
        QTest::newRow("beyond the ceiling") << 400 << QSize(192, 192) << QSize(192, 192);
    }
    void heldAtTheDrawnSize()
    {
        QFETCH(int, drawn);
        QFETCH(QSize, master);
        QFETCH(QSize, held);
        QCOMPARE(iconcache::heldIconSide(), 96);
        iconcache::setDrawnIconSide(drawn);
        const QImage image = solid(master.width(), master.height(), Qt::red);
        iconcache::cacheIconImage(QStringLiteral("/held/a"), image);
        iconcache::cacheIconImage(QStringLiteral("/held/b"), image);
        const QPixmap a = iconcache::iconCache()->value(QStringLiteral("/held/a"));
        QCOMPARE(a.size(), held);
        QCOMPARE(a.toImage().pixelColor(held.width() / 2, held.height() / 2), QColor(Qt::red));
        QCOMPARE(iconcache::iconCache()->value(QStringLiteral("/held/b")).cacheKey(), a.cacheKey());
    }

    // When the grid draws at another side, the unpinned icons held for the old one leave the map (their
    // snapshots serve them), the pinned ones stay on show but are marked to be asked for again, and an icon
    // smaller than both sides is still right.
    void drawnSideChangeRefreshesHeldIcons()
    {
        iconcache::pinIconPaths({QStringLiteral("/pinned"), QStringLiteral("/pinned-small")});
        iconcache::cacheIconImage(QStringLiteral("/pinned"), solid(192, 192, Qt::red));
        iconcache::cacheIconImage(QStringLiteral("/pinned-small"), solid(32, 32, Qt::red));
        iconcache::cacheIconImage(QStringLiteral("/unpinned"), solid(192, 192, Qt::blue));
        iconcache::cacheIconImage(QStringLiteral("/unpinned-small"), solid(32, 32, Qt::blue));
        QVERIFY(!iconcache::setDrawnIconSide(96)); // the side it already holds
        QVERIFY(iconcache::setDrawnIconSide(50));
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("/unpinned")));
        QVERIFY(iconcache::wasIconEvicted(QStringLiteral("/unpinned")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("/unpinned-small")));
        QVERIFY(!iconcache::wasIconEvicted(QStringLiteral("/unpinned-small")));
        QCOMPARE(iconcache::iconCache()->value(QStringLiteral("/pinned")).size(), QSize(96, 96));
        QVERIFY(iconcache::iconHeldAtOtherSize(QStringLiteral("/pinned")));
        QVERIFY(iconcache::wasIconEvicted(QStringLiteral("/pinned")));
        QVERIFY(!iconcache::iconHeldAtOtherSize(QStringLiteral("/pinned-small")));
        // Its snapshot arrives: held at the new side, no longer marked.
        iconcache::cacheIconImage(QStringLiteral("/pinned"), solid(192, 192, Qt::red));
        QCOMPARE(iconcache::iconCache()->value(QStringLiteral("/pinned")).size(), QSize(50, 50));
        QVERIFY(!iconcache::iconHeldAtOtherSize(QStringLiteral("/pinned")));
        QVERIFY(!iconcache::wasIconEvicted(QStringLiteral("/pinned")));
        // A pinned icon of the old side that is unpinned before its snapshot came goes then.
        QVERIFY(iconcache::setDrawnIconSide(60));
        QVERIFY(iconcache::iconHeldAtOtherSize(QStringLiteral("/pinned")));
        iconcache::pinIconPaths({});
        QVERIFY(!iconcache::iconCache()->contains(QStringLiteral("/pinned")));
        QVERIFY(iconcache::wasIconEvicted(QStringLiteral("/pinned")));
        QVERIFY(iconcache::iconCache()->contains(QStringLiteral("/pinned-small")));
    }

    void snapshotNames_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("dot component") << "/home/u/Doc.txt"
                                       << "/home/u/./Doc.txt" << true;
        QTest::newRow("double slash") << "/home/u/Doc.txt"
                                      << "/home//u/Doc.txt" << true;
        QTest::newRow("trailing slash") << "/home/u/dir"
                                        << "/home/u/dir/" << true;
        QTest::newRow("parent component") << "/home/u/Doc.txt"
                                          << "/home/u/x/../Doc.txt" << true;
        QTest::newRow("case differs: two files on Linux") << "/home/u/Doc.txt"
                                                          << "/home/u/doc.txt" << false;
        QTest::newRow("different files") << "/home/u/a"
                                         << "/home/u/b" << false;
    }
    void snapshotNames()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QString pa = iconcache::iconSnapPath(a);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.png$")).match(QFileInfo(pa).fileName()).hasMatch());
        QCOMPARE(QFileInfo(pa).absolutePath(), datadir::appDataDir() + QStringLiteral("/cache/iconsnap"));
        QCOMPARE(pa == iconcache::iconSnapPath(b), same);
        QCOMPARE(iconcache::iconSnapPath(QString()), QString());
    }
    void snapshotNameIsSha256OfCleanPath()
    {
        const QByteArray digest = QCryptographicHash::hash("/a/b", QCryptographicHash::Sha256).toHex().left(32);
        QCOMPARE(QFileInfo(iconcache::iconSnapPath(QStringLiteral("/a/./b"))).baseName(), QString::fromLatin1(digest));
    }

    void snapshotIsWrittenOnce()
    {
        const QString path = QStringLiteral("/some/file");
        iconcache::saveIconSnapshot(path, solid(10, 10, Qt::red));
        iconcache::saveIconSnapshot(path, solid(20, 20, Qt::blue));
        const QImage back = iconcache::readIconSnapshot(path);
        QCOMPARE(back.size(), QSize(10, 10));
        QCOMPARE(back.format(), QImage::Format_ARGB32);
        QCOMPARE(back.pixelColor(5, 5), QColor(Qt::red));
        iconcache::saveIconSnapshot(QString(), solid(1, 1, Qt::red));
        iconcache::saveIconSnapshot(QStringLiteral("/other"), QImage());
        QCOMPARE(QDir(iconcache::iconSnapDir()).entryList(QDir::Files).size(), 1);
    }

    // Paths showing one image share one snapshot file: the first is written, the others are hard links to it,
    // which the reader takes like any snapshot; another image gets a file of its own. Queued snapshots land
    // on the writer thread.
    void pathsOfOneImageShareOneFile()
    {
        const QImage shared = solid(16, 16, Qt::red);
        const QStringList paths{QStringLiteral("/one/a"), QStringLiteral("/one/b"), QStringLiteral("/one/c")};
        iconcache::saveIconSnapshot(paths[0], shared);
        for (const QString& p : paths.mid(1))
            iconcache::queueIconSnapshot(p, shared);
        iconcache::queueIconSnapshot(QStringLiteral("/other"), solid(16, 16, Qt::blue));
        iconcache::waitForIconSnapshots();
        const auto inode = [](const QString& path, nlink_t* links = nullptr) {
            struct stat st = {};
            if (::stat(QFile::encodeName(iconcache::iconSnapPath(path)).constData(), &st) != 0)
                return ino_t(0);
            if (links)
                *links = st.st_nlink;
            return st.st_ino;
        };
        nlink_t links = 0;
        const ino_t first = inode(paths[0], &links);
        QVERIFY(first != 0);
        QCOMPARE(links, nlink_t(3));
        for (const QString& p : paths) {
            QCOMPARE(inode(p), first);
            QVERIFY(!QFileInfo(iconcache::iconSnapPath(p)).isSymLink());
            QCOMPARE(iconcache::readIconSnapshot(p).pixelColor(8, 8), QColor(Qt::red));
        }
        QVERIFY(inode(QStringLiteral("/other")) != first);
        QCOMPARE(iconcache::readIconSnapshot(QStringLiteral("/other")).pixelColor(8, 8), QColor(Qt::blue));
        // Nothing is left beside the snapshots.
        QCOMPARE(QDir(iconcache::iconSnapDir()).entryList(QDir::Files).size(), 4);
    }

    // Every read of a snapshot makes a new image; paths whose snapshots hold one picture (links to one file,
    // or files of equal bytes) still end up sharing one pixmap in the memory cache, another picture not, even
    // one alike but for its last pixel.
    void snapshotsOfOnePictureShareOnePixmap_data()
    {
        QTest::addColumn<QImage>("other");
        QTest::addColumn<QPoint>("differs"); // a pixel where the other picture is not red
        QTest::newRow("another colour") << solid(16, 16, Qt::blue) << QPoint(8, 8);
        QImage onePixel = solid(16, 16, Qt::red).convertToFormat(QImage::Format_ARGB32);
        onePixel.setPixelColor(15, 15, QColor(254, 0, 0));
        QTest::newRow("one pixel off by one") << onePixel << QPoint(15, 15);
    }
    void snapshotsOfOnePictureShareOnePixmap()
    {
        QFETCH(QImage, other);
        QFETCH(QPoint, differs);
        const QImage red = solid(16, 16, Qt::red);
        iconcache::saveIconSnapshot(QStringLiteral("/pic/a"), red);
        iconcache::saveIconSnapshot(QStringLiteral("/pic/b"), red); // a link to a's file
        QVERIFY(ktr::test::writeFile(iconcache::iconSnapPath(QStringLiteral("/pic/c")), png(red)));
        QVERIFY(ktr::test::writeFile(iconcache::iconSnapPath(QStringLiteral("/pic/d")), png(other)));
        const QStringList paths{QStringLiteral("/pic/a"), QStringLiteral("/pic/b"), QStringLiteral("/pic/c"),
                                QStringLiteral("/pic/d")};
        for (const QString& p : paths) {
            const QImage read = iconcache::readIconSnapshot(p);
            QVERIFY(!read.isNull());
            iconcache::cacheIconImage(p, read);
        }
        const qint64 a = iconcache::iconCache()->value(paths[0]).cacheKey();
        QCOMPARE(iconcache::iconCache()->value(paths[1]).cacheKey(), a);
        QCOMPARE(iconcache::iconCache()->value(paths[2]).cacheKey(), a);
        QVERIFY(iconcache::iconCache()->value(paths[3]).cacheKey() != a);
        QCOMPARE(iconcache::iconCache()->value(paths[2]).toImage().pixelColor(8, 8), QColor(Qt::red));
        QCOMPARE(iconcache::iconCache()->value(paths[3]).toImage().pixelColor(differs), other.pixelColor(differs));
        QCOMPARE(iconcache::iconCache()->value(paths[0]).toImage().pixelColor(differs), QColor(Qt::red));
        // Read again after the cache let them go: still one pixmap for the picture.
        iconcache::clearIconCache();
        iconcache::cacheIconImage(paths[0], iconcache::readIconSnapshot(paths[0]));
        iconcache::cacheIconImage(paths[2], iconcache::readIconSnapshot(paths[2]));
        QCOMPARE(iconcache::iconCache()->value(paths[2]).cacheKey(),
                 iconcache::iconCache()->value(paths[0]).cacheKey());
    }

    // The images waiting for the snapshot writer stay within their bound however fast icons are extracted: past
    // it the extracting thread writes its own. Every snapshot is written all the same, and an image queued for
    // many paths counts once.
    void queuedSnapshotsStayWithinTheirBound()
    {
        const QImage one = solid(192, 192, Qt::green);
        for (int i = 0; i < 200; ++i) {
            iconcache::queueIconSnapshot(QStringLiteral("/queued/%1").arg(i), solid(192, 192, QColor(i, 255 - i, 9)));
            QVERIFY2(iconcache::queuedIconSnapshotBytes() <= kMaxQueuedSnapshotBytes, qPrintable(QString::number(i)));
        }
        iconcache::waitForIconSnapshots();
        QCOMPARE(iconcache::queuedIconSnapshotBytes(), 0);
        for (int i = 0; i < 200; i += 13)
            QCOMPARE(iconcache::readIconSnapshot(QStringLiteral("/queued/%1").arg(i)).pixelColor(5, 5),
                     QColor(i, 255 - i, 9));
        for (int i = 0; i < 300; ++i) {
            iconcache::queueIconSnapshot(QStringLiteral("/one/%1").arg(i), one);
            QVERIFY(iconcache::queuedIconSnapshotBytes() <= one.sizeInBytes());
        }
        iconcache::waitForIconSnapshots();
        QCOMPARE(iconcache::queuedIconSnapshotBytes(), 0);
        QCOMPARE(iconcache::readIconSnapshot(QStringLiteral("/one/299")).pixelColor(5, 5), QColor(Qt::green));
    }

    // At exit the queue is dropped and the write under way finished: only whole snapshots remain, no
    // temporary file beside them.
    void exitLeavesOnlyWholeSnapshots()
    {
        for (int i = 0; i < 300; ++i)
            iconcache::queueIconSnapshot(QStringLiteral("/exit/%1").arg(i), solid(64, 64, QColor(i % 256, 0, 0)));
        iconcache::dropQueuedIconSnapshots();
        const QFileInfoList files = QDir(iconcache::iconSnapDir()).entryInfoList(QDir::Files);
        for (const QFileInfo& f : files) {
            QCOMPARE(f.suffix(), QStringLiteral("png"));
            QVERIFY2(!QImage(f.filePath()).isNull(), qPrintable(f.fileName()));
        }
        iconcache::waitForIconSnapshots(); // nothing is left to run
        QCOMPARE(QDir(iconcache::iconSnapDir()).entryInfoList(QDir::Files).size(), files.size());
    }

    void emptySnapshotIsIgnoredAndReplaced()
    {
        const QString path = QStringLiteral("/empty/one");
        QVERIFY(ktr::test::writeFile(iconcache::iconSnapPath(path), QByteArray()));
        QVERIFY(iconcache::readIconSnapshot(path).isNull());
        iconcache::saveIconSnapshot(path, solid(4, 4, Qt::green));
        QCOMPARE(iconcache::readIconSnapshot(path).size(), QSize(4, 4));
    }

    void readRefusesWhatBreaksTheLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray big = png(solid(8, 8, Qt::red));
        big.append(QByteArray(2 * 1024 * 1024, '\0'));
        QTest::newRow("over 2 MiB") << big;
        // A valid PNG header declaring 5000 x 10 pixels.
        QTest::newRow("declares 5000 px")
            << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000013880000000a08060000001f15c489");
        QTest::newRow("not a png") << QByteArray("GIF89a......");
        QTest::newRow("truncated png") << png(solid(8, 8, Qt::red)).left(40);
    }
    void readRefusesWhatBreaksTheLimits()
    {
        QFETCH(QByteArray, bytes);
        const QString path = QStringLiteral("/limits");
        QVERIFY(ktr::test::writeFile(iconcache::iconSnapPath(path), bytes));
        QVERIFY(iconcache::readIconSnapshot(path).isNull());
    }

    void neverReadsOrWritesThroughALink()
    {
        const QString target = ktr::test::freshDir("linktarget") + "/victim.png";
        QVERIFY(ktr::test::writeFile(target, png(solid(6, 6, Qt::red))));
        const QString path = QStringLiteral("/linked");
        QDir().mkpath(iconcache::iconSnapDir());
        QVERIFY(QFile::link(target, iconcache::iconSnapPath(path)));
        QVERIFY(iconcache::readIconSnapshot(path).isNull());
        iconcache::saveIconSnapshot(path, solid(3, 3, Qt::blue));
        QVERIFY(!QFileInfo(iconcache::iconSnapPath(path)).isSymLink());
        QCOMPARE(iconcache::readIconSnapshot(path).size(), QSize(3, 3));
        QCOMPARE(QImage(target).size(), QSize(6, 6)); // the link's target is untouched

        // A snapshot folder that is itself a link is not used either.
        iconcache::clearIconCache();
        QDir(iconcache::iconSnapDir()).removeRecursively();
        const QString elsewhere = ktr::test::freshDir("elsewhere");
        QVERIFY(QFile::link(elsewhere, iconcache::iconSnapDir()));
        iconcache::saveIconSnapshot(path, solid(3, 3, Qt::blue));
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(QFile::remove(iconcache::iconSnapDir()));
    }

    void writeFailureIsSilent()
    {
        // The snapshot folder can't be created: a regular file stands where it should be.
        QDir().mkpath(QFileInfo(iconcache::iconSnapDir()).absolutePath());
        QVERIFY(ktr::test::writeFile(iconcache::iconSnapDir(), "file"));
        iconcache::saveIconSnapshot(QStringLiteral("/x"), solid(2, 2, Qt::red));
        QVERIFY(iconcache::readIconSnapshot(QStringLiteral("/x")).isNull());
        QCOMPARE(ktr::test::readFile(iconcache::iconSnapDir()), QByteArray("file"));
    }

    void twoWritersLeaveOneValidFile()
    {
        const QString path = QStringLiteral("/shared/by/two");
        QList<QThread*> threads;
        for (int i = 0; i < 8; ++i) {
            const QColor c = i % 2 ? QColor(Qt::red) : QColor(Qt::blue);
            threads << QThread::create([path, c] { iconcache::saveIconSnapshot(path, solid(64, 64, c)); });
        }
        for (QThread* t : threads)
            t->start();
        for (QThread* t : threads) {
            QVERIFY(t->wait(5000));
            delete t;
        }
        QCOMPARE(QDir(iconcache::iconSnapDir()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(iconcache::iconSnapPath(path)).fileName()});
        const QImage back = iconcache::readIconSnapshot(path);
        QCOMPARE(back.size(), QSize(64, 64));
        const QColor c = back.pixelColor(0, 0);
        for (int y = 0; y < 64; y += 9)
            for (int x = 0; x < 64; x += 9)
                QCOMPARE(back.pixelColor(x, y), c);
    }

    // A run that keeps its data folder unwritten writes no snapshot there, of an icon or of a picture, directly or
    // through the writer's queue; once nothing is kept (the near miss) the same snapshot is written.
    void keptUnwrittenDataFolderTakesNoSnapshot()
    {
        datadir::keepUnwritten(datadir::appDataDir());
        auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        iconcache::saveIconSnapshot(QStringLiteral("/kept/a"), solid(4, 4, Qt::red));
        iconcache::savePictureSnapshot(QStringLiteral("/kept/b"), solid(4, 4, Qt::red), QStringLiteral("1 2.3"));
        iconcache::queueIconSnapshot(QStringLiteral("/kept/c"), solid(4, 4, Qt::red));
        iconcache::waitForIconSnapshots();
        QVERIFY(!QFileInfo::exists(iconcache::iconSnapDir()));
        reset.dismiss();
        datadir::keepUnwritten(QString());
        iconcache::saveIconSnapshot(QStringLiteral("/kept/a"), solid(4, 4, Qt::red));
        QCOMPARE(iconcache::readIconSnapshot(QStringLiteral("/kept/a")).size(), QSize(4, 4));
    }
};

KTR_TEST_MAIN(TestIconCache)
#include "tst_iconcache.moc"
