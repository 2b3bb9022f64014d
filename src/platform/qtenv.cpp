#include "platform/qtenv.h"

#include "platform/process.h"
#include "platform/xcbreply.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <atomic>

namespace ktr::platform {
namespace {

bool isKeptPlatform(const QByteArray& value)
{
    static const char* const kKept[] = {"xcb", "offscreen", "minimal"};
    for (const char* name : kKept) {
        const QByteArray n(name);
        if (value == n || value.startsWith(n + ':'))
            return true;
    }
    return false;
}

// The value of Qt's option name ("-name value" or "--name value"); null when the option is not given.
QByteArray optionValue(const QStringList& args, const QString& name)
{
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1Char('-') + name || arg == QLatin1String("--") + name)
            return args.at(i + 1).toLocal8Bit();
    }
    return {};
}

} // namespace

void cleanQtEnvironment()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM").trimmed().toLower();
    if (!platform.isEmpty() && !isKeptPlatform(platform))
        qunsetenv("QT_QPA_PLATFORM");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qgetenv("XDG_SESSION_TYPE").trimmed().toLower() == "wayland" &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH"))
        qunsetenv("QT_PLUGIN_PATH");
}

DisplayCheck checkX11Display(const QStringList& args)
{
    DisplayCheck check;
    QByteArray platform = optionValue(args, QStringLiteral("platform"));
    if (platform.isNull())
        platform = qgetenv("QT_QPA_PLATFORM");
    platform = platform.trimmed().toLower();
    // Only the xcb platform opens a display on its way up ("xcb:options" too); an empty name is Qt's default.
    if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("xcb:"))
        return check;
    check.display = optionValue(args, QStringLiteral("display"));
    if (check.display.isNull())
        check.display = qgetenv("DISPLAY");
    if (check.display.isEmpty()) {
        check.outcome = DisplayCheck::NotSet;
        return check;
    }
    // The connection is only a question: Qt opens its own.
    xcb_connection_t* c = xcb_connect(check.display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        check.outcome = DisplayCheck::Unreachable;
        xcb_disconnect(c);
    } else {
        check.held = std::shared_ptr<void>(c, [](void* held) { xcb_disconnect(static_cast<xcb_connection_t*>(held)); });
    }
    return check;
}

namespace {

QtMessageHandler s_handlerBefore = nullptr;
void (*s_lastAtDisplayLoss)() = nullptr;
// The toolkit's connection to the X server, watched from the moment endAtDisplayLoss is called until the application
// object goes (the toolkit frees it then).
std::atomic<xcb_connection_t*> s_display = nullptr;
// Set by the thread that ends the process.
std::atomic_flag s_ending = ATOMIC_FLAG_INIT;

void displayLossWatch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (s_handlerBefore)
        s_handlerBefore(type, context, message);
    // The toolkit ends the process with exit(1) once it finds its X connection broken, after a message in words of its
    // own (its event loop's, or Xlib's error handler's on another thread): a message logged while the connection is
    // broken, whatever it says, is that end on its way. A broken connection stays broken.
    xcb_connection_t* c = s_display.load();
    const int error = c ? xcb_connection_has_error(c) : 0;
    if (error == 0)
        return;
    if (s_ending.test_and_set()) {
        // Another thread is ending the process: this one must not go on into the toolkit's exit().
        s_ending.wait(true);
    }
    if (s_handlerBefore)
        s_handlerBefore(
            QtWarningMsg, QMessageLogContext(),
            QStringLiteral("[display] the connection to the X server broke (xcb error %1): the panel ends").arg(error));
    if (s_lastAtDisplayLoss)
        s_lastAtDisplayLoss();
    hardExit(1);
}

} // namespace

void endAtDisplayLoss(void (*last)())
{
    s_lastAtDisplayLoss = last;
    s_display = xcbreply::x11Connection();
    if (s_display.load())
        qAddPostRoutine([] { s_display = nullptr; });
    s_handlerBefore = qInstallMessageHandler(displayLossWatch);
}

} // namespace ktr::platform
