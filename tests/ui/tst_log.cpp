#include "ui/log.h"

#include "manualclock.h"
#include "testenv.h"
#include "ui/datadir.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcQtFake, "qt.fake.widgets")
Q_LOGGING_CATEGORY(lcKtr, "ktr.test")

namespace {

const QDateTime kStart(QDate(2026, 1, 15), QTime(10, 0, 0));

QString dayFile(const QString& dataDir, const QString& day, const QString& name = QStringLiteral("app.log"))
{
    return dataDir + QStringLiteral("/logs/") + day + QLatin1Char('/') + name;
}

QStringList lines(const QString& path)
{
    QStringList out = QString::fromUtf8(ktr::test::readFile(path)).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Redirects the standard error stream into a file while it lives.
class StderrCapture
{
public:
    StderrCapture() : m_path(ktr::test::freshDir(QStringLiteral("stderr")) + QStringLiteral("/err.txt"))
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        return QString::fromLocal8Bit(ktr::test::readFile(m_path));
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
};

} // namespace

class TestLog : public QObject
{
    Q_OBJECT
    ktr::test::ManualClock* m_clock = nullptr;
    QString m_data;

    QString today() const { return m_clock->now().date().toString(QStringLiteral("yyyy-MM-dd")); }

private Q_SLOTS:
    void init()
    {
        m_clock = new ktr::test::ManualClock(kStart.addMSecs(-1000)); // the manual clock starts 1 s in
        logging::setLogClock(m_clock);
        qunsetenv("KTR_VERBOSE");
        m_data = ktr::test::freshDir(QStringLiteral("data"));
        logging::installLogging(m_data);
    }
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        logging::setLogLockedHook({});
        logging::setLogClock(nullptr);
        delete m_clock;
        m_clock = nullptr;
    }

    void rootIsBelowDataFolder() { QCOMPARE(logging::logRootDir(), m_data + QStringLiteral("/logs")); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("info") << 0 << QStringLiteral("2026-01-15 10:00:00.000 [INFO ] [default] 你好 hello");
        QTest::newRow("warning") << 1 << QStringLiteral("2026-01-15 10:00:00.000 [WARN ] [default] 你好 hello");
        QTest::newRow("critical") << 2 << QStringLiteral("2026-01-15 10:00:00.000 [ERROR] [default] 你好 hello");
        QTest::newRow("own category") << 3 << QStringLiteral("2026-01-15 10:00:00.000 [INFO ] [ktr.test] 你好 hello");
    }
    void lineFormat()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const QString text = QStringLiteral("你好 hello");
        switch (kind) {
        case 0:
            qInfo().noquote() << text;
            break;
        case 1:
            qWarning().noquote() << text;
            break;
        case 2:
            qCritical().noquote() << text;
            break;
        case 3:
            qCInfo(lcKtr).noquote() << text;
            break;
        }
        QCOMPARE(lines(dayFile(m_data, today())), QStringList{expected});
    }

    void rotationAtFiveMiB_data()
    {
        QTest::addColumn<qint64>("prefill");
        QTest::addColumn<bool>("rotates");
        QTest::newRow("exactly 5 MiB stays") << qint64(5242880) << false;
        QTest::newRow("one byte more rotates") << qint64(5242881) << true;
    }
    void rotationAtFiveMiB()
    {
        QFETCH(qint64, prefill);
        QFETCH(bool, rotates);
        const QString app = dayFile(m_data, today());
        const QString older = dayFile(m_data, today(), QStringLiteral("app.1.log"));
        QVERIFY(ktr::test::writeFile(app, QByteArray(prefill, 'x')));
        QVERIFY(ktr::test::writeFile(older, "previous generation\n"));
        qInfo() << "after prefill";
        if (rotates) {
            QCOMPARE(QFileInfo(older).size(), prefill);
            QCOMPARE(lines(app).size(), 1);
            QVERIFY(lines(app).first().endsWith(QStringLiteral("after prefill")));
        } else {
            QCOMPARE(ktr::test::readFile(older), QByteArray("previous generation\n"));
            QVERIFY(QFileInfo(app).size() > prefill);
            QVERIFY(ktr::test::readFile(app).endsWith("after prefill\n"));
        }
    }

    void linesAfterMidnightGoToTheNewDay()
    {
        m_clock->advance(QTime(10, 0).msecsTo(QTime(23, 59, 59, 500)));
        qInfo() << "before midnight";
        m_clock->advance(1000);
        qInfo() << "after midnight";
        const QStringList first = lines(dayFile(m_data, QStringLiteral("2026-01-15")));
        const QStringList second = lines(dayFile(m_data, QStringLiteral("2026-01-16")));
        QCOMPARE(first.size(), 1);
        QVERIFY(first.first().startsWith(QStringLiteral("2026-01-15 23:59:59.500")));
        QCOMPARE(second.size(), 1);
        QVERIFY(second.first().startsWith(QStringLiteral("2026-01-16 00:00:00.500")));
    }

    void pruneKeepsTheLastSevenDaysAndForeignNames()
    {
        const QString root = logging::logRootDir();
        const QStringList removed = {QStringLiteral("2026-01-07"), QStringLiteral("2025-12-31")};
        const QStringList kept = {QStringLiteral("2026-01-08"), QStringLiteral("2026-01-15"),
                                  QStringLiteral("2026-13-01"), QStringLiteral("notes"), QStringLiteral("2026-1-2")};
        for (const QString& d : removed + kept)
            QVERIFY(ktr::test::writeFile(root + QLatin1Char('/') + d + QStringLiteral("/app.log"), "x\n"));
        QVERIFY(ktr::test::writeFile(root + QStringLiteral("/2000-01-01"), "a plain file\n"));
        // A link dated long ago is not followed into the folder it names.
        const QString outside = ktr::test::freshDir(QStringLiteral("outside"));
        QVERIFY(ktr::test::writeFile(outside + QStringLiteral("/keep.txt"), "keep\n"));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/2001-01-01")));

        logging::pruneLogs();
        for (const QString& d : removed)
            QVERIFY2(!QFileInfo::exists(root + QLatin1Char('/') + d), qPrintable(d));
        for (const QString& d : kept)
            QVERIFY2(QFileInfo::exists(root + QLatin1Char('/') + d + QStringLiteral("/app.log")), qPrintable(d));
        QVERIFY(QFileInfo(root + QStringLiteral("/2000-01-01")).isFile());
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    }

    // A run that keeps its data folder unwritten (another panel holds its lock) leaves the logs there alone, also
    // once the folder can be written again: its lines go to the standard error, and the hourly prune removes no old
    // day (it may be the other panel's to keep). With nothing kept (the near miss) the line lands in the day's
    // file and the old day goes.
    void keptUnwrittenRunLeavesTheLogsAlone_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept unwritten") << true;
        QTest::newRow("nothing kept") << false;
    }
    void keptUnwrittenRunLeavesTheLogsAlone()
    {
        QFETCH(bool, kept);
        const QString root = logging::logRootDir();
        const QString old = root + QStringLiteral("/2025-12-31/app.log");
        QVERIFY(ktr::test::writeFile(old, "x\n"));
        datadir::keepUnwritten(kept ? m_data : QString());
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        StderrCapture err;
        qInfo() << "line of a run that keeps the folder unwritten";
        logging::pruneLogs();
        const QString text = err.text();
        QCOMPARE(QFileInfo::exists(old), kept);
        QCOMPARE(QFileInfo::exists(dayFile(m_data, today())), !kept);
        QCOMPARE(text.contains(QStringLiteral("line of a run that keeps the folder unwritten")), kept);
    }

    // The start holds its lines until it has decided whether the run may write its data folder: nothing is made,
    // written or pruned there before. Then a run that writes it gets the held lines in its day's file, in order,
    // and the prune; a run that keeps it unwritten gets them on the standard error, and the folder stays as it was.
    // Past the lines held, each dropped line is counted in one line after them; exactly as many as are held drop
    // none (the near miss).
    void heldLinesWaitForTheDecision_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("dropped");
        QTest::newRow("written") << false << 3 << 0;
        QTest::newRow("kept unwritten") << true << 3 << 0;
        QTest::newRow("exactly as many as are held") << false << logging::kMaxHeldLines << 0;
        QTest::newRow("one more than are held") << false << logging::kMaxHeldLines + 1 << 1;
    }
    void heldLinesWaitForTheDecision()
    {
        QFETCH(bool, kept);
        QFETCH(int, count);
        QFETCH(int, dropped);
        const QString data = ktr::test::freshDir(QStringLiteral("held"));
        const QString old = data + QStringLiteral("/logs/2025-12-31/app.log");
        QVERIFY(ktr::test::writeFile(old, "x\n"));
        const QByteArray before = ktr::test::readFile(old);
        const auto reset = qScopeGuard([] {
            logging::settle();
            datadir::keepUnwritten(QString());
        });
        StderrCapture err;
        logging::holdLines();
        logging::installLogging(data);
        for (int i = 0; i < count; ++i)
            qInfo().noquote() << QStringLiteral("held %1").arg(i);
        logging::pruneLogs();
        QVERIFY(QFileInfo::exists(old));
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/logs/") + today()));
        QCOMPARE(err.text(), QString());

        StderrCapture after;
        if (kept)
            datadir::keepUnwritten(data);
        logging::settle();
        qInfo().noquote() << "after the decision";
        const QString shown = after.text();
        const QStringList written = lines(dayFile(data, today()));
        const QStringList landed = kept ? shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : written;
        QCOMPARE(landed.size(), count - dropped + (dropped > 0 ? 1 : 0) + 1);
        for (int i = 0; i < count - dropped; ++i)
            QVERIFY2(landed.at(i).endsWith(QStringLiteral("held %1").arg(i)), qPrintable(landed.at(i)));
        if (dropped > 0)
            QVERIFY2(landed.at(count - dropped).contains(QStringLiteral("%1 lines logged while").arg(dropped)),
                     qPrintable(landed.at(count - dropped)));
        QVERIFY(landed.last().endsWith(QStringLiteral("after the decision")));
        // Kept: the old day and the folder as they were; written: the old day pruned.
        QCOMPARE(QFileInfo::exists(old), kept);
        if (kept) {
            QCOMPARE(ktr::test::readFile(old), before);
            QVERIFY(!QFileInfo::exists(data + QStringLiteral("/logs/") + today()));
        }
    }

    // A link in place of "logs" is neither pruned through nor written into.
    void linkedRootIsNeverFollowed()
    {
        const QString outside = ktr::test::freshDir(QStringLiteral("elsewhere"));
        QVERIFY(ktr::test::writeFile(outside + QStringLiteral("/2020-01-01/keep.txt"), "keep\n"));
        const QString data = ktr::test::freshDir(QStringLiteral("linked"));
        QVERIFY(QFile::link(outside, data + QStringLiteral("/logs")));
        StderrCapture err;
        logging::installLogging(data);
        logging::pruneLogs();
        qInfo() << "line that must not land elsewhere";
        const QString text = err.text();
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/2020-01-01/keep.txt")));
        QVERIFY(!QFileInfo::exists(outside + QLatin1Char('/') + today()));
        QVERIFY2(text.contains(QStringLiteral("log root is a symbolic link")), qPrintable(text));
    }

    // A FIFO as the day's log file would block the first message until someone reads it.
    void logFileThatIsNotARegularFileIsSkipped()
    {
        const QString day = m_data + QStringLiteral("/logs/") + today();
        QVERIFY(QDir().mkpath(day));
        const QString fifo = day + QStringLiteral("/app.log");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        StderrCapture err;
        qInfo() << "line for a pipe"; // hangs here without the check
        const QString text = err.text();
        QVERIFY2(text.contains(QStringLiteral("log file is not a regular file, not written: ") + fifo),
                 qPrintable(text));
        QFile::remove(fifo);
    }

    void verboseSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("verbose");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("2") << QByteArray("2") << true;
        QTest::newRow("3") << QByteArray("3") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("01") << QByteArray("01") << false;
        QTest::newRow("unset") << QByteArray() << false;
    }
    void verboseSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, verbose);
        if (value.isNull())
            qunsetenv("KTR_VERBOSE");
        else
            qputenv("KTR_VERBOSE", value);
        logging::installLogging(m_data);
        qDebug() << "own debug";
        qCDebug(lcQtFake) << "framework debug";
        qCInfo(lcQtFake) << "framework info";
        qCWarning(lcQtFake) << "framework warning";
        const QString text = QString::fromUtf8(ktr::test::readFile(dayFile(m_data, today())));
        QCOMPARE(text.contains(QStringLiteral("[DEBUG] [default] own debug")), verbose);
        QCOMPARE(text.contains(QStringLiteral("[DEBUG] [qt.fake.widgets] framework debug")), verbose);
        QCOMPARE(text.contains(QStringLiteral("[INFO ] [qt.fake.widgets] framework info")), verbose);
        QVERIFY(text.contains(QStringLiteral("[WARN ] [qt.fake.widgets] framework warning")));
        qunsetenv("KTR_VERBOSE");
    }

    void manyThreadsWriteWholeLines_data()
    {
        QTest::addColumn<qint64>("prefill");
        QTest::newRow("empty file") << qint64(0);
        QTest::newRow("rotation under way") << qint64(5242800);
    }
    void manyThreadsWriteWholeLines()
    {
        QFETCH(qint64, prefill);
        const QString app = dayFile(m_data, today());
        if (prefill)
            QVERIFY(ktr::test::writeFile(app, QByteArray(prefill - 1, 'x') + '\n'));
        constexpr int kThreads = 8;
        constexpr int kLines = 400;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    qInfo().noquote() << QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, u'='));
            });
        }
        for (auto& th : threads)
            th.join();

        QStringList all = lines(dayFile(m_data, today(), QStringLiteral("app.1.log"))) + lines(app);
        const QRegularExpression re(
            QStringLiteral(R"(^2026-01-15 10:00:00\.000 \[INFO \] \[default\] thread (\d) line (\d+) ={40}$)"));
        QSet<QString> seen;
        for (const QString& l : all) {
            if (l.startsWith(QLatin1Char('x')))
                continue;
            const auto m = re.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l.left(200)));
            seen.insert(m.captured(1) + QLatin1Char('/') + m.captured(2));
        }
        QCOMPARE(seen.size(), kThreads * kLines);
    }

    void messageFromInsideTheHandlerDoesNotDeadlock_data()
    {
        QTest::addColumn<bool>("direct");
        // Through Qt's logging the nested message is diverted by Qt itself; a handler that chains to ours
        // calls it directly while it already holds the write lock.
        QTest::newRow("through qWarning") << false;
        QTest::newRow("direct call") << true;
    }
    void messageFromInsideTheHandlerDoesNotDeadlock()
    {
        QFETCH(bool, direct);
        std::atomic<bool> fired{false};
        logging::setLogLockedHook([&fired, direct] {
            if (fired.exchange(true))
                return;
            if (direct) {
                QMessageLogContext context(nullptr, 0, nullptr, "default");
                logging::logMessageHandler(QtWarningMsg, context, QStringLiteral("logged while the handler writes"));
            } else {
                qWarning() << "logged while the handler writes";
            }
        });
        StderrCapture err;
        std::thread worker([] { qInfo() << "outer line"; });
        worker.join();
        const QString errText = err.text();
        const QStringList l = lines(dayFile(m_data, today()));
        QVERIFY(fired.load());
        QVERIFY(l.at(0).endsWith(QStringLiteral("outer line")));
        if (direct) {
            QCOMPARE(l.size(), 2);
            QVERIFY(l.at(1).endsWith(QStringLiteral("[WARN ] [default] logged while the handler writes")));
        } else {
            QCOMPARE(l.size(), 1);
            QVERIFY(errText.contains(QStringLiteral("logged while the handler writes")));
        }
        // The handler still works afterwards.
        qInfo() << "next line";
        QVERIFY(lines(dayFile(m_data, today())).last().endsWith(QStringLiteral("next line")));
    }

    void failuresGoToStandardError()
    {
        const QString blocker = ktr::test::freshDir(QStringLiteral("blocker")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "not a folder"));
        StderrCapture err;
        logging::installLogging(blocker);
        qInfo() << "lost line";
        const QString text = err.text();
        QVERIFY2(text.contains(QStringLiteral("[KestrunePanel] log root mkdir failed: ") + blocker +
                               QStringLiteral("/logs\n")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("[KestrunePanel] log mkdir failed: ") + blocker +
                               QStringLiteral("/logs/2026-01-15\n")),
                 qPrintable(text));
    }

    // A log that can't be written says so once, not once per message; once a line reaches the file again, the
    // next failure is told again.
    void logFailureIsToldOncePerStreak()
    {
        const QString data = ktr::test::freshDir(QStringLiteral("streak"));
        const QString blocker = data + QStringLiteral("/logs");
        QVERIFY(ktr::test::writeFile(blocker, "a file where the log folder goes"));
        const QString mkdirFailed = QStringLiteral("[KestrunePanel] log mkdir failed: ");
        {
            StderrCapture err;
            logging::installLogging(data);
            for (int i = 0; i < 50; ++i)
                qInfo() << "lost line" << i;
            const QString text = err.text();
            QCOMPARE(text.count(mkdirFailed), 1);
            QCOMPARE(text.count(QStringLiteral("[KestrunePanel] ")), 3); // root, day folder, not repeated
        }
        QVERIFY(QFile::remove(blocker));
        qInfo() << "written again";
        QVERIFY(lines(dayFile(data, today())).last().endsWith(QStringLiteral("written again")));
        QVERIFY(QDir(blocker).removeRecursively());
        QVERIFY(ktr::test::writeFile(blocker, "in the way again"));
        {
            StderrCapture err;
            qInfo() << "lost again";
            qInfo() << "and again";
            QCOMPARE(err.text().count(mkdirFailed), 1);
        }
        QVERIFY(QFile::remove(blocker));
        logging::installLogging(m_data);
    }
};

KTR_TEST_MAIN(TestLog)
#include "tst_log.moc"
