/*
 * Builds a settings record with its fields moved away from their defaults, in two steps.
 * everySettingChanged sets the window, theme, bar and update fields, then hands the same record to
 * changeTheRest for the remaining look, button, lock, recorder, protection and backup fields.
 * changeTheRest is declared ahead so the first function can call it before its body appears. A
 * test that writes or copies only certain keys starts from this record and compares afterwards.
 */
#pragma once

#include "ui/appsettings.h"

namespace ktr::test {

// A record with every field off its default (the lock, protection, epoch and backup time among them): what a test
// of "exactly these keys" starts from, so a key touched by mistake shows.
inline void changeTheRest(AppSettings& s);

inline AppSettings everySettingChanged()
{
    AppSettings s;
    s.startPinned = true;
    s.rememberGeometry = false;
    s.closeToTray = false;
    s.minimizeToTray = false;
    s.autoStart = false;
    s.iconSize = 70;
    s.iconSizePortrait = 55;
    s.showItemNames = false;
    s.cornerRadius = 3;
    s.opacity = 60;
    s.darkTheme = true;
    s.language = 1;
    s.horizontalGroups = true;
    s.singleClickOpen = false;
    s.edgeSnap = false;
    s.snapRevealPx = 9;
    // Chosen from the default itself, so it differs whatever that default is: a default of 4 gives
    // 2, and any other default gives 4.
    s.revealMethod = s.revealMethod == 4 ? 2 : 4;
    s.summonHotkey = QStringLiteral("Ctrl+Shift+K");
    s.autoClassify = true;
    s.updateChannel = 1;
    s.skippedVersion = QStringLiteral("9.9");
    s.titleBarColor = 2;
    s.titleBarCustomRgb = 0x112233;
    s.titleBarOpacity = 40;
    s.bottomBarColor = 3;
    s.bottomBarCustomRgb = 0x223344;
    s.bottomBarOpacity = 41;
    s.midColor = 4;
    s.midCustomRgb = 0x334455;
    s.midOpacity = 42;
    // Runs last, on the same record, so both halves land in the one value returned.
    changeTheRest(s);
    return s;
}

// The second half of everySettingChanged: the look from the click-through switch on, the lock, the recorder, the
// protection and the backups.
inline void changeTheRest(AppSettings& s)
{
    s.clickThroughAtZero = true;
    s.customTitle = QStringLiteral("我的面板");
    s.customLogoPath = QStringLiteral("/x/logo.png");
    s.appIconPath = QStringLiteral("/x/app.png");
    s.bgImagePath = QStringLiteral("/x/bg.png");
    s.bgImageOpacity = 43;
    s.bgImagePortrait = QStringLiteral("/x/bgp.png");
    s.bgImageOpacityPortrait = 44;
    s.borderColor = 5;
    s.borderCustomRgb = 0x445566;
    s.borderOpacity = 45;
    s.showTitle = false;
    s.showLogo = false;
    s.textColor = 6;
    s.textCustomRgb = 0x556677;
    s.textOpacity = 46;
    s.fontFamily = QStringLiteral("DejaVu Sans");
    s.dividerColor = 1;
    s.dividerCustomRgb = 0x667788;
    s.dividerWidth = 3;
    s.dividerOpacity = 47;
    s.hoverMode = 0;
    s.hoverColor = 2;
    s.hoverCustomRgb = 0x778899;
    s.hoverOpacity = 48;
    // Hides every button slot at once, whatever the array's length.
    s.btnVisible.fill(false);
    // Only slot 3 of each icon list gets a path, so a key written for one slot but not the others
    // shows in a comparison.
    s.btnIcons[3] = QStringLiteral("/x/i.png");
    s.btnIconsHover[3] = QStringLiteral("/x/h.png");
    s.btnIconsActive[3] = QStringLiteral("/x/a.png");
    s.btnIconsNight[3] = QStringLiteral("/x/n.png");
    s.showNewGroupBtn = false;
    s.btnLayoutTitle = {1, 0};
    // A full reordering of the bottom bar's buttons, so an order kept by mistake differs from the
    // default.
    s.btnLayoutBottom = {5, 6, 7, 8, 9, 10, 2, 3, 4};
    s.uiLocked = true;
    s.lockBgPath = QStringLiteral("/x/lock.png");
    s.monitorDir = QStringLiteral("/x/rec");
    s.monitorMaxMB = 200;
    s.monitorIdleSec = 60;
    s.monitorTrigger = 2;
    s.monitorFormat = 0;
    s.monitorFps = 30;
    s.progUnlockEpoch = 77;
    s.protectPasswordHash = QStringLiteral("pbkdf2$1$aa$bb");
    s.obfuscateMap = {{QStringLiteral("/a"), QStringLiteral("/b")}};
    s.obfuscateEnabled = true;
    s.backupAuto = false;
    s.backupIntervalDays = 7;
    s.backupRetain = 30;
    s.backupDir = QStringLiteral("/x/bak");
    s.backupLastAt = QStringLiteral("2026-01-01T10:00:00");
}

} // namespace ktr::test
