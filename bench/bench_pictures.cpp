// Pictures as items against documents as items: the panel window (in a process of its own, offscreen, on a
// fresh HOME) loads a layout of N items in groups of 100, every icon of it is loaded, then every group is shown
// once, as a user who looks through the layout would, and the process's memory is read. The pictures are image
// files shown as themselves, each different: SVG drawings, 128 px PNGs and 400 x 300 JPEG photos, a third
// each; the documents are files of twelve common types, shown with their type's theme icon. The two kinds
// run in turn (interleaved), and the figure that counts is the median of each run's ratio.
//
// Beside the memory, for the group on show must not draw its icons later than before: the time from the
// window's construction until the first group's drawn cells have their icons; from a switch to the last group
// right after, while the rest of the layout still loads, until its drawn cells have theirs; and from a switch
// back to that last group once everything was loaded (it was shown while icons for the other groups came in); to
// another group once everything was loaded (served from the memory cache or the disk cache); and back to the
// group shown two switches earlier, once every group was visited, with how many of the groups shown last still
// have their drawn icons in memory.
//
// The processor time the process took until every icon was in and every snapshot written: on the fresh HOME (the
// first start), and again in a second process on the same HOME (a later start, whose snapshots are on disk), with
// the share of the first start's time that ran at the lowest priority (the work for the groups not on show).
//
// --smoke: 200 items of each kind, one run: every figure printed, none of them meaningful.
//
//   bench_pictures [--items N] [--runs R] [--theme NAME] [--smoke]
#include "benchfigures.h"
#include "benchlayout.h"
#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "mainwindow/iconqueue.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowfiles.h"
#include "model/configstore.h"
#include "panel/icongrid.h"
#include "platform/heaptrim.h"
#include "platform/icontheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPerGroup = 100;

// ---- the files ------------------------------------------------------------------------------------------

QString svgPicture(int n)
{
    const QColor a = QColor::fromHsv((n * 37) % 360, 90 + (n * 13) % 160, 140 + (n * 7) % 110);
    const QColor b = QColor::fromHsv((n * 53 + 120) % 360, 200, 220);
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                          "viewBox=\"0 0 256 256\"><rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"%1\" "
                          "fill=\"%2\"/><circle cx=\"%3\" cy=\"%4\" r=\"%5\" fill=\"%6\"/>"
                          "<path d=\"M20 236 L%7 40 L236 236 Z\" fill=\"%6\" fill-opacity=\"0.5\"/></svg>")
        .arg(8 + n % 40)
        .arg(a.name())
        .arg(60 + n % 136)
        .arg(60 + (n / 7) % 136)
        .arg(20 + n % 50)
        .arg(b.name())
        .arg(30 + (n * 11) % 196);
}

QImage rasterPicture(int n, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 80 + (n * 13) % 176, 120 + (n * 7) % 136));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((n * 53 + 120) % 360, 200, 230));
    p.drawEllipse(QPoint(w / 4 + n % (w / 2), h / 4 + (n / 5) % (h / 2)), w / 5, h / 5);
    p.end();
    return image;
}

// Pictures: an SVG, a PNG and a JPEG in turn, each of its own. Documents: files of twelve types.
bool writeFiles(const QString& folder, int count, bool pictures, QStringList* paths)
{
    static const char* const kDocuments[] = {"txt", "pdf", "doc",  "odt", "html", "zip",
                                             "mp3", "sh",  "json", "csv", "xls",  "md"};
    QDir().mkpath(folder);
    for (int n = 0; n < count; ++n) {
        QString path;
        bool ok = true;
        if (!pictures) {
            path = QStringLiteral("%1/doc%2.%3").arg(folder).arg(n).arg(QLatin1String(kDocuments[n % 12]));
            QFile f(path);
            ok = f.open(QIODevice::WriteOnly) && f.write("x") == 1;
        } else if (n % 3 == 0) {
            path = QStringLiteral("%1/drawing%2.svg").arg(folder).arg(n);
            QFile f(path);
            ok = f.open(QIODevice::WriteOnly) && f.write(svgPicture(n).toUtf8()) > 0;
        } else if (n % 3 == 1) {
            path = QStringLiteral("%1/icon%2.png").arg(folder).arg(n);
            ok = rasterPicture(n, 128, 128).save(path, "PNG");
        } else {
            path = QStringLiteral("%1/photo%2.jpg").arg(folder).arg(n);
            ok = rasterPicture(n, 400, 300).save(path, "JPEG", 85);
        }
        if (!ok)
            return false;
        paths->append(path);
    }
    return true;
}

// ---- the child: one window ------------------------------------------------------------------------------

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

// The processor time this process took so far, user and system, in seconds.
double cpuSeconds()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of this process's processor time so far that its threads at nice 19 took (threads still alive).
double lowestPriorityShare()
{
    double all = 0;
    double lowest = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15, nice 19.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 17)
            continue;
        const double ticks = fields[11].toDouble() + fields[12].toDouble();
        all += ticks;
        if (fields[16].toInt() >= 19)
            lowest += ticks;
    }
    return all > 0 ? lowest / all : -1;
}

// Whether every cell the grid draws has its icon in the memory cache.
bool drawnCellsHaveIcons(MainWindow& window, IconGrid* grid)
{
    const int current = window.model().currentIndex();
    const QList<Group>& groups = window.model().groups();
    if (current < 0 || current >= groups.size())
        return false;
    const QList<int> visible = grid->visiblePositions();
    const GridGeometry geo = grid->cellGeometry();
    const int last = geo.lastDrawn(grid->scrollOffset(), int(visible.size()));
    const IconCacheMap* cache = iconcache::iconCache();
    for (int pos = geo.firstDrawn(grid->scrollOffset()); pos < last; ++pos) {
        const Item& item = groups[current].items.at(visible.at(pos));
        if (!cache->contains(item.path))
            return false;
    }
    return true;
}

// Runs the event loop until done() holds (checked after every event, and every 2 ms), at most timeoutMs; the time
// it took. It sleeps while no event comes, so the processor time it leaves is the panel's own.
template <typename Done> double waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(2);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(t.nsecsElapsed()) / 1e6;
}

int runChild(bool warm)
{
    QElapsedTimer sinceConstruction;
    sinceConstruction.start();
    MainWindow window;
    window.resize(900, 640);
    window.show();
    window.files()->finishLayoutNow();
    auto* grid = window.findChild<IconGrid*>();
    if (!grid || window.model().groups().size() < 2)
        return 3;
    waitUntil([&] { return drawnCellsHaveIcons(window, grid); }, 60000);
    const double firstGroupMs = double(sinceConstruction.nsecsElapsed()) / 1e6;
    // A switch while the rest of the layout still loads: to the last group and back.
    const int lastGroup = int(window.model().groups().size()) - 1;
    window.model().setCurrentGroup(lastGroup);
    const double whileLoadingMs = waitUntil([&] { return drawnCellsHaveIcons(window, grid); }, 60000);
    window.model().setCurrentGroup(0);
    // Every icon of the layout loaded (the queue asks for all of them), as a while after the start.
    IconQueue* queue = window.icons();
    waitUntil([&] { return queue->paths().isEmpty() && queue->inFlight() == 0; }, 600000);
    const double allLoadedS = double(sinceConstruction.nsecsElapsed()) / 1e9;
    iconcache::waitForIconSnapshots();
    const double cpu = cpuSeconds();
    const double lowShare = lowestPriorityShare();
    if (warm) {
        std::printf("first %.1f\n", firstGroupMs);
        std::printf("loaded %.2f\n", allLoadedS);
        std::printf("cpu %.3f\n", cpu);
        std::fflush(stdout);
        std::_Exit(0);
    }
    const double rssLoaded = statusKb("VmRSS");
    // Back to the last group, shown for a moment while the rest of the layout loaded.
    window.model().setCurrentGroup(lastGroup);
    const double backAfterLoad = waitUntil(
        [&] { return iconloader::missingIconRequestsInFlight() == 0 && drawnCellsHaveIcons(window, grid); }, 20000);
    window.model().setCurrentGroup(0);
    waitUntil([&] { return iconloader::missingIconRequestsInFlight() == 0 && drawnCellsHaveIcons(window, grid); },
              20000);

    // Every group once, each until its drawn cells have their icons; then back to the first.
    const int groups = int(window.model().groups().size());
    std::vector<double> switches;
    for (int g = 1; g <= groups; ++g) {
        window.model().setCurrentGroup(g % groups);
        switches.push_back(waitUntil(
            [&] { return iconloader::missingIconRequestsInFlight() == 0 && drawnCellsHaveIcons(window, grid); },
            20000));
    }
    waitUntil([] { return false; }, 1000);
    const double rssVisited = statusKb("VmRSS");
    const double peak = statusKb("VmHWM");
    // How many of the groups shown last (before the one on show) still have the icons of the cells drawn in memory
    // (the first ones: every group was shown from its top).
    const GridGeometry geo = grid->cellGeometry();
    const int drawn = geo.lastDrawn(0, kPerGroup) - geo.firstDrawn(0);
    int recentHeld = 0;
    for (int g = groups - 1; g >= 1; --g) {
        const QList<Item>& items = window.model().groups().at(g).items;
        if (!std::all_of(items.cbegin(), items.cbegin() + std::min<qsizetype>(drawn, items.size()),
                         [](const Item& item) { return iconcache::iconCache()->contains(item.path); }))
            break;
        ++recentHeld;
    }
    // Back to the group shown two switches ago (the last group; the first is on show, the one before the last
    // came before it).
    window.model().setCurrentGroup(groups - 2);
    const double switchBack = waitUntil(
        [&] { return iconloader::missingIconRequestsInFlight() == 0 && drawnCellsHaveIcons(window, grid); }, 20000);
    std::sort(switches.begin(), switches.end());
    std::printf("first %.1f\n", firstGroupMs);
    std::printf("whileloading %.1f\n", whileLoadingMs);
    std::printf("loaded %.2f\n", allLoadedS);
    std::printf("rssloaded %.0f\n", rssLoaded);
    std::printf("rss %.0f\n", rssVisited);
    std::printf("peak %.0f\n", peak);
    std::printf("switch %.2f\n", switches[switches.size() / 2]);
    std::printf("switchworst %.2f\n", switches.back());
    std::printf("switchback %.2f\n", switchBack);
    std::printf("recentheld %d\n", recentHeld);
    std::printf("backafterload %.2f\n", backAfterLoad);
    std::printf("cpu %.3f\n", cpu);
    std::printf("lowshare %.3f\n", lowShare);
    std::fflush(stdout);
    std::_Exit(0); // the icon pool and the snapshot writer are never joined, as in the panel
}

// ---- the parent -----------------------------------------------------------------------------------------

struct Figures
{
    double first = -1;
    double loaded = -1;
    double rssLoaded = -1;
    double rss = -1;
    double peak = -1;
    double switchMs = -1;
    double switchWorst = -1;
    double whileLoading = -1;
    double switchBack = -1;
    double recentHeld = -1;    // groups shown last whose drawn icons are all in memory
    double backAfterLoad = -1; // a switch back to a group shown while the layout loaded
    double cpu = -1;           // the first start's processor time, in seconds
    double lowShare = -1;      // its share at the lowest priority
    double warmCpu = -1;       // a later start's
    double warmFirst = -1;
};

Figures runOne(const QString& self, const QString& root, const QString& theme, const QStringList& paths, int run,
               const char* kind)
{
    Figures f;
    const QString home = root + QStringLiteral("/home-%1-%2").arg(QLatin1String(kind)).arg(run);
    QDir(home).removeRecursively();
    if (!writeBenchLayout(home, paths, kPerGroup))
        return f;
    QProcessEnvironment env = benchPanelEnvironment(home);
    env.insert(QStringLiteral("KTR_BENCH_THEME"), theme);
    const auto runChildOnce = [&](bool warm) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        QStringList childArgs{QStringLiteral("--child")};
        if (warm)
            childArgs << QStringLiteral("--warm");
        child.start(self, childArgs);
        if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s run %d failed (exit %d)\n", kind, run, child.exitCode());
            child.kill();
            return false;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            const double v = parts[1].toDouble();
            if (warm) {
                if (parts[0] == "cpu")
                    f.warmCpu = v;
                else if (parts[0] == "first")
                    f.warmFirst = v;
            } else if (parts[0] == "first")
                f.first = v;
            else if (parts[0] == "loaded")
                f.loaded = v;
            else if (parts[0] == "rssloaded")
                f.rssLoaded = v / 1024;
            else if (parts[0] == "rss")
                f.rss = v / 1024;
            else if (parts[0] == "peak")
                f.peak = v / 1024;
            else if (parts[0] == "switch")
                f.switchMs = v;
            else if (parts[0] == "switchworst")
                f.switchWorst = v;
            else if (parts[0] == "whileloading")
                f.whileLoading = v;
            else if (parts[0] == "switchback")
                f.switchBack = v;
            else if (parts[0] == "recentheld")
                f.recentHeld = v;
            else if (parts[0] == "backafterload")
                f.backAfterLoad = v;
            else if (parts[0] == "cpu")
                f.cpu = v;
            else if (parts[0] == "lowshare")
                f.lowShare = v;
        }
        return true;
    };
    // The first start on the fresh HOME, then a later one that finds its snapshots.
    if (runChildOnce(false))
        runChildOnce(true);
    QDir(home).removeRecursively();
    return f;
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
    if (child) {
        // Offscreen has no icon theme of its own: the machine's, as a desktop session would have.
        QIcon::setThemeSearchPaths(ktr::platform::IconThemes::defaultConfig().searchPaths);
        QIcon::setThemeName(qEnvironmentVariable("KTR_BENCH_THEME"));
        return runChild(argc > 2 && qstrcmp(argv[2], "--warm") == 0);
    }

    int items = 20000;
    int runs = 3;
    QString theme = QStringLiteral("hicolor");
    for (const QString& path : ktr::platform::IconThemes::defaultConfig().searchPaths) {
        if (QFileInfo::exists(path + QStringLiteral("/Papirus/index.theme"))) {
            theme = QStringLiteral("Papirus");
            break;
        }
    }
    const QStringList args = app.arguments();
    if (args.contains(QLatin1String("--smoke"))) {
        items = 2 * kPerGroup;
        runs = 1;
    }
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--items"))
            items = std::max(2 * kPerGroup, args[++i].toInt());
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--theme"))
            theme = args[++i];
    }

    QTemporaryDir root;
    QStringList pictures;
    QStringList documents;
    if (!writeFiles(root.path() + QStringLiteral("/pictures"), items, true, &pictures) ||
        !writeFiles(root.path() + QStringLiteral("/documents"), items, false, &documents)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    const double loadBefore = benchLoadAverage();
    std::vector<Figures> pic;
    std::vector<Figures> doc;
    std::vector<double> ratios;
    std::vector<double> coldCpuRatios;
    std::vector<double> warmCpuRatios;
    for (int r = 0; r < runs; ++r) {
        // Interleaved, the order turned each run, so a change in the machine's load meets both kinds.
        Figures p;
        Figures d;
        if (r % 2 == 0) {
            d = runOne(args.at(0), root.path(), theme, documents, r, "documents");
            p = runOne(args.at(0), root.path(), theme, pictures, r, "pictures");
        } else {
            p = runOne(args.at(0), root.path(), theme, pictures, r, "pictures");
            d = runOne(args.at(0), root.path(), theme, documents, r, "documents");
        }
        pic.push_back(p);
        doc.push_back(d);
        if (p.rss > 0 && d.rss > 0)
            ratios.push_back(p.rss / d.rss);
        if (p.cpu > 0 && d.cpu > 0)
            coldCpuRatios.push_back(p.cpu / d.cpu);
        if (p.warmCpu > 0 && d.warmCpu > 0)
            warmCpuRatios.push_back(p.warmCpu / d.warmCpu);
        std::fprintf(stderr, "run %d: pictures %.1f MB, documents %.1f MB; later start %.2f s against %.2f s\n", r + 1,
                     p.rss, d.rss, p.warmCpu, d.warmCpu);
    }
    const auto med = [](const std::vector<Figures>& v, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : v)
            values.push_back(f.*field);
        return benchMedian(values);
    };

    std::printf("items: %d of each kind in groups of %d, icon theme %s, %d runs\n", items, kPerGroup, qPrintable(theme),
                runs);
    std::printf("load average before and after: %.1f %.1f\n", loadBefore, benchLoadAverage());
    std::printf("pictures, RSS after visiting every group: %.1f MB\n", med(pic, &Figures::rss));
    std::printf("documents, RSS after visiting every group: %.1f MB\n", med(doc, &Figures::rss));
    std::printf("pictures / documents, RSS after visiting every group (the figure that counts): %.2f ratio\n",
                benchMedian(ratios));
    std::printf("pictures, RSS once every icon was loaded: %.1f MB\n", med(pic, &Figures::rssLoaded));
    std::printf("documents, RSS once every icon was loaded: %.1f MB\n", med(doc, &Figures::rssLoaded));
    std::printf("pictures, peak RSS: %.1f MB\n", med(pic, &Figures::peak));
    std::printf("documents, peak RSS: %.1f MB\n", med(doc, &Figures::peak));
    std::printf("pictures, first group's icons after construction: %.0f ms\n", med(pic, &Figures::first));
    std::printf("documents, first group's icons after construction: %.0f ms\n", med(doc, &Figures::first));
    std::printf("pictures, the last group's icons after switching to it while the layout loads: %.0f ms\n",
                med(pic, &Figures::whileLoading));
    std::printf("documents, the last group's icons after switching to it while the layout loads: %.0f ms\n",
                med(doc, &Figures::whileLoading));
    std::printf("pictures, every icon loaded after construction: %.1f s\n", med(pic, &Figures::loaded));
    std::printf("documents, every icon loaded after construction: %.1f s\n", med(doc, &Figures::loaded));
    std::printf("pictures, another group's icons after switching to it (median): %.2f ms\n",
                med(pic, &Figures::switchMs));
    std::printf("documents, another group's icons after switching to it (median): %.2f ms\n",
                med(doc, &Figures::switchMs));
    std::printf("pictures, another group's icons after switching to it (worst): %.1f ms\n",
                med(pic, &Figures::switchWorst));
    std::printf("documents, another group's icons after switching to it (worst): %.1f ms\n",
                med(doc, &Figures::switchWorst));
    std::printf("pictures, another group's icons after switching back to the one shown two switches before: %.2f ms\n",
                med(pic, &Figures::switchBack));
    std::printf("documents, another group's icons after switching back to the one shown two switches before: %.2f "
                "ms\n",
                med(doc, &Figures::switchBack));
    std::printf("pictures, groups shown last whose drawn icons are all in memory: %.0f\n",
                med(pic, &Figures::recentHeld));
    std::printf("documents, groups shown last whose drawn icons are all in memory: %.0f\n",
                med(doc, &Figures::recentHeld));
    std::printf("pictures, the last group's icons after switching back to it once the layout loaded: %.2f ms\n",
                med(pic, &Figures::backAfterLoad));
    std::printf("documents, the last group's icons after switching back to it once the layout loaded: %.2f ms\n",
                med(doc, &Figures::backAfterLoad));
    std::printf("pictures, processor time of the first start until every icon is in: %.2f s\n",
                med(pic, &Figures::cpu));
    std::printf("documents, processor time of the first start until every icon is in: %.2f s\n",
                med(doc, &Figures::cpu));
    std::printf("pictures / documents, processor time of the first start: %.2f ratio\n", benchMedian(coldCpuRatios));
    std::printf("pictures, share of the first start's processor time at the lowest priority: %.2f\n",
                med(pic, &Figures::lowShare));
    std::printf("pictures, processor time of a later start until every icon is in: %.2f s\n",
                med(pic, &Figures::warmCpu));
    std::printf("documents, processor time of a later start until every icon is in: %.2f s\n",
                med(doc, &Figures::warmCpu));
    std::printf("pictures / documents, processor time of a later start (the figure that counts): %.2f ratio\n",
                benchMedian(warmCpuRatios));
    std::printf("pictures, first group's icons after construction in a later start: %.0f ms\n",
                med(pic, &Figures::warmFirst));
    std::printf("documents, first group's icons after construction in a later start: %.0f ms\n",
                med(doc, &Figures::warmFirst));
    return 0;
}
