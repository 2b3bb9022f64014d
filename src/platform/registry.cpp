/*
 * Keeps named string values in one INI file per hive, read and written through QSettings.
 * registryFilePath picks the file, and settingsKey turns a backslash key path and a value name
 * into the QSettings key. The write and read functions open the file anew on each call, so nothing
 * is cached between them. Writes check write permission, create the folder and skip a value
 * already stored. installPathStoresOf reads both files to find those holding only the install
 * path.
 */
#include "platform/registry.h"

#include "platform/fileops.h"
#include "platform/fsentry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ktr::platform {
namespace {

// Backslashes become slashes and trailing separators go: key "SOFTWARE\KestrunePanel\" with name
// "InstallPath" gives "SOFTWARE/KestrunePanel/InstallPath"; an empty key gives the name alone.
QString settingsKey(const QString& key, const QString& name)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (k.endsWith(QLatin1Char('/')))
        k.chop(1);
    return k.isEmpty() ? name : k + QLatin1Char('/') + name;
}

} // namespace

QString registryFilePath(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Kestrune/registry.ini");
    QString base = QStringLiteral("/etc/xdg");
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Only the first listed folder counts, and only when it is absolute. "relative:/etc/xdg" falls
    // back to /etc/xdg, while "/opt/xdg:/etc/xdg" gives /opt/xdg/Kestrune/registry.ini.
    if (!dirs.isEmpty() && QDir::isAbsolutePath(dirs.first()))
        base = dirs.first();
    return QDir::cleanPath(base) + QStringLiteral("/Kestrune/registry.ini");
}

bool writeRegistryString(RegistryHive hive, const QString& key, const QString& name, const QString& value,
                         QString* error)
{
    const QString path = registryFilePath(hive);
    if (!writeAllowed(path)) {
        if (error)
            *error = writeRefusedText(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create folder of ") + path;
        return false;
    }
    // The user's own store is the user's alone to read.
    if (hive == RegistryHive::CurrentUser)
        restrictToOwner(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    // Written at every start: a value already there is not written again (each write flushes the store to
    // the disk on the way to the first paint).
    if (settings.status() == QSettings::NoError && QFileInfo(path).isFile() &&
        settings.value(settingsKey(key, name)).toString() == value && settings.contains(settingsKey(key, name)))
        return true;
    settings.setValue(settingsKey(key, name), value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

QString readRegistryString(RegistryHive hive, const QString& key, const QString& name)
{
    const QString path = registryFilePath(hive);
    if (!QFileInfo::exists(path))
        return {};
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(settingsKey(key, name)).toString();
}

QStringList installPathStoresOf(const QString& programDir)
{
    QStringList out;
    const QString key = settingsKey(QLatin1String(kInstallPathKey), QLatin1String(kInstallPathName));
    for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        const QString path = registryFilePath(hive);
        if (!QFileInfo(path).isFile())
            continue;
        QSettings settings(path, QSettings::IniFormat);
        // allKeys must be exactly the one install path key, so a file holding any other value, or
        // one QSettings can't parse, is never listed.
        if (settings.status() != QSettings::NoError || settings.allKeys() != QStringList{key})
            continue;
        // cleanPath on both sides lets "/opt/k/" match "/opt/k".
        if (QDir::cleanPath(settings.value(key).toString()) == QDir::cleanPath(programDir))
            out << path;
    }
    return out;
}

} // namespace ktr::platform
