/*
 * Checks the panel model and its button-layout helpers with Qt data-driven tests: each *_data slot
 * fills a table of rows, and its partner slot fetches the columns by name and runs once per row.
 * The pure helpers (index clamping, name lookup, layout normalising and reading) are called
 * directly. The dropped-file and mutator cases build a PanelModel, fill it with replaceGroups, and
 * observe it through its groups, its current index and signals caught by QSignalSpy. The language
 * is global state: droppedNames sets it and a scope guard puts it back to 0, so later cases start
 * from the same language.
 */
#include "model/buttonlayout.h"
#include "model/panelmodel.h"
#include "testenv.h"
#include "ui/lang.h"

#include <QApplication>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>

using Mutation = std::function<bool(PanelModel&)>;
// Registers the std::function alias as a meta-type, so a QTest column can hold a Mutation and
// QFETCH can copy it back out.
Q_DECLARE_METATYPE(Mutation)

class TestPanelModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clampIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        // Out-of-range indexes are pulled to the nearest end: -5 with 3 groups gives 0, and 99
        // gives the last index, 2.
        QTest::newRow("negative") << -5 << 3 << 0;
        QTest::newRow("too large") << 99 << 3 << 2;
        QTest::newRow("inside") << 1 << 3 << 1;
        QTest::newRow("last") << 2 << 3 << 2;
        // With no groups there is no last index, and the expected result is 0, not -1.
        QTest::newRow("no groups") << 4 << 0 << 0;
    }
    void clampIndex()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, expected);
        QCOMPARE(panelmodel::clampGroupIndex(index, count), expected);
    }

    void findByName()
    {
        const QList<Group> groups{{"a", {}}, {"b", {}}, {"a", {}}, {"B", {}}};
        QCOMPARE(panelmodel::findGroupByName(groups, "a"), 0);
        // The third argument is an index to skip. With 0 skipped, the next "a" is found at 2. With
        // 1 skipped, the only exact "b" is gone, so the result is -1.
        QCOMPARE(panelmodel::findGroupByName(groups, "a", 0), 2);
        QCOMPARE(panelmodel::findGroupByName(groups, "b", 1), -1);
        QCOMPARE(panelmodel::findGroupByName(groups, "B"), 3); // exact, case-sensitive
        // A trailing space is not trimmed, so "a " matches no group.
        QCOMPARE(panelmodel::findGroupByName(groups, "a "), -1);
        QCOMPARE(panelmodel::findGroupByName({}, "a"), -1);
    }

    void normalize_data()
    {
        QTest::addColumn<QList<int>>("title");
        QTest::addColumn<QList<int>>("bottom");
        QTest::addColumn<QList<int>>("expectedTitle");
        QTest::addColumn<QList<int>>("expectedBottom");
        // t0 and b0 are the default layouts: ids 0 to 4 on the title bar and 10 down to 5 on the
        // bottom bar.
        const QList<int> t0{0, 1, 2, 3, 4}, b0{10, 9, 8, 7, 6, 5};
        QTest::newRow("defaults unchanged") << t0 << b0 << t0 << b0;
        // With nothing usable on either bar, the title bar falls back to t0. The expected bottom
        // is 8, 10, 9, 5, 6, 7, not b0.
        QTest::newRow("both empty") << QList<int>{} << QList<int>{} << t0 << QList<int>{8, 10, 9, 5, 6, 7};
        // The second 1 and the unknown 12 leave the title bar, and 3 and 4 are appended. 2 already
        // sits on the title bar, so it leaves the bottom. The bottom ends the same as in the empty
        // case.
        QTest::newRow("duplicates, unknown, shared")
            << QList<int>{0, 1, 1, 12, 2} << QList<int>{2, 5} << t0 << QList<int>{8, 10, 9, 5, 6, 7};
        QTest::newRow("-1 entries dropped")
            << QList<int>{-1, 0, 1, 2, 3, 4} << QList<int>{10, -1, 9, 8, 7, 6, 5} << t0 << b0;
        // An id on the title bar is not added to the bottom again, so 10 stays only on the title
        // bar.
        QTest::newRow("10 on the title bar counts") << QList<int>{10, 0, 1, 2, 3, 4} << QList<int>{9, 8, 7, 6, 5}
                                                    << QList<int>{10, 0, 1, 2, 3, 4} << QList<int>{9, 8, 7, 6, 5};
        // A missing 9 is inserted just before 8, not appended: 10, 7, 8, 6, 5 becomes 10, 7, 9, 8,
        // 6, 5.
        QTest::newRow("9 missing goes before 8")
            << t0 << QList<int>{10, 7, 8, 6, 5} << t0 << QList<int>{10, 7, 9, 8, 6, 5};
        // 9 is the one id allowed on both bars. It stays on the title bar and is still put on the
        // bottom, before 8.
        QTest::newRow("9 on the title bar also on the bottom")
            << QList<int>{9, 0, 1, 2, 3, 4} << QList<int>{10, 8, 7, 6, 5} << QList<int>{9, 0, 1, 2, 3, 4}
            << QList<int>{10, 9, 8, 7, 6, 5};
        // Id 1 is the settings button. When it is missing, it is appended to the end of the title
        // bar.
        QTest::newRow("settings button missing") << QList<int>{0, 2, 3, 4} << b0 << QList<int>{0, 2, 3, 4, 1} << b0;
        QTest::newRow("bottom ids on the title bar") << QList<int>{5, 6, 0, 1, 2, 3, 4} << QList<int>{10, 9, 8, 7}
                                                     << QList<int>{5, 6, 0, 1, 2, 3, 4} << QList<int>{10, 9, 8, 7};
    }
    void normalize()
    {
        QFETCH(QList<int>, title);
        QFETCH(QList<int>, bottom);
        buttonlayout::normalizeButtonLayouts(title, bottom);
        QTEST(title, "expectedTitle");
        QTEST(bottom, "expectedBottom");
        // Whatever the row, each id from 0 through 10 must end on some bar, and 9 must always be
        // on the bottom.
        for (int id = 0; id <= 10; ++id)
            QVERIFY(title.contains(id) || bottom.contains(id));
        QVERIFY(bottom.contains(9));
    }

    void readLayout_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> kept{7, 7, 7};
        // Entries are kept only if they are whole numbers in 0..10, and only at their first
        // appearance. The second 3, the string and 99 are dropped, leaving 3, 0.
        QTest::newRow("mixed entries") << QJsonValue(QJsonArray{3, 3, "s", 99, 0}) << QList<int>{3, 0};
        QTest::newRow("fractions and negatives") << QJsonValue(QJsonArray{1.5, -2, 4}) << QList<int>{4};
        // An empty array, a missing key and a non-array value all leave the caller's list as it
        // was.
        QTest::newRow("empty array keeps the list") << QJsonValue(QJsonArray{}) << kept;
        QTest::newRow("missing keeps the list") << QJsonValue(QJsonValue::Undefined) << kept;
        QTest::newRow("not an array keeps the list") << QJsonValue(5) << kept;
        // An array whose entries are all rejected still replaces the list, leaving it empty. This
        // is unlike the empty array, which keeps it.
        QTest::newRow("only invalid entries empty the list") << QJsonValue(QJsonArray{"a", 11}) << QList<int>{};
    }
    void readLayout()
    {
        QFETCH(QJsonValue, value);
        QJsonObject o;
        // The Undefined row stands for a missing key, so nothing is inserted and the reader finds
        // no such key.
        if (!value.isUndefined())
            o.insert("btnLayoutTitle", value);
        // The list starts as 7, 7, 7, so the result shows whether the reader replaced it or left
        // it.
        QList<int> list{7, 7, 7};
        buttonlayout::readButtonLayout(o, "btnLayoutTitle", list);
        QTEST(list, "expected");
    }

    // A dropped file is named as the desktop shows it: a desktop entry by its own Name in the user's language,
    // anything else by its file name without the last suffix.
    void droppedNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Firefox ESR\nName[zh_CN]=火狐浏览器\n"
                                 "Name[de]=Firefox\nExec=firefox %u\n";
        // Language 0 takes the zh_CN Name and language 1 takes the plain Name. The de entry is
        // picked by neither row.
        QTest::newRow("entry, Chinese") << "firefox-esr.desktop" << entry << 0 << QString::fromUtf8("火狐浏览器");
        QTest::newRow("entry, English") << "firefox-esr.desktop" << entry << 1 << "Firefox ESR";
        QTest::newRow("entry with only Name")
            << "term.desktop" << QByteArray("[Desktop Entry]\nName=Terminal\nExec=xterm\n") << 0 << "Terminal";
        // With no zh_CN entry, language 0 falls back to the language-only zh key.
        QTest::newRow("language without country")
            << "x.desktop" << QByteArray("[Desktop Entry]\nName=X\nName[zh]=某程序\n") << 0
            << QString::fromUtf8("某程序");
        // A Name under another group does not count, so the name comes from the file: "y.desktop"
        // minus its suffix.
        QTest::newRow("Name of another group only")
            << "y.desktop" << QByteArray("[Desktop Entry]\nExec=y\n[Desktop Action new]\nName=New\n") << 0 << "y";
        // Only desktop entries are parsed. The Name line here is ignored, and "notes.txt" loses
        // its last suffix.
        QTest::newRow("document") << "notes.txt" << QByteArray("Name=not read") << 0 << "notes";
    }
    void droppedNames()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, language);
        QFETCH(QString, expected);
        const QString path = ktr::test::freshDir(QStringLiteral("drop")) + QLatin1Char('/') + file;
        QVERIFY(ktr::test::writeFile(path, content));
        Lang::setLanguage(language);
        const auto back = qScopeGuard([] { Lang::setLanguage(0); });
        PanelModel model;
        // addFiles needs a group at index 0 to add into.
        model.replaceGroups({Group{"A", {}}});
        // addFiles reports the paths it added. The one path must come back before the item's name
        // is checked.
        QCOMPARE(model.addFiles(0, {QUrl::fromLocalFile(path)}).paths, QStringList{path});
        QCOMPARE(model.groups()[0].items[0].name, expected);
    }

    // Every mutator tells the window what it did: `changed` for what is saved, `currentChanged` for another
    // current group, `groupsMoved` for a live reorder; a refused change says nothing.
    void mutatorSignals_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("currentAfter");
        const auto row = [](const char* name, Mutation m, int changed, int current, int moved, int after) {
            QTest::newRow(name) << m << changed << current << moved << after;
        };
        // A new group is appended at index 3 and becomes current, so one changed and one
        // currentChanged are expected.
        row(
            "create", [](PanelModel& m) { return m.createGroup("D") == PanelModel::NameResult::Done; }, 1, 1, 0, 3);
        // A taken name is refused with Taken, emits nothing, and leaves B (index 1) current.
        row(
            "create taken", [](PanelModel& m) { return m.createGroup("B") == PanelModel::NameResult::Taken; }, 0, 0, 0,
            1);
        row(
            "rename", [](PanelModel& m) { return m.renameGroup(2, "Z") == PanelModel::NameResult::Done; }, 1, 0, 0, 1);
        row(
            "rename taken", [](PanelModel& m) { return m.renameGroup(2, "A") == PanelModel::NameResult::Taken; }, 0, 0,
            0, 1);
        // Names compare exactly: one letter in another case is another name, and a group keeps its own.
        row(
            "rename to a taken name in another case",
            [](PanelModel& m) { return m.renameGroup(2, "a") == PanelModel::NameResult::Done; }, 1, 0, 0, 1);
        // Renaming a group to the name it already has succeeds and still emits changed.
        row(
            "rename to its own name",
            [](PanelModel& m) { return m.renameGroup(2, "C") == PanelModel::NameResult::Done; }, 1, 0, 0, 1);
        // Deleting the current group at index 1 makes group 0 current, with one currentChanged.
        row(
            "delete current", [](PanelModel& m) { return m.deleteGroup(1); }, 1, 1, 0, 0);
        // The first group can't be deleted; deleteGroup(0) returns false and nothing is emitted.
        row(
            "delete first refused", [](PanelModel& m) { return !m.deleteGroup(0); }, 0, 0, 0, 1);
        row(
            "clear", [](PanelModel& m) { return m.clearGroup(0); }, 1, 0, 0, 1);
        // Group C is empty, so clearing it is refused.
        row(
            "clear empty", [](PanelModel& m) { return !m.clearGroup(2); }, 0, 0, 0, 1);
        row(
            "move item", [](PanelModel& m) { return m.moveItem(0, 0, 2); }, 1, 0, 0, 1);
        // Group B already holds /b, so moving A's /b there is refused.
        row(
            "move onto same path", [](PanelModel& m) { return !m.moveItem(0, 1, 1); }, 0, 0, 0, 1);
        row(
            "reorder",
            [](PanelModel& m) { return !m.reorderItem(0, 0) && !m.reorderItem(0, 2) && !m.reorderItem(-1, 0); }, 0, 0,
            0, 1);
        row(
            "remove", [](PanelModel& m) { return m.removeItem(0, 1); }, 1, 0, 0, 1);
        // The predicate matches the /b item in both A and B. The count is 2, and a single changed
        // covers both removals.
        row(
            "remove missing",
            [](PanelModel& m) { return m.removeItems([](const Item& i) { return i.path.endsWith("b"); }) == 2; }, 1, 0,
            0, 1);
        row(
            "shell items",
            [](PanelModel& m) {
                // The entry with an empty target is skipped, so only one item is added. The items
                // go into group 2, which becomes current.
                return m.addShellItems(2, {{"Trash", "trash:///"}, {"x", ""}}).size() == 1;
            },
            1, 1, 0, 2);
        // Moving the current group from 1 to 2 makes 2 current. It emits groupsMoved and
        // currentChanged, but not changed.
        row(
            "displace the current", [](PanelModel& m) { return m.displaceGroup(1, 2); }, 0, 1, 1, 2);
        // Moving group 0 to 2 shifts B from index 1 to 0. The current index becomes 0 without
        // currentChanged, since B is still the current group.
        row(
            "displace another", [](PanelModel& m) { return m.displaceGroup(0, 2); }, 0, 0, 1, 0);
        row(
            "edit item unsaved",
            [](PanelModel& m) {
                // Passing false for the last argument edits the item in place but emits no
                // changed.
                return m.editItem(
                           0, 0, [](Item& i) { i.name = "n"; }, false) &&
                       m.groups()[0].items[0].name == "n";
            },
            0, 0, 0, 1);
    }
    void mutatorSignals()
    {
        QFETCH(Mutation, mutate);
        QFETCH(int, changed);
        QFETCH(int, current);
        QFETCH(int, moved);
        QFETCH(int, currentAfter);
        PanelModel model;
        const auto item = [](const QString& path) {
            Item i;
            i.path = path;
            i.name = path.mid(1);
            return i;
        };
        // Fixture: A holds /a and /b, B holds /b, C is empty. Each item's name is its path without
        // the leading slash.
        model.replaceGroups({Group{"A", {item("/a"), item("/b")}}, Group{"B", {item("/b")}}, Group{"C", {}}});
        // The current group is set before the spies attach, so this switch is not counted.
        model.setCurrentGroup(1);
        QSignalSpy changedSpy(&model, &PanelModel::changed);
        QSignalSpy currentSpy(&model, &PanelModel::currentChanged);
        QSignalSpy movedSpy(&model, &PanelModel::groupsMoved);
        // Each mutation returns true only when its own expectation holds. A call that should be
        // refused is therefore written negated.
        QVERIFY(mutate(model));
        QCOMPARE(changedSpy.count(), changed);
        QCOMPARE(currentSpy.count(), current);
        QCOMPARE(movedSpy.count(), moved);
        QCOMPARE(model.currentIndex(), currentAfter);
    }
};

KTR_TEST_MAIN(TestPanelModel)
#include "tst_panelmodel.moc"
