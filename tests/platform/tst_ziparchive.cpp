/*
 * Exercises the zip writer and reader end to end: archives written with ZipWriter are checked by
 * the external unzip tool, then read back with ZipReader's next and read loop, comparing names,
 * types, sizes, times and bytes. Other slots build raw archives through the backup fixture to test
 * names without the UTF-8 flag under ASCII locales, streamed entries that state too much, and
 * files that are not zips. One slot uses glibc's malloc statistics to check that writing a large
 * file gives its memory back, and a table pins down what zipEntryRelativePath accepts and how it
 * normalizes names.
 */
#include "../backup/backupfixture.h"
#include "platform/ziparchive.h"
#include "testenv.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include <clocale>
#include <malloc.h>

using ktr::platform::ZipEntryInfo;
using ktr::platform::ZipReader;
using ktr::platform::ZipWriter;

class TestZipArchive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesAndReadsEntries()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("zip"));
        const QString source = dir + QStringLiteral("/源文件.bin");
        QByteArray big;
        // The data cycles through seven letters, so it compresses far below a quarter of its size,
        // and it is large enough that the progress callback is expected to fire more than once.
        for (int i = 0; i < 700000; ++i)
            big.append(char('a' + (i * 13) % 7));
        QVERIFY(ktr::test::writeFile(source, big));
        const QDateTime when(QDate(2024, 3, 5), QTime(6, 7, 8));
        const QString zipPath = dir + QStringLiteral("/out.zip");

        ZipWriter w;
        QString error;
        QVERIFY2(w.open(zipPath, &error), qPrintable(error));
        QList<qint64> chunks;
        // The source's own modification time is what this entry carries, not the time passed to
        // the other two entries.
        QVERIFY2(w.addFile(
                     QStringLiteral("目录/数据.bin"), source,
                     [&chunks](qint64 n) {
                         // Records each reported value and returns true on every call. The last
                         // value must equal the whole size, so the values are running totals.
                         chunks << n;
                         return true;
                     },
                     &error),
                 qPrintable(error));
        QVERIFY(w.addData(QStringLiteral("notes/ä.txt"), "hello", when, &error));
        QVERIFY(w.addDirectory(QStringLiteral("empty"), when, &error));
        QVERIFY2(w.finish(&error), qPrintable(error));
        QVERIFY(chunks.size() > 1);
        QCOMPARE(chunks.last(), qint64(big.size()));

        // A writer never replaces a file.
        ZipWriter again;
        QVERIFY(!again.open(zipPath, &error));

        QProcess unzip;
        // An outside tool tests the archive, so a layout only this reader accepts still fails. The
        // test needs unzip on the PATH.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), zipPath});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);

        ZipReader r;
        QVERIFY2(r.open(zipPath, &error), qPrintable(error));
        // entries() already lists all three before next is first called.
        QCOMPARE(r.entries().size(), 3);
        ZipEntryInfo e;
        QVERIFY(r.next(&e, &error));
        QCOMPARE(e.name, QStringLiteral("目录/数据.bin"));
        QVERIFY(e.nameIsUtf8);
        QCOMPARE(e.type, ZipEntryInfo::Type::File);
        QCOMPARE(e.size, qint64(big.size()));
        QVERIFY(e.compressedSize > 0 && e.compressedSize < e.size / 4);
        // Compares whole seconds, dropping any sub-second part of the source file's time.
        QCOMPARE(e.modified.toSecsSinceEpoch(), QFileInfo(source).lastModified().toSecsSinceEpoch());
        QByteArray back;
        char buf[4096];
        qint64 n = 0;
        // read gives the byte count, 0 at the entry's end and a negative value on failure, so the
        // loop stops on either and the comparison after it tells them apart.
        while ((n = r.read(buf, sizeof buf, &error)) > 0)
            back.append(buf, int(n));
        QCOMPARE(n, qint64(0));
        QCOMPARE(back, big);
        QVERIFY(r.next(&e, &error));
        QCOMPARE(e.name, QStringLiteral("notes/ä.txt"));
        QCOMPARE(e.modified, when);
        QVERIFY(r.next(&e, &error));
        QCOMPARE(e.type, ZipEntryInfo::Type::Directory);
        // The directory was added as "empty" and comes back with a trailing slash.
        QCOMPARE(e.name, QStringLiteral("empty/"));
        QVERIFY(!r.next(&e, &error));
        // Running out of entries is not a failure: next returns false and leaves the error empty.
        QVERIFY(error.isEmpty());
    }

    // Names are read back whatever the session's locale: C, POSIX and a locale the machine has not generated
    // (which leaves C in force) have an ASCII character set, where libarchive alone fails on every name
    // beyond ASCII. A zip of another tool without the UTF-8 flag reads as in a UTF-8 session: its UTF-8
    // names as they are, any other bytes as a name that is not UTF-8.
    void namesReadBackInAnyLocale_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("C") << QByteArray("C");
        QTest::newRow("POSIX") << QByteArray("POSIX");
        QTest::newRow("not generated") << QByteArray("zh_CN.UTF-8");
        QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
    }
    void namesReadBackInAnyLocale()
    {
        QFETCH(QByteArray, locale);
        // The process-wide locale is saved so that later tests run under the one they started
        // with.
        const QByteArray before = std::setlocale(LC_ALL, nullptr);
        // The destructor restores the locale even when a failed QVERIFY returns from the function
        // early.
        struct Restore
        {
            QByteArray locale;
            ~Restore() { std::setlocale(LC_ALL, locale.constData()); }
        } restore{before};
        // setlocale returns null for a locale the system lacks, and C is then set explicitly.
        if (!std::setlocale(LC_ALL, locale.constData()))
            std::setlocale(LC_ALL, "C"); // what a session gets for a locale that is not there

        const QString dir = ktr::test::freshDir(QStringLiteral("locale"));
        const QString ours = dir + QStringLiteral("/ours.zip");
        ZipWriter w;
        QString error;
        QVERIFY2(w.open(ours, &error), qPrintable(error));
        // An empty QDateTime is passed as the time; only names and data are checked here.
        QVERIFY2(w.addData(QStringLiteral("目录/数据.bin"), "data", {}, &error), qPrintable(error));
        QVERIFY2(w.addData(QStringLiteral("notes/ä.txt"), "hello", {}, &error), qPrintable(error));
        QVERIFY2(w.finish(&error), qPrintable(error));

        backuptest::RawEntry utf8 = backuptest::file("文档.txt", "utf8");
        // Clearing the flag makes the entry look like one from a tool that does not mark UTF-8
        // names, though its bytes are UTF-8.
        utf8.utf8Flag = false;
        // The lone high byte is not valid UTF-8, so this name has to come back flagged as not
        // UTF-8.
        backuptest::RawEntry latin1 = backuptest::file("caf\xe9.txt", "latin1");
        latin1.utf8Flag = false;
        const QString theirs = dir + QStringLiteral("/theirs.zip");
        QVERIFY(ktr::test::writeFile(theirs, backuptest::rawZip({utf8, latin1})));

        struct Expected
        {
            QString name;
            bool utf8;
            QByteArray data;
        };
        const QList<std::pair<QString, QList<Expected>>> zips{
            {ours, {{QStringLiteral("目录/数据.bin"), true, "data"}, {QStringLiteral("notes/ä.txt"), true, "hello"}}},
            {theirs, {{QStringLiteral("文档.txt"), true, "utf8"}, {QString(), false, "latin1"}}}};
        for (const auto& [path, expected] : zips) {
            ZipReader r;
            QVERIFY2(r.open(path, &error), qPrintable(error));
            ZipEntryInfo e;
            for (const Expected& x : expected) {
                QVERIFY2(r.next(&e, &error), qPrintable(QFileInfo(path).fileName() + QStringLiteral(": ") + error));
                QCOMPARE(e.nameIsUtf8, x.utf8);
                if (x.utf8)
                    QCOMPARE(e.name, x.name);
                else
                    QCOMPARE(e.rawName, QByteArray("caf\xe9.txt"));
                char buf[64];
                // One read is enough because each entry's data is shorter than the 64-byte buffer.
                const qint64 n = r.read(buf, sizeof buf, &error);
                // A negative count is clamped to 0, so a failed read yields an empty array and the
                // comparison fails, instead of being passed as a negative length.
                QCOMPARE(QByteArray(buf, int(qMax<qint64>(n, 0))), x.data);
            }
            QVERIFY(!r.next(&e, &error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // An entry streamed with a data descriptor whose directory states more than it holds is an error when
    // its data ends, not an entry that merely ended early; the same entry stated right reads whole.
    void streamedEntryShorterThanStatedIsAnError_data()
    {
        QTest::addColumn<qint64>("statedExtra");
        QTest::newRow("stated right") << qint64(0);
        QTest::newRow("stated one byte more") << qint64(1);
    }
    void streamedEntryShorterThanStatedIsAnError()
    {
        QFETCH(qint64, statedExtra);
        backuptest::RawEntry e = backuptest::file("notes.txt", "some streamed notes");
        e.streamed = true;
        // For "stated one byte more" the 19 data bytes are stated as 20.
        e.statedSize = e.data.size() + statedExtra;
        const QString path = ktr::test::freshDir(QStringLiteral("short")) + QStringLiteral("/short.zip");
        QVERIFY(ktr::test::writeFile(path, backuptest::rawZip({e})));
        ZipReader r;
        QString error;
        QVERIFY2(r.open(path, &error), qPrintable(error));
        ZipEntryInfo info;
        QVERIFY2(r.next(&info, &error), qPrintable(error));
        QByteArray back;
        // The seven-byte buffer splits the 19 bytes into reads of 7, 7 and 5, so the end-of-data
        // check happens only after several reads.
        char buf[7];
        qint64 n = 0;
        while ((n = r.read(buf, sizeof buf, &error)) > 0)
            back.append(buf, int(n));
        if (statedExtra == 0) {
            QCOMPARE(n, qint64(0));
            QCOMPARE(back, e.data);
        } else {
            // The shortfall must show up as -1 with a message, not as 0 like a normal end.
            QCOMPARE(n, qint64(-1));
            QVERIFY(!error.isEmpty());
        }
    }

    // The start's automatic snapshot reads the layout whole (several MB at many items). Once the archive is
    // written those MB must be back with the system, also when malloc serves blocks that large from its
    // heap and keeps them after the free, as it does in the panel once an earlier large free has raised its
    // mmap threshold. Files read one after another into the growing buffer still land whole.
    void wholeReadsLeaveNothingInTheHeap()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps its own books");
#else
        const QString dir = ktr::test::freshDir(QStringLiteral("zipheap"));
        QByteArray small(3000, 'x');
        // Six MiB is far above glibc's default mmap threshold but below the 32 MiB set below, so
        // its buffers come from the heap.
        QByteArray large(6 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char('a' + (i * 7 + i / 4096) % 23);
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/small.json"), small));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/layout.json"), large));
        const QString zipPath = dir + QStringLiteral("/out.zip");

        // mallopt returns 1 on success. Raising the mmap threshold makes large blocks come from
        // the heap, as in the panel after an earlier large free.
        QCOMPARE(mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024), 1);
        // A high trim threshold stops free from handing the heap's top back on its own, so a block
        // left behind stays counted.
        QCOMPARE(mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024), 1);
        // fordblks is the number of free bytes the heap holds.
        const size_t freeBefore = mallinfo2().fordblks;
        QString error;
        {
            ZipWriter w;
            QVERIFY2(w.open(zipPath, &error), qPrintable(error));
            QVERIFY2(w.addFile(QStringLiteral("small.json"), dir + QStringLiteral("/small.json"), {}, &error),
                     qPrintable(error));
            QVERIFY2(w.addFile(QStringLiteral("layout.json"), dir + QStringLiteral("/layout.json"), {}, &error),
                     qPrintable(error));
            QVERIFY2(w.finish(&error), qPrintable(error));
        }
        const size_t freeAfter = mallinfo2().fordblks;
        // Both thresholds go back to glibc's default of 128 KiB and the heap is trimmed for the
        // tests after this one. This happens only after freeAfter has been read.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
        // Free space may grow by less than half the large file, 3 MiB here, so a six-MiB read
        // buffer kept in the heap fails the check.
        QVERIFY2(
            freeAfter < freeBefore + size_t(large.size()) / 2,
            qPrintable(
                QStringLiteral("%1 KiB left free in the heap").arg((qint64(freeAfter) - qint64(freeBefore)) / 1024)));

        ZipReader r;
        QVERIFY2(r.open(zipPath, &error), qPrintable(error));
        // Reading both entries back in order shows the data written this way still arrives whole.
        for (const QByteArray& want : {small, large}) {
            ZipEntryInfo e;
            QVERIFY(r.next(&e, &error));
            QByteArray back;
            char buf[65536];
            qint64 n = 0;
            while ((n = r.read(buf, sizeof buf, &error)) > 0)
                back.append(buf, int(n));
            QCOMPARE(n, qint64(0));
            QVERIFY(back == want);
        }
#endif
    }

    // The one entry-name check behind the market installer and the snapshot restore: each refusal beside
    // a name one step from it that is fine, so a loosened or tightened rule shows in a single row.
    void entryNameAsRelativePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("relative");
        QTest::newRow("plain") << "a/b.txt" << true << true << "a/b.txt";
        QTest::newRow("dot and empty parts dropped") << "./a//./b/" << true << true << "a/b";
        QTest::newRow("backslash is a separator") << "a\\b" << true << true << "a/b";
        // A name made only of dot and slash is accepted with an empty relative path.
        QTest::newRow("a name of nothing") << "./" << true << true << QString();
        QTest::newRow("parent") << ".." << true << false << QString();
        QTest::newRow("parent part") << "a/../b" << true << false << QString();
        QTest::newRow("parent last") << "a/.." << true << false << QString();
        QTest::newRow("parent via backslash") << "a\\..\\b" << true << false << QString();
        // Only a part that is exactly two dots is refused; dots inside a longer part are not.
        QTest::newRow("two dots inside a part") << "a/..b" << true << true << "a/..b";
        QTest::newRow("three dots") << "..." << true << true << "...";
        QTest::newRow("absolute") << "/a" << true << false << QString();
        QTest::newRow("backslash absolute") << "\\a" << true << false << QString();
        QTest::newRow("slash after a part") << "a/" << true << true << "a";
        QTest::newRow("drive") << "C:a" << true << false << QString();
        QTest::newRow("stream") << "a:b" << true << false << QString();
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << true << false << QString();
        // The UTF-8 flag alone decides this row: a plain ASCII name is refused when it is not
        // marked as UTF-8.
        QTest::newRow("not UTF-8") << "a" << false << false << QString();
    }
    void entryNameAsRelativePath()
    {
        QFETCH(QString, name);
        QFETCH(bool, utf8);
        QFETCH(bool, accepted);
        QFETCH(QString, relative);
        ZipEntryInfo e;
        e.name = name;
        e.rawName = name.toUtf8();
        e.nameIsUtf8 = utf8;
        // Starting from a non-empty value shows that the function overwrites it: refused rows
        // expect an empty string back.
        QString rel = QStringLiteral("stale");
        QCOMPARE(ktr::platform::zipEntryRelativePath(e, &rel), accepted);
        QCOMPARE(rel, relative);
    }

    void refusesWhatIsNotAZip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A file of zero bytes must also be refused with a message.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("just some text that is long enough to search");
        QTest::newRow("directory beyond the end")
            << QByteArray::fromHex("504b0506000000000100010010000000ffffff000000");
    }
    void refusesWhatIsNotAZip()
    {
        QFETCH(QByteArray, bytes);
        const QString path = ktr::test::freshDir(QStringLiteral("bad")) + QStringLiteral("/bad.zip");
        QVERIFY(ktr::test::writeFile(path, bytes));
        ZipReader r;
        QString error;
        // Each row must fail at open, and with a message.
        QVERIFY(!r.open(path, &error));
        QVERIFY(!error.isEmpty());
    }
};

KTR_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
