// Loads and saves a layout of 2,000 items in 20 groups through the same code the panel uses: the best of 20
// loads and saves in one process, then the first load of a fresh process (as at the panel's start: the read
// on a pool thread, nothing warm yet), the median over 15 processes. --file PATH loads that file instead of
// the made-up layout. --smoke: two rounds and three processes, every figure printed, none of them meaningful.
#include "model/configstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

namespace {

// The child: one load of path on a pool thread; prints its time in ns and the items read.
int loadOnce(const QString& path)
{
    QElapsedTimer t;
    t.start();
    const ConfigStore::LayoutRead read =
        QtConcurrent::run([path] { return ConfigStore::readLayoutFile(path); }).result();
    const qint64 ns = t.nsecsElapsed();
    qsizetype items = 0;
    for (const Group& g : read.groups)
        items += g.items.size();
    std::printf("%lld %lld\n", static_cast<long long>(ns), static_cast<long long>(items));
    return read.file.parsed ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--once"))
        return loadOnce(args.at(2));
    const qsizetype fileAt = args.indexOf(QStringLiteral("--file"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QList<Group> groups;
    for (int g = 0; g < 20; ++g) {
        Group group{QStringLiteral("分组 %1").arg(g), {}};
        for (int i = 0; i < 100; ++i) {
            Item it;
            it.path =
                QStringLiteral("/home/user/Documents/projects/group-%1/some folder/file-%2.desktop").arg(g).arg(i);
            it.name = QStringLiteral("应用程序 %1-%2").arg(g).arg(i);
            it.args = (i % 3 == 0) ? QStringLiteral("--profile default") : QString();
            it.workDir = (i % 5 == 0) ? QStringLiteral("/home/user") : QString();
            group.items.append(it);
        }
        groups.append(group);
    }

    ConfigStore store(dir.path());
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    const int rounds = smoke ? 2 : 20;
    const int processes = smoke ? 3 : 15;
    qint64 bestSave = std::numeric_limits<qint64>::max();
    qint64 bestLoad = std::numeric_limits<qint64>::max();
    for (int run = 0; run < rounds; ++run) {
        QElapsedTimer t;
        t.start();
        if (!store.saveLayout(groups))
            return 2;
        bestSave = std::min(bestSave, t.nsecsElapsed());
        QList<Group> loaded;
        t.restart();
        if (!store.loadLayout(loaded) || loaded.size() != 20)
            return 3;
        bestLoad = std::min(bestLoad, t.nsecsElapsed());
    }
    std::printf("layout save (2000 items, 20 groups): %.2f ms\n", double(bestSave) / 1e6);
    std::printf("layout load (2000 items, 20 groups): %.2f ms\n", double(bestLoad) / 1e6);

    const QString file = fileAt > 0 && fileAt + 1 < args.size() ? args.at(fileAt + 1) : store.layoutPath();
    QList<double> firstLoads;
    long long items = -1;
    for (int run = 0; run < processes; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), file});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return 5;
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        firstLoads.append(fields.value(0).toDouble() / 1e6);
        items = fields.value(1).toLongLong();
    }
    std::sort(firstLoads.begin(), firstLoads.end());
    std::printf("first load of a fresh process, on a pool thread (%lld items, median of %d): %.2f ms\n", items,
                processes, firstLoads.at(firstLoads.size() / 2));
    return 0;
}
