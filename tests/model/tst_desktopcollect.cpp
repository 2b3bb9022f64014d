/*
 * Tests for desktopcollect: desktop entries are sorted into category groups by their last suffix,
 * and the folders to scan are read from user-dirs.dirs. Each test builds a throwaway desktop
 * folder with makeDesktop, runs collectDesktopIcons on a group list, and checks the groups and the
 * returned DesktopCollectResult: added, pending, newPaths, message and changed(). The result texts
 * are expected in language 0, so init resets the language before every test. Some tests also check
 * the "desktop sync" log lines through LogCapture.
 */
#include "logcapture.h"
#include "model/desktopcollect.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

using ktr::test::freshDir;
using ktr::test::writeFile;

namespace {

// The message expected in language 0 whenever a run adds nothing, whether nothing was new or there
// was no folder to scan.
const QString kNothingNew = QStringLiteral("桌面没有需要收纳的新图标");

// A desktop folder holding the given entries; names ending in '/' are folders.
QString makeDesktop(const QString& name, const QStringList& entries)
{
    const QString dir = freshDir(name);
    for (const QString& entry : entries) {
        // A trailing '/' makes a folder through mkpath. Any other entry becomes a one-byte file.
        if (entry.endsWith(QLatin1Char('/')))
            QDir().mkpath(dir + QLatin1Char('/') + entry);
        else
            writeFile(dir + QLatin1Char('/') + entry, "x");
    }
    return dir;
}

Item plainItem(const QString& path, const QString& name)
{
    Item item;
    item.path = path;
    item.name = name;
    return item;
}

// "group/name" for every item, in model order.
QStringList itemsOf(const QList<Group>& groups)
{
    // Flattens the groups into "group/name" strings, so one QCOMPARE checks both grouping and
    // order.
    QStringList out;
    for (const Group& g : groups) {
        for (const Item& i : g.items)
            out.append(g.name + QLatin1Char('/') + i.name);
    }
    return out;
}

} // namespace

class TestDesktopCollect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // otherGroupIsTranslatedCategoriesAreNot switches to language 1. Resetting here keeps the
    // other tests' Chinese texts valid.
    void init() { Lang::setLanguage(0); }

    // Each row is one entry and the group and display name it must get. The name loses only the
    // last suffix: "backup.tar.gz" becomes "backup.tar". A folder keeps dots, so "Photos.2024/"
    // stays whole.
    void sortsEntriesIntoCategoryGroups_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::newRow("upper-case suffix") << "Report.PDF"
                                           << "文档"
                                           << "Report";
        QTest::newRow("no suffix") << "setup"
                                   << "其他"
                                   << "setup";
        QTest::newRow("folder with a dot keeps its full name") << "Photos.2024/"
                                                               << "其他"
                                                               << "Photos.2024";
        QTest::newRow("folder") << "Photos/"
                                << "其他"
                                << "Photos";
        QTest::newRow("last suffix decides") << "backup.tar.gz"
                                             << "压缩包"
                                             << "backup.tar";
        QTest::newRow("launcher is a program") << "firefox.desktop"
                                               << "程序"
                                               << "firefox";
        QTest::newRow("windows program") << "tool.exe"
                                         << "程序"
                                         << "tool";
        QTest::newRow("picture") << "a.webp"
                                 << "图片"
                                 << "a";
        QTest::newRow("media") << "song.Mp3"
                               << "影音"
                               << "song";
        QTest::newRow("unknown suffix") << "notes.xyz"
                                        << "其他"
                                        << "notes";
    }
    void sortsEntriesIntoCategoryGroups()
    {
        QFETCH(QString, entry);
        QFETCH(QString, group);
        QFETCH(QString, name);
        const QString desk = makeDesktop(QStringLiteral("cat"), {entry});
        // A group with an unrelated item already exists. The new category group must therefore be
        // appended after it, at index 1.
        QList<Group> groups{
            Group{QStringLiteral("常用"), {plainItem(QStringLiteral("/usr/bin/x"), QStringLiteral("x"))}}};
        const DesktopCollectResult r = desktopcollect::collectDesktopIcons(groups, {desk});
        QCOMPARE(r.added, 1);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(1).name, group);
        const Item& item = groups.at(1).items.at(0);
        QCOMPARE(item.name, name);
        QString expectedPath = desk + QLatin1Char('/') + entry;
        // Folder rows end in '/', but the collected path has none: "Photos/" gives desk +
        // "/Photos".
        if (expectedPath.endsWith(QLatin1Char('/')))
            expectedPath.chop(1);
        QCOMPARE(item.path, expectedPath);
        QCOMPARE(item, plainItem(expectedPath, name));
        QCOMPARE(r.newPaths, QStringList{expectedPath});
        QCOMPARE(r.message, QStringLiteral("已收纳 1 个桌面新图标"));
    }

    void fillsExistingGroupsAndAppendsNewOnesInScanOrder()
    {
        // Entries are taken in name order: a, b, c, d, z. b and c go to the existing "图片" group.
        // The groups for a, d and z are appended as first met, giving 2 existing + 3 new = 5
        // groups.
        const QString desk = makeDesktop(QStringLiteral("order"), {"b.png", "a.txt", "c.png", "z", "d.zip"});
        QList<Group> groups{Group{QStringLiteral("图片 "), {}}, Group{QStringLiteral("图片"), {}}};
        LogCapture log;
        const DesktopCollectResult r = desktopcollect::collectDesktopIcons(groups, {desk});
        // Exact names only: "图片 " is another group; the rest are appended as first met (sorted by name).
        QCOMPARE(itemsOf(groups), (QStringList{"图片/b", "图片/c", "文档/a", "压缩包/d", "其他/z"}));
        QCOMPARE(groups.size(), 5);
        QCOMPARE(groups.at(0).items.size(), 0);
        QCOMPARE(r.added, 5);
        QCOMPARE(r.newPaths.first(), desk + QStringLiteral("/a.txt"));
        QCOMPARE(r.message, QStringLiteral("已收纳 5 个桌面新图标"));
        QVERIFY(log.contains(QStringLiteral("desktop sync: dirs =")));
        QVERIFY(log.contains(QStringLiteral("pending = 5")));
        QVERIFY(log.contains(QStringLiteral("desktop sync: added = 5 groups = 5")));
    }

    void skipsWhatIsKnownHiddenOrLinked()
    {
        const QString desk =
            makeDesktop(QStringLiteral("skip"), {"known.txt", ".hidden.txt", ".hiddendir/", "new.txt", "Known.txt"});
        // Both links should be skipped: one to a new file and one to a hidden folder.
        QVERIFY(QFile::link(desk + QStringLiteral("/new.txt"), desk + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(desk + QStringLiteral("/.hiddendir"), desk + QStringLiteral("/linkdir")));
        // known.txt is already in a group under another name, so it is matched by path, not by
        // name.
        QList<Group> groups{Group{QStringLiteral("文档"), {plainItem(desk + QStringLiteral("/known.txt"), "k")}}};
        // The same folder reached twice gives each entry once.
        const DesktopCollectResult r =
            desktopcollect::collectDesktopIcons(groups, {desk, desk, QStringLiteral("/no/such/desktop")});
        // Case matters on this file system: Known.txt is a file of its own.
        QCOMPARE(itemsOf(groups), (QStringList{"文档/k", "文档/Known", "文档/new"}));
        // Only Known.txt and new.txt are pending. The second copy of desk and the missing folder
        // add nothing.
        QCOMPARE(r.pending, 2);
    }

    void secondRunFindsNothingNew()
    {
        const QString desk = makeDesktop(QStringLiteral("twice"), {"a.txt", "b/"});
        QList<Group> groups;
        QCOMPARE(desktopcollect::collectDesktopIcons(groups, {desk}).added, 2);
        const QList<Group> before = groups;
        LogCapture log;
        const DesktopCollectResult r = desktopcollect::collectDesktopIcons(groups, {desk});
        QVERIFY(!r.changed());
        QCOMPARE(r.message, kNothingNew);
        QCOMPARE(groups, before);
        QVERIFY(log.contains(QStringLiteral("pending = 0")));
    }

    void noUsableFolderIsNothingNew()
    {
        QList<Group> groups;
        // With no folders, no group is created, not even an empty category group.
        const DesktopCollectResult r = desktopcollect::collectDesktopIcons(groups, {});
        QCOMPARE(r.message, kNothingNew);
        QVERIFY(groups.isEmpty());
    }

    void otherGroupIsTranslatedCategoriesAreNot()
    {
        // In language 1 only the catch-all group name and the message change. Category names such
        // as "文档" stay as they are.
        Lang::setLanguage(1);
        const QString desk = makeDesktop(QStringLiteral("english"), {"x", "y.pdf"});
        QList<Group> groups;
        const DesktopCollectResult r = desktopcollect::collectDesktopIcons(groups, {desk});
        QCOMPARE(itemsOf(groups), (QStringList{"Others/x", "文档/y"}));
        QCOMPARE(r.message, QStringLiteral("Collected 2 new desktop icons"));
    }

    void desktopFolderComesFromUserDirs_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected"); // relative to HOME; empty = nothing scanned
        // Each row writes a one-line user-dirs.dirs with $HOME in the value. desktopFolders must
        // expand $HOME to QDir::homePath().
        QTest::newRow("desktop folder") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n") << "/Schreibtisch";
        // A desktop folder equal to the home folder yields no folder to scan.
        QTest::newRow("home itself") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << QString();
        QTest::newRow("missing folder") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Gone\"\n") << QString();
    }
    void desktopFolderComesFromUserDirs()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        const QString home = QDir::homePath();
        // Schreibtisch is created for every row. The "missing folder" row then differs only in
        // naming a folder that does not exist.
        QDir().mkpath(home + QStringLiteral("/Schreibtisch"));
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(writeFile(config + QStringLiteral("/user-dirs.dirs"), line));
        const QStringList folders = desktopcollect::desktopFolders();
        if (expected.isEmpty())
            QVERIFY2(folders.isEmpty(), qPrintable(folders.join(',')));
        else
            QCOMPARE(folders, QStringList{home + expected});
    }

private:
    using LogCapture = ktr::test::LogCapture;
};

KTR_TEST_MAIN(TestDesktopCollect)
#include "tst_desktopcollect.moc"
