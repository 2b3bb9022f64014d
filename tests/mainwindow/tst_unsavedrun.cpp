// A run that keeps its data folder unwritten (the folder took no file at start), once the folder can be written
// again, driven through every action of the panel a person can start: each button of the bars and of the gear menu,
// each element of every settings page and the dialog's footer, each entry of an item's menu and of an installed
// app's card in the market, the export and import of the user's data, the recorder, the log viewer's buttons and the
// quit. The file-system layer (tests/support/fsfault.cpp, preloaded into this process) records every write-side call
// below the data folder, whatever path reached it (a file chooser here answers through a link to the folder): none
// may come, and the folder's entries stay as they were. The agent that takes its locks back unsaved is held to the
// same: from the moment the folder fails until it heals and the agent goes on, only the start's own probe and lock.
#include "account/logindialog.h"
#include "account/sessioncontroller.h"
#include "app/agentmode.h"
#include "app/instanceguard.h"
#include "app/qmain.h"
#include "backup/backupengine.h"
#include "fakeservicehost.h"
#include "icons/iconloader.h"
#include "lock/lockdialog.h"
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsbridge.h"
#include "mainwindow/shortcuteditdialog.h"
#include "mainwindow/windowfiles.h"
#include "mainwindow/windowonline.h"
#include "market/appmarketdialog.h"
#include "market/marketfiles.h"
#include "market/marketinstall.h"
#include "marketstate.h"
#include "model/configstore.h"
#include "mountns.h"
#include "panel/titlebaractions.h"
#include "platform/instancelock.h"
#include "platform/ziparchive.h"
#include "recorder/screenmonitor.h"
#include "servicehoststate.h"
#include "settings/settingsdialog.h"
#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "settings/settingspagetable.h"
#include "support/logviewerdialog.h"
#include "testenv.h"
#include "ui/background.h"
#include "ui/datadir.h"
#include "ui/log.h"
#include "ui/modalcard.h"
#include "ui/uibtn.h"
#include "windowfixture.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest/QtTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace ktr::test;

// Before main, while the process has one thread: the bind mount of the exports' rows is this process's alone.
static const QString g_mountNamespace = ktr::test::enterPrivateMountNamespace();

namespace {

// Every entry below root: a folder as "<folder>", a link as "-> " and its target, a file as its bytes.
QMap<QString, QByteArray> treeOf(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            tree.insert(rel, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            tree.insert(rel, "<folder>");
        else
            tree.insert(rel, readFile(path));
    }
    return tree;
}

// Puts the entries below root back as treeOf saw them: what was added goes, what changed or went comes back. A row
// that wrote leaves the next one the folder it started from.
void restoreTree(const QString& root, const QMap<QString, QByteArray>& tree)
{
    const QMap<QString, QByteArray> now = treeOf(root);
    for (auto it = now.constKeyValueBegin(); it != now.constKeyValueEnd(); ++it) {
        const QString path = root + QLatin1Char('/') + it->first;
        if (!tree.contains(it->first) && QFileInfo(path).exists() && !QFileInfo(path).isDir())
            QFile::remove(path);
    }
    for (auto it = now.constKeyValueBegin(); it != now.constKeyValueEnd(); ++it)
        if (!tree.contains(it->first))
            QDir(root + QLatin1Char('/') + it->first).removeRecursively();
    for (auto it = tree.constKeyValueBegin(); it != tree.constKeyValueEnd(); ++it) {
        const QString path = root + QLatin1Char('/') + it->first;
        if (now.value(it->first) == it->second && now.contains(it->first))
            continue;
        if (it->second == "<folder>")
            QDir().mkpath(path);
        else if (it->second.startsWith("-> "))
            QFile::link(QString::fromUtf8(it->second.mid(3)), path);
        else
            writeFile(path, it->second);
    }
}

QStringList linesOf(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every action of a menu, those of its sub-menus too, by their texts from the top.
void collectActions(QMenu* menu, const QString& prefix, QList<QPair<QString, QAction*>>* out)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QString name = prefix + a->text().remove(QLatin1Char('&'));
        if (a->menu())
            collectActions(a->menu(), name + QStringLiteral(" > "), out);
        else
            out->append({name, a});
    }
}

} // namespace

class TestUnsavedRun : public QObject
{
    Q_OBJECT

    QString m_data;   // the data folder, as the kernel names it
    QString m_root;   // beside it: the links to it, the files a chooser offers, the fault's switch and record
    QString m_link;   // a link to the data folder
    QString m_record; // what the file-system layer saw below the data folder
    QString m_faulty; // while this file exists the data folder fails as a read-only mount does
    QMap<QString, QByteArray> m_initial; // the folder as the test made it
    QMap<QString, QByteArray> m_before;
    QStringList m_told; // every sentence the user was shown: notices, questions' texts, cards, toasts
    RecordingLauncher m_launcher;
    std::unique_ptr<ktr::dialogs::ScopedSeams> m_seams;
    std::unique_ptr<ScopedCardRunner> m_cards;
    SettingsDialog::MenuRunner m_menus;

    // The seams every row runs under: each chooser answers with a place in the data folder reached through the link
    // (a picture or a snapshot to open is one beside it, or the folder's own snapshot), each question yes.
    ktr::dialogs::Seams answeringSeams()
    {
        ktr::dialogs::Seams seams;
        seams.question = [this](QWidget*, const QString& title, const QString& text) {
            m_told << title + QLatin1Char('|') + text;
            return ktr::dialogs::Answer::Yes;
        };
        seams.information = [this](QWidget*, const QString& title, const QString& text, ktr::dialogs::CardKind) {
            m_told << title + QLatin1Char('|') + text;
        };
        seams.saveFile = [this](QWidget*, const QString&, const QString& suggested, const QString&) {
            return m_link + QLatin1Char('/') + QFileInfo(suggested).fileName();
        };
        seams.openFile = [this](QWidget*, const QString&, const QString&, const QString& filter) {
            if (filter.contains(QLatin1String("*.zip")))
                return m_link + QStringLiteral("/Backups/") +
                       QDir(m_data + QStringLiteral("/Backups")).entryList({QStringLiteral("*.zip")}).value(0);
            if (filter.contains(QLatin1String("*.png")))
                return m_root + QStringLiteral("/picture.png");
            return m_root + QStringLiteral("/backup.json");
        };
        seams.folder = [this](QWidget*, const QString&, const QString&) { return m_link + QStringLiteral("/chosen"); };
        seams.colour = [](QWidget*, const QColor&, const QString&) { return QColor(0x12, 0x34, 0x56); };
        seams.openUrl = [](const QUrl&) { return true; };
        return seams;
    }

    // Every card answered as a person saying yes would: a message card's last button (yes), a password card filled
    // in, anything else accepted. What a card says is kept.
    static int answerCard(QDialog& card, QStringList* told)
    {
        for (const QLabel* label : card.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                *told << label->text();
        if (auto* lock = qobject_cast<LockDialog*>(&card)) {
            for (QLineEdit* field : lock->findChildren<QLineEdit*>())
                field->setText(QStringLiteral("s3cret"));
            lock->tryAccept(false);
            return lock->result();
        }
        QList<QPushButton*> buttons = card.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        if (!buttons.isEmpty())
            buttons.last()->click();
        if (card.result() == 0 && buttons.isEmpty())
            card.accept();
        return card.result();
    }

    std::unique_ptr<MainWindow> makeWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->itemMenu()->setHooks({[](ShortcutEditDialog&) { return int(QDialog::Accepted); }});
        // Nobody signs in: what needs an account stops at its login.
        w->online()->session()->setLoginRunner([](LoginDialog&) { return int(QDialog::Rejected); });
        w->settingsBridge()->setDialogFactory([](const SettingsBridge::DialogArgs& a) {
            return new SettingsDialog(a.settings, a.dataDir, a.actions, a.groups, nullptr);
        });
        return w;
    }

    // Until nothing the action started still runs: the workers of both pools, the backups, the layout's writer,
    // and what each posted back.
    static void settle(MainWindow* w)
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone(15000);
            ktr::heavyWorkPool()->waitForDone(15000);
            if (w) {
                w->waitBackupWorkers(15000);
                w->files()->finishLayoutSaves();
            }
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void closeWindow(std::unique_ptr<MainWindow>& w)
    {
        if (!w)
            return;
        settle(w.get());
        // The bubble of the moment: over the settings dialog while it is open, else over the window.
        if (w->toast())
            m_told << w->toast()->latestText();
        if (SettingsDialog* dialog = w->settingsBridge()->dialog())
            dialog->reject();
        if (AppMarketDialog* market = w->online()->appMarket())
            market->close();
        settle(w.get());
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(nullptr);
    }

    // Nothing reached the data folder: no write-side call was seen below it, and its entries are as they were.
    void expectNothingWritten()
    {
        if (QTest::currentTestFailed())
            return;
        const QStringList seen = linesOf(m_record);
        QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("written below the data folder:\n") + seen.join('\n')));
        QCOMPARE(treeOf(m_data), m_before);
    }

    // The action was refused with the sentence the run keeps for it.
    void expectTold()
    {
        if (QTest::currentTestFailed())
            return;
        const QString sentence = datadir::keptUnwrittenText();
        QVERIFY2(std::any_of(m_told.cbegin(), m_told.cend(), [&](const QString& t) { return t.contains(sentence); }),
                 qPrintable(QStringLiteral("not told; shown:\n") + m_told.join('\n')));
    }

    // The data folder of a panel that has been used: settings and a layout of items (one a menu entry inside the
    // folder), an installed market app in the registry, a snapshot and the partial file of a dead run beside it, log
    // days (one past the week the prune keeps), the icon snapshots and the device identity.
    void makeUsedDataFolder()
    {
        const QString data = datadir::appDataDir();
        QVERIFY(writeFile(m_root + QStringLiteral("/picture.png"), QByteArray()));
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(m_root + QStringLiteral("/picture.png")));
        QVERIFY(writeFile(m_root + QStringLiteral("/files/a.txt"), "a"));
        const QString entry = data + QStringLiteral("/apps/demo/Demo.desktop");
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Demo\nExec=/bin/true\n"));
        QVERIFY(writeFile(data + QStringLiteral("/apps/demo/run.sh"), "#!/bin/sh\nexit 0\n"));
        QVERIFY(::chmod(QFile::encodeName(data + QStringLiteral("/apps/demo/run.sh")).constData(), 0755) == 0);
        QString why;
        QVERIFY2(marketinstall::writeAppsRegistry(marketinstall::appsRegistryPath(), marketfiles::appsRootDir(),
                                                  {{QStringLiteral("demo"), {QStringLiteral("1.0"), "run.sh"}}}, &why),
                 qPrintable(why));
        writeLayout({Group{QStringLiteral("A"), {item(m_root + QStringLiteral("/files/a.txt")), item(entry)}},
                     Group{QStringLiteral("B"), {item(data + QStringLiteral("/apps/demo/run.sh"))}}});
        AppSettings s;
        s.monitorDir = data + QStringLiteral("/recordings");
        // The snapshots' folder is the one in the data folder, reached through a link.
        s.backupDir = m_link + QStringLiteral("/Backups");
        s.backupAuto = true;
        ConfigStore store(data);
        QVERIFY(store.saveSettings(s, QSize(680, 496)));
        const QString snapshot = BackupEngine::createSnapshot(data + QStringLiteral("/Backups"), data, &why, false, {},
                                                              nullptr, nullptr, nullptr);
        QVERIFY2(!snapshot.isEmpty(), qPrintable(why));
        // The tag of a process that no longer runs (no process has so high an id).
        const QString part = snapshot + QStringLiteral(".4194300-1.part");
        QVERIFY(writeFile(part, "cut short"));
        QFile partFile(part);
        QVERIFY(partFile.open(QIODevice::ReadWrite));
        QVERIFY(partFile.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        partFile.close();
        QVERIFY(writeFile(data + QStringLiteral("/logs/2020-01-01/app.log"), "2020-01-01 00:00:00.000 [INFO ] old\n"));
        QVERIFY(writeFile(data + QStringLiteral("/logs/") +
                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("/app.log"),
                          "today\n"));
        QVERIFY(writeFile(data + QStringLiteral("/cache/iconsnap/0123.png"), "png"));
        QVERIFY(writeFile(data + QStringLiteral("/device.id"), "0123456789abcdef0123456789abcdef"));
        QVERIFY(writeFile(m_root + QStringLiteral("/backup.json"),
                          R"({"app": "KestrunePanel", "version": "1.0.0", "layout": {"groups": []}, "settings": {}})"));
    }

    // Rows named for the elements of every page of a settings dialog on that folder, and its footer.
    void addSettingsRows()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        auto w = makeWindow();
        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        using settingsids::Kind;
        for (const SettingsPageEntry& entry : settingspagetable::entries()) {
            SettingsPage* page = dialog->page(entry.page);
            QVERIFY(page);
            page->relayout();
            // Every kind of element, far past the rows and parts the pages hold on this folder.
            for (int kind = int(Kind::Action); kind <= int(Kind::Snapshot); ++kind)
                for (int row = 0; row < 256; ++row)
                    for (int column = 0; column < 12; ++column)
                        if (!page->elementRect(settingsids::Element(Kind(kind), row, column)).isNull())
                            QTest::addRow("settings %s page, element %d.%d.%d", entry.title, kind, row, column)
                                << int(entry.page) << kind << row << column;
        }
        for (const settingsids::Action a :
             {settingsids::RestoreDefaults, settingsids::CancelButton, settingsids::OkButton})
            QTest::addRow("settings footer, %d", int(a)) << -1 << int(Kind::Action) << int(a) << 0;
        closeWindow(w);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("fsfault")),
                 "run through ctest: the file-system layer is preloaded there");
        useRedIconExtractor();
        ktr::platform::setLauncher(&m_launcher);
        m_root = QFileInfo(freshDir(QStringLiteral("beside"))).canonicalFilePath();
        m_link = m_root + QStringLiteral("/data-link");
        QVERIFY(QDir().mkpath(datadir::appDataDir()));
        m_data = QFileInfo(datadir::appDataDir()).canonicalFilePath();
        QVERIFY(QFile::link(m_data, m_link));
        makeUsedDataFolder();
        m_record = m_root + QStringLiteral("/record.txt");
        m_faulty = m_root + QStringLiteral("/read-only");
        qputenv("KTR_FSFAULT_DIR", m_data.toUtf8());
        qputenv("KTR_FSFAULT_ERRNO", QByteArray::number(EROFS));
        qputenv("KTR_FSFAULT_WHILE", m_faulty.toUtf8());
        qputenv("KTR_FSFAULT_RECORD", m_record.toUtf8());
        m_initial = treeOf(m_data);
        // The layer is there and sees through the link: a check that could not see a write would pass every row.
        QVERIFY(writeFile(m_link + QStringLiteral("/seen"), "x") && QFile::remove(m_data + QStringLiteral("/seen")));
        QCOMPARE(linesOf(m_record).size() >= 2, true);
        // The start's decision for a folder that took no file: kept unwritten for the whole run, the log beside it.
        datadir::keepUnwritten(m_data);
        logging::installLogging(m_data);
        m_menus = SettingsDialog::setMenuRunner([](QMenu& menu, const QPoint&) {
            const QList<QAction*> actions = menu.actions();
            return actions.isEmpty() ? nullptr : actions.last();
        });
        // The viewer opens as the program opens it, without waiting in its own loop.
        SettingsDialog::setLogViewerRunner([](const QString& dataDir, QWidget* parent) {
            auto* viewer = new LogViewerDialog(dataDir, parent);
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            viewer->show();
        });
    }

    void cleanupTestCase()
    {
        SettingsDialog::setMenuRunner(m_menus);
        ktr::platform::setLauncher(nullptr);
        iconloader::setIconExtractorForTesting({});
        datadir::keepUnwritten(QString());
    }

    void init()
    {
        installSeams(m_seams, answeringSeams());
        m_cards = std::make_unique<ScopedCardRunner>([this](QDialog& card) { return answerCard(card, &m_told); });
        m_told.clear();
        restoreTree(m_data, m_initial);
        m_before = treeOf(m_data);
        QVERIFY(writeFile(m_record, QByteArray()));
    }

    void cleanup()
    {
        m_cards.reset();
        m_seams.reset();
        QFile::remove(m_faulty);
    }

    // Each button of the bars, as its click runs it.
    void barButtonsWriteNothing_data()
    {
        QTest::addColumn<int>("button");
        for (int id = 0; id < UiBtn::kCount; ++id)
            QTest::addRow("%s", qPrintable(UiBtn::uiBtnName(id))) << id;
    }
    void barButtonsWriteNothing()
    {
        QFETCH(int, button);
        auto w = makeWindow();
        w->onUiButton(button);
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
        // Asked to record into the data folder, the recorder says why it doesn't.
        if (button == UiBtn::Monitor)
            expectTold();
    }

    // Each entry of the gear menu.
    void gearMenuWritesNothing_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("sign in") << int(GearMenuPopup::SignIn);
        QTest::newRow("settings") << int(GearMenuPopup::OpenSettings);
        QTest::newRow("website") << int(GearMenuPopup::Website);
        QTest::newRow("check for updates") << int(GearMenuPopup::CheckUpdate);
        QTest::newRow("sign out") << int(GearMenuPopup::SignOut);
    }
    void gearMenuWritesNothing()
    {
        QFETCH(int, entry);
        auto w = makeWindow();
        w->online()->onGearMenuAction(entry);
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
    }

    // Each element of each settings page clicked where it is drawn, with every card, chooser and question answered
    // as a person saying yes would, then the dialog cancelled; the footer's buttons likewise.
    void settingsElementsWriteNothing_data() { addSettingsRows(); }
    void settingsElementsWriteNothing()
    {
        QFETCH(int, page);
        QFETCH(int, kind);
        QFETCH(int, row);
        QFETCH(int, column);
        const settingsids::Element id(settingsids::Kind(kind), row, column);
        auto w = makeWindow();
        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        if (page < 0) {
            const QRect r = dialog->footerRect(id);
            QVERIFY(!r.isEmpty());
            QTest::mouseClick(dialog, Qt::LeftButton, {}, r.center());
        } else {
            dialog->setPage(page);
            QCOMPARE(int(dialog->currentPage()), page);
            SettingsPage* shown = dialog->page(settingspageid::Page(page));
            const QRect r = shown->elementRect(id);
            QVERIFY2(!r.isNull(), "the element is gone from the page on a fresh start");
            QTest::mouseClick(shown, Qt::LeftButton, {}, r.center());
        }
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
        // The buttons that would write the data folder say why they don't.
        static const QList<settingsids::Element> telling = {settingsids::BackupNow,
                                                            settingsids::ExportSnapshot,
                                                            settingsids::ExportLogs,
                                                            settingsids::ExportUserData,
                                                            settingsids::ImportUserData,
                                                            settingsids::Element(settingsids::Kind::Snapshot, 0, 1),
                                                            settingsids::Element(settingsids::Kind::Snapshot, 0, 0),
                                                            settingsids::RestoreFromFile};
        if (page >= 0 && telling.contains(id))
            expectTold();
    }

    // Each entry of the menu of each item of the first two groups (a file beside the folder, a menu entry inside it,
    // a market app's program).
    void itemMenuWritesNothing_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("itemIndex");
        QTest::addColumn<QString>("entry");
        auto w = makeWindow();
        for (int g = 0; g < 2; ++g) {
            w->model().setCurrentGroup(g);
            for (int i = 0; i < w->model().groups().at(g).items.size(); ++i) {
                QMenu* menu = w->itemMenu()->build(i);
                QVERIFY(menu);
                QList<QPair<QString, QAction*>> actions;
                collectActions(menu, QString(), &actions);
                for (const auto& [name, action] : actions)
                    QTest::addRow("group %d item %d: %s", g, i, qPrintable(name)) << g << i << name;
                delete menu;
            }
        }
        closeWindow(w);
    }
    void itemMenuWritesNothing()
    {
        QFETCH(int, group);
        QFETCH(int, itemIndex);
        QFETCH(QString, entry);
        auto w = makeWindow();
        w->model().setCurrentGroup(group);
        std::unique_ptr<QMenu> menu(w->itemMenu()->build(itemIndex));
        QVERIFY(menu);
        QList<QPair<QString, QAction*>> actions;
        collectActions(menu.get(), QString(), &actions);
        QAction* chosen = nullptr;
        for (const auto& [name, action] : actions)
            if (name == entry)
                chosen = action;
        QVERIFY(chosen);
        w->itemMenu()->run(chosen);
        settle(w.get());
        menu.reset();
        closeWindow(w);
        expectNothingWritten();
    }

    // Each entry of the card menu of the app installed in the folder, with the market's catalogue served.
    void marketWritesNothing_data()
    {
        QTest::addColumn<int>("entry");
        for (int i = 0; i < 5; ++i)
            QTest::addRow("card menu entry %d", i) << i;
    }
    void marketWritesNothing()
    {
        QFETCH(int, entry);
        const QString state = freshDir(QStringLiteral("state"));
        QVERIFY(writeMarketState(state, QStringLiteral("demo"), QStringLiteral("Demo"), "not a zip", "run.sh"));
        FakeServiceHost host(FakeServiceHost::Scheme::Http);
        ServiceHostState model(state);
        model.install(host);
        QVERIFY(host.listen());
        qputenv("KTR_SERVICE_HOST", host.baseUrl().toString().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("KTR_SERVICE_HOST"); });
        auto w = makeWindow();
        w->online()->openAppMarket();
        AppMarketDialog* market = w->online()->appMarket();
        QVERIFY(market);
        QTRY_VERIFY(market->catalogue().indexLoaded && market->catalogue().findRow(QStringLiteral("demo")));
        const auto entries = market->itemMenuEntries(*market->catalogue().findRow(QStringLiteral("demo")));
        if (entry >= entries.size())
            QSKIP("the card has fewer entries");
        const bool uninstall = entries.at(entry).text == Lang::tr("卸载");
        entries.at(entry).run();
        settle(w.get());
        const QString rowError = market->catalogue().findRow(QStringLiteral("demo"))->errorText.shown();
        m_told << rowError;
        closeWindow(w);
        expectNothingWritten();
        if (uninstall)
            expectTold();
    }

    // The user's data exported into the folder (spelled plainly, and through a link to it), and an import.
    void transferWritesNothing_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("export into the folder") << false << false;
        QTest::newRow("export through a link to it") << false << true;
        QTest::newRow("import") << true << false;
    }
    void transferWritesNothing()
    {
        QFETCH(bool, import);
        QFETCH(bool, throughLink);
        ktr::dialogs::Seams seams = answeringSeams();
        const QString folder = throughLink ? m_link : m_data;
        seams.saveFile = [folder](QWidget*, const QString&, const QString&, const QString&) {
            return folder + QStringLiteral("/export.json");
        };
        installSeams(m_seams, seams);
        auto w = makeWindow();
        if (import)
            w->settingsBridge()->importUserData();
        else
            w->settingsBridge()->exportUserData();
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
        expectTold();
    }

    // The three exports of the log and the user's data (and the viewer's zip) answered with a place in the folder
    // reached through a bind mount of its Backups/ folder, or with a second name of its settings.json (a hard link
    // beside the folder): each is refused with the kept folder's sentence, and the folder stays as it was.
    void exportsThroughAMountOrASecondName_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target"); // relative to the folder beside the data folder
        const QList<QPair<const char*, const char*>> actions = {{"导出日志", "logs.zip"},
                                                                {"导出文本", "log.txt"},
                                                                {"导出压缩包", "viewer.zip"},
                                                                {"导出数据", "backup.json"}};
        for (const auto& [action, name] : actions) {
            QTest::addRow("%s through a bind mount of Backups/", action)
                << QString::fromUtf8(action) << QStringLiteral("bsub/") + QLatin1String(name);
            QTest::addRow("%s onto a hard link of settings.json", action)
                << QString::fromUtf8(action) << QStringLiteral("hl.json");
        }
    }
    void exportsThroughAMountOrASecondName()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        const QString mountPoint = m_root + QStringLiteral("/bsub");
        const QString hardLink = m_root + QStringLiteral("/hl.json");
        QVERIFY(QDir().mkpath(mountPoint));
        QString why;
        QVERIFY2(bindMount(m_data + QStringLiteral("/Backups"), mountPoint, &why), qPrintable(why));
        QVERIFY(::link(QFile::encodeName(m_data + QStringLiteral("/settings.json")).constData(),
                       QFile::encodeName(hardLink).constData()) == 0);
        const auto undo = qScopeGuard([&] {
            QString ignored;
            unmount(mountPoint, &ignored);
            QFile::remove(hardLink);
        });
        ktr::dialogs::Seams seams = answeringSeams();
        const QString chosen = m_root + QLatin1Char('/') + target;
        seams.saveFile = [chosen](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
        installSeams(m_seams, seams);
        auto w = makeWindow();
        if (action == QStringLiteral("导出日志")) {
            w->settingsBridge()->exportLogs();
        } else if (action == QStringLiteral("导出数据")) {
            w->settingsBridge()->exportUserData();
        } else {
            auto* viewer = new LogViewerDialog(m_data, w.get());
            viewer->show();
            QPushButton* button = nullptr;
            for (QPushButton* b : viewer->findChildren<QPushButton*>())
                if (b->text() == Lang::tr(action))
                    button = b;
            QVERIFY(button);
            button->click();
            settle(w.get());
            for (QLabel* label : viewer->findChildren<QLabel*>())
                m_told << label->text();
            viewer->close();
        }
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
        expectTold();
    }

    // The recorder asked to record into the folder: its own folder inside it, the same through a link, and the data
    // folder itself (where it records when no folder is set).
    void recorderWritesNothing_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the data folder; "@" for the link to it
        QTest::newRow("a recording folder inside") << "recordings";
        QTest::newRow("through a link") << "@/recordings";
        QTest::newRow("no folder set") << "";
    }
    void recorderWritesNothing()
    {
        QFETCH(QString, folder);
        auto w = makeWindow();
        w->settings().monitorDir = folder.startsWith(QLatin1Char('@'))
                                       ? m_link + folder.mid(1)
                                       : (folder.isEmpty() ? QString() : m_data + QLatin1Char('/') + folder);
        if (folder.isEmpty()) {
            // The page's button opens the folder it would record into, the data folder: no folder is made there.
            w->openSettings();
            w->settingsBridge()->dialog()->setPage(settingspageid::Page::Protect);
            w->settingsBridge()->dialog()->runAction(settingsids::OpenRecorderFolder);
        } else {
            w->onUiButton(UiBtn::Monitor);
            QVERIFY(!ScreenMonitor::instance()->isRunning());
        }
        settle(w.get());
        closeWindow(w);
        expectNothingWritten();
        if (!folder.isEmpty())
            expectTold();
    }

    // Each button of the log viewer, the exports answered with a place in the folder.
    void logViewerWritesNothing_data()
    {
        QTest::addColumn<int>("button");
        for (int i = 0; i < 5; ++i)
            QTest::addRow("button %d", i) << i;
    }
    void logViewerWritesNothing()
    {
        QFETCH(int, button);
        auto w = makeWindow();
        auto* viewer = new LogViewerDialog(m_data, w.get());
        viewer->show();
        QList<QPushButton*> buttons;
        for (QPushButton* b : viewer->findChildren<QPushButton*>())
            if (b->minimumHeight() == 30)
                buttons << b;
        QCOMPARE(buttons.size(), 5);
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        buttons.at(button)->click();
        settle(w.get());
        for (QLabel* label : viewer->findChildren<QLabel*>())
            m_told << label->text();
        viewer->close();
        closeWindow(w);
        expectNothingWritten();
        if (button >= 3)
            expectTold();
    }

    // The quit, as the application runs it, after a change of each kind: a group renamed (the layout, saved soon
    // on the writer's thread when it is large), the theme switched (the settings).
    void quitWritesNothing_data()
    {
        QTest::addColumn<int>("items");
        QTest::newRow("a small layout") << 3;
        QTest::newRow("a layout large enough for the writer's thread") << int(ConfigStore::kBackgroundSaveItems) + 1;
    }
    void quitWritesNothing()
    {
        QFETCH(int, items);
        auto w = makeWindow();
        // Added to the group not on show, so the grid builds none of them.
        w->model().editGroups([this, items](QList<Group>& groups) {
            for (qsizetype i = groups[1].items.size(); i < items; ++i)
                groups[1].items.append(item(m_root + QStringLiteral("/files/a.txt"), QString::number(i)));
            return true;
        });
        w->onRenameGroup(0, QStringLiteral("renamed"));
        w->onUiButton(UiBtn::ThemeSwitch);
        settle(w.get());
        qmain::onAboutToQuit(*w);
        settle(w.get());
        const QString shown = w->toast() ? w->toast()->latestText() : QString();
        QVERIFY2(!shown.contains(Lang::tr("分组布局写入失败")), qPrintable(shown));
        closeWindow(w);
        expectNothingWritten();
    }

    // An agent that started on a writable folder and takes its locks back when its hand-over fails, the folder
    // failing as a read-only mount does since the locks were let go: it goes on unsaved. From then on, only the
    // start's probe and its lock reach the folder (its log waits for the decision and goes to the standard error); once
    // the folder heals, nothing at all, not its log lines, its prune, nor its quit.
    void agentTakingItsLocksBackUnsavedWritesNothing()
    {
        datadir::keepUnwritten(QString());
        const auto keptAgain = qScopeGuard([this] { datadir::keepUnwritten(m_data); });
        QCOMPARE(instanceguard::takeInstanceLocks(qmain::singleInstanceLock(), qmain::dataFolderLock(), 0),
                 StartGuard::Run);
        AgentEnvironment env = agentmode::defaultAgentEnvironment();
        env.writeInstallPath = [] {};
        env.joinCleanupThread = [] {};
        env.launchPanel = [] { return false; };
        int exitCode = -1;
        env.exitLoop = [&exitCode](int code) { exitCode = code; };
        env.hardExit = [](int) {};
        // The folder fails from the moment the agent let its locks go for the hand-over.
        env.releaseInstanceLock = [release = env.releaseInstanceLock, this] {
            release();
            QVERIFY(writeFile(m_faulty, QByteArray()));
            QVERIFY(writeFile(m_record, QByteArray()));
        };
        AgentMode agent(env, nullptr);
        QString error;
        QVERIFY2(agent.start(&error), qPrintable(error));
        settle(nullptr);
        agent.promoteAgentToPanel();
        QVERIFY(QFileInfo::exists(m_faulty));
        QCOMPARE(exitCode, -1); // it stays, resident
        QVERIFY(!datadir::mayWriteDataFolder());
        QStringList seen = linesOf(m_record);
        seen.removeIf([](const QString& line) {
            return line.contains(QLatin1String("/.kestrune-write-probe-")) ||
                   line.endsWith(QLatin1String("/.kestrune-panel.lock"));
        });
        QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("tried before the decision:\n") + seen.join('\n')));

        QVERIFY(QFile::remove(m_faulty));
        QVERIFY(writeFile(m_record, QByteArray()));
        const QMap<QString, QByteArray> healed = treeOf(m_data);
        qWarning().noquote() << "the agent goes on unsaved";
        logging::pruneLogs();
        agent.onAgentIdleTimeout();
        settle(nullptr);
        QVERIFY2(linesOf(m_record).isEmpty(), qPrintable(linesOf(m_record).join('\n')));
        QCOMPARE(treeOf(m_data), healed);
        instanceguard::releaseInstanceLocks(qmain::singleInstanceLock(), qmain::dataFolderLock());
    }
};

KTR_TEST_MAIN(TestUnsavedRun)
#include "tst_unsavedrun.moc"
