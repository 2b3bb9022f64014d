#include "platform/framewatch.h"
#include "platform/pointerstate.h"
#include "platform/xcbreply.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <memory>

namespace ktr::platform {

namespace {

using xcbreply::Reply;
using xcbreply::x11Connection;

// The window's ancestor that is a child of the root (the window itself when it is one), none when it is gone.
xcb_window_t frameOf(xcb_connection_t* c, xcb_window_t window)
{
    for (xcb_window_t w = window; w != XCB_WINDOW_NONE;) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return w;
        w = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

class FrameWatch final : public QObject, public QAbstractNativeEventFilter
{
public:
    FrameWatch(QWindow* window, std::function<void()> moved, QObject* context)
        : QObject(context), m_window(window), m_moved(std::move(moved))
    {
        follow();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !m_window || !m_window->handle())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_REPARENT_NOTIFY) {
            // Taken into a frame, or let go of: the frame to watch is another now. (The toolkit hears of its own
            // window's reparenting; the window's native id of the moment counts, as it may be made anew.)
            if (static_cast<const xcb_reparent_notify_event_t*>(message)->window == xcb_window_t(m_window->winId()))
                QMetaObject::invokeMethod(
                    this, [this] { follow(); }, Qt::QueuedConnection);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* notify = static_cast<const xcb_configure_notify_event_t*>(message);
            // A frame that only changes size or stacking has not moved. A move the window manager makes of its own
            // (placing a window it has just mapped) comes to the window as well, if late: only one carried by a held
            // button is told from here.
            if (m_frame != XCB_WINDOW_NONE && notify->window == m_frame && QPoint(notify->x, notify->y) != m_at) {
                m_at = QPoint(notify->x, notify->y);
                if (buttonHeld())
                    QMetaObject::invokeMethod(this, m_moved, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    static bool buttonHeld() { return PointerState::system()->query().buttons != Qt::NoButton; }

    // Listens to the window's frame of the moment: its moves come as configure notices to the clients that asked for
    // its structure's events, the window manager's own aside.
    void follow()
    {
        xcb_connection_t* c = x11Connection();
        if (!c || !m_window || !m_window->handle())
            return;
        const auto win = xcb_window_t(m_window->winId());
        const xcb_window_t frame = frameOf(c, win);
        if (frame == XCB_WINDOW_NONE || frame == m_frame)
            return;
        m_frame = frame;
        // The window's own events are the toolkit's: its mask there stays as it is.
        if (frame != win) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
        }
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
        m_at = g ? QPoint(g->x, g->y) : QPoint();
        xcb_flush(c);
    }

    QPointer<QWindow> m_window;
    std::function<void()> m_moved;
    xcb_window_t m_frame = XCB_WINDOW_NONE;
    QPoint m_at;
};

} // namespace

bool watchFrameMoves(QWindow* window, QObject* context, std::function<void()> moved)
{
    if (!x11Connection() || !window || !context)
        return false;
    new FrameWatch(window, std::move(moved), context);
    return true;
}

} // namespace ktr::platform
