#pragma once

// A tray host for the X11 tests of the tray icon: trayer where the window manager brings no tray of its own, and
// whether the toolkit's icon has been taken in.

#include "platform/x11inspect.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <algorithm>

namespace ktr::test {

// Something owns the screen's tray selection.
inline bool trayHostRuns()
{
    return ktr::platform::x11inspect::Connection::application().selectionOwner("_NET_SYSTEM_TRAY_S0") != 0;
}

// The toolkit's tray icon window is embedded and shown.
inline bool trayIconEmbedded()
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(), [](QWindow* window) {
        return window->objectName() == QLatin1String("QSystemTrayIconSysWindow") && window->isExposed();
    });
}

// Icewm and fluxbox bring a tray of their own (which a busy machine shows late); the others get trayer.
inline bool bringsItsOwnTray(const QString& wm)
{
    return wm == QLatin1String("icewm") || wm == QLatin1String("fluxbox");
}

// trayer at the bottom edge while the test wants it.
class Trayer
{
public:
    ~Trayer() { stop(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
        return m_process.waitForStarted(5000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

} // namespace ktr::test
