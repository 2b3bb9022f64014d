#include "mainwindow/mainwindow.h"

#include "account/sessioncontroller.h"
#include "backup/backupjobs.h"
#include "backup/backupscheduler.h"
#include "icons/iconcache.h"
#include "lock/lockcontroller.h"
#include "lock/protectionrules.h"
#include "mainwindow/borderframe.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/firstpaintsteps.h"
#include "mainwindow/floatingicons.h"
#include "mainwindow/iconqueue.h"
#include "mainwindow/invalidpathcheck.h"
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/programmaintenance.h"
#include "mainwindow/startuplayout.h"
#include "mainwindow/traycontroller.h"
#include "mainwindow/windowappearance.h"
#include "mainwindow/windowbackground.h"
#include "mainwindow/windowfiles.h"
#include "mainwindow/windowlock.h"
#include "mainwindow/windowonline.h"
#include "mainwindow/windowsearch.h"
#include "mainwindow/windowstatecontroller.h"
#include "market/updatechecker.h"
#include "model/itemlaunch.h"
#include "panel/bottombar.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "platform/autostart.h"
#include "platform/launcher.h"
#include "recorder/recorderbutton.h"
#include "settings/settingsdialog.h"
#include "support/supportpoller.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui/uisignals.h"
#include "ui/windowcorners.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace {

QSize availableScreenSize(const QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

// The item menu needs nothing but what the window offers everyone.
ItemMenuController::Host itemMenuHost(MainWindow* window)
{
    ItemMenuController::Host host;
    host.window = window;
    host.model = &window->model();
    host.settings = &window->settings();
    host.grid = [window] { return window->iconGrid(); };
    host.toast = [window](const QString& text, Toast::Kind kind) { window->showToast(text, kind); };
    host.launch = [window](const Item& item) {
        window->launchTarget(item.path, item.workDir, item.args, item.runAsAdmin);
    };
    host.saveLayout = [window] { return window->saveLayout(); };
    host.queueIcon = [window](const QString& path) { window->icons()->queue(path); };
    host.refreshInvalid = [window] { window->invalidPathCheck()->refresh(); };
    return host;
}

// The tray's picture: the program icon the appearance chose, else the logo.
QPixmap trayPicture(const WindowLook& look, const WindowBackground& background)
{
    return !look.appIcon.isNull() ? look.appIcon : background.logo();
}

// The appearance reaches the widgets as the window makes them.
WindowLookController::Host lookHost(MainWindow* window)
{
    WindowLookController::Host host;
    host.window = window;
    host.settings = &window->settings();
    host.background = window->background();
    host.titleBar = [window] { return window->titleBar(); };
    host.bottomBar = [window] { return window->bottomBar(); };
    host.sidebar = [window] { return window->sidebar(); };
    host.grid = [window] { return window->iconGrid(); };
    host.borderFrame = [window] { return window->borderFrame(); };
    host.pinned = [window] { return window->windowStateController()->isPinned(); };
    host.edgeDock = [window] { return window->windowStateController()->edgeDock(); };
    host.lockCovers = [window] { return window->lockController()->covers(); };
    host.locked = [window] { return window->lockController()->isLocked(); };
    host.placeSearch = [window](int width) {
        if (WindowSearch* search = window->search())
            search->placeIn(width);
    };
    host.setFloatsSingleClick = [window](bool on) { window->itemMenu()->floats()->setSingleClickOpen(on); };
    host.constructed = [window] { return window->constructionFinished(); };
    host.saveSettings = [window] { return window->saveSettings(); };
    return host;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    // The layout is read and parsed beside the rest of the start.
    buildFiles();
    buildWindow();
    buildControllers();
    loadStartState();
    buildWidgets();
    buildModelFollowers();
    // The model: the saved layout, else the defaults of a first start.
    m_files->startupLayout()->take();
    m_constructed = true;
    startControllers();
}

void MainWindow::buildWindow()
{
    // A frameless top-level window, translucent where a compositor runs. Without one the X server composes a
    // translucent window itself on every paint, for corners that are square and painted anyway; a compositor
    // started later leaves this window's corners square until the next start.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, windowcorners::windowsComposited());
    // Without a compositor the corners are square and painted, not left transparent (they would be black).
    windowcorners::followCompositing(this, [] { return theme::currentTheme().windowBackground; });

    // The window's state: first paint, pin, restore, hotkey, docking (its dock and hotkey come with setup()).
    m_winState =
        new WindowStateController({.window = this,
                                   .settings = &m_settings,
                                   .landscape = [this] { return !m_appearance->portrait(); },
                                   .toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); }},
                                  this);
    connect(m_winState, &WindowStateController::screenFitted, this, [this](const QSize& before) {
        keepOwnSize(before);
        if (m_grid)
            m_grid->clearCaches();
        update();
        repaintPanels();
    });
    // What the panel shows over itself goes with it: the gear menu and a tooltip (the gear's own, shown while the
    // pointer rests on it) when it moves or goes out of sight, the bubble (which follows its moves) when it goes out
    // of sight. Left behind, each stays alone on the desktop.
    const auto closeGearMenu = [this] {
        if (GearMenuPopup* gear = m_titleBar ? m_titleBar->gearMenu() : nullptr)
            gear->hide();
        if (QToolTip::isVisible())
            QToolTip::hideText();
    };
    connect(m_winState, &WindowStateController::moved, this, closeGearMenu);
    connect(m_winState, &WindowStateController::leftSight, this, [this, closeGearMenu] {
        closeGearMenu();
        if (m_toast && m_toast->parentWidget() == this)
            m_toast->dismiss();
    });
    connect(m_winState, &WindowStateController::pinnedChanged, this, [this](bool on) {
        if (m_titleBar)
            m_titleBar->setButtonActive(UiBtn::Pin, on);
        if (m_bottomBar)
            m_bottomBar->setButtonActive(UiBtn::Pin, on);
        update();
    });
    // Screen changes refit the window.
    create();
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, m_winState, &WindowStateController::fitToScreen);
    connect(qApp, &QGuiApplication::screenAdded, m_winState, &WindowStateController::fitToScreen);
    connect(qApp, &QGuiApplication::screenRemoved, m_winState, &WindowStateController::fitToScreen);

    m_background = new WindowBackground(this);
    m_appearance = new WindowLookController(lookHost(this), this);
    connect(m_appearance, &WindowLookController::programIconChanged, this, [this] {
        setWindowIcon(m_tray->appIcon());
        m_tray->updateIcon();
    });
    connect(m_appearance, &WindowLookController::titleShown, this, [this](const QString& title) {
        if (m_tray)
            m_tray->setToolTip(title);
    });
    connect(m_appearance, &WindowLookController::ratioChanged, this, &MainWindow::reloadAllIcons);
    connect(m_appearance, &WindowLookController::ratioRefreshed, this, [this] { m_lock->reloadBackground(); });
    connect(m_appearance, &WindowLookController::buttonsMoved, this, [this] { m_settingsBridge->followPanel(); });
    connect(m_background, &WindowBackground::repaintNeeded, this, qOverload<>(&QWidget::update));
    connect(m_background, &WindowBackground::videoFailed, this, [this] {
        showToast(Lang::tr("该视频无法播放，请更换格式（MP4 / WMV / AVI）"), Toast::Error);
        m_appearance->applyAppearance(m_settings);
    });
    // The program's own logo is read meanwhile and taken by the first paint at the latest. It is the window's
    // icon unless the appearance chose a picture of the user's (the icon made then is made again with it).
    connect(m_background, &WindowBackground::builtInLogoTaken, this, [this](const QPixmap& logo) {
        if (!m_appearance->look().appIconPath.isEmpty() || !m_background->customLogoPath().isEmpty())
            setWindowIcon(m_tray->appIcon());
        else if (!logo.isNull())
            setWindowIcon(QIcon(logo));
    });
    m_background->readBuiltInLogo(QStringLiteral(":/res/resources/logo.png"));
}

void MainWindow::loadStartState()
{
    setWindowTitle(Lang::tr("青岚舟面板"));
    const QSize avail = availableScreenSize(this);
    setMinimumSize(avail.isValid() ? QSize(std::min(680, avail.width()), std::min(460, avail.height()))
                                   : QSize(680, 460));

    // Settings, then the language and title they choose.
    m_files->loadSettings();
    connect(&UiSignals::instance(), &UiSignals::languageChanged, m_appearance, &WindowLookController::retranslate);
    Lang::notifyChanged();

    // The account: check a saved token, else try the remembered login.
    m_online->session()->load();
    m_online->session()->start();

    const QSize startSize =
        initialWindowSize(m_settings.rememberGeometry, m_files->savedSize(), availableScreenSize(this));
    resize(startSize);
    // A smaller screen than the saved size allows: that size is still the user's (the largest screen gives
    // every saved size its room).
    m_ownSize.setForced(initialWindowSize(m_settings.rememberGeometry, m_files->savedSize(), QSize(1400, 1000)),
                        startSize);
}

void MainWindow::startControllers()
{
    m_maintenance->updates()->scheduleStartupCheck(m_settings.updateChannel == 1);
    qInfo().noquote() << "startup: autoClassify =" << (m_settings.autoClassify ? "true" : "false");
    if (m_settings.autoClassify)
        QTimer::singleShot(1200, m_files, &WindowFiles::syncDesktopIcons);

    // Edge docking, frame drags, the summon hotkey, the tray.
    m_winState->setup();

    m_borderFrame = new BorderFrame(this);
    m_borderFrame->setCornerRadius(12);
    m_borderFrame->setDividerY(28);

    applySettings();

    m_lock->restoreAtStart();
    m_lock->refreshButtons();
    m_online->supportPoller()->startNotices();
    m_online->session()->startHeartbeat();
    m_backups->start();
    // A large layout read while the rest was built is taken now, before the first paint, when it is there.
    if (m_files->startupLayout()->pending() && m_files->startupLayout()->readFinished())
        m_files->finishLayoutNow();
}

void MainWindow::buildControllers()
{
    m_itemMenu = new ItemMenuController(itemMenuHost(this), this);
    buildOnline();
    m_backupJobs = new BackupJobs(this);
    m_backups = new BackupScheduler(backupHost(), this);
    buildMaintenance();
    buildLock();
    // Handed the controllers above, which the settings dialog's actions call.
    m_settingsBridge = new SettingsBridge(settingsBridgeHost(), this);
    // A floating icon never outlives its item when the layout is read anew.
    connect(m_settingsBridge, &SettingsBridge::layoutReloaded, m_itemMenu,
            [this] { m_itemMenu->floats()->followLayout(m_model.groups()); });
    connectBackupOutcomes();
    // The account may lift the program's protection; the lock decides from the reply.
    connect(m_online->session(), &SessionController::lockSyncReplied, m_lock, &LockController::applyLockSyncReply);
    m_recorder = new RecorderButton(this);
    connect(m_recorder, &RecorderButton::activeChanged, this, [this](bool active) {
        m_bottomBar->setButtonActive(UiBtn::Monitor, active);
        m_titleBar->setButtonActive(UiBtn::Monitor, active);
    });
    // Out of disk space the recorder is paused, not stopped: it goes on by itself and the button's next press
    // stops it, so the button keeps showing it runs.
    connect(m_recorder, &RecorderButton::diskFull, this,
            [this] { showToast(Lang::tr("磁盘剩余空间不足，录屏已暂停（腾出空间后会自动继续）"), Toast::Error); });
    connect(m_recorder, &RecorderButton::paused, this, [this](const QString& text) { showToast(text, Toast::Error); });
    connect(m_recorder, &RecorderButton::resumed, this, [this] { showToast(Lang::tr("录屏已继续"), Toast::Info); });
    m_tray = new TrayController({.window = this,
                                 .settings = &m_settings,
                                 .firstPaint = m_winState->firstPaint(),
                                 .picture = [this] { return trayPicture(m_appearance->look(), *m_background); },
                                 .title = [this] { return m_appearance->look().titleText; }},
                                this);
    connect(m_tray, &TrayController::restoreRequested, this, &MainWindow::restoreWindow);
    connect(m_tray, &TrayController::settingsRequested, this, [this] {
        restoreWindow();
        openSettings();
    });
}

void MainWindow::buildWidgets()
{
    m_titleBar = new TitleBarActions(this);
    setAcceptDrops(true);
    // The title bar's own buttons act even while the interface is locked; the others go through the lock.
    connect(m_titleBar, &TitleBarActions::actionTriggered, this, [this](int ub) {
        if (ub >= UiBtn::Orientation && ub <= UiBtn::Close)
            m_buttonHandlers.value(ub)();
        else
            onUiButton(ub);
    });
    connect(m_titleBar, &TitleBarActions::gearMenuAboutToShow, m_online,
            [this] { m_online->onGearMenuAboutToShow(m_titleBar->gearMenu()); });
    connect(m_titleBar, &TitleBarActions::gearMenuAction, m_online, &WindowOnline::onGearMenuAction);

    m_sidebar = new Sidebar(this);
    m_grid = new IconGrid(this);
    m_bottomBar = new BottomBar(this);

    // The search panel is built on first use: most starts never open it.
    m_search = new WindowSearch(&m_model.groups(), this);
    // The panel found the item again by its path: show its group, then open it as a double click does.
    connect(m_search, &WindowSearch::launchRequested, this, [this](int group, int item) {
        if (m_lock->blocks() || !m_model.hasGroup(group))
            return;
        m_model.setCurrentGroup(group);
        repaintPanels();
        onItemActivated(item);
    });

    connect(m_bottomBar, &BottomBar::buttonActivated, this, &MainWindow::onUiButton);
    buildButtonHandlers();
    connect(m_titleBar, &UiBtnBar::uibtnDropped, m_appearance, &WindowLookController::moveUiButton);
    connect(m_bottomBar, &UiBtnBar::uibtnDropped, m_appearance, &WindowLookController::moveUiButton);

    // The widgets read the model in place and report through signals.
    m_sidebar->setGroups(&m_model.groups(), m_model.currentIndexSlot());
    connect(m_sidebar, &Sidebar::groupSelected, this, &MainWindow::onGroupSelected);
    connect(m_sidebar, &Sidebar::groupCreated, this, &MainWindow::onCreateGroup);
    connect(m_sidebar, &Sidebar::groupRenamed, this, &MainWindow::onRenameGroup);
    connect(m_sidebar, &Sidebar::groupDeleted, this, &MainWindow::onDeleteGroup);
    connect(m_sidebar, &Sidebar::groupDragDisplace, this, &MainWindow::onGroupDragDisplace);
    connect(m_sidebar, &Sidebar::groupDragFinished, this, [this] { saveLayout(); });
    connect(m_sidebar, &Sidebar::groupCleared, this, &MainWindow::onGroupCleared);
    connect(m_sidebar, &Sidebar::urlsDropped, this, &MainWindow::onUrlsDroppedToGroup);
    connect(m_sidebar, &Sidebar::shellItemsDropped, this, &MainWindow::onShellItemsDroppedToGroup);
    connect(m_sidebar, &Sidebar::itemMoved, this, &MainWindow::onItemMoved);
    connect(m_sidebar, &Sidebar::desktopSyncRequested, m_files, &WindowFiles::syncDesktopIcons);
    m_grid->attachOwner(&m_model.groups(), m_model.currentIndexSlot());
    m_grid->setIconCache(iconcache::iconCache());
    connect(m_grid, &IconGrid::itemActivated, this, &MainWindow::onItemActivated);
    connect(m_grid, &IconGrid::itemReordered, this, &MainWindow::onItemReordered);
    connect(m_grid, &IconGrid::itemMoved, this, &MainWindow::onItemMoved);
    connect(m_grid, &IconGrid::itemMenuRequested, m_itemMenu, &ItemMenuController::show);
    connect(m_grid, &IconGrid::blankDoubleClicked, this, [this] {
        if (!m_settings.closeToTray && !m_settings.minimizeToTray)
            showMinimized();
        else
            m_tray->showTrayAndHide();
    });
    connect(m_grid, &IconGrid::urlsDropped, this,
            [this](const QList<QUrl>& urls) { onUrlsDroppedToGroup(m_model.currentIndex(), urls); });
    connect(m_grid, &IconGrid::shellItemsDropped, this, [this](const QList<QPair<QString, QString>>& items) {
        onShellItemsDroppedToGroup(m_model.currentIndex(), items);
    });
}

void MainWindow::buildModelFollowers()
{
    // Another current group: the grid shows its icons and lays them out.
    connect(&m_model, &PanelModel::currentChanged, this, [this] {
        refreshGridIcons();
        relayoutGrid();
    });
    connect(&m_model, &PanelModel::changed, this, &MainWindow::commitModelChange);
    // A live group reorder is saved when the drag ends; the settings dialog's group list follows now.
    connect(&m_model, &PanelModel::groupsMoved, this, [this] {
        relayoutGrid();
        m_settingsBridge->refreshShownDialogSoon();
        repaintPanels();
    });

    // The icon queue and the invalid-path check.
    m_icons = new IconQueue(this);
    connect(m_icons, &IconQueue::iconLoaded, this, [this](const QString& path) {
        if (m_grid)
            m_grid->forgetCustomIcon(path);
    });
    // Only the cells that show an arrived icon are painted again: the sidebar shows no icons, and at start most
    // results are for groups not on show.
    connect(m_icons, &IconQueue::repaintDue, this, [this](const QStringList& paths) {
        if (m_grid)
            m_grid->repaintIconsOf(paths);
    });
    connect(&m_model, &PanelModel::currentChanged, this, [this] {
        // The group now on show gets its icons before the rest of the queue.
        QStringList shown;
        if (m_model.hasGroup(m_model.currentIndex())) {
            for (const Item& item : m_model.groups()[m_model.currentIndex()].items)
                shown.append(item.path);
        }
        m_icons->prioritize(shown);
    });
    m_invalid = new InvalidPathCheck(m_model, this);
    connect(m_invalid, &InvalidPathCheck::pathsChanged, this, [this](const QSet<QString>& paths) {
        if (m_grid)
            m_grid->setInvalidPaths(paths);
    });
}

MainWindow::~MainWindow()
{
    // QWidget's own destructor still hides the window, which the state controller reports; what the window
    // connected to those reports would then run on a window that is half gone.
    if (m_winState)
        m_winState->disconnect(this);
    abortNetwork();
    // The settings dialog goes while the bridge and the backups it asks for are still here: an open one, and one
    // closed a moment ago whose deferred delete has not run yet (its backup page still cancels through them).
    const QList<SettingsDialog*> dialogs = findChildren<SettingsDialog*>(Qt::FindDirectChildrenOnly);
    for (SettingsDialog* dialog : dialogs) {
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        delete dialog;
    }
}

QSize MainWindow::initialWindowSize(bool rememberGeometry, const QSize& saved, const QSize& available)
{
    if (!rememberGeometry || saved.width() < 0 || saved.height() < 0)
        return QSize(680, 496);
    const bool screen = available.isValid();
    const int availW = screen ? available.width() : 1366;
    const int availH = screen ? available.height() : 690;
    const int w = availW <= 680 ? availW : std::clamp(saved.width(), 680, std::min(availW, 1400));
    const int h = availH <= 460 ? availH : std::clamp(saved.height(), 460, std::min(availH, 1000));
    return QSize(w, h);
}

// ---- model ---------------------------------------------------------------------------------------------

void MainWindow::relayoutGrid()
{
    if (m_grid)
        m_grid->relayout();
}

void MainWindow::refreshGridIcons()
{
    if (m_grid)
        m_grid->refreshIcons();
}

void MainWindow::repaintPanels()
{
    if (m_grid)
        m_grid->update();
    if (m_sidebar)
        m_sidebar->update();
}

void MainWindow::commitModelChange(PanelModel::Change change, int group)
{
    if (change == PanelModel::Change::GroupName) {
        saveLayout(); // a failure is reported by the store; the grid shows no names, so has nothing to follow
        if (m_sidebar)
            m_sidebar->repaintGroup(group);
        return;
    }
    if (!saveLayout())
        relayoutGrid();
    repaintPanels();
}

// ---- files ---------------------------------------------------------------------------------------------

void MainWindow::buildFiles()
{
    WindowFiles::Host host;
    host.model = &m_model;
    host.settings = &m_settings;
    host.queueIcons = [this](const QList<Group>& groups, int current) { m_icons->queueAll(groups, current); };
    host.queueIcon = [this](const QString& path) { m_icons->queue(path); };
    host.toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); };
    host.rememberedSize = [this] {
        // Portrait is not remembered (the next start is landscape), so neither is its size.
        const QRect landscape = m_appearance->landscapeGeometry();
        return m_appearance->portrait() && landscape.isValid() ? landscape.size() : ownWindowSize();
    };
    host.afterFirstPaint = [this](std::function<void()> step) { afterFirstPaint(std::move(step)); };
    m_files = new WindowFiles(std::move(host), this);
    // Taken when the worker is done: its first icons go to the loader at once rather than at the queue's next
    // tick (the window is painted already, and this is no caller's stack).
    connect(m_files->startupLayout(), &StartupLayout::arrived, this, [this] { m_icons->drain(); });
    connect(m_files, &WindowFiles::layoutSaved, this, [this] {
        m_settingsBridge->refreshShownDialogSoon();
        relayoutGrid();
    });
    connect(m_files, &WindowFiles::startupLayoutTaken, this, [this] {
        if (m_winState->firstPaint()->done()) {
            m_invalid->refresh();
        } else {
            // The frame shows the marks the check finds; the folders' watch waits for that frame.
            m_invalid->checkOnly();
            afterFirstPaint([this] { m_invalid->refresh(); });
        }
        refreshGridIcons();
        if (m_constructed) {
            // Taken after the first paint: the widgets show the groups now.
            if (m_sidebar)
                m_sidebar->clampScroll();
            relayoutGrid();
            repaintPanels();
        }
    });
}

bool MainWindow::saveLayout()
{
    return m_files->saveLayout();
}

bool MainWindow::saveSettings()
{
    return m_files->saveSettings();
}

void MainWindow::showToast(const QString& text, Toast::Kind kind)
{
    // While the settings dialog is open it covers the panel, and a window manager may keep the panel's
    // bubble with the panel, under the dialog (fluxbox does): the message shows over the dialog, in a
    // bubble of the dialog's own.
    QWidget* host = this;
    SettingsDialog* dialog = m_settingsBridge ? m_settingsBridge->dialog() : nullptr;
    if (dialog && dialog->isVisible())
        host = dialog;
    Toast* toast = host->findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new Toast(host);
    m_toast = toast;
    toast->showMessage(text, kind);
}

// ---- group and item operations -------------------------------------------------------------------------

void MainWindow::onGroupSelected(int index)
{
    if (!m_model.hasGroup(index))
        return;
    m_model.setCurrentGroup(index);
    // Another group starts at its top, not at the scroll position of the one shown before.
    if (m_grid)
        m_grid->resetScroll();
    repaintPanels();
}

void MainWindow::onCreateGroup(const QString& name)
{
    if (m_model.createGroup(name) == PanelModel::NameResult::Taken)
        ktr::dialogs::information(this, Lang::tr("提示"), Lang::tr("已存在同名分组：%1").arg(name));
}

void MainWindow::onRenameGroup(int index, const QString& name)
{
    if (m_model.renameGroup(index, name) == PanelModel::NameResult::Taken)
        ktr::dialogs::information(this, Lang::tr("提示"), Lang::tr("已存在同名分组：%1").arg(name));
}

void MainWindow::onDeleteGroup(int index)
{
    m_model.deleteGroup(index);
}

void MainWindow::onGroupCleared(int index)
{
    if (!m_model.hasGroup(index) || m_model.groups()[index].items.isEmpty())
        return;
    const QString name = m_model.groups()[index].name;
    if (ktr::dialogs::question(this, Lang::tr("清空分组"), Lang::tr("确定清空“%1”中的所有图标？").arg(name)) !=
        ktr::dialogs::Answer::Yes)
        return;
    m_model.clearGroup(index);
}

void MainWindow::onUrlsDroppedToGroup(int groupIndex, const QList<QUrl>& urls)
{
    if (m_lock->blocks())
        return;
    const PanelModel::Added added = m_model.addFiles(groupIndex, urls);
    for (const QString& path : added.paths)
        m_icons->queue(path);
    QStringList said;
    if (added.missing > 0)
        said << (added.missing == 1 ? Lang::tr("已跳过 1 个不存在的路径") // English words the singular apart
                                    : Lang::trCount("已跳过 %1 个不存在的路径", added.missing).arg(added.missing));
    if (!added.notUtf8.isEmpty()) {
        const bool english = Lang::isEnglish();
        QStringList quoted;
        for (const QString& name : added.notUtf8)
            quoted << (english ? QStringLiteral("\"%1\"") : QStringLiteral("“%1”")).arg(name);
        said << Lang::tr("未添加 %1：文件名不是有效的 UTF-8 编码，请将文件改名后再拖入")
                    .arg(quoted.join(english ? QStringLiteral(", ") : QStringLiteral("、")));
    }
    if (!said.isEmpty())
        showToast(said.join(QLatin1Char('\n')), Toast::Error);
}

void MainWindow::onShellItemsDroppedToGroup(int groupIndex, const QList<QPair<QString, QString>>& items)
{
    if (m_lock->blocks())
        return;
    const QStringList added = m_model.addShellItems(groupIndex, items);
    for (const QString& path : added)
        m_icons->queue(path);
}

void MainWindow::onItemMoved(int fromGroup, int itemIndex, int toGroup)
{
    m_model.moveItem(fromGroup, itemIndex, toGroup);
}

void MainWindow::onItemReordered(int from, int to)
{
    m_model.reorderItem(from, to);
}

// ---- launching -----------------------------------------------------------------------------------------

void MainWindow::onItemActivated(int itemIndex)
{
    if (m_lock->blocks())
        return;
    if (!m_model.hasItem(m_model.currentIndex(), itemIndex))
        return;
    const Item item = m_model.groups()[m_model.currentIndex()].items[itemIndex];
    const QString target = protectionrules::launchTarget(m_settings, item.path);
    if (!target.startsWith(QLatin1String("::")) && !QFileInfo::exists(target)) {
        showToast(Lang::tr("源文件已不存在，可右键重新定位或从面板移除"), Toast::Error);
        return;
    }
    const QString appId = appstat::appIdForPath(item.path);
    launchTarget(item.path, item.workDir, item.args, item.runAsAdmin);
    if (!appId.isEmpty())
        m_online->reportLaunch(appId);
}

void MainWindow::launchTarget(const QString& path, const QString& workDir, const QString& args, bool runAsAdmin)
{
    // Floating icons and every other way in launch nothing while the interface is locked.
    if (m_lock->blocks())
        return;
    const LaunchCommand command =
        itemlaunch::launchCommandFor(protectionrules::launchTarget(m_settings, path), workDir, args, runAsAdmin);
    if (itemlaunch::elevationToolMissing(command)) {
        showToast(Lang::tr("未找到 pkexec，无法以管理员身份运行（请安装 polkit）"), Toast::Error);
        return;
    }
    itemlaunch::runLaunchCommand(command, ktr::platform::launcher());
}

// ---- icon load queue -----------------------------------------------------------------------------------

void MainWindow::reloadAllIcons()
{
    iconcache::clearIconCache();
    if (m_grid)
        m_grid->clearCaches();
    m_icons->queueAll(m_model.groups(), m_model.currentIndex());
    if (m_grid)
        m_grid->update();
}

void MainWindow::onIconsChanged()
{
    saveLayout();
    if (m_grid)
        m_grid->clearCaches();
    refreshGridIcons();
    repaintPanels();
}

// ---- shutdown ------------------------------------------------------------------------------------------

void MainWindow::abortNetwork()
{
    // The appearance timers too: a late ratio refresh or video frame would load files and repaint a window
    // that is being taken down.
    m_icons->stop();
    m_invalid->stop();
    if (m_search)
        m_search->stop();
    if (EdgeDock* dock = m_winState->edgeDock())
        dock->stop();
    m_background->stop();
    m_online->session()->stop();
    m_online->supportPoller()->shutdown();
    m_maintenance->updates()->stop();
    m_backups->stop();
    m_online->abortReplies();
}

void MainWindow::waitBackupWorkers(int budgetMs)
{
    m_backups->waitWorkers(budgetMs);
}

// ---- buttons -------------------------------------------------------------------------------------------

void MainWindow::buildButtonHandlers()
{
    const auto hideOrDock = [this](int ub) {
        // A docked panel that was summoned goes back into its edge instead.
        if (m_winState->dockRevealedAndSummoned())
            m_winState->snapToDockEdge();
        else if (ub == UiBtn::Minimize)
            m_tray->minimizeWindow();
        else
            close();
    };
    m_buttonHandlers = {
        {UiBtn::Orientation, [this] { m_appearance->toggleOrientation(); }},
        {UiBtn::Settings, [this] { openSettings(); }},
        {UiBtn::Pin, [this] { m_winState->setPinned(!m_winState->isPinned()); }},
        {UiBtn::Minimize, [hideOrDock] { hideOrDock(UiBtn::Minimize); }},
        {UiBtn::Close, [hideOrDock] { hideOrDock(UiBtn::Close); }},
        {UiBtn::Market, [this] { m_online->openAppMarket(); }},
        {UiBtn::ThemeSwitch,
         [this] {
             m_files->store().toggleTheme(m_settings, ownWindowSize());
             applySettings();
         }},
        {UiBtn::Feedback, [this] { m_online->openSupportChat(); }},
        {UiBtn::Lock, [this] { m_lock->toggleUiLock(); }},
        {UiBtn::Monitor, [this] { startScreenMonitor(); }},
        {UiBtn::Obfuscate, [this] { m_lock->toggleObfuscation(); }},
    };
}

void MainWindow::onUiButton(int ub)
{
    if (m_lock->blocksButton(ub))
        return;
    if (const auto handler = m_buttonHandlers.value(ub))
        handler();
}

// ---- interface lock and protection ---------------------------------------------------------------------

// WindowLock makes the lock controller and follows its signals; the window hands it its services.

void MainWindow::buildLock()
{
    WindowLock::Host host;
    host.window = this;
    host.settings = &m_settings;
    host.saveSettings = [this] { saveSettings(); };
    host.setButtonActive = [this](int button, bool active) {
        if (!m_titleBar || !m_bottomBar)
            return;
        m_titleBar->setButtonActive(button, active);
        m_bottomBar->setButtonActive(button, active);
    };
    host.setMarketLocked = [this](bool locked) { m_online->setMarketLocked(locked); };
    host.followSettingsDialog = [this] { m_settingsBridge->followPanel(); };
    host.closeSettingsDialog = [this] {
        if (SettingsDialog* dialog = m_settingsBridge->dialog())
            dialog->close();
    };
    host.hideSearch = [this] {
        if (m_search)
            m_search->hide();
    };
    host.setDividerY = [this](int y) {
        if (m_borderFrame)
            m_borderFrame->setDividerY(y);
    };
    host.toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); };
    m_lock = (new WindowLock(std::move(host), this))->controller();
    connect(m_lock, &LockController::minimizeRequested, this, [this] { m_tray->minimizeWindow(); });
    connect(m_lock, &LockController::moveRequested, this, [this] { m_winState->startHeldMove(); });
}

// ---- online --------------------------------------------------------------------------------------------

// WindowOnline holds the session, the support chat, the notices and the market window, and runs the gear menu.

void MainWindow::buildOnline()
{
    WindowOnline::Host host;
    host.window = this;
    host.model = &m_model;
    host.toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); };
    host.reportSaveFailure = [this](const QString& path, const QString& message) {
        m_files->reportSaveFailure(path, message);
    };
    host.locked = [this] { return m_lock->isLocked(); };
    host.setBadgeCount = [this](int count) {
        if (m_bottomBar)
            m_bottomBar->setBadgeCount(count);
    };
    // Docked and hidden at a screen edge the window is shrunk to a strip that leaves the bottom bar out (the
    // dock marks it collapsed before it resizes the window, and expanded before it gives the size back).
    host.badgeSeen = [this] { return !(m_winState->edgeDock() && m_winState->edgeDock()->isCollapsed()); };
    host.showAdded = [this](int group, const QString& path) {
        saveLayout();
        m_model.setCurrentGroup(group);
        if (m_grid) {
            m_grid->resetScroll();
            m_grid->update();
        }
        if (m_sidebar)
            m_sidebar->update();
        m_icons->ensure(path);
    };
    host.repaint = [this] { repaintPanels(); };
    host.openSettings = [this] { openSettings(); };
    host.checkForUpdates = [this] { m_maintenance->checkForUpdates(m_settings.updateChannel == 1, true); };
    host.blocks = [this] { return m_lock->blocks(); };
    m_online = new WindowOnline(std::move(host), this);
}

// ---- update, uninstall, factory reset ------------------------------------------------------------------

// ProgramMaintenance does them; the window hands it its services.

void MainWindow::buildMaintenance()
{
    ProgramMaintenance::Host host;
    host.window = this;
    host.network = m_online->network();
    host.toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); };
    host.stopAll = [this] { abortNetwork(); };
    host.closeForQuit = [this] {
        m_tray->requestQuit();
        close();
    };
    host.questionParent = [this]() -> QWidget* {
        SettingsDialog* dialog = m_settingsBridge->dialog();
        if (dialog && dialog->isVisible())
            return dialog;
        return this;
    };
    m_maintenance = new ProgramMaintenance(std::move(host), this);
    // The notice poll pauses while the installer downloads and goes on after a failed download.
    connect(m_maintenance->updates(), &UpdateChecker::downloadStarted, m_online->supportPoller(), &SupportPoller::stop);
    connect(m_maintenance->updates(), &UpdateChecker::downloadFailed, m_online->supportPoller(),
            &SupportPoller::resume);
}

// ---- automatic backup ----------------------------------------------------------------------------------

// The automatic backup works on the live record and the data folder of "layout.json"; at quit it leaves
// what is left of the budget to the backup, restore or export started in the settings dialog.
BackupScheduler::Host MainWindow::backupHost()
{
    BackupScheduler::Host host;
    host.settings = &m_settings;
    host.dataDir = [this] { return QFileInfo(m_files->store().layoutPath()).absolutePath(); };
    host.saveSettings = [this] { return saveSettings(); };
    host.saveSettingsSoon = [this] { return m_files->saveSettingsSoon(); };
    host.cancelDialogWorker = [this](int restMs) { m_backupJobs->cancelAndWait(restMs); };
    return host;
}

// The automatic backup has no window of its own: its first failure in a row is told on the panel, and an
// open backup page shows the new last-success time at once.
void MainWindow::connectBackupOutcomes()
{
    // A restored snapshot is taken up even when its dialog was closed meanwhile, so the window never saves its
    // old settings and layout over the restored files; an operation whose dialog is gone ends on the panel.
    connect(m_backupJobs, &BackupJobs::snapshotRestored, m_settingsBridge, &SettingsBridge::reloadUserData);
    connect(m_backupJobs, &BackupJobs::outcomeForPanel, this,
            [this](const QString& text, bool failed) { showToast(text, failed ? Toast::Error : Toast::Info); });
    connect(m_backups, &BackupScheduler::failed, this, [this](const QString& reason, const QString& folder) {
        showToast(BackupScheduler::failureText(reason, folder), Toast::Error);
    });
    connect(m_backups, &BackupScheduler::runFinished, this, [this] {
        if (SettingsDialog* dialog = m_settingsBridge->dialog())
            dialog->update();
    });
}

// ---- settings dialog -----------------------------------------------------------------------------------

// What the settings dialog runs and what follows its close and the reloads of the panel's data.
SettingsBridge::Host MainWindow::settingsBridgeHost()
{
    SettingsBridge::Host host;
    host.window = this;
    host.settings = &m_settings;
    host.model = &m_model;
    host.files = m_files;
    host.lock = m_lock;
    host.windowState = m_winState;
    host.maintenance = m_maintenance;
    host.backupJobs = m_backupJobs;
    host.locked = [this] { return m_lock->blocks(); };
    host.toast = [this](const QString& text, Toast::Kind kind) { showToast(text, kind); };
    host.checkUpdate = [this](bool beta) { m_maintenance->checkForUpdates(beta, true); };
    host.guardImport = [this](AppSettings& imported, QWidget* over) { m_lock->guardImport(imported, over); };
    host.preview = [this](const AppSettings& edited) { m_appearance->applyAppearance(edited); };
    host.applySettings = [this] { applySettings(); };
    host.settingsReloaded = [this] { m_lock->settingsReloaded(); };
    host.refreshLockButtons = [this] { m_lock->refreshButtons(); };
    host.loadAuth = [this] { m_online->session()->load(); };
    host.refreshGridIcons = [this] { refreshGridIcons(); };
    host.repaintPanels = [this] { repaintPanels(); };
    host.clearIconCache = [this] { reloadAllIcons(); };
    host.iconsChanged = [this] { onIconsChanged(); };
    return host;
}

void MainWindow::openSettings()
{
    m_settingsBridge->open();
}

// ---- screen recorder button ----------------------------------------------------------------------------

void MainWindow::startScreenMonitor()
{
    QString why;
    switch (m_recorder->toggle(m_settings, &why)) {
    case RecorderButton::Outcome::Stopped:
        showToast(Lang::tr("屏幕监控已停止"), Toast::Info);
        break;
    case RecorderButton::Outcome::NeedsSetup:
        showToast(Lang::tr("请先在 设置→屏幕监控 完成配置"), Toast::Info);
        openSettings();
        // The page holds the protection settings too: it asks for the password as every way to it does.
        if (SettingsDialog* dialog = m_settingsBridge->dialog())
            dialog->openProtectPage();
        break;
    case RecorderButton::Outcome::Started:
        showToast(Lang::tr("屏幕监控已启动"), Toast::Info);
        break;
    case RecorderButton::Outcome::Failed:
        // The recorder's reason is already in the user's language.
        showToast(why.isEmpty() ? Lang::tr("屏幕监控启动失败") : why, Toast::Error);
        break;
    }
}

// ---- applying settings ---------------------------------------------------------------------------------

void MainWindow::applySettings()
{
    // Only an installed program keeps the autostart entry in step with the setting on its own: a run from
    // the build tree leaves it alone unless the user switches the setting (onSettingsFinished).
    if (ktr::platform::isInstalledProgram(QCoreApplication::applicationFilePath()))
        m_winState->setAutoStart(m_settings.autoStart);
    m_winState->setPinned(m_settings.startPinned);
    m_appearance->applyAppearance(m_settings);
    m_winState->applyDockSettings(); // leaves the edge, animated back, when docking is off; then the cursor poll
    m_online->supportPoller()->startUnreadPolling();
    m_tray->applySettings();
    m_tray->setToolTip(m_appearance->look().titleText); // a tray icon made just now carries the default text
    m_winState->registerSummonHotkey(false);
    update();
    m_settingsNotifier.notify(m_settings);
    m_settingsBridge->followPanel();
    qInfo().noquote() << "settings applied: iconSize" << m_settings.iconSize << "radius" << m_settings.cornerRadius
                      << "opacity" << m_settings.opacity << "theme" << (m_settings.darkTheme ? "dark" : "light")
                      << "layout" << (m_settings.horizontalGroups ? "horizontal" : "vertical") << "edgeSnap"
                      << (m_settings.edgeSnap ? "true" : "false") << "autoStart"
                      << (m_settings.autoStart ? "true" : "false");
}

// ---- layout --------------------------------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_winState->edgeDock() && m_winState->edgeDock()->isCollapsed())
        return; // shrunk to its docked strip for a while: nothing is laid out for that size
    m_appearance->layoutChildren();
    m_background->refreshScaled();
    m_lock->fitTo(rect());
    if (m_borderFrame && m_lock->overlay() && m_lock->overlay()->isVisible())
        m_borderFrame->setDividerY(-100);
    m_background->hostResized();
}

// ---- painting ------------------------------------------------------------------------------------------

void MainWindow::paintEvent(QPaintEvent*)
{
    m_winState->firstPaint()->painted();
    m_appearance->paint();
}

// ---- screens -------------------------------------------------------------------------------------------

// Screens that change under the window: the size a small screen forced on it is not its own.

QSize MainWindow::ownWindowSize() const
{
    EdgeDock* dock = m_winState ? m_winState->edgeDock() : nullptr;
    return m_ownSize.own(dock ? dock->windowSize() : size()); // not the docked strip's
}

void MainWindow::keepOwnSize(const QSize& before)
{
    EdgeDock* dock = m_winState->edgeDock();
    // Docked, the window keeps its size beyond the edge; maximised or full screen, the window manager's.
    if (!dock || dock->dockEdge() != EdgeDock::NotDocked || isMaximized() || isFullScreen())
        return;
    const QRect area = dock->availableGeometry();
    const QSize size = m_ownSize.fit(before, area.size(), minimumSize());
    if (size != this->size())
        setGeometry(screenfit::keptWithin(QRect(geometry().topLeft(), size), area));
}

// ---- search --------------------------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // A key that got past the lock screen (before it shows, while it fades) opens nothing.
    if (m_lock->blocks())
        return;
    if (m_search && m_search->handleKey(event))
        return;
    QWidget::keyPressEvent(event);
}

// ---- live group reordering -----------------------------------------------------------------------------

void MainWindow::onGroupDragDisplace(int from, int to)
{
    m_model.displaceGroup(from, to);
}

// ---- window state --------------------------------------------------------------------------------------

// The events of the frameless window that reach the tray, the frame drags and the close and minimise paths
// (the work is done by WindowStateController and TrayController).

void MainWindow::restoreWindow()
{
    m_winState->restoreWindow();
}

void MainWindow::afterFirstPaint(std::function<void()> step)
{
    m_winState->firstPaint()->add(std::move(step));
}

// ---- frameless move and resize -------------------------------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint global = event->globalPosition().toPoint();
        if (m_winState->startFrameDrag(global, childAt(mapFromGlobal(global)) != nullptr)) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The gear menu opens without taking the keyboard: Escape pressed anywhere in the panel closes it, before
    // the grid or the search field use the key for themselves.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        GearMenuPopup* gear = m_titleBar ? m_titleBar->gearMenu() : nullptr;
        if (gear && gear->isVisible()) {
            gear->hide();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && watched != this && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A child covers the point: only the borders take the press from it.
        if (mouse->button() == Qt::LeftButton && widget->window() == this &&
            m_winState->startFrameDrag(mouse->globalPosition().toPoint(), true))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- close and minimise --------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_tray->closeToTray()) {
        event->ignore();
        return;
    }
    saveSettings();
    abortNetwork();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        m_tray->windowMinimized();
}
