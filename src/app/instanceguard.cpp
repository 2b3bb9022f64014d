#include "app/instanceguard.h"

#include "platform/crashhandler.h"
#include "platform/fsentry.h"
#include "platform/instancelock.h"
#include "ui/datadir.h"
#include "ui/lang.h"
#include "ui/log.h"

#include <QDebug>
#include <QDir>

#include <cerrno>

using ktr::platform::SingleInstanceLock;

namespace {

// What is wrong at a lock's place, in the user's words (translated).
QString failureReason(const SingleInstanceLock& lock)
{
    using Failure = SingleInstanceLock::Failure;
    switch (lock.failure()) {
    case Failure::NoFolder:
        return Lang::tr("所在文件夹不存在或不可用");
    case Failure::Link:
        return Lang::tr("该位置是一个符号链接（程序不会跟随它）");
    case Failure::NotAFile:
        return Lang::tr("该位置是一个文件夹或特殊文件");
    case Failure::NotOurs:
        return Lang::tr("该位置的文件不属于当前用户，或另有其他名称");
    case Failure::NoSpace:
        return Lang::tr("磁盘已满（没有空间或文件节点）");
    case Failure::ReadOnly:
        return Lang::tr("文件系统为只读");
    case Failure::NoPermission:
        return Lang::tr("没有写入权限");
    case Failure::NoLocking:
        return Lang::tr("该文件系统不支持文件锁（例如未启用锁服务的网络文件系统）");
    case Failure::None:
    case Failure::Other:
        break;
    }
    return Lang::tr("无法打开");
}

QString shownPath(const SingleInstanceLock& lock)
{
    return lock.path().isEmpty() ? Lang::tr("（没有可用的运行时文件夹）") : QDir::toNativeSeparators(lock.path());
}

// Whether the data folder's lock failed because nothing at all can be made in the data folder: its file system
// is read-only or full, this user may not write there, or the folder doesn't exist and can't be made. The lock's
// own failure alone doesn't tell: a lock file of ours that may not be written lies in a folder that may.
bool dataFolderTakesNoFile(const SingleInstanceLock& dataFolder, int writeError)
{
    using Failure = SingleInstanceLock::Failure;
    const Failure f = dataFolder.failure();
    const bool lockSaysSo =
        f == Failure::ReadOnly || f == Failure::NoPermission || f == Failure::NoFolder || f == Failure::NoSpace;
    const bool folderSaysSo = writeError == EROFS || writeError == EACCES || writeError == EPERM ||
                              writeError == ENOENT || writeError == ENOTDIR || writeError == ENOSPC ||
                              writeError == EDQUOT;
    return lockSaysSo && folderSaysSo;
}

} // namespace

namespace instanceguard {

StartGuard takeInstanceLocks(SingleInstanceLock& session, SingleInstanceLock& dataFolder, int dataFolderWriteError)
{
    using Result = SingleInstanceLock::Result;
    const Result own = session.tryAcquire();
    if (own == Result::HeldElsewhere)
        return StartGuard::HandOver;
    if (own == Result::Failed)
        qWarning().noquote() << "single-instance lock unavailable:" << session.failureText();
    const Result data = dataFolder.tryAcquire();
    if (data == Result::HeldElsewhere) {
        qWarning().noquote() << "the data folder is held by another process:" << dataFolder.path();
        session.release();
        return StartGuard::DataFolderHeld;
    }
    if (data == Result::Acquired)
        return StartGuard::Run;
    qWarning().noquote() << "data folder lock unavailable:" << dataFolder.failureText();
    if (own == Result::Acquired && dataFolderTakesNoFile(dataFolder, dataFolderWriteError)) {
        qWarning().noquote() << "the data folder can't be written at all: running on the single-instance lock, and "
                                "this run never writes the data folder, so no other panel's edits can be lost";
        return StartGuard::RunUnsaved;
    }
    session.release();
    qWarning().noquote() << (own == Result::Acquired ? "the data folder's lock could not be taken:"
                                                     : "no lock could be taken:")
                         << "not starting, so no two panels share the data folder";
    return StartGuard::NoLock;
}

StartGuard decideDataFolder(SingleInstanceLock& session, SingleInstanceLock& dataFolder, const QString& dataDir,
                            int dataFolderWriteError)
{
    const StartGuard guard = takeInstanceLocks(session, dataFolder, dataFolderWriteError);
    if (guard == StartGuard::RunUnsaved) {
        datadir::keepUnwritten(dataDir);
        qWarning().noquote() << "this run keeps the data folder unwritten:" << dataDir;
    }
    // Only its owner may look in (a folder that was there may have been made wider); the gate leaves a kept one.
    ktr::platform::restrictToOwner(dataDir);
    ktr::platform::ensureCrashDir(dataDir);
    logging::settle();
    return guard;
}

void releaseInstanceLocks(SingleInstanceLock& session, SingleInstanceLock& dataFolder)
{
    dataFolder.release();
    session.release();
}

QString noLockMessage(const SingleInstanceLock& session, const SingleInstanceLock& dataFolder)
{
    if (session.failure() == SingleInstanceLock::Failure::None)
        return Lang::tr("无法确认没有其他青岚舟面板正在使用数据文件夹，面板未启动。\n\n数据文件夹锁：%1\n原因：%2\n\n"
                        "请移除或修复该位置后重新启动。")
            .arg(shownPath(dataFolder), failureReason(dataFolder));
    return Lang::tr("无法确认没有其他青岚舟面板正在使用数据文件夹，面板未启动。\n\n单实例锁：%1\n原因：%2\n\n"
                    "数据文件夹锁：%3\n原因：%4\n\n请移除或修复上述位置后重新启动。")
        .arg(shownPath(session), failureReason(session), shownPath(dataFolder), failureReason(dataFolder));
}

QString dataFolderHeldMessage(const QString& dataDir, const SingleInstanceLock& session)
{
    // With the session's lock unusable, the other panel's wake and agent sockets (beside it) are too: the
    // runtime folder, not the data folder, is why it could not be reached.
    if (session.failure() != SingleInstanceLock::Failure::None)
        return Lang::tr("无法唤起正在运行的青岚舟面板：运行时文件夹不可用，本次启动无法与它联系。本次启动已取消，"
                        "数据文件夹仍由正在运行的面板使用。\n\n单实例锁：%1\n原因：%2\n\n数据文件夹：%3")
            .arg(shownPath(session), failureReason(session), QDir::toNativeSeparators(dataDir));
    return Lang::tr(
               "数据文件夹正被另一个青岚舟面板或后台服务使用，且无法唤起它的窗口，本次启动已取消。\n\n数据文件夹：%1")
        .arg(QDir::toNativeSeparators(dataDir));
}

} // namespace instanceguard
