// The window beside busy programs: a first start of a layout of picture items (the panel window in a process of its
// own, on the X server the bench is given, with Qt's xcb reader, on a fresh HOME) with two busy programs on the very
// cores the panel runs on, and the longest time the GUI thread went without turning its event loop, watched from the
// window's first frame. The panel, the busy programs and the bench are all held to two cores of the machine
// (sched_setaffinity, inherited by the children), so the panel's threads of the lowest priority, which load the groups
// not on show, get a core only now and then: whatever they hold when they lose it, the GUI thread must not wait for.
// The same start runs without the busy programs (quiet), interleaved.
//
// The pictures are PNGs of 512 px and JPEG photos of 1200 x 900, large enough that reading one shrinks it and
// converts its pixels; a few hundred files, each reached through many paths (hard links), so the layout is large
// and the disk small. Each start is watched for a while (a first start beside busy programs takes far longer to load
// everything ahead than that), and the figures are of that while.
//
// Beside the longest block: of it, the GUI thread's own processor time and its time waiting for a core; the rest of
// it the thread was asleep. Of that, the longest time asleep out of its event loop's own wait for events (on a lock, a
// reply of the X server, the disk), read from /proc while it is held: a core the host of a virtual machine took away
// leaves the thread in that wait. Beside it, the system call it slept in for most of that time (futex: a lock or a
// thread it waits for; fsync, fdatasync: the disk; none: a page). The bound: beside the busy programs, no run's GUI
// thread asleep so for 50 ms or more in one block; a run past it makes the bench exit with 2 (not judged with --smoke).
// --backtrace FILE: when the GUI thread has not turned its loop for 30 ms, its stack where it waits is added to FILE
// (five times a start at most).
//
// --smoke: 300 items, one start of each kind watched for a few seconds: every figure printed, none meaningful.
//
//   DISPLAY=... bench_busystart [--items N] [--runs R] [--seconds S] [--cores A,B] [--backtrace FILE] [--smoke]
#include "benchfigures.h"
#include "benchlayout.h"
#include "benchprobe.h"
#include "benchstall.h"

#include "mainwindow/iconqueue.h"
#include "mainwindow/mainwindow.h"
#include "model/configstore.h"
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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kPerGroup = 100;
constexpr int kDistinctPictures = 240;
constexpr double kStallMs = 50; // the longest the window may sleep in one block beside busy programs
constexpr double kFrameMs = 16; // a frame at 60 Hz: a block past it is a frame the window missed

// ---- the files ------------------------------------------------------------------------------------------

QImage picture(int n, int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    image.fill(format == QImage::Format_ARGB32 ? QColor(0, 0, 0, 0)
                                               : QColor::fromHsv((n * 37) % 360, 80 + (n * 13) % 176, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((n * 53 + 120) % 360, 200, 230));
    p.drawEllipse(QPoint(w / 4 + n % (w / 2), h / 4 + (n / 5) % (h / 2)), w / 4, h / 4);
    p.setBrush(QColor::fromHsv((n * 29) % 360, 160, 160));
    p.drawRect(w / 8, h / 2, w / 3, h / 3);
    p.end();
    return image;
}

// kDistinctPictures files, then `count` paths to them in folders of 1000.
bool writeFiles(const QString& folder, int count, QStringList* paths)
{
    QStringList distinct;
    QDir().mkpath(folder + QStringLiteral("/files"));
    for (int n = 0; n < std::min(count, kDistinctPictures); ++n) {
        const bool photo = n % 2 == 1;
        const QString path = QStringLiteral("%1/files/p%2.%3").arg(folder).arg(n).arg(photo ? "jpg" : "png");
        const bool ok = photo ? picture(n, 1200, 900, QImage::Format_RGB32).save(path, "JPEG", 85)
                              : picture(n, 512, 512, QImage::Format_ARGB32).save(path, "PNG");
        if (!ok)
            return false;
        distinct.append(path);
    }
    for (int i = 0; i < count; ++i) {
        const QString& file = distinct.at(i % distinct.size());
        const QString dir = QStringLiteral("%1/l%2").arg(folder).arg(i / 1000);
        QDir().mkpath(dir);
        const QString path = QStringLiteral("%1/item%2.%3").arg(dir).arg(i).arg(QFileInfo(file).suffix());
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()) != 0)
            return false;
        paths->append(path);
    }
    return true;
}

// ---- the child: one window ------------------------------------------------------------------------------

// A thread that, once the GUI thread has not turned its loop for 30 ms, interrupts it with a signal whose handler
// writes the GUI thread's stack where it waits (backtrace_symbols_fd writes without allocating), five times at most.
class StallBacktraces
{
public:
    explicit StallBacktraces(const QString& file) : m_gui(pthread_self())
    {
        s_fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        struct sigaction action = {};
        action.sa_handler = [](int) {
            void* frames[48];
            const int n = backtrace(frames, 48);
            static const char kHead[] = "---- the GUI thread, 30 ms into a block\n";
            if (::write(s_fd, kHead, sizeof kHead - 1) < 0)
                return;
            backtrace_symbols_fd(frames, n, s_fd);
        };
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder now, not inside the handler
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(1);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last.store(StallProbe::nowMs()); });
        m_last.store(StallProbe::nowMs());
        m_beat.start();
        m_thread = std::thread([this] { watch(); });
    }
    ~StallBacktraces()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(s_fd);
    }

private:
    void watch()
    {
        int written = 0;
        double signalled = 0; // the heartbeat of the block last signalled
        while (!m_stop.load() && written < 5) {
            ::usleep(2000);
            const double last = m_last.load();
            if (StallProbe::nowMs() - last < 30 || last == signalled)
                continue;
            signalled = last;
            pthread_kill(m_gui, SIGUSR2);
            ++written;
        }
    }

    static inline int s_fd = -1;
    pthread_t m_gui;
    QTimer m_beat;
    std::atomic<double> m_last{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the GUI thread does while it has not turned its loop for a few milliseconds, read from /proc by a thread of
// its own every millisecond: the longest time in one block it was asleep anywhere but in its event loop's own wait
// for events (on a lock, a reply of the X server, the disk). A core the host of a virtual machine took away, or a
// timer that woke the loop late, leave it in that wait: those are the machine's, not the program's.
class SleepWatch
{
public:
    SleepWatch() : m_file(QStringLiteral("/proc/self/task/%1/syscall").arg(::gettid()).toLocal8Bit())
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(1);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last.store(StallProbe::nowMs()); });
        m_last.store(StallProbe::nowMs());
        m_beat.start();
        m_thread = std::thread([this] { watch(); });
    }
    ~SleepWatch() { stop(); }
    // Ends the watch: the figures below are then the whole of it.
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    double longest() const { return m_longest.load(); }
    // The system call the thread was asleep in for most of the longest block ("none": waiting for a page), once the
    // watch has stopped.
    QByteArray longestIn() const { return m_longestIn; }

private:
    // The system call the thread is asleep in elsewhere than in its event loop's wait: one other than the poll
    // (the first number the file gives), or none (-1: a page it waits for); "running" when it is on or waiting for a
    // core. kAwake when it is not asleep so.
    static constexpr long kAwake = -2;
    long asleepElsewhere() const
    {
        const int fd = ::open(m_file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return kAwake;
        char buf[64] = {};
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0 || std::strncmp(buf, "running", 7) == 0)
            return kAwake;
        const long call = std::strtol(buf, nullptr, 10);
        return call != SYS_poll && call != SYS_ppoll ? call : kAwake;
    }

    static QByteArray callName(long call)
    {
        switch (call) {
        case SYS_futex:
            return "futex";
        case SYS_fsync:
            return "fsync";
        case SYS_fdatasync:
            return "fdatasync";
        case SYS_read:
            return "read";
        case SYS_pread64:
            return "pread64";
        case SYS_write:
            return "write";
        case SYS_writev:
            return "writev";
        case SYS_openat:
            return "openat";
        case -1:
            return "none";
        default:
            return "syscall-" + QByteArray::number(qlonglong(call));
        }
    }

    void watch()
    {
        double block = 0; // the heartbeat of the block being watched
        double asleep = 0;
        std::map<long, double> calls; // of the block being watched: the time asleep in each system call
        const auto closeBlock = [&] {
            if (asleep > m_longest.load() && !calls.empty()) {
                m_longest.store(asleep);
                const auto most = std::max_element(calls.cbegin(), calls.cend(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
                m_longestIn = callName(most->first);
            }
            asleep = 0;
            calls.clear();
        };
        double sampled = StallProbe::nowMs();
        while (!m_stop.load()) {
            // A sample a millisecond: what the thread does is read, nothing signals it.
            ::usleep(1000);
            const double now = StallProbe::nowMs();
            const double last = m_last.load();
            if (last != block) {
                closeBlock();
                block = last;
            } else if (now - last > 2) {
                if (const long call = asleepElsewhere(); call != kAwake) {
                    asleep += now - sampled;
                    calls[call] += now - sampled;
                }
            }
            sampled = now;
        }
        closeBlock();
    }

    QByteArray m_file;
    QTimer m_beat;
    std::atomic<double> m_last{0};
    std::atomic<double> m_longest{0};
    QByteArray m_longestIn = "nothing"; // the watching thread's until it is joined
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: started once the rest is there
};

// Starts `start` once the window has painted its first frame, after that frame.
class FirstFrame : public QObject
{
public:
    FirstFrame(QWidget* window, std::function<void()> start) : m_start(std::move(start))
    {
        window->installEventFilter(this);
    }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            m_seen = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, m_start);
        }
        return false;
    }

private:
    std::function<void()> m_start;
    bool m_seen = false;
};

int runChild(int seconds, const QString& backtraces)
{
    MainWindow window;
    GuiBlockProbe probe;
    std::unique_ptr<SleepWatch> sleeps;
    std::unique_ptr<StallBacktraces> stacks;
    IconQueue* queue = window.icons();
    qint64 loaded = 0;
    QObject::connect(queue, &IconQueue::iconLoaded, [&loaded] { ++loaded; });
    QElapsedTimer watched;
    // From the first frame on, as a person sees the window: the layout still being read and laid out, its icons
    // coming in.
    FirstFrame first(&window, [&] {
        if (!backtraces.isEmpty())
            stacks = std::make_unique<StallBacktraces>(backtraces);
        probe.start();
        sleeps = std::make_unique<SleepWatch>();
        watched.start();
    });
    window.resize(900, 640);
    window.show();
    QTimer tick;
    tick.start(2);
    while ((!watched.isValid() || watched.elapsed() < seconds * 1000) &&
           !(watched.isValid() && queue->paths().isEmpty() && queue->inFlight() == 0 && loaded > 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    stacks.reset();
    probe.stop();
    if (sleeps)
        sleeps->stop();
    const double slept = sleeps ? sleeps->longest() : -1;
    const QByteArray sleptIn = sleeps ? sleeps->longestIn() : QByteArray("nothing");
    sleeps.reset();
    std::printf("longest %.1f\n", probe.longest());
    std::printf("cpu %.1f\n", probe.cpuOfLongest());
    std::printf("wait %.1f\n", probe.waitOfLongest());
    std::printf("asleep %.1f\n", probe.longestAsleep());
    std::printf("slept %.1f\n", slept);
    std::printf("sleptin %s\n", sleptIn.constData());

    std::printf("icons %lld\n", qlonglong(loaded));
    std::printf("watched %.1f\n", watched.elapsed() / 1e3);
    std::fflush(stdout);
    std::_Exit(0); // the loader's threads are never joined, as in the panel
}

// ---- the parent -----------------------------------------------------------------------------------------

struct Figures
{
    double longest = -1;
    double cpu = -1;
    double wait = -1;
    double asleep = -1;
    double slept = -1;
    QByteArray sleptIn = "nothing";
    double icons = -1;
    double watched = -1;
};

Figures runOne(const QString& self, const QString& root, const QStringList& paths, const QStringList& childArgs,
               int run, bool busy)
{
    Figures f;
    const QString home = root + QStringLiteral("/home-%1-%2").arg(busy ? "busy" : "quiet").arg(run);
    QDir(home).removeRecursively();
    if (!writeBenchLayout(home, paths, kPerGroup))
        return f;
    QProcessEnvironment env = benchPanelEnvironment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // the bench's X server, with Qt's reader
    std::unique_ptr<BusyCores> loops;
    if (busy)
        loops = std::make_unique<BusyCores>(2);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(self, QStringList{QStringLiteral("--child")} + childArgs);
    const bool done = child.waitForFinished(30 * 60 * 1000) && child.exitCode() == 0;
    loops.reset();
    if (!done) {
        std::fprintf(stderr, "%s run %d failed (exit %d)\n", busy ? "busy" : "quiet", run, child.exitCode());
        child.kill();
        child.waitForFinished();
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const double v = parts[1].toDouble();
        if (parts[0] == "longest")
            f.longest = v;
        else if (parts[0] == "cpu")
            f.cpu = v;
        else if (parts[0] == "wait")
            f.wait = v;
        else if (parts[0] == "asleep")
            f.asleep = v;
        else if (parts[0] == "slept")
            f.slept = v;
        else if (parts[0] == "sleptin")
            f.sleptIn = parts[1];

        else if (parts[0] == "icons")
            f.icons = v;
        else if (parts[0] == "watched")
            f.watched = v;
    }
    QDir(home).removeRecursively();
    return f;
}

// The two cores everything runs on: the ones named, else the last two of this process's affinity.
bool holdToTwoCores(const QString& named, std::vector<int>* cores)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return false;
    if (!named.isEmpty()) {
        for (const QString& c : named.split(QLatin1Char(',')))
            cores->push_back(c.toInt());
    } else {
        for (int c = CPU_SETSIZE - 1; c >= 0 && cores->size() < 2; --c) {
            if (CPU_ISSET(c, &mine))
                cores->insert(cores->begin(), c);
        }
    }
    if (cores->size() != 2)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (const int c : *cores)
        CPU_SET(c, &two);
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

// Prints the figures of one kind of run; false when a run slept past the bound in one block.
bool printFigures(const char* kind, const std::vector<Figures>& runs)
{
    std::vector<double> longest;
    std::vector<double> icons;
    std::vector<double> watched;
    const Figures* worst = nullptr;
    int overFrame = 0;
    int over = 0;
    double asleep = -1;
    double slept = -1;
    QByteArray sleptIn = "nothing";
    for (const Figures& f : runs) {
        longest.push_back(f.longest);
        icons.push_back(f.icons);
        watched.push_back(f.watched);
        if (f.longest >= 0 && (!worst || f.longest > worst->longest))
            worst = &f;
        if (f.longest > kFrameMs)
            ++overFrame;
        if (f.longest > kStallMs)
            ++over;
        asleep = std::max(asleep, f.asleep);
        if (f.slept > slept) {
            slept = f.slept;
            sleptIn = f.sleptIn;
        }
    }
    std::printf("%s, longest GUI-thread stall (median of runs): %.1f ms\n", kind, benchMedian(longest));
    std::printf("%s, longest GUI-thread stall (worst run): %.1f ms\n", kind, worst ? worst->longest : -1.0);
    std::printf("%s, of the worst stall, on a core: %.1f ms\n", kind, worst ? worst->cpu : -1.0);
    std::printf("%s, of the worst stall, waiting for a core: %.1f ms\n", kind, worst ? worst->wait : -1.0);
    std::printf("%s, of the worst stall, asleep: %.1f ms\n", kind,
                worst ? std::max(0.0, worst->longest - worst->cpu - worst->wait) : -1.0);
    std::printf("%s, runs with a stall over %.0f ms: %d of %zu\n", kind, kFrameMs, overFrame, runs.size());
    std::printf("%s, runs with a stall over %.0f ms: %d of %zu\n", kind, kStallMs, over, runs.size());
    std::printf("%s, longest time asleep in one block (worst run): %.1f ms\n", kind, asleep);
    std::printf("%s, longest time asleep in one block out of the event loop's wait (worst run): %.1f ms\n", kind,
                slept);
    std::printf("%s, the system call of that longest time asleep: %s\n", kind, sleptIn.constData());
    std::printf("%s, icons loaded in the time watched (median): %.0f\n", kind, benchMedian(icons));
    std::printf("%s, seconds watched (median): %.1f s\n", kind, benchMedian(watched));
    const bool failed = std::any_of(runs.cbegin(), runs.cend(), [](const Figures& f) { return f.longest < 0; });
    return !failed && slept < kStallMs;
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
    const QStringList args = app.arguments();
    int items = 20000;
    int runs = 5;
    int seconds = 60;
    QString cores;
    QString backtraces;
    const bool smoke = args.contains(QLatin1String("--smoke"));
    if (smoke) {
        items = 3 * kPerGroup;
        runs = 1;
        seconds = 4;
    }
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--items"))
            items = std::max(2 * kPerGroup, args[++i].toInt());
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--cores"))
            cores = args[++i];
        else if (args[i] == QLatin1String("--backtrace"))
            backtraces = QFileInfo(args[++i]).absoluteFilePath();
    }
    if (child) {
        // A bare X server has no desktop session to name an icon theme: the machine's, as a session would have.
        QIcon::setThemeSearchPaths(ktr::platform::IconThemes::defaultConfig().searchPaths);
        QIcon::setThemeName(QStringLiteral("hicolor"));
        return runChild(seconds, backtraces);
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_busystart needs DISPLAY (an Xvfb)\n");
        return 1;
    }
    std::vector<int> two;
    if (!holdToTwoCores(cores, &two)) {
        std::fprintf(stderr, "cannot hold the bench to two cores\n");
        return 1;
    }
    QTemporaryDir root;
    QStringList paths;
    if (!writeFiles(root.path() + QStringLiteral("/pictures"), items, &paths)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    QStringList childArgs{QStringLiteral("--seconds"), QString::number(seconds)};
    if (!backtraces.isEmpty())
        childArgs << QStringLiteral("--backtrace") << backtraces;
    const double loadBefore = benchLoadAverage();
    std::vector<Figures> quiet;
    std::vector<Figures> busy;
    for (int r = 0; r < runs; ++r) {
        // Interleaved, the order turned each run, so a change in the machine's load meets both kinds.
        for (int k = 0; k < 2; ++k) {
            const bool withBusy = (k == 0) == (r % 2 == 0);
            const Figures f = runOne(args.at(0), root.path(), paths, childArgs, r, withBusy);
            (withBusy ? busy : quiet).push_back(f);
            std::fprintf(
                stderr,
                "run %d %s: longest %.1f ms (cpu %.1f, waiting %.1f), longest asleep %.1f ms (out of the event "
                "loop's wait %.1f ms, in %s), %0.f icons\n",
                r + 1, withBusy ? "busy" : "quiet", f.longest, f.cpu, f.wait, f.asleep, f.slept, f.sleptIn.constData(),
                f.icons);
        }
    }
    std::printf("items: %d pictures (%d files) in groups of %d, on cores %d and %d, %d runs of %d s each\n", items,
                std::min(items, kDistinctPictures), kPerGroup, two[0], two[1], runs, seconds);
    std::printf("load average before and after: %.1f %.1f\n", loadBefore, benchLoadAverage());
    const bool kept = printFigures("beside two busy programs", busy);
    printFigures("quiet", quiet);
    std::printf("beside two busy programs, bound (no run asleep out of the event loop's wait %.0f ms or more in one "
                "block): %s\n",
                kStallMs,
                smoke  ? "not judged (--smoke)"
                : kept ? "kept"
                       : "broken");
    return smoke || kept ? 0 : 2;
}
