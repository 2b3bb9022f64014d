#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>

#include <functional>
#include <optional>

// Every file the program writes in its data folder (and the few it writes beside it or where the user points it),
// with what its writer lays down at most and what its reader takes, side by side in one table. A writer and its
// reader take their bound from the same row, and a writer checks what it is about to write against its reader's
// bound, so the program never writes a file it then can't read: what a reader would refuse is written in a smaller
// form where one exists, or not at all, and the writer says so.

// The files, one row each (a file with a bound of another kind too has a second row).
enum class DataFile {
    Settings,          // settings.json
    Layout,            // layout.json
    AppsRegistry,      // apps_registry.json, the market's installed apps
    UserDataBackup,    // the export's file, wherever the user puts it
    Auth,              // auth.json, the stored session
    DeviceId,          // device.id
    DeviceBind,        // device.bind
    NoticeSeen,        // notice_seen.txt
    PackageCacheIndex, // apps/_cache/index.json
    IconSnapshot,      // cache/iconsnap/<digest>.png, its bytes
    IconSnapshotSide,  // the same picture, its width and height
    Log,               // logs/<day>/app.log
    RestoreJournal,    // .ktr-restore-journal in the rollback folder beside the data folder
    SnapshotEntries,   // the files of a snapshot (Backups/Kestrune-*.zip); its documents are the two first rows
    CorruptCopy,       // settings.json / layout.json .corrupt-<time>, a damaged file set aside
    CrashDump,         // crash-<time>.dmp and crash.log
    MarketPackage,     // apps/<id>.package.zip and the cached apps/_cache/<id>/<version>.zip
    Installer,         // the update's installer, "<installer>.download" until it is whole (the last: the checks
                       // at the end count up to it)
};

// How a row's reader meets what its writer lays down.
enum class DataFileReading {
    Whole,       // read whole, refused past its bound: the writer checks the reader's bound on the bytes it writes
    Fixed,       // read whole; its writer's form is short and of a fixed largest size, below the reader's bound
    Tail,        // read from its end: past the reader's bound the earlier part is left out, never refused
    Streamed,    // read in steps as it is checked or unpacked, never whole: only its writer's bound holds
    NotReadBack, // written for the user; the program never reads it back
};

// What a bound counts.
enum class DataFileUnit { Bytes, Pixels, Entries };

struct DataFileBound
{
    DataFile file;
    const char* name; // where it lies
    DataFileUnit unit;
    DataFileReading reading;
    const char* writer;
    qint64 writerBound; // the most the writer lays down (kNoBound: nothing bounds it)
    const char* reader;
    qint64 readerBound; // the most the reader takes (kNoBound: never read back)
    const char* overBound;
};

inline constexpr qint64 kNoBound = -1;

// clang-format off
inline constexpr DataFileBound kDataFileBounds[] = {
    {DataFile::Settings, "settings.json", DataFileUnit::Bytes, DataFileReading::Whole,
     "ConfigStore::saveSettings, saveSettingsSoon; a restore's kept members; userdatatransfer::importUserData",
     16 << 20,
     "ConfigStore::loadSettings; agentmode::storedUiLanguage; a restore's check of the snapshot", 16 << 20,
     "written compact where the indented form is over; past that not written: a save shows the size sentence, a "
     "restore or an import is refused before anything is replaced"},
    {DataFile::Layout, "layout.json", DataFileUnit::Bytes, DataFileReading::Whole,
     "ConfigStore::saveLayout, saveLayoutSoon; a restore; userdatatransfer::importUserData", 64 << 20,
     "ConfigStore::readLayoutFile; a restore's check of the snapshot", 64 << 20,
     "written compact where the indented form is over; past that not written: a save shows the size sentence, a "
     "restore or an import is refused before anything is replaced"},
    {DataFile::AppsRegistry, "apps_registry.json", DataFileUnit::Bytes, DataFileReading::Whole,
     "marketinstall::writeAppsRegistry (installs, uninstalls); userdatatransfer::importUserData", 16 << 20,
     "marketinstall::readAppsRegistry (the market, each time it opens); userdatatransfer::buildBackup", 16 << 20,
     "written compact where the indented form is over; past that not written: the market keeps the old file and "
     "shows its write notice, an import is refused before anything is replaced"},
    {DataFile::UserDataBackup, "the export's file (导出数据)", DataFileUnit::Bytes, DataFileReading::Whole,
     "userdatatransfer::exportUserData", 32 << 20,
     "userdatatransfer::importUserData", 32 << 20,
     "written compact where the indented form is over; past that the export refuses at once with the size "
     "sentence and writes nothing"},
    {DataFile::Auth, "auth.json", DataFileUnit::Bytes, DataFileReading::Whole,
     "authstore::saveAuthFile", 1 << 20,
     "authstore::loadAuthFile; the agent's session read", 1 << 20,
     "not written: the old file stays and the user reads that the login may be asked again"},
    {DataFile::DeviceId, "device.id", DataFileUnit::Bytes, DataFileReading::Fixed,
     "deviceid::registerNewDevice (32 hexadecimal digits)", 32,
     "deviceid::computeDeviceId", 64 << 10,
     "not read: a new identity is made"},
    {DataFile::DeviceBind, "device.bind", DataFileUnit::Bytes, DataFileReading::Whole,
     "deviceid::writeBindFile (the host name and a digest)", 64 << 10,
     "deviceid::computeDeviceId", 64 << 10,
     "not written: the identity holds for the run and the binding is written again at the next start"},
    {DataFile::NoticeSeen, "notice_seen.txt", DataFileUnit::Bytes, DataFileReading::Fixed,
     "NoticeService::saveNoticeSeen (two numbers)", 32,
     "NoticeService::loadNoticeSeen", 4096,
     "not read: every notice counts as unseen"},
    {DataFile::PackageCacheIndex, "apps/_cache/index.json", DataFileUnit::Bytes, DataFileReading::Whole,
     "packagecache::writeCacheIndex", 8 << 20,
     "packagecache::readCacheIndex", 8 << 20,
     "not written: the old index stays and the next sweep removes what it does not name"},
    {DataFile::IconSnapshot, "cache/iconsnap/<digest>.png", DataFileUnit::Bytes, DataFileReading::Whole,
     "iconcache::saveIconSnapshot, savePictureSnapshot", 2 << 20,
     "iconcache::readIconSnapshot, readPictureSnapshot", 2 << 20,
     "not written: the icon is made from its file again when next needed"},
    {DataFile::IconSnapshotSide, "cache/iconsnap/<digest>.png", DataFileUnit::Pixels, DataFileReading::Whole,
     "iconcache::saveIconSnapshot, savePictureSnapshot", 4096,
     "iconcache::readIconSnapshot, readPictureSnapshot", 4096,
     "not written: the icon is made from its file again when next needed"},
    {DataFile::Log, "logs/<yyyy-MM-dd>/app.log", DataFileUnit::Bytes, DataFileReading::Tail,
     "the log's message handler: a file past this is moved to app.1.log before the next line", 5 << 20,
     "logviewerdialog::readLogTail", 8 << 20,
     "the viewer shows the last part from a whole line on, behind a note that the log is larger"},
    {DataFile::RestoreJournal, "<data folder>.ktrrest_*/.ktr-restore-journal", DataFileUnit::Bytes,
     DataFileReading::Whole,
     "a restore, before it replaces anything (backupdetail::writeJournal)", 256 << 20,
     "the put-back of a restore cut short (backupdetail::readJournal)", 256 << 20,
     "not written: the restore stops before it replaces anything and says why"},
    {DataFile::SnapshotEntries, "Backups/Kestrune-*.zip", DataFileUnit::Entries, DataFileReading::Whole,
     "BackupEngine::createSnapshot", 50000,
     "BackupEngine::restoreSnapshot, checkRestorable", 50000,
     "not made: the card says how many files the data folder holds"},
    {DataFile::CorruptCopy, "settings.json / layout.json / apps_registry.json .corrupt-<time>", DataFileUnit::Bytes,
     DataFileReading::NotReadBack,
     "ConfigStore::preserveCorruptFile (a copy of a file read within its own bound); the market moves a registry "
     "it could not read aside whole (nothing written) before its own list takes the place",
     64 << 20,
     "none: kept for the user", kNoBound, "-"},
    {DataFile::CrashDump, "crash-<time>.dmp, crash.log", DataFileUnit::Bytes, DataFileReading::NotReadBack,
     "the crash handler, from fixed buffers (a 2 KiB head and 64 frames a dump, the five newest kept; a line of "
     "crash.log a crash)", kNoBound,
     "none: kept for the user (only the dumps' names are listed)", kNoBound, "-"},
    {DataFile::MarketPackage, "apps/<id>.package.zip, apps/_cache/<id>/<version>.zip", DataFileUnit::Bytes,
     DataFileReading::Streamed,
     "the package download, which stops past it (also the most a catalogue entry may announce)", 2LL << 30,
     "read in steps: the SHA-256 check, then the extraction's own limits (65,535 entries, 4 GiB unpacked)",
     kNoBound, "the download stops and the partial file is removed"},
    {DataFile::Installer, "<installer>.download, then the installer", DataFileUnit::Bytes, DataFileReading::Streamed,
     "UpdateChecker's download, which stops past it", 512 << 20,
     "none: its SHA-256 is taken while it is written, then it is handed over to run", kNoBound,
     "the download stops and the partial file is removed"},
};
// clang-format on

namespace datafilebounds {

// The row of a file.
constexpr const DataFileBound& row(DataFile file)
{
    for (const DataFileBound& r : kDataFileBounds) {
        if (r.file == file)
            return r;
    }
    return kDataFileBounds[0]; // unreachable: every file has a row (checked below)
}

constexpr qint64 writerBound(DataFile file)
{
    return row(file).writerBound;
}

constexpr qint64 readerBound(DataFile file)
{
    return row(file).readerBound;
}

// True when `size` (in the row's unit) is what the file's reader takes.
constexpr bool fitsReader(DataFile file, qint64 size)
{
    return size >= 0 && size <= readerBound(file);
}

// What a writer of a JSON file lays down so that its reader takes it: the indented bytes while they are within
// bound, else the compact form while that is, else nothing.
std::optional<QByteArray> withinBound(QByteArray indented, const std::function<QByteArray()>& compact, qint64 bound);
std::optional<QByteArray> withinReaderBound(const QJsonObject& object, DataFile file);

} // namespace datafilebounds

namespace datafilebounds {

// Checked at compile time below: each file has exactly one row, a writer whose file is read whole or in a fixed
// form stays within its reader's bound, and a file read only in steps has a writer that bounds it.
constexpr bool everyFileHasOneRow()
{
    for (int f = 0; f <= int(DataFile::Installer); ++f) {
        int rows = 0;
        for (const DataFileBound& r : kDataFileBounds)
            rows += int(r.file) == f ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}

constexpr bool everyWriterWithinItsReader()
{
    for (const DataFileBound& r : kDataFileBounds) {
        const bool whole = r.reading == DataFileReading::Whole || r.reading == DataFileReading::Fixed;
        if (whole && (r.writerBound < 0 || r.writerBound > r.readerBound))
            return false;
        if (r.reading == DataFileReading::Streamed && r.writerBound < 0)
            return false; // never read whole, so only its writer bounds it
    }
    return true;
}

} // namespace datafilebounds

static_assert(datafilebounds::everyFileHasOneRow(), "every data file has exactly one row");
static_assert(datafilebounds::everyWriterWithinItsReader(), "a writer lays down what its reader takes");
