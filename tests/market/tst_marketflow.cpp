// The market against the state folder of ktr-servicehost: catalogue page, manifest and package files,
// a download refused for a stale token that goes on after the next login, a download cut by the host that
// resumes where it stopped.
#include "fakeservicehost.h"
#include "market/appmarketdialog.h"
#include "market/marketcatalogue.h"
#include "market/marketfiles.h"
#include "market/marketinstall.h"
#include "marketstate.h"
#include "platform/ziparchive.h"
#include "servicehoststate.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/datafilebounds.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>

using ktr::test::writeFile;
using Host = ktr::test::FakeServiceHost;

namespace {

// What a GET of the host's download route brings, read off the wire (an HTTP client would retry a cut request
// on its own): the status, the Content-Length announced, the body bytes received before the host closed.
struct Fetched
{
    int status = 0;
    qint64 announced = -1;
    QByteArray body;
    bool closedByHost = false;
};

Fetched fetchPackage(const QUrl& base, const QByteArray& range = {})
{
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    Fetched out;
    if (!socket.waitForConnected(5000))
        return out;
    QByteArray head =
        "GET /api/download.php?app=demo&file=demo-1.0.zip&token=live HTTP/1.1\r\nHost: " + base.host().toLatin1() +
        "\r\n";
    if (!range.isEmpty())
        head += "Range: " + range + "\r\n";
    socket.write(head + "\r\n");
    // The host answers from this thread's event loop: wait in it, not in a blocking read.
    QByteArray raw;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { raw += socket.readAll(); });
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    out.closedByHost = closed.wait(10000);
    raw += socket.readAll();
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    out.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("content-length:"))
            out.announced = line.mid(15).trimmed().toLongLong();
    }
    out.body = raw.mid(end + 4);
    return out;
}

bool armCuts(const QUrl& base, const QJsonObject& body)
{
    QNetworkAccessManager nam;
    QUrl url = base;
    url.setPath("/api/admin.php");
    url.setQuery("action=cutdownloads");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const bool ok = QJsonDocument::fromJson(reply->readAll()).object().value("ok").toInt() == 1;
    delete reply;
    return ok;
}

QByteArray packageOf(qsizetype size)
{
    QByteArray package = QByteArray("PK\3\4");
    package.reserve(size);
    for (qsizetype i = package.size(); i < size; ++i)
        package.append(char('a' + (i * 7) % 26));
    return package;
}

// A state host serving one market app "demo" whose package is the given bytes.
struct DemoHost
{
    static QString stateWith(const QByteArray& package, bool* written)
    {
        const QString state = ktr::test::freshDir("state");
        *written = ktr::test::writeMarketState(state, "demo", "Demo", package, "demo.sh");
        return state;
    }
    bool written = false;
    Host host{Host::Scheme::Http};
    ktr::test::ServiceHostState model;
    bool ready = false;
    explicit DemoHost(const QByteArray& package) : model(stateWith(package, &written))
    {
        model.install(host);
        ready = written && host.listen();
    }
};

// A real package: a launch script of a few bytes beside a data file of `dataBytes`, the way an app's folder
// holds far more than its launcher.
QByteArray realPackage(qsizetype dataBytes)
{
    const QString path = ktr::test::freshDir("pkg") + "/demo.zip";
    ktr::platform::ZipWriter w;
    QByteArray data(dataBytes, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13); // poorly compressible, so the package is about as big
    const QDateTime when = QDateTime::currentDateTime();
    if (!w.open(path, nullptr) || !w.addData("demo.sh", "#!/bin/sh\necho demo\n", when, nullptr) ||
        !w.addData("lib/data.bin", data, when, nullptr) || !w.finish(nullptr))
        return {};
    return ktr::test::readFile(path);
}

// The market window against a state host serving `package` as "demo"; the catalogue entry gets the extra keys.
struct MarketWindow
{
    DemoHost demo;
    AppMarketDialog dialog;
    MarketWindow(const QByteArray& package, const QJsonObject& extra) : demo(package)
    {
        if (!extra.isEmpty()) {
            const QString page = demo.model.folder() + "/files/update/index/page-1.json";
            QJsonObject app =
                QJsonDocument::fromJson(ktr::test::readFile(page)).object()["apps"].toArray()[0].toObject();
            for (auto it = extra.begin(); it != extra.end(); ++it)
                app.insert(it.key(), it.value());
            demo.ready = demo.ready && writeFile(page, QJsonDocument(QJsonObject{{"apps", QJsonArray{app}}}).toJson());
        }
        qputenv("KTR_SERVICE_HOST", demo.host.baseUrl().toString().toUtf8());
        dialog.setProcessEnder([](const QString&) { return 0; });
    }
    MarketCatalogue& market() { return dialog.catalogue(); }
    AppMarketDialog::AppRow* row() { return market().findRow("demo"); }
    bool loadCatalogue()
    {
        market().setToken("live");
        market().fetchSdkMin();
        market().fetchIndex(1);
        return QTest::qWaitFor([&] { return row() != nullptr; }, 10000);
    }
    bool install()
    {
        market().fetchManifest(*row());
        return QTest::qWaitFor([&] { return row() && row()->installedVersion == "1.0" && !row()->installing; }, 20000);
    }
    // The card menu's entry with that icon kind (3: uninstall).
    std::function<void()> menuAction(int kind)
    {
        for (const AppMarketDialog::MenuEntry& e : dialog.itemMenuEntries(*row())) {
            if (e.iconKind == kind && e.enabled)
                return e.run;
        }
        return {};
    }
};

} // namespace

class TestMarketFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Each case starts with nothing installed and nothing cached.
        QDir(datadir::appDataDir()).removeRecursively();
    }
    void cleanup() { Lang::setLanguage(0); }

    void installAfterLogin()
    {
        const QString state = ktr::test::freshDir("state");
        const QByteArray package = QByteArray("PK\3\4") + QByteArray(5000, 'z');
        QVERIFY(ktr::test::writeMarketState(state, "demo", "Demo", package, "demo.sh", "1.2.0"));

        ktr::test::FakeServiceHost host(ktr::test::FakeServiceHost::Scheme::Http);
        ktr::test::ServiceHostState model(state);
        model.install(host);
        QVERIFY(host.listen());
        qputenv("KTR_SERVICE_HOST", host.baseUrl().toString().toUtf8());

        MarketCatalogue market;
        QSignalSpy verified(&market, &MarketCatalogue::packageVerified);
        QSignalSpy login(&market, &MarketCatalogue::loginRequested);
        market.token = "stale";
        market.fetchSdkMin();
        market.fetchIndex(1);
        QTRY_VERIFY(market.findRow("demo"));
        QTRY_COMPARE(market.minSdkVersion, QString("1.2.0"));
        market.fetchManifest(*market.findRow("demo"));
        QTRY_COMPARE(login.count(), 1);
        QCOMPARE(market.findRow("demo")->errorText.shown(), Lang::tr("登录已失效，请重新登录（登录后自动继续下载）"));
        QVERIFY(market.pendingLoginIds.contains("demo"));
        market.setToken("live");
        QTRY_COMPARE(verified.count(), 1);
        QCOMPARE(verified.at(0).at(1).toString(), marketfiles::packageFilePath("demo"));
        QCOMPARE(ktr::test::readFile(marketfiles::packageFilePath("demo")), package);
    }

    // The staff's cut closes the connection mid-body (the whole length announced), for as many downloads
    // as asked; a Range request after it gets exactly the rest.
    void cutDownloadsThenRangeGetsTheRest_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<int>("count");
        QTest::newRow("after 1 byte, once") << qint64(1) << 1;
        QTest::newRow("after 1.5 MB, twice") << qint64(1572864) << 2;
        QTest::newRow("one byte short of the end") << qint64(3 * 1024 * 1024 - 1) << 1;
    }

    void cutDownloadsThenRangeGetsTheRest()
    {
        QFETCH(qint64, after);
        QFETCH(int, count);
        const QByteArray package = packageOf(3 * 1024 * 1024);
        DemoHost demo(package);
        QVERIFY(demo.ready);
        Host& host = demo.host;
        QVERIFY(armCuts(host.baseUrl(), QJsonObject{{"afterBytes", after}, {"count", count}}));

        for (int i = 0; i < count; ++i) {
            const Fetched cut = fetchPackage(host.baseUrl());
            QCOMPARE(cut.status, 200);
            QCOMPARE(cut.announced, qint64(package.size()));
            QVERIFY(cut.closedByHost);
            QCOMPARE(cut.body, package.left(after));
        }
        const QByteArray range = "bytes=" + QByteArray::number(after) + '-';
        const Fetched rest = fetchPackage(host.baseUrl(), range);
        QCOMPARE(rest.status, 206);
        QCOMPARE(rest.announced, qint64(package.size() - after));
        QCOMPARE(package.left(after) + rest.body, package);
        const Fetched whole = fetchPackage(host.baseUrl());
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, package);
    }

    void badCutRequestsAreRefused()
    {
        DemoHost demo(packageOf(4096));
        QVERIFY(demo.ready);
        Host& host = demo.host;
        QVERIFY(!armCuts(host.baseUrl(), QJsonObject{{"afterBytes", -1}}));
        QVERIFY(!armCuts(host.baseUrl(), QJsonObject{{"count", 1}}));
        QCOMPARE(fetchPackage(host.baseUrl()).body.size(), 4096);
        // count 0 ends cuts still armed.
        QVERIFY(armCuts(host.baseUrl(), QJsonObject{{"afterBytes", 10}, {"count", 3}}));
        QVERIFY(armCuts(host.baseUrl(), QJsonObject{{"afterBytes", 10}, {"count", 0}}));
        QCOMPARE(fetchPackage(host.baseUrl()).body.size(), 4096);
    }

    // The market against a cut download: the row names the network, and the retry asks for the rest.
    void marketResumesACutDownloadOnRetry()
    {
        const QByteArray package = packageOf(3 * 1024 * 1024);
        DemoHost demo(package);
        QVERIFY(demo.ready);
        Host& host = demo.host;
        qputenv("KTR_SERVICE_HOST", host.baseUrl().toString().toUtf8());
        demo.model.cutDownloads(1572864, 1);

        MarketCatalogue market;
        QSignalSpy verified(&market, &MarketCatalogue::packageVerified);
        market.token = "live";
        market.fetchSdkMin();
        market.fetchIndex(1);
        QTRY_VERIFY(market.findRow("demo"));
        market.fetchManifest(*market.findRow("demo"));
        QTRY_COMPARE_WITH_TIMEOUT(market.findRow("demo")->errorText.shown(), Lang::tr("下载失败（网络中断，请重试）"),
                                  10000);
        QCOMPARE(QFileInfo(marketfiles::packageFilePath("demo") + ".part").size(), 1572864);
        host.clearRequests();
        market.fetchManifest(*market.findRow("demo"));
        QTRY_COMPARE_WITH_TIMEOUT(verified.count(), 1, 10000);
        QByteArray range;
        for (const Host::Request& r : host.requests()) {
            if (r.path == "/api/download.php")
                range = r.header("range");
        }
        QCOMPARE(range, QByteArray("bytes=1572864-"));
        QCOMPARE(ktr::test::readFile(marketfiles::packageFilePath("demo")), package);
    }

    // A card names one size, the package's, before and after the install: not the program file's size the
    // catalogue also gives, and not the size of the few-byte launch script the folder's megabytes sit beside.
    void cardShowsThePackageSizeInBothStates_data()
    {
        QTest::addColumn<qsizetype>("dataBytes");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("language");
        QTest::newRow("small package") << qsizetype(100) << QJsonObject() << 0;
        QTest::newRow("a folder of 1.1 MB, in English") << qsizetype(1150000) << QJsonObject() << 1;
        QTest::newRow("with the program file's size") << qsizetype(2000) << QJsonObject{{"exeSize", 300}} << 0;
    }
    void cardShowsThePackageSizeInBothStates()
    {
        QFETCH(qsizetype, dataBytes);
        QFETCH(QJsonObject, extra);
        QFETCH(int, language);
        Lang::setLanguage(language);
        const QByteArray package = realPackage(dataBytes);
        QVERIFY(!package.isEmpty());
        MarketWindow w(package, extra);
        QVERIFY(w.demo.ready);
        QVERIFY(w.loadCatalogue());
        const QString size = AppMarketDialog::formatSize(package.size()) + " · ";
        QCOMPARE(w.dialog.cardStatusLine(*w.row()), size + Lang::tr("未安装"));
        QVERIFY(w.install());
        QCOMPARE(w.dialog.cardStatusLine(*w.row()), size + Lang::tr("已安装 %1").arg("1.0"));
        // The catalogue read again (the window opened anew) keeps the same figure.
        w.market().fetchIndex(1);
        QVERIFY(QTest::qWaitFor([&] { return w.row() && w.row()->installedSize > 0; }, 10000));
        QCOMPARE(w.dialog.cardStatusLine(*w.row()), size + Lang::tr("已安装 %1").arg("1.0"));
    }

    // Uninstalling from the card menu asks first, naming the app; only a yes removes it. A dialog closed
    // without an answer is not a yes.
    // A registry there that can't be read still names apps installed before: the next install moves it aside
    // whole before its own list takes the place; one the market reads is kept and added to. The list that install
    // wrote is the market's own: the uninstall after it in the same session writes over it and sets nothing aside.
    void installKeepsAListItCouldNotRead_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("setAside");
        const QByteArray other = R"({"installed":[{"id":"other","version":"2.0","launch":"o.sh","dir":"x"}]})";
        const qint64 bound = datafilebounds::readerBound(DataFile::AppsRegistry);
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("no JSON") << other.left(other.size() - 3) << true;
        QTest::newRow("one byte past what the market reads")
            << other + QByteArray(bound + 1 - other.size(), ' ') << true;
        QTest::newRow("as much as the market reads") << other + QByteArray(bound - other.size(), ' ') << false;
    }
    void installKeepsAListItCouldNotRead()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, setAside);
        const QString data = datadir::appDataDir();
        const QString registry = data + "/apps_registry.json";
        QVERIFY(QDir().mkpath(data));
        if (!before.isEmpty())
            QVERIFY(writeFile(registry, before));
        MarketWindow w(realPackage(100), {});
        QVERIFY(w.demo.ready);
        w.dialog.openAndRefresh("live"); // the market reads its list as it opens
        QVERIFY(w.loadCatalogue());
        QVERIFY(w.install());
        const QStringList aside = QDir(data).entryList({"apps_registry.json.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        if (setAside)
            QCOMPARE(ktr::test::readFile(data + '/' + aside.first()), before);
        QHash<QString, MarketInstalledApp> now = marketinstall::readAppsRegistry(registry);
        QVERIFY(now.contains("demo"));
        // What was read stays listed; what could not be read is in the file set aside, not lost.
        QCOMPARE(now.contains("other"), !before.isEmpty() && !setAside);

        ktr::dialogs::Seams seams;
        seams.question = [](QWidget*, const QString&, const QString&) { return ktr::dialogs::Answer::Yes; };
        ktr::dialogs::ScopedSeams scoped(seams);
        const std::function<void()> uninstall = w.menuAction(3);
        QVERIFY(uninstall);
        uninstall();
        QVERIFY(!w.dialog.registry().contains("demo"));
        QCOMPARE(QDir(data).entryList({"apps_registry.json.corrupt-*"}, QDir::Files), aside);
        bool unreadable = true;
        now = marketinstall::readAppsRegistry(registry, &unreadable);
        QVERIFY(!unreadable);
        QVERIFY(!now.contains("demo"));
        QCOMPARE(now.contains("other"), !before.isEmpty() && !setAside);
    }

    void uninstallAsksFirst_data()
    {
        QTest::addColumn<ktr::dialogs::Answer>("answer");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("removed");
        using ktr::dialogs::Answer;
        QTest::newRow("yes") << Answer::Yes << 0 << true;
        QTest::newRow("no") << Answer::No << 0 << false;
        QTest::newRow("closed") << Answer::Dismissed << 0 << false;
        QTest::newRow("yes, in English") << Answer::Yes << 1 << true;
    }
    void uninstallAsksFirst()
    {
        QFETCH(ktr::dialogs::Answer, answer);
        QFETCH(int, language);
        QFETCH(bool, removed);
        MarketWindow w(realPackage(100), {});
        QVERIFY(w.demo.ready);
        QVERIFY(w.loadCatalogue());
        QVERIFY(w.install());
        const QString folder = marketfiles::appsRootDir() + "/demo";
        QVERIFY(QFileInfo::exists(folder + "/demo.sh"));
        Lang::setLanguage(language);
        QStringList asked;
        ktr::dialogs::Seams seams;
        seams.question = [&](QWidget*, const QString& title, const QString& text) {
            asked << title + '|' + text;
            return answer;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        QSignalSpy gone(&w.dialog, &AppMarketDialog::appUninstalled);
        const std::function<void()> uninstall = w.menuAction(3);
        QVERIFY(uninstall);
        uninstall();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), language == 1 ? QStringLiteral("Uninstall App|Uninstall \"Demo\"? The app's folder and "
                                                               "all the files in it will be deleted.")
                                              : QStringLiteral("卸载应用|确定卸载“Demo”？该应用的文件夹及其中的全部"
                                                               "文件将被删除。"));
        QCOMPARE(gone.count(), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(folder), !removed);
        QCOMPARE(w.row()->installedVersion.isEmpty(), removed);
        QCOMPARE(w.dialog.registry().contains("demo"), !removed);
    }
};

KTR_TEST_MAIN(TestMarketFlow)
#include "tst_marketflow.moc"
