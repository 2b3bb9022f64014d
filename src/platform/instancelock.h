#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

namespace ktr::platform {

// One process holds a named lock: a lock file locked with flock(2). The kernel drops the lock with the
// process, so the lock of a process that died is taken over at once. Nothing is synced to disk: a lock means
// nothing after a reboot, and the start must not wait for the disk. The lock file is only ever a regular file
// of this user with one name: a link (followed by nothing), a folder, another user's file or a file with a
// second name at its path is a failure, and is never written or removed.
class SingleInstanceLock
{
public:
    enum class Result { Acquired, HeldElsewhere, Failed };
    // Why the last tryAcquire failed.
    enum class Failure {
        None,
        NoFolder,     // no runtime folder, or the folder of the lock file is missing
        Link,         // a symbolic link (dangling or not) lies at the path
        NotAFile,     // a folder or another kind of entry lies there
        NotOurs,      // a file of another user, or one with more than one name
        NoSpace,      // the file system has no room (blocks or inodes) for the lock file
        ReadOnly,     // the file system is mounted read-only
        NoPermission, // the folder or the file may not be written by this user
        NoLocking,    // the file system can't hold a lock (a network file system without locking)
        Other,
    };
    // The open(2) and flock(2) a lock uses; tests replace them to fail as a full or read-only file system, or
    // one without locks, would.
    using OpenFn = std::function<int(const char* path, int flags, mode_t mode)>;
    using LockFn = std::function<int(int fd, int operation)>;

    // The lock named `name` in the user's private runtime folder (privateRuntimeDir: $XDG_RUNTIME_DIR or a
    // private folder of ours).
    explicit SingleInstanceLock(const QString& name);
    // The lock file `fileName` inside folder (a data folder guards itself so).
    SingleInstanceLock(const QString& folder, const QString& fileName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result tryAcquire();
    void release();
    bool isHeld() const;
    QString path() const { return m_path; }
    Failure failure() const { return m_failure; }
    // The last failure for the log (English), with the path; empty after a success.
    QString failureText() const { return m_failureText; }

    void setOpenFunction(OpenFn open);
    void setLockFunction(LockFn lock);

    // The lock file for a name: the runtime folder + "/" + name + ".lock".
    static QString lockPath(const QString& name);

private:
    Result fail(Failure failure, const QString& why);

    QString m_path;
    int m_fd = -1;
    Failure m_failure = Failure::None;
    QString m_failureText;
    OpenFn m_open;
    LockFn m_lock;
};

} // namespace ktr::platform
