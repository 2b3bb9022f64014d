// The write gate: which paths a run that keeps its data folder unwritten may still write, judged by where the file
// system lands them (links, "..", bind mounts of the folder and of folders and files in it, hard links of its files,
// the folder moved or made anew) and not by the spelling; each of its helpers and each writer of the platform layer
// refusing inside the folder, by every way there, and doing its work beside it. The rows with bind mounts make them
// in a mount namespace of this process's own (entered before main), after the gate has judged once.
#include "mountns.h"
#include "platform/fileops.h"
#include "platform/fsentry.h"
#include "platform/fsplace.h"
#include "platform/instancelock.h"
#include "platform/ziparchive.h"
#include "testenv.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QDirIterator>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtTest/QtTest>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Before main, while the process has one thread.
static const QString g_mountNamespace = ktr::test::enterPrivateMountNamespace();

namespace {

// Every entry below root with its bytes and mode ("<folder>" for a folder, "-> target" for a link).
QMap<QString, QByteArray> treeOf(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        const QByteArray mode = QByteArray::number(ktr::platform::entryStat(info.filePath()).mode, 8) + ' ';
        tree.insert(rel, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                         : info.isDir()   ? mode + "<folder>"
                                          : mode + ktr::test::readFile(info.filePath()));
    }
    return tree;
}

// The bind mounts a row makes, each named for its mount point below the neighbourhood (made for it, a folder or an
// empty file), undone when the row ends.
class Mounts
{
public:
    explicit Mounts(const QString& root) : m_root(root) {}
    ~Mounts()
    {
        QString ignored;
        for (auto it = m_points.crbegin(); it != m_points.crend(); ++it)
            ktr::test::unmount(*it, &ignored);
    }
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;

    // Binds root/from at root/point.
    bool bind(const QString& from, const QString& point, QString* error)
    {
        const QString source = m_root + QLatin1Char('/') + from;
        const QString target = m_root + QLatin1Char('/') + point;
        const bool folder = QFileInfo(source).isDir();
        if (!(folder ? QDir().mkpath(target) : ktr::test::writeFile(target, QByteArray()))) {
            *error = QStringLiteral("cannot make the mount point ") + target;
            return false;
        }
        if (!ktr::test::bindMount(source, target, error))
            return false;
        m_points << target;
        return true;
    }

    // The mounts of the table whose mount point is the first part of rel.
    bool bindFor(const QString& rel, const QMap<QString, QString>& table, QString* error)
    {
        const QString first = rel.section(QLatin1Char('/'), 0, 0);
        return !table.contains(first) || bind(table.value(first), first, error);
    }

private:
    QString m_root;
    QStringList m_points;
};

// A folder above the kept one with its neighbours: data (kept) holding sub/ and a link that leads out of it, data2
// and dat (names one character off), outside/, links to data, to data/sub, to the folder above and to a file in
// data, a link that leads nowhere into data, a hard link of data's settings.json and a link to that, a hard link of a
// file outside, and real/ with the link ldata to it (a data folder linked in from another disk).
QString makeNeighbourhood(const QString& name)
{
    const QString root = QFileInfo(ktr::test::freshDir(name)).canonicalFilePath();
    for (const char* folder : {"data/sub", "data2", "dat", "outside", "real"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    ktr::test::writeFile(root + QStringLiteral("/data/settings.json"), "{}");
    ktr::test::writeFile(root + QStringLiteral("/data/sub/a.png"), "png");
    ktr::test::writeFile(root + QStringLiteral("/data2/a.txt"), "a");
    ktr::test::writeFile(root + QStringLiteral("/outside/o.txt"), "o");
    QFile::link(root + QStringLiteral("/data"), root + QStringLiteral("/link"));
    QFile::link(root + QStringLiteral("/data/sub"), root + QStringLiteral("/linksub"));
    QFile::link(root, root + QStringLiteral("/uplink"));
    QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/data/outlink"));
    QFile::link(root + QStringLiteral("/data/settings.json"), root + QStringLiteral("/flink"));
    QFile::link(QStringLiteral("data/none.json"), root + QStringLiteral("/dangling"));
    ::link(QFile::encodeName(root + QStringLiteral("/data/settings.json")).constData(),
           QFile::encodeName(root + QStringLiteral("/hl.json")).constData());
    QFile::link(root + QStringLiteral("/hl.json"), root + QStringLiteral("/linkhl"));
    ::link(QFile::encodeName(root + QStringLiteral("/outside/o.txt")).constData(),
           QFile::encodeName(root + QStringLiteral("/hlout.txt")).constData());
    QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/ldata"));
    return root;
}

// The mounts the rows of a neighbourhood name: a bind mount of data, of a folder in it, of a file in it, and of the
// folder one character off beside it.
const QMap<QString, QString> kMounts = {{QStringLiteral("bdata"), QStringLiteral("data")},
                                        {QStringLiteral("bsub"), QStringLiteral("data/sub")},
                                        {QStringLiteral("bfile"), QStringLiteral("data/settings.json")},
                                        {QStringLiteral("bnext"), QStringLiteral("data2")}};

// A row's path: relative to the neighbourhood, or through /proc/self/root when it starts with "/proc/self/root/".
QString rowPath(const QString& root, const QString& rel)
{
    static const QString viaRoot = QStringLiteral("/proc/self/root/");
    return rel.startsWith(viaRoot) ? viaRoot.chopped(1) + root + QLatin1Char('/') + rel.mid(viaRoot.size())
                                   : root + QLatin1Char('/') + rel;
}

} // namespace

class TestWriteGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        writegate::keepUnwritten(QString());
        ktr::platform::setMountTableSourceForTesting(QString());
    }

    // Whatever lands a path in the kept folder is refused, and nothing is made or changed there; a path that only
    // looks near it (a name one character off, the folder above, a climb out of it, a mount of the folder beside it,
    // a second name of a file outside) is written.
    void judgesWhereThePathLands_data()
    {
        QTest::addColumn<QString>("keep"); // the kept folder, relative to the neighbourhood; empty: none
        QTest::addColumn<QString>("rel");  // the path written, relative to the neighbourhood
        QTest::addColumn<bool>("written");
        const QString data = QStringLiteral("data");
        QTest::newRow("a file in it") << data << "data/new.json" << false;
        QTest::newRow("deep in it, below folders yet to be made") << data << "data/sub/new/a.png" << false;
        QTest::newRow("a climb back into it") << data << "outside/../data/x.json" << false;
        QTest::newRow("through /proc/self/root") << data << "/proc/self/root/data/x.json" << false;
        QTest::newRow("through a link to it") << data << "link/x.json" << false;
        QTest::newRow("through a link to a folder in it") << data << "linksub/x.json" << false;
        QTest::newRow("up from a link to a folder in it") << data << "linksub/../x.json" << false;
        QTest::newRow("through a link inside it that leads out") << data << "data/outlink/x.json" << false;
        QTest::newRow("through a link to a file in it") << data << "flink" << false;
        QTest::newRow("through a link that leads nowhere into it") << data << "dangling" << false;
        QTest::newRow("a hard link of a file in it") << data << "hl.json" << false;
        QTest::newRow("a link to a hard link of a file in it") << data << "linkhl" << false;
        QTest::newRow("a bind mount of it") << data << "bdata/x.json" << false;
        QTest::newRow("a bind mount of a folder in it") << data << "bsub/x.json" << false;
        QTest::newRow("deep in a bind mount of a folder in it") << data << "bsub/new/x.json" << false;
        QTest::newRow("a bind mount of a file in it") << data << "bfile" << false;
        QTest::newRow("a kept folder that is a link, spelled by its real place") << "ldata"
                                                                                 << "real/x.json" << false;
        QTest::newRow("a kept folder that is a link, spelled by the link") << "ldata"
                                                                           << "ldata/x.json" << false;
        QTest::newRow("a name one character longer") << data << "data2/x.json" << true;
        QTest::newRow("a name one character shorter") << data << "dat/x.json" << true;
        QTest::newRow("the folder above") << data << "x.json" << true;
        QTest::newRow("through a link to the folder above") << data << "uplink/x.json" << true;
        QTest::newRow("a climb out of it") << data << "data/../x.json" << true;
        QTest::newRow("a bind mount of the folder beside it") << data << "bnext/x.json" << true;
        QTest::newRow("up from a bind mount of a folder in it") << data << "bsub/../x.json" << true;
        QTest::newRow("a hard link of a file outside it") << data << "hlout.txt" << true;
        QTest::newRow("the real place of a kept link's neighbour") << "ldata"
                                                                   << "data2/x.json" << true;
        QTest::newRow("nothing kept") << QString() << "data/x.json" << true;
    }
    void judgesWhereThePathLands()
    {
        QFETCH(QString, keep);
        QFETCH(QString, rel);
        QFETCH(bool, written);
        const QString root = makeNeighbourhood(QStringLiteral("judged"));
        writegate::keepUnwritten(keep.isEmpty() ? QString() : root + QLatin1Char('/') + keep);
        // The gate has read the mount table before the row's mount is made: a mount made later is seen all the same.
        QVERIFY(writegate::allows(root + QStringLiteral("/outside/x.json")));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bindFor(rel, kMounts, &why), qPrintable(why));
        const QMap<QString, QByteArray> keptBefore = treeOf(root + QStringLiteral("/data"));
        const QMap<QString, QByteArray> realBefore = treeOf(root + QStringLiteral("/real"));
        const QString path = rowPath(root, rel);
        QCOMPARE(writegate::allows(path), written);
        QString error;
        QCOMPARE(ktr::saveFileAtomic(path, "{\"new\": 1}", &error), written);
        QCOMPARE(ktr::test::readFile(path) == "{\"new\": 1}", written);
        if (!written) {
            QCOMPARE(treeOf(root + QStringLiteral("/data")), keptBefore);
            QCOMPARE(treeOf(root + QStringLiteral("/real")), realBefore);
        }
    }

    // The folder the run decided on stays kept by what it is: moved away it is still refused where it went, and a
    // folder made anew at its path is refused by its name and through a link to it.
    void keptFolderMovedOrMadeAnew_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("written");
        QTest::newRow("in the kept folder, moved away") << "moved/x.json" << false;
        QTest::newRow("in a folder made anew at its path") << "data/x.json" << false;
        QTest::newRow("through a link to a folder made anew at its path") << "link/x.json" << false;
        QTest::newRow("in the folder it was moved beside") << "outside/x.json" << true;
    }
    void keptFolderMovedOrMadeAnew()
    {
        QFETCH(QString, rel);
        QFETCH(bool, written);
        const QString root = makeNeighbourhood(QStringLiteral("moved"));
        writegate::keepUnwritten(root + QStringLiteral("/data"));
        QVERIFY(QDir().rename(root + QStringLiteral("/data"), root + QStringLiteral("/moved")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/data")));
        QCOMPARE(writegate::allows(root + QLatin1Char('/') + rel), written);
    }

    // A folder the kept one lies in is neither removed nor moved whole; one beside it is.
    void folderHoldingItStaysWhole_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("done");
        QTest::newRow("the folder above, removed") << "remove"
                                                   << "holder" << false;
        QTest::newRow("the folder above, moved") << "rename"
                                                 << "holder" << false;
        QTest::newRow("the folder above, moved over another") << "renameOver"
                                                              << "holder" << false;
        QTest::newRow("the folder above through a link, removed") << "remove"
                                                                  << "holderlink/." << false;
        QTest::newRow("the folder above through a bind mount, removed") << "remove"
                                                                        << "bholder" << false;
        QTest::newRow("a folder beside it, removed") << "remove"
                                                     << "holder2" << true;
        QTest::newRow("a folder beside it, moved") << "rename"
                                                   << "holder2" << true;
    }
    void folderHoldingItStaysWhole()
    {
        QFETCH(QString, what);
        QFETCH(QString, rel);
        QFETCH(bool, done);
        const QString root = QFileInfo(ktr::test::freshDir(QStringLiteral("holder"))).canonicalFilePath();
        QVERIFY(ktr::test::writeFile(root + QStringLiteral("/holder/data/settings.json"), "{}"));
        QVERIFY(ktr::test::writeFile(root + QStringLiteral("/holder2/data/settings.json"), "{}"));
        QVERIFY(QFile::link(root + QStringLiteral("/holder"), root + QStringLiteral("/holderlink")));
        writegate::keepUnwritten(root + QStringLiteral("/holder/data"));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bindFor(rel, {{QStringLiteral("bholder"), QStringLiteral("holder")}}, &why), qPrintable(why));
        const QString path = root + QLatin1Char('/') + rel;
        const QString to = root + QStringLiteral("/elsewhere");
        const bool ok = what == QLatin1String("remove")   ? writegate::removeTree(path)
                        : what == QLatin1String("rename") ? writegate::rename(path, to)
                                                          : writegate::renameOver(path, to);
        QCOMPARE(ok, done);
        QCOMPARE(QFileInfo::exists(root + QStringLiteral("/holder/data/settings.json")), true);
    }

    // Each helper of the gate and each writer of the platform layer, by every way into the kept folder, refuses and
    // leaves the folder as it was; by the near misses beside it, it does its work.
    void everyWriterAsksTheGate_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("base");   // the folder written in, relative to the neighbourhood
        QTest::addColumn<QString>("holder"); // the folder the writes land in
        QTest::addColumn<QString>("source"); // a file from outside the folder written in, on the same mount
        QTest::addColumn<bool>("inside");
        const char* writers[] = {"makePath",
                                 "removeFile",
                                 "removeTree",
                                 "removeEmptyFolder",
                                 "rename",
                                 "rename from outside into it",
                                 "renameOver",
                                 "copy",
                                 "link",
                                 "makeFolder",
                                 "createFile",
                                 "setPermissions",
                                 "setPermissions of a QFile",
                                 "resize",
                                 "open QFile",
                                 "open QFile for appending",
                                 "open QFile with permissions",
                                 "open QSaveFile",
                                 "open QTemporaryFile",
                                 "saveImage",
                                 "saveFileAtomic",
                                 "zip",
                                 "copyFileKeepTime",
                                 "renameNoReplace",
                                 "renameNoReplace from outside into it",
                                 "writeNewFile",
                                 "ensurePrivateDir",
                                 "makeFreshPrivateDir",
                                 "restrictToOwner",
                                 "probe",
                                 "data folder lock",
                                 "file lock"};
        struct Way
        {
            const char* name;
            const char* base;
            const char* holder;
            const char* source;
            bool inside;
        };
        // A file is renamed or linked only within one mount: the bind mount beside it brings its own.
        const char* outside = "outside/source.txt";
        const Way ways[] = {
            {"spelled plainly", "data", "data", outside, true},
            {"through a link to it", "link", "data", outside, true},
            {"a climb back into it", "outside/../data", "data", outside, true},
            {"through /proc/self/root", "/proc/self/root/data", "data", outside, true},
            {"through a link to a folder in it", "linksub", "data/sub", outside, true},
            {"a bind mount of it", "bdata", "data", outside, true},
            {"a bind mount of a folder in it", "bsub", "data/sub", outside, true},
            {"a name one character longer", "data2", "data2", outside, false},
            {"a bind mount of the folder beside it", "bnext", "data2", "bnext/src/source.txt", false},
        };
        for (const char* w : writers)
            for (const Way& way : ways)
                QTest::addRow("%s, %s", w, way.name)
                    << QString::fromLatin1(w) << QString::fromLatin1(way.base) << QString::fromLatin1(way.holder)
                    << QString::fromLatin1(way.source) << way.inside;
    }
    void everyWriterAsksTheGate()
    {
        QFETCH(QString, writer);
        QFETCH(QString, base);
        QFETCH(QString, holder);
        QFETCH(QString, source);
        QFETCH(bool, inside);
        const QString root = makeNeighbourhood(QStringLiteral("writers"));
        // What each writer works on: files and folders of its own in the folder it is pointed at.
        const QString held = root + QLatin1Char('/') + holder;
        QVERIFY(ktr::test::writeFile(held + QStringLiteral("/old.txt"), "old"));
        QVERIFY(ktr::test::writeFile(held + QStringLiteral("/tree/a.txt"), "a"));
        QVERIFY(QDir().mkpath(held + QStringLiteral("/empty")));
        QVERIFY(QFile::setPermissions(held + QStringLiteral("/old.txt"), QFileDevice::Permissions(0x6644)));
        writegate::keepUnwritten(root + QStringLiteral("/data"));
        QVERIFY(writegate::allows(root + QStringLiteral("/outside/x.json")));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bindFor(base, kMounts, &why), qPrintable(why));
        const QString folder = rowPath(root, base);
        source = root + QLatin1Char('/') + source;
        QVERIFY(ktr::test::writeFile(source, "source"));
        const QMap<QString, QByteArray> keptBefore = treeOf(root + QStringLiteral("/data"));
        const QMap<QString, QByteArray> heldBefore = treeOf(held);

        const QString fresh = folder + QStringLiteral("/new.txt");
        const QString old = folder + QStringLiteral("/old.txt");
        const std::map<QString, std::function<bool()>> run = {
            {"makePath", [&] { return writegate::makePath(folder + QStringLiteral("/a/b")); }},
            {"removeFile", [&] { return writegate::removeFile(old); }},
            {"removeTree", [&] { return writegate::removeTree(folder + QStringLiteral("/tree")); }},
            {"removeEmptyFolder", [&] { return writegate::removeEmptyFolder(folder + QStringLiteral("/empty")); }},
            {"rename", [&] { return writegate::rename(old, fresh); }},
            {"rename from outside into it", [&] { return writegate::rename(source, fresh); }},
            {"renameOver", [&] { return writegate::renameOver(source, old); }},
            {"copy", [&] { return writegate::copy(source, fresh); }},
            {"link", [&] { return writegate::link(source, fresh); }},
            {"makeFolder", [&] { return writegate::makeFolder(folder + QStringLiteral("/made"), 0700); }},
            {"createFile",
             [&] {
                 const int fd = writegate::createFile(fresh, 0600);
                 return fd >= 0 && ::close(fd) == 0;
             }},
            {"setPermissions", [&] { return writegate::setPermissions(old, QFileDevice::ReadOwner); }},
            {"setPermissions of a QFile",
             [&] {
                 QFile f(old);
                 return writegate::setPermissions(f, QFileDevice::ReadOwner);
             }},
            {"resize",
             [&] {
                 QFile f(old);
                 return writegate::resize(f, 1);
             }},
            {"open QFile",
             [&] {
                 QFile f(fresh);
                 return writegate::open(f, QIODevice::WriteOnly);
             }},
            {"open QFile for appending",
             [&] {
                 QFile f(old);
                 return writegate::open(f, QIODevice::Append) && f.write("more") == 4;
             }},
            {"open QFile with permissions",
             [&] {
                 QFile f(fresh);
                 return writegate::open(f, QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner);
             }},
            {"open QSaveFile",
             [&] {
                 QSaveFile f(fresh);
                 return writegate::open(f, QIODevice::WriteOnly) && f.commit();
             }},
            {"open QTemporaryFile",
             [&] {
                 QTemporaryFile f(folder + QStringLiteral("/t-XXXXXX"));
                 f.setAutoRemove(false);
                 // Its name makes the (otherwise unnamed) file an entry of the folder.
                 return writegate::open(f, QIODevice::ReadWrite) && !f.fileName().isEmpty();
             }},
            {"saveImage",
             [&] {
                 QImage image(4, 4, QImage::Format_RGB32);
                 image.fill(Qt::red);
                 return writegate::saveImage(image, folder + QStringLiteral("/a.png"));
             }},
            {"saveFileAtomic", [&] { return ktr::saveFileAtomic(fresh, "x"); }},
            {"zip",
             [&] {
                 ktr::platform::ZipWriter zip;
                 return zip.open(folder + QStringLiteral("/a.zip"), nullptr) && zip.finish(nullptr);
             }},
            {"copyFileKeepTime", [&] { return ktr::platform::copyFileKeepTime(source, fresh, nullptr); }},
            {"renameNoReplace", [&] { return ktr::platform::renameNoReplace(old, fresh, nullptr); }},
            {"renameNoReplace from outside into it",
             [&] { return ktr::platform::renameNoReplace(source, fresh, nullptr); }},
            {"writeNewFile",
             [&] { return ktr::platform::writeNewFile(fresh, "x", 0600) == ktr::platform::NewFileResult::Ok; }},
            {"ensurePrivateDir", [&] { return ktr::platform::ensurePrivateDir(folder + QStringLiteral("/private")); }},
            {"makeFreshPrivateDir",
             [&] { return !ktr::platform::makeFreshPrivateDir(folder, QStringLiteral("p-")).isEmpty(); }},
            {"restrictToOwner",
             [&] {
                 ktr::platform::restrictToOwner(old);
                 return ktr::platform::entryStat(old).mode == 0600;
             }},
            {"probe", [&] { return ktr::platform::probeWritableFolder(folder) == 0; }},
            {"data folder lock",
             [&] {
                 ktr::platform::SingleInstanceLock lock(folder, QStringLiteral(".lock"));
                 return lock.tryAcquire() == ktr::platform::SingleInstanceLock::Result::Acquired;
             }},
            {"file lock",
             [&] {
                 ktr::platform::FileLock lock;
                 return lock.tryLockOwn(fresh) == ktr::platform::FileLock::Result::Locked;
             }},
        };
        QVERIFY(run.count(writer) == 1);
        QCOMPARE(run.at(writer)(), !inside);
        QCOMPARE(treeOf(root + QStringLiteral("/data")), keptBefore);
        // Beside it the writer made, changed or removed an entry (the ones that leave nothing behind or hold a lock
        // say so by their result).
        static const QStringList leaveNoEntry = {"probe", "data folder lock", "file lock"};
        if (!inside && !leaveNoEntry.contains(writer))
            QVERIFY2(treeOf(held) != heldBefore, "the writer did nothing beside it");
    }

    // Each writer that changes a file already there, by every way to a file of the kept folder from outside it, is
    // refused and leaves the file and its folder as they were; by a second name or a link of a file outside, it
    // writes.
    void writersOfAFileReachedFromOutside_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("inside");
        const char* writers[] = {
            "saveFileAtomic", "open QFile",     "open QFile for appending", "open QFile with permissions",
            "open QSaveFile", "saveImage",      "copyFileKeepTime",         "renameOver onto it",
            "removeFile",     "setPermissions", "restrictToOwner"};
        struct Way
        {
            const char* name;
            const char* rel;
            bool inside;
        };
        const Way ways[] = {
            {"through a link to a file in it", "flink", true},
            {"a hard link of a file in it", "hl.json", true},
            {"a link to a hard link of a file in it", "linkhl", true},
            {"a bind mount of a file in it", "bfile", true},
            {"through a link that leads nowhere into it", "dangling", true},
            {"a hard link of a file outside it", "hlout.txt", false},
            {"a file outside it", "outside/o.txt", false},
        };
        for (const char* w : writers)
            for (const Way& way : ways)
                QTest::addRow("%s, %s", w, way.name)
                    << QString::fromLatin1(w) << QString::fromLatin1(way.rel) << way.inside;
    }
    void writersOfAFileReachedFromOutside()
    {
        QFETCH(QString, writer);
        QFETCH(QString, rel);
        QFETCH(bool, inside);
        const QString root = makeNeighbourhood(QStringLiteral("files"));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/data/settings.json"), QFileDevice::Permissions(0x6644)));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/outside/o.txt"), QFileDevice::Permissions(0x6644)));
        writegate::keepUnwritten(root + QStringLiteral("/data"));
        QVERIFY(writegate::allows(root + QStringLiteral("/outside/x.json")));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bindFor(rel, kMounts, &why), qPrintable(why));
        const QString source = root + QStringLiteral("/source.txt");
        QVERIFY(ktr::test::writeFile(source, "source"));
        const QString path = root + QLatin1Char('/') + rel;
        const QMap<QString, QByteArray> keptBefore = treeOf(root + QStringLiteral("/data"));
        const QMap<QString, QByteArray> allBefore = treeOf(root);
        const std::map<QString, std::function<bool()>> run = {
            {"saveFileAtomic", [&] { return ktr::saveFileAtomic(path, "new"); }},
            {"open QFile",
             [&] {
                 QFile f(path);
                 return writegate::open(f, QIODevice::WriteOnly) && f.write("new") == 3;
             }},
            {"open QFile for appending",
             [&] {
                 QFile f(path);
                 return writegate::open(f, QIODevice::Append) && f.write("more") == 4;
             }},
            {"open QFile with permissions",
             [&] {
                 QFile f(path);
                 return writegate::open(f, QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                        f.write("new") == 3;
             }},
            {"open QSaveFile",
             [&] {
                 QSaveFile f(path);
                 return writegate::open(f, QIODevice::WriteOnly) && f.write("new") == 3 && f.commit();
             }},
            {"saveImage",
             [&] {
                 QImage image(4, 4, QImage::Format_RGB32);
                 image.fill(Qt::red);
                 return writegate::saveImage(image, path, "PNG");
             }},
            {"copyFileKeepTime", [&] { return ktr::platform::copyFileKeepTime(source, path, nullptr); }},
            {"renameOver onto it", [&] { return writegate::renameOver(source, path); }},
            {"removeFile", [&] { return writegate::removeFile(path); }},
            {"setPermissions", [&] { return writegate::setPermissions(path, QFileDevice::ReadOwner); }},
            {"restrictToOwner",
             [&] {
                 ktr::platform::restrictToOwner(path);
                 return ktr::platform::entryStat(path).mode == 0600;
             }},
        };
        QVERIFY(run.count(writer) == 1);
        QCOMPARE(run.at(writer)(), !inside);
        QCOMPARE(treeOf(root + QStringLiteral("/data")), keptBefore);
        if (inside)
            QCOMPARE(treeOf(root), allBefore);
        else
            QVERIFY2(treeOf(root) != allBefore, "the writer did nothing");
    }

    // Where the mount table can't be read, is not of its shape or does not hold the mount a path or the kept folder
    // lies on, a run that keeps a folder writes nowhere; a run that keeps none does not ask it.
    void unknownPlaceIsRefused_data()
    {
        QTest::addColumn<QByteArray>("table"); // the table's text; "-": no file; "before": the machine's, before the
                                               // row's mounts were made
        QTest::addColumn<QString>("keep");     // the kept folder, relative to the neighbourhood; empty: none
        QTest::addColumn<QString>("rel");      // the path written, relative to the neighbourhood
        QTest::addColumn<bool>("written");
        const QString data = QStringLiteral("data");
        const QString outside = QStringLiteral("outside/x.json");
        QTest::newRow("no mount table") << QByteArray("-") << data << outside << false;
        QTest::newRow("an empty table") << QByteArray() << data << outside << false;
        QTest::newRow("a table not of its shape") << QByteArray("not a mount table\n") << data << outside << false;
        QTest::newRow("a device number cut short")
            << QByteArray("4294967295 1 8: / / rw - ext4 /dev/sda1 rw\n") << data << outside << false;
        QTest::newRow("a table of none of the machine's mounts")
            << QByteArray("4294967295 1 8:1 / / rw - ext4 /dev/sda1 rw\n") << data << outside << false;
        QTest::newRow("a table without the path's mount") << QByteArray("before") << data << "bnext/x.json" << false;
        QTest::newRow("a table without the kept folder's mount") << QByteArray("before") << "bdata" << outside << false;
        QTest::newRow("the same table, both on mounts it holds") << QByteArray("before") << data << outside << true;
        QTest::newRow("no mount table, nothing kept") << QByteArray("-") << QString() << outside << true;
    }
    void unknownPlaceIsRefused()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, keep);
        QFETCH(QString, rel);
        QFETCH(bool, written);
        const QString root = makeNeighbourhood(QStringLiteral("unknown"));
        if (table == "before")
            table = ktr::test::readFile(QStringLiteral("/proc/self/mountinfo"));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bindFor(rel, kMounts, &why), qPrintable(why));
        QVERIFY2(mounts.bindFor(keep, kMounts, &why), qPrintable(why));
        writegate::keepUnwritten(keep.isEmpty() ? QString() : root + QLatin1Char('/') + keep);
        const QString path = root + QLatin1Char('/') + rel;
        // The same gate with the machine's table now writes there: only the table makes the difference.
        QCOMPARE(writegate::allows(path), true);
        const QString file = root + QStringLiteral("/mountinfo");
        if (table != "-")
            QVERIFY(ktr::test::writeFile(file, table));
        ktr::platform::setMountTableSourceForTesting(file);
        QCOMPARE(writegate::allows(path), written);
        QCOMPARE(ktr::saveFileAtomic(path, "{}"), written);
    }

    // The mount table's own spelling of a path: an escaped space, tab, line end and backslash in a mount point are the
    // characters themselves (a bind mount at a folder so named is seen), while a plain "\" followed by other text
    // stays as it is.
    void mountPointsOfEveryName_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("a space") << "b sub";
        QTest::newRow("a tab") << "b\tsub";
        QTest::newRow("a line end") << "b\nsub";
        QTest::newRow("a backslash") << "b\\sub";
        QTest::newRow("a backslash and digits") << "b\\1sub";
    }
    void mountPointsOfEveryName()
    {
        QFETCH(QString, point);
        const QString root = makeNeighbourhood(QStringLiteral("names"));
        writegate::keepUnwritten(root + QStringLiteral("/data"));
        QVERIFY(writegate::allows(root + QStringLiteral("/outside/x.json")));
        Mounts mounts(root);
        QString why;
        QVERIFY2(mounts.bind(QStringLiteral("data/sub"), point, &why), qPrintable(why));
        QVERIFY2(mounts.bind(QStringLiteral("data2"), point + QStringLiteral("2"), &why), qPrintable(why));
        QCOMPARE(writegate::allows(root + QLatin1Char('/') + point + QStringLiteral("/x.json")), false);
        QCOMPARE(writegate::allows(root + QLatin1Char('/') + point + QStringLiteral("2/x.json")), true);
    }

    // The search for a second name of a file in a folder: found, or not there after every entry was seen; unsure
    // (so refused by the gate) one entry short of the whole folder, and in a tree deeper than a real one.
    void nameSearchToItsBound_data()
    {
        QTest::addColumn<QString>("target"); // relative to the neighbourhood
        QTest::addColumn<int>("depth");      // folders nested below the searched folder's sub/
        QTest::addColumn<int>("budget");     // relative to the entries the folder holds
        QTest::addColumn<int>("found");      // a NameSearch
        const int found = int(ktr::platform::NameSearch::Found);
        const int notFound = int(ktr::platform::NameSearch::NotFound);
        const int unknown = int(ktr::platform::NameSearch::Unknown);
        QTest::newRow("a second name in it") << "hl.json" << 0 << 0 << found;
        QTest::newRow("a second name in it, deep") << "deep.txt" << 20 << 0 << found;
        QTest::newRow("none in it, every entry seen") << "hlout.txt" << 0 << 0 << notFound;
        QTest::newRow("none in it, one entry short") << "hlout.txt" << 0 << -1 << unknown;
        QTest::newRow("none in it, a tree deeper than a real one") << "hlout.txt" << 200 << 0 << unknown;
    }
    void nameSearchToItsBound()
    {
        QFETCH(QString, target);
        QFETCH(int, depth);
        QFETCH(int, budget);
        QFETCH(int, found);
        const QString root = makeNeighbourhood(QStringLiteral("search"));
        QString deep = root + QStringLiteral("/data/sub");
        for (int i = 0; i < depth; ++i)
            deep += QStringLiteral("/d");
        QVERIFY(ktr::test::writeFile(deep + QStringLiteral("/deep.txt"), "deep"));
        QVERIFY(::link(QFile::encodeName(deep + QStringLiteral("/deep.txt")).constData(),
                       QFile::encodeName(root + QStringLiteral("/deep.txt")).constData()) == 0);
        const int entries = treeOf(root + QStringLiteral("/data")).size();
        const ktr::platform::PlaceLookup named = ktr::platform::placeOf(root + QLatin1Char('/') + target);
        QCOMPARE(int(named.status), int(ktr::platform::PlaceLookup::Status::Known));
        QCOMPARE(named.names, quint64(2));
        QCOMPARE(int(ktr::platform::findNameBelow(root + QStringLiteral("/data"), named.identity, entries + budget)),
                 found);
        const ktr::platform::HeldFolder held(root + QStringLiteral("/data"));
        QCOMPARE(int(held.findName(named.identity, entries + budget)), found);
    }
};

KTR_TEST_MAIN(TestWriteGate)
#include "tst_writegate.moc"
