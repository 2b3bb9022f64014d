#pragma once

// The ways a user calls a hidden, docked or left-behind panel back, for the X11 tests of the summon and the tray.

#include "dockdragx11.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/traycontroller.h"
#include "panelprocess.h"
#include "x11tools.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QSystemTrayIcon>
#include <QTest>

namespace ktr::test {

// The user calls the panel back the row's way: "tray icon" (a click on it, the pointer moved there as a hand moves
// it), "hotkey" (Ctrl+Alt+G, the default), or anything else for the program started again (as from a menu: it finds
// this panel running, wakes it and ends). Fails the test where the way itself can't be taken.
inline void summonAs(const QString& way, MainWindow* w)
{
    if (way == QLatin1String("tray icon")) {
        const QRect icon = w->tray()->icon()->geometry();
        QVERIFY2(icon.isValid(), "the tray icon has no place on the screen");
        QVERIFY(pointerTo(icon.center()));
        QVERIFY(xdotool({"click", "1"}));
    } else if (way == QLatin1String("hotkey")) {
        QVERIFY(xdotool({"key", "ctrl+alt+g"}));
    } else {
        QDir(panelDataDir() + QStringLiteral("/logs")).removeRecursively();
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(KTR_PANEL_EXE), {});
        QVERIFY(second.waitForStarted(10000));
        // This panel answers the wake from its event loop, which keeps turning while the start runs. The time is a
        // bound, not a wait: a start on a busy machine can take many seconds.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(panelLogText().contains("second instance detected, wake existing window and exit"),
                 qPrintable(panelLogText()));
    }
}

} // namespace ktr::test
