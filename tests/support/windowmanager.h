#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace ktr::test {

// True while a window manager manages screen 0 of the test's display: it holds the ICCCM WM_S0 selection, or
// (fluxbox takes no selection) the root names a live EWMH check window that names itself.
bool windowManagerRuns();

// A window manager started on the test's display for the life of the object, stopped (and waited for) when
// it goes. metacity and marco read GSettings' defaults from memory, i3 a configuration of the test's own with no
// bar, where every window floats unless the test asks for i3's own tiling. xfwm4 reads its settings from xfconfd over
// D-Bus and gives up without it: it gets a bus of the test's own with an xfconfd on it, both stopped with it, so it
// reads its defaults and nothing of the desktop.
class WindowManager
{
public:
    // How i3 places the windows it takes on: each one floating (a tiled panel would fill half the screen), or
    // tiled, as i3 comes (a window floats only when the user or its fixed size makes it). Others ignore it.
    enum class Tiling { FloatEveryWindow, Default };

    explicit WindowManager(const QString& program, Tiling tiling = Tiling::FloatEveryWindow);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    QString name() const { return m_name; }
    Tiling tiling() const { return m_tiling; }

    // True once it really manages windows: a window manager takes the selection early in its start-up and
    // goes on setting up for a while after it (seconds on a busy machine), and a window mapped meanwhile may
    // never be shown. A probe window it has listed among its clients shows it is past that.
    bool ready();

    // Stops the window manager where it stands (SIGSTOP), as a machine too busy to run it for a while does, or
    // lets it go on (SIGCONT). Meanwhile what is sent to it waits in the server, in order.
    bool setStopped(bool stopped);

    // Under i3, makes the window float as the user does (i3-msg's "floating enable"; Alt and a drag move it then)
    // and waits until i3 has; true at once under another window manager. False when i3 did not.
    bool floatLikeTheUser(quint32 window);

    // Shows the workspace of that index (counted from 0, as _NET_CURRENT_DESKTOP counts) as a pager or the user's
    // key does, and waits until the root names it current: under i3 it goes there by number (i3 makes it then), under
    // the others it asks for at least two desktops first. False when the window manager did not show it.
    bool showWorkspace(quint32 index);

    // Under i3, runs an i3 command on the window as the user's keys do (i3-msg "[id=…] floating disable", "resize set
    // 800 px 600 px"); false when it did not run, or under another window manager.
    bool i3Command(quint32 window, const QString& command);

private:
    bool startSettingsService();

    QString m_name;
    Tiling m_tiling;
    QProcess m_bus;
    QProcess m_settings;
    QString m_busAddress;
    QProcess m_process;
};

// Waits until the window manager has dealt with everything sent to it so far: it takes on a probe window mapped
// now only after the requests before it. A fixed size keeps the probe floating under i3, where it would
// otherwise take half of the screen from a tiled window. False when it did not within 30 s.
bool windowManagerCaughtUp();

// How switchWindowManager went: a test skips a window manager that is not installed, and may fail for one that
// is and did not start.
enum class WindowManagerSwitch { Ready, NotInstalled, NotStarted };

// Makes `wm` the window manager named `name`, placing windows as `tiling` says, stopping the one it held unless
// that is the one asked for, placing windows so. Anything but Ready, with the reason in `why` (English, for a skip or a
// failure message), when it is not installed, or did not start, or another still manages the display once it is
// stopped.
WindowManagerSwitch startWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name, QString* why,
                                       WindowManager::Tiling tiling = WindowManager::Tiling::FloatEveryWindow);

// The same, for a test that skips both: false when not Ready.
bool switchWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name, QString* why);

// The same, for the row that runs now: skipped when the window manager is not installed, failed when it did not
// start; true when the row may go on.
bool useWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name,
                      WindowManager::Tiling tiling = WindowManager::Tiling::FloatEveryWindow);

// Whether i3 keeps the window floating, as its layout tree says (i3-msg -t get_tree); false for a window it does not
// manage now.
bool i3Floating(quint32 window);

} // namespace ktr::test
