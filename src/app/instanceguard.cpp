#include "app/instanceguard.h"

#include "platform/instancelock.h"
#include "ui/lang.h"

#include <QDebug>
#include <QDir>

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
    case Failure::Unwritable:
        return Lang::tr("无法写入（只读或没有权限）");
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

} // namespace

namespace instanceguard {

StartGuard takeInstanceLocks(SingleInstanceLock& session, SingleInstanceLock& dataFolder)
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
    if (data == Result::Failed)
        qWarning().noquote() << "data folder lock unavailable:" << dataFolder.failureText();
    if (own == Result::Acquired || data == Result::Acquired)
        return StartGuard::Run;
    qWarning().noquote() << "no lock could be taken: not starting, so no two panels share the data folder";
    return StartGuard::NoLock;
}

void releaseInstanceLocks(SingleInstanceLock& session, SingleInstanceLock& dataFolder)
{
    dataFolder.release();
    session.release();
}

QString noLockMessage(const SingleInstanceLock& session, const SingleInstanceLock& dataFolder)
{
    return Lang::tr("无法确认没有其他青岚舟面板正在使用数据文件夹，面板未启动。\n\n单实例锁：%1\n原因：%2\n\n"
                    "数据文件夹锁：%3\n原因：%4\n\n请移除或修复上述位置后重新启动。")
        .arg(shownPath(session), failureReason(session), shownPath(dataFolder), failureReason(dataFolder));
}

QString dataFolderHeldMessage(const QString& dataDir)
{
    return Lang::tr(
               "数据文件夹正被另一个青岚舟面板或后台服务使用，且无法唤起它的窗口，本次启动已取消。\n\n数据文件夹：%1")
        .arg(QDir::toNativeSeparators(dataDir));
}

} // namespace instanceguard
