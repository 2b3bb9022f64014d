/*
 * Builds the paths where the market keeps its files below the data folder, and checks app ids,
 * version strings, launch names and URLs before they are used. The path functions chain: the apps
 * folder, then the package file inside it, then the partial download beside it. The validators are
 * pure string checks with fixed length caps and character sets; only removePackageFile touches the
 * disk.
 */
#include "market/marketfiles.h"

#include "ui/datadir.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace marketfiles {

QString appsRootDir()
{
    // The data folder is fixed for the life of the process.
    static const QString data = datadir::appDataDir();
    return data + QStringLiteral("/apps");
}

QString packageFilePath(const QString& appId)
{
    // The id is joined unchecked, so "demo" gives <apps>/demo.package.zip.
    return appsRootDir() + u'/' + appId + QStringLiteral(".package.zip");
}

QString partialFilePath(const QString& appId)
{
    return packageFilePath(appId) + QStringLiteral(".part");
}

bool removePackageFile(const QString& path, const QString& reason)
{
    // An empty path counts as nothing to delete, so the result is success.
    if (path.isEmpty())
        return true;
    const QFileInfo info(path);
    // exists() follows links, so a dangling symlink reports false; the isSymLink test still sends
    // it to removal instead of treating it as already gone.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (writegate::removeFile(path))
        return true;
    qWarning().noquote() << "remove failed:" << reason << path;
    return false;
}

bool isValidAppId(const QString& id)
{
    if (id.isEmpty() || id.size() > 48)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Plain range tests on UTF-16 units, so non-ASCII letters fail: "my-app_2" passes, while
        // "app.v2" fails on the dot.
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool isValidVersionString(const QString& version)
{
    // A single "." is allowed but ".." is refused, so "1.2.3" passes and "1..2" fails.
    if (version.isEmpty() || version.size() > 64 || version.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                        u == u'_' || u == u'+' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool isSafeLaunchName(const QString& name)
{
    // Only the name is checked here; resolveLaunchFile also checks the real path against the app
    // folder.
    return !name.isEmpty() && name.size() <= 128 && !name.contains(QStringLiteral("..")) && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(u':');
}

bool isHttpUrl(const QString& text)
{
    const QUrl url(text);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host(QUrl::FullyDecoded).isEmpty();
}

} // namespace marketfiles
