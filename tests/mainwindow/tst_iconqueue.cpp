// The order icons are asked for: what is on show first, every item in the end, and a group brought on show
// moved to the front of what is still waiting.
#include "icons/iconcache.h"
#include "icons/iconextract.h"
#include "icons/iconloader.h"
#include "mainwindow/iconqueue.h"
#include "testenv.h"

#include <QApplication>
#include <QtTest/QtTest>

namespace {

// A group named g with items "/g/<name>" for each letter of names; an upper-case letter is a hidden item,
// '-' an item without a path.
Group group(const QString& g, const QString& names)
{
    Group out{g, {}};
    for (QChar c : names) {
        Item item;
        if (c != QLatin1Char('-'))
            item.path = QLatin1Char('/') + g + QLatin1Char('/') + c.toLower();
        item.hidden = c.isUpper();
        out.items.append(item);
    }
    return out;
}

} // namespace

class TestIconQueue : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { iconloader::setIconExtractorForTesting({}); }

    void loadOrder_data()
    {
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("expected");
        const QList<Group> three{group("x", "ab"), group("y", "cd"), group("z", "e")};
        QTest::newRow("first group on show") << three << 0 << QStringList{"/x/a", "/x/b", "/y/c", "/y/d", "/z/e"};
        QTest::newRow("middle group on show, then the others in order")
            << three << 1 << QStringList{"/y/c", "/y/d", "/x/a", "/x/b", "/z/e"};
        QTest::newRow("no group on show") << three << 7 << QStringList{"/x/a", "/x/b", "/y/c", "/y/d", "/z/e"};
        QTest::newRow("hidden items last, empty paths never")
            << QList<Group>{group("x", "aB-c"), group("y", "D")} << 0 << QStringList{"/x/a", "/x/c", "/x/b", "/y/d"};
        Group twice = group("y", "c");
        twice.items.append(group("x", "a").items);
        QTest::newRow("a path in two groups once, where it is seen first")
            << QList<Group>{group("x", "ab"), twice} << 1 << QStringList{"/y/c", "/x/a", "/x/b"};
        QTest::newRow("nothing") << QList<Group>{} << 0 << QStringList{};
    }
    void loadOrder()
    {
        QFETCH(QList<Group>, groups);
        QFETCH(int, current);
        QFETCH(QStringList, expected);
        QCOMPARE(IconQueue::loadOrder(groups, current), expected);
    }

    // A whole queue's order is that of the groups at the call, whenever it is made; what is queued after
    // the call comes after it, and a queue with no path starts no hand-out.
    void queueAllTakesTheGroupsOfTheCall_data()
    {
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<QString>("queuedAfter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("handsOut");
        const QList<Group> two{group("x", "ab"), group("y", "c")};
        QTest::newRow("the call's groups") << two << QString() << QStringList{"/y/c", "/x/a", "/x/b"} << true;
        QTest::newRow("one queued after the call")
            << two << QStringLiteral("/n") << QStringList{"/y/c", "/x/a", "/x/b", "/n"} << true;
        QTest::newRow("only items without a path")
            << QList<Group>{group("x", "--"), group("y", "")} << QString() << QStringList{} << false;
        QTest::newRow("one hidden item") << QList<Group>{group("x", "-A")} << QString() << QStringList{"/x/a"} << true;
    }
    void queueAllTakesTheGroupsOfTheCall()
    {
        QFETCH(QList<Group>, groups);
        QFETCH(QString, queuedAfter);
        QFETCH(QStringList, expected);
        QFETCH(bool, handsOut);
        IconQueue queue;
        QTimer* timer = queue.findChild<QTimer*>(QStringLiteral("iconQueueTimer"));
        QVERIFY(timer);
        queue.queue(QStringLiteral("/before")); // replaced by the whole queue
        timer->stop();
        QList<Group> model = groups;
        queue.queueAll(model, 1);
        model.append(group("late", "z")); // the caller's groups change before the order is made
        model[0].items.clear();
        if (!queuedAfter.isEmpty())
            queue.queue(queuedAfter);
        QCOMPARE(timer->isActive(), handsOut || !queuedAfter.isEmpty());
        QCOMPARE(queue.paths(), expected);
        queue.stop();
    }

    // Far more items than ever run at once: all of them get their icon, at most kMaxInFlight loads of the group on
    // show and as many loaded ahead wait at a time, and a group put on show meanwhile is served before the rest.
    void everyItemLoadsAndAGroupOnShowGoesFirst()
    {
        iconcache::clearIconCache();
        QStringList loaded;
        iconloader::setIconExtractorForTesting([](const QString&) {
            QImage img(4, 4, QImage::Format_ARGB32);
            img.fill(Qt::red);
            return img;
        });
        QList<Group> groups;
        for (int g = 0; g < 30; ++g) {
            Group gr{QString::number(g), {}};
            for (int i = 0; i < 100; ++i) {
                Item item;
                item.path = QStringLiteral("/g%1/i%2").arg(g).arg(i);
                gr.items.append(item);
            }
            groups.append(gr);
        }
        IconQueue queue;
        bool prioritized = false;
        bool of20HandedOutFirst = true; // while any of group 20 waits, no other group's load has been started
        connect(&queue, &IconQueue::iconLoaded, this, [&](const QString& p) {
            loaded.append(p);
            if (!prioritized)
                return;
            bool otherSeen = false;
            for (const QString& q : queue.paths()) {
                const bool of20 = q.startsWith(QLatin1String("/g20/"));
                if (!of20)
                    otherSeen = true;
                else if (otherSeen)
                    of20HandedOutFirst = false;
            }
        });
        int maxShown = 0;
        int maxAhead = 0;
        connect(&queue, &IconQueue::iconLoaded, this, [&] {
            maxShown = std::max(maxShown, queue.shownInFlight());
            maxAhead = std::max(maxAhead, queue.inFlight() - queue.shownInFlight());
        });
        queue.queueAll(groups, 0);
        QCOMPARE(queue.paths().size(), 3000);
        queue.drain();
        QCOMPARE(queue.inFlight(), IconQueue::kMaxInFlight);
        // Group 20 comes on show while group 0 loads.
        QStringList shown;
        for (const Item& item : groups[20].items)
            shown.append(item.path);
        queue.prioritize(shown);
        prioritized = true;
        QCOMPARE(queue.paths().first(), shown.first());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3000, 20000);
        QVERIFY(maxShown <= IconQueue::kMaxInFlight);
        QVERIFY(maxAhead <= IconQueue::kMaxInFlight);
        // Loads finish in any order, so the order they are started in is what is checked.
        QVERIFY(of20HandedOutFirst);
        QCOMPARE(QSet<QString>(loaded.cbegin(), loaded.cend()).size(), 3000);
        iconcache::clearIconCache();
    }

    // A later start: the group on show is read from its snapshots into the memory cache, the other groups'
    // pictures whose snapshots are current are not read at all (their snapshots serve them when they are drawn),
    // and a picture changed since its snapshot is decoded ahead. Nothing current is decoded.
    void aheadLoadsLeaveCurrentPicturesOnDisk()
    {
        iconcache::clearIconCache();
        QDir(iconcache::iconSnapDir()).removeRecursively();
        const QString dir = ktr::test::freshDir("pictures");
        QList<Group> groups{Group{QStringLiteral("shown"), {}}, Group{QStringLiteral("other"), {}}};
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            Item item;
            item.path = QStringLiteral("%1/p%2.png").arg(dir).arg(i);
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(QColor(40 * i, 0, 0));
            QVERIFY(img.save(item.path));
            QVERIFY(!iconextract::loadIconImage(item.path).isNull()); // the first start
            groups[i / 3].items.append(item);
            paths.append(item.path);
        }
        iconcache::waitForIconSnapshots();
        const QString changed = paths.last();
        {
            QFile f(changed);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(1),
                                  QFileDevice::FileModificationTime));
        }
        const quint64 decodes = iconextract::pictureDecodeCount();
        IconQueue queue;
        QStringList arrived;
        connect(&queue, &IconQueue::iconLoaded, this, [&](const QString& p) { arrived.append(p); });
        queue.queueAll(groups, 0);
        QTRY_COMPARE(arrived.size(), 6);
        QCOMPARE(queue.inFlight(), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(iconcache::iconCache()->contains(paths[i]), qPrintable(paths[i]));
            QVERIFY(!iconcache::wasIconEvicted(paths[i]));
        }
        for (int i = 3; i < 5; ++i) {
            QVERIFY2(!iconcache::iconCache()->contains(paths[i]), qPrintable(paths[i]));
            QVERIFY(iconcache::wasIconEvicted(paths[i])); // its snapshot serves it
        }
        QVERIFY(iconcache::iconCache()->contains(changed));
        QCOMPARE(iconextract::pictureDecodeCount() - decodes, 1u);
        iconcache::clearIconCache();
    }

    // Loads ahead of a group brought on show before they came back: each left on disk is loaded again as one on show
    // and counted once, so more of them than are ever loaded ahead at a time leave the loading ahead going, and
    // every later group still gets its icons.
    void aheadLoadsOfAGroupBroughtOnShowCountOnce()
    {
        iconcache::clearIconCache();
        QDir(iconcache::iconSnapDir()).removeRecursively();
        const QString dir = ktr::test::freshDir("broughtonshow");
        const int broughtOnShow = IconQueue::kMaxInFlight + 8;
        QList<Group> groups{Group{QStringLiteral("shown"), {}}, Group{QStringLiteral("brought on show"), {}},
                            Group{QStringLiteral("later"), {}}};
        QStringList brought;
        for (int i = 0; i < 1 + broughtOnShow + 5; ++i) {
            Item item;
            item.path = QStringLiteral("%1/p%2.png").arg(dir).arg(i);
            QImage img(8, 8, QImage::Format_ARGB32);
            img.fill(QColor(i, 0, 0));
            QVERIFY(img.save(item.path));
            const int g = i == 0 ? 0 : (i <= broughtOnShow ? 1 : 2);
            if (g == 1) {
                QVERIFY(!iconextract::loadIconImage(item.path).isNull()); // its snapshot, current
                brought.append(item.path);
            }
            groups[g].items.append(item);
        }
        iconcache::waitForIconSnapshots();
        IconQueue queue;
        QSet<QString> arrived;
        connect(&queue, &IconQueue::iconLoaded, this, [&](const QString& p) { arrived.insert(p); });
        queue.queueAll(groups, 0);
        queue.drain();
        QCOMPARE(queue.inFlight() - queue.shownInFlight(), IconQueue::kMaxInFlight);
        queue.prioritize(brought); // before any answer came back
        QTRY_COMPARE(arrived.size(), 1 + broughtOnShow + 5);
        QTRY_COMPARE(queue.inFlight(), 0);
        QCOMPARE(queue.shownInFlight(), 0);
        for (const QString& path : std::as_const(brought))
            QVERIFY2(iconcache::iconCache()->contains(path), qPrintable(path)); // read, as a group on show is
        iconcache::clearIconCache();
    }

    // The first results of a whole queue, or of a group brought on show, repaint once a frame; after them a
    // flood of results repaints once per longer interval.
    void firstResultsRepaintSooner_data()
    {
        QTest::addColumn<int>("results");     // delivered, the first starting the repaint interval
        QTest::addColumn<bool>("prioritize"); // then a group comes on show
        QTest::addColumn<int>("interval");    // of the repaint interval started next
        QTest::newRow("second result") << 2 << false << int(IconQueue::kFirstResultsRepaintMs);
        QTest::newRow("last of the first")
            << IconQueue::kMaxInFlight - 1 << false << int(IconQueue::kFirstResultsRepaintMs);
        QTest::newRow("past the first") << IconQueue::kMaxInFlight << false << int(IconQueue::kRepaintDelayMs);
        QTest::newRow("a group on show") << 40 << true << int(IconQueue::kFirstResultsRepaintMs);
    }
    void firstResultsRepaintSooner()
    {
        QFETCH(int, results);
        QFETCH(bool, prioritize);
        QFETCH(int, interval);
        QList<Group> groups{Group{QStringLiteral("a"), {}}, Group{QStringLiteral("b"), {}}};
        for (int i = 0; i < 100; ++i) {
            Item a;
            a.path = QStringLiteral("/a/%1").arg(i);
            groups[0].items.append(a);
            Item b;
            b.path = QStringLiteral("/b/%1").arg(i);
            groups[1].items.append(b);
        }
        IconQueue queue;
        QTimer* timer = queue.findChild<QTimer*>(QStringLiteral("repaintTimer"));
        QVERIFY(timer);
        QSignalSpy repaints(&queue, &IconQueue::repaintDue);
        queue.queueAll(groups, 0);
        for (int i = 0; i < results; ++i)
            queue.onLoaded(QStringLiteral("/a/%1").arg(i), QImage());
        QCOMPARE(repaints.count(), 1); // the first at once, the others within its interval
        if (prioritize)
            queue.prioritize({QStringLiteral("/b/90"), QStringLiteral("/b/91")});
        queue.repaintIntervalEnded(); // the interval ran out with results waiting
        QCOMPARE(repaints.count(), 2);
        QCOMPARE(timer->interval(), interval);
        QVERIFY(timer->isActive());
        queue.stop();
        iconcache::clearIconCache();
    }

    // Each repaint names the icons that arrived since the one before, so the window paints their cells and
    // no others: none left out, none named again, none once the queue is stopped.
    void repaintsNameWhatArrived()
    {
        QList<Group> groups{Group{QStringLiteral("a"), {}}};
        for (int i = 0; i < 10; ++i) {
            Item item;
            item.path = QStringLiteral("/a/%1").arg(i);
            groups[0].items.append(item);
        }
        IconQueue queue;
        QSignalSpy repaints(&queue, &IconQueue::repaintDue);
        queue.queueAll(groups, 0);
        queue.onLoaded(QStringLiteral("/a/0"), QImage());
        QCOMPARE(repaints.count(), 1);
        QCOMPARE(repaints.at(0).at(0).toStringList(), QStringList{QStringLiteral("/a/0")});
        for (int i = 1; i < 4; ++i)
            queue.onLoaded(QStringLiteral("/a/%1").arg(i), QImage());
        QCOMPARE(repaints.count(), 1); // within the interval
        queue.repaintIntervalEnded();
        QCOMPARE(repaints.count(), 2);
        QCOMPARE(repaints.at(1).at(0).toStringList(), (QStringList{"/a/1", "/a/2", "/a/3"}));
        queue.repaintIntervalEnded(); // nothing came meanwhile
        QCOMPARE(repaints.count(), 2);
        queue.onLoaded(QStringLiteral("/a/4"), QImage());
        queue.stop();
        queue.onLoaded(QStringLiteral("/a/5"), QImage());
        queue.repaintIntervalEnded();
        QCOMPARE(repaints.count(), 2);
        // Queued again: the first result is painted at once, and alone.
        queue.queueAll(groups, 0);
        queue.onLoaded(QStringLiteral("/a/6"), QImage());
        QCOMPARE(repaints.count(), 3);
        QCOMPARE(repaints.at(2).at(0).toStringList(), QStringList{QStringLiteral("/a/6")});
        queue.stop();
        iconcache::clearIconCache();
    }
};

KTR_TEST_MAIN(TestIconQueue)
#include "tst_iconqueue.moc"
