/*
 * Tests the panel's group sidebar in its two layouts, a vertical list of rows and a horizontal
 * strip of chips. It sends synthetic mouse, wheel and drag-and-drop events, then checks geometry,
 * emitted signals, menus and painted pixels. Most tests build a Fixture whose Sidebar points at a
 * group list and a current index owned beside it, so edits to that list reach the sidebar without
 * setting it again. The name dialog and the drag loop are replaced through the prompter and
 * drag-runner hooks. That lets a test answer the dialog, or replay a whole drag synchronously
 * inside the call that started it.
 */
#include "dropactioncases.h"
#include "logcapture.h"
#include "model/panelmodel.h"
#include "panel/itempayload.h"
#include "panel/namedialog.h"
#include "panel/sidebar.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "widgetpicture.h"

#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUuid>

#include <memory>

namespace {

const QString kRecycleBin = QStringLiteral("::{645FF040-5081-101B-9F08-00AA002F954E}");

// Groups named "G0", "G1", ... with the given item counts.
QList<Group> makeGroups(const QList<int>& itemCounts)
{
    QList<Group> groups;
    for (int i = 0; i < itemCounts.size(); ++i) {
        Group g;
        g.name = QStringLiteral("G%1").arg(i);
        for (int k = 0; k < itemCounts[i]; ++k) {
            Item item;
            // Every group gets the same paths tool0, tool1, ..., so an item is identified by its
            // group and index; counts {2, 3} give group 1 the items tool0 to tool2.
            item.path = QStringLiteral("/usr/bin/tool%1").arg(k);
            item.name = QStringLiteral("tool%1").arg(k);
            g.items.append(item);
        }
        groups.append(g);
    }
    return groups;
}

// The model the main window would own, wired to a sidebar of the given size.
struct Fixture
{
    // Declared before sidebar, so these are built first and destroyed last. The sidebar is handed
    // their addresses by setGroups and reads them later (tests edit f.groups and f.current after
    // construction), so it must not outlive them.
    QList<Group> groups;
    // Index of the current group; paintList sets it to 1 to get an active row painted.
    int current = 0;
    Sidebar sidebar;
    QStringList prompts; // "new:" or "rename:<preset>" per dialog run
    QString answer;      // what the name dialog returns

    // The default 172x400 list leaves 340 px for rows above the bottom reserve. The prompter
    // lambda captures this, so a Fixture must stay where it was built: a copy's prompter would
    // still write into the original.
    explicit Fixture(const QList<int>& counts, QSize size = QSize(172, 400), bool horizontal = false)
        : groups(makeGroups(counts))
    {
        sidebar.setGroups(&groups, &current);
        sidebar.setHorizontal(horizontal);
        sidebar.resize(size);
        // Replaces the modal name dialog: records each request and returns answer unchanged, so
        // any trimming or blank and cancel handling the tests observe is the sidebar's own. An
        // empty QString plays a cancelled dialog.
        sidebar.setNamePrompter([this](bool rename, const QString& preset) {
            prompts.append(rename ? QStringLiteral("rename:") + preset : QStringLiteral("new:"));
            return answer;
        });
    }
};

// Builds one mouse event at a widget-local point and delivers it synchronously, so asserts right
// after it see the result. Presses and double clicks report the button as held; releases and moves
// report no held button. The drag tests still expect drags from such moves, so the sidebar starts
// a drag from its remembered press.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press and release at the same point never cross the 7 px drag threshold, so this always counts
// as a click.
void click(QWidget* w, const QPoint& pos)
{
    mouse(w, QEvent::MouseButtonPress, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}

// A vertical wheel turn of delta angle units at (20, 20) with no pixel delta. One notch is 120
// units, and a negative delta scrolls the list down, as wheelScroll expects.
void wheel(QWidget* w, int delta)
{
    QWheelEvent e(QPointF(20, 20), QPointF(w->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A drag's events as the drag loop delivers them; each returns whether the widget accepted.
bool dragEnter(QWidget* w, const QPoint& pos, const QMimeData* mime)
{
    QDragEnterEvent e(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}
bool dragMove(QWidget* w, const QPoint& pos, const QMimeData* mime)
{
    QDragMoveEvent e(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}
void dragLeave(QWidget* w)
{
    QDragLeaveEvent e;
    QApplication::sendEvent(w, &e);
}
bool drop(QWidget* w, const QPoint& pos, const QMimeData* mime)
{
    QDropEvent e(QPointF(pos), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Events start accepted, so the flag is cleared first; otherwise a drop the sidebar leaves
    // unhandled would still read as accepted.
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

// The middle of list row i (no scroll).
QPoint rowPoint(int i)
{
    // Rows sit on a 34 px pitch from y 10 and are 31 px tall (row 0 covers 10 to 40, row 1 starts
    // at 44), so y = 34 * i + 25 is 15 px into row i. For example, row 3 is hit at (40, 127); x 40
    // lies inside the 8 px side margins.
    return QPoint(40, 34 * i + 25);
}

// A "Shell IDList Array" holding the Recycle Bin as one root folder item.
QByteArray recycleBinIdList()
{
    // Little-endian writers: u16 appends the low byte then the high byte, u32 appends four bytes
    // from least to most significant.
    const auto u16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    // mid(2) skips the two leading colons, leaving the braced identifier for QUuid to parse.
    const QUuid id = QUuid::fromString(QStringView(kRecycleBin).mid(2));
    QByteArray child;
    // The item ID's size field counts itself: 2 size bytes + 2 type bytes + 16 identifier bytes =
    // 20.
    u16(child, 20);
    child.append(char(0x1F)).append(char(0x50));
    // The identifier goes in as its three integer fields in little-endian order, then the eight
    // data4 bytes as they stand: 4 + 2 + 2 + 8 = 16 bytes.
    u32(child, id.data1);
    u16(child, id.data2);
    u16(child, id.data3);
    child.append(reinterpret_cast<const char*>(id.data4), 8);
    // A zero size ends the child's ID list, making the child 22 bytes.
    u16(child, 0);
    QByteArray b;
    u32(b, 1);  // one child
    u32(b, 12); // parent list: empty
    u32(b, 14); // the child's list
    // Two zero bytes at offsets 12 and 13 are the whole parent list. The header is 4 + 4 + 4 + 2 =
    // 14 bytes, which is why the child's list is given offset 14.
    u16(b, 0);
    // 14 header bytes plus the 22-byte child give a 36-byte array.
    return b + child;
}

// Flattens a menu into comparable strings: "-" for each separator, and each action's text with "
// (off)" appended when it is disabled. contextMenu_data writes its expected rows in this form.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return texts;
}

// Returns the first action whose text equals text exactly, or nullptr. Texts are matched in the
// menu's current language, so callers pass the strings of the language the test runs in.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test function; a slot named X_data supplies the rows that X
// fetches, and cleanup runs after every test function.
class TestSidebar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A group's number counts what its grid shows: a hidden item is not there for the user.
    void countLeavesOutHiddenItems()
    {
        // Group G0 with three items, the middle one hidden, set against a plain two-item group.
        // The count must read 2, and both sidebars must paint identically pixel for pixel, so
        // nothing drawn reveals the hidden item.
        Fixture withHidden({3});
        withHidden.groups[0].items[1].hidden = true;
        Fixture plain({2});
        QCOMPARE(withHidden.sidebar.shownItemCount(0), 2);
        QCOMPARE(withHidden.sidebar.grab().toImage(), plain.sidebar.grab().toImage());
    }

    // Theme and language are process-wide, so a test that switches them would leak the change into
    // later tests. Those later tests' expected colours and texts assume the light theme and
    // language 0.
    void cleanup()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    // ---- geometry ----

    void listRowAt_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("showAdd");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("row");
        // Row 0 spans y 10 to 40 and x 8 to 164 inclusive; rows repeat every 34 px, with a gap at
        // y 41 to 43.
        QTest::newRow("top of row 0") << QSize(172, 400) << true << 5 << QPoint(20, 10) << 0;
        QTest::newRow("bottom of row 0") << QSize(172, 400) << true << 5 << QPoint(20, 40) << 0;
        QTest::newRow("gap between rows") << QSize(172, 400) << true << 5 << QPoint(20, 42) << -1;
        QTest::newRow("top of row 1") << QSize(172, 400) << true << 5 << QPoint(20, 44) << 1;
        QTest::newRow("above the list") << QSize(172, 400) << true << 5 << QPoint(20, 9) << -1;
        QTest::newRow("left margin") << QSize(172, 400) << true << 5 << QPoint(7, 20) << -1;
        QTest::newRow("left edge") << QSize(172, 400) << true << 5 << QPoint(8, 20) << 0;
        QTest::newRow("right edge") << QSize(172, 400) << true << 5 << QPoint(164, 20) << 0;
        QTest::newRow("right margin") << QSize(172, 400) << true << 5 << QPoint(165, 20) << -1;
        QTest::newRow("below the last row") << QSize(172, 400) << true << 5 << QPoint(20, 180) << -1;
        QTest::newRow("in the add row's reserve") << QSize(172, 400) << true << 20 << QPoint(20, 351) << -1;
        QTest::newRow("last line above the reserve") << QSize(172, 400) << true << 20 << QPoint(20, 350) << 10;
        // With the add row switched on, the list stops 50 px above the bottom: at height 400, row
        // 10 of 20 starts at 350 (10 + 34 × 10) and y 351 hits nothing. Without the add row the
        // reserve is smaller, so y 385 falls in row 11 (384 to 414).
        QTest::newRow("small reserve without add row") << QSize(172, 400) << false << 20 << QPoint(20, 385) << 11;
        QTest::newRow("no groups") << QSize(172, 400) << true << 0 << QPoint(20, 20) << -1;
        // Too low for the add row, but the reserve stays while the add row is switched on.
        QTest::newRow("short, reserve kept") << QSize(172, 100) << true << 5 << QPoint(20, 51) << -1;
        // At height 100 the list ends at y 50 (100 − 50): row 1 starts at 44, so y 50 still hits
        // it, while y 51 is in the reserve.
        QTest::newRow("short, above the reserve") << QSize(172, 100) << true << 5 << QPoint(20, 50) << 1;
    }
    void listRowAt()
    {
        QFETCH(QSize, size);
        QFETCH(bool, showAdd);
        QFETCH(int, groups);
        QFETCH(QPoint, point);
        QFETCH(int, row);
        // One item per group; only the number of groups matters to the hit test.
        QList<int> counts(groups, 1);
        Fixture f(counts, size);
        // The reserve depends on this switch, so it is set before rowAt is asked.
        f.sidebar.setShowNewGroupButton(showAdd);
        QCOMPARE(f.sidebar.rowAt(point), row);
    }

    void addRow_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("showAdd");
        QTest::addColumn<QRect>("addRect");
        // The add row sits 10 px in from each side and its top is 42 px above the bottom: at
        // height 400 it is (10, 358, 172 − 20, 32). It appears only from height 120 up, where its
        // top is at 78; one pixel lower, addRect is null.
        QTest::newRow("shown") << 400 << true << QRect(10, 358, 152, 32);
        QTest::newRow("lowest height with an add row") << 120 << true << QRect(10, 78, 152, 32);
        QTest::newRow("too low") << 119 << true << QRect();
        QTest::newRow("switched off") << 400 << false << QRect();
    }
    void addRow()
    {
        QFETCH(int, height);
        QFETCH(bool, showAdd);
        QFETCH(QRect, addRect);
        Fixture f({1, 2}, QSize(172, height));
        f.sidebar.setShowNewGroupButton(showAdd);
        ktr::test::renderAlone(f.sidebar);
        QCOMPARE(f.sidebar.addRect(), addRect);
        QSignalSpy created(&f.sidebar, &Sidebar::groupCreated);
        // Spaces around the answer must be trimmed from the reported name.
        f.answer = QStringLiteral("  工作 ");
        // Just outside the row, within the 5 px the hit test allows.
        click(&f.sidebar, QPoint(20, height - 46));
        // At height 400 the click lands at y 354, 4 px above the row's top at 358, and at height
        // 120 it lands at y 74, 4 px above 78. With no add row, the same click creates nothing.
        QCOMPARE(created.count(), addRect.isNull() ? 0 : 1);
        if (!addRect.isNull())
            QCOMPARE(created.at(0).at(0).toString(), QStringLiteral("工作"));
    }

    void newGroupDialogCancelledOrBlank_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
    }
    void newGroupDialogCancelledOrBlank()
    {
        QFETCH(QString, answer);
        Fixture f({1});
        ktr::test::renderAlone(f.sidebar);
        f.answer = answer;
        QSignalSpy created(&f.sidebar, &Sidebar::groupCreated);
        // One prompt asking for a new name is run; neither an empty (cancelled) nor an all-space
        // answer may create a group.
        click(&f.sidebar, f.sidebar.addRect().center());
        QCOMPARE(f.prompts, QStringList{QStringLiteral("new:")});
        QCOMPARE(created.count(), 0);
    }

    // The real dialog behind the add row and the double click, run modally: a name another group has is refused
    // while it is open (the user types over the selected text and goes on), a group keeps its own name, and only
    // the name finally taken is reported.
    void nameThroughTheNameDialog_data()
    {
        QTest::addColumn<bool>("rename");          // group 1 ("G1") renamed, else a new group
        QTest::addColumn<QStringList>("typed");    // each followed by Enter
        QTest::addColumn<QStringList>("messages"); // shown after each refusal
        QTest::addColumn<QString>("result");       // reported, or none
        const QString g0 = QStringLiteral("已存在同名分组：G0");
        QTest::newRow("new") << false << QStringList{QStringLiteral("Games")} << QStringList()
                             << QStringLiteral("Games");
        QTest::newRow("new, taken then free") << false << QStringList{QStringLiteral("G0"), QStringLiteral("Games")}
                                              << QStringList{g0} << QStringLiteral("Games");
        // Spaces around a typed name are trimmed before the comparison, so " G0 " is refused just
        // like "G0".
        QTest::newRow("new, taken with spaces") << false << QStringList{QStringLiteral(" G0 "), QStringLiteral("G00")}
                                                << QStringList{g0} << QStringLiteral("G00");
        QTest::newRow("new, empty then free") << false << QStringList{QString(), QStringLiteral("G")}
                                              << QStringList{QStringLiteral("请输入分组名称")} << QStringLiteral("G");
        // Both names are refused, so the keystrokes run out and the dialog is cancelled with
        // Escape, reporting nothing.
        QTest::newRow("new, taken twice, given up")
            << false << QStringList{QStringLiteral("G0"), QStringLiteral("G1")}
            << QStringList{g0, QStringLiteral("已存在同名分组：G1")} << QString();
        QTest::newRow("rename, taken then free") << true << QStringList{QStringLiteral("G0"), QStringLiteral("G2")}
                                                 << QStringList{g0} << QStringLiteral("G2");
        // Renaming a group to its own current name is accepted at once, with no refusal message.
        QTest::newRow("rename, its own name")
            << true << QStringList{QStringLiteral("G1")} << QStringList() << QStringLiteral("G1");
    }
    void nameThroughTheNameDialog()
    {
        QFETCH(bool, rename);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, messages);
        QFETCH(QString, result);
        // Built without Fixture, so no recording prompter replaces the real NameDialog.
        QList<Group> groups = makeGroups({1, 1});
        int current = 0;
        Sidebar sidebar;
        sidebar.setGroups(&groups, &current);
        sidebar.resize(172, 400);
        sidebar.show();
        ktr::test::renderAlone(sidebar);
        QSignalSpy created(&sidebar, &Sidebar::groupCreated);
        QSignalSpy renamed(&sidebar, &Sidebar::groupRenamed);
        bool sawDialog = false;
        bool allSelected = true;
        QStringList shown;
        // The click or double click below runs the dialog modally and returns only once it closes.
        // This zero-delay timer fires inside that modal loop, while the dialog is the active modal
        // widget, and plays the user's keystrokes.
        QTimer::singleShot(0, &sidebar, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<NameDialog*>(modal);
            sawDialog = dialog != nullptr;
            if (!dialog) {
                // Any other modal widget is closed, so the blocked call returns and the test fails
                // on sawDialog instead of hanging.
                if (modal)
                    modal->close();
                return;
            }
            for (const QString& text : typed) {
                // The text is selected (the preset, or the refused name): typing replaces it.
                if (dialog->lineEdit()->selectedText() != dialog->lineEdit()->text())
                    allSelected = false;
                // keyClicks with an empty string types nothing, so a Backspace first clears the
                // selected text to submit an empty name.
                if (text.isEmpty())
                    QTest::keyClick(dialog->lineEdit(), Qt::Key_Backspace);
                QTest::keyClicks(dialog->lineEdit(), text);
                QTest::keyClick(dialog->lineEdit(), Qt::Key_Return);
                // A hidden dialog means Return was accepted. A refusal keeps the dialog open with
                // its message, which is recorded for comparison.
                if (!dialog->isVisible())
                    return;
                shown.append(dialog->message());
            }
            // Every typed name was refused: Escape cancels, so nothing may be reported.
            QTest::keyClick(dialog->lineEdit(), Qt::Key_Escape);
        });
        // A rename is started by double-clicking row 1 (G1); a new group by clicking the add row's
        // centre.
        if (rename)
            mouse(&sidebar, QEvent::MouseButtonDblClick, rowPoint(1));
        else
            click(&sidebar, sidebar.addRect().center());
        QVERIFY(sawDialog);
        QVERIFY(allSelected);
        QCOMPARE(shown, messages);
        // A taken name reaches the signals only through the dialog's final result: a new group is
        // created, a rename reports (row, name), and an empty result reports nothing.
        QCOMPARE(created.count(), !rename && !result.isEmpty() ? 1 : 0);
        QCOMPARE(renamed.count(), rename && !result.isEmpty() ? 1 : 0);
        if (!result.isEmpty() && rename)
            QCOMPARE(renamed.at(0), (QVariantList{1, result}));
        else if (!result.isEmpty())
            QCOMPARE(created.at(0).at(0).toString(), result);
    }

    // ---- wheel ----

    void wheelScroll_data()
    {
        QTest::addColumn<int>("start"); // wheel steps of -120 before the tested one
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("scroll");
        // 20 groups in 400 px: list height 340, 680 px of rows, at most 340 px of scroll.
        QTest::newRow("small delta moves one row") << 0 << -30 << 34;
        QTest::newRow("one notch") << 0 << -120 << 34;
        QTest::newRow("just below two notches") << 0 << -239 << 34;
        QTest::newRow("two notches") << 0 << -240 << 68;
        QTest::newRow("three notches") << 0 << -360 << 102;
        QTest::newRow("up at the top") << 0 << 120 << 0;
        QTest::newRow("up") << 3 << 30 << 68;
        QTest::newRow("no vertical delta") << 2 << 0 << 68;
        // −12000 would be 100 rows; the offset stops at maxScroll, 680 − 340 = 340.
        QTest::newRow("clamped at the bottom") << 0 << -12000 << 340;
    }
    void wheelScroll()
    {
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(int, scroll);
        Fixture f(QList<int>(20, 0));
        QCOMPARE(f.sidebar.maxScroll(), 340);
        for (int i = 0; i < start; ++i)
            wheel(&f.sidebar, -120);
        wheel(&f.sidebar, delta);
        QCOMPARE(f.sidebar.scrollOffset(), scroll);
    }

    // Hover follows where the pointer is, not where it last moved: a scroll or a dialog changes the row under a
    // pointer that stays put.
    void hoverFollowsPointer()
    {
        Fixture f(QList<int>(20, 0));
        QPoint pointer = f.sidebar.mapToGlobal(rowPoint(2));
        // The sidebar asks this hook for the global pointer position, so the test moves the
        // pointer by changing pointer rather than by sending moves.
        f.sidebar.setPointerSourceForTesting([&] { return pointer; });
        mouse(&f.sidebar, QEvent::MouseMove, rowPoint(2));
        QCOMPARE(f.sidebar.hoverRow(), 2);
        // One notch scrolls 34 px, so the unmoved pointer over the second visible slot now sits
        // over row 3.
        wheel(&f.sidebar, -120); // one row further down, the pointer now over row 3
        QCOMPARE(f.sidebar.hoverRow(), 3);
        // The rename dialog runs modally; the user leaves the pointer over another row.
        f.sidebar.setNamePrompter([&](bool, const QString&) {
            // Changed while the modal prompter runs. The hover after the double click must come
            // from where the pointer ends up: view row 5 plus one scrolled row is row 6.
            pointer = f.sidebar.mapToGlobal(rowPoint(5));
            return QString();
        });
        mouse(&f.sidebar, QEvent::MouseButtonDblClick, rowPoint(2));
        QCOMPARE(f.sidebar.hoverRow(), 6);
        // Off the widget: no hover.
        pointer = f.sidebar.mapToGlobal(QPoint(-50, 20));
        // The wheel turns upward, but the pointer is off the widget, so no row may be hovered
        // afterwards.
        wheel(&f.sidebar, 120);
        QCOMPARE(f.sidebar.hoverRow(), -1);
    }

    void scrolledRowsAndResize()
    {
        Fixture f(QList<int>(20, 0));
        wheel(&f.sidebar, -120);
        // With the offset at 34, view y 10 shows the top of row 1.
        QCOMPARE(f.sidebar.rowAt(QPoint(20, 10)), 1);
        wheel(&f.sidebar, -12000);
        // At the clamped offset 340, view y 340 is content y 680, inside row 19 (656 to 686).
        QCOMPARE(f.sidebar.rowAt(QPoint(20, 340)), 19);
        // A taller window needs less scroll: the offset follows.
        f.sidebar.show();
        // Shown first so the resize is delivered at once; a hidden widget's resize event waits
        // until it is shown. At 600 px the list area is 540 px, so maxScroll drops to 680 − 540 =
        // 140, and the offset of 340 must be pulled down to it.
        f.sidebar.resize(172, 600);
        QCOMPARE(f.sidebar.maxScroll(), 140);
        QCOMPARE(f.sidebar.scrollOffset(), 140);
        // Strip mode never scrolls.
        f.sidebar.setHorizontal(true);
        QCOMPARE(f.sidebar.scrollOffset(), 0);
        wheel(&f.sidebar, -120);
        QCOMPARE(f.sidebar.scrollOffset(), 0);
        QCOMPARE(f.sidebar.maxScroll(), 0);
    }

    // ---- strip mode ----

    void stripLayout()
    {
        // Twenty one-item groups in a 400x40 strip, more chips than fit.
        Fixture f(QList<int>(20, 1), QSize(400, 40), true);
        ktr::test::renderAlone(f.sidebar);
        const int cw = f.sidebar.chipTextWidth(0);
        QVERIFY(cw >= 8);
        // Chips start 8 px in and 5 px from the top, are 30 px high and as wide as their text,
        // with 10 px between chips.
        QCOMPARE(f.sidebar.chipRect(0), QRect(8, 5, cw, 30));
        QCOMPARE(f.sidebar.chipRect(1).x(), 8 + f.sidebar.chipTextWidth(0) + 10);
        // The add button is a 12 px square ending 8 px from the right edge (380 + 12 = 392). The
        // overflow button sits 18 px to its left at 362, and the chips drawn must end by x 356.
        QCOMPARE(f.sidebar.addRect(), QRect(380, 14, 12, 12));
        QCOMPARE(f.sidebar.overflowRect(), QRect(362, 14, 12, 12));
        const int first = f.sidebar.firstOverflowIndex();
        // At least one chip is drawn and at least one overflows.
        QVERIFY(first > 0 && first < 20);
        const QRect lastDrawn = f.sidebar.chipRect(first - 1);
        QVERIFY(lastDrawn.x() + lastDrawn.width() <= 356);
        QVERIFY(f.sidebar.chipRect(first).x() + f.sidebar.chipRect(first).width() > 356);

        // Hits: a chip and the 3 px around it; the space between the last chip and the overflow button is dead.
        QCOMPARE(f.sidebar.rowAt(QPoint(6, 20)), 0);
        // Chip 0 starts at x 8, so the point at x 6 is 2 px off and still hits it, while x 4, 4 px
        // off, does not. The last drawn chip likewise hits 3 px past its right edge but not 5. y
        // 4, one pixel above the chip tops at 5, hits nothing.
        QCOMPARE(f.sidebar.rowAt(QPoint(4, 20)), -1);
        QCOMPARE(f.sidebar.rowAt(QPoint(lastDrawn.right() + 3, 20)), first - 1);
        QCOMPARE(f.sidebar.rowAt(QPoint(lastDrawn.right() + 5, 20)), -1);
        QCOMPARE(f.sidebar.rowAt(QPoint(20, 4)), -1);
        QSignalSpy selected(&f.sidebar, &Sidebar::groupSelected);
        // A click in the dead space selects nothing; a click on chip 1 emits groupSelected(1).
        click(&f.sidebar, QPoint(lastDrawn.right() + 5, 20));
        QCOMPARE(selected.count(), 0);
        click(&f.sidebar, f.sidebar.chipRect(1).center());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 1);

        // The overflow menu offers exactly the chips not drawn.
        std::unique_ptr<QMenu> menu(f.sidebar.buildOverflowMenu(nullptr));
        // The caller owns the built menu, held here by unique_ptr. It lists the overflowing groups
        // in order, each action's data holding the group index, and triggering one emits
        // groupSelected for that index.
        QCOMPARE(menu->actions().size(), 20 - first);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("G%1").arg(first));
        QCOMPARE(menu->actions().first()->data().toInt(), first);
        menu->actions().last()->trigger();
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.at(1).at(0).toInt(), 19);
    }

    void stripAllFit()
    {
        Fixture f({1, 1}, QSize(400, 40), true);
        f.sidebar.setShowNewGroupButton(false);
        ktr::test::renderAlone(f.sidebar);
        // When every chip fits, firstOverflowIndex equals the group count, here 2, and there is no
        // overflow button.
        QCOMPARE(f.sidebar.firstOverflowIndex(), 2);
        QVERIFY(f.sidebar.overflowRect().isNull());
        // The add button stays in strip mode whatever the list setting says.
        QCOMPARE(f.sidebar.addRect(), QRect(380, 14, 12, 12));
        std::unique_ptr<QMenu> menu(f.sidebar.buildOverflowMenu(nullptr));
        QVERIFY(menu->isEmpty());
        f.answer = QStringLiteral("New");
        QSignalSpy created(&f.sidebar, &Sidebar::groupCreated);
        // (386, 20) is the centre of the add button at (380, 14, 12, 12).
        click(&f.sidebar, QPoint(386, 20));
        QCOMPARE(created.count(), 1);
    }

    void chipWidthIsClamped()
    {
        QList<Group> groups = makeGroups({0, 0});
        groups[0].name = QStringLiteral("i");
        // Forty copies of one wide character, far past any chip's limit.
        groups[1].name = QString(40, QChar(0x4E2D));
        int current = 0;
        Sidebar sidebar;
        sidebar.setGroups(&groups, &current);
        // The expected widths use the application font's family at 13 px, the font the chip widths
        // are measured in here.
        const QFontMetrics fm([] {
            QFont font(QApplication::font().family());
            font.setPixelSize(13);
            return font;
        }());
        // A name narrower than 8 px is widened to 8; the long name is capped at six advances of
        // its character.
        QCOMPARE(sidebar.chipTextWidth(0), std::max(8, fm.horizontalAdvance(QStringLiteral("i"))));
        QCOMPARE(sidebar.chipTextWidth(1), 6 * fm.horizontalAdvance(QChar(0x4E2D)));
    }

    // ---- press, release, drag threshold ----

    void pressMoveRelease_data()
    {
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("drags");
        QTest::newRow("no move") << QPoint(0, 0) << false;
        // The threshold is measured as the Manhattan length of the move: (3, 3) is 6 and stays a
        // click, while (0, 7) and (−4, 3) are 7 and start a drag.
        QTest::newRow("6 px") << QPoint(3, 3) << false;
        QTest::newRow("7 px") << QPoint(0, 7) << true;
        QTest::newRow("7 px diagonal") << QPoint(-4, 3) << true;
    }
    void pressMoveRelease()
    {
        QFETCH(QPoint, move);
        QFETCH(bool, drags);
        Fixture f({1, 1, 1});
        QList<QByteArray> payloads;
        // Replaces the drag loop: records the group payload and returns IgnoreAction at once, like
        // a drag dropped nowhere.
        f.sidebar.setDragRunner([&payloads](QDrag* drag) {
            payloads.append(drag->mimeData()->data(QString::fromLatin1(kGroupMime)));
            return Qt::IgnoreAction;
        });
        QSignalSpy selected(&f.sidebar, &Sidebar::groupSelected);
        const QPoint at = rowPoint(1);
        mouse(&f.sidebar, QEvent::MouseButtonPress, at);
        mouse(&f.sidebar, QEvent::MouseMove, at + move);
        mouse(&f.sidebar, QEvent::MouseButtonRelease, at + move);
        QCOMPARE(payloads.size(), drags ? 1 : 0);
        if (drags)
            QCOMPARE(payloads.first(), QByteArray(R"({"g":1})"));
        // A drag consumes the press, so the release after it selects nothing; without a drag, the
        // release selects the pressed row.
        QCOMPARE(selected.count(), drags ? 0 : 1);
        if (!drags)
            QCOMPARE(selected.at(0).at(0).toInt(), 1);
    }

    void releaseAnywhereSelectsThePressedGroup()
    {
        Fixture f({1, 1, 1});
        QSignalSpy selected(&f.sidebar, &Sidebar::groupSelected);
        mouse(&f.sidebar, QEvent::MouseButtonPress, rowPoint(2));
        // (300, 300) is outside the 172 px wide widget, yet the release still selects the pressed
        // group, row 2.
        mouse(&f.sidebar, QEvent::MouseButtonRelease, QPoint(300, 300));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 2);
        // Right presses and presses on blank space select nothing.
        mouse(&f.sidebar, QEvent::MouseButtonPress, rowPoint(1), Qt::RightButton);
        mouse(&f.sidebar, QEvent::MouseButtonRelease, rowPoint(1), Qt::RightButton);
        click(&f.sidebar, QPoint(40, 300));
        QCOMPARE(selected.count(), 1);
    }

    void doubleClickRenames_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("new name") << QStringLiteral(" 游戏 ") << true;
        QTest::newRow("cancelled") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("  ") << false;
    }
    void doubleClickRenames()
    {
        QFETCH(QString, answer);
        QFETCH(bool, renamed);
        Fixture f({1, 1});
        f.groups[1].name = QStringLiteral("默认分组");
        // The language changes after construction and applies straight away; cleanup sets it back
        // to 0.
        Lang::setLanguage(1);
        f.answer = answer;
        QSignalSpy spy(&f.sidebar, &Sidebar::groupRenamed);
        mouse(&f.sidebar, QEvent::MouseButtonDblClick, rowPoint(1));
        // The dialog is preset with the stored name, not the translated one.
        QCOMPARE(f.prompts, QStringList{QStringLiteral("rename:默认分组")});
        QCOMPARE(spy.count(), renamed ? 1 : 0);
        // Reported as (row, trimmed name).
        if (renamed)
            QCOMPARE(spy.at(0), (QVariantList{1, QStringLiteral("游戏")}));
        // A double click below the rows runs no dialog, so prompts still holds only the first
        // request.
        mouse(&f.sidebar, QEvent::MouseButtonDblClick, QPoint(40, 300));
        QCOMPARE(f.prompts.size(), 1);
    }

    void hoverFollowsThePointer()
    {
        Fixture f({1, 1, 1});
        mouse(&f.sidebar, QEvent::MouseMove, rowPoint(2));
        QCOMPARE(f.sidebar.hoverRow(), 2);
        mouse(&f.sidebar, QEvent::MouseMove, QPoint(40, 300));
        QCOMPARE(f.sidebar.hoverRow(), -1);
        mouse(&f.sidebar, QEvent::MouseMove, rowPoint(0));
        // A Leave event clears the hover even though the last move was over row 0.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&f.sidebar, &leave);
        QCOMPARE(f.sidebar.hoverRow(), -1);
    }

    // ---- context menu ----

    void contextMenu_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("entries");
        const QString rename = QStringLiteral("重命名分组");
        const QString del = QStringLiteral("删除分组");
        const QString clear = QStringLiteral("清空本分组图标");
        const QString add = QStringLiteral("新建分组");
        const QString sync = QStringLiteral("收纳桌面新图标");
        const QString off = QStringLiteral(" (off)");
        // Row 0 cannot be deleted and an empty group cannot be cleared, so those entries are
        // disabled. Blank space (row −1) offers only new group and desktop sync.
        QTest::newRow("group 0") << 0 << QStringList{rename, del + off, clear, "-", add, "-", sync};
        QTest::newRow("empty group") << 2 << QStringList{rename, del, clear + off, "-", add, "-", sync};
        QTest::newRow("group with items") << 1 << QStringList{rename, del, clear, "-", add, "-", sync};
        QTest::newRow("blank space") << -1 << QStringList{add, "-", sync};
    }
    void contextMenu()
    {
        QFETCH(int, row);
        QFETCH(QStringList, entries);
        // Item counts 2, 3 and 0 make row 2 the empty group.
        Fixture f({2, 3, 0});
        // The menu is built but never executed, so its actions can be inspected; with no parent,
        // the unique_ptr owns it.
        std::unique_ptr<QMenu> menu(f.sidebar.buildContextMenu(row, nullptr));
        QCOMPARE(actionTexts(menu.get()), entries);
    }

    void contextMenuActions()
    {
        Fixture f({2, 3, 0});
        QSignalSpy deleted(&f.sidebar, &Sidebar::groupDeleted);
        QSignalSpy cleared(&f.sidebar, &Sidebar::groupCleared);
        QSignalSpy renamed(&f.sidebar, &Sidebar::groupRenamed);
        QSignalSpy created(&f.sidebar, &Sidebar::groupCreated);
        QSignalSpy sync(&f.sidebar, &Sidebar::desktopSyncRequested);
        f.answer = QStringLiteral("X");
        std::unique_ptr<QMenu> menu(f.sidebar.buildContextMenu(1, nullptr));
        // Triggering the actions directly runs their handlers without showing the menu; each
        // row-bound action reports row 1.
        actionNamed(menu.get(), QStringLiteral("删除分组"))->trigger();
        actionNamed(menu.get(), QStringLiteral("清空本分组图标"))->trigger();
        actionNamed(menu.get(), QStringLiteral("重命名分组"))->trigger();
        actionNamed(menu.get(), QStringLiteral("新建分组"))->trigger();
        actionNamed(menu.get(), QStringLiteral("收纳桌面新图标"))->trigger();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 1);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(cleared.at(0).at(0).toInt(), 1);
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0), (QVariantList{1, QStringLiteral("X")}));
        QCOMPARE(created.count(), 1);
        QCOMPARE(sync.count(), 1);
        // Rename runs the prompter preset with the row's stored name, and new runs it without a
        // preset. The answer "X" serves both, so the rename reports (1, "X") and groupCreated
        // fires once.
        QCOMPARE(f.prompts, (QStringList{QStringLiteral("rename:G1"), QStringLiteral("new:")}));
    }

    void menusShowTranslatedNames()
    {
        // A 60 px strip cannot hold both chips, so group 1 lands in the overflow menu. Its action
        // must show the translated name, not the stored one.
        Fixture f({1, 1}, QSize(60, 40), true);
        f.groups[1].name = QStringLiteral("默认分组");
        Lang::setLanguage(1);
        ktr::test::renderAlone(f.sidebar);
        std::unique_ptr<QMenu> menu(f.sidebar.buildOverflowMenu(nullptr));
        QVERIFY(!menu->isEmpty());
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("Default Group"));
        std::unique_ptr<QMenu> context(f.sidebar.buildContextMenu(1, nullptr));
        QCOMPARE(context->actions().first()->text(), QStringLiteral("Rename Group"));
    }

    // Both group menus take the theme's menu look: dark colours in the dark theme, never the stock white.
    void menusFollowTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void menusFollowTheTheme()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        // Restores the light theme even when a failing QCOMPARE returns from the function early.
        auto restore = qScopeGuard([] { theme::setDarkTheme(false); });
        Fixture f({1, 1}, QSize(60, 40), true);
        ktr::test::renderAlone(f.sidebar);
        std::unique_ptr<QMenu> context(f.sidebar.buildContextMenu(1, nullptr));
        std::unique_ptr<QMenu> overflow(f.sidebar.buildOverflowMenu(nullptr));
        // Both menus must carry exactly the theme's menu style sheet, and only the dark one may
        // contain the dark background.
        for (QMenu* menu : {context.get(), overflow.get()}) {
            QCOMPARE(menu->styleSheet(), theme::themedMenuStyleSheet());
            QCOMPARE(menu->styleSheet().contains(QStringLiteral("background:#2a2f3a")), dark);
        }
    }

    // ---- group drag ----

    void groupDragLooks()
    {
        Fixture f({1, 1, 1});
        std::unique_ptr<QMimeData> mime(f.sidebar.groupDragMimeData(2));
        // The drag carries only the group format, with the index written as {"g": n}.
        QCOMPARE(mime->formats(), QStringList{QStringLiteral("application/x-ktr-group")});
        QCOMPARE(mime->data(QStringLiteral("application/x-ktr-group")), QByteArray(R"({"g":2})"));
        f.groups[2].name = QStringLiteral("i");
        // The name "i" is narrower than the minimum, so the pixmap keeps its least size.
        // deviceIndependentSize divides out the device pixel ratio, so the check holds on
        // high-density screens.
        const QPixmap pixmap = f.sidebar.groupDragPixmap(2);
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(40, 24)); // a short name keeps the least width
        QList<Group> longName = makeGroups({0});
        longName[0].name = QString(30, QLatin1Char('W'));
        int current = 0;
        // Pointing the sidebar at a one-group list with a 30-character name must make the pixmap
        // grow past 100 px.
        f.sidebar.setGroups(&longName, &current);
        QVERIFY(f.sidebar.groupDragPixmap(0).width() > 100);
        QDrag* seen = nullptr;
        QPoint hotSpot;
        f.sidebar.setDragRunner([&](QDrag* drag) {
            seen = drag;
            hotSpot = drag->hotSpot();
            return Qt::IgnoreAction;
        });
        f.sidebar.startGroupDrag(5); // out of range: nothing
        QVERIFY(!seen);
        f.sidebar.startGroupDrag(0);
        QVERIFY(seen);
        // The hot spot (8, 12) is 8 px in from the left and half of the 24 px height.
        QCOMPARE(hotSpot, QPoint(8, 12));
    }

    // The live reorder: the runner plays the drag loop, the model is moved as the main window would.
    void groupDragReorders_data()
    {
        QTest::addColumn<QString>("path"); // rows visited; "L" = leave the sidebar, "D" = drop on the last row
        QTest::addColumn<QStringList>("displaced");
        QTest::addColumn<int>("finished");
        // Each digit is a row the pointer moves over. Reaching another row emits
        // groupDragDisplace(from, to), and the handler moves the model, so "234D" gives 2 to 3,
        // then 3 to 4.
        QTest::newRow("over 3 and 4, dropped") << "234D" << QStringList{"2>3", "3>4"} << 1;
        QTest::newRow("dropped outside") << "23L" << QStringList{"2>3"} << 1;
        QTest::newRow("back and forth") << "2321" << QStringList{"2>3", "3>2", "2>1"} << 1;
        // Staying on its own row displaces nothing and emits no groupDragFinished.
        QTest::newRow("stays on its own row") << "22D" << QStringList{} << 0;
        // After leaving, entering again over row 4 and dropping moves nothing more; only the 2 to
        // 3 step from before the leave is seen.
        QTest::newRow("left and came back") << "23L4D" << QStringList{"2>3"} << 1;
    }
    void groupDragReorders()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, displaced);
        QFETCH(int, finished);
        Fixture f({1, 1, 1, 1, 1, 1});
        QStringList seen;
        // Moves the model just as the displacement says, so the sidebar's later hit tests see the
        // reordered list.
        connect(&f.sidebar, &Sidebar::groupDragDisplace, &f.sidebar, [&](int from, int to) {
            seen.append(QStringLiteral("%1>%2").arg(from).arg(to));
            f.groups.move(from, to);
        });
        QSignalSpy done(&f.sidebar, &Sidebar::groupDragFinished);
        bool dropAccepted = false;
        // Plays the drag loop synchronously inside the drag start. It enters the widget again
        // after each leave, sends a move per digit, a leave on L, and a drop on the last visited
        // row on D. A refused move stops the replay with IgnoreAction.
        f.sidebar.setDragRunner([&](QDrag* drag) {
            const QMimeData* mime = drag->mimeData();
            bool inside = false;
            int last = -1;
            for (QChar c : path) {
                if (c == 'L') {
                    dragLeave(&f.sidebar);
                    inside = false;
                } else if (c == 'D') {
                    dropAccepted = drop(&f.sidebar, rowPoint(last), mime);
                } else {
                    last = c.digitValue();
                    if (!inside)
                        inside = dragEnter(&f.sidebar, rowPoint(last), mime);
                    if (!dragMove(&f.sidebar, rowPoint(last), mime))
                        return Qt::IgnoreAction;
                }
            }
            // MoveAction is reported only when a drop was accepted.
            return dropAccepted ? Qt::MoveAction : Qt::IgnoreAction;
        });
        mouse(&f.sidebar, QEvent::MouseButtonPress, rowPoint(2));
        // A 10 px move passes the 7 px threshold, so the whole drag runs inside this call.
        mouse(&f.sidebar, QEvent::MouseMove, rowPoint(2) + QPoint(0, 10));
        QCOMPARE(seen, displaced);
        QCOMPARE(done.count(), finished);
        if (path.endsWith('D'))
            QVERIFY(dropAccepted);
        // The drop highlight must be cleared after the drag, whether it ended in a drop or a
        // leave.
        QCOMPARE(f.sidebar.dropRow(), -1);
        // The release after the drag selects nothing.
        QSignalSpy selected(&f.sidebar, &Sidebar::groupSelected);
        mouse(&f.sidebar, QEvent::MouseButtonRelease, rowPoint(2));
        QCOMPARE(selected.count(), 0);
    }

    // ---- drops ----

    void dropEnter_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        // Entering accepts URLs, shell item lists, item payloads and group payloads; plain text is
        // refused.
        QTest::newRow("urls") << "text/uri-list" << true;
        QTest::newRow("shell items") << QString::fromLatin1(kShellIdListMime) << true;
        QTest::newRow("item") << "application/x-ktr-item" << true;
        QTest::newRow("group") << "application/x-ktr-group" << true;
        QTest::newRow("plain text") << "text/plain" << false;
    }
    void dropEnter()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        Fixture f({1, 1});
        QMimeData mime;
        // Only the format matters on entering: "{}" is no valid payload, yet the item and group
        // formats are accepted.
        mime.setData(format, format == "text/uri-list" ? QByteArray("file:///tmp/a\r\n") : QByteArray("{}"));
        QCOMPARE(dragEnter(&f.sidebar, rowPoint(1), &mime), accepted);
        // An accepted enter highlights the row under the pointer; a refused one leaves none.
        QCOMPARE(f.sidebar.dropRow(), accepted ? 1 : -1);
        if (accepted) {
            QVERIFY(dragMove(&f.sidebar, rowPoint(0), &mime));
            QCOMPARE(f.sidebar.dropRow(), 0);
            // Leaving must clear the drop highlight.
            dragLeave(&f.sidebar);
            QCOMPARE(f.sidebar.dropRow(), -1);
        }
    }

    void dropItem_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QVariantList>("moved"); // empty: no itemMoved
        QTest::addColumn<QString>("warning");
        // Groups: 0 with 2 items, 1 with 3, 2 with none, 3 with 1.
        QTest::newRow("to another group") << itempayload::encodeItemPayload(1, 2, "/usr/bin/tool2") << 3 << true
                                          << QVariantList{1, 2, 3} << QString();
        // An item dropped onto its own group is accepted but reports no move.
        QTest::newRow("onto its own group")
            << itempayload::encodeItemPayload(1, 0, "/usr/bin/tool0") << 1 << true << QVariantList{} << QString();
        // In the warning, g reads −1 unless it is a whole number naming an existing group, and i
        // is then not reported either. Otherwise i is printed as read when it fits an int (−1 and
        // 3 as given), else −1.
        QTest::newRow("fractional group") << QByteArray(R"({"g":1.5,"i":0})") << 3 << false << QVariantList{}
                                          << "sidebar drop: invalid item mime, ignored g = -1 i = -1";
        QTest::newRow("negative item") << QByteArray(R"({"g":1,"i":-1})") << 3 << false << QVariantList{}
                                       << "sidebar drop: invalid item mime, ignored g = 1 i = -1";
        QTest::newRow("item out of range") << QByteArray(R"({"g":1,"i":3})") << 3 << false << QVariantList{}
                                           << "sidebar drop: invalid item mime, ignored g = 1 i = 3";
        QTest::newRow("group out of range") << QByteArray(R"({"g":4,"i":0})") << 3 << false << QVariantList{}
                                            << "sidebar drop: invalid item mime, ignored g = -1 i = -1";
        QTest::newRow("empty group") << QByteArray(R"({"g":2,"i":0})") << 3 << false << QVariantList{}
                                     << "sidebar drop: invalid item mime, ignored g = 2 i = 0";
        // 4294967296 is 2^32 and cannot become an int index, so i prints as −1.
        QTest::newRow("huge index") << QByteArray(R"({"g":1,"i":4294967296})") << 3 << false << QVariantList{}
                                    << "sidebar drop: invalid item mime, ignored g = 1 i = -1";
        QTest::newRow("string index") << QByteArray(R"({"g":"1","i":0})") << 3 << false << QVariantList{}
                                      << "sidebar drop: invalid item mime, ignored g = -1 i = -1";
        QTest::newRow("no group") << QByteArray(R"({"i":1})") << 3 << false << QVariantList{}
                                  << "sidebar drop: invalid item mime, ignored g = -1 i = -1";
        QTest::newRow("no item") << QByteArray(R"({"g":1,"path":"/usr/bin/tool0"})") << 3 << false << QVariantList{}
                                 << "sidebar drop: invalid item mime, ignored g = 1 i = -1";
        // Text that is not JSON and a JSON array both give the unparsable warning rather than the
        // invalid one.
        QTest::newRow("not json") << QByteArray("g=1,i=0") << 3 << false << QVariantList{}
                                  << "sidebar drop: unparsable item mime, ignored";
        QTest::newRow("json array") << QByteArray("[1,0]") << 3 << false << QVariantList{}
                                    << "sidebar drop: unparsable item mime, ignored";
        // A drop on blank space is refused without any warning.
        QTest::newRow("on blank space") << itempayload::encodeItemPayload(1, 2, "/x") << -1 << false << QVariantList{}
                                        << QString();
    }
    void dropItem()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, target);
        QFETCH(bool, accepted);
        QFETCH(QVariantList, moved);
        QFETCH(QString, warning);
        Fixture f({2, 3, 0, 1});
        QSignalSpy spy(&f.sidebar, &Sidebar::itemMoved);
        QSignalSpy urls(&f.sidebar, &Sidebar::urlsDropped);
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-ktr-item"), payload);
        // The grid also offers the file to other programs; the item payload wins.
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/usr/bin/tool2"))});
        // y 300 lies below the four rows.
        const QPoint at = target < 0 ? QPoint(40, 300) : rowPoint(target);
        QVERIFY(dragEnter(&f.sidebar, at, &mime));
        // The capture starts after the enter, so only messages logged by the drop itself are
        // checked.
        ktr::test::LogCapture log;
        QCOMPARE(drop(&f.sidebar, at, &mime), accepted);
        QCOMPARE(spy.count(), moved.isEmpty() ? 0 : 1);
        if (!moved.isEmpty())
            QCOMPARE(spy.at(0), moved);
        // The URLs offered beside the item must never be reported, whether the drop is taken or
        // refused.
        QCOMPARE(urls.count(), 0);
        if (warning.isEmpty())
            QVERIFY2(!log.contains(QStringLiteral("sidebar drop")), qPrintable(log.messages().join('\n')));
        else
            QVERIFY2(log.contains(warning), qPrintable(log.messages().join('\n')));
    }

    // Files from another program are taken as a link, or a copy where no link is offered, never as a move
    // (after which the source may delete the originals): on entering, moving and dropping alike.
    void fileDropsAreNeverMoves_data() { ktr::test::addFileDropActionRows(); }
    void fileDropsAreNeverMoves()
    {
        QFETCH(int, offered);
        QFETCH(bool, shift);
        QFETCH(int, taken);
        // Rows from addFileDropActionRows give the offered actions, whether Shift is held, and the
        // action expected, IgnoreAction meaning refusal.
        const Qt::KeyboardModifiers keys = shift ? Qt::ShiftModifier : Qt::NoModifier;
        Fixture f({1, 1, 1});
        QSignalSpy urls(&f.sidebar, &Sidebar::urlsDropped);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/report.txt"))});
        // offered holds the combined action flags as an int.
        const Qt::DropActions actions(offered);
        const bool accept = taken != Qt::IgnoreAction;
        QDragEnterEvent enter(rowPoint(2), actions, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(&f.sidebar, &enter);
        QCOMPARE(enter.isAccepted(), accept);
        QDragMoveEvent move(rowPoint(2), actions, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(&f.sidebar, &move);
        QCOMPARE(move.isAccepted(), accept);
        QDropEvent drop(QPointF(rowPoint(2)), actions, &mime, Qt::LeftButton, keys);
        // Cleared for the same reason as in the drop helper: an unhandled drop must read as
        // refused.
        drop.setAccepted(false);
        QApplication::sendEvent(&f.sidebar, &drop);
        QCOMPARE(drop.isAccepted(), accept);
        QCOMPARE(urls.count(), accept ? 1 : 0);
        if (accept) {
            // Enter, move and drop must all settle on the same action.
            QCOMPARE(int(enter.dropAction()), taken);
            QCOMPARE(int(move.dropAction()), taken);
            QCOMPARE(int(drop.dropAction()), taken);
        }
    }

    void dropUrlsAndShellItems_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QByteArray>("idList");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<QUrl>>("files");
        QTest::addColumn<QStringList>("places");
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/home/u/a.txt"));
        const QUrl b = QUrl::fromLocalFile(QStringLiteral("/usr/bin/b"));
        QTest::newRow("files") << QList<QUrl>{a, b} << QByteArray() << true << QList<QUrl>{a, b} << QStringList{};
        QTest::newRow("the trash as a URI") << QList<QUrl>{QUrl(QStringLiteral("trash:///"))} << QByteArray() << true
                                            << QList<QUrl>{} << QStringList{kRecycleBin};
        // A file and the trash in one drop are split over both signals.
        QTest::newRow("file and trash") << QList<QUrl>{a, QUrl(QStringLiteral("trash:///"))} << QByteArray() << true
                                        << QList<QUrl>{a} << QStringList{kRecycleBin};
        QTest::newRow("shell item list") << QList<QUrl>{} << recycleBinIdList() << true << QList<QUrl>{}
                                         << QStringList{kRecycleBin};
        // Four bytes claim one child but hold no offsets, so the list cannot be read and the drop
        // is refused.
        QTest::newRow("broken shell item list")
            << QList<QUrl>{} << QByteArray("\x01\x00\x00\x00", 4) << false << QList<QUrl>{} << QStringList{};
        // URLs come first when both are offered, as the shell offers both.
        QTest::newRow("urls and shell list")
            << QList<QUrl>{a} << recycleBinIdList() << true << QList<QUrl>{a} << QStringList{};
    }
    void dropUrlsAndShellItems()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QByteArray, idList);
        QFETCH(bool, accepted);
        QFETCH(QList<QUrl>, files);
        QFETCH(QStringList, places);
        Fixture f({1, 1, 1});
        QSignalSpy urlSpy(&f.sidebar, &Sidebar::urlsDropped);
        QSignalSpy shellSpy(&f.sidebar, &Sidebar::shellItemsDropped);
        QMimeData mime;
        if (!urls.isEmpty())
            mime.setUrls(urls);
        if (!idList.isEmpty())
            mime.setData(QString::fromLatin1(kShellIdListMime), idList);
        QVERIFY(dragEnter(&f.sidebar, rowPoint(2), &mime));
        QCOMPARE(drop(&f.sidebar, rowPoint(2), &mime), accepted);
        // The drop highlight is cleared by the drop.
        QCOMPARE(f.sidebar.dropRow(), -1);
        QCOMPARE(urlSpy.count(), files.isEmpty() ? 0 : 1);
        if (!files.isEmpty()) {
            QCOMPARE(urlSpy.at(0).at(0).toInt(), 2);
            QCOMPARE(urlSpy.at(0).at(1).value<QList<QUrl>>(), files);
        }
        QCOMPARE(shellSpy.count(), places.isEmpty() ? 0 : 1);
        if (!places.isEmpty()) {
            QCOMPARE(shellSpy.at(0).at(0).toInt(), 2);
            // Each ShellItemPair's second member carries the parsing name compared against places.
            const auto items = shellSpy.at(0).at(1).value<QList<ShellItemPair>>();
            QStringList parsing;
            for (const auto& item : items)
                parsing.append(item.second);
            QCOMPARE(parsing, places);
        }
    }

    // A group payload that did not come from this sidebar's own drag: nothing moves, and a payload that is not
    // sound is refused.
    void dropForeignGroupPayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << QByteArray(R"({"g":1})") << true;
        QTest::newRow("out of range") << QByteArray(R"({"g":3})") << false;
        QTest::newRow("negative") << QByteArray(R"({"g":-1})") << false;
        QTest::newRow("fractional") << QByteArray(R"({"g":0.5})") << false;
        QTest::newRow("string") << QByteArray(R"({"g":"1"})") << false;
        QTest::newRow("missing") << QByteArray("{}") << false;
        QTest::newRow("garbage") << QByteArray("\xff\xfe") << false;
    }
    void dropForeignGroupPayload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, accepted);
        Fixture f({1, 1, 1});
        QSignalSpy displace(&f.sidebar, &Sidebar::groupDragDisplace);
        QSignalSpy finished(&f.sidebar, &Sidebar::groupDragFinished);
        QMimeData mime;
        mime.setData(QString::fromLatin1(kGroupMime), payload);
        // Entering and moving accept any payload in the group format, even garbage; it is read
        // only on the drop.
        QVERIFY(dragEnter(&f.sidebar, rowPoint(0), &mime));
        QVERIFY(dragMove(&f.sidebar, rowPoint(2), &mime));
        ktr::test::LogCapture log;
        QCOMPARE(drop(&f.sidebar, rowPoint(2), &mime), accepted);
        // No own group drag is running, so even a valid payload displaces and finishes nothing.
        QCOMPARE(displace.count() + finished.count(), 0);
        QCOMPARE(log.contains(QStringLiteral("sidebar drop: invalid group mime, ignored")), !accepted);
        int index = -1;
        // decodeGroupPayload applies the same rule for a group count of 3: a whole number from 0
        // to 2, stored in index on success.
        QCOMPARE(sidebar::decodeGroupPayload(payload, 3, &index), accepted);
        if (accepted)
            QCOMPARE(index, 1);
    }

    // ---- painting ----

    void paintList_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void paintList()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const Theme& theme = theme::currentTheme();
        // Twelve groups, some empty, with a long third name so elision shows in the saved shot.
        Fixture f({3, 12, 0, 1, 5, 2, 0, 0, 1, 1, 1, 1});
        f.groups[0].name = QStringLiteral("默认分组");
        f.groups[1].name = QStringLiteral("办公软件");
        f.groups[2].name = QStringLiteral("一个名字非常非常长的分组用来看省略号");
        // Row 1 is painted as the current group.
        f.current = 1;
        // Row 3 is hovered.
        mouse(&f.sidebar, QEvent::MouseMove, rowPoint(3));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
        // Row 5 becomes the drop target. The enter comes before the resize, but row 5 (y 180 to
        // 210) lies inside the 330 px height either way.
        dragEnter(&f.sidebar, rowPoint(5), &mime);
        f.sidebar.resize(172, 330);
        const QImage img = ktr::test::renderAlone(f.sidebar);
        ktr::test::saveShot(img, QStringLiteral("sidebar-list-%1").arg(dark ? "dark" : "light"));

        const int w = 172;
        const int h = 330;
        QCOMPARE(img.pixelColor(0, 100).alpha(), 0); // the leftmost column stays free
        QCOMPARE(img.pixelColor(w / 2, 3), theme.sidebarBackground);
        QCOMPARE(img.pixelColor(w - 1, 100), theme::themeDividerColor(theme.separatorLine));
        QCOMPARE(img.pixelColor(2, h - 2).alpha(), 0); // rounded bottom-left corner
        // Row 1 shows the current background, row 3 the hover, row 5 the drop target with an
        // accent line along its top at y 180 (34 × 5 + 10), and row 0 plain.
        QCOMPARE(img.pixelColor(10, 34 * 1 + 25), theme.activeBackground);
        QCOMPARE(img.pixelColor(10, 34 * 3 + 25), theme.barButtonHover);
        QCOMPARE(img.pixelColor(12, 34 * 5 + 25), theme.dropTargetBackground);
        QCOMPARE(img.pixelColor(w / 2, 34 * 5 + 10).rgb(), theme.accent.rgb());
        QCOMPARE(img.pixelColor(10, 34 * 0 + 25), theme.sidebarBackground);
        // 12 rows in 270 px: the handle sits at the top of the track.
        QCOMPARE(img.pixelColor(w - 5, 20), theme.scrollHandle);
        // The add row at (10, 330 − 42, 172 − 20, 32); its fill is sampled 16 px in at y 304.
        QCOMPARE(f.sidebar.addRect(), QRect(10, h - 42, w - 20, 32));
        QCOMPARE(img.pixelColor(16, h - 26), theme.addRowBackground);
        // Some text in the current row's name and in its count.
        bool strong = false;
        bool hint = false;
        for (int x = 20; x < w - 20; ++x) {
            strong = strong || img.pixelColor(x, 34 + 25) == theme.strongText;
            // The count is drawn in hint colour within 40 px of the right edge, the name in strong
            // text; scanning row 1's centre line must find both.
            hint = hint || (x > w - 40 && img.pixelColor(x, 34 + 25) == theme.hintText);
        }
        QVERIFY(strong);
        QVERIFY(hint);
    }

    void paintStrip_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void paintStrip()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        const Theme& theme = theme::currentTheme();
        // Nine one-item groups at 420 px are more than fit, so an overflow button is drawn.
        Fixture f(QList<int>(9, 1), QSize(420, 40), true);
        const QStringList names = {QStringLiteral("默认分组"), QStringLiteral("办公"), QStringLiteral("游戏"),
                                   QStringLiteral("开发工具"), QStringLiteral("设计"), QStringLiteral("影音娱乐"),
                                   QStringLiteral("系统"),     QStringLiteral("网络"), QStringLiteral("其他")};
        for (int i = 0; i < names.size(); ++i)
            f.groups[i].name = names[i];
        f.current = 1;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});
        // chipRect is read before any render; chip geometry does not wait for painting.
        dragEnter(&f.sidebar, f.sidebar.chipRect(2).center(), &mime);
        const QImage img = ktr::test::renderAlone(f.sidebar);
        ktr::test::saveShot(img, QStringLiteral("sidebar-strip-%1").arg(dark ? "dark" : "light"));

        QVERIFY(!f.sidebar.overflowRect().isNull());
        QCOMPARE(img.pixelColor(200, 2), theme.sidebarBackground);
        // A divider line runs along the strip's bottom row, y 39.
        QCOMPARE(img.pixelColor(200, 39), theme::themeDividerColor(theme.separatorLine));
        const QRect current = f.sidebar.chipRect(1);
        // The current chip spans y 5 to 34, and its two-pixel accent underline sits at y 32 and
        // 33.
        QCOMPARE(img.pixelColor(current.x() + 1, 32), theme.accent);
        QCOMPARE(img.pixelColor(current.x() + 1, 33), theme.accent);
        const QRect target = f.sidebar.chipRect(2);
        // The drop target chip is filled with the drop target background.
        QCOMPARE(img.pixelColor(target.x() + 3, target.center().y()), theme.dropTargetBackground);
        // The plus of the add button crosses its centre.
        QCOMPARE(img.pixelColor(386, 20).alpha(), 255);
        QVERIFY(img.pixelColor(386, 20) != theme.sidebarBackground);
    }

    // Buttons under the pointer: the add row's fill and the strip glyphs follow the pointer's moves over the
    // sidebar (painting asks nobody where it is), and go back when it moves elsewhere or leaves.
    void buttonsUnderThePointer()
    {
        Fixture list({1});
        list.sidebar.show();
        // Waits until the window is exposed so the QTest::mouseMove calls below reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&list.sidebar));
        ktr::test::renderAlone(list.sidebar);
        const QRect add = list.sidebar.addRect();
        // (6, 16) from the add row's top-left lies inside it. Each render after a move must show
        // the fill that move left behind.
        QTest::mouseMove(&list.sidebar, add.topLeft() + QPoint(6, 16));
        QCOMPARE(ktr::test::renderAlone(list.sidebar).pixelColor(16, add.center().y()),
                 theme::currentTheme().addRowHover);
        QTest::mouseMove(&list.sidebar, QPoint(40, 100));
        QCOMPARE(ktr::test::renderAlone(list.sidebar).pixelColor(16, add.center().y()),
                 theme::currentTheme().addRowBackground);
        QTest::mouseMove(&list.sidebar, add.topLeft() + QPoint(6, 16));
        QCOMPARE(ktr::test::renderAlone(list.sidebar).pixelColor(16, add.center().y()),
                 theme::currentTheme().addRowHover);
        QEvent leave(QEvent::Leave);
        // A Leave event must turn the add row back to its plain fill.
        QApplication::sendEvent(&list.sidebar, &leave);
        QCOMPARE(ktr::test::renderAlone(list.sidebar).pixelColor(16, add.center().y()),
                 theme::currentTheme().addRowBackground);

        // In a 300 px strip the add button is at (280, 14, 12, 12), centred on (286, 20).
        Fixture strip({1}, QSize(300, 40), true);
        strip.sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip.sidebar));
        // The plus's 1.4 px strokes cover no pixel fully: tell the blue highlight from the grey label by how much
        // bluer than red the centre is.
        const auto blueness = [&strip] {
            const QColor c = ktr::test::renderAlone(strip.sidebar).pixelColor(286, 20);
            return c.blue() - c.red();
        };
        QTest::mouseMove(&strip.sidebar, QPoint(150, 20));
        QVERIFY(blueness() < 40);
        // Within 8 px below the square.
        QTest::mouseMove(&strip.sidebar, QPoint(286, 33));
        // The square's bottom row is y 25, so y 33 is 8 px below it and still lights the button,
        // while y 34 does not.
        QVERIFY(blueness() > 80);
        // One pixel further down is outside.
        QTest::mouseMove(&strip.sidebar, QPoint(286, 34));
        QVERIFY(blueness() < 40);
    }

    void nothingPaintedWithoutGroups()
    {
        // setGroups is never called, so the sidebar paints nothing and hits no row.
        Sidebar sidebar;
        sidebar.resize(172, 400);
        const QImage img = ktr::test::renderAlone(sidebar);
        QCOMPARE(img.pixelColor(80, 100).alpha(), 0);
        QCOMPARE(sidebar.rowAt(QPoint(40, 25)), -1);
    }

    // Group chips of the strip are as wide as their names: a short name is never drawn elided in its own chip.
    void chipHoldsWholeName_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Many", "Work", "Games", "Tools", "Office", "Music", "Empty", "Downloads"})
            QTest::newRow(name) << QString::fromLatin1(name);
        QTest::newRow("cjk") << QStringLiteral("常用");
        QTest::newRow("mixed") << QStringLiteral("工作 Work");
    }

    void chipHoldsWholeName()
    {
        QFETCH(QString, name);
        // The panel switches the application font to the UI family before anything is painted.
        const QFont before = QApplication::font();
        QFont appFont = before;
        appFont.setFamily(theme::uiFontFamily());
        QApplication::setFont(appFont);
        // Puts the application font back even when a check fails early.
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        // Two default groups, named here; the second is one letter, so both chips must fit.
        QList<Group> groups(2);
        groups[0].name = name;
        groups[1].name = QStringLiteral("B");
        int current = 0;
        Sidebar sidebar;
        sidebar.setGroups(&groups, &current);
        sidebar.setHorizontal(true);
        sidebar.resize(300, 40);

        // The chip is painted in the widget's font at 13 px and elided to the chip's width.
        QFont painted = sidebar.font();
        painted.setPixelSize(13);
        const QRect chip = sidebar.chipRect(0);
        // Eliding the name to the chip's width with the painted font must give the name back
        // unchanged, so the chip holds the full name in that font.
        QCOMPARE(QFontMetrics(painted).elidedText(name, Qt::ElideRight, chip.width()), name);
        // Both chips fit in 300 px, so none overflows.
        QCOMPARE(sidebar.firstOverflowIndex(), 2);
    }
};

// The included moc file carries the meta-object code for the Q_OBJECT class declared in this .cpp.
KTR_TEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
