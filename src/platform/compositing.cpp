/*
 * Tracks whether a compositing manager is running on the X11 default screen by watching the owner
 * of that screen's _NET_WM_CM_S<n> selection on its root window. The single instance is made on
 * the first call to instance(). It reads the current owner once and, when XFixes answers, asks X
 * for selection-owner notifications and installs itself as a native event filter.
 * nativeEventFilter passes matching notifications to setActive, which emits activeChanged only
 * when the state flips. Without an X11 connection, root or atom, the constructor returns before
 * setting any state.
 */
#include "platform/compositing.h"
#include "platform/xcbreply.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace ktr::platform {

namespace {

using xcbreply::Reply;

} // namespace

CompositingWatch& CompositingWatch::instance()
{
    // Lives as long as the process: the filter stays installed while Qt delivers events.
    static auto* watch = new CompositingWatch;
    return *watch;
}

CompositingWatch::CompositingWatch()
{
    // On a non-X11 platform or before a QGuiApplication exists, x11 is null and the constructor
    // returns at once.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !x11->display())
        return;
    const int screenNumber = DefaultScreen(x11->display());
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);

    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Screen 1 takes one xcb_screen_next; a screen number beyond the list leaves rem at 0 and
    // aborts.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    const xcb_window_t root = it.data->root;

    // Both requests are sent before either reply is awaited, so their round trips overlap.
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData());
    const xcb_xfixes_query_version_cookie_t versionCookie = xcb_xfixes_query_version(c, 1, 0);
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, atomCookie, nullptr));
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(c, versionCookie, nullptr));
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return;

    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(c, atom->atom);
    if (xfixes && xfixes->present && version) {
        xcb_xfixes_select_selection_input(c, root, atom->atom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // XFixes event codes are offsets from this base, so a selection notify arrives as base
        // plus XCB_XFIXES_SELECTION_NOTIFY.
        m_xfixesFirstEvent = xfixes->first_event;
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else {
        qWarning("[compositing] XFixes missing: a compositor started or ended later is not noticed");
    }
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(c, ownerCookie, nullptr));
    xcb_flush(c);
    m_selection = atom->atom;
    m_root = root;
    // Active only when the owner reply arrived and names a real window.
    m_active = owner && owner->owner != XCB_WINDOW_NONE;
    qInfo("[compositing] %s: %s", name.constData(), m_active ? "compositor running" : "no compositor");
}

CompositingWatch::~CompositingWatch()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CompositingWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // A negative base means XFixes was never set up; events from other native backends are
    // ignored.
    if (m_xfixesFirstEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking off the top bit also matches copies delivered through SendEvent.
    if ((event->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    // Window-destroy and client-close notifications, or a cleared owner, count as the compositor
    // ending.
    if (notify->selection == m_selection && notify->window == m_root)
        setActive(notify->owner != XCB_WINDOW_NONE &&
                  notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER);
    // Qt's clipboard listens to selection events too: the event goes on to it.
    return false;
}

void CompositingWatch::setActive(bool active)
{
    // Repeated notifications with the same state emit nothing.
    if (active == m_active)
        return;
    m_active = active;
    qInfo("[compositing] %s", active ? "compositor started" : "compositor ended");
    emit activeChanged(active);
}

} // namespace ktr::platform
