/*
 * Runs the icon extractor over a fixed list of shell parsing names and over the user's standard
 * folders, logs one line per attempt, and saves each non-null image as "<tag>.png" in the output
 * folder. Before extracting, it copies Qt's icon theme into the workers' lookup. When none of Qt's
 * search paths is a folder on disk, it configures the platform's default theme lookup under Qt's
 * theme name instead. For each standard folder, it also saves iconLocationImage's result as
 * "hd-<tag>.png" before running the ordinary extraction.
 */
#include "icons/iconprobe.h"

#include "icons/iconextract.h"
#include "icons/iconloader.h"
#include "platform/icontheme.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <algorithm>

namespace iconprobe {

void probeIcons(const QString& outputDir)
{
    // Done before any extraction, as the loader does before it extracts.
    iconloader::syncIconThemeFromQt();
    // Without a desktop platform (offscreen, minimal) Qt names no theme folder on disk, and the probe would find
    // nothing: it then looks at the machine's themes where the panel finds them on the desktop.
    const QStringList qtPaths = QIcon::themeSearchPaths();
    const bool onDisk = std::any_of(qtPaths.cbegin(), qtPaths.cend(), [](const QString& p) {
        // A path starting with ':' is a Qt resource path, not a folder on disk: search paths of
        // only [":/icons"] give onDisk false.
        return !p.startsWith(QLatin1Char(':')) && QFileInfo(p).isDir();
    });
    if (!onDisk) {
        ktr::platform::IconThemes::Config machine = ktr::platform::IconThemes::defaultConfig();
        // Only the search paths come from the default config; the theme name stays Qt's.
        machine.themeName = QIcon::themeName();
        ktr::platform::IconThemes::configure(machine);
        qInfo().noquote() << "icon probe: Qt names no icon theme folder, using" << machine.searchPaths.join(u':');
    }
    writegate::makePath(outputDir);
    const QDir out(outputDir);

    struct Shell
    {
        const char* tag;
        const char* parsingName;
    };
    static const Shell shellFolders[] = {
        {"computer", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
        {"recyclebin", "::{645FF040-5081-101B-9F08-00AA002F954E}"},
        {"network", "::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}"},
        {"controlpanel", "::{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}"},
        {"users", "::{59031A47-3F72-44A7-89C5-5595FE6B30EE}"},
    };
    for (const Shell& s : shellFolders) {
        const QString tag = QString::fromLatin1(s.tag);
        const QImage img = iconextract::loadIconImage(QString::fromLatin1(s.parsingName));
        // A parsing name that yields nothing is only logged, with no file written, and the loop
        // moves on to the next one.
        if (img.isNull()) {
            qInfo() << "icon probe:" << tag << "EMPTY";
            continue;
        }
        qInfo() << "icon probe:" << tag << img.width() << "x" << img.height();
        writegate::saveImage(img, out.filePath(tag + QStringLiteral(".png")));
    }

    struct Known
    {
        const char* tag;
        QStandardPaths::StandardLocation location;
    };
    static const Known knownFolders[] = {
        {"kf-music", QStandardPaths::MusicLocation},        {"kf-pictures", QStandardPaths::PicturesLocation},
        {"kf-videos", QStandardPaths::MoviesLocation},      {"kf-documents", QStandardPaths::DocumentsLocation},
        {"kf-downloads", QStandardPaths::DownloadLocation}, {"kf-desktop", QStandardPaths::DesktopLocation},
    };
    for (const Known& k : knownFolders) {
        const QString tag = QString::fromLatin1(k.tag);
        const QString location = QStandardPaths::writableLocation(k.location);
        const QFileInfo fi(location);
        qInfo() << "icon probe: kf-path" << tag << "=" << location << "isDir=" << fi.isDir()
                << "exists=" << fi.exists();
        // The log line above still records an unknown location, which writableLocation reports as
        // an empty string; there is nothing to extract for it.
        if (location.isEmpty())
            continue;
        const QImage hd = iconextract::iconLocationImage(location);
        // A null image logs as 0 x 0 and is not saved.
        qInfo() << "icon probe: hd-resource" << tag << hd.width() << "x" << hd.height();
        if (!hd.isNull())
            writegate::saveImage(hd, out.filePath(QStringLiteral("hd-") + tag + QStringLiteral(".png")));
        // The ordinary extraction runs even when the hd image was found, so both pictures can be
        // compared side by side.
        const QImage img = iconextract::loadIconImage(location);
        if (img.isNull()) {
            qInfo() << "icon probe: known-folder" << tag << "EMPTY";
            continue;
        }
        qInfo() << "icon probe: known-folder" << tag << img.width() << "x" << img.height();
        writegate::saveImage(img, out.filePath(tag + QStringLiteral(".png")));
    }
}

} // namespace iconprobe
