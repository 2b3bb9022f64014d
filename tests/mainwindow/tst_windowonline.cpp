// The online side of the window without a service: what a market install puts into the panel (the program
// found, never twice, nothing while locked), what an uninstall takes out of it, the two windows that say
// why they do not open, and the gear menu's entries (none while the lock stops them).
#include "mainwindow/windowonline.h"
#include "model/panelmodel.h"
#include "panel/titlebaractions.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/servicehost.h"

#include <QDir>
#include <QFile>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Makes the parent folders first, since a row's file may sit a folder or two down, then opens the
// file for writing to leave it there empty; QFile closes it at the end of the scope. A failed open
// ends only this helper, though QTest still marks the test as failed.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Names the item as the panel would without a given name: "/x/two/Two.exe" becomes "Two", and
// "foo2.sh" becomes "foo2".
Item item(const QString& path)
{
    Item out;
    out.path = path;
    out.name = QFileInfo(path).completeBaseName();
    return out;
}

// Stands in for the main window. Every host callback writes into a field here, so a test reads
// back what WindowOnline asked for. The online member is declared last, so it is destroyed first,
// while the window and model it points to still exist.
struct Fixture
{
    QWidget window;
    PanelModel model;
    // Read through the host.locked lambda on each call, so a test may set it after construction,
    // as the install test does.
    bool locked = false;
    QStringList toasts;
    // For example "1 /root/one/run.sh": the market group is the second group, because the test
    // model starts with one group.
    QStringList shown; // "group path" of each app shown after an add
    int repaints = 0;
    bool blocked = false; // the lock stops what the gear menu asks for
    int settingsOpened = 0;
    int updateChecks = 0;
    std::unique_ptr<WindowOnline> online;

    Fixture()
    {
        WindowOnline::Host host;
        host.window = &window;
        host.model = &model;
        host.toast = [this](const QString& text, Toast::Kind) { toasts << text; };
        host.reportSaveFailure = [](const QString&, const QString&) {};
        host.locked = [this] { return locked; };
        host.setBadgeCount = [](int) {};
        host.showAdded = [this](int group, const QString& path) {
            shown << QStringLiteral("%1 %2").arg(group).arg(path);
        };
        host.repaint = [this] { ++repaints; };
        host.openSettings = [this] { ++settingsOpened; };
        host.checkForUpdates = [this] { ++updateChecks; };
        host.blocks = [this] { return blocked; };
        online = std::make_unique<WindowOnline>(std::move(host));
    }
};

} // namespace

class TestWindowOnline : public QObject
{
    Q_OBJECT

private slots:
    // Every test here runs without a service, so the window and gear menu cases see the no-service
    // paths.
    void initTestCase()
    {
        // A build without an address, whatever address this build carries.
        ktr::setDefaultServiceHostForTesting(QUrl());
        // The environment variable is cleared too, so the machine running the tests cannot supply
        // an address.
        qunsetenv("KTR_SERVICE_HOST");
        QVERIFY(!ktr::serviceConfigured());
    }

    void installGoesIntoTheMarketGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files"); // below a fresh folder
        QTest::addColumn<QString>("target");    // what the market hands over, below that folder
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("added"); // the path put into the panel, empty for none
        QTest::addColumn<QString>("itemName");

        QTest::newRow("a program file as it is")
            << "One" << QStringList{"one/run.sh"} << "one/run.sh" << false << "one/run.sh"
            << "One";
        QTest::newRow("a folder: its program")
            << "Two" << QStringList{"two/readme.txt", "two/Two.exe"} << "two" << false << "two/Two.exe"
            << "Two";
        // Neither "readme.txt" nor "three.exe.txt" is to be taken as the folder's program, so the
        // row expects nothing added.
        QTest::newRow("a folder without a program") << "Three" << QStringList{"three/readme.txt", "three/three.exe.txt"}
                                                    << "three" << false << QString() << QString();
        QTest::newRow("gone before it was added")
            << "Four" << QStringList{} << "four/Four.exe" << false << QString() << QString();
        // With an empty name the item's name comes from the program file, "Five.exe" giving
        // "Five".
        QTest::newRow("no name: the program's own")
            << "" << QStringList{"five/Five.exe"} << "five/Five.exe" << false << "five/Five.exe"
            << "Five";
        QTest::newRow("locked panel") << "Six" << QStringList{"six/Six.exe"} << "six/Six.exe" << true << QString()
                                      << QString();
    }
    void installGoesIntoTheMarketGroup()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QString, target);
        QFETCH(bool, locked);
        QFETCH(QString, added);
        QFETCH(QString, itemName);
        // Each row gets its own folder named after its tag, with spaces replaced by underscores,
        // for example "a_program_file_as_it_is", so files from one row never reach another.
        const QString root = ktr::test::freshDir(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        for (const QString& file : files)
            touch(root + '/' + file);
        Fixture f;
        // A single existing group means the market group must be appended at index 1 and "Tools"
        // must keep its one item.
        f.model.replaceGroups({Group{QStringLiteral("Tools"), {item(root + "/tool.sh")}}});
        f.locked = locked;

        f.online->onAppInstalled(name, root + '/' + target);

        if (locked) {
            // Refused before anything changes: not even the market group is made.
            QCOMPARE(f.model.groups().size(), 1);
            QVERIFY(f.toasts.isEmpty());
            QVERIFY(f.shown.isEmpty());
            return;
        }
        QCOMPARE(f.model.groups().size(), 2);
        const Group& market = f.model.groups().at(1);
        QCOMPARE(market.name, QString::fromUtf8(kMarketGroupName));
        QCOMPARE(f.model.groups().at(0).items.size(), 1);
        if (added.isEmpty()) {
            QVERIFY(market.items.isEmpty());
            QVERIFY(f.shown.isEmpty());
            // The failure text uses the name the market gave, not a name taken from any file.
            QCOMPARE(f.toasts, QStringList{Lang::tr("未找到可执行文件，「%1」添加失败").arg(name)});
            return;
        }
        QCOMPARE(market.items.size(), 1);
        QCOMPARE(market.items.at(0).path, root + '/' + added);
        QCOMPARE(market.items.at(0).name, itemName);
        QCOMPARE(f.shown, QStringList{QStringLiteral("1 ") + root + '/' + added});
        QCOMPARE(f.toasts, QStringList{Lang::tr("「%1」安装完成，图标已放入「应用市场」分类").arg(itemName)});

        // The market asks again (a second install of the same app): the icon is there already.
        f.toasts.clear();
        // Same name and target a second time: the item count stays 1, no second showAdded call is
        // made, and only the "already installed" toast appears.
        f.online->onAppInstalled(name, root + '/' + target);
        QCOMPARE(f.model.groups().at(1).items.size(), 1);
        QCOMPARE(f.shown.size(), 1);
        QCOMPARE(f.toasts, QStringList{Lang::tr("「%1」已安装在「应用市场」分类中").arg(name)});
    }

    void uninstallTakesItsIcons_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<QStringList>("left"); // names of the items that stay

        // "foo" takes both icons below apps/foo/, the one in bin and the one in tools, but not
        // apps/foobar/foobar. The entry item stays unless its desktop file is passed.
        QTest::newRow("the app's own icons") << "foo" << false << QStringList{"foobar", "entry", "other"};
        QTest::newRow("and the one of its desktop entry") << "foo" << true << QStringList{"foobar", "other"};
        // An id that only begins like another app's is another app.
        QTest::newRow("one letter short of another app")
            << "fooba" << false << QStringList{"foo", "foo2", "foobar", "entry", "other"};
        // An empty id makes the folder the apps folder itself; nothing may go, not even the item
        // for the given desktop entry.
        QTest::newRow("no app named") << "" << true << QStringList{"foo", "foo2", "foobar", "entry", "other"};
    }
    void uninstallTakesItsIcons()
    {
        QFETCH(QString, appId);
        QFETCH(bool, withEntry);
        QFETCH(QStringList, left);
        const QString apps = datadir::appDataDir() + QStringLiteral("/apps/");
        const QString entry = ktr::test::testRoot() + QStringLiteral("/applications/foo.desktop");
        Fixture f;
        Item own = item(apps + "foo/bin/foo");
        Item second = item(apps + "foo/tools/foo2.sh");
        Item another = item(apps + "foobar/foobar");
        // Renamed because completeBaseName would give "foo", which would clash with the own icon's
        // name in the comparison.
        Item fromEntry = item(entry);
        fromEntry.name = QStringLiteral("entry");
        Item other = item(ktr::test::testRoot() + QStringLiteral("/other"));
        f.model.replaceGroups(
            {Group{QStringLiteral("A"), {own, another}}, Group{QStringLiteral("B"), {fromEntry, second, other}}});

        // The desktop entry path is passed only in rows with withEntry set; otherwise an empty
        // string.
        f.online->onAppUninstalled(appId, apps + appId, withEntry ? entry : QString());

        QStringList names;
        for (const Group& g : f.model.groups()) {
            for (const Item& i : g.items)
                names << i.name;
        }
        // Both lists are sorted because removal may change the order of the items that stay across
        // the two groups.
        names.sort();
        left.sort();
        QCOMPARE(names, left);
        // Five items go in, so fewer than five left means something was removed. Exactly one
        // repaint is expected then, and none when nothing changed.
        QCOMPARE(f.repaints, names.size() < 5 ? 1 : 0);
    }

    void windowsNeedAService()
    {
        Fixture f;
        f.online->openAppMarket();
        f.online->openSupportChat();
        // One no-service toast per request, in call order, and neither window object is created.
        QCOMPARE(f.toasts, (QStringList{ktr::noServiceText(), ktr::noServiceText()}));
        QVERIFY(!f.online->appMarket());
        QVERIFY(!f.online->supportChat());
    }

    // The gear menu's entries, and the lock that stops each of them.
    void gearMenuEntries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("settingsOpened");
        QTest::addColumn<int>("updateChecks");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("settings") << int(GearMenuPopup::OpenSettings) << false << 1 << 0 << QStringList();
        QTest::newRow("update check") << int(GearMenuPopup::CheckUpdate) << false << 0 << 1 << QStringList();
        // Without an account the sign-out entry only reports that nobody is signed in.
        QTest::newRow("sign out with nobody signed in")
            << int(GearMenuPopup::SignOut) << false << 0 << 0 << QStringList{QStringLiteral("尚未登录账户")};
        QTest::newRow("settings while locked") << int(GearMenuPopup::OpenSettings) << true << 0 << 0 << QStringList();
        QTest::newRow("update check while locked")
            << int(GearMenuPopup::CheckUpdate) << true << 0 << 0 << QStringList();
        QTest::newRow("sign out while locked") << int(GearMenuPopup::SignOut) << true << 0 << 0 << QStringList();
        // One past the last entry: no callback fires and no toast appears.
        QTest::newRow("no such entry") << GearMenuPopup::kEntryCount << false << 0 << 0 << QStringList();
    }
    void gearMenuEntries()
    {
        QFETCH(int, entry);
        QFETCH(bool, blocked);
        Fixture f;
        f.blocked = blocked;
        f.online->onGearMenuAction(entry);
        // QTEST compares each counter with the data column of the same name.
        QTEST(f.settingsOpened, "settingsOpened");
        QTEST(f.updateChecks, "updateChecks");
        QTEST(f.toasts, "toasts");
    }

    // The popup starts with an account name so the test can see it cleared when nobody is signed
    // in.
    void gearMenuNamesNobodySignedOut()
    {
        Fixture f;
        GearMenuPopup popup;
        popup.setAccountText(QStringLiteral("someone"));
        f.online->onGearMenuAboutToShow(&popup);
        QCOMPARE(popup.accountText(), QString());
        // A null popup is allowed; the call only has to return.
        f.online->onGearMenuAboutToShow(nullptr); // a title bar without its menu yet
    }
};

KTR_TEST_MAIN(TestWindowOnline)
#include "tst_windowonline.moc"
