/*
 * Turns a StoredSession into the text of auth.json and back. The token and remembered password
 * pass through the platform's protectData and Base64, each with its own prefix, so the unprotect
 * functions can tell stored forms apart. saveAuthFile checks the encoded size against the bound
 * loadAuthFile reads with, then writes atomically. loadAuthFile reads with that cap, parses the
 * JSON, and unprotects the password only when remember is set.
 */
#include "account/authstore.h"

#include "platform/secret.h"
#include "ui/datafilebounds.h"
#include "ui/jsonutil.h"
#include "ui/savefile.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>

namespace {

const QString kTokenPrefix = QStringLiteral("dpapi1:");
const QString kPassPrefix = QStringLiteral("DPAPI:");

bool isHexDigit(QChar c)
{
    // The range check keeps std::isxdigit to ASCII; values beyond what it accepts are undefined
    // for it.
    return c.unicode() < 128 && std::isxdigit(c.unicode());
}

} // namespace

namespace authstore {

QString protectSecret(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QByteArray blob = ktr::platform::protectData(text.toUtf8());
    // A failed protection gives an empty string, so the file then holds no token rather than a
    // plain one.
    if (blob.isEmpty())
        return {};
    return kTokenPrefix + QString::fromLatin1(blob.toBase64());
}

QString unprotectSecret(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // A value without the prefix is taken as a plain token.
    if (!stored.startsWith(kTokenPrefix))
        return stored;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(kTokenPrefix.size()).toLatin1());
    // Base64 that decodes to nothing gives an empty token instead of calling unprotect.
    if (blob.isEmpty())
        return {};
    return QString::fromUtf8(ktr::platform::unprotectData(blob));
}

QString protectString(const QString& text)
{
    const QByteArray plain = text.toUtf8();
    if (plain.isEmpty())
        return {};
    const QByteArray blob = ktr::platform::protectData(plain);
    if (blob.isEmpty()) {
        // Storing it in a reversible form would put the password in the file for anyone to read.
        qWarning().noquote() << "[auth] remembered password not stored: it can't be protected for this user";
        return {};
    }
    return kPassPrefix + QString::fromLatin1(blob.toBase64());
}

QString unprotectString(const QString& stored)
{
    if (stored.startsWith(kPassPrefix)) {
        const QByteArray blob = QByteArray::fromBase64(stored.mid(kPassPrefix.size()).toLatin1());
        if (blob.isEmpty())
            return {};
        return QString::fromUtf8(ktr::platform::unprotectData(blob));
    }
    // The old hex form needs at least one full four-digit group.
    if (stored.size() < 4)
        return {};
    QString out;
    // Reads four hex digits per UTF-16 unit: 8 characters give 2 units. A trailing partial group
    // is ignored, and any non-hex group empties the whole result.
    for (qsizetype i = 0; i + 4 <= stored.size(); i += 4) {
        const QStringView group = QStringView(stored).mid(i, 4);
        if (!std::all_of(group.begin(), group.end(), isHexDigit))
            return {};
        const uint unit = group.toUInt(nullptr, 16);
        out.append(QChar(char16_t(unit ^ 0x3C96u)));
    }
    return out;
}

QByteArray authFileBytes(const StoredSession& session)
{
    QJsonObject object;
    // An empty token is stored as an empty string, not as a bare prefix.
    object.insert(QStringLiteral("token"), session.token.isEmpty() ? QString() : protectSecret(session.token));
    object.insert(QStringLiteral("username"), session.username);
    object.insert(QStringLiteral("remember"), session.remember);
    object.insert(QStringLiteral("autologin"), session.autologin);
    // The password is written only while remember is set; clearing remember drops it from the file
    // at the next save.
    object.insert(QStringLiteral("pass"),
                  session.remember && !session.password.isEmpty() ? protectString(session.password) : QString());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool saveAuthFile(const QString& path, const StoredSession& session, QString* message, QString* error)
{
    QString why;
    const QByteArray bytes = authFileBytes(session);
    // A session the next start could not read would sign the user out there: the old file stays instead.
    if (!datafilebounds::fitsReader(DataFile::Auth, bytes.size()))
        why = QStringLiteral("not written: %1 bytes, over the %2 the start reads")
                  .arg(bytes.size())
                  .arg(datafilebounds::readerBound(DataFile::Auth));
    else if (ktr::saveFileAtomic(path, bytes, &why))
        return true;
    if (message)
        *message = QStringLiteral("登录状态写入失败，下次启动可能需要重新登录");
    if (error)
        *error = why;
    return false;
}

StoredSession loadAuthFile(const QString& path)
{
    StoredSession session;
    QByteArray data;
    // Any read status other than Ok gives the default session: empty strings, both flags false.
    if (ktr::readFileCapped(path, datafilebounds::readerBound(DataFile::Auth), &data) != ktr::ReadStatus::Ok)
        return session;
    QJsonObject object;
    if (!jsonutil::parseJsonObject(data, object)) {
        qWarning().noquote() << "loadAuth: bad JSON, ignored";
        return session;
    }
    session.token = unprotectSecret(object.value(QStringLiteral("token")).toString());
    session.username = object.value(QStringLiteral("username")).toString();
    // toBool(false) turns a missing or non-bool flag into false.
    session.remember = object.value(QStringLiteral("remember")).toBool(false);
    session.autologin = object.value(QStringLiteral("autologin")).toBool(false);
    if (session.remember)
        session.password = unprotectString(object.value(QStringLiteral("pass")).toString());
    return session;
}

} // namespace authstore
