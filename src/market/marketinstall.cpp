/*
 * Turns a verified market package into an installed app and keeps the records around it. The zip's
 * entry list is screened against count, size and inflate-ratio limits before any byte is written.
 * The entries are then streamed into the app folder, with every path rechecked and permissions
 * reduced. The installed-apps registry is read and written as JSON, and an app's launch file is
 * resolved inside its folder. Desktop entries are written with the kOwnDesktopEntryMark line, and
 * only files carrying it are overwritten or deleted; failures give an English reason through the
 * optional why pointer.
 */
#include "market/marketinstall.h"

#include "market/marketfiles.h"
#include "model/shortcutfile.h"
#include "platform/ziparchive.h"
#include "ui/datadir.h"
#include "ui/datafilebounds.h"
#include "ui/lang.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

using ktr::platform::ZipEntryInfo;

namespace {

// A 256 KiB buffer, allocated once per extraction and reused for every entry.
constexpr qint64 kChunk = 256 << 10;
const char* const kOwnMarker = kOwnDesktopEntryMark;

// why: log text (English)
void setWhy(QString* why, const QString& text)
{
    // The why pointer is optional; with null the caller only gets the return value.
    if (why)
        *why = text;
}

// The entry name as a relative path with "/" separators, or empty when it is unsafe or names nothing.
QString safeRelativeName(const ZipEntryInfo& e)
{
    QString rel;
    // Empty both on refusal and on an entry that resolves to the root itself, so callers cannot
    // tell these apart.
    return ktr::platform::zipEntryRelativePath(e, &rel) ? rel : QString();
}

} // namespace

namespace marketinstall {

bool checkPackageEntries(const QList<ZipEntryInfo>& entries, QString* why)
{
    // Every limit is checked on the entry list before extraction, so a package that breaks any of
    // them is refused with nothing written.
    if (entries.size() > kMaxPackageEntries) {
        setWhy(why, QStringLiteral("too many entries: %1").arg(entries.size()));
        return false;
    }
    qint64 total = 0;
    for (const ZipEntryInfo& e : entries) {
        if (!e.nameIsUtf8 || e.encrypted) {
            setWhy(why, QStringLiteral("unreadable or encrypted entry: %1").arg(e.name));
            return false;
        }
        if (e.type != ZipEntryInfo::Type::File && e.type != ZipEntryInfo::Type::Directory) {
            setWhy(why, QStringLiteral("link or special entry: %1").arg(e.name));
            return false;
        }
        // A folder entry of nothing ("./") is harmless; anything else must name a place inside.
        QString rel;
        if (!ktr::platform::zipEntryRelativePath(e, &rel) ||
            (rel.isEmpty() && e.type != ZipEntryInfo::Type::Directory)) {
            setWhy(why, QStringLiteral("unsafe zip entry: %1").arg(e.name));
            return false;
        }
        // Comparing with kMaxUnpackedBytes - total instead of total + size keeps the sum from
        // overflowing; a negative size is refused too.
        if (e.size < 0 || e.size > kMaxUnpackedBytes - total) {
            setWhy(why, QStringLiteral("unpacked size over the limit"));
            return false;
        }
        total += e.size;
        // size > ratio × compressed, without overflow
        if (e.size > 0 && (e.size - 1) / kMaxInflateRatio >= qMax<qint64>(e.compressedSize, 1)) {
            setWhy(why, QStringLiteral("entry inflates past the ratio limit: %1").arg(e.name));
            return false;
        }
    }
    return true;
}

ExtractResult extractPackage(const QString& packagePath, const QString& destDir, const std::atomic<bool>* abandon,
                             int deadlineMs, QString* why)
{
    // The timer starts before the zip is opened, so opening and screening count against deadlineMs
    // too.
    const QDeadlineTimer deadline(deadlineMs);
    ktr::platform::ZipReader zip;
    QString error;
    if (!zip.open(packagePath, &error)) {
        setWhy(why, error);
        return ExtractResult::Failed;
    }
    if (!checkPackageEntries(zip.entries(), why))
        return ExtractResult::Failed;
    // Every output path below is cleaned and must start with this root plus "/", so neither the
    // root itself nor a sibling such as "<root>-x/..." can be written.
    const QString root = QDir::cleanPath(QFileInfo(destDir).absoluteFilePath());
    const QString rootSlash = root + u'/';
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    ZipEntryInfo e;
    // The loop ends when next() returns false; a non-empty error then means the walk broke rather
    // than finished, which is checked after the loop.
    while (zip.next(&e, &error)) {
        // Abandoning returns TimedOut without setting why, unlike a passed deadline.
        if (abandon && abandon->load())
            return ExtractResult::TimedOut;
        if (deadline.hasExpired()) {
            setWhy(why, QStringLiteral("deadline passed"));
            return ExtractResult::TimedOut;
        }
        // The directory said what the entry is; the data reader must not disagree.
        if (e.type != ZipEntryInfo::Type::File && e.type != ZipEntryInfo::Type::Directory) {
            setWhy(why, QStringLiteral("link or special entry: %1").arg(e.name));
            return ExtractResult::Failed;
        }
        if (e.type == ZipEntryInfo::Type::Directory)
            continue;
        const QString rel = safeRelativeName(e);
        if (rel.isEmpty()) {
            setWhy(why, QStringLiteral("unsafe zip entry: %1").arg(e.name));
            return ExtractResult::Failed;
        }
        // cleanPath folds any "." or ".." left in the joined path, so the prefix test sees the
        // place the file would really go.
        const QString full = QDir::cleanPath(root + u'/' + rel);
        if (!full.startsWith(rootSlash)) {
            setWhy(why, QStringLiteral("unsafe zip entry: %1").arg(e.name));
            return ExtractResult::Failed;
        }
        const QString dir = QFileInfo(full).path();
        // Folders come only from the paths of files, since directory entries are skipped above; an
        // empty folder in the package is not created.
        if (!writegate::makePath(dir)) {
            setWhy(why, QStringLiteral("cannot create %1").arg(dir));
            return ExtractResult::Failed;
        }
        // Only folders this run made lie below the root; a link in the way would be a crafted package.
        const QFileInfo existing(full);
        // A link or a folder standing where the file goes stops the whole extraction; an existing
        // regular file, such as one from a repeated entry name, is truncated and rewritten.
        if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
            setWhy(why, QStringLiteral("unsafe zip entry: %1").arg(e.name));
            return ExtractResult::Failed;
        }
        QFile out(full);
        if (!writegate::open(out, QIODevice::WriteOnly | QIODevice::Truncate)) {
            setWhy(why, QStringLiteral("cannot write %1").arg(full));
            return ExtractResult::Failed;
        }
        for (;;) {
            const qint64 n = zip.read(buffer.data(), buffer.size(), &error);
            // On a read or write error the partly written file stays on disk; only the result and
            // the reason report it.
            if (n < 0) {
                setWhy(why, error);
                return ExtractResult::Failed;
            }
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n) {
                setWhy(why, QStringLiteral("write failed: %1").arg(full));
                return ExtractResult::Failed;
            }
            // These checks also run after each chunk, so one large entry can be interrupted
            // halfway through.
            if (abandon && abandon->load())
                return ExtractResult::TimedOut;
            if (deadline.hasExpired()) {
                setWhy(why, QStringLiteral("deadline passed"));
                return ExtractResult::TimedOut;
            }
        }
        if (!out.flush()) {
            setWhy(why, QStringLiteral("write failed: %1").arg(full));
            return ExtractResult::Failed;
        }
        out.close();
        // Owner read/write always; execute bits as stored; nothing set-id, nothing writable by others.
        const int stored = e.permissions >= 0 ? e.permissions : 0644;
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        if (stored & 0100)
            perms |= QFile::ExeOwner | QFile::ExeUser;
        if (stored & 0040)
            perms |= QFile::ReadGroup;
        if (stored & 0010)
            perms |= QFile::ExeGroup;
        if (stored & 0004)
            perms |= QFile::ReadOther;
        if (stored & 0001)
            perms |= QFile::ExeOther;
        writegate::setPermissions(full, perms);
    }
    // A walk that ended on an error fails, even when every file read so far was written.
    if (!error.isEmpty()) {
        setWhy(why, error);
        return ExtractResult::Failed;
    }
    return ExtractResult::Ok;
}

QString appsRegistryPath()
{
    // Computed once per process, like the apps folder.
    static const QString data = datadir::appDataDir();
    return data + QStringLiteral("/apps_registry.json");
}

QHash<QString, MarketInstalledApp> readAppsRegistry(const QString& path, bool* unreadable)
{
    QHash<QString, MarketInstalledApp> apps;
    // Reset first, so the flag is only true when this call hit a read or parse failure.
    if (unreadable)
        *unreadable = false;
    QByteArray bytes;
    QString error;
    const ktr::ReadStatus status =
        ktr::readFileCapped(path, datafilebounds::readerBound(DataFile::AppsRegistry), &bytes, &error);
    if (status != ktr::ReadStatus::Ok) {
        // A missing file is the normal first-run case: an empty list and no flag. Any other failed
        // read flags the file, so it can be moved aside with keepUnreadableRegistry instead of
        // being overwritten.
        if (status != ktr::ReadStatus::Missing) {
            qWarning().noquote() << "loadRegistry: not read, ignored:" << path << error;
            if (unreadable)
                *unreadable = true;
        }
        return apps;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "loadRegistry: bad JSON, ignored";
        if (unreadable)
            *unreadable = true;
        return apps;
    }
    // A missing or non-array "installed" gives an empty list without a flag. Entries are not
    // validated: a non-object gives an empty id, and a repeated id keeps its last entry because
    // insert replaces the earlier one.
    const QJsonArray installed = doc.object().value(QStringLiteral("installed")).toArray();
    for (const QJsonValue& v : installed) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QStringLiteral("id")).toString();
        apps.insert(id, {o.value(QStringLiteral("version")).toString(), o.value(QStringLiteral("launch")).toString()});
    }
    return apps;
}

bool keepUnreadableRegistry(const QString& path, const QDateTime& now, QString* why)
{
    if (!QFileInfo::exists(path))
        return true; // gone meanwhile: nothing to lose
    // The millisecond timestamp keeps earlier corrupt copies apart; if the name is already taken,
    // the move is refused rather than overwriting that copy.
    const QString aside = path + QStringLiteral(".corrupt-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFileInfo::exists(aside) || !writegate::rename(path, aside)) {
        setWhy(why, QStringLiteral("the list it could not read was not moved aside to %1").arg(aside));
        return false;
    }
    qWarning().noquote() << "apps_registry.json could not be read, kept as" << aside;
    return true;
}

bool writeAppsRegistry(const QString& path, const QString& appsRoot, const QHash<QString, MarketInstalledApp>& apps,
                       QString* why)
{
    // The "dir" field is derived from appsRoot and the id on every write, in native separators;
    // readAppsRegistry never reads it back.
    QJsonArray installed;
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        installed.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                     {QStringLiteral("version"), it.value().version},
                                     {QStringLiteral("launch"), it.value().launch},
                                     {QStringLiteral("dir"), QDir::toNativeSeparators(appsRoot + u'/' + it.key())}});
    }
    // The serialized bytes must fit the reader's bound, since a larger file would come back
    // flagged unreadable on the next read; nothing is written then.
    const std::optional<QByteArray> doc = datafilebounds::withinReaderBound(
        QJsonObject{{QStringLiteral("installed"), installed}}, DataFile::AppsRegistry);
    if (!doc) {
        setWhy(why, QStringLiteral("not written: over the %1 bytes the market reads")
                        .arg(datafilebounds::readerBound(DataFile::AppsRegistry)));
        return false;
    }
    return ktr::saveFileAtomic(path, *doc, why);
}

QString resolveLaunchFile(const QString& appDir, const QString& launch)
{
    if (!marketfiles::isSafeLaunchName(launch))
        return {};
    // isSafeLaunchName has already refused "..", "/", "\" and ":", so the name can only be a file
    // directly inside appDir.
    const QFileInfo candidate(QDir(appDir).absoluteFilePath(launch));
    if (!candidate.exists() || !candidate.isFile())
        return {};
    // Both paths are resolved through links: a launch name linking outside the folder fails the
    // prefix test, and a missing folder gives an empty canonical path and fails too.
    const QString realDir = QFileInfo(appDir).canonicalFilePath();
    const QString real = candidate.canonicalFilePath();
    // Paths here are case-sensitive: a folder differing in case is another folder.
    if (realDir.isEmpty() || real.isEmpty() || !real.startsWith(realDir + u'/'))
        return {};
    // The absolute, unresolved path is returned, so a link inside the folder is handed back as the
    // link itself.
    return candidate.absoluteFilePath();
}

QString firstExeIn(const QString& folder)
{
    QDir dir(folder);
    // Hidden files are included, links and non-files dropped, and the rest sorted
    // case-insensitively, so with "b.exe" and "A.exe" the result is "A.exe". Only the file name is
    // returned, not the path.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.exe")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    files.erase(
        std::remove_if(files.begin(), files.end(), [](const QFileInfo& f) { return f.isSymLink() || !f.isFile(); }),
        files.end());
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    return files.isEmpty() ? QString() : files.first().fileName();
}

QString desktopFolder()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to ~/Desktop when the platform reports no desktop folder.
    return location.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : location;
}

QString desktopEntryFileName(const QString& name)
{
    QString file = name;
    for (QChar& c : file) {
        // Characters that are not allowed in file names on common systems, and control characters,
        // become "_": "A/B: C" gives "A_B_ C.desktop". A name left blank after trimming takes the
        // translated default.
        if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'_';
    }
    file = file.trimmed();
    if (file.isEmpty())
        file = Lang::tr("应用");
    return file + QStringLiteral(".desktop");
}

} // namespace marketinstall

namespace {

// The string-level escape of a desktop entry value.
QString escapeValue(const QString& value)
{
    // Backslashes are doubled, tabs become \t and line breaks are dropped, so a value cannot start
    // a new key line in the entry.
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n' || c == u'\r')
            continue;
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

namespace marketinstall {

bool isOwnDesktopEntry(const QString& path)
{
    QByteArray bytes;
    // Any read status other than Ok counts as a file this code did not write.
    if (ktr::readFileCapped(path, 1 << 20, &bytes) != ktr::ReadStatus::Ok)
        return false;
    const QList<QByteArray> lines = bytes.split('\n');
    // The marker must make up a whole line after trimming; text that merely contains it does not
    // count.
    return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& l) { return l.trimmed() == kOwnMarker; });
}

bool createDesktopShortcut(const QString& program, const QString& workDir, const QString& name, const QString& iconPath)
{
    if (program.isEmpty() || !QFileInfo::exists(program))
        return false;
    const QString desktop = desktopFolder();
    if (!writegate::makePath(desktop))
        return false;
    const QString path = desktop + u'/' + desktopEntryFileName(name);
    const QFileInfo existing(path);
    // A symlink at the path is never replaced, even one leading to an own entry; an existing
    // regular file is replaced only if it carries the marker.
    if ((existing.exists() || existing.isSymLink()) && (existing.isSymLink() || !isOwnDesktopEntry(path))) {
        qWarning().noquote() << "desktop shortcut: keeping a file this program did not write:" << path;
        return false;
    }
    QString plainName = name;
    // Line breaks are removed before the blank test, so a name made only of line breaks gets the
    // default name.
    plainName.remove(u'\r').remove(u'\n');
    // The launch file of a market app is no picture; a picture given as icon is used, else a generic one.
    const QString icon = iconPath.isEmpty() || iconPath == program ||
                                 !QStringList{"png", "svg", "xpm"}.contains(QFileInfo(iconPath).suffix().toLower())
                             ? QStringLiteral("application-x-executable")
                             : iconPath;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + escapeValue(plainName.trimmed().isEmpty() ? Lang::tr("应用") : plainName) + u'\n';
    text += QStringLiteral("Exec=") +
            escapeValue(shortcutfile::desktopExecString({QDir::fromNativeSeparators(program)})) + u'\n';
    if (!workDir.isEmpty())
        text += QStringLiteral("Path=") + escapeValue(QDir::fromNativeSeparators(workDir)) + u'\n';
    text += QStringLiteral("Icon=") + escapeValue(icon) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    // The marker line is what isOwnDesktopEntry looks for when this entry is later overwritten or
    // removed.
    text += QLatin1String(kOwnMarker) + u'\n';
    if (!ktr::saveFileAtomic(path, text.toUtf8()))
        return false;
    // Desktops start only launchers that are executable.
    return writegate::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther);
}

bool removeDesktopShortcut(const QString& name, const QString& appDir)
{
    const QString path = desktopFolder() + u'/' + desktopEntryFileName(name);
    const QFileInfo file(path);
    // Only a regular file carrying the marker is a candidate for removal.
    if (file.isSymLink() || !file.isFile() || !isOwnDesktopEntry(path))
        return false;
    // Another install of the same name may have taken the entry over: it must start this app.
    ShortcutInfo info;
    const QString prefix = QDir::fromNativeSeparators(appDir) + u'/';
    // The prefix ends in "/", so a target in "<apps>/foo2" does not match the appDir "<apps>/foo".
    if (!shortcutfile::readShortcut(path, &info) || !QDir::fromNativeSeparators(info.target).startsWith(prefix))
        return false;
    return writegate::removeFile(path);
}

} // namespace marketinstall
