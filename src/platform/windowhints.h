#pragma once

#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QWindow;

namespace ktr::platform {

// Window-manager hints of a top-level window through the EWMH _NET_WM_STATE list: a window manager that
// runs is asked through a client message (the way EWMH wants a mapped window changed); a window that is
// not mapped yet, or a display without a window manager, gets the property itself, which a window
// manager reads when it takes the window on. A window manager that does not support a state (not among its
// _NET_SUPPORTED: i3 and the keep-above) ignores the message, and never takes out an entry written before it mapped
// the window: turned off, the state leaves the property whether the window is mapped by then or not. A window
// manager counts as running only while the window the root's _NET_SUPPORTING_WM_CHECK names exists and names
// itself (one that ended uncleanly leaves the root's property behind). Without X11 (offscreen, plain Wayland)
// nothing exists to ask: the calls return false and change nothing.

// Keeps the window above ordinary windows (_NET_WM_STATE_ABOVE), or stops doing so. While a window is kept above,
// or is a dock (setDockType) or one the window manager still holds for a dock (manageAnewAfterDock), the windows
// opened over it that the window manager stacks (transient for it, directly or through another: its cards,
// dialogs and choosers) are kept above others too, from before they are mapped: a window manager that stacks by
// layer first (openbox) may otherwise map a modal card of it in the layer below, out of sight while it blocks
// the window.
bool setKeepAbove(QWindow* window, bool on);
// Keeps a window that asks to stay above others itself (Qt::WindowStaysOnTopHint: a notice, an update offer) above
// the window it was opened over, its owner, and above other windows whatever its owner does, as a window owned by
// another and kept topmost is on Windows. A window manager keeps a window above the one it is transient for, and
// fluxbox keeps it in that one's layer as well: transient for an owner that stops being kept above (unpinned, or no
// dock any more), the window falls with it among ordinary windows, and asking to keep the window above lifts the
// owner with it. So the window is transient for its owner only while the owner is held above others (kept above, a
// dock, or held for one), where the two share a layer and the window stays above its owner; otherwise it stands
// alone in the layer above, which is above its owner too, and is asked to be kept above again as it leaves its
// owner's layer. Standing alone, it stays out of the taskbar and the pager. For as long as the window lives; the
// owner is the window's transient parent when it is shown (the toolkit names its parent widget's window). Nothing
// (false) without X11 or when already asked.
bool keepOwnedWindowOnTop(QWindow* window);
// Hides the window's taskbar button (_NET_WM_STATE_SKIP_TASKBAR), or shows it again.
bool setSkipTaskbar(QWindow* window, bool skip);
// Marks the window as a dock (_NET_WM_WINDOW_TYPE_DOCK), which window managers place where it asks instead
// of keeping a part of it on screen (xfwm4 pulls any normal window at least ~30 px in), or gives it back the
// types it had. Turning a dock back into a normal window leaves some window managers (xfwm4) with what they
// gave the dock: on every workspace, off the pager, not movable. The window is given back its own
// _NET_WM_STATE sticky and skip-pager entries, and its Motif hints name every function, so moving works again.
bool setDockType(QWindow* window, bool dock);
// A window manager that took the window for a dock while it was mapped goes on treating it as one after its
// type was given back (openbox reads the type only when it starts managing a window: no move, no minimise, its
// dock layer). Withdraws such a window and, once the window manager has let go of it, maps it again where the
// program has it then, so the window manager takes it on anew as the window it is now (i3 floats it again).
// `whileWithdrawn` runs just before the new map: the window manager drops the _NET_WM_STATE of a window it lets
// go of, and entries set then are read with the window. It drops the desktop too: a window that was on every workspace
// is mapped again on every workspace (_NET_WM_DESKTOP and the sticky state set before the map). Nothing (false) for a
// window not made a dock while mapped since it last was taken on, one that is a dock now, or without X11; for one not
// mapped (hidden since) nothing but its Motif hints put back as they were before it docked, which its next map, a new
// one, reads.
bool manageAnewAfterDock(QWindow* window, std::function<void()> whileWithdrawn);
// Whether the withdraw and new map manageAnewAfterDock started for the window is still under way: until the window
// manager has taken the window on again where it was, floating again where i3 floated it.
bool takingOnAnew(const QWindow* window);
// What the new take-on of a withdrawn window looks at before it maps the window again: whether the window manager
// has let go of it, where the server has the window, and whether the toolkit has it there too.
struct WithdrawnWindowView
{
    std::function<bool()> letGo;
    std::function<QRect()> serverPlace;
    std::function<bool(const QRect&)> toolkitAgrees;
};
// Where a window withdrawn for a new take-on is mapped again; nothing yet. The place is read only once the window
// manager has let go: until then it may still be carrying out moves sent before the withdraw (a busy one does
// them late), and a place read a moment before it lets go is one of those moves, which a stale report can make
// the toolkit agree with. Read after, it is where the last of them left the window.
std::optional<QRect> placeOnceLetGo(const WithdrawnWindowView& view);
// The names of the atoms in the window's _NET_WM_WINDOW_TYPE property as the server holds it now.
QStringList windowTypes(QWindow* window);
// The names of the atoms in the window's _NET_WM_STATE property as the server holds it now.
QStringList windowStateHints(QWindow* window);

// Whether the window manager hid the window as a minimise (an iconify on the workspace it is on) rather than with a
// workspace that is not shown: fluxbox, openbox, metacity and marco iconify the windows of a workspace switched away,
// or of one a window was sent to, the same way (WM_STATE Iconic), which the toolkit reports as a minimise too. A
// minimised window is the one the window manager names hidden (_NET_WM_STATE_HIDDEN, EWMH's mark of a minimised
// window, never set for a workspace not shown). True where nothing tells the two apart: no window manager, one
// that does not support that state, or no X11.
bool minimisedByWindowManager(QWindow* window);
// Runs `changed` (queued, on the GUI thread) each time the window's _NET_WM_STATE changes, for as long as `context`
// lives: a window manager may name a window hidden a moment after it iconified it (openbox, metacity). Nothing to
// watch (false) without X11.
bool watchStateHints(QWindow* window, QObject* context, std::function<void()> changed);

// A tiling window manager forgets what it knew of a window the program withdraws (hides): i3 takes it on
// again as a new, tiled window when it is shown. rememberFloating notes, before the window is hidden, whether
// i3 keeps it floating (its I3_FLOATING_WINDOW mark); restoreFloating, once the window is shown again, asks i3
// through its IPC socket (the root's I3_SOCKET_PATH) to float it again, as soon as i3 has mapped it, without waiting
// for its answer (one that says it did not is logged). Both do nothing where no i3 runs or the window did not float;
// restoreFloating is false when there was nothing to do or no i3 socket to ask.
void rememberFloating(QWindow* window);
bool restoreFloating(QWindow* window);

// Whether the window manager tiles the window, which makes its size the window manager's rather than one the
// window chose: i3 puts nothing in _NET_WM_STATE for a tiled window, its layout tree (GET_TREE over its IPC socket,
// the root's I3_SOCKET_PATH) says of the window's node whether it floats. NotTiled where no i3 runs, and for a
// window i3 does not hold (hidden, not taken on yet). Unknown when i3 runs and did not answer within
// kTilingAnswerMs, or answered what can't be read: the size can't be taken for the window's own then.
enum class WindowTiling { NotTiled, Tiled, Unknown };
// The longest an answer is awaited. Nothing waits for it meanwhile (it is asked as the window's size changes): the
// bound is for an i3 that will not answer at all, far beyond what a busy or briefly stopped one takes.
constexpr int kTilingAnswerMs = 10000;
// The answer, with the reason beside Unknown in `error` (log text, English).
using TilingAnswered = std::function<void(WindowTiling tiling, const QString& error)>;
// Where the answer needs no question to i3 (no X11, no i3 runs, or i3 does not hold the window) it is returned at once,
// and `answered` never runs. Otherwise nothing is returned: the question goes to i3 over its socket without waiting for
// it, and `answered` runs from the event loop once i3 has answered (or with Unknown), never before this returns and
// never once `context` is gone. A question asked after it does not end it: the asker tells the answers apart.
std::optional<WindowTiling> askWindowTiling(QWindow* window, QObject* context, TilingAnswered answered);

// Brings the window to the workspace the user is on and gives it the focus, as a pager or a launcher does: the
// window manager is asked to move it to the current desktop (_NET_WM_DESKTOP, the root's _NET_CURRENT_DESKTOP), then
// to activate it (_NET_ACTIVE_WINDOW from a pager, which window managers honour past their focus-stealing prevention
// and which brings back a window iconified with its workspace). Mapping, raising or an application's activation
// show nothing of a window that lives on another workspace. A window on every workspace stays there. False, changing
// nothing, for a window the window manager does not hold (hidden, or shown and not taken on yet: window managers put
// a window they take on where the user is), without a window manager or without X11.
bool summonToCurrentDesktop(QWindow* window);

// Sends what the program has queued for the display server now, instead of when the event loop next
// waits: a frame just painted reaches the screen before work that follows it in the same turn of the loop.
// Nothing to do without X11.
void flushDisplay();

} // namespace ktr::platform
