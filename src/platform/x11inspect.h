#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

namespace ktr::platform::x11inspect {

// The X server as another client sees it: what xwininfo and xprop show of a window (its map state, where it
// is, its properties), the root's properties and selections, and the few requests a pager, a window manager
// or a compositor makes. Tests and benches look at the display through this instead of talking X themselves.
// Window ids are the server's (a QWidget's winId()); property and atom names are X's own ("_NET_CLIENT_LIST",
// "WINDOW"). Every call on a connection that is not valid does nothing and answers nothing.
class Connection
{
public:
    // Qt's own connection to the display, not closed by this handle: what it reads comes after what the
    // application has sent. Not valid without X11 (offscreen, Wayland).
    static Connection application();
    // A connection of its own to the display named (DISPLAY when empty), on that display's screen; closed
    // with the handle, which makes the server destroy the windows it created and drop the selections it owns.
    static Connection open(const QByteArray& display = {});

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool isValid() const { return m_c != nullptr; }
    // The screen's number on the display and its root window and size.
    int screenNumber() const { return m_screenNumber; }
    quint32 root() const { return m_root; }
    QSize screenSize() const { return m_screenSize; }

    // The atom of the name; 0 when it can't be had, or with onlyIfExists when nobody has made it yet.
    quint32 atom(const QByteArray& name, bool onlyIfExists = false) const;
    // Sends what is queued; sync waits for the server to have done it (one round trip).
    void flush() const;
    void sync() const;

    // The 32-bit values of a window's property (empty when it is not there, is of another format, or is not
    // of type when one is named, e.g. "WINDOW", "ATOM", "CARDINAL").
    QList<quint32> values(quint32 window, const QByteArray& property, const QByteArray& type = {}) const;
    // Replaces a window's property by 32-bit values of type; deleteProperty removes it.
    void setValues(quint32 window, const QByteArray& property, const QByteArray& type,
                   const QList<quint32>& values) const;
    void deleteProperty(quint32 window, const QByteArray& property) const;
    // Replaces a window's property by text (8-bit values) of type, e.g. "UTF8_STRING" or "STRING".
    void setText(quint32 window, const QByteArray& property, const QByteArray& type, const QByteArray& text) const;

    // The window that owns a selection (e.g. "WM_S0", "_NET_SYSTEM_TRAY_S0"), 0 when nobody does; a window of
    // this connection takes it (0 gives it up) as of now.
    quint32 selectionOwner(const QByteArray& selection) const;
    void setSelectionOwner(const QByteArray& selection, quint32 window) const;

    // An input-only window, child of the root, that is not mapped; destroyed again by destroyWindow.
    quint32 createInputOnlyWindow(const QRect& geometry) const;
    void destroyWindow(quint32 window) const;

    // Where the window is, in root coordinates, with its own size (its frame not counted); none when the
    // window does not exist.
    std::optional<QRect> geometry(quint32 window) const;
    // Whether the window and all its ancestors are mapped (xwininfo's "IsViewable").
    bool isViewable(quint32 window) const;
    // A window's children, bottom to top; none when the window does not exist.
    std::optional<QList<quint32>> children(quint32 window) const;
    // The child of the root that holds the window: the frame a reparenting window manager put it in, or the
    // window itself; 0 when it does not exist.
    quint32 topLevelOf(quint32 window) const;

    // A client message about window sent to the root for the window manager (substructure redirect and
    // notify), as pagers and key bindings send _NET_WM_STATE requests; flushed at once.
    void sendToRoot(quint32 window, const QByteArray& type, const std::array<quint32, 5>& data) const;

    // A synthetic ConfigureNotify telling the window it is at geometry (root coordinates), as a window manager
    // reports a move it made (ICCCM 4.1.5), late or not; flushed at once. The server's own geometry is untouched.
    void reportConfigure(quint32 window, const QRect& geometry) const;

    // Hears of every window mapped on the root from now on (what came before is dropped); takeMapped gives
    // the next one heard of and not yet taken, none when no more have come.
    void watchMaps() const;
    std::optional<quint32> takeMapped() const;

    // A client message sent to the root for the window manager, as the window manager reads it.
    struct RootRequest
    {
        quint32 window = 0;            // the window it is about
        quint32 type = 0;              // its atom, e.g. atom("_NET_ACTIVE_WINDOW")
        std::array<quint32, 5> data{}; // its five 32-bit values
    };
    // Hears of every request sent to the root for the window manager from now on (what came before is dropped), as
    // a window manager does; takeRootRequest gives the next one heard of and not yet taken, none when no more have
    // come. A connection watches for requests or for maps, not both: each takes the events of the other.
    void watchRootRequests() const;
    std::optional<RootRequest> takeRootRequest() const;

    // The pixels of a part of the root window (clipped to the screen) as the screen shows them now; a null
    // image when nothing of it is on the screen or the screen's depth is not 24 or 32 bits.
    QImage grab(const QRect& area) const;

private:
    Connection() = default;
    void setScreen();

    void* m_c = nullptr; // xcb_connection_t
    bool m_own = false;
    int m_screenNumber = 0;
    quint32 m_root = 0;
    QSize m_screenSize;
};

} // namespace ktr::platform::x11inspect
