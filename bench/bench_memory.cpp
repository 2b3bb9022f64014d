// What the pictures a user feeds the panel cost in memory: the peak resident memory (VmHWM) of a panel window, in a
// process of its own (offscreen, on a fresh HOME, 680 x 496) that
// - shows a still background (a 100 x 100 PNG), a GIF background of 1,000 frames of 100 x 100 and one of 10,000 frames
//   of 8 x 8, each played for a while (30 s; --smoke 2 s), as the panel runs all day beside the user's work;
// - shows one item whose picture is a 16000 x 16000 JPEG, progressive and then the same picture baseline, until its
//   icon is in;
// - starts for the first time on a layout of 4,000 large pictures (512 px PNGs, 1600 x 1200 PNGs and 1200 x 900 JPEGs,
//   a third each) in groups of 100, until every icon is in and written to the disk.
// Each figure is the median of the runs. The data is what the program writes: its settings and layout files through
// the program's own writers.
//
// --smoke: backgrounds played 2 s, 30 large pictures, one run: every figure printed, none of them meaningful.
//
//   bench_memory [--runs R] [--seconds S] [--pictures N] [--smoke]
#include "benchfigures.h"
#include "benchlayout.h"
#include "icons/iconcache.h"
#include "mainwindow/iconqueue.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowfiles.h"
#include "model/configstore.h"
#include "picturefiles.h"
#include "platform/heaptrim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kPerGroup = 100;
const QSize kWindow(680, 496);

double statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// ---- the files ------------------------------------------------------------------------------------------------

QImage photo(int n, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 80 + (n * 13) % 176, 120 + (n * 7) % 136));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 6; ++k) {
        p.setBrush(QColor::fromHsv((n * 53 + k * 60) % 360, 200, 230));
        p.drawEllipse(QPoint((k * 97 + n * 31) % w, (k * 61 + n * 17) % h), w / 6, h / 6);
    }
    p.end();
    return image;
}

// `count` large pictures: a 512 px PNG, a 1600 x 1200 PNG and a 1200 x 900 JPEG in turn. A few of each are drawn and
// the rest are copies under names of their own (a picture is decoded by its path, whatever its bytes).
bool writeLargePictures(const QString& folder, int count, QStringList* paths)
{
    constexpr int kDrawn = 12;
    QDir().mkpath(folder);
    for (int n = 0; n < count; ++n) {
        const int kind = n % 3;
        const QString suffix = kind == 2 ? QStringLiteral("jpg") : QStringLiteral("png");
        const QString path = QStringLiteral("%1/picture%2.%3").arg(folder).arg(n).arg(suffix);
        if (n < 3 * kDrawn) {
            const QImage image = kind == 0   ? photo(n, 512, 512)
                                 : kind == 1 ? photo(n, 1600, 1200)
                                             : photo(n, 1200, 900);
            if (!image.save(path, kind == 2 ? "JPEG" : "PNG", kind == 2 ? 85 : -1))
                return false;
        } else if (!QFile::copy(paths->at(n % (3 * kDrawn)), path)) {
            return false;
        }
        paths->append(path);
    }
    return true;
}

// ---- the child: one window ------------------------------------------------------------------------------------

// Runs the event loop until done() holds (checked after every event, and every 2 ms), at most timeoutMs.
template <typename Done> void waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(2);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// "background": plays the background for `seconds`; "items": until every icon is in and on the disk.
int runChild(const QString& mode, int seconds)
{
    MainWindow window;
    window.resize(kWindow);
    window.show();
    window.files()->finishLayoutNow();
    if (mode == QLatin1String("background")) {
        // The background plays for its time: the figure is what that time cost.
        waitUntil([] { return false; }, seconds * 1000);
    } else {
        IconQueue* queue = window.icons();
        waitUntil([&] { return queue->paths().isEmpty() && queue->inFlight() == 0; }, 20 * 60 * 1000);
        iconcache::waitForIconSnapshots();
    }
    std::printf("peak %.0f\n", statusKb("VmHWM"));
    std::printf("rss %.0f\n", statusKb("VmRSS"));
    std::fflush(stdout);
    std::_Exit(0); // the icon pool and the snapshot writer are never joined, as in the panel
}

// ---- the parent -----------------------------------------------------------------------------------------------

struct Run
{
    double peakMiB = -1;
    double rssMiB = -1;
};

// A fresh HOME with `background` as the window's background and `items` as its layout, a panel started on it.
Run runOne(const QString& self, const QString& root, const QString& name, const QString& background,
           const QStringList& items, int seconds)
{
    Run r;
    const QString home = root + QStringLiteral("/home-") + name;
    QDir(home).removeRecursively();
    if (!writeBenchLayout(home, items, kPerGroup))
        return r;
    const QString dataDir = home + QStringLiteral("/data/") + QCoreApplication::organizationName() + QLatin1Char('/') +
                            QCoreApplication::applicationName();
    AppSettings settings;
    settings.bgImagePath = background;
    {
        ConfigStore store(dataDir);
        if (!store.saveSettings(settings, kWindow))
            return r;
    }
    QProcess child;
    child.setProcessEnvironment(benchPanelEnvironment(home));
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(self, {QStringLiteral("--child"),
                       background.isEmpty() ? QStringLiteral("items") : QStringLiteral("background"),
                       QString::number(seconds)});
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(name), child.exitCode());
        child.kill();
        return r;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "peak")
            r.peakMiB = parts[1].toDouble() / 1024;
        else if (parts[0] == "rss")
            r.rssMiB = parts[1].toDouble() / 1024;
    }
    QDir(home).removeRecursively();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const bool child = argc > 1 && qstrcmp(argv[1], "--child") == 0;
    if (child)
        ktr::platform::setUpHeap(); // as the panel's start does
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KestrunePanel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    if (child)
        return runChild(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);

    int runs = 3;
    int seconds = 30;
    int pictures = 4000;
    const QStringList args = app.arguments();
    if (args.contains(QLatin1String("--smoke"))) {
        runs = 1;
        seconds = 2;
        pictures = 30;
    }
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--pictures"))
            pictures = std::max(3, args[++i].toInt());
    }

    QTemporaryDir root;
    const QString files = root.path() + QStringLiteral("/files");
    QDir().mkpath(files);
    const QString gif1000 = files + QStringLiteral("/bands-100x100-1000.gif");
    const QString gif10000 = files + QStringLiteral("/bands-8x8-10000.gif");
    const QString still = files + QStringLiteral("/bands-100x100.png");
    const QString progressive = files + QStringLiteral("/photo-16000-progressive.jpg");
    const QString baseline = files + QStringLiteral("/photo-16000-baseline.jpg");
    ktr::test::JpegLayout huge;
    huge.size = QSize(16000, 16000);
    const auto quarters = [](int x, int y) {
        return x < 8000 ? (y < 8000 ? QColor(200, 30, 30) : QColor(30, 160, 60))
                        : (y < 8000 ? QColor(30, 30, 200) : QColor(230, 200, 40));
    };
    // The GIFs at about the frame rates of the files the panel was seen growing with (33 and 50 frames a second: Qt
    // shows a frame meant for less than 2/100 s for 1/10 s, as browsers do).
    bool ok = writeBytes(gif1000, ktr::test::animatedGif(QSize(100, 100), 1000, 3)) &&
              writeBytes(gif10000, ktr::test::animatedGif(QSize(8, 8), 10000, 2)) &&
              QImageReader(gif1000).read().save(still, "PNG") &&
              writeBytes(baseline, ktr::test::blockJpeg(huge, quarters));
    huge.progressive = true;
    ok = ok && writeBytes(progressive, ktr::test::blockJpeg(huge, quarters));
    QStringList large;
    ok = ok && writeLargePictures(root.path() + QStringLiteral("/large"), pictures, &large);
    if (!ok) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    struct Case
    {
        const char* figure;
        QString background;
        QStringList items;
        std::vector<double> peaks;
    };
    std::vector<Case> cases = {
        {"still background (100 x 100 PNG), peak RSS", still, {}, {}},
        {"GIF background of 1000 frames of 100 x 100, peak RSS", gif1000, {}, {}},
        {"GIF background of 10000 frames of 8 x 8, peak RSS", gif10000, {}, {}},
        {"item picture, 16000 x 16000 progressive JPEG, peak RSS", QString(), {progressive}, {}},
        {"item picture, 16000 x 16000 baseline JPEG, peak RSS", QString(), {baseline}, {}},
        {"first start of the large pictures, peak RSS", QString(), large, {}},
    };
    const double loadBefore = benchLoadAverage();
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < cases.size(); ++k) {
            Case& c = cases[k];
            const Run one = runOne(args.at(0), root.path(), QStringLiteral("case%1-run%2").arg(k).arg(r), c.background,
                                   c.items, seconds);
            c.peaks.push_back(one.peakMiB);
            std::fprintf(stderr, "run %d: %s: %.1f MiB (resident at the end %.1f MiB)\n", r + 1, c.figure, one.peakMiB,
                         one.rssMiB);
        }
    }
    std::printf("runs: %d, each background played %d s, %d large pictures in groups of %d, window %d x %d\n", runs,
                seconds, pictures, kPerGroup, kWindow.width(), kWindow.height());
    std::printf("load average before and after: %.1f %.1f\n", loadBefore, benchLoadAverage());
    for (const Case& c : cases)
        std::printf("%s: %.1f MiB\n", c.figure, benchMedian(c.peaks));
    return 0;
}
