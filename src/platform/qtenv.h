#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace ktr::platform {

// Cleans the Qt environment before the application object exists. "QT_QPA_PLATFORM" is kept only when it
// names a platform the panel works on ("xcb", "offscreen" or "minimal", compared trimmed and without
// regard to case, also with ":options"); any other value is removed. When nothing is left and the
// session is Wayland with an X server at hand, "xcb" is chosen, so the panel runs through XWayland where
// the hotkey, docking and window positions work. "QT_QPA_PLATFORM_PLUGIN_PATH" and "QT_PLUGIN_PATH" are
// removed, so a foreign Qt installation can't inject its plugins.
void cleanQtEnvironment();

// Whether the application object about to be made would find the X display it needs, asked before it exists
// (Qt ends the process with an abort when its xcb platform can't open the display). args are the command line
// without the program name; call after cleanQtEnvironment.
struct DisplayCheck
{
    enum Outcome {
        Reachable,   // an X connection to the display opened, or the platform needs no display (offscreen, minimal)
        NotSet,      // no "-display" argument and DISPLAY empty or unset
        Unreachable, // the display named can't be opened
    };
    Outcome outcome = Reachable;
    QByteArray display; // the display named ("-display" argument, else DISPLAY)
    // The connection the question opened, to be let go once the application object has its own: an X server
    // that resets when its last client leaves (Xvfb does) would otherwise refuse Qt's connection meanwhile.
    std::shared_ptr<void> held;
};
// The platform is the one "-platform" names, else QT_QPA_PLATFORM, else Qt's default (xcb here).
DisplayCheck checkX11Display(const QStringList& args);

// The toolkit ends the process with exit() when its X connection breaks (the X server went away, as at the end of
// a session), right after a message in its own words. Destructors of statics run by exit() would race the worker
// threads that still use them (a crash, with its report, instead of an end). Once this is called, a message logged
// while the toolkit's X connection is broken (its error state, whatever the words) reaches the message handler
// installed before, followed by the line "[display] the connection to the X server broke (xcb error N): the panel
// ends"; then `last` runs and the process ends with code 1, no destructor run, as the run's own quit ends. Call once
// the application object and the log's handler are there; nothing is watched off X11.
void endAtDisplayLoss(void (*last)());

} // namespace ktr::platform
