// The main window's appearance: applying the settings, the layout of its children, the two orientations,
// the window's own painting with its backgrounds, and dropping a bar button onto the window.

#include "mainwindow/mainwindow.h"

#include "icons/iconcache.h"
#include "lock/lockcontroller.h"
#include "lock/uilockoverlay.h"
#include "mainwindow/borderframe.h"
#include "mainwindow/edgedock.h"
#include "mainwindow/firstpaintsteps.h"
#include "mainwindow/floatingicons.h"
#include "mainwindow/itemmenucontroller.h"
#include "mainwindow/traycontroller.h"
#include "mainwindow/windowappearance.h"
#include "mainwindow/windowbackground.h"
#include "mainwindow/windowonline.h"
#include "mainwindow/windowsearch.h"
#include "mainwindow/windowstatecontroller.h"
#include "model/buttonlayout.h"
#include "panel/bottombar.h"
#include "panel/floaticon.h"
#include "panel/icongrid.h"
#include "panel/sidebar.h"
#include "panel/titlebaractions.h"
#include "panel/uibtndrag.h"
#include "platform/autostart.h"
#include "platform/fsentry.h"
#include "support/supportpoller.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStrip = 28; // height of the title strip and of the bottom strip

} // namespace

// ---- applying settings ----------------------------------------------------------------------------------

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

// ---- layout ---------------------------------------------------------------------------------------------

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

// ---- painting -------------------------------------------------------------------------------------------

void MainWindow::paintEvent(QPaintEvent*)
{
    m_winState->firstPaint()->painted();
    m_appearance->paint();
}
