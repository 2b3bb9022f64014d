/*
 * Tests MarketCatalogue downloads against a local fake service host: fresh and resumed transfers,
 * cache hits, SHA-256 checks, size caps, error replies, login waits, and pause and cancel. Each
 * test gets a new host whose base URL is passed through KTR_SERVICE_HOST, a catalogue holding one
 * app row, and spies on packageVerified and loginRequested. start() begins the row's download and
 * waits until downloading goes false, so checks after it see the finished state. downloads()
 * filters the host's recorded requests down to the download endpoint, which lets tests count
 * requests and read their Range headers and query items.
 */
#include "fakeservicehost.h"
#include "logcapture.h"
#include "market/marketcatalogue.h"
#include "market/marketfiles.h"
#include "market/packagecache.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <memory>

using Host = ktr::test::FakeServiceHost;
using Reply = Host::Reply;
using Request = Host::Request;
using ktr::test::readFile;
using ktr::test::writeFile;

// Lets the RangeMode enum be a QTest data column in resume_data.
Q_DECLARE_METATYPE(Host::RangeMode)

namespace {

const QString kId = QStringLiteral("app");
// The only path the tests route, count and inspect.
const QString kDownload = QStringLiteral("/api/download.php");

QByteArray makePackage(int size)
{
    // Uninitialized is fine here because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes every call with the same size return identical bytes, which
    // freshDownload_data relies on when it hashes its own copy.
    QRandomGenerator gen(42);
    for (char& c : bytes)
        c = char(gen.bounded(256));
    // The first four bytes are replaced with the zip signature, which the resume code checks in a
    // partial file.
    bytes.replace(0, 4, QByteArray("PK\3\4"));
    return bytes;
}

QString hexSha(const QByteArray& bytes)
{
    // Lower-case hex SHA-256, the format the log lines and most rows use.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestPackageDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    std::unique_ptr<MarketCatalogue> m_market;
    std::unique_ptr<QSignalSpy> m_verified;
    std::unique_ptr<QSignalSpy> m_login;
    QByteArray m_package;

    // Dereferences without a check; init always appends a row with kId.
    MarketCatalogue::AppRow& row() { return *m_market->findRow(kId); }
    // The partial file a download writes before it is verified and renamed.
    QString part() const { return marketfiles::partialFilePath(kId); }
    QList<Request> downloads() const
    {
        QList<Request> out;
        for (const Request& r : m_host->requests()) {
            if (r.path == kDownload)
                out.append(r);
        }
        return out;
    }
    void serve(Host::RangeMode mode = Host::RangeMode::Honour)
    {
        // Every download request is answered from m_package according to its Range header and the
        // given mode; the lambda reads m_package at request time, so later edits to it are served.
        m_host->route("GET", kDownload, "",
                      [this, mode](const Request& r) { return Host::rangeReply(r, m_package, mode); });
    }
    // Runs until the row is idle again: verified, failed, or paused.
    void start()
    {
        m_market->startDownload(row());
        // Waits up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!row().downloading, 10000);
    }

private Q_SLOTS:
    void init()
    {
        QDir(marketfiles::appsRootDir()).removeRecursively();
        // 64 KiB by default; tests that need another size replace it and update the row's size and
        // sha256 to match.
        m_package = makePackage(64 * 1024);
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        // A fresh listening host per test, so request lists and routes never carry over.
        QVERIFY(m_host->listen());
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        m_market = std::make_unique<MarketCatalogue>();
        // The plus and slash check that the token survives query encoding; "secret" is the word
        // the log checks search for.
        m_market->token = QStringLiteral("tok+en/secret");
        MarketCatalogue::AppRow r;
        r.id = kId;
        r.version = QStringLiteral("1.0");
        r.size = m_package.size();
        // The percent-encoded space must come back as a space in the decoded "file" query item.
        r.packageUrl = QStringLiteral("https://cdn.example/pkgs/app%201.0.zip");
        r.sha256 = hexSha(m_package).toUpper(); // the manifest's case does not matter
        r.launch = QStringLiteral("app.exe");
        m_market->rows.append(r);
        m_verified = std::make_unique<QSignalSpy>(m_market.get(), &MarketCatalogue::packageVerified);
        m_login = std::make_unique<QSignalSpy>(m_market.get(), &MarketCatalogue::loginRequested);
    }
    void cleanup()
    {
        // Spies and the catalogue are released before the host they talk to.
        m_verified.reset();
        m_login.reset();
        m_market.reset();
        m_host.reset();
    }

    // The package is proven by the manifest's SHA-256 in either case; a digest equal to the package's in all but
    // its last bytes, or a body of the right size with its last byte changed, is a damaged package: deleted,
    // nothing handed on.
    void freshDownload_data()
    {
        QTest::addColumn<QString>("digest"); // the manifest's; empty: the package's own, in upper case
        QTest::addColumn<int>("flipAt");     // a body byte the server sends changed; -1: none
        QTest::addColumn<bool>("accepted");
        // Equals the hash of m_package from init, because makePackage is deterministic for the
        // same size.
        const QString real = hexSha(makePackage(64 * 1024));
        QTest::newRow("upper-case digest") << QString() << -1 << true;
        QTest::newRow("lower-case digest") << real << -1 << true;
        QTest::newRow("digest off in its last byte")
            << real.left(62) + (real.endsWith(QLatin1String("00")) ? "01" : "00") << -1 << false;
        // 62 hex digits are 31 bytes, one short of a full SHA-256.
        QTest::newRow("digest without its last byte") << real.left(62) << -1 << false;
        QTest::newRow("digest off in its last 4 bytes, upper case")
            << (real.left(56) + (real.mid(56) == QLatin1String("00000000") ? "00000001" : "00000000")).toUpper() << -1
            << false;
        // Flips the lowest bit of the last body byte, keeping the size right.
        QTest::newRow("same size, last byte changed") << QString() << 64 * 1024 - 1 << false;
    }
    void freshDownload()
    {
        QFETCH(QString, digest);
        QFETCH(int, flipAt);
        QFETCH(bool, accepted);
        if (!digest.isEmpty())
            row().sha256 = digest;
        const QByteArray original = m_package;
        if (flipAt >= 0)
            m_package[flipAt] = char(m_package[flipAt] ^ 0x01);
        serve();
        start();
        const QList<Request> sent = downloads();
        // A failed check must not trigger a second request.
        QCOMPARE(sent.size(), 1);
        if (!accepted) {
            QCOMPARE(row().errorText.shown(), Lang::tr("校验失败（文件损坏）"));
            QCOMPARE(m_verified->count(), 0);
            QVERIFY(!QFile::exists(part()));
            QVERIFY(!QFile::exists(marketfiles::packageFilePath(kId)));
            return;
        }
        QCOMPARE(row().errorText.shown(), QString());
        QCOMPARE(m_verified->count(), 1);
        // The signal's second argument is the verified package's path.
        QCOMPARE(m_verified->at(0).at(1).toString(), marketfiles::packageFilePath(kId));
        QCOMPARE(readFile(marketfiles::packageFilePath(kId)), original);
        QVERIFY(!QFile::exists(part()));
        // No partial existed, so the first request has no Range header.
        QVERIFY(sent[0].header("range").isEmpty());
        QList<QPair<QString, QString>> items = sent[0].query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(items, (QList<QPair<QString, QString>>{
                            {"app", "app"}, {"ver", "1.0"}, {"file", "app 1.0.zip"}, {"token", "tok+en/secret"}}));
    }

    // A run that keeps its data folder unwritten (another panel holds its lock) installs no app into it: the row
    // says why, and nothing is fetched or written there. With nothing kept (the near miss) the package arrives.
    void keptUnwrittenDataFolderTakesNoPackage_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept unwritten") << true;
        QTest::newRow("nothing kept") << false;
    }
    void keptUnwrittenDataFolderTakesNoPackage()
    {
        QFETCH(bool, kept);
        // An empty path keeps nothing unwritten; the scope guard below clears it again even if a
        // check fails.
        datadir::keepUnwritten(kept ? datadir::appDataDir() : QString());
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        serve();
        start();
        if (!kept) {
            QCOMPARE(row().errorText.shown(), QString());
            QCOMPARE(m_verified->count(), 1);
            QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
            return;
        }
        QCOMPARE(row().errorText.shown(), datadir::keptUnwrittenText());
        QCOMPARE(m_verified->count(), 0);
        QVERIFY(downloads().isEmpty());
        // Not even the apps root folder is created.
        QVERIFY(!QFileInfo::exists(marketfiles::appsRootDir()));
    }

    // Larger than the reply's read buffer and many write slices: every byte arrives, in order, and the
    // streamed hash agrees with the file.
    void largePackageInSlices()
    {
        // Just over 12 MiB, with 17 extra bytes so the size is not a multiple of any buffer.
        m_package = makePackage(12 * 1024 * 1024 + 17);
        row().size = m_package.size();
        row().sha256 = hexSha(m_package);
        serve();
        start();
        QCOMPARE(row().errorText.shown(), QString());
        QCOMPARE(m_verified->count(), 1);
        QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
    }

    void queryLeavesOutRefusedParts()
    {
        serve();
        // With no version and a package URL without a file name, the ver and file items are left
        // out of the query.
        row().version.clear();
        row().packageUrl = QStringLiteral("https://cdn.example/");
        start();
        QCOMPARE(downloads().value(0).query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{"app", "app"}, {"token", "tok+en/secret"}}));
    }

    void cacheFirst()
    {
        QVERIFY(writeFile(marketfiles::packageFilePath("staged"), m_package));
        // The staged file is moved into the cache at version 1.0, matching the row's version and
        // hash.
        packagecache::cachePackage(kId, "1.0", marketfiles::packageFilePath("staged"));
        const QString cachedPath = packagecache::lookupCachedPackage(kId, "1.0");
        QVERIFY(!cachedPath.isEmpty());
        start();
        QCOMPARE(m_verified->count(), 1);
        QCOMPARE(m_verified->at(0).at(1).toString(), cachedPath);
        // A cache hit reports the whole size as received.
        QCOMPARE(row().received, row().size);
        QVERIFY(downloads().isEmpty());
    }

    void corruptCacheIsDeletedAndDownloaded()
    {
        serve();
        // The cached body does not match the row's hash, so it is deleted and the package is
        // downloaded instead.
        QVERIFY(writeFile(marketfiles::packageFilePath("staged"), "PK\3\4 damaged"));
        packagecache::cachePackage(kId, "1.0", marketfiles::packageFilePath("staged"));
        const QString cachedPath = packagecache::lookupCachedPackage(kId, "1.0");
        start();
        QCOMPARE(m_verified->count(), 1);
        QCOMPARE(m_verified->at(0).at(1).toString(), marketfiles::packageFilePath(kId));
        QVERIFY(!QFile::exists(cachedPath));
        QCOMPARE(downloads().size(), 1);
    }

    // A cached package counts only when a digest was computed and equals the manifest's hash: an empty
    // hash and a file that can't be read (here /proc/self/mem, whose first page reads fail) never agree.
    void unprovableCacheFailsClosed_data()
    {
        QTest::addColumn<bool>("withSha");
        QTest::addColumn<bool>("readable");
        QTest::newRow("no sha256, unreadable file") << false << false;
        QTest::newRow("sha256, unreadable file") << true << false;
        QTest::newRow("no sha256, readable file") << false << true;
    }
    void unprovableCacheFailsClosed()
    {
        QFETCH(bool, withSha);
        QFETCH(bool, readable);
        serve();
        QVERIFY(writeFile(marketfiles::packageFilePath("staged"), m_package));
        packagecache::cachePackage(kId, "1.0", marketfiles::packageFilePath("staged"));
        const QString cachedPath = packagecache::lookupCachedPackage(kId, "1.0");
        QVERIFY(!cachedPath.isEmpty());
        if (!readable) {
            // The cached file is replaced by a symlink; lookup still finds it, so only hashing can
            // refuse it.
            QVERIFY(QFile::remove(cachedPath));
            QVERIFY(QFile::link("/proc/self/mem", cachedPath));
            QVERIFY(!packagecache::lookupCachedPackage(kId, "1.0").isEmpty());
        }
        if (!withSha)
            row().sha256.clear();
        start();
        QCOMPARE(m_verified->count(), 0);
        QCOMPARE(row().errorText.shown(), QStringLiteral("校验失败（文件损坏）"));
        // A refused cache entry here leads to no download.
        QVERIFY(downloads().isEmpty());
        QVERIFY(!QFile::exists(marketfiles::packageFilePath(kId)));
    }

    void resume_data()
    {
        QTest::addColumn<Host::RangeMode>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("206 from the partial's end") << Host::RangeMode::Honour << QString();
        QTest::newRow("206 starting elsewhere")
            << Host::RangeMode::WrongContentRange << QString("续传数据错位，已重置，请重新下载");
        QTest::newRow("200: whole file again") << Host::RangeMode::IgnoreRange << QString();
    }
    void resume()
    {
        QFETCH(Host::RangeMode, mode);
        QFETCH(QString, error);
        serve(mode);
        // A 10-byte partial that starts with the zip signature, so the download resumes from byte
        // 10.
        QVERIFY(writeFile(part(), m_package.left(10)));
        start();
        QCOMPARE(downloads().value(0).header("range"), QByteArray("bytes=10-"));
        // An empty error gives an empty translation, matching a row without an error.
        QCOMPARE(row().errorText.shown(), Lang::tr(error.toUtf8().constData()));
        if (error.isEmpty()) {
            QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
        } else {
            QCOMPARE(m_verified->count(), 0);
            // A misplaced 206 clears the partial and asks the user to download again.
            QVERIFY(!QFile::exists(part()));
        }
        QCOMPARE(downloads().size(), 1);
    }

    // A partial left by a longer, older package draws 416: start again from byte 0, without an error.
    void unsatisfiableRangeStartsAgain()
    {
        serve();
        // 100 bytes longer than the served package, so a Range starting at its end can't be
        // satisfied.
        QVERIFY(writeFile(part(), makePackage(m_package.size() + 100)));
        start();
        QCOMPARE(row().errorText.shown(), QString());
        QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
        const QList<Request> sent = downloads();
        // One ranged request refused with 416, then one without a Range header.
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].header("range").isEmpty());
        QVERIFY(sent[1].header("range").isEmpty());
    }

    void partialWithoutSignatureIsDiscarded()
    {
        serve();
        // Ten bytes without the zip signature: discarded, and the download starts from zero.
        QVERIFY(writeFile(part(), "NOTZIP0123"));
        ktr::test::LogCapture log;
        start();
        QVERIFY(downloads().value(0).header("range").isEmpty());
        QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
        QVERIFY(log.contains("discard corrupt .part"));
        // The discard must succeed, so no removal failure is logged.
        QVERIFY(!log.contains("remove failed:"));
    }

    void resumedBadHashRestartsOnce()
    {
        serve();
        // No served body can match this hash, so every attempt fails the check.
        row().sha256 = hexSha("something else");
        QVERIFY(writeFile(part(), m_package.left(10)));
        start();
        const QList<Request> sent = downloads();
        // A failed resumed download is retried once from zero; the fresh attempt fails too and
        // ends there.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].header("range"), QByteArray("bytes=10-"));
        QVERIFY(sent[1].header("range").isEmpty());
        QCOMPARE(row().errorText.shown(), Lang::tr("校验失败（文件损坏）"));
        QVERIFY(!QFile::exists(part()));
        QCOMPARE(m_verified->count(), 0);
    }

    // A package refused for its SHA-256 leaves a warning with both digests, whichever way it came: fresh, resumed
    // or from the cache.
    void refusedDigestIsLogged_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("tag");
        QTest::newRow("fresh download") << "fresh"
                                        << "download";
        QTest::newRow("resumed download") << "resumed"
                                          << "resumed download";
        QTest::newRow("cached package") << "cache"
                                        << "cache";
    }
    void refusedDigestIsLogged()
    {
        QFETCH(QString, how);
        QFETCH(QString, tag);
        serve();
        const QString expected = hexSha("something else");
        // Upper case in the row, yet the log is expected to show lower case.
        row().sha256 = expected.toUpper();
        QByteArray refused = m_package; // what was hashed when the row was refused
        if (how == QLatin1String("resumed")) {
            QVERIFY(writeFile(part(), m_package.left(10)));
        } else if (how == QLatin1String("cache")) {
            // For the cache case the hashed body is the damaged cached file, not m_package.
            refused = "PK\3\4 cached but damaged";
            QVERIFY(writeFile(marketfiles::packageFilePath("staged"), refused));
            packagecache::cachePackage(kId, "1.0", marketfiles::packageFilePath("staged"));
        }
        ktr::test::LogCapture log;
        start();
        const QString line = QStringLiteral("package sha256 mismatch (%1): %2 expected %3 computed %4")
                                 .arg(tag, kId, expected, hexSha(refused));
        QVERIFY2(log.contains(line), qPrintable(log.messages().join(QLatin1Char('\n'))));
        QCOMPARE(m_verified->count(), 0);
    }

    // Content-Length against the 2 GiB cap, with what is already on disk.
    void contentLengthCap_data()
    {
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("aborted");
        QTest::newRow("2^31, nothing received") << false << qint64(2147483648LL) << false;
        QTest::newRow("2^31 - 4 after 4") << true << qint64(2147483644LL) << false;
        // 2147483645 + 4 = 2^31 + 1, one byte over; 2147483644 + 4 = 2^31 is allowed, so the cap
        // is total size at most 2^31.
        QTest::newRow("2^31 - 3 after 4") << true << qint64(2147483645LL) << true;
        QTest::newRow("2^31 + 1, nothing received") << false << qint64(2147483649LL) << true;
    }
    void contentLengthCap()
    {
        QFETCH(bool, resumed);
        QFETCH(qint64, length);
        QFETCH(bool, aborted);
        const QByteArray head = m_package.left(4);
        if (resumed)
            QVERIFY(writeFile(part(), head));
        m_host->route("GET", kDownload, "", [&](const Request&) {
            // Declares length in Content-Length while sending only 100 bytes, so only the header
            // can trigger the cap.
            Reply r = Reply::lyingLength(m_package.mid(resumed ? 4 : 0, 100), length, resumed ? 206 : 200);
            if (resumed)
                r.addHeader("Content-Range",
                            "bytes 4-" + QByteArray::number(length + 3) + "/" + QByteArray::number(length + 4));
            return r;
        });
        ktr::test::LogCapture log;
        start();
        QCOMPARE(log.contains("download Content-Length exceeds cap, abort:"), aborted);
        if (aborted) {
            QCOMPARE(row().errorText.shown(), Lang::tr("下载超出大小上限，已中止"));
            QVERIFY(!QFile::exists(part()));
        } else {
            // Without an abort the short body fails in some other way; only the cap text is ruled
            // out.
            QVERIFY(row().errorText.shown() != Lang::tr("下载超出大小上限，已中止"));
        }
    }

    // No Content-Length and a declared size of 1000: the transfer stops once the file passes 1500 bytes.
    void onDiskCapWithoutLength()
    {
        row().size = 1000;
        m_host->route("GET", kDownload, "", [&](const Request&) {
            // Serves 4000 bytes, more than 1500, in 500-byte chunks with no length, so the on-disk
            // check, not the end of the body, stops the transfer.
            Reply r = Reply::raw(200, m_package.left(4000), "application/octet-stream");
            r.omitLength = true;
            r.chunkSize = 500;
            r.chunkIntervalMs = 5;
            return r;
        });
        ktr::test::LogCapture log;
        start();
        QVERIFY(log.contains("download on-disk bytes exceed cap, abort:"));
        QCOMPARE(row().errorText.shown(), Lang::tr("下载超出大小上限，已中止")); // its own text, not "HTTP 200"
        QVERIFY(!QFile::exists(part()));
    }

    // A full disk is our failure, not the server's: its own text, and what arrived stays.
    void failedLocalWriteKeepsPartial()
    {
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full");
        serve();
        QVERIFY(QDir().mkpath(marketfiles::appsRootDir()));
        // The partial is a symlink to /dev/full, so writes to it fail with no space.
        QVERIFY(QFile::link("/dev/full", part()));
        ktr::test::LogCapture log;
        start();
        QCOMPARE(row().errorText.shown(), Lang::tr("无法写入下载文件，请检查磁盘空间后重试"));
        // The partial is kept, still the symlink.
        QVERIFY(QFileInfo(part()).isSymLink());
        QVERIFY(log.contains("download write failed:"));
    }

    void errorReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("urlInError"); // Qt's error text quotes the URL
        QTest::newRow("500 with msg") << Reply::json(QJsonObject{{"msg", "版本已下架"}}, 500) << "版本已下架" << true;
        // With no message in the body, the text names the HTTP status.
        QTest::newRow("500 empty") << Reply::raw(500, {}) << Lang::tr("下载失败（服务器 HTTP %1）").arg(500) << true;
        QTest::newRow("404 not json") << Reply::raw(404, "<html>") << Lang::tr("下载失败（服务器 HTTP %1）").arg(404)
                                      << true;
    }
    void errorReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        QFETCH(bool, urlInError);
        m_host->route("GET", kDownload, "", reply);
        QVERIFY(writeFile(part(), m_package.left(10)));
        ktr::test::LogCapture log;
        start();
        QCOMPARE(row().errorText.shown(), error);
        // The server's error removes the 10-byte partial written above.
        QVERIFY(!QFile::exists(part())); // "dirty-part"
        // A 500 or 404 does not wait for a login.
        QVERIFY(m_market->pendingLoginIds.isEmpty());
        // The URL carries the token; our log never does.
        QVERIFY(log.contains("download failed:"));
        if (urlInError)
            QVERIFY(log.contains("token=***"));
        for (const QString& line : log.messages())
            QVERIFY2(!line.contains("secret"), qPrintable(line));
    }

    // A connection that breaks, before the first byte or in the middle of the body, is the network's fault,
    // not the server's: the row says so, what arrived stays, and the retry asks for the rest only. So does an
    // answer without a Content-Length whose close ends it cleanly but short of the package's size: incomplete,
    // kept for the resume, never hashed and thrown away as damaged.
    void cutConnectionResumes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("before");   // a partial file already there
        QTest::addColumn<int>("sent");     // body bytes the first answer sends before the line breaks
        QTest::addColumn<bool>("headers"); // the first answer's status line and headers arrive
        QTest::addColumn<bool>("clean");   // no Content-Length: the close is the body's clean end
        QTest::newRow("dropped before a byte") << 64 * 1024 << 10 << 0 << false << false;
        QTest::newRow("cut after 1.5 MB") << 3 * 1024 * 1024 << 0 << 1536 * 1024 << true << false;
        QTest::newRow("resumed, cut again") << 3 * 1024 * 1024 << 1000 << 700 * 1024 << true << false;
        QTest::newRow("cut one byte before the end") << 64 * 1024 << 0 << 64 * 1024 - 1 << true << false;
        QTest::newRow("clean end without a length, one byte short") << 64 * 1024 << 0 << 64 * 1024 - 1 << true << true;
        QTest::newRow("resumed, clean end without a length, short")
            << 3 * 1024 * 1024 << 1000 << 700 * 1024 << true << true;
    }
    void cutConnectionResumes()
    {
        QFETCH(int, size);
        QFETCH(int, before);
        QFETCH(int, sent);
        QFETCH(bool, headers);
        QFETCH(bool, clean);
        m_package = makePackage(size);
        row().size = m_package.size();
        row().sha256 = hexSha(m_package);
        if (before > 0)
            QVERIFY(writeFile(part(), m_package.left(before)));
        // Captured by reference: true makes the first start() fail, and setting it to false later
        // lets the retry be served in full.
        bool cut = true; // every answer (Qt sends a request again once when the line drops before a byte)
        m_host->route("GET", kDownload, "", [&](const Request& r) {
            Reply reply = Host::rangeReply(r, m_package);
            if (!cut)
                return reply;
            if (!headers)
                return Reply::dropped();
            reply.sendBytes = sent; // then the connection closes
            // Without a Content-Length the close looks like a clean end, so the result is the
            // incomplete text instead of the cut text.
            reply.omitLength = clean;
            return reply;
        });
        ktr::test::LogCapture log;
        start();
        QCOMPARE(row().errorText.shown(), Lang::tr(clean ? "下载不完整，可重试续传" : "下载失败（网络中断，请重试）"));
        QCOMPARE(m_verified->count(), 0);
        // Everything that arrived stays: the old partial plus the bytes sent before the cut.
        QCOMPARE(readFile(part()), m_package.left(before + sent));
        QVERIFY2(log.contains(clean ? "download incomplete:" : "download cut:"),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
        // A short body is never hashed.
        QVERIFY(!log.contains("sha256 mismatch"));
        for (const QString& line : log.messages())
            QVERIFY2(!line.contains("secret"), qPrintable(line));

        cut = false;
        const qsizetype asked = downloads().size();
        start(); // the row's "retry"
        QCOMPARE(row().errorText.shown(), QString());
        QCOMPARE(m_verified->count(), 1);
        QCOMPARE(readFile(marketfiles::packageFilePath(kId)), m_package);
        const QList<Request> sent2 = downloads();
        QCOMPARE(sent2.size(), asked + 1);
        // The retry asks only for what is missing: bytes from before plus sent onwards.
        QCOMPARE(sent2.last().header("range"), "bytes=" + QByteArray::number(before + sent) + "-");
    }

    void notLoginWaitsForToken_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("401") << Reply::raw(401, {});
        // A NOT_LOGIN code in a 403 body counts the same as a 401.
        QTest::newRow("code NOT_LOGIN") << Reply::json(QJsonObject{{"code", "NOT_LOGIN"}}, 403);
    }
    void notLoginWaitsForToken()
    {
        QFETCH(Reply, reply);
        m_host->route("GET", kDownload, "", reply);
        start();
        QCOMPARE(row().errorText.shown(), Lang::tr("登录已失效，请重新登录（登录后自动继续下载）"));
        // The row waits for a token instead of failing for good.
        QCOMPARE(m_market->pendingLoginIds, QSet<QString>{kId});
        QCOMPARE(m_login->count(), 1);
        // Normal serving is routed before the new token arrives, so the automatic restart
        // succeeds.
        serve();
        m_market->setToken(QStringLiteral("fresh"));
        QVERIFY(m_market->pendingLoginIds.isEmpty());
        QTRY_COMPARE(m_verified->count(), 1);
        // The restarted request carries the new token.
        QCOMPARE(downloads().last().query.queryItemValue("token"), QString("fresh"));
    }

    void noTokenAsksForLogin()
    {
        serve();
        m_market->token.clear();
        start();
        // Without a token nothing is requested; the row asks for a login.
        QCOMPARE(row().errorText.shown(), Lang::tr("请先登录青岚舟账号后再下载"));
        QCOMPARE(m_login->count(), 1);
        QVERIFY(downloads().isEmpty());
        m_market->setToken(QString()); // an empty token restarts nothing
        QVERIFY(downloads().isEmpty());
        // A non-empty token restarts the waiting row.
        m_market->setToken(QStringLiteral("t"));
        QTRY_COMPARE(m_verified->count(), 1);
    }

    void pauseKeepsCancelDeletes()
    {
        m_host->route("GET", kDownload, "", [this](const Request& r) {
            Reply reply = Host::rangeReply(r, m_package);
            // Small, slow chunks leave time to pause after the first 4 KiB.
            reply.chunkSize = 4096;
            reply.chunkIntervalMs = 20;
            return reply;
        });
        m_market->startDownload(row());
        QTRY_VERIFY(row().received >= 4096);
        m_market->pauseDownload(row());
        // Pausing ends the reply; the row is then paused and not downloading.
        QTRY_VERIFY(!row().reply);
        QVERIFY(row().paused && !row().downloading);
        // Paused keeps what arrived.
        QVERIFY(QFileInfo(part()).size() >= 4096);
        // Cancel without a transfer deletes the partial at once.
        m_market->cancelDownload(row());
        // With no reply running, cancel deletes the partial at once and clears paused.
        QVERIFY(!QFile::exists(part()));
        QVERIFY(!row().paused);

        // Cancel of a running transfer: the partial goes when the transfer ends.
        m_market->startDownload(row());
        QTRY_VERIFY(row().received >= 4096);
        m_market->cancelDownload(row());
        QTRY_VERIFY(!row().reply);
        QTRY_VERIFY(!QFile::exists(part()));
        // A cancel shows no error text and emits no verified signal.
        QCOMPARE(row().errorText.shown(), QString());
        QCOMPARE(m_verified->count(), 0);
    }

    void sha256OnThePool()
    {
        const QString path = ktr::test::testRoot() + "/hashme";
        QVERIFY(writeFile(path, m_package));
        QByteArray digest;
        QThread* gui = QThread::currentThread();
        bool onGui = false;
        // The callback records the digest and whether it ran on the GUI thread.
        m_market->computeSha256Async(path, [&](const QByteArray& d) {
            digest = d;
            onGui = QThread::currentThread() == gui;
        });
        // Empty right after the call, so the hash is not computed synchronously.
        QVERIFY(digest.isEmpty()); // not computed on the spot
        QTRY_VERIFY(!digest.isEmpty());
        QVERIFY(onGui);
        // The callback gets raw digest bytes; toHex gives the lower-case form hexSha returns.
        QCOMPARE(QString::fromLatin1(digest.toHex()), hexSha(m_package));
        bool called = false;
        // A missing file still calls the callback, with an empty digest.
        m_market->computeSha256Async(path + ".missing", [&](const QByteArray& d) {
            called = true;
            QVERIFY(d.isEmpty());
        });
        QTRY_VERIFY(called);
    }
};

KTR_TEST_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"
