/*
 * Turns raw bytes, or the body of a finished network reply, into a top-level JSON object. The
 * reply path first checks for a transport error and the HTTP status, and only then reads the body
 * and parses it the same way the byte path does.
 */
#include "ui/jsonutil.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>

namespace jsonutil {

bool parseJsonObject(const QByteArray& bytes, QJsonObject& out)
{
    out = QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A valid array or scalar document also reaches the warning below, and out stays empty.
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        out = doc.object();
        return true;
    }
    qWarning().noquote() << "[jsonutil] object parse failed:" << error.errorString();
    return false;
}

bool parseReplyObject(QNetworkReply* reply, QJsonObject& out)
{
    out = QJsonObject();
    if (!reply)
        return false;
    // toInt gives 0 when the attribute is missing, so a reply with no status, such as a failed
    // connection, logs http = 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool transportError = reply->error() != QNetworkReply::NoError;
    if (!transportError && status >= 200 && status <= 299) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            out = doc.object();
            return true;
        }
        qWarning().noquote() << "[jsonutil] reply object parse failed:" << error.errorString();
        return false;
    }
    qWarning().noquote() << "[jsonutil] reply rejected before parse: http =" << status
                         << "transportError =" << (transportError ? "true" : "false")
                         << "detail =" << reply->errorString();
    return false;
}

} // namespace jsonutil
