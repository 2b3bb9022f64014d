#include "lock/protectionrules.h"

#include "lock/passwordhash.h"
#include "ui/appsettings.h"
#include "ui/lang.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace protectionrules {

bool barButtonBlocked(bool uiLocked, int buttonId)
{
    // For example, locked with button 3 gives false and with button 5 gives true. While unlocked,
    // every id gives false.
    return uiLocked && buttonId != 3 && buttonId != 4;
}

QString launchTarget(const AppSettings& settings, const QString& entryPath)
{
    if (!settings.obfuscateEnabled || entryPath.isEmpty())
        return entryPath;
    const auto it = settings.obfuscateMap.constFind(entryPath);
    // A key with an empty target falls back to the entry's own path.
    if (it == settings.obfuscateMap.constEnd() || it.value().isEmpty())
        return entryPath;
    return it.value();
}

void clearProtection(AppSettings& settings)
{
    settings.protectPasswordHash.clear();
    settings.obfuscateEnabled = false;
    settings.uiLocked = false;
}

void commitProtection(AppSettings& settings, const QString& hash, const QMap<QString, QString>& rules)
{
    settings.protectPasswordHash = hash;
    // The rule map is taken even when the hash is empty; only the switch and the lock are reset
    // then.
    settings.obfuscateMap = rules;
    // With obfuscation left on and no password, switching it off would ask for a password that no longer exists.
    if (hash.isEmpty())
        clearProtection(settings);
}

bool takeUpgradedHash(AppSettings& settings, const QString& checkedHash, const QString& upgradedHash)
{
    // Each guard returns false without a change. For example, if the settings now hold a pbkdf2
    // hash set while the check ran, the upgrade made for the old hash is dropped.
    if (upgradedHash.isEmpty() || checkedHash.isEmpty() || settings.protectPasswordHash != checkedHash ||
        !passwordhash::isLegacyPasswordHash(checkedHash))
        return false;
    settings.protectPasswordHash = upgradedHash;
    return true;
}

QString obfuscationOnToast(const AppSettings& settings)
{
    return settings.obfuscateMap.isEmpty() ? Lang::tr("混淆保护已启用，请先在 设置→保护 配置规则")
                                           : Lang::tr("混淆保护已启用");
}

bool parseLockSyncReply(bool replyOk, const QByteArray& body, int* epoch)
{
    if (!replyOk)
        return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject reply = doc.object();
    if (reply.value(QLatin1String("ok")).toInt() != 1)
        return false;
    *epoch = reply.value(QLatin1String("epoch")).toInt();
    return true;
}

LockSyncResult applyLockSyncReply(AppSettings& settings, bool replyOk, const QByteArray& body)
{
    LockSyncResult result;
    int epoch = 0;
    // The epoch must be strictly above the stored one. With progUnlockEpoch 5, a reply of 5
    // changes nothing, and a reply of 6 clears the protection and stores 6.
    if (!parseLockSyncReply(replyOk, body, &epoch) || epoch <= settings.progUnlockEpoch)
        return result;
    // This is read before clearProtection, since every flag is off afterwards.
    result.showToast = !settings.protectPasswordHash.isEmpty() || settings.uiLocked || settings.obfuscateEnabled;
    settings.progUnlockEpoch = epoch;
    clearProtection(settings);
    result.applied = true;
    return result;
}

void keepLocalProtection(const AppSettings& local, AppSettings& imported, bool currentPasswordGiven)
{
    // This comes before the early return, so it holds in both branches.
    imported.progUnlockEpoch = std::max(local.progUnlockEpoch, imported.progUnlockEpoch);
    // With a local hash and the password given, the imported protection stays. With no local hash,
    // the local protection, empty as it is, is kept whatever was given.
    if (!local.protectPasswordHash.isEmpty() && currentPasswordGiven)
        return;
    imported.protectPasswordHash = local.protectPasswordHash;
    imported.uiLocked = local.uiLocked;
    imported.obfuscateEnabled = local.obfuscateEnabled;
    imported.obfuscateMap = local.obfuscateMap;
}

bool takeProtection(const AppSettings& from, AppSettings& to)
{
    // Compared before copying, so the result says whether any of the five fields differed.
    const bool same = to.protectPasswordHash == from.protectPasswordHash && to.uiLocked == from.uiLocked &&
                      to.obfuscateEnabled == from.obfuscateEnabled && to.obfuscateMap == from.obfuscateMap &&
                      to.progUnlockEpoch == from.progUnlockEpoch;
    to.protectPasswordHash = from.protectPasswordHash;
    to.uiLocked = from.uiLocked;
    to.obfuscateEnabled = from.obfuscateEnabled;
    to.obfuscateMap = from.obfuscateMap;
    to.progUnlockEpoch = from.progUnlockEpoch;
    return !same;
}

} // namespace protectionrules
