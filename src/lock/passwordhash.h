#pragma once

#include <QString>

// The one stored form of the protection password (also the interface-lock password): a salted
// PBKDF2-HMAC-SHA-256 key, "pbkdf2$<iterations>$<salt hex>$<key hex>". Older files hold "<salt>$<sha256 hex of
// salt + password>", which still verifies; whoever has just verified a password against that form stores a
// fresh hash in its place. Pure functions, safe on any thread.

// What a check of an entered password found: whether it matches and, when it matched a hash of the older form,
// the current form of the same password to store in its place (empty otherwise).
struct PasswordCheck
{
    bool matches = false;
    QString upgradedHash;
};

namespace passwordhash {

// A new hash with a fresh random salt and 100,000 iterations.
QString makePasswordHash(const QString& password);
// The same with a chosen iteration count (tests, so they need not spend 100,000 rounds on every case).
QString makePasswordHash(const QString& password, int iterations);
// True when the password matches the stored hash in either form; false for an empty or malformed hash.
bool verifyPasswordHash(const QString& storedHash, const QString& password);
// True when the stored string is not of the current form (ask only after a successful verify).
bool isLegacyPasswordHash(const QString& storedHash);
// Verifies, and makes the current form when the password matched an older hash: both cost up to 100,000
// rounds, so callers run it on a pool thread.
PasswordCheck checkPassword(const QString& storedHash, const QString& password);

} // namespace passwordhash
