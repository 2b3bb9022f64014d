// The window's side of screens that change under it: the size a small screen forced on it is not its own.
#include "mainwindow/edgedock.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowstatecontroller.h"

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
