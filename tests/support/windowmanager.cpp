#include "windowmanager.h"

#include "platform/i3ipc.h"
#include "platform/x11inspect.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <csignal>

#include <sys/prctl.h>

namespace ktr::test {

namespace {

using ktr::platform::x11inspect::Connection;

// Whether the window manager lists window among the clients it manages (EWMH _NET_CLIENT_LIST).
bool managed(quint32 window)
{
    const Connection c = Connection::application();
    return c.root() && c.values(c.root(), "_NET_CLIENT_LIST", "WINDOW").contains(window);
}

// The window a window's _NET_SUPPORTING_WM_CHECK names, or none (no such property, or no such window).
quint32 checkWindowOf(const Connection& c, quint32 window)
{
    return c.values(window, "_NET_SUPPORTING_WM_CHECK", "WINDOW").value(0);
}

// A test killed at its time limit takes what it started with it: a window manager left running would manage
// the windows of the next test on the shared display.
void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

bool windowManagerRuns()
{
    const Connection c = Connection::application();
    if (!c.isValid())
        return false;
    if (c.selectionOwner("WM_S0"))
        return true;
    // A window manager that left keeps its check property on the root, but its check window is gone.
    if (!c.root() || !c.atom("_NET_SUPPORTING_WM_CHECK"))
        return false;
    const quint32 named = checkWindowOf(c, c.root());
    return named && checkWindowOf(c, named) == named;
}

WindowManager::WindowManager(const QString& program, Tiling tiling) : m_name(program), m_tiling(tiling)
{
    QStringList args;
    if (program == QLatin1String("openbox"))
        args << QStringLiteral("--sm-disable");
    if (program == QLatin1String("fluxbox")) {
        // Fluxbox sets its style's wallpaper through fbsetbg, which on a bare display fails with a message
        // window of its own that stays on the display and outlives the test: a stand-in that does nothing
        // comes first on its PATH.
        const QString dir = freshDir(QStringLiteral("fluxbox-bin"));
        const QString fake = dir + QStringLiteral("/fbsetbg");
        writeFile(fake, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), dir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        m_process.setProcessEnvironment(env);
    }
    if (program == QLatin1String("xfwm4")) {
        // No compositor (Xvfb has no GL to spare), no session manager to register with.
        args << QStringLiteral("--compositor=off") << QStringLiteral("--sm-client-disable");
        if (!startSettingsService())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
    }
    if (program == QLatin1String("metacity") || program == QLatin1String("marco")) {
        // The GNOME and MATE window managers read their settings through GSettings: an in-memory store gives
        // them their defaults and nothing of the desktop's, and without a bus they ask no session for anything.
        args << QStringLiteral("--sm-disable") << QStringLiteral("--no-composite");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
    }
    if (program == QLatin1String("i3")) {
        // A configuration of the test's own, where every window floats unless the test asks for tiling (a tiling
        // window manager tiles the panel otherwise), with no bar and no IPC socket left behind in the user's
        // runtime folder.
        const QString dir = freshDir(QStringLiteral("i3-config"));
        const QString config = dir + QStringLiteral("/config");
        // Alt and a drag move a floating window, as in the configuration i3's wizard writes.
        QByteArray text = "# i3 config file (v4)\n"
                          "font pango:monospace 8\n"
                          "focus_follows_mouse no\n"
                          "floating_modifier Mod1\n";
        if (tiling == Tiling::FloatEveryWindow)
            text += "for_window [class=\".*\"] floating enable\n";
        writeFile(config, text);
        args << QStringLiteral("-c") << config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        m_process.setProcessEnvironment(env);
    }
    if (program == QLatin1String("fluxbox") || program == QLatin1String("marco") || program == QLatin1String("i3")) {
        // They talk a lot (marco of every theme it looks for and can't find, i3 of its start), and anything they start
        // that outlives them must not hold the test's output open, or ctest waits for it after the test has ended.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    endWithTheTest(m_process);
    m_process.start(program, args);
}

bool WindowManager::startSettingsService()
{
    const QString xfconfd = QStandardPaths::findExecutable(QStringLiteral("xfconfd"),
                                                           {QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf"),
                                                            QStringLiteral("/usr/lib/aarch64-linux-gnu/xfce4/xfconf"),
                                                            QStringLiteral("/usr/libexec/xfce4/xfconf"),
                                                            QStringLiteral("/usr/lib/xfce4/xfconf")});
    if (xfconfd.isEmpty())
        return false;
    endWithTheTest(m_bus);
    m_busAddress = startPrivateBus(m_bus);
    if (m_busAddress.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    m_settings.setProcessEnvironment(env);
    m_settings.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTheTest(m_settings);
    m_settings.start(xfconfd, {});
    if (!m_settings.waitForStarted(5000))
        return false;
    // xfwm4 asks for its settings at once and gives up when nobody answers: it starts once xfconfd owns its name.
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("ktr-wm-settings"));
    const bool owned = QTest::qWaitFor(
        [&bus] { return bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.xfce.Xfconf")); },
        10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("ktr-wm-settings"));
    return owned;
}

WindowManager::~WindowManager()
{
    if (m_process.state() != QProcess::NotRunning) {
        setStopped(false); // a stopped process would hold the end back
        stop(m_process);
        // The next window manager, or a test that wants none, starts only once this one let go of the screen.
        (void)QTest::qWaitFor([] { return !windowManagerRuns(); }, 5000);
    }
    stop(m_settings);
    stop(m_bus);
}

bool WindowManager::setStopped(bool stopped)
{
    const qint64 pid = m_process.processId();
    return pid > 0 && ::kill(pid_t(pid), stopped ? SIGSTOP : SIGCONT) == 0;
}

bool WindowManager::ready()
{
    // Bounds, not waits: a window manager beside a loaded build can take many seconds to take the screen.
    if (!m_process.waitForStarted(30000) || !QTest::qWaitFor(windowManagerRuns, 60000))
        return false;
    // A map request that arrives while it still starts up can be dropped (openbox does): the probe asks
    // again until one is honoured.
    QWidget probe;
    probe.setGeometry(0, 0, 8, 8);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        probe.show();
        const auto id = quint32(probe.winId());
        if (QTest::qWaitFor([id] { return managed(id); }, 1000))
            return true;
        probe.hide();
    }
    return false;
}

bool windowManagerCaughtUp()
{
    QWidget probe;
    probe.setFixedSize(8, 8);
    probe.move(0, 0);
    probe.show();
    const auto id = quint32(probe.winId());
    return QTest::qWaitFor([id] { return managed(id); }, 30000);
}

WindowManagerSwitch startWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name, QString* why,
                                       WindowManager::Tiling tiling)
{
    // The same window manager placing windows another way (i3 floating every window or tiling) is started anew.
    if (wm && wm->name() == name && (name != QLatin1String("i3") || wm->tiling() == tiling))
        return WindowManagerSwitch::Ready;
    wm.reset();
    if (QStandardPaths::findExecutable(name).isEmpty()) {
        *why = name + QStringLiteral(" is not installed (scripts/deps.sh installs it)");
        return WindowManagerSwitch::NotInstalled;
    }
    if (windowManagerRuns()) {
        *why = QStringLiteral("another window manager still runs on this display");
        return WindowManagerSwitch::NotStarted;
    }
    wm = std::make_unique<WindowManager>(name, tiling);
    if (!wm->ready()) {
        *why = name + QStringLiteral(" could not be started");
        return WindowManagerSwitch::NotStarted;
    }
    return WindowManagerSwitch::Ready;
}

bool switchWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name, QString* why)
{
    return startWindowManager(wm, name, why) == WindowManagerSwitch::Ready;
}

bool useWindowManager(std::unique_ptr<WindowManager>& wm, const QString& name, WindowManager::Tiling tiling)
{
    QString why;
    switch (startWindowManager(wm, name, &why, tiling)) {
    case WindowManagerSwitch::Ready:
        return wm != nullptr;
    case WindowManagerSwitch::NotInstalled:
        QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
        return false;
    case WindowManagerSwitch::NotStarted:
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
        return false;
    }
    return false;
}

namespace {

// i3-msg with `args`, talking to the i3 of the test's display (the socket its root names), not one an I3SOCK of the
// environment names; its output in `output` when asked for. False when it did not end well within 10 s.
bool runI3Msg(const QStringList& args, QByteArray* output = nullptr)
{
    QProcess i3msg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("I3SOCK"));
    i3msg.setProcessEnvironment(env);
    i3msg.start(QStringLiteral("i3-msg"), args);
    if (!i3msg.waitForFinished(10000) || i3msg.exitStatus() != QProcess::NormalExit || i3msg.exitCode() != 0)
        return false;
    if (output)
        *output = i3msg.readAllStandardOutput();
    return true;
}

} // namespace

bool i3Floating(quint32 window)
{
    // Asked of i3 itself, not read from its I3_FLOATING_WINDOW mark: i3 leaves the mark on a window it lets go of,
    // and the window still has it when i3 takes it on anew tiled.
    QByteArray answer;
    if (!runI3Msg({QStringLiteral("-t"), QStringLiteral("get_tree")}, &answer))
        return false;
    // Read as the program reads it.
    return ktr::platform::i3ipc::placeInTree(answer, qint64(window), nullptr) ==
           ktr::platform::i3ipc::TreePlace::Floating;
}

bool WindowManager::floatLikeTheUser(quint32 window)
{
    if (m_name != QLatin1String("i3"))
        return true;
    if (!runI3Msg({QStringLiteral("[id=%1]").arg(window), QStringLiteral("floating enable")}))
        return false;
    return QTest::qWaitFor([window] { return i3Floating(window); }, 10000);
}

bool WindowManager::i3Command(quint32 window, const QString& command)
{
    return m_name == QLatin1String("i3") && runI3Msg({QStringLiteral("[id=%1]").arg(window), command});
}

bool WindowManager::showWorkspace(quint32 index)
{
    const Connection c = Connection::application();
    const auto current = [&c] { return c.values(c.root(), "_NET_CURRENT_DESKTOP", "CARDINAL").value(0, 0xFFFFFFFF); };
    if (m_name == QLatin1String("i3")) {
        if (!runI3Msg({QStringLiteral("workspace"), QStringLiteral("number"), QString::number(index + 1)}))
            return false;
    } else {
        if (c.values(c.root(), "_NET_NUMBER_OF_DESKTOPS", "CARDINAL").value(0) < 2) {
            c.sendToRoot(c.root(), "_NET_NUMBER_OF_DESKTOPS", {2, 0, 0, 0, 0});
            if (!QTest::qWaitFor([&c] { return c.values(c.root(), "_NET_NUMBER_OF_DESKTOPS").value(0) >= 2; }, 15000))
                return false;
        }
        c.sendToRoot(c.root(), "_NET_CURRENT_DESKTOP", {index, 0, 0, 0, 0});
    }
    return QTest::qWaitFor([&] { return current() == index; }, 15000);
}

} // namespace ktr::test
