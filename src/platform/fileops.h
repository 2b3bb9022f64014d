#pragma once

#include <QString>
#include <QtGlobal>

namespace ktr::platform {

// The program's one judgement of where this run may write (its write gate, which knows the folder a run keeps
// unwritten), asked by each writer of this layer before it makes, changes or removes an entry. None set: every
// path may be written.
using WriteCheck = bool (*)(const QString& path);
void setWriteCheck(WriteCheck check);
// Whether path may be made, changed or removed in this run. Safe on any thread.
bool writeAllowed(const QString& path);
// The reason a writer gives for a path writeAllowed refused (log text, English).
QString writeRefusedText(const QString& path);

// Renames a file or folder, refusing to replace anything at the target (renameat2 with RENAME_NOREPLACE).
// targetExists (when given) is set when the refusal was because the target exists.
// error: log text (English)
bool renameNoReplace(const QString& from, const QString& to, QString* error, bool* targetExists = nullptr);

// Flushes a file (or a folder's entries) to the disk.
bool syncPath(const QString& path);

// Copies the regular file src to dst (dst is replaced when it exists), keeping the modification time.
// Links and anything but a regular file at src are refused.
// error: log text (English)
bool copyFileKeepTime(const QString& src, const QString& dst, QString* error);

// An advisory lock on a file (flock): exclusive between processes and between two FileLock objects of one
// process. Released by unlock(), the destructor, or the end of the process.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when missing. A lock file that is a link, or not a regular file of the current user,
    // is refused (never followed, never created where a link points): Refused; Busy when another holder has it.
    enum class Result { Locked, Busy, Refused };
    Result tryLockOwn(const QString& path);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ktr::platform
