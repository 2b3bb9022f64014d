/*
 * Captures screenshots of the two account dialogs from fixed sample data. The device confirmation
 * dialog is shot for three pairs of device list and device limit, and the signed-out dialog for
 * four reasons, one of them in its pending state.
 */
#include "preview/previewgenerators.h"

#include "account/kickconfirmdialog.h"
#include "account/sessionkickeddialog.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QDir>
#include <QPixmap>

#include <memory>

namespace previewgenerators {

void previewKickDialogs(const QString& folder)
{
    // The folder is created first because the shots below go straight into it.
    writegate::makePath(folder);

    const AuthManager::KickDevice deviceA{QStringLiteral("studio-mac"), QStringLiteral("203.0.113.45"),
                                          QStringLiteral("2026-10-31 15:42:07")};
    const AuthManager::KickDevice deviceB{QStringLiteral("DESKTOP-7Q2M4KD"), QStringLiteral("192.168.1.23"),
                                          QStringLiteral("2026-10-30 09:12:44")};
    struct Confirm
    {
        const char* file;
        QList<AuthManager::KickDevice> devices;
        int maxDevices;
    };
    // The three cases are: one device with a limit of 1, two devices with the same limit, and two
    // devices with a limit of 0, which the file name marks as unlimited.
    const Confirm confirms[] = {
        {"/kick-confirm-1.png", {deviceA}, 1},
        {"/kick-confirm-2.png", {deviceA, deviceB}, 1},
        {"/kick-confirm-unlimited.png", {deviceA, deviceB}, 0},
    };
    for (const Confirm& c : confirms) {
        // Each dialog lives on the stack and is destroyed as soon as its shot has been taken.
        KickConfirmDialog dialog(c.devices, c.maxDevices);
        savePreviewShot(&dialog, folder + QLatin1String(c.file));
    }

    // The same reason text appears in two cases, once with app names listed and once in the
    // pending state.
    const QString elsewhere = QStringLiteral("账号已在其他设备登录（当前授权 1 台设备），本机已下线，"
                                             "如需多台电脑同时登录，可增加授权设备数");
    struct Kicked
    {
        const char* file;
        QString reason;
        QStringList apps;
        bool pending;
    };
    // The third case passes an empty reason, so that shot shows whatever the dialog draws when it
    // is given no reason.
    const Kicked kicked[] = {
        {"/kicked-elsewhere.png", elsewhere, {QStringLiteral("NoteFlow"), QStringLiteral("DemoApp")}, false},
        {"/kicked-admin.png", QStringLiteral("账号已被管理员强制下线，请重新登录"), {}, false},
        {"/kicked-expired.png", QString(), {}, false},
        {"/kicked-pending.png", elsewhere, {}, true},
    };
    for (const Kicked& k : kicked) {
        // Never shown, so it never closes itself: it is destroyed here.
        auto dialog = std::make_unique<SessionKickedDialog>(k.reason, k.apps);
        // setPending has to come before the grab, otherwise the shot would not show the pending
        // state.
        if (k.pending)
            dialog->setPending(true);
        savePreviewShot(dialog.get(), folder + QLatin1String(k.file));
    }

    qInfo().noquote() << "ui preview written to" << folder;
}

} // namespace previewgenerators
