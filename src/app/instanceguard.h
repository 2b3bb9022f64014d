#pragma once

#include <QString>

namespace ktr::platform {
class SingleInstanceLock;
}

// What a start may do, decided by two locks: the session's single-instance lock (in the private runtime
// folder, where a second start finds the first to wake it) and the lock file inside the data folder, which
// guards the folder itself. Only the second is shared by starts of different runtime folders (another session,
// a start without XDG_RUNTIME_DIR), so no start runs without it: a start that can't take it doesn't run,
// whatever the first lock says. The one exception is a data folder nothing can be written to at all (a
// read-only file system, one that doesn't exist and can't be made, a full disk): it runs on the session's lock
// alone, is told that nothing is saved, and never writes that folder in this run, whatever becomes of it later
// (datadir::keepUnwritten), so it can't lose another panel's edits once the folder can be written again.
enum class StartGuard {
    Run,            // this process holds the data folder's lock, none held elsewhere
    RunUnsaved,     // this process holds the session's lock alone: the data folder took no file at start
    HandOver,       // another process of this user holds the session's lock: hand over to it
    DataFolderHeld, // the session's lock is ours or failed, but another process holds the data folder
    NoLock,         // the data folder's lock could not be had: nothing shows that the data folder is free
};

// The name of the lock file in the data folder (hidden, so no snapshot or export ever holds it).
inline constexpr char kDataFolderLockName[] = ".kestrune-panel.lock";

namespace instanceguard {

// Takes the session's lock, then the data folder's; logs each lock that failed with its path and reason.
// dataFolderWriteError is why no file can be made in the data folder (datadir::dataDirWriteError), 0 when one
// can. Any outcome but Run leaves neither lock held.
StartGuard takeInstanceLocks(ktr::platform::SingleInstanceLock& session, ktr::platform::SingleInstanceLock& dataFolder,
                             int dataFolderWriteError);
// The start's decision on the data folder, which everything after it follows: takes the locks as takeInstanceLocks
// does; for RunUnsaved keeps the folder unwritten from now on (datadir::keepUnwritten); then narrows the folder to
// its owner, points the crash records at it (both only where it may be written), and ends the log's hold
// (logging::settle), so the lines held until now land in the folder only when this run may write it.
StartGuard decideDataFolder(ktr::platform::SingleInstanceLock& session, ktr::platform::SingleInstanceLock& dataFolder,
                            const QString& dataDir, int dataFolderWriteError);
void releaseInstanceLocks(ktr::platform::SingleInstanceLock& session, ktr::platform::SingleInstanceLock& dataFolder);

// The text the user is shown (translated now) when the start ends for NoLock: what is wrong at the data
// folder lock's path (and at the session lock's, when it failed too); and for DataFolderHeld when no hand-over
// succeeded: which data folder another panel holds and, when the session's lock failed, that the runtime
// folder (its path and what is wrong there) is why the other panel could not be reached.
QString noLockMessage(const ktr::platform::SingleInstanceLock& session,
                      const ktr::platform::SingleInstanceLock& dataFolder);
QString dataFolderHeldMessage(const QString& dataDir, const ktr::platform::SingleInstanceLock& session);

} // namespace instanceguard
