#pragma once

#include "manualclock.h"
#include "model/configstore.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <memory>

namespace ktr::test {

// A ConfigStore on a fresh data folder with a hand-driven clock, the toasts it shows recorded and
// its deferred notices held until the test runs them.
struct StoreHarness
{
    struct Deferred
    {
        int delayMs;
        std::function<void()> task;
    };
    struct Toast
    {
        QString text;
        ::Toast::Kind kind;
    };

    explicit StoreHarness(const QString& name) : dir(freshDir(name)), store(std::make_unique<ConfigStore>(dir))
    {
        wire();
    }

    // A new store on the same folder, as after a restart of the program.
    void restart()
    {
        store = std::make_unique<ConfigStore>(dir);
        deferred.clear();
        toasts.clear();
        wire();
    }

    void runDeferred()
    {
        const auto tasks = std::move(deferred);
        deferred.clear();
        for (const Deferred& d : tasks)
            d.task();
    }

    QStringList entries() const
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QString dir;
    ManualClock clock;
    std::unique_ptr<ConfigStore> store;
    QList<Deferred> deferred;
    QList<Toast> toasts;

private:
    void wire()
    {
        store->setClock(&clock);
        store->setDeferHandler([this](int ms, std::function<void()> task) { deferred.append({ms, std::move(task)}); });
        store->setToastHandler([this](const QString& text, ::Toast::Kind kind) { toasts.append({text, kind}); });
    }
};

// What a save left at path, against a row of the size bounds: refused (written empty), the old bytes and one
// notice naming the file and the bound; else a file within cap in the form written names ("indented" or
// "compact"), of cap + offset bytes where the row sized that form (form 0 the indented, 1 the compact), and no
// notice. The caller looks at QTest::currentTestFailed() after it.
inline void checkSavedWithinBound(const StoreHarness& h, const QString& path, const QByteArray& old,
                                  const QString& written, int form, qint64 offset, qint64 cap)
{
    const QByteArray onDisk = readFile(path);
    if (written.isEmpty()) {
        QCOMPARE(onDisk, old);
        QCOMPARE(h.toasts.size(), 1);
        QCOMPARE(h.toasts.first().text, Lang::tr("%1 未保存：写出的文件将大于 %2 MB，程序下次启动不会读取它")
                                            .arg(QFileInfo(path).fileName())
                                            .arg(cap >> 20));
        return;
    }
    QVERIFY(onDisk.size() <= cap);
    QCOMPARE(onDisk.startsWith("{\n"), written == QLatin1String("indented"));
    if (form == (written == QLatin1String("indented") ? 0 : 1))
        QCOMPARE(onDisk.size(), cap + offset);
    QCOMPARE(h.toasts.size(), 0);
}

} // namespace ktr::test
