// The item menu's controller on its own: a menu only for an item of the current group, an entry that acts only
// on the item the menu was opened for (never on another one that took its place meanwhile), and floating
// icons that launch what their item was when floated and go with their window.
#include "mainwindow/floatingicons.h"
#include "mainwindow/itemmenu.h"
#include "mainwindow/itemmenucontroller.h"
#include "model/panelmodel.h"
#include "panel/floaticon.h"
#include "testenv.h"
#include "ui/appsettings.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Only path and name are set; name is the complete base name, so "a.txt" gives "a". Every other
// field keeps Item's default, and followLayoutKeepsOnlyIconsOfHeldItems relies on that when it
// changes one launch field at a time.
Item itemAt(const QString& path)
{
    Item i;
    i.path = path;
    i.name = QFileInfo(path).completeBaseName();
    return i;
}

// A window, a model of two groups (A: a.txt, b.txt; B: c.txt) and what the controller asked of the window.
struct Fixture
{
    // A fresh folder for each fixture name, so that a.txt, b.txt and c.txt exist on disk for this
    // test alone.
    QString dir;
    // Held by a unique_ptr so a test can destroy the window before the fixture:
    // floatingIconsLaunchWhatWasFloated does this to show that floating icons go with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PanelModel model;
    AppSettings settings;
    // Every path passed to host.launch, in call order. It is the only trace a launch leaves here.
    QStringList launched;
    // Declared last, so the language destroys it first, before settings, model and window. Host
    // hands it raw pointers to those three.
    std::unique_ptr<ItemMenuController> menu;

    explicit Fixture(const QString& name) : dir(ktr::test::freshDir(name))
    {
        for (const char* file : {"a.txt", "b.txt", "c.txt"})
            ktr::test::writeFile(path(file), "x");
        // Group A holds a.txt and b.txt, group B holds c.txt. Group A is made current, so
        // build(index) refers to A unless a test switches groups.
        model.replaceGroups({Group{QStringLiteral("A"), {itemAt(path("a.txt")), itemAt(path("b.txt"))}},
                             Group{QStringLiteral("B"), {itemAt(path("c.txt"))}}});
        model.setCurrentGroup(0);
        ItemMenuController::Host host;
        host.window = window.get();
        host.model = &model;
        host.settings = &settings;
        // Apart from launch, every callback is a no-op, and saveLayout always reports success, so
        // launch is the only host effect a test can observe.
        host.toast = [](const QString&, Toast::Kind) {};
        // Captures this, so launches land in this fixture's list for as long as the controller
        // lives.
        host.launch = [this](const Item& item) { launched.append(item.path); };
        host.saveLayout = [] { return true; };
        host.queueIcon = [](const QString&) {};
        host.refreshInvalid = [] {};
        menu = std::make_unique<ItemMenuController>(std::move(host));
    }
    QString path(const char* file) const { return dir + QLatin1Char('/') + QLatin1String(file); }
    // Paths of one group's items in model order. Tests compare whole lists, so order and
    // duplicates both count.
    QStringList paths(int group) const
    {
        QStringList out;
        for (const Item& item : model.groups()[group].items)
            out.append(item.path);
        return out;
    }
};

} // namespace

class TestItemMenuController : public QObject
{
    Q_OBJECT

private slots:
    // index is taken within the current group, which is switched to group before build. Group A
    // has indexes 0 and 1 and group B has only 0, so (1, 0) builds a menu and (1, 1) does not.
    void menuOnlyForAnItemOfTheCurrentGroup_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("built");
        QTest::newRow("first item") << 0 << 0 << true;
        QTest::newRow("last item") << 0 << 1 << true;
        QTest::newRow("one past the last") << 0 << 2 << false;
        QTest::newRow("negative") << 0 << -1 << false;
        QTest::newRow("index of the other group's only item, group switched") << 1 << 0 << true;
        QTest::newRow("second item while a one-item group shows") << 1 << 1 << false;
    }

    void menuOnlyForAnItemOfTheCurrentGroup()
    {
        QFETCH(int, group);
        QFETCH(int, index);
        QFETCH(bool, built);
        Fixture f(QStringLiteral("build"));
        f.model.setCurrentGroup(group);
        // The test takes ownership of the returned menu. A null result means no menu for that
        // index.
        std::unique_ptr<QMenu> menu(f.menu->build(index));
        QCOMPARE(menu != nullptr, built);
        if (menu)
            QVERIFY(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Remove));
    }

    // meanwhile is a change made between build(0) and run. With no change, Remove takes a.txt.
    // After "remove", b.txt sits at index 0 and must survive, because the menu was opened for
    // a.txt. After "switch" or "rename", nothing is removed.
    void entryActsOnlyOnItsItem_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("groupA"); // file names left in group A
        QTest::newRow("nothing changed") << QString() << QStringList{"b.txt"};
        QTest::newRow("its item removed, the next moved into its place")
            << QStringLiteral("remove") << QStringList{"b.txt"};
        QTest::newRow("the other group shown") << QStringLiteral("switch") << QStringList{"a.txt", "b.txt"};
        QTest::newRow("its item's path one letter off") << QStringLiteral("rename") << QStringList{"a.txu", "b.txt"};
    }

    void entryActsOnlyOnItsItem()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, groupA);
        Fixture f(QStringLiteral("stale"));
        std::unique_ptr<QMenu> menu(f.menu->build(0));
        QVERIFY(menu);
        if (meanwhile == QLatin1String("remove"))
            f.model.removeItem(0, 0);
        else if (meanwhile == QLatin1String("switch"))
            f.model.setCurrentGroup(1);
        else if (meanwhile == QLatin1String("rename"))
            f.model.editItem(0, 0, [&f](Item& item) { item.path = f.path("a.txu"); });
        // The Remove action comes from the menu built before the change, so the entry acts on
        // whatever still matches the item it was built for.
        f.menu->run(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Remove));
        QStringList expected;
        for (const QString& name : groupA)
            expected.append(f.dir + QLatin1Char('/') + name);
        QCOMPARE(f.paths(0), expected);
        // Group B stays c.txt alone in every row.
        QCOMPARE(f.paths(1), QStringList{f.path("c.txt")});
    }

    void openAndMoveActOnTheItem()
    {
        Fixture f(QStringLiteral("open"));
        // Index 1 is b.txt. Open hands it to host.launch, and MoveToGroup with argument 1 appends
        // it to group B after c.txt.
        std::unique_ptr<QMenu> menu(f.menu->build(1));
        f.menu->run(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::Open));
        QCOMPARE(f.launched, QStringList{f.path("b.txt")});
        menu.reset(f.menu->build(1));
        f.menu->run(itemmenu::findItemMenuAction(menu.get(), ItemMenuAction::MoveToGroup, 1));
        QCOMPARE(f.paths(0), QStringList{f.path("a.txt")});
        QCOMPARE(f.paths(1), (QStringList{f.path("c.txt"), f.path("b.txt")}));
        // No entry chosen (the menu closed): nothing happens.
        menu.reset(f.menu->build(0));
        // A closed menu hands run a null action. No group changes and the launch count stays at
        // one.
        f.menu->run(nullptr);
        QCOMPARE(f.paths(0), QStringList{f.path("a.txt")});
        QCOMPARE(f.launched.size(), 1);
    }

    void floatingIconsLaunchWhatWasFloated()
    {
        Fixture f(QStringLiteral("float"));
        // singleClickOpen is set before floating, and new icons take it. setSingleClickOpen on the
        // collection later changes every icon at once.
        f.settings.singleClickOpen = true;
        f.menu->floatItem(0);
        // Index 2 is one past group A's last item, so only two icons exist, in float order: a.txt,
        // then b.txt.
        f.menu->floatItem(2); // none there
        f.menu->floatItem(1);
        FloatingIcons* floats = f.menu->floats();
        QCOMPARE(floats->icons().size(), 2);
        QPointer<FloatIcon> first = floats->icons()[0];
        QPointer<FloatIcon> second = floats->icons()[1];
        QVERIFY(first->singleClickOpen());
        floats->setSingleClickOpen(false);
        QVERIFY(!first->singleClickOpen() && !second->singleClickOpen());

        // The item changed after it was floated: the icon still launches what it was.
        f.model.editItem(0, 0, [&f](Item& item) { item.path = f.path("c.txt"); });
        // The model's first item now points at c.txt, yet the icon launches a.txt, the item as it
        // was floated.
        emit first->openRequested();
        QCOMPARE(f.launched, QStringList{f.path("a.txt")});

        // The icon leaves the list at once, but the object may be deleted later, so QTRY waits for
        // the QPointer to clear.
        emit first->removeRequested();
        QCOMPARE(floats->icons(), QList<FloatIcon*>{second.data()});
        QTRY_VERIFY(!first);

        // They go with their window.
        f.window.reset();
        // Destroying the window takes the second icon with it immediately, without an event-loop
        // turn, so QVERIFY is enough here.
        QVERIFY(!second);
    }

    // The layout read anew keeps an icon only while one of its items launches exactly what the icon launches:
    // one field off anywhere (path, working folder, arguments, elevation) and the icon goes; the name and the
    // group do not count.
    void followLayoutKeepsOnlyIconsOfHeldItems_data()
    {
        // In every row except "gone", a copy of a.txt's item is put back: "moved" appends it,
        // renamed, to group B, and the others prepend it to group A with one launch field changed.
        QTest::addColumn<QString>("change"); // what the reloaded layout holds in place of a.txt
        QTest::addColumn<bool>("kept");
        QTest::newRow("same item") << QString() << true;
        QTest::newRow("renamed, in the other group") << QStringLiteral("moved") << true;
        QTest::newRow("gone") << QStringLiteral("gone") << false;
        QTest::newRow("path one letter off") << QStringLiteral("path") << false;
        QTest::newRow("another working folder") << QStringLiteral("workDir") << false;
        QTest::newRow("other arguments") << QStringLiteral("args") << false;
        QTest::newRow("run as administrator") << QStringLiteral("admin") << false;
    }
    void followLayoutKeepsOnlyIconsOfHeldItems()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        Fixture f(QStringLiteral("follow"));
        f.menu->floatItem(0);
        f.menu->floatItem(1);
        FloatingIcons* floats = f.menu->floats();
        QPointer<FloatIcon> first = floats->icons().value(0);
        QPointer<FloatIcon> second = floats->icons().value(1);

        // Rebuilt from the path, this item equals the floated one in every launch field until the
        // branches below change one.
        Item a = itemAt(f.path("a.txt"));
        QList<Group> groups{Group{QStringLiteral("A"), {itemAt(f.path("b.txt"))}},
                            Group{QStringLiteral("B"), {itemAt(f.path("c.txt"))}}};
        if (change == QLatin1String("moved")) {
            a.name = QStringLiteral("other");
            groups[1].items.append(a);
        } else if (change != QLatin1String("gone")) {
            if (change == QLatin1String("path"))
                a.path = f.path("a.txu");
            else if (change == QLatin1String("workDir"))
                a.workDir = f.dir;
            else if (change == QLatin1String("args"))
                a.args = QStringLiteral("-x");
            else if (change == QLatin1String("admin"))
                a.runAsAdmin = true;
            groups[0].items.prepend(a);
        }
        f.model.replaceGroups(groups);
        // b.txt stays in group A in every row, so the second icon is kept in every row.
        floats->followLayout(f.model.groups());

        QCOMPARE(floats->icons().contains(first.data()), kept);
        QCOMPARE(floats->icons().contains(second.data()), true);
        // A dropped icon is hidden at once but still exists here. Only the QTRY below waits for
        // its deletion.
        QCOMPARE(first->isVisible(), kept); // gone from sight before it is deleted
        QTRY_COMPARE(!first.isNull(), kept);
        if (kept) {
            emit first->openRequested();
            QCOMPARE(f.launched, QStringList{f.path("a.txt")});
        }
    }

    void removeAllTakesEveryIcon()
    {
        Fixture f(QStringLiteral("removeall"));
        f.menu->floatItem(0);
        f.menu->floatItem(1);
        QPointer<FloatIcon> first = f.menu->floats()->icons().value(0);
        // removeAllRequested from the second icon also takes the first: the list is empty at once,
        // while deletion follows later.
        emit f.menu->floats()->icons().value(1)->removeAllRequested();
        QVERIFY(f.menu->floats()->icons().isEmpty());
        QTRY_VERIFY(!first);
    }
};

KTR_TEST_MAIN(TestItemMenuController)
#include "tst_itemmenucontroller.moc"
