/*
 * Tests the search panel against fixed group lists. They cover which item names a query matches,
 * the 200-row cap with its notice row, the typing debounce, and the edit field keeping keyboard
 * focus. They also cover what runs when Enter arrives mid-debounce or after the model changed, the
 * open and close keys, English display names, geometry and painted colours. The helpers build
 * groups, read back row texts, format an expected row and force the debounce to expire. Host gives
 * the panel a shown, active parent window so that focus and rendering behave as in the real
 * window.
 */
#include "mainwindow/searchpanel.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Builds an Item from its three fields; items are visible unless the caller passes true.
Item item(const QString& name, const QString& path, bool hidden = false)
{
    Item it;
    it.name = name;
    it.path = path;
    it.hidden = hidden;
    return it;
}

// Calculator's path contains "notes" and the second group's name contains "Notes", so a "note"
// query proves that neither paths nor group names are searched. Secret Notes is hidden yet still
// expected in results, and the second item has an empty name so its shown name must come from its
// path.
QList<Group> sampleGroups()
{
    return {
        {QString::fromUtf8("工具"),
         {item(QStringLiteral("Notepad"), QStringLiteral("/usr/bin/notepad")),
          item(QString(), QStringLiteral("/opt/app.beta.exe")),
          item(QStringLiteral("Calculator"), QStringLiteral("/usr/share/notes/calc")),
          item(QStringLiteral("Secret Notes"), QStringLiteral("/home/u/secret.txt"), true)}},
        {QStringLiteral("Notes group"), {item(QStringLiteral("Terminal"), QStringLiteral("/usr/bin/xterm"))}},
        {QString::fromUtf8("办公"), {item(QString::fromUtf8("记事本"), QStringLiteral("/usr/bin/jishiben"))}},
    };
}

// The three items of the debounce cases: "a" lists all three, "am" only Gamma.
QList<Group> greekGroups()
{
    // Positions matter to the Enter cases: Alpha, Beta and Gamma are items 0, 1 and 2 of group 0,
    // and Delta is item 0 of group 1, so "a" yields four rows and "am" leaves Gamma alone at row
    // 0.
    return {{QStringLiteral("G"),
             {item(QStringLiteral("Alpha tool"), QStringLiteral("/a/alpha")),
              item(QStringLiteral("Beta tool"), QStringLiteral("/a/beta")),
              item(QStringLiteral("Gamma"), QStringLiteral("/a/gamma"))}},
            {QStringLiteral("H"), {item(QStringLiteral("Delta"), QStringLiteral("/h/delta"))}}};
}

// Collects the text of every list row in order, the overflow notice row included, so it can differ
// from resultCount().
QStringList rowTexts(const SearchPanel& panel)
{
    QStringList out;
    for (int r = 0; r < panel.list()->count(); ++r)
        out << panel.list()->item(r)->text();
    return out;
}

QString row(const char* name, const char* group)
{
    // Expected row text: the item name, an ideographic space, a middle dot, another ideographic
    // space, then the group name. An empty name yields just the separator and group, which
    // overflow appends to its own item text.
    return QString::fromUtf8(name) + QString::fromUtf8("\u3000\u00B7\u3000") + QString::fromUtf8(group);
}

// Lets the debounce run out without waiting for it.
void fireDebounce(SearchPanel& panel)
{
    // A failed check returns from this helper only; the calling test still records the failure.
    QVERIFY(panel.debounceTimer()->isActive());
    // Stopping first and then emitting timeout by hand runs the panel's connected search once,
    // exactly as if the 150 ms had passed.
    panel.debounceTimer()->stop();
    QMetaObject::invokeMethod(panel.debounceTimer(), "timeout");
}

// A window-like host that owns the panel, as the main window will.
struct Host
{
    // The window is declared before the panel, so it exists when passed as parent, and the panel
    // is destroyed first, before the window could try to delete it as a child.
    explicit Host(const QList<Group>* groups) : panel(groups, &window)
    {
        window.resize(600, 480);
        // Positions the panel within the 600 px width; placement shows the resulting rectangle.
        panel.placeIn(window.width());
        // Showing and activating the window lets the focus checks and qWaitForWindowActive
        // succeed.
        window.show();
        window.activateWindow();
    }
    QWidget window;
    SearchPanel panel;
};

} // namespace

class TestSearchPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function; painting and displayedNamesInEnglish change the theme and
    // language, so each test starts light and in language 0.
    void init()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void matching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("paths");
        // Surrounding blanks are dropped and case is ignored; the hidden Secret Notes matches,
        // while Calculator (path) and Terminal (group name) do not.
        QTest::newRow("trimmed, any case, hidden items too")
            << QStringLiteral("  NOTE ") << QStringList{row("Notepad", "工具"), row("Secret Notes", "工具")}
            << QStringList{QStringLiteral("/usr/bin/notepad"), QStringLiteral("/home/u/secret.txt")};
        // The nameless item shows and matches "app.beta", its file name without the final ".exe",
        // so the query matches regardless of case.
        QTest::newRow("nameless item matched by its complete base name")
            << QStringLiteral("app.BETA") << QStringList{row("app.beta", "工具")}
            << QStringList{QStringLiteral("/opt/app.beta.exe")};
        QTest::newRow("the suffix is not part of the name")
            << QStringLiteral("beta.exe") << QStringList() << QStringList();
        QTest::newRow("group names are not matched") << QStringLiteral("group") << QStringList() << QStringList();
        QTest::newRow("paths are not matched") << QStringLiteral("/usr/share") << QStringList() << QStringList();
        QTest::newRow("later group") << QStringLiteral("terMINAL") << QStringList{row("Terminal", "Notes group")}
                                     << QStringList{QStringLiteral("/usr/bin/xterm")};
        QTest::newRow("chinese") << QString::fromUtf8("记事") << QStringList{row("记事本", "办公")}
                                 << QStringList{QStringLiteral("/usr/bin/jishiben")};
        // Empty and blank-only queries list nothing and leave the current row at -1.
        QTest::newRow("empty") << QString() << QStringList() << QStringList();
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringList() << QStringList();
    }
    void matching()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, paths);
        const QList<Group> groups = sampleGroups();
        // No parent and no debounce here: refresh() searches directly.
        SearchPanel panel(&groups);
        panel.refresh(query);
        QCOMPARE(rowTexts(panel), rows);
        QCOMPARE(panel.resultCount(), rows.size());
        for (int r = 0; r < paths.size(); ++r)
            QCOMPARE(panel.list()->item(r)->data(Qt::UserRole).toString(), paths.at(r));
        // A non-empty result always selects the first row.
        QCOMPARE(panel.list()->currentRow(), rows.isEmpty() ? -1 : 0);
    }

    void overflow()
    {
        // Even n go to A (0, 2 … 248, 125 items), odd n to B (1 … 249). The cap of 200 keeps all
        // of A and B's first 75, so row 124 is "match 248", row 125 is "match 1" and row 199 is
        // B's item 74, "match 149".
        QList<Group> groups(2);
        groups[0].name = QStringLiteral("A");
        groups[1].name = QStringLiteral("B");
        for (int n = 0; n < 250; ++n)
            groups[n % 2].items.append(item(QStringLiteral("match %1").arg(n), QStringLiteral("/m/%1").arg(n)));
        Host host(&groups);
        QSignalSpy launched(&host.panel, &SearchPanel::launchRequested);
        // The text is set before opening; opening searches it at once, since resultCount is 200
        // without firing the debounce.
        host.panel.edit()->setText(QStringLiteral("MATCH"));
        host.panel.toggle();
        QCOMPARE(host.panel.resultCount(), 200);
        // 200 results plus one notice row that is not counted as a result.
        QCOMPARE(host.panel.list()->count(), 201);
        QListWidgetItem* last = host.panel.list()->item(200);
        QCOMPARE(last->text(), QString::fromUtf8("（结果过多，仅显示前 200 条）"));
        // The notice row cannot be selected or run and carries no path.
        QCOMPARE(last->flags(), Qt::NoItemFlags);
        QVERIFY(last->data(Qt::UserRole).isNull());
        // Group A's 125 come first, then B's, in model order.
        QCOMPARE(host.panel.list()->item(124)->text(), QStringLiteral("match 248") + row("", "A"));
        QCOMPARE(host.panel.list()->item(125)->text(), QStringLiteral("match 1") + row("", "B"));

        // Running the notice row or -1 emits nothing and leaves the panel open.
        host.panel.runResult(200);
        host.panel.runResult(-1);
        QCOMPARE(launched.count(), 0);
        QVERIFY(host.panel.isVisible());
        host.panel.runResult(199);
        QCOMPARE(launched.count(), 1);
        // The signal carries the group index and the item index within that group.
        QCOMPARE(launched.at(0), (QVariantList{1, 74}));
        QVERIFY(!host.panel.isVisible());
    }

    // The field keeps the keyboard: neither Tab nor a click on a row moves it into the list, where it would show
    // nowhere and typed letters would jump between rows instead of searching.
    void listTakesNoKeyboard()
    {
        const QList<Group> groups = sampleGroups();
        Host host(&groups);
        host.panel.toggle();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QTest::keyClicks(host.panel.edit(), QStringLiteral("note"));
        fireDebounce(host.panel);
        QCOMPARE(host.panel.list()->count(), 2);
        // Tab leaves focus in the field.
        QTest::keyClick(host.panel.edit(), Qt::Key_Tab);
        QVERIFY(host.panel.edit()->hasFocus());
        QListWidget* list = host.panel.list();
        // Clicking a row makes it current, but focus stays in the field, so the next letter is
        // appended to the query.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(host.panel.edit()->hasFocus());
        QTest::keyClicks(host.panel.edit(), QStringLiteral("p"));
        QCOMPARE(host.panel.edit()->text(), QStringLiteral("notep"));
    }

    // Typing restarts the debounce; only its expiry searches.
    void typingIsDebounced()
    {
        const QList<Group> groups = sampleGroups();
        Host host(&groups);
        host.panel.toggle();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QVERIFY(host.panel.edit()->hasFocus());
        QTest::keyClicks(host.panel.edit(), QStringLiteral("note"));
        // Typing only starts the 150 ms timer; the list stays empty until it fires.
        QCOMPARE(host.panel.debounceTimer()->interval(), 150);
        QCOMPARE(host.panel.list()->count(), 0);
        fireDebounce(host.panel);
        QCOMPARE(rowTexts(host.panel), (QStringList{row("Notepad", "工具"), row("Secret Notes", "工具")}));
    }

    // Enter on a row while the debounce is pending: the list is brought up to date first, and the item the
    // user pointed at runs, never another one.
    void enterWhileDebouncing_data()
    {
        QTest::addColumn<int>("pointedRow"); // in the results of "a"
        QTest::addColumn<QString>("typed");  // typed after pointing, before the debounce expired
        QTest::addColumn<int>("rowAfter");   // the row run in the updated list, -1 = none
        QTest::addColumn<QVariantList>("launched");
        // Row 2 of "a" is Gamma; after "am" it is row 0, and Gamma (0, 2) runs.
        QTest::newRow("pointed item moved to another row") << 2 << QStringLiteral("m") << 0 << QVariantList{0, 2};
        // Row 1 of "a" is Beta tool, gone from "am"; Beta (0, 1) still runs, and -1 skips the row
        // check.
        QTest::newRow("pointed item no longer listed still runs")
            << 1 << QStringLiteral("m") << -1 << QVariantList{0, 1};
        // Nothing typed leaves no timer pending; row 3 is Delta (1, 0).
        QTest::newRow("nothing pending runs the current row") << 3 << QString() << 3 << QVariantList{1, 0};
    }
    void enterWhileDebouncing()
    {
        QFETCH(int, pointedRow);
        QFETCH(QString, typed);
        QFETCH(int, rowAfter);
        QFETCH(QVariantList, launched);
        const QList<Group> groups = greekGroups();
        Host host(&groups);
        host.panel.toggle();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QTest::keyClicks(host.panel.edit(), QStringLiteral("a"));
        fireDebounce(host.panel);
        QCOMPARE(host.panel.resultCount(), 4);
        // Focus moves to the list so Return reaches it; keyClicks still sends the typed text
        // straight to the field.
        host.panel.list()->setFocus();
        host.panel.list()->setCurrentRow(pointedRow);
        QTest::keyClicks(host.panel.edit(), typed);
        // A timer is pending only when something was typed after pointing.
        QCOMPARE(host.panel.debounceTimer()->isActive(), !typed.isEmpty());

        QSignalSpy spy(&host.panel, &SearchPanel::launchRequested);
        QTest::keyClick(host.panel.list(), Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), launched);
        // Return cancels the pending search, refreshes the list and closes the panel.
        QVERIFY(!host.panel.debounceTimer()->isActive());
        QVERIFY(!host.panel.isVisible());
        if (rowAfter >= 0)
            QCOMPARE(host.panel.list()->currentRow(), rowAfter);
        // The typed text stays in the field after the run.
        QCOMPARE(host.panel.edit()->text(), QStringLiteral("a") + typed);
    }

    // The model changes while the panel is open: a row runs the item whose path it shows, wherever that item
    // is now, or nothing when it is gone.
    void modelChangedWhileOpen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QVariantList>("launched"); // empty = nothing runs
        // The model is First(Omega), G(Alpha, Beta tool, Gamma), H(Delta), with Beta tool at (1,
        // 1). Insert shifts it to (1, 2), move puts it at H's end (2, 1) and dropGroup makes it
        // (0, 1). Remove, replace with a different path, and clear leave nothing to run.
        QTest::newRow("unchanged") << QString() << QVariantList{1, 1};
        QTest::newRow("item inserted before it") << QStringLiteral("insert") << QVariantList{1, 2};
        QTest::newRow("item removed") << QStringLiteral("remove") << QVariantList();
        QTest::newRow("moved to another group") << QStringLiteral("move") << QVariantList{2, 1};
        QTest::newRow("group before it removed") << QStringLiteral("dropGroup") << QVariantList{0, 1};
        QTest::newRow("replaced by another path at its place") << QStringLiteral("replace") << QVariantList();
        QTest::newRow("all groups gone") << QStringLiteral("clear") << QVariantList();
    }
    void modelChangedWhileOpen()
    {
        QFETCH(QString, change);
        QFETCH(QVariantList, launched);
        // The groups are mutable and the panel keeps a pointer to them, so edits after refresh()
        // are seen without another search.
        QList<Group> groups = greekGroups();
        groups.prepend({QStringLiteral("First"), {item(QStringLiteral("Omega"), QStringLiteral("/o/omega"))}});
        Host host(&groups);
        host.panel.toggle();
        host.panel.refresh(QStringLiteral("beta"));
        QCOMPARE(host.panel.resultCount(), 1); // Beta tool at (1, 1)

        if (change == QLatin1String("insert")) {
            groups[1].items.prepend(item(QStringLiteral("New"), QStringLiteral("/n/new")));
        } else if (change == QLatin1String("remove")) {
            groups[1].items.removeAt(1);
        } else if (change == QLatin1String("move")) {
            groups[2].items.append(groups[1].items.takeAt(1));
        } else if (change == QLatin1String("dropGroup")) {
            groups.removeFirst();
        } else if (change == QLatin1String("replace")) {
            groups[1].items[1] = item(QStringLiteral("Beta tool"), QStringLiteral("/a/other-beta"));
        } else if (change == QLatin1String("clear")) {
            groups.clear();
        }

        QSignalSpy spy(&host.panel, &SearchPanel::launchRequested);
        host.panel.runResult(0);
        // The panel closes whether or not anything runs.
        QVERIFY(!host.panel.isVisible());
        if (launched.isEmpty()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0), launched);
        }
    }

    void toggleAndKeys()
    {
        const QList<Group> groups = sampleGroups();
        Host host(&groups);
        QVERIFY(!host.panel.isVisible());
        // handleKey reports whether the panel consumed a window key; Ctrl+F opens a hidden panel
        // and returns true.
        QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(host.panel.handleKey(&ctrlF));
        QVERIFY(host.panel.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QTest::keyClicks(host.panel.edit(), QStringLiteral("note"));
        fireDebounce(host.panel);
        QCOMPARE(host.panel.resultCount(), 2);

        // Ctrl+F typed in the edit closes the panel.
        QTest::keyClick(host.panel.edit(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!host.panel.isVisible());
        // Closing keeps the query text.
        QCOMPARE(host.panel.edit()->text(), QStringLiteral("note"));

        // Opening again shows the last query, selected, with its results.
        host.panel.toggle();
        QVERIFY(host.panel.isVisible());
        // Reopening selects the old query, so typing replaces it, as keysOfTheSearchField relies
        // on.
        QCOMPARE(host.panel.edit()->selectedText(), QStringLiteral("note"));
        QCOMPARE(host.panel.resultCount(), 2);
        QVERIFY(host.panel.edit()->hasFocus());

        // Escape in the edit closes it; a hidden panel leaves Escape and other keys to the window.
        QTest::keyClick(host.panel.edit(), Qt::Key_Escape);
        QVERIFY(!host.panel.isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A hidden panel consumes neither Escape nor plain letters.
        QVERIFY(!host.panel.handleKey(&escape));
        QKeyEvent plainF(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
        QVERIFY(!host.panel.handleKey(&plainF));
        QVERIFY(!host.panel.isVisible());
    }

    // The search field works as any launcher's: Up and Down move the highlight, Return runs it, also when
    // typed within the debounce (then the newest text's top row runs).
    void keysOfTheSearchField()
    {
        const QList<Group> groups = sampleGroups();
        Host host(&groups);
        QSignalSpy spy(&host.panel, &SearchPanel::launchRequested);
        host.panel.toggle();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QTest::keyClicks(host.panel.edit(), QStringLiteral("note"));
        fireDebounce(host.panel);
        QCOMPARE(host.panel.list()->currentRow(), 0);
        // With two results, Down on the last row and Up on row 0 leave the highlight where it is.
        for (const auto& [key, row] :
             {std::pair{Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}}) {
            QTest::keyClick(host.panel.edit(), key);
            QCOMPARE(host.panel.list()->currentRow(), row);
        }
        QVERIFY(host.panel.edit()->hasFocus());
        QTest::keyClick(host.panel.edit(), Qt::Key_Return);
        QVERIFY(!host.panel.isVisible());
        QCOMPARE(spy.count(), 1);
        // Row 1 is Secret Notes, item 3 of group 0.
        QCOMPARE(spy.at(0), (QVariantList{0, 3})); // Secret Notes

        host.panel.toggle();
        QTest::keyClicks(host.panel.edit(), QStringLiteral("term")); // replaces the selected text
        QVERIFY(host.panel.debounceTimer()->isActive());
        // The keypad Enter while "term" is still pending searches it first and runs the top row,
        // Terminal (1, 0).
        QTest::keyClick(host.panel.edit(), Qt::Key_Enter);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1), (QVariantList{1, 0})); // Terminal
    }

    // In English an item is found by the name the grid shows and by the stored one; rows show the names of
    // the item and of its group as the panel displays them.
    void displayedNamesInEnglish_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("shown name") << QStringLiteral("desk") << QStringList{row("Desktop", "Favorites")};
        QTest::newRow("stored name") << QString::fromUtf8("桌面") << QStringList{row("Desktop", "Favorites")};
        QTest::newRow("shell place") << QStringLiteral("comp") << QStringList{row("Computer", "Favorites")};
        QTest::newRow("own name kept") << QStringLiteral("mine") << QStringList{row("Mine", "Favorites")};
    }
    void displayedNamesInEnglish()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        // Both names are stored in Chinese, and the second item's path is a shell place rather
        // than a file. In language 1 the rows show "Desktop", "Computer" and "Favorites", while
        // "Mine" keeps its own name.
        const QList<Group> groups = {
            {QString::fromUtf8("常用"),
             {item(QString::fromUtf8("桌面"), QStringLiteral("/home/u/Desktop")),
              item(QString::fromUtf8("此电脑"), QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}")),
              item(QStringLiteral("Mine"), QStringLiteral("/home/u/mine"))}}};
        // Set before the panel is built; init restores language 0 for the next test.
        Lang::setLanguage(1);
        SearchPanel panel(&groups);
        panel.refresh(query);
        QCOMPARE(rowTexts(panel), rows);
    }

    void placement_data()
    {
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<QRect>("panel");
        // The panel is centred, (800 − 460) / 2 = 170 and (300 − 240) / 2 = 30, with top 64 and
        // height 320 in both cases.
        QTest::newRow("wide") << 800 << QRect(170, 64, 460, 320);
        QTest::newRow("narrow") << 300 << QRect(30, 64, 240, 320);
    }
    void placement()
    {
        QFETCH(int, areaWidth);
        QFETCH(QRect, panel);
        // Placement needs no items, so an empty list is enough.
        const QList<Group> groups;
        SearchPanel p(&groups);
        p.placeIn(areaWidth);
        QCOMPARE(p.geometry(), panel);
        // The field is inset 10 px at the sides and is 30 px high; the list runs from 48 to 310,
        // leaving a 10 px margin above the panel's bottom at 320.
        QCOMPARE(p.edit()->geometry(), QRect(10, 10, panel.width() - 20, 30));
        QCOMPARE(p.list()->geometry(), QRect(10, 48, panel.width() - 20, 262));
        QCOMPARE(p.objectName(), QStringLiteral("searchPanel"));
        // The placeholder in language 0, which init sets.
        QCOMPARE(p.edit()->placeholderText(), QString::fromUtf8("搜索面板内的项目…（Esc 关闭）"));
    }

    void painting_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("field");
        QTest::newRow("light") << false << QColor(0xFF, 0xFF, 0xFF) << QColor(0xF4, 0xF6, 0xFA);
        QTest::newRow("dark") << true << QColor(0x25, 0x2A, 0x34) << QColor(0x2F, 0x35, 0x3F);
    }
    void painting()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QFETCH(QColor, field);
        theme::setDarkTheme(dark);
        const QList<Group> groups = sampleGroups();
        Host host(&groups);
        // Filling the window with the grid background gives the area outside the panel a known
        // colour to compare against.
        host.window.setAutoFillBackground(true);
        QPalette pal = host.window.palette();
        pal.setColor(QPalette::Window, theme::currentTheme().gridBackground);
        host.window.setPalette(pal);
        // "e" matches Notepad, app.beta, Secret Notes and Terminal, four rows.
        host.panel.edit()->setText(QStringLiteral("e"));
        host.panel.toggle();
        QCOMPARE(host.panel.resultCount(), 4);

        QImage img(host.window.size(), QImage::Format_ARGB32_Premultiplied);
        // The transparent fill makes any pixel the window fails to paint visible in the
        // comparisons.
        img.fill(Qt::transparent);
        host.window.render(&img);
        // Saves a screenshot named after the data tag only when the variable is set.
        if (qEnvironmentVariableIsSet("KTR_SHOT_DIR"))
            img.save(QStringLiteral("%1/searchpanel-%2.png")
                         .arg(qEnvironmentVariable("KTR_SHOT_DIR"), QString::fromLatin1(QTest::currentDataTag())));

        const QRect g = host.panel.geometry();
        // Five pixels in and four up from the panel's bottom-left lies below the list, which ends
        // 10 px above the bottom, so only panel background is there.
        QCOMPARE(img.pixelColor(g.left() + 5, g.bottom() - 4), background);
        const QRect e = host.panel.edit()->geometry().translated(g.topLeft());
        // Near the field's right end, away from the typed text, only the field fill shows.
        QCOMPARE(img.pixelColor(e.right() - 30, e.center().y()), field);
        // Row 0 is selected and drawn in the selection blue.
        const QRect r0 = host.panel.list()->visualItemRect(host.panel.list()->item(0));
        const QPoint inRow0 =
            host.panel.list()->viewport()->mapTo(&host.window, QPoint(r0.right() - 4, r0.center().y()));
        QCOMPARE(img.pixelColor(inRow0), QColor(0x2C, 0x6B, 0xE0));
        // Outside the panel the window shows through.
        QCOMPARE(img.pixelColor(g.left() - 5, g.top() + 20), theme::currentTheme().gridBackground);
    }
};

KTR_TEST_MAIN(TestSearchPanel)
#include "tst_searchpanel.moc"
