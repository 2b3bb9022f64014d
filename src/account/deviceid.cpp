/*
 * Gives this machine a stable device id, kept in device.id and tied to it by device.bind.
 * device.bind holds the magic plus the host name on one line, and a SHA-256 digest of salt, id and
 * host on the next. computeDeviceId keeps the stored id only if it is well formed and its digest
 * matches the stored host. A valid id with no bind gets rebound; any other case registers a new
 * random id and writes both files. deviceId computes once per process. Writes go through
 * datadir::mayWrite and writegate, so a run that keeps the data folder unwritten still gets an id
 * for that run.
 */
#include "account/deviceid.h"

#include "ui/datadir.h"
#include "ui/datafilebounds.h"
#include "ui/lang.h"
#include "ui/savefile.h"
#include "ui/writegate.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

namespace {

const char kBindMagic[] = "KTBIND1|";
const char kBindSalt[] = "Rb4nTq8LmW2xZc6VpY3s|";

// An id or bind file is a few dozen bytes; one over its bound is not ours and reads as nothing.
QByteArray readSmallFile(const QString& path, DataFile file)
{
    QByteArray bytes;
    ktr::readFileCapped(path, datafilebounds::readerBound(file), &bytes);
    return bytes;
}

} // namespace

namespace deviceid {

QString deviceId()
{
    // Computed on the first call only; later changes to the files or the host name take effect at
    // the next start.
    static const QString id = computeDeviceId();
    return id;
}

bool isAcceptableDeviceId(const QString& id)
{
    // 8 to 64 characters of hex digits or hyphens, in either case; the 32 lower-case hex
    // characters of registerNewDevice pass.
    if (id.size() < 8 || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = u == u'-' || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!ok)
            return false;
    }
    return true;
}

QString deviceBindDigest(const QString& id, const QString& hostName)
{
    // The digest input is the salt, the id's UTF-8, "|", then the host's UTF-8; a change to either
    // the id or the host changes the digest.
    const QByteArray text = QByteArray(kBindSalt) + id.toUtf8() + '|' + hostName.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString deviceHostName()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    if (!host.isEmpty())
        return host;
    // Falls back to the COMPUTERNAME environment variable when Qt gives no host name.
    return qEnvironmentVariable("COMPUTERNAME").trimmed();
}

QString deviceDisplayName()
{
    const QString host = deviceHostName();
    if (host.isEmpty())
        return Lang::tr("未命名电脑");
    // Cut to 64 characters; an empty host gets a translated placeholder name.
    return host.left(64);
}

void writeBindFile(const QString& bindPath, const QString& id, const QString& hostName)
{
    if (!datadir::mayWrite(bindPath))
        return; // this run keeps the data folder unwritten: the identity holds for the run only
    const QByteArray bytes =
        (QString::fromLatin1(kBindMagic) + hostName + u'\n' + deviceBindDigest(id, hostName) + u'\n').toUtf8();
    if (!datafilebounds::fitsReader(DataFile::DeviceBind, bytes.size())) {
        // The next start would not read it (a host name of that length comes only from the environment): the
        // identity holds for the run.
        qWarning().noquote() << "writeBindFile: not written," << bytes.size() << "bytes, over the"
                             << datafilebounds::readerBound(DataFile::DeviceBind) << "the start reads";
        return;
    }
    QSaveFile file(bindPath);
    if (!writegate::open(file, QIODevice::WriteOnly))
        return;
    // A short write cancels the save file, so the previous bind file stays as it was.
    if (file.write(bytes) != bytes.size()) {
        qCritical().noquote() << "writeBindFile: short write";
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        qCritical().noquote() << "writeBindFile: commit failed:" << file.errorString();
}

QString registerNewDevice(const QString& dataDir, const QString& bindPath, const QString& hostName)
{
    // 32 lower-case hex characters, without braces or hyphens.
    const QString id = QUuid::createUuid().toString(QUuid::Id128).toLower().remove(u'-');
    QSaveFile file(dataDir + QStringLiteral("/device.id"));
    if (!datadir::mayWrite(file.fileName())) {
        qInfo().noquote() << "registerNewDevice: this run keeps the data folder unwritten, device.id not written";
    } else if (!writegate::open(file, QIODevice::WriteOnly)) {
        qCritical().noquote() << "registerNewDevice: cannot open device.id for write:" << file.errorString();
    } else {
        const QByteArray bytes = id.toLatin1();
        if (file.write(bytes) != bytes.size()) {
            qCritical().noquote() << "registerNewDevice: device.id short write";
            file.cancelWriting();
        } else if (!file.commit()) {
            qCritical().noquote() << "registerNewDevice: device.id commit failed:" << file.errorString();
        }
    }
    // The bind is written even when device.id was not, and the id is returned either way, so it
    // holds for this run.
    writeBindFile(bindPath, id, hostName);
    return id;
}

QString computeDeviceId()
{
    return computeDeviceId(datadir::appDataDir(), deviceHostName());
}

QString computeDeviceId(const QString& dataDir, const QString& hostName)
{
    // The folder is created only in a run that may write; a failure is logged and the reads below
    // simply find nothing.
    if (datadir::mayWrite(dataDir) && !writegate::makePath(dataDir))
        qCritical().noquote() << "computeDeviceId: cannot create data dir" << dataDir;
    const QString bindPath = dataDir + QStringLiteral("/device.bind");

    const QString id =
        QString::fromLatin1(readSmallFile(dataDir + QStringLiteral("/device.id"), DataFile::DeviceId).trimmed());
    const bool acceptable = isAcceptableDeviceId(id);

    QString storedHost;
    QString storedDigest;
    const QStringList lines = QString::fromUtf8(readSmallFile(bindPath, DataFile::DeviceBind)).split(u'\n');
    if (lines.size() >= 2 && lines[0].startsWith(QLatin1String(kBindMagic))) {
        // mid(8) skips the 8-character magic.
        storedHost = lines[0].mid(8);
        storedDigest = lines[1].trimmed();
    }

    // No usable bind: a valid id is kept and bound to the current host, and an invalid one is
    // replaced.
    if (storedDigest.isEmpty()) {
        if (!acceptable)
            return registerNewDevice(dataDir, bindPath, hostName);
        writeBindFile(bindPath, id, hostName);
        return id;
    }
    // The digest is checked against the stored host, not the current one, so the id survives a
    // host rename. An edited id, or an id without its own bind file, fails the check.
    if (acceptable && deviceBindDigest(id, storedHost) == storedDigest)
        return id;
    // The warning is given only for a well-formed id whose binding failed; a malformed one is
    // replaced silently.
    if (acceptable)
        qWarning().noquote() << "device.id binding mismatch, regenerate device identity";
    return registerNewDevice(dataDir, bindPath, hostName);
}

} // namespace deviceid
