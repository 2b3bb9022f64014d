/*
 * Exercises the item context menu of the main window from end to end. Each test saves a layout
 * through ConfigStore and builds a MainWindow from it. It then builds the menu for one item with
 * the item menu controller, finds an entry by its ItemMenuAction, runs it, and checks the model,
 * the saved layout, the toast, the clipboard or the calls recorded by the RecordingLauncher.
 * initTestCase creates the shared sample files and installs the recording launcher and a dead
 * file-manager bus, cleanupTestCase removes them, and init clears the recorded calls before every
 * test function. Later groups of tests cover desktop shortcuts, the edit dialog driven through a
 * hook, the background invalid-path check, group drag reordering, floating icons, search and the
 * gear menu.
 */
#include "desktopvalidate.h"
#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "mainwindow/floatingicons.h"
#include "mainwindow/invalidpathcheck.h"
#include "mainwindow/itemmenu.h"
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/searchpanel.h"
#include "mainwindow/shortcuteditdialog.h"
#include "mainwindow/targetwatch.h"
#include "mainwindow/windowsearch.h"
#include "model/configstore.h"
#include "model/shortcutfile.h"
#include "panel/floaticon.h"
#include "panel/icongrid.h"
#include "panel/titlebaractions.h"
#include "platform/filemanager.h"
#include "platform/launcher.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/toast.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QStandardPaths>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using namespace ktr::test;

namespace {

// Flattens a menu into one string per action, with "-" for a separator, so a whole menu can be
// compared as one list. A submenu contributes only its own title, not its entries.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    const QList<QAction*> actions = menu->actions();
    for (const QAction* a : actions)
        texts += a->isSeparator() ? QStringLiteral("-") : a->text();
    return texts;
}

} // namespace

// The test functions share m_files and m_launcher, but each builds its own window from a freshly
// saved layout. QtTest runs the private slots in declaration order, and some tests rely on files
// an earlier test left in m_files: desktopShortcutFailures uses editor.desktop, which
// desktopShortcutOfAShortcutCopiesIt writes.
class TestMainWindowMenu : public QObject
{
    Q_OBJECT

    QString m_files;
    QString m_program; // an executable script
    // Installed as the platform launcher in initTestCase, so opening an item records a call
    // (program, arguments, url) instead of starting a process. Tests index calls from 0, which
    // only works because init empties the list.
    RecordingLauncher m_launcher;

    // The groups reach the window only through the layout saved in the app data dir, so the save
    // must come before the MainWindow is constructed. If the save fails, the result is nullptr.
    // The hooks are set on the controller after construction and default to a value-initialised
    // Hooks.
    std::unique_ptr<MainWindow> windowWith(const QList<Group>& groups, ItemMenuController::Hooks hooks = {})
    {
        ConfigStore store(datadir::appDataDir());
        if (!store.saveLayout(groups))
            return nullptr;
        auto w = std::make_unique<MainWindow>();
        w->itemMenu()->setHooks(hooks);
        return w;
    }

    // Joins with a single '/' and no cleaning, so file("folder") and file("a.txt") are plain paths
    // below m_files.
    QString file(const QString& name) const { return m_files + QLatin1Char('/') + name; }

    // Runs the menu entry of the item at index of the current group.
    static bool choose(MainWindow& w, int itemIndex, ItemMenuAction what, int group = -1)
    {
        // build returns a menu the caller owns, or null for an index with no item; the unique_ptr
        // keeps the menu alive until run has finished.
        std::unique_ptr<QMenu> menu(w.itemMenu()->build(itemIndex));
        // group picks an entry inside the Move to group submenu by group index. The default -1 is
        // used for the top-level entries.
        QAction* action = itemmenu::findItemMenuAction(menu.get(), what, group);
        // Returning false lets callers fail through QVERIFY when the entry is absent, instead of
        // running a null action.
        if (!action)
            return false;
        w.itemMenu()->run(action);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_files = ktr::test::freshDir(QStringLiteral("files"));
        // Every sample file holds a single "x". Only their existence and suffixes matter to the
        // menu.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "icon.png", "app.desktop"})
            QVERIFY(ktr::test::writeFile(file(QString::fromLatin1(name)), "x"));
        QDir().mkpath(file(QStringLiteral("folder")));
        m_program = file(QStringLiteral("tool.sh"));
        QVERIFY(ktr::test::writeFile(m_program, "#!/bin/sh\nexit 0\n"));
        // The owner-execute bit is what makes tool.sh behave as a program: Run as administrator is
        // enabled for it, and its desktop shortcut runs it directly instead of through xdg-open.
        QFile::setPermissions(m_program, QFile::permissions(m_program) | QFile::ExeOwner);
        // Stores a pointer to the member launcher; cleanupTestCase resets it to nullptr before the
        // test object goes away.
        ktr::platform::setLauncher(&m_launcher);
        // No session bus to ask in these tests: "open location" falls back to the folder.
        ktr::platform::setFileManagerBusForTesting(QStringLiteral("no-such-connection"));
        // Installs the test icon extractor; cleanupTestCase replaces it with an empty one.
        useRedIconExtractor();
    }

    // Undoes each global setting made in initTestCase, so other test objects in the same process
    // do not see them.
    void cleanupTestCase()
    {
        ktr::platform::setLauncher(nullptr);
        ktr::platform::setFileManagerBusForTesting(QString());
        iconloader::setIconExtractorForTesting({});
    }

    void init() { m_launcher.calls.clear(); }

    // ---- building the menu ----

    void entries_data()
    {
        // A path starting with "::" is used as is; any other path is taken relative to m_files.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("customIcon");
        // open, admin, location, edit, relocate, restore icon, desktop shortcut
        QTest::addColumn<QList<bool>>("enabled");
        // Whether the Clear all invalid icons entry appears at all, unlike the seven entries
        // checked through enabled, which always appear.
        QTest::addColumn<bool>("clearEntry");
        // Only what runs can run elevated: a program or a desktop entry, not a document or a folder.
        QTest::newRow("document") << "a.txt"
                                  << "" << QList<bool>{true, false, true, true, true, false, true} << false;
        QTest::newRow("program") << "tool.sh"
                                 << "" << QList<bool>{true, true, true, true, true, false, true} << false;
        QTest::newRow("desktop entry") << "app.desktop"
                                       << "" << QList<bool>{true, true, true, true, true, false, true} << false;
        QTest::newRow("folder") << "folder"
                                << "" << QList<bool>{true, false, true, true, true, false, true} << false;
        // A "::" item is not a local file, so of the seven entries only Open stays enabled.
        QTest::newRow("shell item") << "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"
                                    << "" << QList<bool>{true, false, false, false, false, false, false} << false;
        // A missing target leaves only Relocate enabled among the seven, and adds the Clear
        // invalid entry.
        QTest::newRow("missing file") << "gone.txt"
                                      << "" << QList<bool>{false, false, false, false, true, false, false} << true;
        // The same missing target with an existing custom icon also enables Restore icon, and this
        // row expects no Clear invalid entry.
        QTest::newRow("missing, custom icon there")
            << "gone.txt"
            << "icon.png" << QList<bool>{false, false, false, false, true, true, false} << false;
    }
    // Builds a menu for a single item and checks the enabled state of seven entries in the
    // column's order. It also checks that Clear invalid appears only when expected, and that Copy
    // path, Float and Remove are enabled in every row.
    void entries()
    {
        QFETCH(QString, path);
        QFETCH(QString, customIcon);
        QFETCH(QList<bool>, enabled);
        QFETCH(bool, clearEntry);
        // Shell paths must not go through file(), which would prefix them with the folder.
        Item it = item(path.startsWith(QLatin1String("::")) ? path : file(path));
        if (!customIcon.isEmpty())
            it.customIcon = file(customIcon);
        auto w = windowWith({Group{QStringLiteral("G"), {it}}});
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
        QVERIFY(menu);
        const ItemMenuAction order[] = {
            ItemMenuAction::Open,     ItemMenuAction::RunAsAdmin,  ItemMenuAction::OpenLocation,   ItemMenuAction::Edit,
            ItemMenuAction::Relocate, ItemMenuAction::RestoreIcon, ItemMenuAction::DesktopShortcut};
        // The count 7 matches order[] and the length of every row's enabled list.
        for (int i = 0; i < 7; ++i) {
            QAction* a = itemmenu::findItemMenuAction(menu.get(), order[i]);
            QVERIFY(a);
            // The action's text is attached to the failure, which names the entry that went wrong.
            QVERIFY2(a->isEnabled() == enabled[i], qPrintable(a->text()));
        }
        QCOMPARE(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::ClearInvalid) != nullptr, clearEntry);
        QVERIFY(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::CopyPath)->isEnabled());
        QVERIFY(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Float)->isEnabled());
        QVERIFY(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Remove)->isEnabled());
    }

    void entriesInOrderWithTheGroupSubmenu()
    {
        // Group A holds a valid and a missing item, B holds the same a.txt, C is empty and D holds
        // only a missing item. Building item 0 of current group A shows the complete menu.
        auto w = windowWith({Group{QStringLiteral("A"), {item(file("a.txt")), item(file("gone.txt"))}},
                             Group{QStringLiteral("B"), {item(file("a.txt"))}}, Group{QStringLiteral("C"), {}},
                             Group{QStringLiteral("D"), {item(file("gone2.txt"))}}});
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
        QVERIFY(menu);
        // Indexes in this list: 0 to 2 are the open entries, 3 is a separator, 4 to 8 are the
        // editing entries, 9 is a separator, 10 is the group submenu, 11 is Float, 12 is a
        // separator and 13 is Remove. That makes 14 entries.
        QCOMPARE(menuTexts(menu.get()),
                 (QStringList{"打开", "以管理员身份运行", "打开所在位置", "-", "编辑...", "重新定位...", "恢复默认图标",
                              "复制完整路径", "创建桌面快捷方式", "-", "移动到分组", "悬浮", "-", "从面板移除"}));
        // Every entry except a separator must carry an icon.
        for (QAction* a : menu->actions())
            QVERIFY(a->isSeparator() || !a->icon().isNull());
        // One entry per group, in order: the current group and a group holding the same path are disabled.
        const QMenu* groups = menu->actions().at(10)->menu();
        QVERIFY(groups);
        QCOMPARE(menuTexts(groups), (QStringList{"A", "B", "C", "D"}));
        QList<bool> enabled;
        for (const QAction* a : groups->actions())
            enabled += a->isEnabled();
        // A is disabled as the current group, and B is disabled because it already holds a.txt.
        // Only C and D can receive the item.
        QCOMPARE(enabled, (QList<bool>{false, false, true, true}));

        // An invalid item counts every invalid item of every group.
        std::unique_ptr<QMenu> broken(w->itemMenu()->build(1));
        QCOMPARE(menuTexts(broken.get()).mid(14), (QStringList{"-", "清除所有失效图标 (2)"}));
        // A has two items, so index 2 and -1 yield no menu.
        QVERIFY(!w->itemMenu()->build(2));
        QVERIFY(!w->itemMenu()->build(-1));
    }

    // The submenu names the groups as the sidebar does: in English a stored "常用" is "Favorites".
    void groupSubmenuShowsDisplayedNames()
    {
        // The layout stores the group name in Chinese. Only the submenu's display of it is
        // expected to change with the language.
        auto w =
            windowWith({Group{QString::fromUtf8("常用"), {item(file("a.txt"))}}, Group{QStringLiteral("Mine"), {}}});
        // Language 1 shows English names. The scope guard switches back to 0 even when a QVERIFY
        // returns early.
        Lang::setLanguage(1);
        const auto chinese = qScopeGuard([] { Lang::setLanguage(0); });
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
        QVERIFY(menu);
        const QMenu* groups = menu->actions().at(10)->menu();
        QVERIFY(groups);
        QCOMPARE(menuTexts(groups), (QStringList{"Favorites", "Mine"}));
        // Moving goes by group index, not by displayed name: index 1 ("Mine") receives a.txt.
        QVERIFY(choose(*w, 0, ItemMenuAction::MoveToGroup, 1));
        QCOMPARE(w->model().groups()[1].items.size(), 1);
    }

    // ---- the actions ----

    // Run as administrator goes through pkexec; without one on PATH nothing starts and a toast says why.
    void openAndRunAsAdministrator_data()
    {
        QTest::addColumn<bool>("pkexec");
        QTest::newRow("pkexec installed") << true;
        QTest::newRow("no pkexec") << false;
    }
    void openAndRunAsAdministrator()
    {
        QFETCH(bool, pkexec);
        // freshDir gives an empty folder on each row. With PATH set to that folder alone, pkexec
        // can be found only when the row has written the script there.
        const QString bin = ktr::test::freshDir(QStringLiteral("bin"));
        if (pkexec) {
            QVERIFY(ktr::test::writeFile(bin + "/pkexec", "#!/bin/sh\nexit 0\n"));
            QFile::setPermissions(bin + "/pkexec", QFile::permissions(bin + "/pkexec") | QFile::ExeOwner);
        }
        // The old PATH is saved first, and the guard restores it on every return, including the
        // early return in the no-pkexec branch.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        Item it = item(m_program);
        // The quoted part stays one argument: Open passes "--x" and "y z", as calls[0] shows.
        it.args = QStringLiteral("--x \"y z\"");
        it.workDir = m_files;
        auto w = windowWith({Group{QStringLiteral("G"), {it}}});
        // Open runs first in both rows, so calls[0] is always the plain launch and a second call
        // can only come from the elevated run.
        QVERIFY(choose(*w, 0, ItemMenuAction::Open));
        QVERIFY(choose(*w, 0, ItemMenuAction::RunAsAdmin));
        QCOMPARE(m_launcher.calls[0].arguments, (QStringList{"--x", "y z"}));
        // Without pkexec only Open was recorded, and the toast explains why nothing elevated
        // started.
        if (!pkexec) {
            QCOMPARE(m_launcher.calls.size(), 1);
            QCOMPARE(toastText(*w), QStringLiteral("未找到 pkexec，无法以管理员身份运行（请安装 polkit）"));
            return;
        }
        QCOMPARE(m_launcher.calls.size(), 2);
        QVERIFY(toastText(*w).isEmpty());
        // Elevated alone: without the item's arguments.
        QCOMPARE(QFileInfo(m_launcher.calls[1].program).fileName(), QStringLiteral("pkexec"));
        // pkexec receives only the program path; the item's arguments are not passed on to it.
        QCOMPARE(m_launcher.calls[1].arguments, QStringList{m_program});
    }

    // initTestCase set the file manager bus to a connection that does not exist, so the launcher
    // opens the containing folder as a URL.
    void openLocationWithoutAFileManagerOpensTheFolder()
    {
        auto w = windowWith({Group{QStringLiteral("G"), {item(file("a.txt"))}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::OpenLocation));
        QCOMPARE(m_launcher.calls.size(), 1);
        // The URL is the folder holding a.txt, which is m_files itself.
        QCOMPARE(m_launcher.calls[0].url, QUrl::fromLocalFile(m_files));
    }

    void copyPath_data()
    {
        QTest::addColumn<QString>("path");
        // A shell path is copied exactly as stored, without being resolved.
        QTest::newRow("shell item, as stored") << "::{645FF040-5081-101B-9F08-00AA002F954E}";
        QTest::newRow("file") << "/tmp/x y/a.txt";
    }
    void copyPath()
    {
        QFETCH(QString, path);
        auto w = windowWith({Group{QStringLiteral("G"), {item(path)}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::CopyPath));
        // The file path with a space is copied unquoted, exactly equal to the stored path.
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
    }

    void relocate()
    {
        // B.TXT and b.txt are separate files on a case-sensitive file system, yet the relocate is
        // refused as a duplicate, so the path comparison ignores case.
        QString answer = file("B.TXT"); // only the case differs from the other item's path
        QStringList captions;
        ktr::dialogs::Seams seams;
        // Stands in for the file dialog. It records caption|filter for each call and returns
        // whatever answer holds at that moment.
        seams.openFile = [&](QWidget*, const QString& caption, const QString&, const QString& filter) {
            captions += caption + QLatin1Char('|') + filter;
            return answer;
        };
        // The seams stay active only while chooser is in scope.
        const ktr::dialogs::ScopedSeams chooser(seams);
        QVERIFY(ktr::test::writeFile(answer, "x"));
        auto w = windowWith({Group{QStringLiteral("G"), {item(file("gone.txt")), item(file("b.txt"))}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::Relocate));
        // The refused relocate leaves the item's path as it was.
        QCOMPARE(toastText(*w), QStringLiteral("该路径已在当前分组中"));
        QCOMPARE(w->model().groups()[0].items[0].path, file("gone.txt"));
        // Exactly one dialog so far, with the caption and the all-files filter.
        QCOMPARE(captions, QStringList{"选择新的文件位置|所有文件 (*)"});

        // c.txt is not in the group, so this relocate is accepted and saved.
        answer = file("c.txt");
        QVERIFY(choose(*w, 0, ItemMenuAction::Relocate));
        QCOMPARE(toastText(*w), QStringLiteral("已重新定位"));
        QCOMPARE(w->model().groups()[0].items[0].path, answer);
        QCOMPARE(savedGroups(), w->model().groups());
        // Relocating triggers another invalid-path check. The test waits until it finishes with
        // nothing invalid, because c.txt exists.
        QTRY_VERIFY(!w->invalidPathCheck()->running() && w->invalidPathCheck()->paths().isEmpty());

        // An empty answer is the dialog's cancel: the item keeps c.txt and nothing is saved.
        answer.clear(); // cancelled
        QVERIFY(choose(*w, 0, ItemMenuAction::Relocate));
        QCOMPARE(w->model().groups()[0].items[0].path, file("c.txt"));
    }

    // Clears the item's custom icon, saves the layout and confirms with a toast.
    void restoreIcon()
    {
        Item it = item(file("a.txt"));
        it.customIcon = file("icon.png");
        auto w = windowWith({Group{QStringLiteral("G"), {it}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::RestoreIcon));
        QVERIFY(w->model().groups()[0].items[0].customIcon.isEmpty());
        QCOMPARE(savedGroups(), w->model().groups());
        QCOMPARE(toastText(*w), QStringLiteral("已恢复默认图标"));
    }

    void moveAndRemove()
    {
        // A holds a.txt and b.txt, and B is empty.
        auto w = windowWith(
            {Group{QStringLiteral("A"), {item(file("a.txt")), item(file("b.txt"))}}, Group{QStringLiteral("B"), {}}});
        // After the move, A keeps only b.txt at index 0, so the following Remove acts on b.txt.
        QVERIFY(choose(*w, 0, ItemMenuAction::MoveToGroup, 1));
        QCOMPARE(w->model().groups()[1].items, (QList<Item>{item(file("a.txt"))}));
        QVERIFY(choose(*w, 0, ItemMenuAction::Remove));
        QVERIFY(w->model().groups()[0].items.isEmpty());
        QCOMPARE(savedGroups(), w->model().groups());
        // Neither a move nor a remove shows a toast.
        QVERIFY(toastText(*w).isEmpty());
    }

    // A menu acts on the item it was built for. If the model changed after build, running its
    // entry does nothing instead of hitting whichever item now sits at that index.
    void modelChangedWhileTheMenuWasOpen()
    {
        auto w = windowWith(
            {Group{QStringLiteral("A"), {item(file("a.txt")), item(file("b.txt"))}}, Group{QStringLiteral("B"), {}}});
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(0));
        // Reordering between build and run shifts which item sits at index 0.
        w->onItemReordered(0, 2); // b is now where a was
        w->itemMenu()->run(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Remove));
        // Both items remain, so the stale Remove did not take b.txt.
        QCOMPARE(w->model().groups()[0].items.size(), 2);

        menu.reset(w->itemMenu()->build(0));
        // Switching the current group after build also leaves A's two items alone.
        w->onGroupSelected(1);
        w->itemMenu()->run(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Remove));
        QCOMPARE(w->model().groups()[0].items.size(), 2);
    }

    void clearInvalidItems()
    {
        // A hidden item is not shown: it is neither counted nor removed.
        Item hidden = item(file("x4"));
        hidden.hidden = true;
        // x1, x2, x3 and x4 do not exist; a.txt and b.txt do.
        auto w = windowWith({Group{QStringLiteral("A"), {item(file("x1")), item(file("a.txt")), item(file("x2"))}},
                             Group{QStringLiteral("B"), {item(file("x3")), hidden, item(file("b.txt"))}}});
        // Item 1 of A is the existing a.txt, and a valid item's menu has no Clear entry.
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(1));
        QVERIFY(!itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::ClearInvalid));
        menu.reset(w->itemMenu()->build(0));
        QAction* clear = itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::ClearInvalid);
        QVERIFY(clear);
        // The count is 3: x1 and x2 in A and x3 in B. The hidden x4 is missed out.
        QCOMPARE(clear->text(), QStringLiteral("清除所有失效图标 (3)"));
        w->itemMenu()->run(clear);
        QCOMPARE(w->model().groups()[0].items, QList<Item>{item(file("a.txt"))});
        // The hidden item stays where it was, ahead of b.txt.
        QCOMPARE(w->model().groups()[1].items, (QList<Item>{hidden, item(file("b.txt"))}));
        QCOMPARE(savedGroups(), w->model().groups());
        QCOMPARE(toastText(*w), QStringLiteral("已清除 3 个失效图标"));
    }

    // ---- desktop shortcut ----

    void desktopShortcut_data()
    {
        // A file name inside m_files, created if missing.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("exec"); // the arguments of the new entry's Exec line
        QTest::addColumn<QString>("icon");     // by the freedesktop icon naming standard's names
        // The opener by name: where xdg-open lives now is not where it lives when the entry is opened.
        QTest::newRow("document") << "my \"doc\" file.txt" << QStringList{"xdg-open", "@"} << "text-x-generic";
        QTest::newRow("picture") << "photo.png" << QStringList{"xdg-open", "@"} << "image-x-generic";
        QTest::newRow("folder") << "folder" << QStringList{"xdg-open", "@"} << "folder";
        // An executable is its own Exec, with no opener in front.
        QTest::newRow("program") << "tool.sh" << QStringList{"@"} << "application-x-executable";
    }
    // Two names are already taken, so the new entry must get " (3)" and leave the existing files
    // untouched. It is then read back with readShortcut and compared with the row's command line
    // and icon name.
    void desktopShortcut()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, exec);
        QFETCH(QString, icon);
        const QString path = file(target);
        if (!QFileInfo::exists(path))
            QVERIFY(ktr::test::writeFile(path, "x"));
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Emptying the desktop first keeps entries from earlier rows from shifting the number.
        QDir(desktop).removeRecursively();
        // completeBaseName drops only the last suffix: "photo.png" gives "photo".
        const QString base = QFileInfo(path).completeBaseName();
        QVERIFY(ktr::test::writeFile(desktop + "/" + base + ".desktop", "taken"));
        QVERIFY(ktr::test::writeFile(desktop + "/" + base + " (2).desktop", "taken"));

        auto w = windowWith({Group{QStringLiteral("G"), {item(path)}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::DesktopShortcut));
        QCOMPARE(toastText(*w), QStringLiteral("已在桌面创建快捷方式"));
        const QString created = desktop + "/" + base + " (3).desktop";
        QVERIFY(QFileInfo(created).isExecutable());
        const QByteArray text = ktr::test::readFile(created);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains(("\nName=" + base + " (3)\n").toUtf8()));
        ShortcutInfo info;
        QVERIFY(shortcutfile::readShortcut(created, &info));
        // Rebuilds the command line from the target and the split arguments. Replacing the target
        // path with "@" lets every row compare against a fixed list.
        QStringList argv = QStringList{info.target} + QProcess::splitCommand(info.arguments);
        for (QString& a : argv)
            if (a == path)
                a = QStringLiteral("@");
        QCOMPARE(argv, exec);
        QCOMPARE(info.iconPath, icon);
        // The working directory is the target's containing folder; for the folder row that is
        // m_files too.
        QCOMPARE(info.workingDir, m_files);
        // An empty string means desktopEntryProblems reported nothing for the created entry.
        QCOMPARE(ktr::test::desktopEntryProblems(created), QString());
        // The "taken" file still holds what the test wrote, so no existing entry was overwritten.
        QCOMPARE(ktr::test::readFile(desktop + "/" + base + ".desktop"), QByteArray("taken"));
    }

    void desktopShortcutOfAShortcutCopiesIt()
    {
        // For a target that is itself a desktop entry, the file is copied byte for byte instead of
        // a new entry being written.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Editor\nExec=gedit %U\n";
        const QString path = file("editor.desktop");
        QVERIFY(ktr::test::writeFile(path, entry));
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir(desktop).removeRecursively();
        auto w = windowWith({Group{QStringLiteral("G"), {item(path)}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::DesktopShortcut));
        QCOMPARE(ktr::test::readFile(desktop + "/editor.desktop"), entry);
        // A second copy finds editor.desktop taken and goes to "editor (2).desktop".
        QVERIFY(choose(*w, 0, ItemMenuAction::DesktopShortcut));
        QCOMPARE(ktr::test::readFile(desktop + "/editor (2).desktop"), entry);
    }

    // A folder whose path ends without a name (the root, or a folder written with its trailing slash) made
    // ".desktop": an entry the desktop hides, named after the opener. It takes the folder's own name, and the
    // root the name the panel gives the local disk.
    void desktopShortcutOfAPathWithoutName_data()
    {
        QTest::addColumn<QString>("target"); // "@" stands for the test's files folder
        QTest::addColumn<QString>("name");
        // The root has no file name, so the local-disk name is expected.
        QTest::newRow("root") << "/"
                              << "本地磁盘";
        QTest::newRow("trailing slash") << "@/folder/"
                                        << "folder";
        // Any number of trailing slashes still yields the folder's own name.
        QTest::newRow("two trailing slashes") << "@/folder//"
                                              << "folder";
    }
    void desktopShortcutOfAPathWithoutName()
    {
        QFETCH(QString, target);
        QFETCH(QString, name);
        // Replaces "@" with the shared files folder.
        target.replace(QStringLiteral("@"), m_files);
        // mkpath succeeds for "/" because it already exists.
        QVERIFY(QDir().mkpath(target));
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir(desktop).removeRecursively();

        auto w = windowWith({Group{QStringLiteral("G"), {item(target)}}});
        QVERIFY(choose(*w, 0, ItemMenuAction::DesktopShortcut));
        QCOMPARE(toastText(*w), QStringLiteral("已在桌面创建快捷方式"));
        // Hidden files are listed too, so an entry named only ".desktop" would show up here.
        // Exactly one file must exist.
        QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList{name + ".desktop"});
        const QString created = desktop + "/" + name + ".desktop";
        QVERIFY(ktr::test::readFile(created).contains(("\nName=" + name + "\n").toUtf8()));
        ShortcutInfo info;
        QVERIFY(shortcutfile::readShortcut(created, &info));
        // The opened path is cleaned: "@/folder//" becomes m_files + "/folder", and "/" stays "/".
        QCOMPARE(QStringList{info.target} + QProcess::splitCommand(info.arguments),
                 (QStringList{QStringLiteral("xdg-open"), QDir::cleanPath(target)}));
        QCOMPARE(info.iconPath, QStringLiteral("folder"));
        QCOMPARE(ktr::test::desktopEntryProblems(created), QString());
    }

    void desktopShortcutFailures()
    {
        // A regular file where the desktop folder should be: nothing can be written below it.
        const QString blocker = ktr::test::testRoot() + "/blocker";
        QVERIFY(ktr::test::writeFile(blocker, "file"));
        QString error;
        // a.txt gets a newly written entry, so the failure is reported with the write error.
        QVERIFY(!itemmenu::createDesktopShortcut(file("a.txt"), blocker + "/Desktop", nullptr, &error));
        QCOMPARE(error, QStringLiteral("快捷方式写入失败（目标可能被占用）"));
        // A .desktop source is copied instead, so the same blocked folder yields the copy error.
        QVERIFY(!itemmenu::createDesktopShortcut(file("editor.desktop"), blocker + "/Desktop", nullptr, &error));
        QCOMPARE(error, QStringLiteral("复制快捷方式失败（桌面可能已有同名文件）"));
    }

    // ---- edit ----

    void editPlainItem_data()
    {
        // What the hook types into the dialog. An empty target leaves the target edit alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("args");
        // Whether the edit is saved, shown by the toast and the layout file.
        QTest::addColumn<bool>("saved");
        // The same name and arguments as stored: nothing is saved, no toast appears, and the
        // layout file keeps its bytes.
        QTest::newRow("nothing changed") << "a"
                                         << ""
                                         << "-v" << false;
        // The name is trimmed when saved.
        QTest::newRow("name only") << "  New name "
                                   << ""
                                   << "-v" << true;
        // Arguments are stored exactly as typed, spaces included.
        QTest::newRow("arguments, untrimmed") << "a"
                                              << ""
                                              << " -q " << true;
        // The target is trimmed: the edit holds " " + path + " " and the item gets the bare path.
        QTest::newRow("target") << "a"
                                << " c.txt "
                                << "-v" << true;
    }
    void editPlainItem()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QString, args);
        QFETCH(bool, saved);
        Item it = item(file("a.txt"), QStringLiteral("a"));
        it.args = QStringLiteral("-v");
        ItemMenuController::Hooks hooks;
        // Replaces the dialog's exec. It fills the line edits found by object name and returns
        // Accepted without showing anything.
        hooks.runEditDialog = [&](ShortcutEditDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(name);
            if (!target.isEmpty())
                d.findChild<QLineEdit*>(QStringLiteral("targetEdit"))->setText(" " + file(target.trimmed()) + " ");
            d.findChild<QLineEdit*>(QStringLiteral("argumentsEdit"))->setText(args);
            return int(QDialog::Accepted);
        };
        auto w = windowWith({Group{QStringLiteral("G"), {it}}}, hooks);
        // The raw layout bytes before the edit, compared in the unsaved case.
        const QByteArray before = ktr::test::readFile(layoutFile());
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        const Item& now = w->model().groups()[0].items[0];
        QCOMPARE(now.name, name.trimmed());
        QCOMPARE(now.args, args);
        QCOMPARE(now.path, target.isEmpty() ? file("a.txt") : file(target.trimmed()));
        QCOMPARE(toastText(*w), saved ? QStringLiteral("已保存更改") : QString());
        if (saved)
            QCOMPARE(savedGroups(), w->model().groups());
        else
            QCOMPARE(ktr::test::readFile(layoutFile()), before);
    }

    void editCancelledChangesNothing()
    {
        ItemMenuController::Hooks hooks;
        // The name is changed, but the dialog is rejected, so the change must not reach the model.
        hooks.runEditDialog = [](ShortcutEditDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("other"));
            return int(QDialog::Rejected);
        };
        auto w = windowWith({Group{QStringLiteral("G"), {item(file("a.txt"), QStringLiteral("a"))}}}, hooks);
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        QCOMPARE(w->model().groups()[0].items[0].name, QStringLiteral("a"));
    }

    void editShortcutRewritesTheFileKeepingTheRest()
    {
        const QString path = file("viewer.desktop");
        // The entry carries a localised name, a field code in Exec and a custom key, and all three
        // must survive the rewrite.
        QVERIFY(ktr::test::writeFile(path, "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n"
                                           "Exec=/usr/bin/viewer --old %f\nX-Custom=keep\n"));
        Item it = item(path, QStringLiteral("Viewer"));
        // The item's custom icon is moved into the shortcut file by the edit, so the item's own
        // field is cleared.
        it.customIcon = file("icon.png");
        ItemMenuController::Hooks hooks;
        hooks.runEditDialog = [](ShortcutEditDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("argumentsEdit"))->setText(QStringLiteral("--new"));
            return int(QDialog::Accepted);
        };
        auto w = windowWith({Group{QStringLiteral("G"), {it}}}, hooks);
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        const QByteArray text = ktr::test::readFile(path);
        // Only the arguments between the program and the %f field code are replaced.
        QVERIFY(text.contains("\nExec=/usr/bin/viewer --new %f\n")); // the field code stays
        QVERIFY(text.contains("\nName[de]=Betrachter\n"));
        QVERIFY(text.contains("\nX-Custom=keep\n"));
        // The icon now lives in the shortcut file.
        QVERIFY(w->model().groups()[0].items[0].customIcon.isEmpty());
        QCOMPARE(toastText(*w), QStringLiteral("已保存更改"));
    }

    void editShortcutThatCantBeWrittenSavesOnlyTheName()
    {
        // A folder named like a shortcut file: it exists, but no entry can be read from or written to it.
        const QString path = file("broken.desktop");
        // A folder named broken.desktop exists on disk but can be neither read nor written as an
        // entry.
        QVERIFY(QDir().mkpath(path));
        ItemMenuController::Hooks hooks;
        hooks.runEditDialog = [](ShortcutEditDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Renamed"));
            d.findChild<QLineEdit*>(QStringLiteral("targetEdit"))->setText(QStringLiteral("/usr/bin/true"));
            return int(QDialog::Accepted);
        };
        auto w = windowWith({Group{QStringLiteral("G"), {item(path, QStringLiteral("Old"))}}}, hooks);
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        // The shortcut write fails with a toast, yet the new name is still kept and saved.
        QCOMPARE(toastText(*w), QStringLiteral("快捷方式写入失败（目标可能被占用）"));
        QCOMPARE(w->model().groups()[0].items[0].name, QStringLiteral("Renamed"));
        // The target typed in the dialog is not applied, because it would have lived in the
        // unwritable file.
        QCOMPARE(w->model().groups()[0].items[0].path, path);
        QCOMPARE(savedGroups(), w->model().groups());
    }

    // After an edit the icon cache forgets the item's path: its icon, and that of every other item with the
    // same path, is asked for again instead of staying blank until the next start.
    void editAsksForTheIconAgain_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("restoreIcon"); // "还原图标" in the dialog, else a new name
        QTest::newRow("name") << "a.txt" << false;
        QTest::newRow("restored icon") << "a.txt" << true;
        QTest::newRow("shortcut, restored icon") << "player.desktop" << true;
    }
    void editAsksForTheIconAgain()
    {
        QFETCH(QString, file);
        QFETCH(bool, restoreIcon);
        // this->file is needed because the fetched QString named file hides the member function.
        const QString path = this->file(file);
        if (file.endsWith(QLatin1String(".desktop")))
            QVERIFY(ktr::test::writeFile(path, "[Desktop Entry]\nType=Application\nName=P\nExec=/bin/true\nIcon=x\n"));
        Item it = item(path, QStringLiteral("a"));
        // Only the restore rows need a custom icon for the button to clear.
        it.customIcon = restoreIcon ? this->file("icon.png") : QString();
        ItemMenuController::Hooks hooks;
        hooks.runEditDialog = [&](ShortcutEditDialog& d) {
            if (restoreIcon)
                d.findChild<QPushButton*>(QStringLiteral("restoreIconButton"))->click();
            else
                d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("renamed"));
            return int(QDialog::Accepted);
        };
        // Group B holds the same path without a custom icon, so both items share the cached entry
        // for that path.
        auto w = windowWith({Group{QStringLiteral("A"), {it}}, Group{QStringLiteral("B"), {item(path)}}}, hooks);
        // The cache may not exist before the first icon load, so its absence counts as not cached.
        const auto cached = [&] { return iconcache::iconCache() && !iconcache::iconCache()->value(path).isNull(); };
        // Waits for the first load before editing, and again after it, for the path to be loaded
        // anew.
        QTRY_VERIFY(cached());
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        QCOMPARE(toastText(*w), QStringLiteral("已保存更改"));
        QTRY_VERIFY(cached());
        // In the restore rows the custom icon must be gone after the edit.
        QVERIFY(w->model().groups()[0].items[0].customIcon.isEmpty() || !restoreIcon);
    }

    // ---- invalid items ----

    void invalidPathsAreCheckedOnAWorker()
    {
        // "::{x}" is a shell item and the empty path is no file. Neither is reported: only
        // late.txt counts as invalid.
        auto w = windowWith({Group{QStringLiteral("A"), {item(file("a.txt")), item(file("late.txt"))}},
                             Group{QStringLiteral("B"), {item("::{x}"), item(QString())}}});
        QTRY_COMPARE(w->invalidPathCheck()->paths(), QSet<QString>{file("late.txt")});
        // Creating late.txt in the watched folder starts a new check, which then reports nothing.
        QVERIFY(ktr::test::writeFile(file("late.txt"), "x")); // the watched folder changes: a new check
        QTRY_VERIFY(w->invalidPathCheck()->paths().isEmpty());
        // Removes late.txt so that later tests meet the folder as it was.
        QFile::remove(file("late.txt"));
    }

    // At a start the check runs before the first frame, so its marks are in it; the folders' watch is set up
    // after that frame with a second check, so a target that went in between is marked too, and changes after
    // it are seen through the watch.
    void theStartsWatchFollowsTheFirstFrame_data()
    {
        QTest::addColumn<bool>("goneBeforeTheFrame");
        QTest::newRow("target kept") << false;
        QTest::newRow("target removed before the frame") << true;
    }

    void theStartsWatchFollowsTheFirstFrame()
    {
        QFETCH(bool, goneBeforeTheFrame);
        const QString kept = file("kept.txt");
        const QString never = file("never.txt");
        QVERIFY(ktr::test::writeFile(kept, "x"));
        // The guard removes kept.txt even if a check returns early.
        const auto cleanup = qScopeGuard([kept] { QFile::remove(kept); });
        auto w = windowWith({Group{QStringLiteral("A"), {item(kept), item(never)}}});
        QVERIFY(w);
        InvalidPathCheck* check = w->invalidPathCheck();
        // The check from construction has finished before the window is shown, and no folder is
        // watched yet.
        QTRY_VERIFY(!check->running());
        QCOMPARE(check->paths(), QSet<QString>{never});
        QVERIFY(check->targetWatch()->watchedFolders().isEmpty());
        // Removed before show: no watch exists to see it, so only the check that follows the frame
        // can mark it.
        if (goneBeforeTheFrame)
            QVERIFY(QFile::remove(kept));

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The single watched folder is m_files, the parent of both targets.
        QTRY_COMPARE(check->targetWatch()->watchedFolders(), QStringList{m_files});
        const QSet<QString> afterTheFrame = goneBeforeTheFrame ? QSet<QString>{never, kept} : QSet<QString>{never};
        QTRY_COMPARE(check->paths(), afterTheFrame);
        // The watch follows the folder from here on.
        if (goneBeforeTheFrame)
            QVERIFY(ktr::test::writeFile(kept, "x"));
        else
            QVERIFY(QFile::remove(kept));
        const QSet<QString> afterTheChange = goneBeforeTheFrame ? QSet<QString>{never} : QSet<QString>{never, kept};
        QTRY_COMPARE(check->paths(), afterTheChange);
    }

    void aSlowCheckNeitherBlocksNorPilesUp()
    {
        // Starts with no permits, so each run of the replaced check blocks in acquire until the
        // test releases one.
        QSemaphore gate;
        std::atomic<int> runs{0};
        const auto unblock = qScopeGuard([&gate] { gate.release(10); }); // never leave a worker stuck
        auto w = windowWith({Group{QStringLiteral("A"), {item(file("gone.txt"))}}});
        // Replaces the check function with one that counts its runs and waits at the gate before
        // computing the invalid paths as usual.
        w->invalidPathCheck()->setCheck([&](const QList<Group>& groups) {
            ++runs;
            gate.acquire(); // an unreachable mount
            return itemmenu::invalidItemPaths(groups);
        });
        // Waiting here lets the construction's check end before the hooked function counts
        // anything, so runs starts from 0.
        QTRY_VERIFY(!w->invalidPathCheck()->running()); // the construction's check, before the hook was set
        // Folder changes of the targets ask for the checks.
        QTimer* timer = w->invalidPathCheck()->targetWatch()->settleTimer();
        // Fires the settle timer's timeout at once instead of waiting for folder changes to
        // settle.
        QMetaObject::invokeMethod(timer, "timeout");
        QTRY_COMPARE(runs.load(), 1);
        // Three more requests arrive while the first run is blocked.
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(timer, "timeout");
        QVERIFY(w->invalidPathCheck()->running());
        // They start no run of their own while one is still running.
        QCOMPARE(runs.load(), 1);
        gate.release();
        // After the first run ends, the requests made meanwhile cause a single further run, which
        // blocks again at the gate.
        QTRY_COMPARE(runs.load(), 2); // the asked-for checks run once, after it
        gate.release();
        QTRY_VERIFY(!w->invalidPathCheck()->running());
        // With both runs done, the result is the missing gone.txt.
        QTRY_COMPARE(w->invalidPathCheck()->paths(), QSet<QString>{file("gone.txt")});
    }

    // ---- live group reordering ----

    void groupDragDisplace_data()
    {
        // current is the group selected before the drag, from and to are the drag indexes, order
        // is the resulting names, and currentAfter is the new index of the same group.
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("currentAfter");
        // Moving A from 0 to 3 gives BCDA, so C moves from index 2 to index 1.
        QTest::newRow("C current, A to the end") << 2 << 0 << 3 << "BCDA" << 1;
        QTest::newRow("A current and dragged") << 0 << 0 << 2 << "BCAD" << 2;
        QTest::newRow("D dragged to the front past C") << 2 << 3 << 0 << "DABC" << 3;
        QTest::newRow("behind the current") << 0 << 2 << 3 << "ABDC" << 0;
        // Equal, out-of-range or negative indexes leave the order and the current group unchanged.
        QTest::newRow("from = to") << 1 << 2 << 2 << "ABCD" << 1;
        QTest::newRow("to out of range") << 1 << 0 << 4 << "ABCD" << 1;
        QTest::newRow("negative") << 1 << -1 << 2 << "ABCD" << 1;
    }
    void groupDragDisplace()
    {
        QFETCH(int, current);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        QFETCH(int, currentAfter);
        QList<Group> groups;
        for (const char* n : {"A", "B", "C", "D"})
            groups.append(Group{QString::fromLatin1(n), {}});
        auto w = windowWith(groups);
        w->onGroupSelected(current);
        const QByteArray saved = ktr::test::readFile(layoutFile());
        w->onGroupDragDisplace(from, to);
        QString now;
        for (const Group& g : w->model().groups())
            now += g.name;
        QCOMPARE(now, order);
        QCOMPARE(w->model().currentIndex(), currentAfter);
        // The current group is the same one by name as before the drag: "ABCD"[current].
        QCOMPARE(w->model().groups()[w->model().currentIndex()].name, QString(QChar::fromLatin1("ABCD"[current])));
        // Saved when the drag ends, not on every step.
        QCOMPARE(ktr::test::readFile(layoutFile()), saved);
    }

    // ---- floating icons ----

    void clampIntoArea_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QPoint>("expected");
        // The icon is 74x74 inside a 1920x1040 area.
        const QRect area(0, 0, 1920, 1040);
        QTest::newRow("inside") << QPoint(100, 100) << QPoint(100, 100);
        // 1900 + 74 goes past 1920, so x becomes 1920 - 74 = 1846.
        QTest::newRow("past the right edge") << QPoint(1900, 500) << QPoint(1920 - 74, 500);
        // 1039 + 74 goes past 1040, so y becomes 1040 - 74 = 966.
        QTest::newRow("below the bottom") << QPoint(10, 1039) << QPoint(10, 1040 - 74);
        QTest::newRow("left and above") << QPoint(-50, -3) << QPoint(0, 0);
        // 1846 + 74 = 1920 and 966 + 74 = 1040 touch the edges exactly and are kept.
        QTest::newRow("exactly fitting") << QPoint(1846, 966) << QPoint(1846, 966);
    }
    void clampIntoArea()
    {
        QFETCH(QPoint, position);
        QFETCH(QPoint, expected);
        QCOMPARE(itemmenu::clampIntoArea(position, QSize(74, 74), QRect(0, 0, 1920, 1040)), expected);
    }

    void floatingIcons()
    {
        Item it = item(m_program);
        auto w = windowWith({Group{QStringLiteral("G"), {it}}});
        // The Float entry and floatItem(0) each create an icon, so the same item floats twice.
        QVERIFY(choose(*w, 0, ItemMenuAction::Float));
        w->itemMenu()->floatItem(0);
        QCOMPARE(w->itemMenu()->floats()->icons().size(), 2);
        QPointer<FloatIcon> first = w->itemMenu()->floats()->icons()[0];
        QPointer<FloatIcon> second = w->itemMenu()->floats()->icons()[1];
        // Each icon is its own visible top-level window, with no parent.
        QVERIFY(first != second && first->isVisible() && !first->parent());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Placed inside the primary screen's available area.
        QVERIFY(area.contains(first->frameGeometry()));
        // Floating changes nothing in the model.
        QCOMPARE(w->model().groups()[0].items, QList<Item>{it});

        // What a floating icon opens was copied when it was made.
        Item edited = it;
        edited.path = file("a.txt");
        QVERIFY(ktr::test::writeFile(datadir::appDataDir() + "/ignored", ""));
        ItemMenuController::Hooks hooks;
        // The edit points the item at a.txt. The floating icons must keep opening the program they
        // were made from.
        hooks.runEditDialog = [this](ShortcutEditDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("targetEdit"))->setText(file("a.txt"));
            return int(QDialog::Accepted);
        };
        w->itemMenu()->setHooks(hooks);
        QVERIFY(choose(*w, 0, ItemMenuAction::Edit));
        QCOMPARE(w->model().groups()[0].items[0].path, file("a.txt"));
        // The first icon still launches m_program after the edit.
        emit first->openRequested();
        QCOMPARE(m_launcher.calls.size(), 1);
        QCOMPARE(m_launcher.calls[0].program, m_program);

        // Only the requesting icon leaves the list. The object itself is gone only later, which is
        // why the QPointer is polled with QTRY.
        emit first->removeRequested();
        QCOMPARE(w->itemMenu()->floats()->icons(), QList<FloatIcon*>{second.data()});
        QTRY_VERIFY(!first);
        QVERIFY(second);

        // A fresh icon is added, and removeAll clears every icon, the fresh one included.
        w->itemMenu()->floatItem(0);
        emit second->removeAllRequested();
        QVERIFY(w->itemMenu()->floats()->icons().isEmpty());
        QTRY_VERIFY(!second);
    }

    // A floating icon opens as the grid does: made in double-click mode it waits for a double click, and a
    // switch of the mode reaches the icons already floating.
    void floatingIconsFollowTheOpenMode()
    {
        auto w = windowWith({Group{QStringLiteral("G"), {item(m_program)}}});
        // The setting is changed directly on the window before floating; the icon takes the mode
        // when it is created.
        w->settings().singleClickOpen = false;
        w->itemMenu()->floatItem(0);
        QPointer<FloatIcon> icon = w->itemMenu()->floats()->icons().value(0);
        QVERIFY(icon && !icon->singleClickOpen());
        AppSettings single = w->settings();
        single.singleClickOpen = true;
        // Applying appearance pushes the new mode to icons that are already floating.
        w->appearance()->applyAppearance(single);
        QVERIFY(icon->singleClickOpen());
    }

    void floatingIconsGoWithTheWindow()
    {
        auto w = windowWith({Group{QStringLiteral("G"), {item(file("a.txt"))}}});
        w->itemMenu()->floatItem(0);
        QPointer<FloatIcon> icon = w->itemMenu()->floats()->icons().value(0);
        QVERIFY(icon);
        // Destroying the window removes its floating icons at once: the check is a plain QVERIFY,
        // not a QTRY.
        w.reset();
        QVERIFY(!icon);
    }

    // ---- search ----

    void searchOpensWithCtrlFAndLaunchesInTheItemsGroup()
    {
        auto w = windowWith({Group{QStringLiteral("A"), {item(file("a.txt"), QStringLiteral("Alpha"))}},
                             Group{QStringLiteral("B"), {item(m_program, QStringLiteral("Notepad"))}}});
        // A fixed size makes the panel's place computable: x = (680 - 460) / 2 = 110 and y = 64,
        // at 460x320.
        w->resize(680, 496);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->search()->panel()); // built by the first Ctrl+F
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
        SearchPanel* panel = w->search()->panel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->geometry(), QRect((680 - 460) / 2, 64, 460, 320));
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // " NO" with a leading space matches only Notepad, so a leading space does not prevent a
        // match.
        QTest::keyClicks(panel->edit(), QStringLiteral(" NO"));
        QTRY_COMPARE(panel->resultCount(), 1);
        panel->list()->setFocus();
        // Typed while the list has focus, the query becomes " NOTE " and restarts the debounce.
        QTest::keyClicks(panel->edit(), QStringLiteral("TE "));
        QVERIFY(panel->debounceTimer()->isActive());
        // Return pressed before the debounce ends still launches the match. It switches to the
        // item's group, index 1, and closes the panel.
        QTest::keyClick(panel->list(), Qt::Key_Return); // inside the debounce
        QVERIFY(!panel->isVisible());
        QCOMPARE(w->model().currentIndex(), 1);
        QCOMPARE(m_launcher.calls.size(), 1);
        QCOMPARE(m_launcher.calls[0].program, m_program);

        // Opened again it shows the last query; Escape closes it.
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(panel->isVisible());
        // The panel keeps the last query, spaces included, and its result.
        QCOMPARE(panel->edit()->text(), QStringLiteral(" NOTE "));
        QCOMPARE(panel->resultCount(), 1);
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
    }

    // The gear menu opens without taking the keyboard: Escape pressed in the panel closes it, wherever the
    // focus is.
    void escapeClosesTheGearMenu()
    {
        auto w = windowWith({Group{QStringLiteral("G"), {item(file("a.txt"))}}});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The gear menu is opened with each of two widgets receiving the key: the window itself
        // and the icon grid.
        for (QWidget* target : {static_cast<QWidget*>(w.get()), static_cast<QWidget*>(w->iconGrid())}) {
            w->titleBar()->showGearMenu();
            QVERIFY(w->titleBar()->gearMenu()->isVisible());
            // Escape sent to the target must close the menu that shows without keyboard focus.
            QTest::keyClick(target, Qt::Key_Escape);
            QVERIFY(!w->titleBar()->gearMenu()->isVisible());
        }
    }
};

KTR_TEST_MAIN(TestMainWindowMenu)
#include "tst_mainwindow_menu.moc"
