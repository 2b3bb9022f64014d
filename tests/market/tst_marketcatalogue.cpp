/*
 * Exercises MarketCatalogue against a local fake service host. Each test registers canned replies
 * for paths such as the index page, icons, manifests and the SDK minimum, then drives the
 * catalogue through fetchIndex, fetchManifest or fetchSdkMin and checks its rows and flags. init
 * builds a fresh host, network manager, finished-signal spy and catalogue for every test, and
 * cleanup destroys them in reverse order. Tests know a fetch is done either through the
 * catalogue's changed signal or by counting the manager's finished replies, so each waitReplies
 * count must include every request the test caused. Data-driven rows pin the marketfiles limits on
 * ids, versions, launch names and URLs.
 */
#include "fakeservicehost.h"
#include "fifoguard.h"
#include "logcapture.h"
#include "market/appmarketdialog.h"
#include "market/marketcatalogue.h"
#include "market/marketfiles.h"
#include "picturefiles.h"
#include "recordingnetwork.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <memory>

using Host = ktr::test::FakeServiceHost;
using Reply = Host::Reply;
using Request = Host::Request;

// Lets Reply be the type of a QTest data column, as used by failedPagesKeepTheList, sdkMinimum and
// manifests.
Q_DECLARE_METATYPE(Reply)

namespace {

// Builds one index entry with fixed name, description, category and version; keys in extra
// overwrite or add to these, so a test can vary one field at a time.
QJsonObject app(const QString& id, const QJsonObject& extra = {})
{
    // The name "Name " + id feeds the expected search key: for id "ok" the key is "name ok desc
    // tools".
    QJsonObject o{{"id", id}, {"name", "Name " + id}, {"desc", "Desc"}, {"category", "Tools"}, {"version", "1.0"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Wraps an array as the {"apps": [...]} body that the index page is expected to carry.
Reply page(const QJsonArray& apps)
{
    return Reply::json(QJsonObject{{"apps", apps}});
}

// Encodes a w by h red PNG. With noise, every pixel gets a value from a generator with a fixed
// seed, so the file barely compresses and its size is the same on each run, which the "above 2
// MiB" row relies on.
QByteArray png(int w, int h, bool noise = false)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    if (noise) {
        QRandomGenerator gen(7);
        for (int y = 0; y < h; ++y) {
            // Format_ARGB32 stores each pixel in 32 bits, so a scanline holds exactly w quint32
            // values.
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = gen.generate();
        }
    }
    // An unnamed QBuffer collects the encoded bytes in memory; data() returns them after save.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

// QTest runs each private slot as one test, calling init before and cleanup after it, so no test
// sees another's host, routes, files or rows.
class TestMarketCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    // The catalogue is handed this manager in init; the spy below counts the replies it finishes.
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<MarketCatalogue> m_market;
    std::unique_ptr<QSignalSpy> m_finished; // every reply the catalogue's manager finished
    // The path fetchIndex(1) requests, as getRequestShape checks.
    const QString kPage = QStringLiteral("/update/index/page-1.json");

    // Fetches page 1 and waits for it to be applied (or refused).
    void load(const QJsonArray& apps)
    {
        // Routing replaces any earlier route for the page, so a second load serves the new
        // entries.
        m_host->route("GET", kPage, "", page(apps));
        loadRouted();
    }
    // Waits up to 5 s for changed. failedPagesKeepTheList and firstPageFailing call this with
    // failing replies, so changed must be emitted for a refused page too, or they fail here.
    void loadRouted()
    {
        // The spy is made before fetchIndex so an emission during the call is not missed.
        QSignalSpy changed(m_market.get(), &MarketCatalogue::changed);
        m_market->fetchIndex(1);
        QVERIFY(changed.wait(5000));
    }
    QString url(const QString& path) const { return m_host->baseUrl().toString() + path; }

private Q_SLOTS:
    void init()
    {
        // Clears the apps folder left by an earlier test, so installed sizes come only from files
        // this test writes.
        QDir(marketfiles::appsRootDir()).removeRecursively();
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        QVERIFY(m_host->listen());
        // Publishes the host's address in KTR_SERVICE_HOST, so the catalogue's requests in each
        // test reach the routes registered on m_host.
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        m_nam = std::make_unique<QNetworkAccessManager>();
        m_finished = std::make_unique<QSignalSpy>(m_nam.get(), &QNetworkAccessManager::finished);
        m_market = std::make_unique<MarketCatalogue>();
        // Every test except getRequestShape sends through m_nam, so m_finished sees each reply.
        m_market->setNetworkManager(m_nam.get());
    }
    void cleanup()
    {
        // The catalogue goes first since it was given a raw pointer to m_nam; the spy goes before
        // the manager it watches, and the host last.
        m_market.reset();
        m_finished.reset();
        m_nam.reset();
        m_host.reset();
    }
    // The handlers run in the same emission as the manager's signal, so they are done once it counts n.
    void waitReplies(int n) { QTRY_COMPARE(m_finished->count(), n); }

    // A compile-time identity check; it fails if either class gets its own row type.
    void rowNameOfTheWindow()
    {
        // The window and the core share one row type.
        QVERIFY((std::is_same_v<AppMarketDialog::AppRow, MarketCatalogue::AppRow>));
    }

    // The boundary rows put the limit at 48 characters: ASCII letters, digits, underscore and
    // hyphen pass, while dot, space, empty and non-ASCII letters fail.
    void appIdRule_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ok");
        QTest::newRow("letters digits _ -") << "Ab_9-x" << true;
        QTest::newRow("48") << QString(48, 'a') << true;
        QTest::newRow("49") << QString(49, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("space") << "a b" << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("应用") << false;
    }
    void appIdRule()
    {
        QFETCH(QString, id);
        QFETCH(bool, ok);
        QCOMPARE(marketfiles::isValidAppId(id), ok);
    }

    // The limit is 64 characters; dot, underscore, plus and hyphen are allowed, but not two dots
    // in a row, a slash, a space or an empty string.
    void versionRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("ok");
        QTest::newRow("all allowed characters") << "1.0_b+2-rc.A" << true;
        QTest::newRow("64") << QString(64, '1') << true;
        QTest::newRow("65") << QString(65, '1') << false;
        QTest::newRow("double dot") << "1..2" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "1/2" << false;
        QTest::newRow("space") << "1 2" << false;
    }
    void versionRule()
    {
        QFETCH(QString, version);
        QFETCH(bool, ok);
        QCOMPARE(marketfiles::isValidVersionString(version), ok);
    }

    // The limit is 128 characters; slash, backslash, colon and two dots in a row are refused, so
    // the name cannot hold a path or a drive prefix.
    void launchRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "app.exe" << true;
        QTest::newRow("128") << QString(128, 'a') << true;
        QTest::newRow("129") << QString(129, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dots") << "a..exe" << false;
        QTest::newRow("slash") << "bin/app" << false;
        QTest::newRow("backslash") << "bin\\app" << false;
        QTest::newRow("colon") << "c:app" << false;
    }
    void launchRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QCOMPARE(marketfiles::isSafeLaunchName(name), ok);
    }

    // The scheme test ignores case, and a URL passes only with http or https and a non-empty host.
    void httpUrlRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("https") << "https://h.example/x" << true;
        QTest::newRow("HTTP upper") << "HTTP://h.example" << true;
        QTest::newRow("ftp") << "ftp://h.example/x" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("relative") << "/x" << false;
    }
    void httpUrlRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QCOMPARE(marketfiles::isHttpUrl(url), ok);
    }

    // A RecordingNetworkManager takes the place of m_nam here, so the request can be inspected as
    // sent: one GET for the page, a 15000 ms transfer timeout and NoLessSafeRedirectPolicy, which
    // refuses redirects from https to http.
    void getRequestShape()
    {
        ktr::test::RecordingNetworkManager nam;
        m_market->setNetworkManager(&nam);
        m_host->route("GET", kPage, "", page({}));
        loadRouted();
        QCOMPARE(nam.sent.size(), 1);
        const QNetworkRequest& r = nam.sent[0].request;
        QCOMPARE(r.url().path(), kPage);
        QCOMPARE(r.transferTimeout(), 15000);
        QCOMPARE(r.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
    }

    // Traces entry parsing: size -5 becomes 0, and exeSize "123" given as a string becomes 123.
    // Size 3000000000 comes back as 2147483648. A version that fails versionRule is emptied but
    // keeps its row. Ids failing appIdRule, web entries without an http(s) URL with a host, and
    // the non-object 5 are dropped. A non-web entry keeps its ftp URL, and both "dup" rows stay.
    void entriesParsed()
    {
        load(QJsonArray{
            app("ok", {{"size", -5}, {"exeSize", "123"}, {"icon", ""}}),
            app("big", {{"size", 3000000000.0}, {"version", "1..2"}}),
            app("a.b"),
            app(QString(49, 'x')),
            app("web", {{"type", "web"}, {"url", "https://w.example/"}}),
            app("webftp", {{"type", "web"}, {"url", "ftp://w.example/"}}),
            app("webnohost", {{"type", "web"}, {"url", "https:///p"}}),
            app("pkgftp", {{"url", "ftp://w.example/"}}),
            app("dup", {{"name", "first"}}),
            app("dup", {{"name", "second"}}),
            QJsonValue(5),
        });
        QVERIFY(m_market->indexLoaded);
        QStringList ids;
        for (const auto& r : std::as_const(m_market->rows))
            ids << r.id;
        QCOMPARE(ids, (QStringList{"ok", "big", "web", "pkgftp", "dup", "dup"}));
        const auto* ok = m_market->findRow("ok");
        QCOMPARE(ok->size, qint64(0));
        QCOMPARE(ok->exeSize, qint64(123));
        QCOMPARE(ok->version, QString("1.0"));
        QCOMPARE(ok->searchKey, QString("name ok desc tools"));
        QCOMPARE(m_market->findRow("big")->size, qint64(2147483648LL));
        QCOMPARE(m_market->findRow("big")->version, QString());
        QVERIFY(m_market->findRow("web")->isWeb);
        // findRow returns the earliest row with a matching id, so the later "dup" can only be
        // reached by index.
        QCOMPARE(m_market->findRow("dup")->name, QString("first")); // the first row of an id
        QCOMPARE(m_market->findRow("none"), nullptr);
    }

    // The installed size is the byte count of the launch file under the app's folder (777 here).
    // An installed app with an empty launch name gets 0, and an app missing from the registry gets
    // no installed version.
    void installedFromRegistry()
    {
        QVERIFY(ktr::test::writeFile(marketfiles::appsRootDir() + "/inst/run.sh", QByteArray(777, 'x')));
        m_market->setInstalledApps({{"inst", {"0.9", "run.sh"}}, {"nolaunch", {"0.1", ""}}});
        load(QJsonArray{app("inst"), app("nolaunch"), app("other")});
        QCOMPARE(m_market->findRow("inst")->installedVersion, QString("0.9"));
        QCOMPARE(m_market->findRow("inst")->installedSize, qint64(777));
        QCOMPARE(m_market->findRow("nolaunch")->installedSize, qint64(0));
        QCOMPARE(m_market->findRow("other")->installedVersion, QString());
    }

    // A refresh during a download keeps the row's progress, pause state and transfer.
    void refreshKeepsRowState()
    {
        // Sets fields that belong to this client rather than to the index, which the second load
        // must keep.
        load(QJsonArray{app("a"), app("b")});
        auto* a = m_market->findRow("a");
        a->downloading = true;
        a->received = 10;
        a->total = 100;
        a->generation = 7;
        a->sha256 = "abc";
        a->installedSize = 5;
        a->exeSize = 999;
        QSignalSpy replaced(m_market.get(), &MarketCatalogue::listReplaced);
        // The second page reverses the order and changes fields: row 0 becomes "b", and "a" takes
        // version and exeSize from the new page while its download state survives.
        load(QJsonArray{app("b", {{"name", "B2"}}), app("a", {{"version", "2.0"}, {"exeSize", 1}})});
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(m_market->rows[0].name, QString("B2"));
        a = m_market->findRow("a");
        QVERIFY(a->downloading);
        QCOMPARE(a->received, qint64(10));
        QCOMPARE(a->total, qint64(100));
        QCOMPARE(a->generation, qint64(7));
        QCOMPARE(a->sha256, QString("abc"));
        QCOMPARE(a->installedSize, qint64(5));
        QCOMPARE(a->version, QString("2.0")); // from the catalogue
        QCOMPARE(a->exeSize, qint64(1));
    }

    // A missing apps key, HTTP 500 and a non-JSON body count as failures and keep the two earlier
    // rows. An apps value that is not an array is read as an empty list and clears the rows
    // without a failure.
    void failedPagesKeepTheList_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("rows");
        QTest::newRow("no apps key") << Reply::json(QJsonObject{{"x", 1}}) << true << 2;
        QTest::newRow("500") << Reply::raw(500, "{}") << true << 2;
        QTest::newRow("not json") << Reply::raw(200, "<html>") << true << 2;
        QTest::newRow("apps not an array") << Reply::json(QJsonObject{{"apps", 3}}) << false << 0;
        QTest::newRow("empty apps") << page({}) << false << 0;
    }
    void failedPagesKeepTheList()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, failed);
        QFETCH(int, rows);
        load(QJsonArray{app("a"), app("b")});
        m_host->route("GET", kPage, "", reply);
        loadRouted();
        QCOMPARE(m_market->indexFailed, failed);
        // indexLoaded stays true from the first load even when the refresh fails.
        QVERIFY(m_market->indexLoaded);
        QCOMPARE(m_market->rows.size(), rows);
    }

    // With nothing loaded yet, a failed page sets indexFailed and leaves indexLoaded false.
    void firstPageFailing()
    {
        m_host->route("GET", kPage, "", Reply::raw(404, {}));
        loadRouted();
        QVERIFY(m_market->indexFailed);
        QVERIFY(!m_market->indexLoaded);
    }

    // Two requests in flight: only the newer one's page is applied.
    void olderPageDropped()
    {
        int n = 0;
        // The handler counts requests: the first gets "slow", held back 300 ms, and the second
        // gets "fast" at once, so replies arrive in reverse order.
        m_host->route("GET", kPage, "", [&n](const Request&) {
            Reply r = page(QJsonArray{app(++n == 1 ? "slow" : "fast")});
            r.delayMs = n == 1 ? 300 : 0;
            return r;
        });
        m_market->fetchIndex(1);
        m_market->fetchIndex(1);
        // indexSeq counts fetchIndex calls: two calls give 2.
        QCOMPARE(m_market->indexSeq, 2);
        waitReplies(2); // the slow reply arrives last and must change nothing
        QCOMPARE(m_market->rows.size(), 1);
        QVERIFY(m_market->findRow("fast"));
    }

    // An app's icon from the service is read through the decoding gate as a picture the user feeds in: within a
    // picture's budget, whatever its own size says (an icon file's directory), and a drawing from its own bytes alone,
    // drawn without what it names outside itself (a named pipe: nothing waits for it) at the size it is shown.
    void icons_data()
    {
        QTest::addColumn<QByteArray>("body"); // @DIR@: a folder with a named pipe "x.png" and a large picture "big.png"
        QTest::addColumn<bool>("shown");
        // 96 by 64 at a ratio of 2 fits the 48 logical pixel box exactly, so it comes back 96
        // device pixels wide.
        QTest::newRow("small png") << png(96, 64) << true;
        QTest::newRow("4096 wide") << png(4096, 1) << true;
        // The noisy 1000 by 1000 PNG is larger than 2 MiB of encoded bytes, so it is refused
        // before decoding.
        QTest::newRow("above 2 MiB") << png(1000, 1000, true) << false;
        QTest::newRow("not an image") << QByteArray("hello") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // A PNG's header declaring 5790 x 5790 and nothing more: its decoding would be over a picture's budget.
        QTest::newRow("a PNG of 5790 square") << ktr::test::pngHeader(QSize(5790, 5790)) << false;
        // A 64 by 64 drawing with a red rectangle; @IMAGES@ is replaced per row with image
        // elements.
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                               "<rect width=\"64\" height=\"64\" fill=\"red\"/>@IMAGES@</svg>";
        const QByteArray image = "<image width=\"64\" height=\"64\" xlink:href=\"@NAME@\"/>";
        // Shown because the rectangle still draws while the pipe it names is never opened.
        QTest::newRow("a drawing naming a pipe")
            << QByteArray(svg).replace("@IMAGES@", QByteArray(image).replace("@NAME@", "@DIR@/x.png")) << true;
        // Twenty references to a large file on disk are still shown: named files are not read, so
        // their size never counts.
        QTest::newRow("a drawing naming a picture of 5600 square 20 times")
            << QByteArray(svg).replace("@IMAGES@", QByteArray(image).replace("@NAME@", "@DIR@/big.png").repeated(20))
            << true;
        const QByteArray large = ktr::test::flatPng(QSize(5600, 5600), Qt::red, true);
        // Embedded in a data URI, the same large picture is part of the drawing's own bytes and is
        // refused.
        QTest::newRow("a drawing holding a picture of 5600 square")
            << QByteArray(svg).replace("@IMAGES@",
                                       QByteArray(image).replace("@NAME@", "data:image/png;base64," + large.toBase64()))
            << false;
        // One entry whose directory says 256 x 256 (its size bytes 0).
        QByteArray ico = QByteArray::fromHex("00000100010000000000010020000000000016000000");
        // Writes the appended PNG's byte count into bytes 14 to 17, lowest byte first.
        for (int i = 0; i < 4; ++i)
            ico[14 + i] = char((large.size() >> (8 * i)) & 0xff);
        QTest::newRow("an icon file holding a PNG of 5600 square") << ico + large << false;
    }
    void icons()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shown);
        // Guards the row's premise, so the test still means what its tag says if png() ever
        // compresses better.
        if (QTest::currentDataTag() == QByteArray("above 2 MiB"))
            QVERIFY(body.size() > 2 * 1024 * 1024);
        // Each run gets a new folder with a real large picture and a named pipe; @DIR@ in the body
        // is then replaced with its encoded path.
        const QString dir = ktr::test::freshDir(QStringLiteral("named"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/big.png"), ktr::test::flatPng(QSize(5600, 5600), Qt::red)));
        ktr::test::FifoGuard pipe(dir + QStringLiteral("/x.png"));
        QVERIFY(pipe.made());
        body.replace("@DIR@", QFile::encodeName(dir));
        m_market->setIconPixelRatio(2.0);
        // /done.png is a small control icon that must always show, proving icon fetching worked at
        // all.
        m_host->route("GET", "/i.png", "", Reply::raw(200, body, "image/png"));
        m_host->route("GET", "/done.png", "", Reply::raw(200, png(8, 8), "image/png"));
        load(QJsonArray{app("a", {{"icon", url("/i.png")}}), app("z", {{"icon", url("/done.png")}}),
                        app("ftp", {{"icon", "ftp://x/i.png"}})});
        waitReplies(3); // page and two icons; the ftp one is never asked for
        QVERIFY2(pipe.done(), "the icon held the window past the pipe's 3 s (its drawing opened the pipe it names)");
        QVERIFY(!m_market->findRow("z")->icon.isNull());
        const QPixmap icon = m_market->findRow("a")->icon;
        QCOMPARE(!icon.isNull(), shown);
        if (shown) {
            QCOMPARE(qMax(icon.width(), icon.height()), 96); // 48 at ratio 2, aspect kept
            QCOMPARE(icon.devicePixelRatio(), 2.0);
        }
    }

    // An icon stream beyond the cap, with no length announced and no end: the transfer is stopped as soon as
    // the cap is passed, not buffered until the time-out (a 1.2 GB stream once took the panel to 1.3 GB).
    void endlessIconStreamStopped()
    {
        ktr::test::LogCapture log;
        // A 3 MiB body sent in 256 KiB chunks with no Content-Length and the connection held open,
        // so only the catalogue's size cap can end the transfer.
        Reply endless = Reply::raw(200, QByteArray(3 * 1024 * 1024, 'x'), "image/png");
        endless.omitLength = true;
        endless.holdOpen = true;
        endless.chunkSize = 256 * 1024;
        m_host->route("GET", "/big.png", "", endless);
        load(QJsonArray{app("a", {{"icon", url("/big.png")}})});
        QElapsedTimer timer;
        timer.start();
        waitReplies(2);
        // Finishing before the GET timeout shows the cap, not the timeout, ended the transfer.
        QVERIFY(timer.elapsed() < MarketCatalogue::kGetTimeoutMs);
        QVERIFY(log.contains(QStringLiteral("[market] reply beyond its cap, stopped:")));
        QVERIFY(m_market->findRow("a")->icon.isNull());
    }

    // Any reply without a usable non-empty minSdkVersion leaves the default "1.1.0".
    void sdkMinimum_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("minimum");
        QTest::newRow("given") << Reply::json(QJsonObject{{"minSdkVersion", "2.0.1"}}) << "2.0.1";
        QTest::newRow("empty string") << Reply::json(QJsonObject{{"minSdkVersion", ""}}) << "1.1.0";
        QTest::newRow("not json") << Reply::raw(200, "x") << "1.1.0";
        QTest::newRow("404") << Reply::raw(404, {}) << "1.1.0";
    }
    void sdkMinimum()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, minimum);
        // The preset "9.9" shows that fetchSdkMin resets the value at once, before any reply
        // arrives.
        m_market->minSdkVersion = "9.9";
        m_host->route("GET", "/update/sdk_min.json", "", reply);
        m_market->fetchSdkMin();
        QCOMPARE(m_market->minSdkVersion, QString("1.1.0"));
        waitReplies(1);
        QCOMPARE(m_market->minSdkVersion, minimum);
    }

    void manifests_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        const QJsonObject good{{"url", "https://cdn.example/a-2.zip"},
                               {"sha256", "AB"},
                               {"launch", "a.exe"},
                               {"version", "2.0"},
                               {"sdkVersion", "1.0"},
                               {"exeSize", 5000}};
        // Copies the good manifest and replaces one key, so each row breaks exactly one rule.
        auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = good;
            o.insert(key, v);
            return Reply::json(o);
        };
        // An empty error marks the row where the download is expected to begin.
        QTest::newRow("good: download starts") << Reply::json(good) << QString();
        // A manifest that cannot be fetched or parsed gives one message; one whose fields fail the
        // rules gives another.
        QTest::newRow("404") << Reply::raw(404, {}) << Lang::tr("清单获取失败");
        QTest::newRow("not json") << Reply::raw(200, "x") << Lang::tr("清单获取失败");
        QTest::newRow("launch with slash") << with("launch", "bin/a.exe") << Lang::tr("清单数据不完整");
        QTest::newRow("launch with backslash") << with("launch", "bin\\a") << Lang::tr("清单数据不完整");
        QTest::newRow("launch with colon") << with("launch", "c:a") << Lang::tr("清单数据不完整");
        QTest::newRow("launch with ..") << with("launch", "a..b") << Lang::tr("清单数据不完整");
        QTest::newRow("ftp package") << with("url", "ftp://cdn.example/a.zip") << Lang::tr("清单数据不完整");
    }
    void manifests()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        load(QJsonArray{app("a")});
        // The download request follows the manifest with a token; /api/download.php answers 500 so
        // the test never waits on a real package.
        m_market->token = "t";
        m_host->route("GET", "/update/apps/a.json", "", reply);
        m_host->route("GET", "/api/download.php", "", Reply::raw(500, {}));
        auto* a = m_market->findRow("a");
        // fetchManifest clears this older error, sets installing and raises generation by one
        // before it returns.
        a->errorText = Lang::later("old");
        const qint64 before = a->generation;
        m_market->fetchManifest(*a);
        QVERIFY(a->installing);
        QCOMPARE(a->errorText.shown(), QString());
        QCOMPARE(a->generation, before + 1);
        if (error.isEmpty()) {
            // Either state is accepted, since the 500 from the download request may already have
            // set an error.
            QTRY_VERIFY(a->downloading || !a->errorText.isEmpty());
            QCOMPARE(a->packageUrl, QString("https://cdn.example/a-2.zip"));
            QCOMPARE(a->launch, QString("a.exe"));
            QCOMPARE(a->manifestVersion, QString("2.0"));
            QCOMPARE(a->sdkVersion, QString("1.0"));
            QCOMPARE(a->exeSize, qint64(5000));
            // The last request the host saw is the download, showing it was sent after the
            // manifest.
            QTRY_COMPARE(m_host->requests().last().path, QString("/api/download.php"));
        } else {
            QTRY_COMPARE(a->errorText.shown(), error);
            QVERIFY(!a->installing);
        }
    }

    // A manifest that arrives after a newer request or a cancel changes nothing.
    void staleManifestIgnored()
    {
        load(QJsonArray{app("a")});
        m_host->route("GET", "/update/apps/a.json", "", Reply::raw(404, {}));
        auto* a = m_market->findRow("a");
        m_market->fetchManifest(*a);
        ++a->generation; // a newer click
        // Two replies: the index page and the 404 manifest, whose error is not shown because the
        // generation moved on.
        waitReplies(2);
        QCOMPARE(a->errorText.shown(), QString());
        // The second fetch raises generation again, so only cancelRequested keeps the third reply,
        // another 404, from setting an error.
        m_market->fetchManifest(*a);
        a->cancelRequested = true;
        waitReplies(3);
        QCOMPARE(a->errorText.shown(), QString());
    }

    void search()
    {
        load(QJsonArray{app("a", {{"name", "Paint"}}), app("b", {{"desc", "Music player"}})});
        // setSearchText trims and lowercases, giving "music"; it matches the lowercased search key
        // holding "music player", and an empty text matches every row.
        m_market->setSearchText("  MUSIC ");
        QCOMPARE(m_market->searchText, QString("music"));
        QVERIFY(!m_market->matchesSearch(*m_market->findRow("a")));
        QVERIFY(m_market->matchesSearch(*m_market->findRow("b")));
        m_market->setSearchText("");
        QVERIFY(m_market->matchesSearch(*m_market->findRow("a")));
    }
};

KTR_TEST_MAIN(TestMarketCatalogue)
#include "tst_marketcatalogue.moc"
