/*
 * Writes or removes the XDG autostart desktop entry that starts the given program at log-on, and
 * records any folder it had to create so the uninstall can remove it. setAutostart builds the
 * entry with autostartEntry, whose Exec value is quoted and escaped by execArgument. It skips the
 * write when the file already holds the same bytes, creates the autostart folder when needed and
 * replaces the file through QSaveFile. writeAllowed gates both the entry and the record, and
 * madeFolders reads the record back as cleaned, deduplicated absolute paths.
 */
#include "platform/autostart.h"

#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ktr::platform {

namespace {

// Caps the read when comparing the file on disk with a new entry; a file of another size is never
// read at all.
constexpr qint64 kMaxEntrySize = 64 * 1024;

// One argument of an Exec line: double-quoted with the four reserved characters escaped, "%" doubled
// (it starts field codes), then escaped once more as a string value of a desktop entry.
QString execArgument(const QString& arg)
{
    QString quoted;
    for (const QChar ch : arg) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (ch == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += ch;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Example: /a b/5%$x becomes "/a b/5%%\$x" after the first pass, then "/a b/5%%\\$x" once the
    // backslash is escaped again here.
    QString value;
    for (const QChar ch : std::as_const(quoted)) {
        if (ch == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (ch == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (ch == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else if (ch == QLatin1Char('\t'))
            value += QLatin1String("\\t");
        else
            value += ch;
    }
    return value;
}

} // namespace

bool isInstalledProgram(const QString& program)
{
    if (program.isEmpty())
        return false;
    // For /usr/local/bin/app this checks /usr/local/bin/.kestrune-install-marker; an empty path is
    // never an installed copy.
    return QFileInfo(QFileInfo(program).absolutePath() + QLatin1Char('/') + QLatin1String(kInstallMarkerName)).isFile();
}

QString autostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/KestrunePanel.desktop");
}

QByteArray autostartEntry(const QString& program)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=KestrunePanel\n");
    text += QStringLiteral("Name[zh_CN]=青岚舟面板\n");
    text += QStringLiteral("Exec=") + execArgument(program) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    // setAutostart compares these bytes exactly, so any change to this text rewrites existing
    // entries on the next call.
    return text.toUtf8();
}

QString madeFoldersRecordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kestrune/made-folders");
}

QStringList madeFolders()
{
    QFile file(madeFoldersRecordPath());
    QStringList folders;
    if (!file.open(QIODevice::ReadOnly))
        return folders;
    // A missing file gives an empty list; reads at most 64 KiB, and lines that are not absolute,
    // including the empty last line, are skipped.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (QDir::isAbsolutePath(line) && !folders.contains(QDir::cleanPath(line)))
            folders.append(QDir::cleanPath(line));
    }
    return folders;
}

namespace {

// Notes a folder the program has just made, so the uninstall takes it away again.
void recordMadeFolder(const QString& folder)
{
    const QString record = madeFoldersRecordPath();
    // Nothing is recorded when the record is refused, already lists the folder, or its own folder
    // can't be made.
    if (!writeAllowed(record) || madeFolders().contains(QDir::cleanPath(folder)) ||
        !QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    QFile file(record);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QDir::cleanPath(folder).toUtf8() + '\n');
}

} // namespace

int setAutostart(bool on, const QString& program, QString* error)
{
    const QString path = autostartFilePath();
    // Refused paths fail with PermissionsError before anything is touched, for both on and off.
    if (!writeAllowed(path)) {
        if (error)
            *error = writeRefusedText(path);
        return int(QFileDevice::PermissionsError);
    }
    if (!on) {
        QFile file(path);
        // Neither a file nor a dangling link means there is nothing to remove, which counts as
        // success; isSymLink catches the dangling link that isFile misses.
        if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            return 0;
        if (file.remove())
            return 0;
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
        return int(file.error() != QFileDevice::NoError ? file.error() : QFileDevice::RemoveError);
    }

    const QByteArray entry = autostartEntry(program);
    QFile current(path);
    // The size is checked first to avoid opening a file that can't match; a failed open just falls
    // through to a rewrite.
    if (current.size() == entry.size() && current.open(QIODevice::ReadOnly) && current.read(kMaxEntrySize) == entry)
        return 0;
    // Closes the handle before QSaveFile replaces the file.
    current.close();

    const QString folder = QFileInfo(path).absolutePath();
    // Checked before mkpath, so only a folder this call creates is recorded.
    const bool folderWasThere = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return int(QFileDevice::OpenError);
    }
    if (!folderWasThere)
        recordMadeFolder(folder);
    // QSaveFile writes a temporary file and renames it only on commit, so every failure below
    // leaves the old entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return int(file.error() != QFileDevice::NoError ? file.error() : QFileDevice::OpenError);
    }
    if (file.write(entry) != entry.size()) {
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("short write to %1: %2").arg(path, file.errorString());
        return int(QFileDevice::WriteError);
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot commit %1: %2").arg(path, file.errorString());
        return int(file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError);
    }
    return 0;
}

} // namespace ktr::platform
