// A 200 MB package from FakeServiceHost (on its own thread, loopback http) through the market's download:
// received, written and SHA-256-checked, against `curl -s -o` of the same URL in the same run, with the
// longest time the GUI thread went without turning its event loop during the market download, and the CPU
// time per MB of each (curl's: the child's; ours: the process's, less the in-process server thread's).
//
// The figure that counts is the CPU per MB: both clients fetch from the same server thread, whose send cost
// (which the throughput ratio carries) is left out of both. The market's download makes the package's SHA-256
// as it receives it, work curl does not do: curl's side is given the same work, the CPU of the market's own
// SHA-256 stream over the same 200 MB in slices of the download's read buffer, and the ratio that counts
// compares the two with the digest. The ratio to curl
// alone is printed beside it. The clients run in turn, --runs times (3 by default), and each ratio is the
// median of the per-run ratios. --busy keeps every other core busy meanwhile.
//
//   bench_download [--runs N] [--busy]
#include "benchprobe.h"
#include "fakeservicehost.h"
#include "market/httpdownload.h"
#include "market/marketcatalogue.h"
#include "market/marketfiles.h"
#include "platform/filehash.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// The package's size (--smoke: a tenth).
qint64 g_size = 200LL * 1000 * 1000;

QByteArray makePackage()
{
    QByteArray bytes(g_size, Qt::Uninitialized);
    QRandomGenerator gen(1);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(g_size / 4));
    bytes.replace(0, 4, QByteArray("PK\3\4"));
    return bytes;
}

double seconds(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

double cpuOf(int who)
{
    rusage u{};
    getrusage(who, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// One client's figures in one run: wall time, CPU of the transfer (with the market's digest), and for curl
// the CPU of hashing the file it wrote; for the market, its GUI thread's share of its CPU.
struct Side
{
    double seconds = 0;
    double receivedSeconds = 0;
    double transferCpu = 0;
    double digestCpu = 0;
    double guiCpu = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double threadCpu(pthread_t thread)
{
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return t.tv_sec + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BusyCores busy(app.arguments());
    // --smoke: one run of a tenth of the package; every figure printed, none of them meaningful.
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    int runs = smoke ? 1 : 3;
    if (smoke)
        g_size /= 10;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    QApplication::setApplicationName(QStringLiteral("KestrunePanel"));
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));

    const QByteArray package = makePackage();
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());

    // The host runs on its own thread, as a real server would be elsewhere.
    std::promise<QUrl> base;
    pthread_t serverHandle{};
    QThread* serverThread = QThread::create([&] {
        serverHandle = pthread_self();
        ktr::test::FakeServiceHost host(ktr::test::FakeServiceHost::Scheme::Http);
        host.route("GET", "/api/download.php", "", [&package](const ktr::test::FakeServiceHost::Request& r) {
            return ktr::test::FakeServiceHost::rangeReply(r, package);
        });
        host.listen();
        base.set_value(host.baseUrl());
        QEventLoop loop;
        QObject::connect(QThread::currentThread(), &QThread::finished, &loop, &QEventLoop::quit);
        loop.exec();
    });
    serverThread->start();
    const QUrl baseUrl = base.get_future().get();
    qputenv("KTR_SERVICE_HOST", baseUrl.toString().toUtf8());

    QUrl url = baseUrl;
    url.setPath("/api/download.php");
    url.setQuery("app=bench&ver=1.0&file=bench.zip&token=t");

    // curl, then the digest it does not make: on its own it would leave out work the market's download does.
    const auto runCurl = [&](Side* side) {
        const QString out = home.path() + "/curl.zip";
        QElapsedTimer timer;
        const double before = cpuOf(RUSAGE_CHILDREN);
        timer.start();
        const int exit = QProcess::execute(QStringLiteral("curl"), {"-s", "-o", out, url.toString()});
        side->seconds = timer.nsecsElapsed() / 1e9;
        side->transferCpu = cpuOf(RUSAGE_CHILDREN) - before;
        if (exit != 0 || QFileInfo(out).size() != g_size) {
            std::fprintf(stderr, "curl failed (exit %d)\n", exit);
            return false;
        }
        // The digest curl does not make: the same SHA-256 the market's download makes (its stream, in slices of
        // its read buffer), over the same bytes, on this thread.
        const double beforeDigest = threadCpu(pthread_self());
        ktr::platform::Sha256Stream hash;
        for (qint64 at = 0; at < g_size; at += HttpDownload::kBufferBytes)
            hash.addData(package.constData() + at, std::min<qint64>(HttpDownload::kBufferBytes, g_size - at));
        const QByteArray digest = hash.result().toHex();
        side->digestCpu = threadCpu(pthread_self()) - beforeDigest;
        QFile::remove(out);
        if (digest != sha.toLatin1()) {
            std::fprintf(stderr, "the digest of the package differs\n");
            return false;
        }
        return true;
    };

    MarketCatalogue market;
    market.token = QStringLiteral("t");
    GuiBlockProbe probe;
    const pthread_t gui = pthread_self();
    // Each run downloads a row of its own, so no run finds the package of an earlier one in the cache.
    const auto runMarket = [&](int run, Side* side) {
        MarketCatalogue::AppRow row;
        row.id = QStringLiteral("bench%1").arg(run);
        row.version = QStringLiteral("1.0");
        row.size = g_size;
        row.packageUrl = QStringLiteral("https://cdn.example/bench.zip");
        row.sha256 = sha;
        market.rows = {row};
        QEventLoop loop;
        bool verified = false;
        QString verifiedPath;
        const QMetaObject::Connection onVerified = QObject::connect(&market, &MarketCatalogue::packageVerified, &loop,
                                                                    [&](const QString&, const QString& path) {
                                                                        verified = true;
                                                                        verifiedPath = path;
                                                                        loop.quit();
                                                                    });
        double receivedAt = 0;
        QElapsedTimer timer;
        const QMetaObject::Connection onChanged = QObject::connect(&market, &MarketCatalogue::changed, &loop, [&] {
            if (receivedAt == 0 && market.rows[0].received >= g_size)
                receivedAt = timer.nsecsElapsed() / 1e9;
            if (!market.rows[0].errorText.isEmpty())
                loop.quit();
        });
        const double cpuBefore = cpuOf(RUSAGE_SELF) - threadCpu(serverHandle);
        const double guiBefore = threadCpu(gui);
        timer.start();
        probe.start();
        market.startDownload(market.rows[0]);
        loop.exec();
        side->seconds = timer.nsecsElapsed() / 1e9;
        side->transferCpu = cpuOf(RUSAGE_SELF) - threadCpu(serverHandle) - cpuBefore;
        side->guiCpu = threadCpu(gui) - guiBefore;
        side->receivedSeconds = receivedAt;
        probe.stop();
        QObject::disconnect(onVerified);
        QObject::disconnect(onChanged);
        if (!verified) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(market.rows[0].errorText.shown()));
            return false;
        }
        QFile::remove(verifiedPath);
        return true;
    };

    const double mb = g_size / 1e6;
    std::vector<double> curlRatio;
    std::vector<double> digestRatio;
    std::vector<Side> markets;
    std::vector<Side> curls;
    for (int r = 0; r < runs; ++r) {
        // Interleaved, the order turned each run.
        Side m;
        Side k;
        const bool ok = r % 2 == 0 ? runCurl(&k) && runMarket(r, &m) : runMarket(r, &m) && runCurl(&k);
        if (!ok)
            return 1;
        markets.push_back(m);
        curls.push_back(k);
        curlRatio.push_back(m.transferCpu / k.transferCpu);
        digestRatio.push_back(m.transferCpu / (k.transferCpu + k.digestCpu));
    }
    const auto med = [](const std::vector<Side>& v, auto field) {
        std::vector<double> values;
        for (const Side& s : v)
            values.push_back(field(s));
        return median(values);
    };

    std::printf("package: %.0f MB, %d runs\n", mb, runs);
    std::printf("market download + sha256: %.1f MB/s\n", mb / med(markets, [](const Side& s) { return s.seconds; }));
    std::printf("market transfer alone: %.1f MB/s\n",
                mb / med(markets, [](const Side& s) { return s.receivedSeconds; }));
    std::printf("curl -s -o: %.1f MB/s\n", mb / med(curls, [](const Side& s) { return s.seconds; }));
    std::printf("longest GUI-thread block: %.1f ms\n", probe.longest());
    std::printf("  most GUI-thread CPU in one block: %.1f ms\n", probe.longestOnCpu());
    std::printf("  the longest block: %.1f ms on the CPU, %.1f ms waiting for a core\n", probe.cpuOfLongest(),
                probe.waitOfLongest());
    std::printf("CPU per MB: market %.2f ms (its GUI thread %.3f ms), curl %.2f ms, the same SHA-256 "
                "over the package %.2f ms\n",
                med(markets, [](const Side& s) { return s.transferCpu; }) * 1000 / mb,
                med(markets, [](const Side& s) { return s.guiCpu; }) * 1000 / mb,
                med(curls, [](const Side& s) { return s.transferCpu; }) * 1000 / mb,
                med(curls, [](const Side& s) { return s.digestCpu; }) * 1000 / mb);
    std::printf("CPU per MB, market / curl alone (curl hashes nothing): %.2f ratio\n", median(curlRatio));
    std::printf("CPU per MB, market / (curl + the same SHA-256), both with the digest (the figure that "
                "counts): %.2f ratio\n",
                median(digestRatio));
    std::printf("busy-loop children on the other cores: %d\n", busy.count());

    serverThread->quit();
    serverThread->wait();
    delete serverThread;
    return 0;
}
