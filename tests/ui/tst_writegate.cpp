// The write gate: which paths a run that keeps its data folder unwritten may still write, judged by what the file
// system reaches (links, "..", the folder moved away or made anew) and not by the spelling; each of its helpers and
// each writer of the platform layer refusing inside the folder and doing its work beside it.
#include "platform/fileops.h"
#include "platform/fsentry.h"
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
#include <unistd.h>

namespace {

// Every entry below root with its bytes ("<folder>" for a folder, "-> target" for a link).
QMap<QString, QByteArray> treeOf(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        tree.insert(rel, info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                         : info.isDir()   ? QByteArray("<folder>")
                                          : ktr::test::readFile(info.filePath()));
    }
    return tree;
}

// A folder above the kept one with its neighbours: data (kept) holding sub/ and a link that leads out of it,
// data2 and dat (names one character off), outside/, and links to data, to data/sub and to the folder above.
QString makeNeighbourhood(const QString& name)
{
    const QString root = QFileInfo(ktr::test::freshDir(name)).canonicalFilePath();
    for (const char* folder : {"data/sub", "data2", "dat", "outside"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    ktr::test::writeFile(root + QStringLiteral("/data/settings.json"), "{}");
    ktr::test::writeFile(root + QStringLiteral("/data/sub/a.png"), "png");
    ktr::test::writeFile(root + QStringLiteral("/data2/a.txt"), "a");
    QFile::link(root + QStringLiteral("/data"), root + QStringLiteral("/link"));
    QFile::link(root + QStringLiteral("/data/sub"), root + QStringLiteral("/linksub"));
    QFile::link(root, root + QStringLiteral("/uplink"));
    QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/data/outlink"));
    return root;
}

} // namespace

class TestWriteGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { writegate::keepUnwritten(QString()); }

    // Whatever spells a path into the kept folder is refused, and nothing is made there; a path that only looks
    // near it (a name one character off, the folder above, a climb out of it) is written.
    void judgesByWhatTheFileSystemReaches_data()
    {
        QTest::addColumn<QString>("rel"); // the path written, relative to the folder above the kept one
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("written");
        QTest::newRow("a file in it") << "data/new.json" << true << false;
        QTest::newRow("deep in it, below folders yet to be made") << "data/sub/new/a.png" << true << false;
        QTest::newRow("a climb back into it") << "outside/../data/x.json" << true << false;
        QTest::newRow("through a link to it") << "link/x.json" << true << false;
        QTest::newRow("through a link to a folder in it") << "linksub/x.json" << true << false;
        QTest::newRow("up from a link to a folder in it") << "linksub/../x.json" << true << false;
        QTest::newRow("through a link inside it that leads out") << "data/outlink/x.json" << true << false;
        QTest::newRow("a name one character longer") << "data2/x.json" << true << true;
        QTest::newRow("a name one character shorter") << "dat/x.json" << true << true;
        QTest::newRow("the folder above") << "x.json" << true << true;
        QTest::newRow("through a link to the folder above") << "uplink/x.json" << true << true;
        QTest::newRow("a climb out of it") << "data/../x.json" << true << true;
        QTest::newRow("nothing kept") << "data/x.json" << false << true;
    }
    void judgesByWhatTheFileSystemReaches()
    {
        QFETCH(QString, rel);
        QFETCH(bool, kept);
        QFETCH(bool, written);
        const QString root = makeNeighbourhood(QStringLiteral("judged"));
        writegate::keepUnwritten(kept ? root + QStringLiteral("/data") : QString());
        const QMap<QString, QByteArray> before = treeOf(root + QStringLiteral("/data"));
        const QString path = root + QLatin1Char('/') + rel;
        QCOMPARE(writegate::allows(path), written);
        QString error;
        QCOMPARE(ktr::saveFileAtomic(path, "{}", &error), written);
        QCOMPARE(QFileInfo::exists(path), written);
        if (!written)
            QCOMPARE(treeOf(root + QStringLiteral("/data")), before);
    }

    // The folder the run decided on stays kept by what it is: moved away it is still refused where it went, and a
    // folder made anew at its path is refused by its name.
    void keptFolderMovedOrMadeAnew_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("written");
        QTest::newRow("in the kept folder, moved away") << "moved/x.json" << false;
        QTest::newRow("in a folder made anew at its path") << "data/x.json" << false;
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
        const QString path = root + QLatin1Char('/') + rel;
        const QString to = root + QStringLiteral("/elsewhere");
        const bool ok = what == QLatin1String("remove")   ? writegate::removeTree(path)
                        : what == QLatin1String("rename") ? writegate::rename(path, to)
                                                          : writegate::renameOver(path, to);
        QCOMPARE(ok, done);
        QCOMPARE(QFileInfo::exists(root + QStringLiteral("/holder/data/settings.json")), true);
    }

    // Each helper of the gate and each writer of the platform layer refuses a path reached through a link into the
    // kept folder, leaving it as it was, and does its work in the folder one character off beside it.
    void everyWriterAsksTheGate_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("inside");
        const char* writers[] = {"makePath",
                                 "removeFile",
                                 "removeTree",
                                 "removeEmptyFolder",
                                 "rename",
                                 "renameOver",
                                 "copy",
                                 "link",
                                 "makeFolder",
                                 "createFile",
                                 "setPermissions",
                                 "setPermissions of a QFile",
                                 "resize",
                                 "open QFile",
                                 "open QSaveFile",
                                 "open QTemporaryFile",
                                 "saveImage",
                                 "zip",
                                 "copyFileKeepTime",
                                 "renameNoReplace",
                                 "writeNewFile",
                                 "ensurePrivateDir",
                                 "makeFreshPrivateDir",
                                 "restrictToOwner",
                                 "probe",
                                 "data folder lock",
                                 "file lock"};
        for (const char* w : writers) {
            QTest::addRow("%s, inside", w) << QString::fromLatin1(w) << true;
            QTest::addRow("%s, beside", w) << QString::fromLatin1(w) << false;
        }
    }
    void everyWriterAsksTheGate()
    {
        QFETCH(QString, writer);
        QFETCH(bool, inside);
        const QString root = makeNeighbourhood(QStringLiteral("writers"));
        // What each writer works on: files and folders of its own in the folder it is pointed at.
        for (const QString& folder : {QStringLiteral("data"), QStringLiteral("data2")}) {
            const QString f = root + QLatin1Char('/') + folder;
            QVERIFY(ktr::test::writeFile(f + QStringLiteral("/old.txt"), "old"));
            QVERIFY(ktr::test::writeFile(f + QStringLiteral("/tree/a.txt"), "a"));
            QVERIFY(QDir().mkpath(f + QStringLiteral("/empty")));
            QVERIFY(QFile::setPermissions(f + QStringLiteral("/old.txt"), QFileDevice::Permissions(0x6644)));
        }
        writegate::keepUnwritten(root + QStringLiteral("/data"));
        const QString base = inside ? root + QStringLiteral("/link") : root + QStringLiteral("/data2");
        const QString source = root + QStringLiteral("/outside/source.txt");
        QVERIFY(ktr::test::writeFile(source, "source"));
        const QMap<QString, QByteArray> keptBefore = treeOf(root + QStringLiteral("/data"));
        const QMap<QString, QByteArray> besideBefore = treeOf(root + QStringLiteral("/data2"));

        const QString fresh = base + QStringLiteral("/new.txt");
        const std::map<QString, std::function<bool()>> run = {
            {"makePath", [&] { return writegate::makePath(base + QStringLiteral("/a/b")); }},
            {"removeFile", [&] { return writegate::removeFile(base + QStringLiteral("/old.txt")); }},
            {"removeTree", [&] { return writegate::removeTree(base + QStringLiteral("/tree")); }},
            {"removeEmptyFolder", [&] { return writegate::removeEmptyFolder(base + QStringLiteral("/empty")); }},
            {"rename", [&] { return writegate::rename(base + QStringLiteral("/old.txt"), fresh); }},
            {"renameOver", [&] { return writegate::renameOver(source, base + QStringLiteral("/old.txt")); }},
            {"copy", [&] { return writegate::copy(source, fresh); }},
            {"link", [&] { return writegate::link(source, fresh); }},
            {"makeFolder", [&] { return writegate::makeFolder(base + QStringLiteral("/made"), 0700); }},
            {"createFile",
             [&] {
                 const int fd = writegate::createFile(fresh, 0600);
                 return fd >= 0 && ::close(fd) == 0;
             }},
            {"setPermissions",
             [&] { return writegate::setPermissions(base + QStringLiteral("/old.txt"), QFileDevice::ReadOwner); }},
            {"setPermissions of a QFile",
             [&] {
                 QFile f(base + QStringLiteral("/old.txt"));
                 return writegate::setPermissions(f, QFileDevice::ReadOwner);
             }},
            {"resize",
             [&] {
                 QFile f(base + QStringLiteral("/old.txt"));
                 return writegate::resize(f, 1);
             }},
            {"open QFile",
             [&] {
                 QFile f(fresh);
                 return writegate::open(f, QIODevice::WriteOnly);
             }},
            {"open QSaveFile",
             [&] {
                 QSaveFile f(fresh);
                 return writegate::open(f, QIODevice::WriteOnly) && f.commit();
             }},
            {"open QTemporaryFile",
             [&] {
                 QTemporaryFile f(base + QStringLiteral("/t-XXXXXX"));
                 f.setAutoRemove(false);
                 // Its name makes the (otherwise unnamed) file an entry of the folder.
                 return writegate::open(f, QIODevice::ReadWrite) && !f.fileName().isEmpty();
             }},
            {"saveImage",
             [&] {
                 QImage image(4, 4, QImage::Format_RGB32);
                 image.fill(Qt::red);
                 return writegate::saveImage(image, base + QStringLiteral("/a.png"));
             }},
            {"zip",
             [&] {
                 ktr::platform::ZipWriter zip;
                 return zip.open(base + QStringLiteral("/a.zip"), nullptr) && zip.finish(nullptr);
             }},
            {"copyFileKeepTime", [&] { return ktr::platform::copyFileKeepTime(source, fresh, nullptr); }},
            {"renameNoReplace",
             [&] { return ktr::platform::renameNoReplace(base + QStringLiteral("/old.txt"), fresh, nullptr); }},
            {"writeNewFile",
             [&] { return ktr::platform::writeNewFile(fresh, "x", 0600) == ktr::platform::NewFileResult::Ok; }},
            {"ensurePrivateDir", [&] { return ktr::platform::ensurePrivateDir(base + QStringLiteral("/private")); }},
            {"makeFreshPrivateDir",
             [&] { return !ktr::platform::makeFreshPrivateDir(base, QStringLiteral("p-")).isEmpty(); }},
            {"restrictToOwner",
             [&] {
                 ktr::platform::restrictToOwner(base + QStringLiteral("/old.txt"));
                 return ktr::platform::entryStat(base + QStringLiteral("/old.txt")).mode == 0600;
             }},
            {"probe", [&] { return ktr::platform::probeWritableFolder(base) == 0; }},
            {"data folder lock",
             [&] {
                 ktr::platform::SingleInstanceLock lock(base, QStringLiteral(".lock"));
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
        // Beside it the writer made, changed or removed an entry (the ones that only change a mode, leave nothing
        // behind or hold a lock say so by their result).
        static const QStringList leaveNoEntry = {"setPermissions", "setPermissions of a QFile", "restrictToOwner",
                                                 "probe",          "data folder lock",          "file lock"};
        if (!inside && !leaveNoEntry.contains(writer))
            QVERIFY2(treeOf(root + QStringLiteral("/data2")) != besideBefore, "the writer did nothing beside it");
    }
};

KTR_TEST_MAIN(TestWriteGate)
#include "tst_writegate.moc"
