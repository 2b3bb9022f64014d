// The allocator as the panel's start sets it up (ktr::platform::setUpHeap): every thread keeps an arena of its own, so
// the GUI thread never shares one with a thread of the lowest priority, which could lose its core while it holds the
// arena's lock. A helper process sets it up so, starts the row's threads and tells which arena a block of each came
// from. It runs with an allocator that would hand every thread the main arena unless the set-up says otherwise (glibc's
// arena_max tunable at 1, as on a machine whose own limit is below the program's threads): what the helper shows is the
// set-up's doing, not that of the machine's number of cores.
#include "testenv.h"

#include <QProcess>
#include <QSet>
#include <QtTest/QtTest>

class TestHeapArenas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator replaces glibc's: there are no arenas to read");
#endif
    }

    void guiThreadSharesNoArena_data()
    {
        QTest::addColumn<int>("program"); // threads at the program's priority, started first
        QTest::addColumn<int>("lowered"); // threads at the lowest priority, started after them
        QTest::newRow("the icon loader: its relay and two threads, two lowered") << 3 << 2;
        QTest::newRow("a busy start: thirty threads, then the loader's two lowered") << 30 << 2;
    }
    void guiThreadSharesNoArena()
    {
        QFETCH(int, program);
        QFETCH(int, lowered);
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=1"));
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(KTR_HEAPARENAS_HELPER), {QString::number(program), QString::number(lowered)});
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QList<QByteArray> lines = helper.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 1 + program + lowered);
        QHash<QByteArray, QByteArray> whose; // arena: the first thread that has it
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> words = lines[i].split(' ');
            QCOMPARE(words.size(), 2);
            const QByteArray thread = words[0] + ' ' + QByteArray::number(i);
            const QByteArray other = whose.value(words[1]);
            QVERIFY2(other.isEmpty(),
                     qPrintable(QStringLiteral("%1 shares arena %2 with %3").arg(thread, words[1], other)));
            whose.insert(words[1], thread);
        }
        QVERIFY(lines.first().startsWith("gui "));
    }
};

KTR_TEST_MAIN(TestHeapArenas)
#include "tst_heaparenas.moc"
