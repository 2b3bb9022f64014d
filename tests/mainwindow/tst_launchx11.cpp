// Items launched for real on an X display: documents go through the desktop's opener (a stand-in xdg-open
// first on PATH records what it was given), programs start directly with their arguments and folder.
#include "mainwindow/mainwindow.h"
#include "model/configstore.h"
#include "panel/icongrid.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "x11tools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtTest/QtTest>

// Each test saves a one-item layout to the app data folder, builds a MainWindow that reads it, and
// waits for a script's result file. The scripts write a .tmp file and then mv it, so the QTRY sees
// the file only once it is complete.
class TestLaunchX11 : public QObject
{
    Q_OBJECT

    QString m_dir;

    // Returns an empty string if the write fails, which initTestCase checks. Owner read, write and
    // execute let the system run the file through its #! line.
    QString writeScript(const QString& path, const QByteArray& body)
    {
        if (!ktr::test::writeFile(path, "#!/bin/sh\n" + body))
            return QString();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The window is built after the save, so index 0 is the item just written. The window is
    // destroyed when this method returns.
    void activate(const Item& item)
    {
        ConfigStore store(datadir::appDataDir());
        QVERIFY(store.saveLayout({Group{QStringLiteral("A"), {item}}}));
        MainWindow window;
        window.onItemActivated(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without an X display, every test in this class is skipped.
        if (const char* why = ktr::test::missingX11())
            QSKIP(why);
        m_dir = ktr::test::freshDir(QStringLiteral("launch"));
        QVERIFY(QDir().mkpath(m_dir + "/bin"));
        // The script prints each argument on its own line into opened.tmp, then renames it to
        // opened.
        QVERIFY(!writeScript(m_dir + "/bin/xdg-open", "printf '%s\\n' \"$@\" > \"" + m_dir.toUtf8() +
                                                          "/opened.tmp\"\nmv \"" + m_dir.toUtf8() + "/opened.tmp\" \"" +
                                                          m_dir.toUtf8() + "/opened\"\n")
                     .isEmpty());
        // The bin folder is put in front of PATH, so a lookup of xdg-open finds this script before
        // any other.
        qputenv("PATH", (m_dir + "/bin:").toUtf8() + qgetenv("PATH"));
    }

    void documentGoesThroughXdgOpen()
    {
        const QString doc = m_dir + QStringLiteral("/notes 1.txt");
        QVERIFY(ktr::test::writeFile(doc, "hello"));
        Item item;
        item.path = doc;
        item.name = QStringLiteral("notes");
        activate(item);
        QTRY_VERIFY(QFileInfo::exists(m_dir + "/opened"));
        const QString opened = QString::fromUtf8(ktr::test::readFile(m_dir + "/opened")).trimmed();
        // The opener may receive a file URL or a plain path; either way it becomes a path before
        // the comparison. The space in "notes 1.txt" shows the path arrives as one argument.
        QCOMPARE(QUrl(opened).isLocalFile() ? QUrl(opened).toLocalFile() : opened, doc);
    }

    void doubleClickOnTheGridOpensTheItem()
    {
        // Removes the previous test's result, so the QTRY below waits for this launch.
        QFile::remove(m_dir + "/opened");
        const QString doc = m_dir + QStringLiteral("/clicked.txt");
        QVERIFY(ktr::test::writeFile(doc, "hello"));
        Item item;
        item.path = doc;
        item.name = QStringLiteral("clicked");
        ConfigStore store(datadir::appDataDir());
        QVERIFY(store.saveLayout({Group{QStringLiteral("A"), {item}}}));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        IconGrid* grid = window.iconGrid();
        // A double click at the centre of cell 0 must launch the same way onItemActivated does.
        QTest::mouseDClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center());
        QTRY_VERIFY(QFileInfo::exists(m_dir + "/opened"));
        QCOMPARE(QUrl(QString::fromUtf8(ktr::test::readFile(m_dir + "/opened")).trimmed()).toLocalFile(), doc);
    }

    void programStartsWithArgumentsInItsFolder()
    {
        const QString work = ktr::test::freshDir(QStringLiteral("work"));
        // The script records its working folder (pwd), then each argument on its own line, into
        // ran.
        const QString program = writeScript(
            m_dir + "/tool.sh", "{ pwd; printf '%s\\n' \"$@\"; } > \"" + m_dir.toUtf8() + "/ran.tmp\"\nmv \"" +
                                    m_dir.toUtf8() + "/ran.tmp\" \"" + m_dir.toUtf8() + "/ran\"\n");
        Item item;
        item.path = program;
        item.name = QStringLiteral("tool");
        item.workDir = work;
        // Expected to split into three arguments: --mode, two words (the quotes group it), and
        // ;rm.
        item.args = QStringLiteral("--mode \"two words\" ;rm");
        activate(item);
        QTRY_VERIFY(QFileInfo::exists(m_dir + "/ran"));
        const QStringList lines = QString::fromUtf8(ktr::test::readFile(m_dir + "/ran")).split(QLatin1Char('\n'));
        // Compared with work's canonical path, so a symlinked temp folder still matches what pwd
        // prints.
        QCOMPARE(lines.value(0), QDir(work).canonicalPath());
        // No shell: the ";rm" is an argument like any other.
        QCOMPARE(lines.mid(1, 3), (QStringList{"--mode", "two words", ";rm"}));
    }
};

KTR_TEST_MAIN(TestLaunchX11)
#include "tst_launchx11.moc"
