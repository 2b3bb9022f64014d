// The main window's online side: WindowOnline holds the session, the support chat, the notices and the market
// window, and runs the gear menu; this hands it the window's services.

#include "mainwindow/mainwindow.h"

#include "account/sessioncontroller.h"
#include "lock/lockcontroller.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/iconqueue.h"
#include "mainwindow/programmaintenance.h"
#include "mainwindow/windowfiles.h"
#include "mainwindow/windowonline.h"
#include "mainwindow/windowstatecontroller.h"
#include "market/appmarketdialog.h"
#include "panel/bottombar.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "ui/lang.h"
#include "ui/servicehost.h"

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
