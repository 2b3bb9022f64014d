/*
 * Turns a panel target into a LaunchCommand value and then hands such a value to the platform
 * launcher. Building a command starts nothing: only runLaunchCommand does, and
 * elevationToolMissing can be asked of the same value first. Shell items, .desktop files,
 * executables and everything else each take their own branch in launchCommandFor.
 */
#include "model/itemlaunch.h"

#include "model/shortcutfile.h"
#include "platform/launcher.h"
#include "platform/shellfolders.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// `arguments` is taken by value so the prepend changes only this copy. Example: path
// "/usr/bin/foo", arguments ["-x"], elevated gives program "pkexec" with ["/usr/bin/foo", "-x"].
LaunchCommand program(const QString& path, QStringList arguments, const QString& workDir, bool runAsAdmin)
{
    LaunchCommand c;
    c.kind = LaunchCommand::Kind::Program;
    c.workDir = workDir;
    if (runAsAdmin) {
        c.program = QStringLiteral("pkexec");
        arguments.prepend(path);
    } else {
        c.program = path;
    }
    c.arguments = arguments;
    return c;
}

LaunchCommand open(const QUrl& url)
{
    LaunchCommand c;
    c.kind = LaunchCommand::Kind::Open;
    c.url = url;
    return c;
}

} // namespace

namespace itemlaunch {

LaunchCommand launchCommandFor(const QString& target, const QString& workDir, const QString& args, bool runAsAdmin)
{
    if (target.startsWith(QLatin1String("::"))) {
        const ktr::platform::ShellFolder* folder = ktr::platform::findShellFolder(target);
        // An unknown shell identifier yields a default command of kind None, which
        // runLaunchCommand refuses.
        if (!folder)
            return {};
        const ktr::platform::ShellTarget t = ktr::platform::shellFolderTarget(*folder);
        switch (t.kind) {
        case ktr::platform::ShellTarget::Kind::Url:
            return open(QUrl(t.value));
        case ktr::platform::ShellTarget::Kind::Folder:
            return open(QUrl::fromLocalFile(t.value));
        case ktr::platform::ShellTarget::Kind::Program:
            // A shell item's program is never elevated, whatever the item's flag says.
            return program(t.value, t.arguments, QString(), false);
        case ktr::platform::ShellTarget::Kind::None:
            break;
        }
        return {};
    }

    const QFileInfo info(target);
    const QStringList extra = QProcess::splitCommand(args);
    // Only an existing regular file counts, and the suffix test ignores case, so "App.DESKTOP"
    // takes this branch too.
    if (info.isFile() && info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        // %c names the entry as the panel shows it, in the panel's language.
        DesktopEntryLaunch entry;
        if (shortcutfile::desktopEntryLaunch(target, shortcutfile::desktopEntryLocale(), &entry)) {
            // The Exec arguments come first and the item's own follow. The item's folder wins over
            // the entry's Path. Either flag elevates.
            return program(entry.program, entry.arguments + extra, workDir.isEmpty() ? entry.workingDir : workDir,
                           runAsAdmin || entry.runAsAdmin);
        }
        // A .desktop file that can't be read as a launch entry goes to the opener like a document.
        return open(QUrl::fromLocalFile(target));
    }
    if (ktr::platform::isNativeExecutable(target))
        return program(target, extra, workDir, runAsAdmin);
    // Here the item's arguments and working folder are dropped.
    return open(QUrl::fromLocalFile(target));
}

bool elevationToolMissing(const LaunchCommand& command)
{
    // Only a Program command whose program is "pkexec" is checked; findExecutable searches PATH.
    return command.kind == LaunchCommand::Kind::Program && command.program == QLatin1String("pkexec") &&
           QStandardPaths::findExecutable(command.program).isEmpty();
}

bool runLaunchCommand(const LaunchCommand& command, ktr::platform::Launcher& launcher)
{
    switch (command.kind) {
    case LaunchCommand::Kind::Program:
        return launcher.startDetached(command.program, command.arguments, command.workDir);
    case LaunchCommand::Kind::Open:
        return launcher.openUrl(command.url);
    case LaunchCommand::Kind::None:
        break;
    }
    // A None command starts nothing and reports false.
    return false;
}

} // namespace itemlaunch
