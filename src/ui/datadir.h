#pragma once

#include <QString>

#include <functional>

namespace datadir {

// The data folder: "data" beside the executable when "portable.ini" lies there, else the per-user
// application-data location. Computed once per process (after the application and organisation names
// are set), created with its parents; a folder that can't be created is still returned.
QString appDataDir();

// Whether a file can be made in folder: 0 when it can, else the system's error number
// (ktr::platform::probeWritableFolder; tests hand in one that fails as a read-only or full file system would).
using FolderProbe = std::function<int(const QString& folder)>;

// Whether the data folder can be written: 0 when a file can be made in it, else the system's error number. A
// folder that doesn't exist answers for the nearest folder above it that does, which is why it couldn't be
// made (EROFS on a read-only file system); ENOENT only when it could have been. A failure is logged once, with
// the folder and the reason.
int dataDirWriteError(const QString& dir, const FolderProbe& probe = {});
// What the user is told at start when the data folder can't be written (translated now): the folder, the
// reason for errorNumber, and that changes won't be saved.
QString dataDirWriteProblemText(const QString& dir, int errorNumber);

} // namespace datadir
