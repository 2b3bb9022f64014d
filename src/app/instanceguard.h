#pragma once

#include <QString>

namespace ktr::platform {
class SingleInstanceLock;
}

// What a start may do, decided by two locks: the session's single-instance lock (in the private runtime
// folder, where a second start finds the first to wake it) and the lock file inside the data folder, which
// guards the folder itself, so a start that can't take the first lock (a link, a folder or a full file system
// at its place) still never opens a data folder another panel or agent holds.
enum class StartGuard {
    Run,            // this process holds the data folder: at least one lock taken, none held elsewhere
    HandOver,       // another process of this user holds the session's lock: hand over to it
    DataFolderHeld, // the session's lock is ours or failed, but another process holds the data folder
    NoLock,         // neither lock could be had: nothing shows that the data folder is free
};

// The name of the lock file in the data folder (hidden, so no snapshot or export ever holds it).
inline constexpr char kDataFolderLockName[] = ".kestrune-panel.lock";

namespace instanceguard {

// Takes the session's lock, then the data folder's; logs each lock that failed with its path and reason.
// Any outcome but Run leaves neither lock held.
StartGuard takeInstanceLocks(ktr::platform::SingleInstanceLock& session, ktr::platform::SingleInstanceLock& dataFolder);
void releaseInstanceLocks(ktr::platform::SingleInstanceLock& session, ktr::platform::SingleInstanceLock& dataFolder);

// The text the user is shown (translated now) when the start ends for NoLock: what is wrong at each lock's
// path; and for DataFolderHeld when no hand-over succeeded: which data folder another panel holds.
QString noLockMessage(const ktr::platform::SingleInstanceLock& session,
                      const ktr::platform::SingleInstanceLock& dataFolder);
QString dataFolderHeldMessage(const QString& dataDir);

} // namespace instanceguard
