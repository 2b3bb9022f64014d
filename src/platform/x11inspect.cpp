/*
 * Implements Connection on raw xcb: a handle either borrows Qt's own display connection
 * (application) or opens and owns one (open), and setScreen then fills in the root and size of the
 * chosen screen. Each query sends its request and waits for the reply at once, and the reply is
 * freed when the scope ends. Requests that only change state are queued, and only some of them
 * flush. Event watching selects substructure notify on the root; takeMapped and takeRootRequest
 * then drain the owned connection's queue and discard every other event they meet on the way.
 */
#include "x11inspect.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace ktr::platform::x11inspect {

namespace {

// Casts the opaque pointer kept in the header back to xcb's type.
xcb_connection_t* xcb(void* c)
{
    return static_cast<xcb_connection_t*>(c);
}

// A reply of xcb, freed with the scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb allocates replies and events with malloc, so std::free is their deleter. xcb returns a null
// reply when the request failed, which gives an empty handle that every caller tests before
// reading it.
template <typename T> Reply<T> reply(T* r)
{
    return Reply<T>(r, &std::free);
}

} // namespace

Connection Connection::application()
{
    Connection c;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without a Qt application, or off X11, the handle stays invalid. The borrowed connection is
    // never marked as owned, so the destructor leaves it open. m_screenNumber keeps 0, so
    // setScreen takes the first screen.
    if (x11 && x11->connection()) {
        c.m_c = x11->connection();
        c.setScreen();
    }
    return c;
}

Connection Connection::open(const QByteArray& display)
{
    Connection c;
    int screen = 0;
    // An empty name passes null, which makes xcb read DISPLAY; screen receives the display's
    // default screen number.
    xcb_connection_t* x = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    // xcb_connect returns a connection object even when it fails, so the object is tested for an
    // error and disconnected rather than kept.
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return c;
    }
    c.m_c = x;
    c.m_own = true;
    c.m_screenNumber = screen;
    c.setScreen();
    return c;
}

void Connection::setScreen()
{
    // Walks the setup's list of roots to screen m_screenNumber; for example, number 1 steps once
    // and takes the second screen. Without screen data, root and size keep their defaults of 0 and
    // an empty size.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb(m_c)));
    for (int i = 0; i < m_screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.data) {
        m_root = it.data->root;
        m_screenSize = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
}

// Exchanging with null and false leaves the source invalid and not owning, so its destructor does
// not close the connection that moved here.
Connection::Connection(Connection&& other) noexcept
    : m_c(std::exchange(other.m_c, nullptr)), m_own(std::exchange(other.m_own, false)),
      m_screenNumber(other.m_screenNumber), m_root(other.m_root), m_screenSize(other.m_screenSize)
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        // The connection this handle owned is closed before it takes the other's, so it is not
        // left open; a borrowed one is not touched.
        if (m_own && m_c)
            xcb_disconnect(xcb(m_c));
        m_c = std::exchange(other.m_c, nullptr);
        m_own = std::exchange(other.m_own, false);
        m_screenNumber = other.m_screenNumber;
        m_root = other.m_root;
        m_screenSize = other.m_screenSize;
    }
    return *this;
}

Connection::~Connection()
{
    if (m_own && m_c)
        xcb_disconnect(xcb(m_c));
}

quint32 Connection::atom(const QByteArray& name, bool onlyIfExists) const
{
    // Answers XCB_ATOM_NONE (0) on an invalid handle or a failed request; with onlyIfExists, the
    // server itself answers 0 for a name that nobody has interned.
    if (!m_c)
        return XCB_ATOM_NONE;
    xcb_connection_t* c = xcb(m_c);
    const auto r = reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, uint16_t(name.size()), name.constData()), nullptr));
    return r ? r->atom : quint32(XCB_ATOM_NONE);
}

void Connection::flush() const
{
    if (m_c)
        xcb_flush(xcb(m_c));
}

void Connection::sync() const
{
    // GetInputFocus serves only as a round trip: its reply is freed unread, and receiving it means
    // the server has handled every earlier request.
    if (m_c)
        std::free(xcb_get_input_focus_reply(xcb(m_c), xcb_get_input_focus(xcb(m_c)), nullptr));
}

QList<quint32> Connection::values(quint32 window, const QByteArray& property, const QByteArray& type) const
{
    QList<quint32> list;
    if (!m_c)
        return list;
    xcb_connection_t* c = xcb(m_c);
    // An empty type asks for any type. When a type is named and the property has another type, the
    // reply carries no value bytes, so the list stays empty.
    const xcb_atom_t t = type.isEmpty() ? xcb_atom_t(XCB_ATOM_ANY) : atom(type);
    // Reads from offset 0 up to 4096 32-bit units, so at most 4096 values come back.
    const auto r =
        reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), t, 0, 4096), nullptr));
    // Only format 32 is taken. The value length is in bytes, so dividing by 4 gives the count; for
    // example, 12 bytes give 3 values.
    if (r && r->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        for (int i = 0; i < n; ++i)
            list.append(data[i]);
    }
    return list;
}

void Connection::setValues(quint32 window, const QByteArray& property, const QByteArray& type,
                           const QList<quint32>& values) const
{
    if (!m_c)
        return;
    // Replaces the whole property, with the count given in 32-bit items. Nothing is flushed here,
    // so the change reaches the server with the next flush, sync or flushing call.
    xcb_change_property(xcb(m_c), XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 32,
                        uint32_t(values.size()), values.constData());
}

void Connection::setText(quint32 window, const QByteArray& property, const QByteArray& type,
                         const QByteArray& text) const
{
    if (!m_c)
        return;
    // Format 8, so the count is the byte length of the text; no terminating zero is stored.
    xcb_change_property(xcb(m_c), XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8, uint32_t(text.size()),
                        text.constData());
}

void Connection::deleteProperty(quint32 window, const QByteArray& property) const
{
    if (m_c)
        xcb_delete_property(xcb(m_c), window, atom(property));
}

quint32 Connection::selectionOwner(const QByteArray& selection) const
{
    if (!m_c)
        return XCB_WINDOW_NONE;
    xcb_connection_t* c = xcb(m_c);
    // Returns XCB_WINDOW_NONE (0) for an invalid handle, for a failed request, or for a selection
    // that nobody owns.
    const auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(selection)), nullptr));
    return r ? r->owner : quint32(XCB_WINDOW_NONE);
}

void Connection::setSelectionOwner(const QByteArray& selection, quint32 window) const
{
    if (!m_c)
        return;
    // XCB_CURRENT_TIME makes the server use its own current time. The flush sends the request at
    // once, so other clients see the new owner without waiting for a later flush.
    xcb_set_selection_owner(xcb(m_c), window, atom(selection), XCB_CURRENT_TIME);
    xcb_flush(xcb(m_c));
}

quint32 Connection::createInputOnlyWindow(const QRect& geometry) const
{
    if (!m_c)
        return XCB_WINDOW_NONE;
    xcb_connection_t* c = xcb(m_c);
    // The id comes from this connection's range. The window is created under m_root with border 0
    // and no attribute values; it is left unmapped, and the request is not flushed.
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, m_root, int16_t(geometry.x()), int16_t(geometry.y()),
                      uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return w;
}

void Connection::destroyWindow(quint32 window) const
{
    if (!m_c)
        return;
    // Unlike creation, destruction is flushed at once.
    xcb_destroy_window(xcb(m_c), window);
    xcb_flush(xcb(m_c));
}

std::optional<QRect> Connection::geometry(quint32 window) const
{
    if (!m_c)
        return std::nullopt;
    xcb_connection_t* c = xcb(m_c);
    // Both requests are sent before their replies are awaited in turn. Geometry gives the size
    // without the border, and translating the window's origin (0, 0) to the root gives its
    // position in root coordinates, whatever its parents are.
    const auto g = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const auto t =
        reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr));
    if (!g || !t)
        return std::nullopt;
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

bool Connection::isViewable(quint32 window) const
{
    if (!m_c)
        return false;
    xcb_connection_t* c = xcb(m_c);
    const auto a = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // Checks viewable, not just mapped: a mapped window under an unmapped ancestor answers false,
    // and so does a failed request.
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<QList<quint32>> Connection::children(quint32 window) const
{
    if (!m_c)
        return std::nullopt;
    xcb_connection_t* c = xcb(m_c);
    const auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!r)
        return std::nullopt;
    // A window without children gives an empty list, which differs from none.
    const xcb_window_t* ids = xcb_query_tree_children(r.get());
    const int n = xcb_query_tree_children_length(r.get());
    return QList<quint32>(ids, ids + n);
}

quint32 Connection::topLevelOf(quint32 window) const
{
    if (!m_c)
        return XCB_WINDOW_NONE;
    xcb_connection_t* c = xcb(m_c);
    // Climbs one parent per round trip until the parent is the root. For example, a client window
    // inside a frame that is a child of the root returns the frame after two queries. The root has
    // no parent and is returned as it is.
    for (;;) {
        const auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!r)
            return XCB_WINDOW_NONE;
        if (r->parent == r->root || r->parent == XCB_WINDOW_NONE)
            return window;
        window = r->parent;
    }
}

void Connection::sendToRoot(quint32 window, const QByteArray& type, const std::array<quint32, 5>& data) const
{
    if (!m_c)
        return;
    // Value-initialised, so the sequence number and every field not set below are 0.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom(type);
    // All five values go into the 32-bit data slots; format 32 tells the receiver to read them
    // that way.
    for (size_t i = 0; i < data.size(); ++i)
        e.data.data32[i] = data[i];
    // With propagate false, the event goes to the root with the two substructure masks. It reaches
    // only the clients that selected one of them on the root, such as a window manager.
    xcb_send_event(xcb(m_c), 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(xcb(m_c));
}

void Connection::reportConfigure(quint32 window, const QRect& geometry) const
{
    if (!m_c)
        return;
    // Fields not set here, such as border width, above sibling and override-redirect, stay 0.
    xcb_configure_notify_event_t e{};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.event = window;
    e.window = window;
    e.x = int16_t(geometry.x());
    e.y = int16_t(geometry.y());
    e.width = uint16_t(geometry.width());
    e.height = uint16_t(geometry.height());
    // Delivered to the window itself, to the clients that selected StructureNotify on it; the
    // server marks it as sent by a client.
    xcb_send_event(xcb(m_c), 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&e));
    xcb_flush(xcb(m_c));
}

void Connection::watchMaps() const
{
    // Qt reads the events of its own connection: only a connection of our own may take them.
    if (!m_c || !m_own)
        return;
    xcb_connection_t* c = xcb(m_c);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Replaces this connection's event mask on the root with SubstructureNotify, which reports
    // maps, unmaps, configures and other changes among the root's children.
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    // The round trip makes the selection take effect before the queue is drained, so everything
    // queued up to here is dropped and only later events remain.
    sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
}

std::optional<quint32> Connection::takeMapped() const
{
    if (!m_c || !m_own)
        return std::nullopt;
    // Consumes and frees every event up to the first MapNotify, so events of other kinds read here
    // are lost to takeRootRequest.
    while (xcb_generic_event_t* e = xcb_poll_for_event(xcb(m_c))) {
        const auto event = reply(e);
        // Masking with 0x7f clears the sent-event bit, so a MapNotify sent by a client counts like
        // one from the server.
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
            return reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window;
    }
    return std::nullopt;
}

void Connection::watchRootRequests() const
{
    // Sent with substructure notify among their masks, they reach every client that listens so on the root.
    watchMaps();
}

std::optional<Connection::RootRequest> Connection::takeRootRequest() const
{
    if (!m_c || !m_own)
        return std::nullopt;
    // Like takeMapped, this drops every event that is not a format-32 client message, map notifies
    // included.
    while (xcb_generic_event_t* e = xcb_poll_for_event(xcb(m_c))) {
        const auto event = reply(e);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->format != 32)
            continue;
        RootRequest request;
        request.window = message->window;
        request.type = message->type;
        for (size_t i = 0; i < request.data.size(); ++i)
            request.data[i] = message->data.data32[i];
        return request;
    }
    return std::nullopt;
}

QImage Connection::grab(const QRect& area) const
{
    if (!m_c)
        return {};
    // Clips to the screen first: area (-10, -10, 100, 100) on a 1920x1080 screen becomes (0, 0,
    // 90, 90), and an area wholly off the screen returns a null image without sending a request.
    const QRect part = area.intersected(QRect(QPoint(0, 0), m_screenSize));
    if (part.isEmpty())
        return {};
    xcb_connection_t* c = xcb(m_c);
    // Z pixmap with all planes (~0u) asks for the packed pixels of the root as they are drawn now.
    const auto r = reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(part.x()), int16_t(part.y()),
                                          uint16_t(part.width()), uint16_t(part.height()), ~0u),
                            nullptr));
    // Depths 24 and 32 are read as four bytes per pixel. For the 90x90 part the stride is 360
    // bytes, so at least 32,400 bytes must have come back, or the image is null.
    if (!r || (r->depth != 24 && r->depth != 32))
        return {};
    const int length = xcb_get_image_data_length(r.get());
    const qsizetype stride = qsizetype(part.width()) * 4;
    if (length < stride * part.height())
        return {};
    QImage image(part.size(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(r.get());
    // Copies the reply's rows, which follow one another directly, into the image's scan lines one
    // by one, taking the bytes as RGB32.
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(image.scanLine(y), data + y * stride, size_t(stride));
    return image;
}

} // namespace ktr::platform::x11inspect
