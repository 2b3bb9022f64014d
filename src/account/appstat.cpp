/*
 * Finds which market app a file path belongs to, and posts usage events for apps to the service.
 * appIdForPath normalises slashes and matches the apps-folder prefix without regard to case.
 * sendAppStat posts app id, event, device id and any token as compact JSON with a 10 s transfer
 * time-out, and logs failures only. reportAppStat supplies the process-wide network manager.
 */
#include "account/appstat.h"

#include "account/deviceid.h"
#include "ui/datadir.h"
#include "ui/servicehost.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace appstat {

QString appIdForPath(const QString& path, const QString& dataDir)
{
    // The data folder gets forward slashes too, so it matches the path after that path's
    // backslashes are replaced.
    const QString folder = QDir::fromNativeSeparators(dataDir.isEmpty() ? datadir::appDataDir() : dataDir);
    const QString prefix = folder + QStringLiteral("/apps/");
    const QString p = QString(path).replace(u'\\', u'/');
    if (!p.startsWith(prefix, Qt::CaseInsensitive))
        return QString();
    const QString rest = p.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    // Returns empty when the path has no further slash after the prefix (the app folder itself or
    // a file lying directly in apps) and when the slash comes first (an empty name). Example:
    // "<data>/apps/abc/bin/x.exe" gives "abc".
    if (slash <= 0)
        return QString();
    return rest.left(slash);
}

QString marketAppIdForPath(const QString& path)
{
    return appIdForPath(path, datadir::appDataDir());
}

void sendAppStat(QNetworkAccessManager* manager, const QString& appId, const QString& event, const QString& token)
{
    // Nothing is sent without a manager, an app id, an event, or a configured service.
    if (!manager || appId.isEmpty() || event.isEmpty() || !ktr::serviceConfigured())
        return;
    QJsonObject body{{QStringLiteral("app_id"), appId},
                     {QStringLiteral("event"), event},
                     {QStringLiteral("device"), deviceid::deviceId()}};
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    QNetworkRequest request(ktr::serviceUrl(QStringLiteral("/api/appstat.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The reply is the connection's context, so the handler goes away with it; deleteLater frees
    // the reply once it has finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool transportError = reply->error() != QNetworkReply::NoError;
        if (transportError || status < 200 || status > 299) {
            qWarning().noquote() << "appstat report failed: http =" << status
                                 << "transportError =" << (transportError ? "true" : "false")
                                 << "err =" << reply->errorString();
        }
        reply->deleteLater();
    });
}

void reportAppStat(const QString& appId, const QString& event, const QString& token)
{
    if (appId.isEmpty() || event.isEmpty())
        return;
    // One manager for every report of the process, never replaced; reports run on the GUI thread.
    static QNetworkAccessManager* const manager = new QNetworkAccessManager;
    sendAppStat(manager, appId, event, token);
}

} // namespace appstat
