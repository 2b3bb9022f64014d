#include "ui/datadir.h"

#include "platform/fsentry.h"

#include "testenv.h"
#include "ui/lang.h"
#include "ui/savefile.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>

namespace {

struct ProbeRun
{
    QStringList out;
    QString err;
    int code = -1;
};

// Copies the probe into a folder of its own (the executable's folder is what counts) and runs it there.
ProbeRun runProbe(const QString& exeDir, const QStringList& args = {})
{
    const QString exe = exeDir + QStringLiteral("/datadir_probe");
    QFile::remove(exe);
    if (!QFile::copy(QStringLiteral(KTR_DATADIR_PROBE), exe))
        return {};
    QProcess p;
    p.start(exe, args);
    p.waitForFinished(10000);
    ProbeRun r;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

} // namespace

class TestDataDir : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void perUserFolderWithoutMarker()
    {
        const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Kestrune/KestrunePanel");
        QCOMPARE(datadir::appDataDir(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QVERIFY(!datadir::appDataDir().endsWith(QLatin1Char('/')));

        const ProbeRun r = runProbe(ktr::test::freshDir(QStringLiteral("plain")));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringList{expected});
    }

    // The data folder holds the password hash and the layout: only its owner may enter it or the
    // organisation's folder above it, whatever the umask made of them.
    void folderIsPrivate()
    {
        const QString dir = datadir::appDataDir();
        QCOMPARE(int(ktr::platform::entryStat(dir).mode), 0700);
        QCOMPARE(int(ktr::platform::entryStat(QFileInfo(dir).absolutePath()).mode), 0700);
        const QString portable = ktr::test::freshDir(QStringLiteral("portable-mode"));
        QVERIFY(ktr::test::writeFile(portable + QStringLiteral("/portable.ini"), QByteArray()));
        QCOMPARE(runProbe(portable).code, 0);
        QCOMPARE(int(ktr::platform::entryStat(portable + QStringLiteral("/data")).mode), 0700);
    }

    void portableMarkerBesideTheExecutable()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("portable"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/portable.ini"), QByteArray())); // empty is enough
        const ProbeRun r = runProbe(dir);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringList{dir + QStringLiteral("/data")});
        QVERIFY(QFileInfo(dir + QStringLiteral("/data")).isDir());
    }

    void markerRemovedWhileRunningChangesNothing()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("dropped"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/portable.ini"), "[x]\n"));
        const ProbeRun r = runProbe(dir, {QStringLiteral("drop-marker")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringList({dir + QStringLiteral("/data"), dir + QStringLiteral("/data")}));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/portable.ini")));
    }

    void folderThatCannotBeCreatedIsStillReturned()
    {
        // "data" is a regular file here, so the folder can't be made (even for root).
        const QString dir = ktr::test::freshDir(QStringLiteral("blocked"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/portable.ini"), QByteArray()));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/data"), "in the way"));
        const ProbeRun r = runProbe(dir);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringList{dir + QStringLiteral("/data")});
        QCOMPARE(r.err, QStringLiteral("appDataDir: mkpath failed: ") + dir + QStringLiteral("/data\n"));
    }

    // A data folder that can't be written is found at start, and the user is told which folder and why, in
    // the language of the moment; one that can (the near miss) is not, and the probe leaves nothing in it. A
    // folder that is missing is told by why it could not be made: the folder above it is read-only, full or not
    // ours to write (the probe seam fails there as such a file system does), a file stands in the path, or it
    // merely is not there. Each reason is its own sentence, and no other reason's.
    void unwritableFolderIsFoundAtStart_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("aboveError"); // what the probe answers for the folder above, 0: the real probe
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("reason"); // empty: writable
        QTest::newRow("writable") << "writable" << 0 << 0 << QString();
        QTest::newRow("below a regular file") << "below file" << 0 << 0 << "路径中有同名文件";
        QTest::newRow("below a regular file, English")
            << "below file" << 0 << 1 << "a file of that name is in the path";
        QTest::newRow("a file in its place") << "file" << 0 << 0 << "路径中有同名文件";
        QTest::newRow("missing, could be made") << "missing" << 0 << 0 << "文件夹不存在";
        // A link to a folder in the path leads on to that folder: nothing in the way, only a folder not made yet.
        QTest::newRow("missing below a link to a folder") << "below link" << 0 << 0 << "文件夹不存在";
        QTest::newRow("missing below a link to a folder, read-only there")
            << "below link" << EROFS << 0 << "文件系统为只读";
        QTest::newRow("missing below a dangling link") << "below dangling link" << 0 << 0 << "路径中有同名文件";
        QTest::newRow("missing, on a read-only file system") << "missing" << EROFS << 0 << "文件系统为只读";
        QTest::newRow("missing, on a read-only file system, English")
            << "missing" << EROFS << 1 << "the file system is read-only";
        QTest::newRow("missing, on a full disk") << "missing" << ENOSPC << 0 << "磁盘已满";
        QTest::newRow("missing, not ours to write") << "missing" << EACCES << 0 << "没有写入权限";
        QTest::newRow("missing two levels down, read-only") << "missing deep" << EROFS << 0 << "文件系统为只读";
        QTest::newRow("read-only itself") << "read-only" << 0 << 0 << "文件系统为只读";
        QTest::newRow("full itself") << "full" << 0 << 0 << "磁盘已满";
    }
    void unwritableFolderIsFoundAtStart()
    {
        QFETCH(QString, setup);
        QFETCH(int, aboveError);
        QFETCH(int, language);
        QFETCH(QString, reason);
        const QString root = ktr::test::freshDir(QStringLiteral("unwritable"));
        QString dir = root + QStringLiteral("/data");
        if (setup == QLatin1String("writable") || setup == QLatin1String("read-only") || setup == QLatin1String("full"))
            QVERIFY(QDir().mkpath(dir));
        else if (setup == QLatin1String("below file"))
            QVERIFY(ktr::test::writeFile(root + QStringLiteral("/file"), "x"));
        else if (setup == QLatin1String("file"))
            QVERIFY(ktr::test::writeFile(dir, "in the way"));
        if (setup == QLatin1String("below file"))
            dir = root + QStringLiteral("/file/data");
        if (setup == QLatin1String("below link") || setup == QLatin1String("below dangling link")) {
            const QString real = root + QStringLiteral("/real");
            if (setup == QLatin1String("below link"))
                QVERIFY(QDir().mkpath(real));
            QVERIFY(QFile::link(real, root + QStringLiteral("/linked")));
            dir = root + QStringLiteral("/linked/data");
        }
        if (setup == QLatin1String("missing deep"))
            dir = root + QStringLiteral("/share/data");
        // The real probe, except where the row's file system fails: at the data folder itself, or at the
        // folder the missing one would be made in.
        const datadir::FolderProbe probe = [&](const QString& folder) {
            if (setup == QLatin1String("read-only") && folder == dir)
                return EROFS;
            if (setup == QLatin1String("full") && folder == dir)
                return ENOSPC;
            if (aboveError != 0 && (folder == root || folder == root + QStringLiteral("/linked")))
                return aboveError;
            return ktr::platform::probeWritableFolder(folder);
        };
        const int error = datadir::dataDirWriteError(dir, probe);
        QCOMPARE(error == 0, reason.isEmpty());
        if (reason.isEmpty()) {
            QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
            return;
        }
        Lang::setLanguage(language);
        const QString text = datadir::dataDirWriteProblemText(dir, error);
        QStringList others = {Lang::tr("路径中有同名文件，文件夹无法创建"), Lang::tr("文件夹不存在"),
                              Lang::tr("文件系统为只读"), Lang::tr("磁盘已满"), Lang::tr("没有写入权限")};
        Lang::setLanguage(0);
        QVERIFY2(text.contains(dir) && text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(language == 1 ? "can't be saved" : "无法保存"), qPrintable(text));
        others.removeIf([&reason](const QString& other) { return other.contains(reason); });
        for (const QString& other : others)
            QVERIFY2(!text.contains(other), qPrintable(text));
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter("probe"),
                 QStringList());
    }

    // A run that keeps its data folder unwritten refuses every write into it, through the one atomic writer as
    // through the gate others ask, and makes nothing there; a path beside it that only begins with its name, the
    // folder above it, and any path once nothing is kept (the near misses) are written.
    void keptFolderTakesNoWrite_data()
    {
        QTest::addColumn<QString>("rel"); // the path written, relative to the folder above the data folder
        QTest::addColumn<bool>("kept");   // whether the run keeps the data folder unwritten
        QTest::addColumn<bool>("written");
        QTest::newRow("a file in it") << "data/settings.json" << true << false;
        QTest::newRow("a file deep in it") << "data/cache/iconsnap/a.png" << true << false;
        QTest::newRow("the folder itself") << "data" << true << false;
        QTest::newRow("a path that climbs back in") << "other/../data/layout.json" << true << false;
        QTest::newRow("a name that begins with its name") << "data2/settings.json" << true << true;
        QTest::newRow("the folder above") << "settings.json" << true << true;
        QTest::newRow("nothing kept") << "data/settings.json" << false << true;
    }
    void keptFolderTakesNoWrite()
    {
        QFETCH(QString, rel);
        QFETCH(bool, kept);
        QFETCH(bool, written);
        const QString root = ktr::test::freshDir(QStringLiteral("kept"));
        const QString path = root + QLatin1Char('/') + rel;
        datadir::keepUnwritten(kept ? root + QStringLiteral("/data") : QString());
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        QCOMPARE(datadir::mayWrite(path), written);
        QCOMPARE(datadir::mayWriteDataFolder(), !kept);
        if (rel == QLatin1String("data"))
            return; // a folder is no file to save
        QString error;
        QCOMPARE(ktr::saveFileAtomic(path, "{}", &error), written);
        QCOMPARE(QFileInfo::exists(path), written);
        if (!written) {
            QVERIFY2(error.contains(QStringLiteral("keeps its data folder unwritten")), qPrintable(error));
            QVERIFY(!QFileInfo::exists(root + QStringLiteral("/data")));
        }
    }
};

KTR_TEST_MAIN(TestDataDir)
#include "tst_datadir.moc"
