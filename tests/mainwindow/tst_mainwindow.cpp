/*
 * Drives a real MainWindow through its slots and accessors, then checks what follows: the model,
 * the layout file on disk, the toasts and dialog texts, the timers and the regions that get
 * repainted. init deletes the layout and settings files before every test, so makeWindow either
 * builds a first-start default layout or reads one that writeLayout wrote just before. Launches go
 * to a launcher installed for the whole run that records each request. Dialogs go through seams
 * that log every question and information text and answer with m_answer. Icons come from a test
 * extractor, so the tests look at queued paths, cache entries and painted regions rather than at
 * real file icons.
 */
#include "account/sessioncontroller.h"
#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "lock/lockcontroller.h"
#include "lock/uilockoverlay.h"
#include "mainwindow/borderframe.h"
#include "mainwindow/iconqueue.h"
#include "mainwindow/invalidpathcheck.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/searchpanel.h"
#include "mainwindow/startuplayout.h"
#include "mainwindow/windowfiles.h"
#include "mainwindow/windowonline.h"
#include "mainwindow/windowsearch.h"
#include "model/configstore.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "platform/launcher.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/toast.h"
#include "ui/uibtn.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace ktr::test;

namespace {

// The regions some widgets were painted in while it lives, each in its own coordinates.
class PaintRegions : public QObject
{
public:
    // Filters go on every widget given. The destructor takes them off again, so in each test it is
    // declared after the window and is destroyed before it.
    explicit PaintRegions(const QList<QWidget*>& widgets) : m_widgets(widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    ~PaintRegions() override
    {
        for (QWidget* widget : std::as_const(m_widgets))
            widget->removeEventFilter(this);
    }
    // Returning false lets each paint go on as usual. Regions from repeated paints add up under
    // the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_regions[watched] += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    // A widget that was never painted gives an empty region.
    QRegion of(QObject* widget) const { return m_regions.value(widget); }

private:
    QList<QWidget*> m_widgets;
    QHash<QObject*, QRegion> m_regions;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QString m_files; // a folder of real files to drop and launch
    // Installed in initTestCase for the whole run; init clears its calls before every test.
    RecordingLauncher m_launcher;
    QStringList m_questions;
    QStringList m_informations;
    // What the recording seams answer to every question. init sets it back to true.
    bool m_answer = true;
    std::unique_ptr<ktr::dialogs::ScopedSeams> m_seams;

    // The seams are installed anew for each window and point at this object's lists.
    std::unique_ptr<MainWindow> makeWindow()
    {
        installSeams(m_seams, recordingSeams(&m_questions, &m_answer, &m_informations));
        return std::make_unique<MainWindow>();
    }

    // A window on a layout of three groups: A (a, b), B (c), C (empty).
    std::unique_ptr<MainWindow> threeGroups()
    {
        writeLayout({Group{QStringLiteral("A"), {item(m_files + "/a.txt"), item(m_files + "/b.txt")}},
                     Group{QStringLiteral("B"), {item(m_files + "/c.txt")}}, Group{QStringLiteral("C"), {}}});
        return makeWindow();
    }

    // Returns the full path, or an empty string if the write failed.
    QString makeFile(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = m_files + QLatin1Char('/') + relative;
        if (!ktr::test::writeFile(path, bytes))
            return QString();
        return path;
    }

private Q_SLOTS:
    // The window is destroyed before both notifications. The language ends back at 0, the one
    // later tests expect.
    void languageChangeAfterTheWindowIsGone()
    {
        // The language signal is process-wide; a change after the window is gone must not reach it.
        makeWindow().reset();
        Lang::setLanguage(1);
        Lang::notifyChanged();
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }

    void initTestCase()
    {
        m_files = ktr::test::freshDir(QStringLiteral("files"));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            makeFile(QString::fromLatin1(name));
        // Every launch in this class goes to m_launcher until cleanupTestCase passes null.
        ktr::platform::setLauncher(&m_launcher);
        // No real icon extraction: these tests look at what is requested, not at pixels.
        useRedIconExtractor();
    }

    void cleanupTestCase()
    {
        ktr::platform::setLauncher(nullptr);
        // An empty function takes the test extractor out again.
        iconloader::setIconExtractorForTesting({});
    }

    void init()
    {
        // Without these files, a window built without writeLayout makes the first-start default
        // layout.
        QFile::remove(layoutFile());
        QFile::remove(settingsFile());
        m_launcher.calls.clear();
        m_questions.clear();
        m_informations.clear();
        m_answer = true;
        // Unset, the heartbeat falls back to 60 seconds, as in the timers rows.
        qunsetenv("KTR_TOKEN_HEARTBEAT_SEC");
    }

    // ---- construction ----

    // A first start's made-up layout is written once the window has painted (a window that never paints: a
    // second after), so the first frame does not wait for the file's sync to the disk.
    void firstStartWritesTheDefaultLayoutAfterTheFirstFrame()
    {
        auto w = makeWindow();
        QVERIFY(!w->isVisible());
        QVERIFY(w->constructionFinished());
        // Right after construction nothing is written yet. The window is never shown here, so the
        // QTRY waits for the timed write.
        QVERIFY(!QFileInfo::exists(layoutFile()));
        QTRY_VERIFY(QFileInfo::exists(layoutFile()));
        QVERIFY(!w->model().groups().isEmpty());
        QCOMPARE(savedGroups(), w->model().groups());
        QCOMPARE(w->model().currentIndex(), 0);
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(w->titleBar() && w->bottomBar() && w->borderFrame());
        // The search panel is built on first use, hidden and placed in the window.
        QVERIFY(!w->search()->panel());
        SearchPanel* panel = w->search()->ensurePanel();
        QCOMPARE(w->search()->panel(), panel);
        QCOMPARE(w->search()->ensurePanel(), panel);
        QCOMPARE(panel->objectName(), QStringLiteral("searchPanel"));
        QVERIFY(panel->isHidden());
        // (680 - 460) / 2 = 110: the 460 by 320 panel is centred across the 680-wide default
        // window, 64 pixels from the top.
        QCOMPARE(panel->geometry(), QRect((680 - 460) / 2, 64, 460, 320));
        QVERIFY(w->borderFrame()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(w->size(), QSize(680, 496));
    }

    // A large layout is parsed on a worker, so the window is built (and paints) before its groups are there.
    // Whatever comes first takes them: the worker's end, a press, a key, a drop, a save. Nothing acts on the
    // empty model meanwhile, and the file is never written with it.
    void largeLayoutTakenWhenRead_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::newRow("the worker ends") << "worker";
        QTest::newRow("a press on the grid") << "press";
        QTest::newRow("a key") << "key";
        QTest::newRow("a file dropped on the grid") << "drop";
        QTest::newRow("a save") << "save";
    }
    void largeLayoutTakenWhenRead()
    {
        QFETCH(QString, taker);
        QList<Group> groups;
        // 40 groups of 100 items, all on a.txt with distinct names, make the file at least
        // kAsyncBytes, so it is read on a worker.
        for (int g = 0; g < 40; ++g) {
            Group group{QStringLiteral("G%1").arg(g), {}};
            for (int i = 0; i < 100; ++i)
                group.items.append(
                    item(m_files + QStringLiteral("/a.txt"), QStringLiteral("item %1-%2").arg(g).arg(i)));
            groups.append(group);
        }
        writeLayout(groups);
        QVERIFY(QFileInfo(layoutFile()).size() >= StartupLayout::kAsyncBytes);
        const QByteArray before = readFile(layoutFile());
        // The read waits until the taker is about to act, so the constructor ends and the window shows first
        // (bounded, so a take that came early would only be slow).
        const auto readGate = std::make_shared<QSemaphore>();
        // The read blocks on the semaphore for up to 10000 ms, which keeps the groups pending
        // while the window is built and shown.
        StartupLayout::setReadHook([readGate] { readGate->tryAcquire(1, 10000); });
        const auto noHook = qScopeGuard([] { StartupLayout::setReadHook({}); });
        auto w = makeWindow();
        // Declared after w, so it runs before w is destroyed and frees a worker still blocked in
        // the hook.
        const auto openGate = qScopeGuard([readGate] { readGate->release(); }); // before the window goes
        QVERIFY(w->constructionFinished());
        QVERIFY(w->files()->startupLayout()->pending());
        QVERIFY(w->model().groups().isEmpty());
        // The file is byte for byte as written: the empty model was never saved.
        QCOMPARE(readFile(layoutFile()), before);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        IconGrid* grid = w->findChild<IconGrid*>();
        QVERIFY(grid);

        QVERIFY(w->files()->startupLayout()->pending());
        // The worker may read now. Each taker below must still take the groups itself if the
        // worker has not finished, which pending() shows.
        readGate->release();
        if (taker == QLatin1String("worker")) {
            QTRY_VERIFY(!w->files()->startupLayout()->pending());
        } else if (taker == QLatin1String("press")) {
            // Clear of the window's border, where a press resizes the window instead.
            const QPoint at(grid->width() - 12, grid->height() - 12);
            QTest::mousePress(grid, Qt::LeftButton, {}, at);
            QVERIFY(!w->files()->startupLayout()->pending());
            QTest::mouseRelease(grid, Qt::LeftButton, {}, at);
        } else if (taker == QLatin1String("key")) {
            QTest::keyClick(w.get(), Qt::Key_Shift);
            QVERIFY(!w->files()->startupLayout()->pending());
        } else if (taker == QLatin1String("drop")) {
            auto* mime = new QMimeData;
            mime->setUrls({QUrl::fromLocalFile(m_files + QStringLiteral("/b.txt"))});
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid, &enter);
            QVERIFY(!w->files()->startupLayout()->pending());
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid, &drop);
            delete mime;
            QVERIFY(!w->files()->startupLayout()->pending());
            // The drop adds b.txt to the shown group after the groups were taken, so the expected
            // list gains it too.
            groups[0].items.append(item(m_files + QStringLiteral("/b.txt")));
        } else {
            QVERIFY(w->saveLayout());
            QVERIFY(!w->files()->startupLayout()->pending());
        }
        QCOMPARE(w->model().groups(), groups);
        QCOMPARE(w->model().currentIndex(), 0);
        QCOMPARE(savedGroups(), groups);
        // The first cell shows its icon.
        const auto iconShown = [grid] {
            const QImage shot = grid->grab().toImage();
            const QRect cell = grid->cellRect(0).intersected(shot.rect());
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A strong red pixel inside cell 0 is taken to come from the red extractor
                    // installed in initTestCase.
                    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                        return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(iconShown());
    }

    void timers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("singleShot");
        QTest::addColumn<bool>("running");
        // The icon queue runs because the default layout queued its icons.
        QTest::newRow("icon queue") << "iconQueueTimer" << 16 << false << true;
        QTest::newRow("repaint") << "repaintTimer" << 50 << true << false;
        // Missing targets are found by watching their folders: a short settle timer, idle until a change.
        QTest::newRow("target settle") << "targetSettleTimer" << 250 << true << false;
        // Signed out there is no conversation to count: the first token starts the support poll.
        QTest::newRow("support unread") << "supportUnreadTimer" << 12000 << false << false;
        // Edge docking is on by default: the poll runs at its undocked pace.
        QTest::newRow("dock poll") << "dockPollTimer" << 320 << false << true;
        QTest::newRow("notice") << "noticeTimer" << 60000 << false << true;
        QTest::newRow("heartbeat") << "heartbeatTimer" << 60000 << false << false; // signed out
        // 3600000 ms is one hour; the notice and heartbeat timers run at 60000 ms, one minute.
        QTest::newRow("auto backup") << "autoBackupTimer" << 3600000 << false << true;
    }
    void timers()
    {
        QFETCH(QString, name);
        QFETCH(int, interval);
        QFETCH(bool, singleShot);
        QFETCH(bool, running);
        auto w = makeWindow();
        // Found by object name, and exactly one timer may carry each name.
        const QList<QTimer*> found = w->findChildren<QTimer*>(name);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->interval(), interval);
        QCOMPARE(found[0]->isSingleShot(), singleShot);
        QCOMPARE(found[0]->isActive(), running);
    }

    void heartbeatInterval_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("seconds");
        // Unset, zero, negative and non-numeric values all fall back to 60. Only a positive
        // number, such as 5, is used.
        QTest::newRow("unset") << QByteArray() << 60;
        QTest::newRow("zero") << QByteArray("0") << 60;
        QTest::newRow("negative") << QByteArray("-3") << 60;
        QTest::newRow("not a number") << QByteArray("abc") << 60;
        QTest::newRow("five") << QByteArray("5") << 5;
    }
    void heartbeatInterval()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, seconds);
        if (!value.isNull())
            qputenv("KTR_TOKEN_HEARTBEAT_SEC", value);
        QCOMPARE(SessionController::heartbeatSeconds(), seconds);
        auto w = makeWindow();
        // The interval is seconds times 1000, so "5" gives 5000 ms.
        QCOMPARE(w->findChild<QTimer*>(QStringLiteral("heartbeatTimer"))->interval(), seconds * 1000);
    }

    void initialSize_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // Rows trace the rules: not remembered or nothing saved gives 680x496; 3000x2000 is capped
        // at 1400x1000; 100x100 rises to 680x460; each side is cut to the available screen (600
        // wide, 400 high); an empty screen size caps 3000x2000 at 1366x690.
        QTest::newRow("not remembered") << false << QSize(900, 700) << QSize(1920, 1040) << QSize(680, 496);
        QTest::newRow("nothing saved") << true << QSize(-1, -1) << QSize(1920, 1040) << QSize(680, 496);
        QTest::newRow("too large") << true << QSize(3000, 2000) << QSize(1920, 1040) << QSize(1400, 1000);
        QTest::newRow("too small") << true << QSize(100, 100) << QSize(1920, 1040) << QSize(680, 460);
        QTest::newRow("narrow screen") << true << QSize(900, 700) << QSize(600, 1040) << QSize(600, 700);
        QTest::newRow("low screen") << true << QSize(900, 700) << QSize(1920, 400) << QSize(900, 400);
        QTest::newRow("no screen") << true << QSize(3000, 2000) << QSize() << QSize(1366, 690);
    }
    void initialSize()
    {
        QFETCH(bool, remember);
        QFETCH(QSize, saved);
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(MainWindow::initialWindowSize(remember, saved, available), expected);
    }

    void lockWithoutPasswordStartsUnlocked()
    {
        // uiLocked with no password hash is dropped at load, so no overlay appears, even after
        // pending events run.
        QVERIFY(ktr::test::writeFile(settingsFile(), R"({"uiLocked": true})"));
        auto w = makeWindow();
        QVERIFY(!w->settings().uiLocked);
        QCoreApplication::processEvents();
        QVERIFY(!w->lockController()->overlay());
    }

    void lockWithPasswordShowsTheOverlay()
    {
        QVERIFY(ktr::test::writeFile(settingsFile(), R"({"uiLocked": true, "protectPasswordHash": "abc"})"));
        auto w = makeWindow();
        QVERIFY(w->settings().uiLocked);
        // Already in the constructor, so the window's first frame is the lock screen.
        QVERIFY(w->lockController()->overlay());
        QCOMPARE(w->lockController()->overlay()->geometry(), w->rect());
        // Every button but minimise and close only shows the lock screen.
        w->onUiButton(UiBtn::ThemeSwitch);
        QVERIFY(!w->settings().darkTheme);
    }

    void themeSwitchButtonFlipsAndSaves()
    {
        auto w = makeWindow();
        // settingsChanged carries the list of changed keys as its first argument.
        QSignalSpy changed(&w->settingsNotifier(), &SettingsNotifier::settingsChanged);
        w->onUiButton(UiBtn::ThemeSwitch);
        // Whoever follows the settings hears that the theme changed, and only that.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toStringList(), QStringList{QStringLiteral("darkTheme")});
        QVERIFY(w->settings().darkTheme);
        // The change is in the settings file at once, as JSON text.
        QVERIFY(ktr::test::readFile(settingsFile()).contains("\"darkTheme\": true"));
        w->onUiButton(UiBtn::ThemeSwitch);
        QVERIFY(!w->settings().darkTheme);
    }

    void abortNetworkStopsEveryTimer()
    {
        auto w = makeWindow();
        w->abortNetwork();
        const QList<QTimer*> timers = w->findChildren<QTimer*>();
        // QVERIFY2 names the first timer still active.
        for (const QTimer* t : timers)
            QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
    }

    // ---- group and item operations ----

    void selectGroup()
    {
        auto w = threeGroups();
        // Indexes 3 and -1 lie outside three groups and leave group 2 current.
        w->onGroupSelected(2);
        QCOMPARE(w->model().currentIndex(), 2);
        w->onGroupSelected(3);
        w->onGroupSelected(-1);
        QCOMPARE(w->model().currentIndex(), 2);
    }

    void createGroup()
    {
        auto w = threeGroups();
        // The name is taken with its spaces. The new group goes at the end and becomes current.
        w->onCreateGroup(QStringLiteral(" New "));
        QCOMPARE(w->model().groups().size(), 4);
        QCOMPARE(w->model().groups()[3].name, QStringLiteral(" New ")); // used unchanged
        QCOMPARE(w->model().currentIndex(), 3);
        QCOMPARE(savedGroups(), w->model().groups());

        // A name that is taken adds nothing and shows one information text, logged as
        // "title|text".
        w->onCreateGroup(QStringLiteral("B"));
        QCOMPARE(w->model().groups().size(), 4);
        QCOMPARE(m_informations, QStringList{QStringLiteral("提示|已存在同名分组：B")});
    }

    void renameGroup()
    {
        auto w = threeGroups();
        // "A" is group 0's name, so the rename is refused and one information text is shown.
        w->onRenameGroup(1, QStringLiteral("A"));
        QCOMPARE(w->model().groups()[1].name, QStringLiteral("B"));
        QCOMPARE(m_informations.size(), 1);

        // The file is removed first, so a fresh file shows that a rename to the group's own name
        // is still saved.
        QFile::remove(layoutFile());
        w->onRenameGroup(1, QStringLiteral("B")); // its own name is accepted and saved
        QCOMPARE(savedGroups(), w->model().groups());

        w->onRenameGroup(2, QStringLiteral("Z"));
        QCOMPARE(w->model().groups()[2].name, QStringLiteral("Z"));
        QCOMPARE(savedGroups(), w->model().groups());
        // Index 5 is outside three groups: nothing changes, the file still matches and no text is
        // shown.
        w->onRenameGroup(5, QStringLiteral("Q"));
        QCOMPARE(savedGroups(), w->model().groups());
        QCOMPARE(m_informations.size(), 1);
    }

    // A group's name shows in its sidebar row alone: a rename paints that row, not the other rows, the grid or
    // the window around them. A name another group has is refused, and nothing is painted; names compare
    // exactly, so one letter in another case is another name.
    void renamePaintsTheRowThatShowsTheName_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the group on show") << 0 << "Z" << false;
        QTest::newRow("a group not on show") << 2 << "Z" << false;
        QTest::newRow("a name another group has") << 1 << "C" << true;
        QTest::newRow("that name in another case") << 1 << "c" << false;
        QTest::newRow("that name one letter longer") << 1 << "CC" << false;
    }
    void renamePaintsTheRowThatShowsTheName()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(bool, taken);
        auto w = threeGroups();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        IconGrid* grid = w->findChild<IconGrid*>();
        Sidebar* sidebar = w->findChild<Sidebar*>();
        QVERIFY(grid && sidebar && !sidebar->isHorizontal());
        // The start's icons and checks are in and painted.
        QTimer* repaintTimer = w->icons()->findChild<QTimer*>(QStringLiteral("repaintTimer"));
        // Waits until the start's icons are queued, loaded and repainted, so no icon repaint falls
        // into the recording.
        QTRY_VERIFY(w->icons()->paths().isEmpty() && w->icons()->inFlight() == 0 && !repaintTimer->isActive());
        // A running check could still repaint the grid once it ends; it must be done before
        // recording starts.
        QTRY_VERIFY(!w->invalidPathCheck()->running());
        QCoreApplication::processEvents();
        const QString before = w->model().groups()[index].name;
        // Recording starts only now, so only paints caused by the rename are collected.
        PaintRegions painted({grid, sidebar, w.get()});
        w->onRenameGroup(index, name);
        QCoreApplication::processEvents();
        QCOMPARE(w->model().groups()[index].name, taken ? before : name);
        QCOMPARE(m_informations.size(), taken ? 1 : 0);
        QCOMPARE(savedGroups(), w->model().groups());
        QCOMPARE(painted.of(grid), QRegion());
        const QRegion rows = painted.of(sidebar);
        for (int row = 0; row < 3; ++row) {
            // Row r's centre is kTop + r * kRowPitch + 15 down; rowAt confirms that point belongs
            // to row r.
            const QPoint centre(sidebar->width() / 2, Sidebar::kTop + Sidebar::kRowPitch * row + 15);
            QCOMPARE(sidebar->rowAt(centre), row);
            QCOMPARE(rows.contains(centre), !taken && row == index);
        }
        // Whatever the window itself painted must lie within the sidebar's painted rows, mapped
        // into window coordinates.
        QVERIFY(painted.of(w.get()).subtracted(rows.translated(sidebar->mapTo(w.get(), QPoint(0, 0)))).isEmpty());
    }

    void deleteGroupMovesItemsToTheFirst()
    {
        // Group B holds a.txt, already in A, and b.txt twice under two names. Only the first
        // b.txt, named "b.txt", may reach group A.
        writeLayout({Group{QStringLiteral("A"), {item(m_files + "/a.txt")}},
                     Group{QStringLiteral("B"),
                           {item(m_files + "/a.txt"), item(m_files + "/b.txt", QStringLiteral("b.txt")),
                            item(m_files + "/b.txt", QStringLiteral("second b"))}}});
        auto w = makeWindow();
        w->onDeleteGroup(1);
        QCOMPARE(w->model().groups().size(), 1);
        const QList<Item>& items = w->model().groups()[0].items;
        QCOMPARE(items.size(), 2); // a kept once, b added once (the loop sees its own additions)
        QCOMPARE(items[1].path, m_files + "/b.txt");
        QCOMPARE(items[1].name, QStringLiteral("b.txt"));
        QCOMPARE(savedGroups(), w->model().groups());

        // Group 0 can't be deleted, even when it is the only group.
        w->onDeleteGroup(0); // never
        QCOMPARE(w->model().groups().size(), 1);
    }

    void deleteGroupKeepsTheShownGroup_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("expected");
        // Deleting the shown last group shows the one before it (3 → 2). Deleting below the shown
        // group shifts it down (3 → 2). Deleting above leaves it (1 → 1). Deleting the shown
        // middle group shows the one before it (2 → 1).
        QTest::newRow("deleting the shown last group") << 3 << 3 << 2;
        QTest::newRow("deleting one before the shown") << 3 << 1 << 2;
        QTest::newRow("deleting one after the shown") << 1 << 2 << 1;
        QTest::newRow("deleting the shown middle group") << 2 << 2 << 1;
    }
    void deleteGroupKeepsTheShownGroup()
    {
        QFETCH(int, shown);
        QFETCH(int, deleted);
        QFETCH(int, expected);
        writeLayout({Group{QStringLiteral("0"), {}}, Group{QStringLiteral("1"), {}}, Group{QStringLiteral("2"), {}},
                     Group{QStringLiteral("3"), {}}});
        auto w = makeWindow();
        w->onGroupSelected(shown);
        const QString shownName = w->model().groups()[shown].name;
        w->onDeleteGroup(deleted);
        QCOMPARE(w->model().currentIndex(), expected);
        if (deleted != shown)
            QCOMPARE(w->model().groups()[expected].name, shownName);
    }

    void clearGroupAsksFirst()
    {
        auto w = threeGroups();
        // An empty group is cleared without a question.
        w->onGroupCleared(2); // empty: no question
        QVERIFY(m_questions.isEmpty());

        m_answer = false;
        // With a "no" answer the question is logged, as "title|text", and both items stay.
        w->onGroupCleared(0);
        QCOMPARE(m_questions, QStringList{QStringLiteral("清空分组|确定清空“A”中的所有图标？")});
        QCOMPARE(w->model().groups()[0].items.size(), 2);

        m_answer = true;
        w->onGroupCleared(0);
        QVERIFY(w->model().groups()[0].items.isEmpty());
        QCOMPARE(savedGroups(), w->model().groups());
    }

    void dropUrls()
    {
        const QString app = makeFile(QStringLiteral("Tools/app.exe"));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Data.old")));
        const QString noSuffix = makeFile(QStringLiteral("README"));
        auto w = threeGroups();
        // Five URLs: a file, a folder, a missing file, a file with no suffix, and a web URL. Three
        // items are added: "app" without its suffix, the folder's whole name "Data.old", and
        // "README". Only the missing file is counted in the toast.
        const QList<QUrl> urls = {QUrl::fromLocalFile(app), QUrl::fromLocalFile(m_files + "/Data.old"),
                                  QUrl::fromLocalFile(m_files + "/missing.txt"), QUrl::fromLocalFile(noSuffix),
                                  QUrl(QStringLiteral("https://example.org/x"))};
        w->onUrlsDroppedToGroup(2, urls);
        const QList<Item>& items = w->model().groups()[2].items;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].name, QStringLiteral("app"));
        QCOMPARE(items[0].path, app);
        QCOMPARE(items[1].name, QStringLiteral("Data.old"));
        QCOMPARE(items[2].name, QStringLiteral("README"));
        // The group dropped on becomes current. The first item's path is queued for its icon.
        QCOMPARE(w->model().currentIndex(), 2);
        QCOMPARE(toastText(*w), QStringLiteral("已跳过 1 个不存在的路径"));
        QCOMPARE(savedGroups(), w->model().groups());
        QVERIFY(w->icons()->paths().contains(app));
    }

    // A dropped file whose name is not UTF-8 (a Latin-1 byte) can't be opened or started through Qt, in any
    // locale: it is not added, and the toast names it and says why, while the rest of the drop is added. A
    // name with a valid two-byte sequence (é) is added; one cut off after the first byte of it is not. Also
    // run under LANG=C (ctest's tst_mainwindow_langc).
    void dropNamesTheFilesItCannotTake_data()
    {
        QTest::addColumn<QByteArrayList>("dropped"); // raw names in the files folder; "missing" ones don't exist
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("toast");
        // U+FFFD, the replacement character, stands in the shown name for each byte that is not
        // valid UTF-8.
        const QString bad = QStringLiteral("caf") + QChar(0xFFFD) + QStringLiteral(".txt");
        QTest::newRow("a Latin-1 byte among good names")
            << QByteArrayList{"good.txt", "caf\xe9.txt"} << 0 << QStringList{"good.txt"}
            << QStringLiteral("未添加 “%1”：文件名不是有效的 UTF-8 编码，请将文件改名后再拖入").arg(bad);
        QTest::newRow("in English") << QByteArrayList{"caf\xe9.txt", "good.txt"} << 1 << QStringList{"good.txt"}
                                    << QStringLiteral("Not added: \"%1\". The file name is not valid UTF-8; rename the "
                                                      "file and drop it again.")
                                           .arg(bad);
        // missing-x is never written, so it counts once as a missing path. \xff\xfe gives two
        // replacement characters, hence "%2%2.bin".
        QTest::newRow("two of them and a missing path")
            << QByteArrayList{"caf\xe9.txt", "missing-x", "\xff\xfe.bin"} << 0 << QStringList()
            << QStringLiteral(
                   "已跳过 1 个不存在的路径\n未添加 “%1”、“%2%2.bin”：文件名不是有效的 UTF-8 编码，请将文件改名"
                   "后再拖入")
                   .arg(bad, QString(QChar(0xFFFD)));
        QTest::newRow("valid UTF-8 é") << QByteArrayList{"caf\xc3\xa9.txt"} << 0
                                       << QStringList{QStringLiteral("caf") + QChar(0xE9) + QStringLiteral(".txt")}
                                       << QString();
        // \xc3 starts a two-byte sequence with no second byte, so the name is not valid UTF-8.
        QTest::newRow("cut after its first byte")
            << QByteArrayList{"caf\xc3.txt"} << 0 << QStringList()
            << QStringLiteral("未添加 “%1”：文件名不是有效的 UTF-8 编码，请将文件改名后再拖入").arg(bad);
    }
    void dropNamesTheFilesItCannotTake()
    {
        QFETCH(QByteArrayList, dropped);
        QFETCH(int, language);
        QFETCH(QStringList, added);
        QFETCH(QString, toast);
        const QByteArray folder = QFile::encodeName(ktr::test::freshDir(QStringLiteral("drop")));
        QList<QUrl> urls;
        for (const QByteArray& name : dropped) {
            const QByteArray path = folder + '/' + name;
            if (!name.startsWith("missing")) {
                // Written by raw bytes: Qt can't even name such a file.
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                QVERIFY(fd >= 0);
                QCOMPARE(::write(fd, "x", 1), ssize_t(1));
                ::close(fd);
            }
            // As a file manager sends it: every byte outside ASCII percent-encoded.
            urls << QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
        }
        auto w = threeGroups();
        Lang::setLanguage(language);
        // Puts the language back to 0 however the test ends.
        const auto chinese = qScopeGuard([] { Lang::setLanguage(0); });
        w->onUrlsDroppedToGroup(2, urls);
        QStringList names;
        for (const Item& item : w->model().groups()[2].items)
            names << QFileInfo(item.path).fileName();
        QCOMPARE(names, added);
        // Each added path exists on disk, so the decoded name kept the file's real bytes.
        for (const Item& item : w->model().groups()[2].items)
            QVERIFY2(QFileInfo::exists(item.path), qPrintable(item.path));
        QCOMPARE(toastText(*w), toast);
    }

    // English words the count: one path, two paths.
    void skippedPathsInEnglish_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("expected");
        // One takes the singular "path" and "does", two the plural "paths" and "do".
        QTest::newRow("one") << 1 << QStringLiteral("Skipped 1 path that does not exist");
        QTest::newRow("two") << 2 << QStringLiteral("Skipped 2 paths that do not exist");
    }
    void skippedPathsInEnglish()
    {
        QFETCH(int, missing);
        QFETCH(QString, expected);
        auto w = threeGroups();
        Lang::setLanguage(1);
        const auto chinese = qScopeGuard([] { Lang::setLanguage(0); });
        QList<QUrl> urls;
        for (int i = 0; i < missing; ++i)
            urls << QUrl::fromLocalFile(m_files + QStringLiteral("/missing%1.txt").arg(i));
        w->onUrlsDroppedToGroup(2, urls);
        QCOMPARE(toastText(*w), expected);
    }

    // A live language switch renames the painted title strip as well as the window title.
    void titleStripFollowsALanguageSwitch()
    {
        auto w = threeGroups();
        QCOMPARE(w->appearance()->look().titleText, QStringLiteral("青岚舟面板"));
        Lang::setLanguage(1);
        // Declared after w, so it runs first and the window is still alive when the language goes
        // back and is announced.
        const auto chinese = qScopeGuard([] {
            Lang::setLanguage(0);
            Lang::notifyChanged();
        });
        Lang::notifyChanged();
        QCOMPARE(w->appearance()->look().titleText, QStringLiteral("Kestrune Panel"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Kestrune Panel"));
    }

    void dropOfAFileAlreadyThereChangesNothing()
    {
        auto w = threeGroups();
        QFile::remove(layoutFile());
        // c.txt is already in group B: nothing is added, group 0 stays current, nothing is saved
        // and no toast shows.
        w->onUrlsDroppedToGroup(1, {QUrl::fromLocalFile(m_files + "/c.txt")});
        QCOMPARE(w->model().groups()[1].items.size(), 1);
        QCOMPARE(w->model().currentIndex(), 0);
        QVERIFY(!QFileInfo::exists(layoutFile())); // not saved
        QVERIFY(toastText(*w).isEmpty());
    }

    void dropShellItems()
    {
        auto w = threeGroups();
        const QString computer = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
        // An entry with an empty path is skipped, and a second entry with the same path as the
        // first is not added. Group 1 gains one item, named by the first entry.
        w->onShellItemsDroppedToGroup(1, {{QStringLiteral("此电脑"), computer},
                                          {QStringLiteral("nothing"), QString()},
                                          {QStringLiteral("again"), computer}});
        QCOMPARE(w->model().groups()[1].items.size(), 2);
        QCOMPARE(w->model().groups()[1].items[1].name, QStringLiteral("此电脑"));
        QCOMPARE(w->model().currentIndex(), 1);
        QCOMPARE(savedGroups(), w->model().groups());
        // Group 7 does not exist: no group is created.
        w->onShellItemsDroppedToGroup(7, {{QStringLiteral("x"), computer}});
        QCOMPARE(w->model().groups().size(), 3);
    }

    void moveItem()
    {
        auto w = threeGroups();
        // b.txt moves from group A index 1 to group C. The shown group stays 0.
        w->onItemMoved(0, 1, 2);
        QCOMPARE(w->model().groups()[0].items.size(), 1);
        QCOMPARE(w->model().groups()[2].items.size(), 1);
        QCOMPARE(w->model().groups()[2].items[0].path, m_files + "/b.txt");
        QCOMPARE(w->model().currentIndex(), 0);
        QCOMPARE(savedGroups(), w->model().groups());

        // A group that holds the path already, the same group, bad indexes: nothing.
        const QList<Group> before = w->model().groups();
        // Refused moves: within the same group, a source index past the end, a negative group, and
        // a target group past the end.
        w->onItemMoved(2, 0, 2);
        w->onItemMoved(0, 5, 1);
        w->onItemMoved(-1, 0, 1);
        w->onItemMoved(0, 0, 3);
        w->onGroupSelected(0);
        // After this drop group B holds c.txt then a.txt. Moving that a.txt into group A, which
        // holds it already, must change nothing.
        w->onUrlsDroppedToGroup(1, {QUrl::fromLocalFile(m_files + "/a.txt")});
        const QList<Group> withCopy = w->model().groups();
        w->onItemMoved(1, 1, 0);
        QCOMPARE(w->model().groups(), withCopy);
        QCOMPARE(before[2], withCopy[2]);
    }

    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        // Each item's name is its digit. to counts places before the move: 0 to 3 puts "0" last
        // ("120"), 0 to 2 puts it before "2" ("102"). 4 and -1 are out of range, so nothing
        // changes.
        QTest::newRow("first to the end") << 0 << 3 << "120";
        QTest::newRow("last to the front") << 2 << 0 << "201";
        QTest::newRow("first before the last") << 0 << 2 << "102";
        QTest::newRow("same place") << 1 << 1 << "012";
        QTest::newRow("past the end") << 0 << 4 << "012";
        QTest::newRow("negative") << -1 << 1 << "012";
    }
    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        writeLayout({Group{QStringLiteral("A"), {item("/x/0"), item("/x/1"), item("/x/2")}}});
        auto w = makeWindow();
        w->onItemReordered(from, to);
        QString got;
        for (const Item& i : w->model().groups()[0].items)
            got += i.name;
        QCOMPARE(got, order);
        QCOMPARE(savedGroups(), w->model().groups());
    }

    void reorderWithHiddenItems()
    {
        Item hidden = item("/x/h");
        hidden.hidden = true;
        writeLayout({Group{QStringLiteral("A"), {item("/x/0"), hidden, item("/x/2")}}});
        auto w = makeWindow();
        // Three cells exist but there are four items counting the hidden one. Reordering to 3 goes
        // past the hidden item too, leaving h, 2, 0.
        w->onItemReordered(0, 3); // past the last cell: after the hidden item too
        QCOMPARE(w->model().groups()[0].items.last().name, QStringLiteral("0"));
        QCOMPARE(w->model().groups()[0].items[0].name, QStringLiteral("h"));
    }

    void changeStaysWhenTheLayoutCantBeSaved()
    {
        // A folder where the file should be: every save fails.
        QVERIFY(QDir().mkpath(layoutFile()));
        auto w = makeWindow();
        const int before = int(w->model().groups().size());
        w->onCreateGroup(QStringLiteral("kept"));
        QCOMPARE(w->model().groups().size(), before + 1);
        QCOMPARE(w->model().currentIndex(), before);
        QCOMPARE(toastText(*w), QStringLiteral("分组布局写入失败"));
        // The window is destroyed before the folder it failed to write over is removed.
        w.reset();
        QVERIFY(QDir(layoutFile()).removeRecursively());
    }

    void sidebarSignalsReachTheModel()
    {
        auto w = threeGroups();
        Sidebar* bar = w->sidebar();
        // The sidebar sits 28 pixels down, is 172 wide, and is 56 pixels shorter than the window.
        QCOMPARE(bar->geometry(), QRect(0, 28, 172, w->height() - 56));
        Q_EMIT bar->groupSelected(1);
        QCOMPARE(w->model().currentIndex(), 1);
        Q_EMIT bar->groupCreated(QStringLiteral("N"));
        QCOMPARE(w->model().groups().size(), 4);
        Q_EMIT bar->groupRenamed(3, QStringLiteral("M"));
        QCOMPARE(w->model().groups()[3].name, QStringLiteral("M"));
        Q_EMIT bar->groupDeleted(3);
        QCOMPARE(w->model().groups().size(), 3);
        Q_EMIT bar->itemMoved(0, 0, 2);
        QCOMPARE(w->model().groups()[2].items.size(), 1);
        Q_EMIT bar->urlsDropped(2, {QUrl::fromLocalFile(m_files + "/c.txt")});
        QCOMPARE(w->model().groups()[2].items.size(), 2);
        // A shell item dropped on group 1 is added like one from onShellItemsDroppedToGroup.
        Q_EMIT bar->shellItemsDropped(
            1, {{QStringLiteral("回收站"), QStringLiteral("::{645FF040-5081-101B-9F08-00AA002F954E}")}});
        QCOMPARE(w->model().groups()[1].items.size(), 2);
        Q_EMIT bar->groupCleared(2);
        QVERIFY(w->model().groups()[2].items.isEmpty());
        QCOMPARE(savedGroups(), w->model().groups());
    }

    void gridFollowsTheModelWhetherOrNotSaved_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("not saved") << true;
    }
    void gridFollowsTheModelWhetherOrNotSaved()
    {
        QFETCH(bool, saveFails);
        Item hidden = item("/x/h");
        hidden.hidden = true;
        writeLayout({Group{QStringLiteral("A"), {item("/x/0"), hidden, item("/x/2")}}, Group{QStringLiteral("B"), {}}});
        auto w = makeWindow();
        IconGrid* grid = w->iconGrid();
        // Positions are model indexes of shown items; the hidden item at 1 is left out.
        QCOMPARE(grid->visiblePositions(), (QList<int>{0, 2}));
        if (saveFails) {
            QVERIFY(QFile::remove(layoutFile()));
            QVERIFY(QDir().mkpath(layoutFile()));
        }
        // The order becomes h, 2, 0, so the shown positions are 1 and 2, whether or not the save
        // works.
        w->onItemReordered(0, 3); // h, 2, 0
        QCOMPARE(grid->visiblePositions(), (QList<int>{1, 2}));
        // Moving "0" to group B leaves h, 2, so only position 1 shows.
        w->onItemMoved(0, 2, 1); // h, 2
        QCOMPARE(grid->visiblePositions(), (QList<int>{1}));
        // A toast appears only when the save failed.
        QCOMPARE(w->toast() != nullptr, saveFails);
        if (saveFails)
            QVERIFY(QDir(layoutFile()).removeRecursively());
    }

    // ---- launching ----

    void activateLaunches()
    {
        const QString doc = makeFile(QStringLiteral("docs/report.txt"));
        Item withFolder = item(doc);
        withFolder.workDir = m_files;
        writeLayout({Group{QStringLiteral("A"),
                           {item(doc), item(QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}")),
                            item(m_files + "/gone.txt"), withFolder}}});
        auto w = makeWindow();
        // Each launch is recorded with its URL. A local file becomes a file URL.
        w->onItemActivated(0);
        QCOMPARE(m_launcher.calls.size(), 1);
        QCOMPARE(m_launcher.calls[0].url, QUrl::fromLocalFile(doc));

        w->onItemActivated(1);
        QCOMPARE(m_launcher.calls.size(), 2);
        QCOMPARE(m_launcher.calls[1].url, QUrl(QStringLiteral("computer:///")));

        // A missing target is not launched; a toast is shown instead.
        w->onItemActivated(2);
        QCOMPARE(m_launcher.calls.size(), 2);
        QCOMPARE(toastText(*w), QStringLiteral("源文件已不存在，可右键重新定位或从面板移除"));

        // Four items span indexes 0 to 3, so 4 and -1 launch nothing.
        w->onItemActivated(4);
        w->onItemActivated(-1);
        QCOMPARE(m_launcher.calls.size(), 2);
    }

    void missingTargetWithAdminFlagOnlyToasts()
    {
        // The admin flag does not bypass the check that the target exists.
        Item admin = item(m_files + "/gone.sh");
        admin.runAsAdmin = true;
        writeLayout({Group{QStringLiteral("A"), {admin}}});
        auto w = makeWindow();
        w->onItemActivated(0);
        QVERIFY(m_launcher.calls.isEmpty());
        QCOMPARE(toastText(*w), QStringLiteral("源文件已不存在，可右键重新定位或从面板移除"));
    }

    // An obfuscated item opens its rule's target on every way in: activation (which checks that target exists
    // first) and the item menu's or a floating icon's direct launch. The entry's own path does not exist, so
    // only a rule that applies launches anything on activation. Near misses open the entry itself: a rule for a
    // path one character longer or shorter, or in another case.
    void obfuscationMapReplacesTheTarget_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("ruleFor"); // the rule's key, as the entry's path with this change
        QTest::addColumn<int>("entry");       // which of the two entries is opened
        QTest::addColumn<bool>("applies");
        QTest::newRow("on") << true << QString() << 0 << true;
        QTest::newRow("off") << false << QString() << 0 << false;
        QTest::newRow("rule for a path one character longer") << true << QStringLiteral("+x") << 0 << false;
        QTest::newRow("rule for a path one character shorter") << true << QStringLiteral("-1") << 0 << false;
        QTest::newRow("rule in another case") << true << QStringLiteral("upper") << 0 << false;
        QTest::newRow("second entry, same target") << true << QString() << 1 << true;
    }
    void obfuscationMapReplacesTheTarget()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, ruleFor);
        QFETCH(int, entry);
        QFETCH(bool, applies);
        const QString real = makeFile(QStringLiteral("real.txt"));
        const QStringList shown{m_files + QStringLiteral("/shown.txt"), m_files + QStringLiteral("/other.txt")};
        writeLayout({Group{QStringLiteral("A"), {item(shown[0]), item(shown[1])}}});
        auto w = makeWindow();
        w->settings().obfuscateEnabled = enabled;
        // One rule per shown path, its key altered per row: an extra 'x', the last character
        // chopped, or upper case. Only unaltered keys match.
        for (QString key : shown) {
            if (ruleFor == QLatin1String("+x"))
                key += QLatin1Char('x');
            else if (ruleFor == QLatin1String("-1"))
                key.chop(1);
            else if (ruleFor == QLatin1String("upper"))
                key = key.toUpper();
            w->settings().obfuscateMap.insert(key, real);
        }
        // With a matching rule, real.txt is opened. Without one, the entry's own path is opened,
        // and that file does not exist.
        const QUrl opened = QUrl::fromLocalFile(applies ? real : shown[entry]);
        w->onItemActivated(entry);
        QCOMPARE(m_launcher.calls.size(), applies ? 1 : 0);
        if (applies)
            QCOMPARE(m_launcher.calls[0].url, opened);
        else
            QCOMPARE(toastText(*w), QStringLiteral("源文件已不存在，可右键重新定位或从面板移除"));
        m_launcher.calls.clear();
        // launchTarget does not check that the file exists, so even with no matching rule the
        // missing shown path is handed to the launcher.
        w->launchTarget(shown[entry], QString(), QString(), false);
        QCOMPARE(m_launcher.calls.size(), 1);
        QCOMPARE(m_launcher.calls[0].url, opened);
    }

    void marketAppsAreReported()
    {
        const QString market = datadir::appDataDir() + QStringLiteral("/apps/notes/notes.txt");
        QVERIFY(ktr::test::writeFile(market, "x"));
        writeLayout({Group{QStringLiteral("A"), {item(market), item(m_files + "/a.txt")}}});
        auto w = makeWindow();
        QStringList reports;
        // Logs each report as "id:event"; the third argument is not kept.
        w->online()->setAppStatReporter([&reports](const QString& id, const QString& event, const QString&) {
            reports.append(id + QLatin1Char(':') + event);
        });
        w->onItemActivated(0);
        w->onItemActivated(1);
        // Only the item under the app data folder's apps/notes is reported, as "notes:launch";
        // both items launch.
        QCOMPARE(reports, QStringList{QStringLiteral("notes:launch")});
        QCOMPARE(m_launcher.calls.size(), 2);
    }

    // ---- icon load queue ----

    // Every item is queued, however many: the current group's first, then the other groups in order.
    void startQueuesEveryItemCurrentGroupFirst()
    {
        QList<Item> first;
        QList<Item> second;
        for (int i = 0; i < 1500; ++i) {
            first.append(item(QStringLiteral("/nowhere/a%1.txt").arg(i)));
            second.append(item(QStringLiteral("/nowhere/b%1.txt").arg(i)));
        }
        writeLayout({Group{QStringLiteral("A"), first}, Group{QStringLiteral("B"), second}});
        auto w = makeWindow();
        // The group is switched before the first tick hands anything to the loader, so the whole
        // queue is reordered.
        w->model().setCurrentGroup(1); // before the first tick hands anything to the loader
        const QStringList queue = w->icons()->paths();
        // 3000 = 2 × 1500. Group B's 1500 paths come first, in item order, then group A's.
        QCOMPARE(queue.size(), 3000);
        QCOMPARE(queue.first(), QStringLiteral("/nowhere/b0.txt"));
        QCOMPARE(queue.at(1499), QStringLiteral("/nowhere/b1499.txt"));
        QCOMPARE(queue.at(1500), QStringLiteral("/nowhere/a0.txt"));
        QCOMPARE(queue.last(), QStringLiteral("/nowhere/a1499.txt"));
        QVERIFY(w->findChild<QTimer*>(QStringLiteral("iconQueueTimer"))->isActive());
    }

    void queueKeepsDuplicatesAndDropsEmptyPaths()
    {
        writeLayout({Group{QStringLiteral("A"), {}}});
        auto w = makeWindow();
        QVERIFY(w->icons()->paths().isEmpty());
        QTimer* timer = w->findChild<QTimer*>(QStringLiteral("iconQueueTimer"));
        QVERIFY(!timer->isActive());
        // An empty path is not queued and does not start the timer. The same path twice is queued
        // twice.
        w->icons()->queue(QString());
        QVERIFY(w->icons()->paths().isEmpty());
        QVERIFY(!timer->isActive());
        w->icons()->queue(QStringLiteral("/p"));
        w->icons()->queue(QStringLiteral("/p"));
        QCOMPARE(w->icons()->paths(), (QStringList{QStringLiteral("/p"), QStringLiteral("/p")}));
        QVERIFY(timer->isActive());
    }

    // An icon result paints the cells that show it: one for a group not on show paints nothing, not the
    // sidebar (which shows no icons) and not the window around them.
    void iconResultsPaintOnlyWhatShowsThem_data()
    {
        QTest::addColumn<QString>("arrived");
        QTest::addColumn<bool>("gridPainted");
        QTest::newRow("a group not on show") << "c.txt" << false;
        QTest::newRow("the group on show") << "b.txt" << true;
    }
    void iconResultsPaintOnlyWhatShowsThem()
    {
        QFETCH(QString, arrived);
        QFETCH(bool, gridPainted);
        // Start icons are blue, so the green image below differs from what the cell already shows.
        iconloader::setIconExtractorForTesting([](const QString&) {
            QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::blue);
            return image;
        });
        const auto restore = qScopeGuard([] { iconloader::setIconExtractorForTesting({}); });
        iconcache::clearIconCache();
        auto w = threeGroups();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        IconGrid* grid = w->findChild<IconGrid*>();
        Sidebar* sidebar = w->findChild<Sidebar*>();
        QVERIFY(grid && sidebar);
        // The start's icons are all in and painted.
        QTimer* repaintTimer = w->icons()->findChild<QTimer*>(QStringLiteral("repaintTimer"));
        QTRY_VERIFY(w->icons()->paths().isEmpty() && w->icons()->inFlight() == 0 && !repaintTimer->isActive());
        QCoreApplication::processEvents();
        PaintRegions painted({grid, sidebar, w.get()});
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::green);
        // A result handed over directly for one path; c.txt is in group B, which is not on show.
        w->icons()->onLoaded(m_files + QLatin1Char('/') + arrived, image);
        QCoreApplication::processEvents();
        QCOMPARE(painted.of(sidebar), QRegion());
        if (!gridPainted) {
            QCOMPARE(painted.of(grid), QRegion());
            QCOMPARE(painted.of(w.get()), QRegion());
            return;
        }
        // b.txt is the second cell: the first is left as it is, and the window only where the cell lies.
        const QRegion cells = painted.of(grid);
        // The grid repaints only b.txt's cell, index 1, and not cell 0.
        QVERIFY(cells.contains(grid->cellRect(1).center()));
        QVERIFY(!cells.contains(grid->cellRect(0).center()));
        QVERIFY(painted.of(w.get()).subtracted(cells.translated(grid->mapTo(w.get(), QPoint(0, 0)))).isEmpty());
    }

    void drainHandsOverTheWholeQueue()
    {
        // The counter sits in a shared_ptr that the lambda copies, so loader workers can still
        // reach it whatever the test's stack holds.
        auto extracted = std::make_shared<std::atomic<int>>(0);
        iconloader::setIconExtractorForTesting([extracted](const QString&) {
            ++*extracted;
            QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::blue);
            return image;
        });
        writeLayout({Group{QStringLiteral("A"), {item("/q/1"), item("/q/2"), item("/q/3")}}});
        iconcache::clearIconCache();
        auto w = makeWindow();
        QSignalSpy repaints(w->findChild<IconQueue*>(), &IconQueue::repaintDue);
        // drain hands all three paths over at once: the queue is empty and its timer stops.
        w->icons()->drain();
        QVERIFY(w->icons()->paths().isEmpty());
        QVERIFY(!w->findChild<QTimer*>(QStringLiteral("iconQueueTimer"))->isActive());
        // The two workers finish in any order: wait for all three results.
        QTRY_VERIFY(iconcache::iconCache() && iconcache::iconCache()->contains(QStringLiteral("/q/1")) &&
                    iconcache::iconCache()->contains(QStringLiteral("/q/2")) &&
                    iconcache::iconCache()->contains(QStringLiteral("/q/3")));
        QCOMPARE(extracted->load(), 3);
        // The first result is painted at once, the ones arriving within the interval share one more repaint.
        QVERIFY(repaints.count() >= 1);
        // The interval is over and none is pending: a result arriving in it was repainted at its end.
        QTRY_VERIFY(!w->findChild<IconQueue*>()->findChild<QTimer*>(QStringLiteral("repaintTimer"))->isActive());
        // At most two repaints: one for the first result, and one at the end of the interval for
        // any result that came during it.
        QVERIFY(repaints.count() <= 2);
        // For later tests, the extractor returns empty images.
        iconloader::setIconExtractorForTesting([](const QString&) { return QImage(); });
    }

    void reloadAllIconsEmptiesTheCacheAndAsksForEveryItem()
    {
        writeLayout(
            {Group{QStringLiteral("A"), {item("/r/1"), item("/r/2")}}, Group{QStringLiteral("B"), {item("/r/1")}}});
        auto w = makeWindow();
        w->icons()->drain();
        QTRY_VERIFY(iconcache::iconCache() && iconcache::iconCache()->contains(QStringLiteral("/r/2")));
        // The cache is emptied or not yet made. /r/1 is in both groups but is queued once.
        w->reloadAllIcons();
        QVERIFY(!iconcache::iconCache() || iconcache::iconCache()->isEmpty());
        // Every path once, in the order the items are seen.
        QCOMPARE(w->icons()->paths(), (QStringList{QStringLiteral("/r/1"), QStringLiteral("/r/2")}));
    }

    void ensureIconLoadsAtOnce()
    {
        writeLayout({Group{QStringLiteral("A"), {}}});
        iconcache::clearIconCache();
        auto w = makeWindow();
        // ensure goes straight to the loader, so the queue stays empty while the cache gains the
        // path.
        w->icons()->ensure(QStringLiteral("/e/1"));
        QVERIFY(w->icons()->paths().isEmpty());
        QTRY_VERIFY(iconcache::iconCache() && iconcache::iconCache()->contains(QStringLiteral("/e/1")));
    }

    // Choosing another group in the sidebar shows it from its first row.
    void selectingAGroupStartsAtItsTop()
    {
        Group a{QStringLiteral("A"), {}};
        Group b{QStringLiteral("B"), {}};
        for (int i = 0; i < 80; ++i) {
            a.items.append(item(QStringLiteral("/nowhere/A/item%1.txt").arg(i)));
            b.items.append(item(QStringLiteral("/nowhere/B/item%1.txt").arg(i)));
        }
        writeLayout({a, b});
        auto w = makeWindow();
        IconGrid* grid = w->iconGrid();
        // 80 items are enough to scroll, and the grid is moved to its end.
        QVERIFY(grid->maxScroll() > 0);
        grid->setScrollOffset(grid->maxScroll());
        QVERIFY(grid->scrollOffset() > 0);

        w->onGroupSelected(1);
        QCOMPARE(w->model().currentIndex(), 1);
        // Choosing group 1 brings the scroll offset back to 0.
        QCOMPARE(grid->scrollOffset(), 0);
    }
};

KTR_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
