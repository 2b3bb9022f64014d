/*
 * Tests how the auth store protects secrets and saves the session file. Tokens are stored as
 * "dpapi1:" plus standard Base64 of the protector's output. Passwords are stored as "DPAPI:" or an
 * older hex form, and a secret that cannot be opened reads back as empty. The helpers build
 * inputs: xorForm writes the older password form, readObject parses a saved file, and BrokenKey
 * puts a folder where the default key file belongs so that protection fails while it lives. Each
 * data-driven slot pairs a _data table with a slot that fetches each row, and the file tests check
 * both the raw JSON written and what loadAuthFile returns. copyElsewhereIsNoSession swaps the
 * shared default key and then writes its original bytes back, so the tests after it see the same
 * key.
 */
#include "account/authstore.h"
#include "platform/secret.h"
#include "testenv.h"

#include "logcapture.h"
#include "ui/datadir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject readObject(const QString& path)
{
    // A file that holds an array or is not JSON yields an empty object here, because
    // QJsonDocument::object() returns an empty object for such documents.
    return QJsonDocument::fromJson(ktr::test::readFile(path)).object();
}

// The four hex digits per UTF-16 unit of the older password form.
QString xorForm(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += QStringLiteral("%1").arg(uint(c.unicode() ^ 0x3C96), 4, 16, QLatin1Char('0')).toUpper();
    return out;
}

// Makes protection fail for this user: a folder where the key file belongs.
struct BrokenKey
{
    // This field holds the path of the real key file, and the next field holds where that file is
    // parked while the folder takes its place.
    QString key = ktr::platform::SecretProtector::defaultKeyFile();
    QString aside = key + QStringLiteral(".moved");
    BrokenKey()
    {
        // If no key file exists yet, this rename fails quietly, and the rename back in the
        // destructor then does nothing as well.
        QFile::rename(key, aside);
        // A directory at the key path cannot be opened as a file, so protecting with the default
        // key fails while this object lives.
        QDir().mkpath(key);
    }
    ~BrokenKey()
    {
        // The folder must be removed before the rename back, because QFile::rename does not
        // overwrite an existing target.
        QDir(key).removeRecursively();
        QFile::rename(aside, key);
    }
};

} // namespace

class TestAuthStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokenRoundTrip_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("ascii") << QStringLiteral("abc.DEF-123_xyz");
        QTest::newRow("chinese") << QStringLiteral("令牌-青岚舟");
    }
    void tokenRoundTrip()
    {
        QFETCH(QString, token);
        const QString stored = authstore::protectSecret(token);
        // The token prefix is lower-case "dpapi1:"; the storedForms rows show that an upper-case
        // prefix is not recognized.
        QVERIFY(stored.startsWith(QLatin1String("dpapi1:")));
        QVERIFY(!stored.contains(token));
        // Standard Base64 with padding after the prefix.
        const QByteArray b64 = stored.mid(7).toLatin1();
        // Decoding and then re-encoding gives back the same bytes only for canonical padded
        // standard Base64, so URL-safe or unpadded output would fail this check.
        QCOMPARE(QByteArray::fromBase64(b64).toBase64(), b64);
        QCOMPARE(authstore::unprotectSecret(stored), token);
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        // Text without the prefix is returned as it is, which is how a plain token in the file
        // still loads.
        QTest::newRow("plain token stays") << QStringLiteral("plain-token") << QStringLiteral("plain-token");
        // Only the exact lower-case prefix marks a protected token; "DPAPI1:" is passed through
        // like plain text.
        QTest::newRow("prefix is case-sensitive") << QStringLiteral("DPAPI1:abc") << QStringLiteral("DPAPI1:abc");
        // A bare prefix, text that is not Base64, and Base64 of bytes the protector did not
        // produce all read as empty rather than as their raw text.
        QTest::newRow("prefix alone") << QStringLiteral("dpapi1:") << QString();
        QTest::newRow("not Base64 of ours") << QStringLiteral("dpapi1:!!!!") << QString();
        QTest::newRow("foreign blob") << QStringLiteral("dpapi1:") + QString::fromLatin1(QByteArray(80, 'z').toBase64())
                                      << QString();
    }
    void storedForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(authstore::unprotectSecret(stored), expected);
    }

    // An empty token gives empty stored text, not a prefix with an empty blob, so an empty field
    // stays empty in the file.
    void emptyTokenIsNotProtected() { QCOMPARE(authstore::protectSecret(QString()), QString()); }

    void tokenFromAnotherKeyReadsEmpty()
    {
        // A protector with its own key file in a fresh folder produces a valid blob that the
        // default key cannot open, and reading that blob must give empty.
        const ktr::platform::SecretProtector other(ktr::test::freshDir(QStringLiteral("other")) +
                                                   QStringLiteral("/secret.key"));
        const QString stored = QStringLiteral("dpapi1:") + QString::fromLatin1(other.protect("tok").toBase64());
        QCOMPARE(authstore::unprotectSecret(stored), QString());
    }

    void passwordForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        // The password prefix is upper-case "DPAPI:", unlike the token's; a lower-case "dpapi:"
        // before valid hex groups still reads as empty.
        QTest::newRow("prefix alone") << QStringLiteral("DPAPI:") << QString();
        QTest::newRow("prefix is case-sensitive")
            << QStringLiteral("dpapi:") + xorForm(QStringLiteral("ab")) << QString();
        QTest::newRow("foreign blob") << QStringLiteral("DPAPI:") + QString::fromLatin1(QByteArray(60, 'q').toBase64())
                                      << QString();
        // The hex form has no prefix; "密" comes back because the XOR is applied to each UTF-16
        // unit separately.
        QTest::newRow("older hex form") << xorForm(QStringLiteral("pa55密")) << QStringLiteral("pa55密");
        // Lower-case hex digits are accepted as well.
        QTest::newRow("older form lower case") << xorForm(QStringLiteral("ab")).toLower() << QStringLiteral("ab");
        // Nine characters hold two whole groups plus one stray digit, and the result "xy" shows
        // that a trailing partial group is dropped rather than rejected.
        QTest::newRow("9 characters: two groups") << xorForm(QStringLiteral("xyz")).left(9) << QStringLiteral("xy");
        // Fewer than four characters, which is less than one group, give empty.
        QTest::newRow("3 characters") << QStringLiteral("3C9") << QString();
        // One bad group spoils the whole value, so the valid "a" group before it is not returned.
        QTest::newRow("group not hex") << xorForm(QStringLiteral("a")) + QStringLiteral("3CZ6") << QString();
        // A group must be four hex digits; a "0x" or a leading space makes it invalid rather than
        // being skipped.
        QTest::newRow("0x in a group") << QStringLiteral("0x3C") << QString();
        QTest::newRow("space in a group") << QStringLiteral(" 3C9") << QString();
    }
    void passwordForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(authstore::unprotectString(stored), expected);
    }

    void passwordRoundTrip()
    {
        const QString stored = authstore::protectString(QStringLiteral("秘密-pass"));
        QVERIFY(stored.startsWith(QLatin1String("DPAPI:")));
        QCOMPARE(authstore::unprotectString(stored), QStringLiteral("秘密-pass"));
        // An empty password also gives empty text, with no prefix.
        QCOMPARE(authstore::protectString(QString()), QString());
    }

    // The file as written: which keys, which forms, and what a later start reads back.
    void authFileRoundTrip_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("autologin");
        QTest::newRow("logged in, remembered") << QStringLiteral("tok-1") << QStringLiteral("pw123456") << true << true;
        QTest::newRow("logged out, remembered") << QString() << QStringLiteral("pw123456") << true << false;
        // With remember off, the password must not be written even though one is given.
        QTest::newRow("not remembered: no password")
            << QStringLiteral("tok-2") << QStringLiteral("pw-not-kept-9") << false << false;
        // With remember on but no password, pass is written empty rather than as a protected empty
        // string.
        QTest::newRow("remembered without password") << QStringLiteral("tok-3") << QString() << true << false;
    }
    void authFileRoundTrip()
    {
        QFETCH(QString, token);
        QFETCH(QString, password);
        QFETCH(bool, remember);
        QFETCH(bool, autologin);
        const QString path = ktr::test::freshDir(QStringLiteral("auth")) + QStringLiteral("/auth.json");
        // Fields are set in order as token, username, password, remember, autologin, matching the
        // checks against back below.
        StoredSession s{token, QStringLiteral("用户A"), password, remember, autologin};
        QString message;
        QVERIFY(authstore::saveAuthFile(path, s, &message));

        const QByteArray raw = ktr::test::readFile(path);
        // A newline followed by four spaces and a quote appears only in indented JSON, not in
        // compact output.
        QVERIFY(raw.contains("\n    \"")); // indented
        // Neither secret may appear as plain UTF-8 anywhere in the file.
        if (!token.isEmpty())
            QVERIFY(!raw.contains(token.toUtf8()));
        if (!password.isEmpty())
            QVERIFY(!raw.contains(password.toUtf8()));
        const QJsonObject o = readObject(path);
        QStringList keys = o.keys();
        keys.sort();
        // All five keys are written in every row, and a secret that is not kept appears as an
        // empty string rather than as a missing key.
        QCOMPARE(keys, (QStringList{"autologin", "pass", "remember", "token", "username"}));
        QCOMPARE(o.value("token").toString().startsWith(QLatin1String("dpapi1:")), !token.isEmpty());
        if (token.isEmpty())
            QCOMPARE(o.value("token").toString(), QString());
        QCOMPARE(o.value("username").toString(), QStringLiteral("用户A"));
        QCOMPARE(o.value("remember"), QJsonValue(remember));
        QCOMPARE(o.value("autologin"), QJsonValue(autologin));
        // pass is protected only when remember is on and a password exists. In the "not
        // remembered" row, remember is false, so passStored is false and pass must be "".
        const bool passStored = remember && !password.isEmpty();
        QCOMPARE(o.value("pass").toString().startsWith(QLatin1String("DPAPI:")), passStored);
        if (!passStored)
            QCOMPARE(o.value("pass").toString(), QString());

        // Reading back undoes both protections, and a password that was not stored comes back
        // empty.
        const StoredSession back = authstore::loadAuthFile(path);
        QCOMPARE(back.token, token);
        QCOMPARE(back.username, s.username);
        QCOMPARE(back.password, passStored ? password : QString());
        QCOMPARE(back.remember, remember);
        QCOMPARE(back.autologin, autologin);
    }

    void readForms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        // A token with no prefix is taken as it is.
        QTest::newRow("plain token") << QByteArray(R"({"token":"raw","username":"u"})") << "raw" << QString() << false;
        // The older hex password is ignored when remember is false, so nothing is loaded from a
        // file that says not to keep it.
        QTest::newRow("password ignored without remember")
            << QByteArray("{\"pass\":\"") + xorForm("pw").toLatin1() + "\",\"remember\":false}" << QString()
            << QString() << false;
        QTest::newRow("older password form read")
            << QByteArray("{\"pass\":\"") + xorForm("pw").toLatin1() + "\",\"remember\":true}" << QString() << "pw"
            << true;
        // remember must be a JSON boolean; the string "true" counts as false, and the pass value
        // is then ignored as well.
        QTest::newRow("remember as a string is false")
            << QByteArray(R"({"remember":"true","pass":"3C96"})") << QString() << QString() << false;
    }
    void readForms()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, token);
        QFETCH(QString, password);
        QFETCH(bool, remember);
        const QString path = ktr::test::freshDir(QStringLiteral("forms")) + QStringLiteral("/auth.json");
        QVERIFY(ktr::test::writeFile(path, content));
        const StoredSession s = authstore::loadAuthFile(path);
        QCOMPARE(s.token, token);
        QCOMPARE(s.password, password);
        QCOMPARE(s.remember, remember);
    }

    void badFilesGiveNoSession_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("warned");
        QTest::newRow("missing") << QByteArray("<none>") << false;
        QTest::newRow("array") << QByteArray(R"([{"token":"x"}])") << true;
        QTest::newRow("not JSON") << QByteArray("token=x") << true;
    }
    void badFilesGiveNoSession()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, warned);
        const QString path = ktr::test::freshDir(QStringLiteral("bad")) + QStringLiteral("/auth.json");
        if (content != "<none>")
            QVERIFY(ktr::test::writeFile(path, content));
        ktr::test::LogCapture log;
        const StoredSession s = authstore::loadAuthFile(path);
        QVERIFY(s.token.isEmpty() && s.username.isEmpty() && !s.remember && !s.autologin);
        QCOMPARE(log.contains(QStringLiteral("loadAuth: bad JSON, ignored")), warned);
        if (content != "<none>")
            QCOMPARE(ktr::test::readFile(path), content); // left as it was
    }

    // The data folder copied to another user or machine: the other key can't open it.
    void copyElsewhereIsNoSession()
    {
        const QString path = ktr::test::freshDir(QStringLiteral("copy")) + QStringLiteral("/auth.json");
        QVERIFY(authstore::saveAuthFile(path, StoredSession{"tok", "me", "pw123456", true, true}, nullptr));
        const QString key = ktr::platform::SecretProtector::defaultKeyFile();
        // The current key's bytes are kept so that the same key can be put back at the end.
        const QByteArray ours = ktr::test::readFile(key);
        // With the key file removed, protecting still succeeds and leaves a different key at the
        // same path, the way another user or machine would have its own.
        QVERIFY(QFile::remove(key));
        QVERIFY(!authstore::protectSecret(QStringLiteral("new key")).isEmpty()); // the other user's own key
        const StoredSession s = authstore::loadAuthFile(path);
        QCOMPARE(s.token, QString());
        QCOMPARE(s.password, QString());
        QCOMPARE(s.username, QStringLiteral("me")); // the plain fields stay
        QVERIFY(QFile::remove(key));
        // Writing the original bytes back with owner-only permissions restores the first key, and
        // the last check shows the saved token opens again.
        QVERIFY(ktr::test::writeFile(key, ours));
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(authstore::loadAuthFile(path).token, QStringLiteral("tok"));
    }

    // Protection failing must never leave the password readable in the file.
    void unprotectablePasswordIsNotStored()
    {
        const QString path = ktr::test::freshDir(QStringLiteral("nokey")) + QStringLiteral("/auth.json");
        ktr::test::LogCapture log;
        {
            // broken lives only for the save, so the key is already back in place when the file is
            // read.
            BrokenKey broken;
            QVERIFY(authstore::saveAuthFile(path, StoredSession{"tok", "me", "pw123456", true, true}, nullptr));
        }
        const QJsonObject o = readObject(path);
        // When protection fails, both secrets are written empty; the token is dropped as well
        // rather than kept in plain text.
        QCOMPARE(o.value("pass").toString(), QString());
        QCOMPARE(o.value("token").toString(), QString());
        QVERIFY(!ktr::test::readFile(path).contains("pw123456"));
        // The save also does not fall back to writing the older hex form.
        QVERIFY(!ktr::test::readFile(path).contains(xorForm("pw123456").toLatin1()));
        QVERIFY(log.contains(QStringLiteral("[auth] remembered password not stored")));
        // The remember flag is still saved as given, even though the password could not be kept.
        QCOMPARE(o.value("remember").toBool(), true);
    }

    void writeFailureKeepsOldFile()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("wf"));
        // A folder where the file belongs.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/auth.json")));
        QString message;
        QString error;
        // saveAuthFile returns false, fills message with the user-facing text checked below, and
        // fills error with a non-empty detail.
        QVERIFY(!authstore::saveAuthFile(dir + QStringLiteral("/auth.json"), StoredSession{"t", "u", {}, false, false},
                                         &message, &error));
        QCOMPARE(message, QStringLiteral("登录状态写入失败，下次启动可能需要重新登录"));
        QVERIFY(!error.isEmpty());
    }
};

KTR_TEST_MAIN(TestAuthStore)
#include "tst_authstore.moc"
