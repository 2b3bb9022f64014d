#pragma once

#include "ui/lang.h"

#include <QString>

#include <functional>

namespace datadir {

// The data folder: "data" beside the executable when "portable.ini" lies there, else the per-user
// application-data location. Computed once per process (after the application and organisation names
// are set), created with its parents, owner-only; a folder that can't be created is still returned. One that was
// there is left as it is until the start knows it may write it (instanceguard narrows it then).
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

// A run that started without the data folder's lock (on a folder nothing could be written to then) never writes
// that folder, whatever becomes of it later: once it can be written, another panel may hold it, and a write of
// this run would lay its stale state over that panel's, or be lost under it. The start calls this once, before
// any writer runs; every writer of the data folder asks mayWrite first. An empty dir ends it (for tests).
void keepUnwritten(const QString& dir);
// False for a path in (or of) the folder this run keeps unwritten; true for any other, and in a run that keeps
// none. Safe on any thread.
bool mayWrite(const QString& path);
// Whether this run writes its data folder at all (false once keepUnwritten named one).
bool mayWriteDataFolder();
// What the user is told of an action of theirs that this run refuses since it would write there: the Chinese
// source (for an out-parameter of that kind), translated now, or held to be shown later in the language of the
// moment.
inline constexpr char kKeptUnwrittenSource[] =
    "本次运行不会写入数据文件夹（启动时它无法写入），未做任何改动。请重新启动面板后再试。";
QString keptUnwrittenText();
LangText keptUnwrittenLater();

} // namespace datadir
