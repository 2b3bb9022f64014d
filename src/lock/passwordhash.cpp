/*
 * Makes and checks stored password strings. New ones are salted PBKDF2-HMAC-SHA-256 keys written
 * as "pbkdf2$iterations$salt hex$key hex". Checks also accept the older two-part form, a salted
 * SHA-256 digest. checkPassword runs the check and, when an older form matched, also makes a fresh
 * hash, so the caller can store it in place of the old one.
 */
#include "lock/passwordhash.h"

#include "ui/settingsschema.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

// The one-argument makePasswordHash writes this count into each new hash. verify reads the count
// back from the string itself, so changing this value leaves existing hashes checkable.
constexpr int kIterations = settingsschema::kMaxPasswordHashIterations;

// Compares without an early exit, so the time taken tells nothing about where the two sides differ.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // Strings of different lengths return at once. Only the comparison of the contents runs
    // without an early exit.
    if (a.size() != b.size())
        return false;
    unsigned char acc = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        acc |= static_cast<unsigned char>(a[i] ^ b[i]);
    return acc == 0;
}

// The password enters as UTF-8 bytes, and the key is `length` bytes long.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              quint64(length));
}

} // namespace

namespace passwordhash {

QString makePasswordHash(const QString& password)
{
    return makePasswordHash(password, kIterations);
}

QString makePasswordHash(const QString& password, int iterations)
{
    // The salt is 16 bytes, each the top 8 bits of one 32-bit draw from the system generator. The
    // key is 32 bytes, so the two hex parts are 32 and 64 characters long.
    QByteArray salt(16, Qt::Uninitialized);
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(QRandomGenerator::system()->generate() >> 24);
    const QByteArray key = derive(password, salt, iterations, 32);
    return QStringLiteral("pbkdf2$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool verifyPasswordHash(const QString& storedHash, const QString& password)
{
    // Beyond what the panel writes, a check would only cost time (millions of rounds, a key of kilobytes).
    if (storedHash.isEmpty() || !settingsschema::passwordHashWithinBounds(storedHash))
        return false;
    // KeepEmptyParts keeps every position: "$abc" gives two parts, the first of them empty. So the
    // count of parts alone picks the form.
    const QStringList parts = storedHash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    // In the older form, parts[0] is the salt text and parts[1] is the hex SHA-256 of the salt
    // followed by the password, compared as written.
    if (parts.size() == 2) {
        const QByteArray digest =
            QCryptographicHash::hash((parts[0] + password).toUtf8(), QCryptographicHash::Sha256).toHex();
        return constantTimeEqual(digest, parts[1].toLatin1());
    }
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok, 10);
    if (!ok)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    // An empty salt or key is refused. The derived length follows the stored key, so a 32-byte
    // stored key is compared with 32 derived bytes.
    if (salt.isEmpty() || expected.isEmpty())
        return false;
    return constantTimeEqual(derive(password, salt, iterations, int(expected.size())), expected);
}

bool isLegacyPasswordHash(const QString& storedHash)
{
    // Anything without the prefix counts as older, the empty string too. This is why it is asked
    // only after a match.
    return !storedHash.startsWith(QLatin1String("pbkdf2$"));
}

PasswordCheck checkPassword(const QString& storedHash, const QString& password)
{
    PasswordCheck check;
    check.matches = verifyPasswordHash(storedHash, password);
    // A fresh hash is made only when the entry matched an older form. A current-form match, or any
    // failure, leaves upgradedHash empty.
    if (check.matches && isLegacyPasswordHash(storedHash))
        check.upgradedHash = makePasswordHash(password);
    return check;
}

} // namespace passwordhash
