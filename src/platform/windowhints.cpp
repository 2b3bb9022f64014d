#include "platform/windowhints.h"
#include "platform/i3ipc.h"
#include "platform/xcbreply.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtMath>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace ktr::platform {

namespace {

using xcbreply::Reply;
using xcbreply::x11Connection;

// An atom asked for now and taken later, so several questions share one round trip.
xcb_intern_atom_cookie_t askAtom(xcb_connection_t* c, const char* name)
{
    return xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
}

xcb_atom_t atomFrom(xcb_connection_t* c, xcb_intern_atom_cookie_t request)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, request, nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The atoms of a window's _NET_WM_STATE, from the answer to a request for it.
QList<xcb_atom_t> stateAtoms(xcb_connection_t* c, xcb_get_property_cookie_t request)
{
    QList<xcb_atom_t> atoms;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, request, nullptr));
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < n; ++i)
            atoms.append(data[i]);
    }
    return atoms;
}

xcb_get_property_cookie_t askStateAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmState)
{
    return xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64);
}

// A window's 32-bit CARDINAL property (the first value), none when it is not there.
std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

// The _NET_WM_DESKTOP of a window on every workspace.
constexpr uint32_t kEveryDesktop = 0xFFFFFFFF;

// The window a window's _NET_SUPPORTING_WM_CHECK names, or none (no such property, or no such window).
xcb_window_t checkWindowOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t check)
{
    // A window that is gone answers with an error, taken here so it is not reported as a fault.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, check, XCB_ATOM_WINDOW, 0, 1), &error));
    std::free(error);
    if (!r || r->format != 32 || r->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(r.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

// Whether a window manager runs that handles _NET_WM_STATE messages: the root's _NET_SUPPORTING_WM_CHECK
// names a window that exists and names itself the same way. A window manager that ended without cleaning up
// leaves the root's property naming a window that is gone (or, once its id is reused, one that names
// nothing): nobody would answer a message then.
bool windowManagerAnswers(xcb_connection_t* c, xcb_window_t root, xcb_atom_t check)
{
    const xcb_window_t named = checkWindowOf(c, root, check);
    return named != XCB_WINDOW_NONE && checkWindowOf(c, named, check) == named;
}

// Whether the window manager that runs handles the state: one that names what it supports (_NET_SUPPORTED) and
// leaves the state out neither takes it from a message nor keeps it in the property. One that names nothing is
// taken at its word for every state.
bool windowManagerHandles(xcb_connection_t* c, xcb_window_t root, xcb_atom_t state)
{
    const xcb_atom_t supported = atomFrom(c, askAtom(c, "_NET_SUPPORTED"));
    if (supported == XCB_ATOM_NONE)
        return true;
    const QList<xcb_atom_t> named = stateAtoms(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 1024));
    return named.isEmpty() || named.contains(state);
}

// Takes the state out of the window's _NET_WM_STATE with the server grabbed: the window manager keeps entries of its
// own there (i3 the focused one), which a change between the read and the write would undo.
void removeStateEntry(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state)
{
    xcb_grab_server(c);
    QList<xcb_atom_t> atoms = stateAtoms(c, askStateAtoms(c, window, netWmState));
    if (atoms.removeAll(state) > 0)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
    xcb_ungrab_server(c);
}

bool changeState(QWindow* window, const char* name, bool on)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return false;
    const auto win = xcb_window_t(window->winId());
    // Every question goes out before the first answer is awaited: the server is asked in two turns instead
    // of one turn per question (these calls sit on the start's path).
    const xcb_intern_atom_cookie_t stateCookie = askAtom(c, "_NET_WM_STATE");
    const xcb_intern_atom_cookie_t hintCookie = askAtom(c, name);
    const xcb_intern_atom_cookie_t checkCookie = askAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, win);
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, win);
    const xcb_atom_t netWmState = atomFrom(c, stateCookie);
    const xcb_atom_t hint = atomFrom(c, hintCookie);
    const xcb_atom_t check = atomFrom(c, checkCookie);
    xcb_window_t root = XCB_WINDOW_NONE;
    {
        Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, treeCookie, nullptr));
        if (r) {
            root = r->root;
        } else {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            root = screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
        }
    }
    bool mapped = false;
    {
        Reply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        mapped = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    if (netWmState == XCB_ATOM_NONE || hint == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return false;

    const xcb_get_property_cookie_t atomsCookie = askStateAtoms(c, win, netWmState);
    const bool wm = check != XCB_ATOM_NONE && windowManagerAnswers(c, root, check);
    QList<xcb_atom_t> atoms = stateAtoms(c, atomsCookie);

    if (!wm || !mapped) {
        const bool present = atoms.contains(hint);
        if (on && !present)
            atoms.append(hint);
        else if (!on && present)
            atoms.removeAll(hint);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, netWmState, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
    } else if (!on && atoms.contains(hint) && !windowManagerHandles(c, root, hint)) {
        // Written here while the window was not mapped yet, and read by the window manager when it took the window
        // on a moment later (a window just shown waits for it): one that does not handle the state (i3 and
        // _NET_WM_STATE_ABOVE) ignores the message and never takes the entry out, so the window would go on
        // claiming the state. Nobody but this program put it there.
        removeStateEntry(c, win, netWmState, hint);
    }
    if (wm) {
        // A window just shown may still wait for the window manager to map it: tell it in both ways.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = win;
        ev.type = netWmState;
        ev.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
        ev.data.data32[1] = hint;
        ev.data.data32[2] = 0;
        ev.data.data32[3] = 1; // a normal application asks
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c);
    return true;
}

QList<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    return stateAtoms(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 64));
}

QStringList atomNames(xcb_connection_t* c, const QList<xcb_atom_t>& atoms)
{
    QStringList names;
    for (xcb_atom_t a : atoms) {
        Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
        if (r)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())));
    }
    return names;
}

// Motif hints as the window manager reads them: flags, functions, decorations, input mode, status.
constexpr uint32_t kMwmHintsFunctions = 1;
constexpr uint32_t kMwmFuncAll = 1;

// A window's Motif hints as they are stored (empty when it has none).
QList<uint32_t> motifHints(xcb_connection_t* c, xcb_window_t window, xcb_atom_t motif)
{
    QList<uint32_t> hints;
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, motif, motif, 0, 5), nullptr));
    if (r && r->format == 32) {
        const int n = std::min(5, xcb_get_property_value_length(r.get()) / 4);
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        for (int i = 0; i < n; ++i)
            hints.append(data[i]);
    }
    return hints;
}

// A window that leaves its functions to the window manager (no functions flag, as Qt writes a frameless
// window's hints) says so outright: every function, decorations as they were.
void nameAllFunctions(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_atom_t motif = atomFrom(c, askAtom(c, "_MOTIF_WM_HINTS"));
    if (motif == XCB_ATOM_NONE)
        return;
    uint32_t hints[5] = {0, 0, 0, 0, 0};
    const QList<uint32_t> stored = motifHints(c, window, motif);
    std::copy(stored.cbegin(), stored.cend(), hints);
    if (hints[0] & kMwmHintsFunctions)
        return;
    hints[0] |= kMwmHintsFunctions;
    hints[1] = kMwmFuncAll;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
}

const char* const kFloatedByTiler = "ktrFloatedByTiler";

// The text of a property (format 8), empty when it is not there.
QByteArray textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!r || r->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

// How long a command to i3 (and the look at its layout tree after it) is given: i3 answers from its own loop, which a
// busy machine runs late. Nothing waits for it meanwhile.
constexpr int kI3CommandMs = 1000;

// The command that floats the window again.
QByteArray floatCommand(xcb_window_t window)
{
    return "[id=" + QByteArray::number(quint64(window)) + "] floating enable";
}

// Asks the i3 at `socketPath` to float the window again; what it answers is told, for as long as the window lives,
// only where it did not.
void askToFloat(const QByteArray& socketPath, QWindow* window)
{
    i3ipc::runCommand(socketPath, floatCommand(xcb_window_t(window->winId())), kI3CommandMs, window,
                      [](bool ran, const QString& error) {
                          if (!ran)
                              qWarning().noquote() << "[windowhints] i3 did not float the window again:" << error;
                      });
}

// The socket of the i3 that runs on the display (the root's I3_SOCKET_PATH), empty where none does.
QByteArray i3SocketPath(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t socketAtom = atomFrom(c, askAtom(c, "I3_SOCKET_PATH"));
    if (!screen || socketAtom == XCB_ATOM_NONE)
        return {};
    return textProperty(c, screen->root, socketAtom);
}

// Asks i3 to float the window once it is exposed, that is once i3 has taken it on: a command about a window
// it does not manage yet matches nothing.
class FloatWhenExposed : public QObject
{
public:
    FloatWhenExposed(QWindow* window, QByteArray socketPath) : QObject(window), m_socketPath(std::move(socketPath))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            // Answered for as long as the window lives; this goes now.
            askToFloat(m_socketPath, window);
            deleteLater();
        }
        return false;
    }

private:
    QByteArray m_socketPath;
};

const char* const kTypesBeforeDock = "ktrTypesBeforeDock";
const char* const kStatesBeforeDock = "ktrStatesBeforeDock";
const char* const kManagedAsDock = "ktrManagedAsDock";
// Set while a withdraw and new map of the window is under way.
const char* const kTakingOnAnew = "ktrTakingOnAnew";
const char* const kMotifBeforeDock = "ktrMotifBeforeDock";

bool isMapped(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return r && r->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Whether the window manager has let go of a window that was withdrawn: it is a child of the root again and
// its ICCCM WM_STATE is gone or says withdrawn.
bool letGo(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_atom_t wmState = atomFrom(c, askAtom(c, "WM_STATE"));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree || tree->parent != tree->root)
        return false;
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ANY, 0, 2), nullptr));
    return !r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4 ||
           *static_cast<const uint32_t*>(xcb_get_property_value(r.get())) == 0; // WithdrawnState
}

// The window's rectangle in device pixels: as the program has asked for it (nativeGeometry of the toolkit's
// idea) or as the server has it now, in root coordinates.
QRect nativeGeometry(const QWindow* window)
{
    const qreal dpr = window->devicePixelRatio();
    const QRect r = window->geometry();
    return QRect(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr), qRound(r.height() * dpr));
}

QRect serverGeometry(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
    return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
}

// Whether the toolkit's idea of the window's place is the server's: exactly at a scale of 1, within the rounding
// of device pixels to the toolkit's at another (its idea is kept in its own pixels).
bool toolkitAgrees(const QWindow* window, const QRect& server)
{
    const qreal dpr = window->devicePixelRatio();
    const QRect own = nativeGeometry(window);
    const int slack = qFuzzyCompare(dpr, 1.0) ? 0 : qCeil(dpr);
    const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
    return near(own.left(), server.left()) && near(own.top(), server.top()) && near(own.right(), server.right()) &&
           near(own.bottom(), server.bottom());
}

// Taken on anew (mapped again, or at its next show once it is withdrawn), the window is what it was before it
// docked: its Motif hints as they were then (openbox reads every function named there as refused to a frameless
// window of Qt's).
void putBackMotifHints(xcb_connection_t* c, QWindow* window)
{
    const QVariant motif = window->property(kMotifBeforeDock);
    window->setProperty(kMotifBeforeDock, QVariant());
    const xcb_atom_t a = atomFrom(c, askAtom(c, "_MOTIF_WM_HINTS"));
    if (!motif.isValid() || a == XCB_ATOM_NONE)
        return;
    const auto win = xcb_window_t(window->winId());
    QList<uint32_t> hints;
    for (const QVariant& v : motif.toList())
        hints.append(v.toUInt());
    if (hints.isEmpty())
        xcb_delete_property(c, win, a);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, a, a, 32, uint32_t(hints.size()), hints.constData());
    xcb_flush(c);
}

// Whether the window manager has taken on a window mapped anew: it names the window's ICCCM state again (normal,
// or iconic on a workspace not shown), which it does as it manages it. Without a window manager nobody names it:
// mapped is all there is.
bool takenOn(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t check = atomFrom(c, askAtom(c, "_NET_SUPPORTING_WM_CHECK"));
    if (!screen || check == XCB_ATOM_NONE || !windowManagerAnswers(c, screen->root, check))
        return isMapped(c, window);
    const xcb_atom_t wmState = atomFrom(c, askAtom(c, "WM_STATE"));
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ANY, 0, 2), nullptr));
    return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(r.get())) != 0; // not WithdrawnState
}

void placeWindow(xcb_connection_t* c, xcb_window_t window, const QRect& place)
{
    const uint32_t values[] = {uint32_t(place.x()), uint32_t(place.y()), uint32_t(place.width()),
                               uint32_t(place.height())};
    xcb_configure_window(c, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

// Takes a window through a withdraw and a new map (manageAnewAfterDock), in steps that wait without blocking, each
// for a state of the server or the window manager, not for a time.
// First until the toolkit's idea of the window's place agrees with the server's: the moves the program has just
// made (a drag's last steps, a restore's) are then behind it. Then, once withdrawn, until the window manager has
// let go of it and the toolkit agrees again. The window manager deals with requests in order: once it has let go,
// it has dealt with every move sent before the withdraw, and the server has the window where they left it, even
// when the first wait gave up early; a place read before it lets go may be any of those moves (placeOnceLetGo).
// The toolkit learns that place from reports that may still be on their way (each sets its idea back to an
// earlier step), so the window is mapped again only when they have come, and it is placed where the server had it.
// Last, until the window manager has taken the window on and has it there. A window i3 floated is floated again
// only then: a command about a window it has not taken on yet matches nothing, and on a busy machine i3 may read
// the command before the map (the toolkit's idea that the window is exposed is no sign: it may not have heard of
// the withdraw yet). i3 then places the floated window itself, and a window manager may place a window it takes
// on by its own rules after the move that came with the map (fluxbox): it is put where it was once more.
class ManageAnew : public QObject
{
public:
    static constexpr int kStepMs = 10;
    // Past this the withdraw goes ahead without the toolkit's agreement: where the window goes is decided after it.
    static constexpr int kSettleMs = 2000;
    // A window manager that never lets go, never takes the window on or never tells: the steps end all the same. A
    // bound for a broken one, far beyond what a busy machine takes: the state decides, not the time.
    static constexpr int kMostMs = 20000;

    ManageAnew(QWindow* window, std::function<void()> whileWithdrawn)
        : QObject(window), m_window(window), m_whileWithdrawn(std::move(whileWithdrawn))
    {
        m_timer.setInterval(kStepMs);
        connect(&m_timer, &QTimer::timeout, this, &ManageAnew::step);
        m_timer.start();
        m_elapsed.start();
        m_window->setProperty(kTakingOnAnew, true);
    }

private:
    enum class Stage { Settling, Withdrawn, Mapped };

    void withdraw(xcb_connection_t* c, xcb_window_t win)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        rememberFloating(m_window);
        // Read while the window manager still holds the window: it drops the desktop of a window it lets go of.
        m_desktopAtom = atomFrom(c, askAtom(c, "_NET_WM_DESKTOP"));
        m_everyDesktop = m_desktopAtom != XCB_ATOM_NONE && cardinal(c, win, m_desktopAtom) == kEveryDesktop;
        xcb_unmap_window(c, win);
        // ICCCM: a withdraw is also told to the root, for a window manager that does not see the unmap itself.
        xcb_unmap_notify_event_t ev{};
        ev.response_type = XCB_UNMAP_NOTIFY;
        ev.event = screen->root;
        ev.window = win;
        ev.from_configure = 0;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        m_stage = Stage::Withdrawn;
        m_elapsed.restart();
    }

    void mapAgain(xcb_connection_t* c, xcb_window_t win, const QRect& place)
    {
        putBackMotifHints(c, m_window);
        // Hidden meanwhile (to the tray): it stays withdrawn, and its next show is a new map anyway.
        if (!m_window->isVisible()) {
            finish();
            return;
        }
        if (m_whileWithdrawn)
            m_whileWithdrawn();
        // On every workspace before, on every workspace again: a window manager reads the desktop a client set on its
        // window before the map (EWMH), and would otherwise put the window on the workspace shown only. xfwm4 reads
        // the sticky state for that, and takes the desktop for its last workspace.
        if (m_everyDesktop) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, m_desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &kEveryDesktop);
            changeState(m_window, "_NET_WM_STATE_STICKY", true);
        }
        // Floated again below, once i3 has it; the mark goes, so a show meanwhile does not float it a second way.
        m_float = m_window->property(kFloatedByTiler).toBool();
        m_window->setProperty(kFloatedByTiler, QVariant());
        xcb_map_window(c, win);
        // Where the server had it, whatever place the window manager picks for a window it has just taken on.
        m_place = place;
        if (place.isValid())
            placeWindow(c, win, place);
        xcb_flush(c);
        m_stage = Stage::Mapped;
        m_elapsed.restart();
    }

    // True once the window is taken on where it was, floating again where i3 had floated it.
    bool settledOnMap(xcb_connection_t* c, xcb_window_t win)
    {
        if (!takenOn(c, win))
            return false;
        if (m_float) {
            floatAgain(c, win);
            return false;
        }
        const QRect now = serverGeometry(c, win);
        if (m_place.isValid() && now != m_place) {
            if (!std::exchange(m_placedAgain, true))
                placeWindow(c, win, m_place);
            return false;
        }
        return toolkitAgrees(m_window, now);
    }

    // Asks i3 to float the window and then whether it floats it now, which the steps go on to once it does: its
    // I3_FLOATING_WINDOW mark can't tell, i3 leaves it on a window it lets go of and takes on anew tiled. One question
    // at a time, asked again after one that failed; the steps go on meanwhile.
    void floatAgain(xcb_connection_t* c, xcb_window_t win)
    {
        if (std::exchange(m_floatAsked, true))
            return;
        const QByteArray socket = i3SocketPath(c);
        i3ipc::runCommand(socket, floatCommand(win), kI3CommandMs, this, [this, socket, win](bool ran, const QString&) {
            if (!ran) {
                m_floatAsked = false;
                return;
            }
            i3ipc::ask(socket, i3ipc::kGetTree, {}, kI3CommandMs, this,
                       [this, win](const std::optional<QByteArray>& tree, const QString&) {
                           m_floatAsked = false;
                           if (tree && i3ipc::placeInTree(*tree, qint64(win), nullptr) == i3ipc::TreePlace::Floating) {
                               m_float = false;
                               m_placedAgain = false;
                           }
                       });
        });
    }

    void step()
    {
        xcb_connection_t* c = x11Connection();
        const auto win = xcb_window_t(m_window->winId());
        switch (m_stage) {
        case Stage::Settling:
            if (toolkitAgrees(m_window, serverGeometry(c, win)) || m_elapsed.hasExpired(kSettleMs))
                withdraw(c, win);
            return;
        case Stage::Withdrawn: {
            const std::optional<QRect> place =
                placeOnceLetGo({[c, win] { return letGo(c, win); }, [c, win] { return serverGeometry(c, win); },
                                [this](const QRect& r) { return toolkitAgrees(m_window, r); }});
            if (place) {
                mapAgain(c, win, *place);
            } else if (m_elapsed.hasExpired(kMostMs)) {
                qWarning().noquote() << "[windowhints] the window manager did not let go of the withdrawn window in"
                                     << kMostMs << "ms; mapped again all the same";
                mapAgain(c, win, serverGeometry(c, win));
            }
            return;
        }
        case Stage::Mapped:
            // Hidden meanwhile, the program has it now.
            if (!m_window->isVisible() || settledOnMap(c, win)) {
                finish();
            } else if (m_elapsed.hasExpired(kMostMs)) {
                qWarning().noquote() << "[windowhints] the window manager did not take the window on again where it"
                                     << "was in" << kMostMs << "ms";
                finish();
            }
            return;
        }
    }

    void finish()
    {
        m_timer.stop();
        deleteLater();
        m_window->setProperty(kTakingOnAnew, QVariant());
    }

    QWindow* m_window;
    std::function<void()> m_whileWithdrawn;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    Stage m_stage = Stage::Settling;
    QRect m_place;
    bool m_float = false;
    bool m_floatAsked = false;
    bool m_placedAgain = false;
    xcb_atom_t m_desktopAtom = XCB_ATOM_NONE;
    bool m_everyDesktop = false;
};

// Set on a window while the program asks for it to be kept above others (setKeepAbove).
const char* const kAskedAbove = "ktrAskedAbove";
// Set on a window kept above others because a window it is transient for is (followOwner).
const char* const kAboveForOwner = "ktrAboveForOwner";

// Whether the window manager stacks the window above ordinary ones because the program asked: kept above, a
// dock now, or a dock the window manager still holds it for (openbox, until it is taken on anew).
bool holdsAbove(const QWindow* window)
{
    return window->property(kAskedAbove).toBool() || window->property(kTypesBeforeDock).isValid() ||
           window->property(kManagedAsDock).toBool();
}

// A window the window manager stacks (not one that bypasses it: a menu, a tooltip) opened over one that holds
// above others, directly or through another opened over it.
bool ownerHoldsAbove(const QWindow* window)
{
    if (!window->isTopLevel() || window->type() == Qt::Popup || window->type() == Qt::ToolTip ||
        (window->flags() & Qt::BypassWindowManagerHint))
        return false;
    for (const QWindow* owner = window->transientParent(); owner; owner = owner->transientParent())
        if (holdsAbove(owner))
            return true;
    return false;
}

// Keeps the window above others while its owner is, and gives that up with it. Asked again at every showing: a
// window manager drops the states of a window it lets go of. An ABOVE the window asks for itself stays.
void followOwner(QWindow* window)
{
    const bool wanted = ownerHoldsAbove(window);
    if (wanted) {
        changeState(window, "_NET_WM_STATE_ABOVE", true);
        window->setProperty(kAboveForOwner, true);
    } else if (window->property(kAboveForOwner).toBool()) {
        window->setProperty(kAboveForOwner, QVariant());
        if (!(window->flags() & Qt::WindowStaysOnTopHint))
            changeState(window, "_NET_WM_STATE_ABOVE", false);
    }
}

// The object name of the OwnedTopmost that follows a window's owner (keepOwnedWindowOnTop).
const char* const kOwnedTopmost = "ktrOwnedTopmost";

// Keeps a window that stays on top of its own accord above its owner and above other windows (keepOwnedWindowOnTop):
// transient for its owner while the owner is held above others, standing alone otherwise.
class OwnedTopmost : public QObject
{
public:
    explicit OwnedTopmost(QWindow* window) : QObject(window), m_window(window), m_owner(window->transientParent())
    {
        setObjectName(QLatin1String(kOwnedTopmost));
        window->installEventFilter(this);
    }

    static OwnedTopmost* of(const QWindow* window)
    {
        return window->findChild<OwnedTopmost*>(QLatin1String(kOwnedTopmost), Qt::FindDirectChildrenOnly);
    }

    // The owner's stacking changed: a window shown goes into or out of its owner's layer now.
    void ownerChanged()
    {
        xcb_connection_t* c = x11Connection();
        if (!c || !m_window->isVisible() || !m_window->handle())
            return;
        const bool tied = ownerHoldsAbove();
        if (tied == (m_window->transientParent() != nullptr))
            return;
        m_window->setTransientParent(tied ? m_owner.data() : nullptr);
        const auto win = xcb_window_t(m_window->winId());
        const xcb_window_t to = tied ? xcb_window_t(m_owner->winId()) : clientLeader(c, win);
        if (to != XCB_WINDOW_NONE)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &to);
        else
            xcb_delete_property(c, win, XCB_ATOM_WM_TRANSIENT_FOR);
        xcb_flush(c);
        if (tied) {
            // The owner was just lifted into its layer above the window: a window manager puts a window above the
            // one it is transient for when either is raised, not when it is named transient.
            m_window->raise();
        } else {
            // Out of its owner's layer: fluxbox took the window's keep-above away with the owner's, and gives it
            // back now to the window alone.
            changeState(m_window, "_NET_WM_STATE_ABOVE", true);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The show event comes before the map, where the toolkit writes whose transient the window is.
        if (watched == m_window && event->type() == QEvent::Show) {
            // The toolkit names the owner anew when the window is given another parent.
            if (m_window->transientParent())
                m_owner = m_window->transientParent();
            m_window->setTransientParent(ownerHoldsAbove() ? m_owner.data() : nullptr);
            // Standing alone it would be listed as a window of its own.
            changeState(m_window, "_NET_WM_STATE_SKIP_TASKBAR", true);
            changeState(m_window, "_NET_WM_STATE_SKIP_PAGER", true);
        }
        return false;
    }

private:
    bool ownerHoldsAbove() const { return m_owner && m_owner->handle() && holdsAbove(m_owner); }

    // The window the toolkit makes the leader of the program's windows, which a dialog without an owner is
    // transient for: no window manager takes it on, so the window stands alone.
    static xcb_window_t clientLeader(xcb_connection_t* c, xcb_window_t window)
    {
        const xcb_atom_t leader = atomFrom(c, askAtom(c, "WM_CLIENT_LEADER"));
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, leader, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!r || r->format != 32 || r->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(r.get()) < 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    }

    QWindow* m_window;
    QPointer<QWindow> m_owner;
};

// Looks at every window of the program before it is mapped (its show event comes first).
class ShownWindows : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType())
            followOwner(static_cast<QWindow*>(watched));
        return false;
    }
};

// A window's keep-above or dock type changed: the windows opened over it follow, and from now on every window
// shown is looked at first.
void ownerStackingChanged()
{
    // Made once, with the application as its parent; made again for an application made anew.
    static QPointer<ShownWindows> watcher;
    if (!watcher && qGuiApp) {
        watcher = new ShownWindows(qGuiApp);
        qGuiApp->installEventFilter(watcher);
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible() && window->handle())
            followOwner(window);
        if (OwnedTopmost* owned = OwnedTopmost::of(window))
            owned->ownerChanged();
    }
}

} // namespace

bool setDockType(QWindow* window, bool dock)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return false;
    const auto win = xcb_window_t(window->winId());
    const xcb_atom_t typeProperty = atomFrom(c, askAtom(c, "_NET_WM_WINDOW_TYPE"));
    const xcb_atom_t stateProperty = atomFrom(c, askAtom(c, "_NET_WM_STATE"));
    if (typeProperty == XCB_ATOM_NONE || stateProperty == XCB_ATOM_NONE)
        return false;
    QList<xcb_atom_t> types;
    if (dock) {
        if (!window->property(kTypesBeforeDock).isValid()) {
            const QList<xcb_atom_t> before = atomList(c, win, typeProperty);
            QVariantList saved;
            for (xcb_atom_t a : before)
                saved.append(uint(a));
            window->setProperty(kTypesBeforeDock, saved);
            window->setProperty(kStatesBeforeDock, atomNames(c, atomList(c, win, stateProperty)));
        }
        // The hints of the window before its first dock since it was taken on (each peek out of the edge
        // gives the type back, not the hints).
        if (!window->property(kMotifBeforeDock).isValid()) {
            QVariantList motif;
            if (const xcb_atom_t a = atomFrom(c, askAtom(c, "_MOTIF_WM_HINTS")); a != XCB_ATOM_NONE)
                for (uint32_t v : motifHints(c, win, a))
                    motif.append(uint(v));
            window->setProperty(kMotifBeforeDock, motif);
        }
        nameAllFunctions(c, win);
        types.append(atomFrom(c, askAtom(c, "_NET_WM_WINDOW_TYPE_DOCK")));
        if (isMapped(c, win))
            window->setProperty(kManagedAsDock, true);
    } else {
        const QVariant saved = window->property(kTypesBeforeDock);
        if (!saved.isValid())
            return true; // never made a dock
        for (const QVariant& v : saved.toList())
            types.append(xcb_atom_t(v.toUInt()));
        if (types.isEmpty())
            types.append(atomFrom(c, askAtom(c, "_NET_WM_WINDOW_TYPE_NORMAL")));
        window->setProperty(kTypesBeforeDock, QVariant());
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, typeProperty, XCB_ATOM_ATOM, 32, uint32_t(types.size()),
                        types.constData());
    xcb_flush(c);
    ownerStackingChanged();
    if (!dock) {
        // What the window manager gave the dock and the window did not have before goes again.
        const QStringList before = window->property(kStatesBeforeDock).toStringList();
        window->setProperty(kStatesBeforeDock, QVariant());
        for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_PAGER"}) {
            if (!before.contains(QLatin1String(name)))
                changeState(window, name, false);
        }
    }
    return true;
}

std::optional<QRect> placeOnceLetGo(const WithdrawnWindowView& view)
{
    if (!view.letGo())
        return std::nullopt;
    const QRect place = view.serverPlace();
    if (!view.toolkitAgrees(place))
        return std::nullopt;
    return place;
}

bool manageAnewAfterDock(QWindow* window, std::function<void()> whileWithdrawn)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->property(kManagedAsDock).toBool() || window->property(kTypesBeforeDock).isValid())
        return false;
    window->setProperty(kManagedAsDock, QVariant());
    ownerStackingChanged();
    if (!isMapped(c, xcb_window_t(window->winId()))) {
        // Withdrawn since (hidden to the tray): its next map is a new one, which reads its hints as they are then.
        putBackMotifHints(c, window);
        return false;
    }
    new ManageAnew(window, std::move(whileWithdrawn));
    return true;
}

bool takingOnAnew(const QWindow* window)
{
    return window && window->property(kTakingOnAnew).toBool();
}

QStringList windowTypes(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return {};
    const xcb_atom_t typeProperty = atomFrom(c, askAtom(c, "_NET_WM_WINDOW_TYPE"));
    return atomNames(c, atomList(c, xcb_window_t(window->winId()), typeProperty));
}

bool setKeepAbove(QWindow* window, bool on)
{
    if (!changeState(window, "_NET_WM_STATE_ABOVE", on))
        return false;
    window->setProperty(kAskedAbove, on ? QVariant(true) : QVariant());
    ownerStackingChanged();
    return true;
}

bool keepOwnedWindowOnTop(QWindow* window)
{
    if (!x11Connection() || !window || OwnedTopmost::of(window))
        return false;
    new OwnedTopmost(window);
    return true;
}

bool setSkipTaskbar(QWindow* window, bool skip)
{
    return changeState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

QStringList windowStateHints(QWindow* window)
{
    QStringList names;
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return names;
    const xcb_atom_t netWmState = atomFrom(c, askAtom(c, "_NET_WM_STATE"));
    const QList<xcb_atom_t> atoms = stateAtoms(c, askStateAtoms(c, xcb_window_t(window->winId()), netWmState));
    for (xcb_atom_t a : atoms) {
        Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
        if (r)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())));
    }
    return names;
}

bool minimisedByWindowManager(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_intern_atom_cookie_t stateCookie = askAtom(c, "_NET_WM_STATE");
    const xcb_intern_atom_cookie_t hiddenCookie = askAtom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_intern_atom_cookie_t supportedCookie = askAtom(c, "_NET_SUPPORTED");
    const xcb_intern_atom_cookie_t checkCookie = askAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t netWmState = atomFrom(c, stateCookie);
    const xcb_atom_t hidden = atomFrom(c, hiddenCookie);
    const xcb_atom_t supported = atomFrom(c, supportedCookie);
    const xcb_atom_t check = atomFrom(c, checkCookie);
    if (!screen || netWmState == XCB_ATOM_NONE || hidden == XCB_ATOM_NONE || supported == XCB_ATOM_NONE ||
        check == XCB_ATOM_NONE || !windowManagerAnswers(c, screen->root, check))
        return true;
    const xcb_get_property_cookie_t supportedList =
        xcb_get_property(c, 0, screen->root, supported, XCB_ATOM_ATOM, 0, 1024);
    const xcb_get_property_cookie_t states = askStateAtoms(c, xcb_window_t(window->winId()), netWmState);
    const bool knowsHidden = stateAtoms(c, supportedList).contains(hidden);
    const bool named = stateAtoms(c, states).contains(hidden);
    return !knowsHidden || named;
}

namespace {

// Hands the window's _NET_WM_STATE changes on, out of the event the toolkit has yet to deal with.
class StateHintsWatch final : public QObject, public QAbstractNativeEventFilter
{
public:
    StateHintsWatch(QWindow* window, xcb_atom_t netWmState, std::function<void()> changed, QObject* context)
        : QObject(context), m_window(window), m_netWmState(netWmState), m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~StateHintsWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        // The window's native id of the moment: one made anew (a flag that needs a new native window) is watched
        // as well.
        if (m_window && m_window->handle() && notify->atom == m_netWmState &&
            notify->window == xcb_window_t(m_window->winId()))
            QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWindow> m_window;
    xcb_atom_t m_netWmState;
    std::function<void()> m_changed;
};

} // namespace

bool watchStateHints(QWindow* window, QObject* context, std::function<void()> changed)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !context)
        return false;
    const xcb_atom_t netWmState = atomFrom(c, askAtom(c, "_NET_WM_STATE"));
    if (netWmState == XCB_ATOM_NONE)
        return false;
    new StateHintsWatch(window, netWmState, std::move(changed), context);
    return true;
}

void rememberFloating(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return;
    const xcb_atom_t mark = atomFrom(c, askAtom(c, "I3_FLOATING_WINDOW"));
    bool floating = false;
    if (mark != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(window->winId()), mark, XCB_ATOM_ANY, 0, 1), nullptr));
        floating = r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4;
    }
    window->setProperty(kFloatedByTiler, floating ? QVariant(true) : QVariant());
}

bool restoreFloating(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->property(kFloatedByTiler).toBool())
        return false;
    window->setProperty(kFloatedByTiler, QVariant());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t socketAtom = atomFrom(c, askAtom(c, "I3_SOCKET_PATH"));
    if (!screen || socketAtom == XCB_ATOM_NONE)
        return false;
    const QByteArray socketPath = textProperty(c, screen->root, socketAtom);
    if (socketPath.isEmpty())
        return false;
    if (window->isExposed()) {
        askToFloat(socketPath, window);
        return true;
    }
    new FloatWhenExposed(window, socketPath);
    return true;
}

namespace {

// Whether the window manager holds the window now: among the clients it lists on the root (_NET_CLIENT_LIST), or its
// ICCCM WM_STATE says normal or iconic. i3 marks a window of a workspace not shown withdrawn, and still holds it.
bool heldByWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    const xcb_intern_atom_cookie_t listCookie = askAtom(c, "_NET_CLIENT_LIST");
    const xcb_intern_atom_cookie_t stateCookie = askAtom(c, "WM_STATE");
    const xcb_atom_t list = atomFrom(c, listCookie);
    const xcb_atom_t wmState = atomFrom(c, stateCookie);
    if (list != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            const int n = xcb_get_property_value_length(r.get()) / 4;
            if (std::find(ids, ids + n, window) != ids + n)
                return true;
        }
    }
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ANY, 0, 2), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return false;
    const uint32_t state = *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return state == 1 || state == 3; // NormalState, IconicState
}

// The socket of the i3 that manages the display (the root's I3_SOCKET_PATH), empty when the window manager that
// runs is another or none: i3's check window names itself "i3", and a path left on the root by an i3 that ended
// leads nowhere.
QByteArray runningI3Socket(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_intern_atom_cookie_t checkCookie = askAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_intern_atom_cookie_t nameCookie = askAtom(c, "_NET_WM_NAME");
    const xcb_intern_atom_cookie_t socketCookie = askAtom(c, "I3_SOCKET_PATH");
    const xcb_atom_t check = atomFrom(c, checkCookie);
    const xcb_atom_t name = atomFrom(c, nameCookie);
    const xcb_atom_t socket = atomFrom(c, socketCookie);
    if (check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || socket == XCB_ATOM_NONE ||
        !windowManagerAnswers(c, root, check) || textProperty(c, checkWindowOf(c, root, check), name) != "i3")
        return {};
    return textProperty(c, root, socket);
}

} // namespace

std::optional<WindowTiling> askWindowTiling(QWindow* window, QObject* context, TilingAnswered answered)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !context)
        return WindowTiling::NotTiled;
    const auto win = xcb_window_t(window->winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return WindowTiling::NotTiled;
    const QByteArray socketPath = runningI3Socket(c, screen->root);
    if (socketPath.isEmpty() || !heldByWindowManager(c, screen->root, win))
        return WindowTiling::NotTiled;
    i3ipc::ask(socketPath, i3ipc::kGetTree, {}, kTilingAnswerMs, context,
               [win, answered = std::move(answered)](const std::optional<QByteArray>& tree, const QString& error) {
                   if (!tree) {
                       answered(WindowTiling::Unknown, QStringLiteral("i3's layout tree: ") + error);
                       return;
                   }
                   QString why;
                   switch (i3ipc::placeInTree(*tree, qint64(win), &why)) {
                   case i3ipc::TreePlace::Floating:
                   case i3ipc::TreePlace::Absent: // let go of, or not taken on yet
                       answered(WindowTiling::NotTiled, QString());
                       return;
                   case i3ipc::TreePlace::Tiled:
                       answered(WindowTiling::Tiled, QString());
                       return;
                   case i3ipc::TreePlace::Unreadable:
                       answered(WindowTiling::Unknown, why);
                       return;
                   }
               });
    return std::nullopt;
}

bool summonToCurrentDesktop(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return false;
    const auto win = xcb_window_t(window->winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_intern_atom_cookie_t checkCookie = askAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_intern_atom_cookie_t currentCookie = askAtom(c, "_NET_CURRENT_DESKTOP");
    const xcb_intern_atom_cookie_t desktopCookie = askAtom(c, "_NET_WM_DESKTOP");
    const xcb_intern_atom_cookie_t activeCookie = askAtom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t check = atomFrom(c, checkCookie);
    const xcb_atom_t currentAtom = atomFrom(c, currentCookie);
    const xcb_atom_t desktopAtom = atomFrom(c, desktopCookie);
    const xcb_atom_t active = atomFrom(c, activeCookie);
    if (!screen || check == XCB_ATOM_NONE || currentAtom == XCB_ATOM_NONE || desktopAtom == XCB_ATOM_NONE ||
        active == XCB_ATOM_NONE || !windowManagerAnswers(c, screen->root, check))
        return false;
    // Not held (hidden, or shown and not taken on yet): its map is a new one, which window managers place on the
    // workspace shown (they drop the _NET_WM_DESKTOP of a window they let go of).
    if (!heldByWindowManager(c, screen->root, win))
        return false;
    // A window manager without workspaces names no current one.
    const std::optional<uint32_t> current = cardinal(c, screen->root, currentAtom);
    const std::optional<uint32_t> desktop = cardinal(c, win, desktopAtom);
    const bool elsewhere = current && desktop && *desktop != *current && *desktop != kEveryDesktop;
    const auto ask = [&](xcb_atom_t type, uint32_t first, uint32_t second) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = win;
        ev.type = type;
        ev.data.data32[0] = first;
        ev.data.data32[1] = second;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    };
    constexpr uint32_t kFromPager = 2;
    if (elsewhere)
        ask(desktopAtom, *current, kFromPager);
    ask(active, kFromPager, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

void flushDisplay()
{
    if (xcb_connection_t* c = x11Connection())
        xcb_flush(c);
}

} // namespace ktr::platform
