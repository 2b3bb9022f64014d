#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace ktr::platform {

// What the file system says about one entry itself: a symbolic link is described as the link, never as
// its target.
struct EntryStat
{
    bool exists = false;
    bool isLink = false;
    bool isDir = false;
    bool isRegular = false; // a plain file, not a FIFO, device, socket or link
    uint owner = 0;
    uint mode = 0;           // the permission bits (07777)
    qint64 modifiedSecs = 0; // seconds since the epoch (UTC)
};

EntryStat entryStat(const QString& path);

// Which entry the file system holds, whatever path reaches it: its device and inode (st_dev, st_ino).
struct EntryIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

// True when the path (links followed) names a regular file: the only kind of entry that may be opened on
// the GUI thread, since opening a FIFO waits for a writer and a device may never answer.
bool isRegularFile(const QString& path);

// Pushes what was written to the file behind `fd` down to the disk. False (with the reason in English) when
// the system reports a failure, e.g. no space left for data it had only buffered.
// error: log text (English)
bool syncFileToDisk(int fd, QString* error = nullptr);

// A folder only its owner may enter: created with mode 0700 when missing; an existing one must be a real
// folder (not a link) owned by the current user, and is narrowed to 0700. False with the reason otherwise.
// error: log text (English)
bool ensurePrivateDir(const QString& path, QString* error = nullptr);

// Narrows an existing folder or file of ours to owner-only access (0700 or 0600); links are left alone.
void restrictToOwner(const QString& path);

// The folder for the per-user lock and sockets: $XDG_RUNTIME_DIR (or the private runtime folder Qt makes
// when the session has none). When neither is usable, a private folder of ours below the user's cache
// folder; never a name in a shared folder. Empty when no private folder can be had.
QString privateRuntimeDir();

// A folder made new by this call (mkdtemp) below parent, named prefix + six random characters, that only we
// may enter (mode 0700); it is checked after creation to be a real folder of ours with that mode. Empty with
// the reason when it can't be made.
// error: log text (English)
QString makeFreshPrivateDir(const QString& parent, const QString& prefix, QString* error = nullptr);

// Creates path as a new file with the permission bits `mode` and writes bytes to it, flushed to the disk.
// An existing entry of that name (a file, a link, anything) is never opened or followed: the creation
// fails. NotCreated when the file could not be created; Incomplete when the write or the flush failed (the
// new file is then removed).
enum class NewFileResult { Ok, NotCreated, Incomplete };
// error: log text (English)
NewFileResult writeNewFile(const QString& path, const QByteArray& bytes, uint mode, QString* error = nullptr);

// A call the start decides by (the data folder's lock, its write probe) that fails with EINTR (a signal came) or
// EAGAIN (the file system was busy for a moment) says nothing of the folder: it is tried again, this many times at
// most, before its answer stands.
inline constexpr int kTransientRetries = 3;
// Whether a call that failed with errno `error` on its try number `attempt` (0 the first) is tried again: a
// transient error within the bound. An EAGAIN's retry waits a moment first.
bool retryTransient(int error, int attempt);

// Whether a new file can be made and written in folder: a hidden file of a unique name is created, written
// with one byte and removed again. 0 when it can, else the system's error number (EROFS, EACCES, ENOSPC,
// ENOTDIR, ENOENT, ...); EPERM, with nothing made, for a folder this run may not write (writeAllowed). A transient
// failure is tried again (retryTransient).
int probeWritableFolder(const QString& folder);

} // namespace ktr::platform
