/*
 * Creates and tracks the floating launch icons. add builds each FloatIcon from a copy of the item,
 * wires its open and remove signals back to this object and the host's launch call, and records it
 * in both m_icons and m_items. remove and removeAll drop that bookkeeping first, then hide each
 * window and delete it later. followLayout compares the stored copies with a freshly read layout
 * and removes the icons no item launches any more. Each Host member may be empty: without a window
 * the application's ratio and the primary screen are used, without position the pointer's place,
 * and without launch opening does nothing.
 */
#include "mainwindow/floatingicons.h"

#include "icons/iconloader.h"
#include "mainwindow/itemmenu.h"
#include "panel/floaticon.h"
#include "ui/userpicture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>

FloatingIcons::FloatingIcons(Host host, QObject* parent) : QObject(parent), m_host(std::move(host))
{
}

FloatIcon* FloatingIcons::add(const Item& item, int itemIndex, bool singleClickOpen)
{
    const qreal ratio = m_host.window ? m_host.window->devicePixelRatioF() : qApp->devicePixelRatio();
    // The side is in device pixels so the picture stays sharp, e.g. a kIconSide of 32 on a ratio
    // of 1.25 gives 40.
    const int side = int(std::lround(FloatIcon::kIconSide * ratio));
    QPixmap pixmap;
    // A custom picture is read bounded to that side; if it cannot be read the image is null, and
    // the loader below supplies the item's own icon instead.
    if (!item.customIcon.isEmpty()) {
        userpicture::Request request;
        request.bound = QSize(side, side);
        request.autoTransform = false;
        pixmap = QPixmap::fromImage(userpicture::read(item.customIcon, request).image);
    }
    // The memory cache holds the grid's size, which may be smaller than the floating icon's.
    if (pixmap.isNull())
        pixmap = iconloader::loadIconPixmapForSide(item.path, side);

    const QPoint position = m_host.position ? m_host.position(itemIndex) : QCursor::pos();
    auto* icon = new FloatIcon(pixmap, item.name, position);
    icon->setSingleClickOpen(singleClickOpen);
    // The item is captured by value, so the icon launches what the item was when floated even if
    // the layout changes later.
    connect(icon, &FloatIcon::openRequested, this, [this, item] {
        if (m_host.launch)
            m_host.launch(item);
    });
    // A removal goes through remove so m_icons and m_items stay in step; a repeated request finds
    // the icon gone and does nothing.
    connect(icon, &FloatIcon::removeRequested, this, [this, icon] { remove(icon); });
    connect(icon, &FloatIcon::removeAllRequested, this, &FloatingIcons::removeAll);
    // Top-level windows without a parent: they go with the window.
    if (m_host.window)
        connect(m_host.window, &QObject::destroyed, icon, [icon] { delete icon; });

    icon->show();
    QScreen* screen = m_host.window ? m_host.window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Placed after show, with the icon's current size, so the whole icon lands inside the work
    // area of the window's screen.
    icon->move(itemmenu::clampIntoArea(icon->pos(), icon->size(), area));
    m_icons.append(icon);
    m_items.insert(icon, item);
    return icon;
}

void FloatingIcons::remove(FloatIcon* icon)
{
    if (!icon || !m_icons.contains(icon))
        return;
    m_icons.removeAll(icon);
    m_items.remove(icon);
    // Out of sight and reach at once: a card opened meanwhile (the restore's notice) runs its own event loop,
    // and the deletion waits until it is closed.
    icon->hide();
    icon->deleteLater();
}

void FloatingIcons::removeAll()
{
    // m_icons is emptied before any icon goes, so a remove reached meanwhile finds nothing to do.
    const QList<FloatIcon*> icons = std::exchange(m_icons, {});
    m_items.clear();
    for (FloatIcon* icon : icons) {
        icon->hide();
        icon->deleteLater();
    }
}

void FloatingIcons::followLayout(const QList<Group>& groups)
{
    const auto sameLaunch = [](const Item& a, const Item& b) {
        // Name and picture are not compared, so an item that was only renamed keeps its floating
        // icon.
        return a.path == b.path && a.workDir == b.workDir && a.args == b.args && a.runAsAdmin == b.runAsAdmin;
    };
    const auto held = [&](const Item& item) {
        for (const Group& group : groups)
            for (const Item& other : group.items)
                if (sameLaunch(item, other))
                    return true;
        return false;
    };
    // A copy is walked because remove changes m_icons.
    for (FloatIcon* icon : QList<FloatIcon*>(m_icons))
        if (!held(m_items.value(icon)))
            remove(icon);
}

void FloatingIcons::setSingleClickOpen(bool on)
{
    for (FloatIcon* icon : std::as_const(m_icons))
        icon->setSingleClickOpen(on);
}
