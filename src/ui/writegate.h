#pragma once

#include <QFile>
#include <QString>

class QImage;

// The one gate every write of the program passes: each file made, written, copied or renamed, each entry removed and
// each folder made goes through the helpers below (or through the platform layer's writers, which ask the same
// judgement), never through Qt's or the system's calls directly.
//
// A run that started without its data folder's lock (the folder took no file then) keeps that folder unwritten for
// the whole run, whatever becomes of it: once it can be written, another panel may hold it. The gate knows that
// folder by where it lies on its file system (the file system's device in the mount table and the folder's path from
// that file system's root), not by the spelling of a path, and judges each path by where the kernel lands it: a link,
// a "..", a bind mount of the folder or of a folder inside it, all lead to the same refusal, also for a mount made
// after the run started. The folder decided on is held open, so it is still the one kept once moved away, and a
// folder made anew at its path is kept too. A file that has a second name inside the folder (a hard link) is refused
// by its names outside it. Where the place of a path can't be told (no mount table, an entry it does not know), the
// gate refuses. In a run that keeps nothing, every helper does what the call it wraps does.
namespace writegate {

// Keeps folder unwritten from now on (the start calls it once it knows); an empty folder ends it (for tests).
void keepUnwritten(const QString& folder);
// The folder this run keeps unwritten, cleaned and absolute; empty when it keeps none.
QString keptFolder();

// A file with more than one name is looked for among at most this many entries of the kept folder; past them (or
// where a folder of it can't be read) it counts as found.
inline constexpr int kNameSearchEntries = 65536;

// Whether path may be made, changed or removed in this run: false when it is the kept folder or lies below it, as
// its spelling reads (cleaned) or where the file system lands it (what it names, links followed; the folder its last
// part lies in; where a link that leads nowhere would make it), when it names a file with a name inside the kept
// folder, or when that can't be told. Safe on any thread.
bool allows(const QString& path);

// The helpers. Each refuses a path allows() refuses (false, nothing done; an open leaves the file closed), else
// does what the call it names does.

// QDir().mkpath(folder)
bool makePath(const QString& folder);
// QFile::remove(path): a file, or a link itself.
bool removeFile(const QString& path);
// QDir(folder).removeRecursively(); never a folder the kept folder lies in.
bool removeTree(const QString& folder);
// QDir().rmdir(folder): an empty folder.
bool removeEmptyFolder(const QString& folder);
// QFile::rename(from, to), or QDir().rename for a folder: both ends are judged, and the kept folder is never moved
// along with a folder above it.
bool rename(const QString& from, const QString& to);
// rename(2): from takes to's place, replacing a file there.
bool renameOver(const QString& from, const QString& to);
// link(2): a second name for the file at existing.
bool link(const QString& existing, const QString& name);
// mkdir(2) with mode: one folder, its parent there already. A refusal sets errno to EPERM.
bool makeFolder(const QString& folder, uint mode);
// open(2) of a new file (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, and extraFlags) with mode: the descriptor, or -1
// with errno (EPERM for a refusal).
int createFile(const QString& path, uint mode, int extraFlags = 0);
// QFile::copy(from, to)
bool copy(const QString& from, const QString& to);
// QFile::setPermissions(path, permissions)
bool setPermissions(const QString& path, QFileDevice::Permissions permissions);
// file.setPermissions(permissions): of the open file (a QSaveFile's new one), or by its name when it is not open.
bool setPermissions(QFileDevice& file, QFileDevice::Permissions permissions);
// file.resize(size): the open file truncated or grown, or the file of its name when it is not open.
bool resize(QFileDevice& file, qint64 size);
// file.open(mode) for a QFile or QSaveFile named already, a QTemporaryFile by its template; a mode that only reads
// is not judged.
bool open(QFileDevice& file, QIODevice::OpenMode mode);
// file.open(mode, permissions)
bool open(QFile& file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions);
// image.save(path, format, quality)
bool saveImage(const QImage& image, const QString& path, const char* format = nullptr, int quality = -1);

} // namespace writegate
