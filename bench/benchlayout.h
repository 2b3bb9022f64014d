#pragma once

// The layout the start-up benchmarks load: count files of a few common kinds (so icons come from several
// MIME types) in groups of 100, written below folder.
#include "model/configstore.h"
#include "model/panelmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>

inline QList<Group> makeBenchLayout(const QString& folder, int count)
{
    static const char* const kSuffixes[] = {"txt", "png", "pdf", "html", "zip", "mp3", "sh", "json"};
    QList<Group> groups;
    for (int g = 0; g * 100 < count; ++g) {
        Group group;
        group.name = QStringLiteral("Group %1").arg(g);
        for (int i = 0; i < 100 && g * 100 + i < count; ++i) {
            const int n = g * 100 + i;
            const QString path = QStringLiteral("%1/file%2.%3").arg(folder).arg(n).arg(QLatin1String(kSuffixes[n % 8]));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
            Item item;
            item.path = path;
            item.name = QStringLiteral("file%1").arg(n);
            group.items.append(item);
        }
        groups.append(group);
    }
    return groups;
}

// Writes a layout of `paths` in groups of perGroup, each item named after its file, as the panel started with HOME
// and XDG_DATA_HOME below `home` (XDG_DATA_HOME = home + "/data") reads it; false when it can't be written.
inline bool writeBenchLayout(const QString& home, const QStringList& paths, int perGroup)
{
    QList<Group> groups;
    for (qsizetype i = 0; i < paths.size(); i += perGroup) {
        Group group;
        group.name = QStringLiteral("Group %1").arg(i / perGroup);
        for (qsizetype k = i; k < std::min<qsizetype>(paths.size(), i + perGroup); ++k) {
            Item item;
            item.path = paths.at(k);
            item.name = QFileInfo(item.path).completeBaseName();
            group.items.append(item);
        }
        groups.append(group);
    }
    // The folder the panel's appDataDir() gives under the HOME and XDG_DATA_HOME the child is started with.
    const QString dataDir = home + QStringLiteral("/data/") + QCoreApplication::organizationName() + QLatin1Char('/') +
                            QCoreApplication::applicationName();
    if (!QDir().mkpath(dataDir))
        return false;
    ConfigStore store(dataDir);
    return store.saveLayout(groups);
}

// The environment of a panel process a bench starts on `home` (the layout writeBenchLayout wrote there): its HOME and
// XDG folders below it, a service address nothing answers on, offscreen, without info lines.
inline QProcessEnvironment benchPanelEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("KTR_SERVICE_HOST"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    return env;
}
