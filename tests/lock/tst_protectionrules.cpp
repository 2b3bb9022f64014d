#include "lock/passwordhash.h"
#include "lock/protectionrules.h"
#include "protectedsettings.h"
#include "testenv.h"
#include "ui/appsettings.h"

using namespace protectionrules;

using ktr::test::protectedSettings;

class TestProtectionRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With protection off, no id from 0 to 10 is blocked. With it on, every id except 3 and 4 is
    // blocked, so id 5 gives true and id 3 gives false.
    void gate()
    {
        for (int id = 0; id <= 10; ++id) {
            QVERIFY(!barButtonBlocked(false, id));
            QCOMPARE(barButtonBlocked(true, id), id != 3 && id != 4);
        }
    }

    // The one lookup the launch and its existence check go through. Beside the rule's own path, near misses that
    // must open the entry itself: one character more or less, another case, an empty path.
    void launchTarget_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rule") << true << QStringLiteral("/opt/a") << QStringLiteral("/opt/b");
        QTest::newRow("switched off") << false << QStringLiteral("/opt/a") << QStringLiteral("/opt/a");
        QTest::newRow("path one character longer") << true << QStringLiteral("/opt/ab") << QStringLiteral("/opt/ab");
        QTest::newRow("path one character shorter") << true << QStringLiteral("/opt/") << QStringLiteral("/opt/");
        QTest::newRow("other case") << true << QStringLiteral("/OPT/A") << QStringLiteral("/OPT/A");
        QTest::newRow("other case, one letter") << true << QStringLiteral("/opt/A") << QStringLiteral("/opt/A");
        // Lookup goes by key, so two entries sharing one target both redirect to it.
        QTest::newRow("second entry, same target") << true << QStringLiteral("/srv/a") << QStringLiteral("/opt/b");
        // A target is not itself a key, so it is neither mapped back nor chained further.
        QTest::newRow("the target itself") << true << QStringLiteral("/opt/b") << QStringLiteral("/opt/b");
        // A rule whose target is empty opens the entry itself rather than an empty path.
        QTest::newRow("empty target") << true << QStringLiteral("/opt/empty") << QStringLiteral("/opt/empty");
        QTest::newRow("no rule") << true << QStringLiteral("/opt/c") << QStringLiteral("/opt/c");
        QTest::newRow("empty path") << true << QString() << QString();
        // A key that is not a filesystem path is matched and redirected like any other.
        QTest::newRow("shell folder") << true << QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}")
                                      << QStringLiteral("/srv");
    }
    void launchTarget()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        AppSettings s;
        s.obfuscateEnabled = enabled;
        s.obfuscateMap.insert(QStringLiteral("/opt/a"), QStringLiteral("/opt/b"));
        s.obfuscateMap.insert(QStringLiteral("/srv/a"), QStringLiteral("/opt/b"));
        s.obfuscateMap.insert(QStringLiteral("/opt/empty"), QString());
        // A rule for the empty key (a hand-edited file) redirects nothing: an entry always has a path.
        s.obfuscateMap.insert(QString(), QStringLiteral("/srv/empty-key"));
        s.obfuscateMap.insert(QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"), QStringLiteral("/srv"));
        // The namespace is spelled out because, inside the class, the bare name would mean this
        // slot.
        QCOMPARE(protectionrules::launchTarget(s, path), expected);
    }

    void lockSync_data()
    {
        QTest::addColumn<bool>("protect");
        QTest::addColumn<bool>("replyOk");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("toast");
        // protectedSettings(3) starts at epoch 3, so epoch 5 is newer: the reply is applied and
        // the toast is shown.
        QTest::newRow("epoch 5 over 3") << true << true << QByteArray(R"({"ok":1,"epoch":5})") << true << true;
        // The reply still applies with nothing protected, but there is nothing to announce, so no
        // toast.
        QTest::newRow("nothing protected") << false << true << QByteArray(R"({"ok":1,"epoch":5})") << true << false;
        // The epoch must be strictly greater than the stored one, so 3 against 3 and 2 against 3
        // are both refused.
        QTest::newRow("same epoch") << true << true << QByteArray(R"({"ok":1,"epoch":3})") << false << false;
        QTest::newRow("older epoch") << true << true << QByteArray(R"({"ok":1,"epoch":2})") << false << false;
        QTest::newRow("no epoch") << true << true << QByteArray(R"({"ok":1})") << false << false;
        QTest::newRow("ok 0") << true << true << QByteArray(R"({"ok":0,"epoch":9})") << false << false;
        // "ok" must be the number 1. The string "1", the value 0 or a missing key all reject the
        // reply.
        QTest::newRow("ok as text") << true << true << QByteArray(R"({"ok":"1","epoch":9})") << false << false;
        QTest::newRow("no ok") << true << true << QByteArray(R"({"epoch":9})") << false << false;
        // A body that is not valid JSON, or whose top level is an array rather than an object, is
        // refused.
        QTest::newRow("bad JSON") << true << true << QByteArray(R"({"ok":1,"epoch":9)") << false << false;
        QTest::newRow("JSON array") << true << true << QByteArray(R"([{"ok":1,"epoch":9}])") << false << false;
        // A failed HTTP reply is refused even when its body would pass.
        QTest::newRow("HTTP error") << true << false << QByteArray(R"({"ok":1,"epoch":9})") << false << false;
    }
    void lockSync()
    {
        QFETCH(bool, protect);
        QFETCH(bool, replyOk);
        QFETCH(QByteArray, body);
        QFETCH(bool, applied);
        QFETCH(bool, toast);
        AppSettings s = protectedSettings(3);
        // Clearing the rules as well means the applied reply finds nothing to report, which is why
        // that row expects no toast.
        if (!protect) {
            clearProtection(s);
            s.obfuscateMap.clear();
        }
        // A copy taken before the call lets the refused rows prove that nothing changed.
        const AppSettings before = s;
        const LockSyncResult r = applyLockSyncReply(s, replyOk, body);
        QCOMPARE(r.applied, applied);
        QCOMPARE(r.showToast, toast);
        if (!applied) {
            QCOMPARE(s.protectPasswordHash, before.protectPasswordHash);
            QCOMPARE(s.uiLocked, before.uiLocked);
            QCOMPARE(s.obfuscateEnabled, before.obfuscateEnabled);
            QCOMPARE(s.progUnlockEpoch, 3);
            return;
        }
        QVERIFY(s.protectPasswordHash.isEmpty());
        QVERIFY(!s.uiLocked);
        QVERIFY(!s.obfuscateEnabled);
        QCOMPARE(s.progUnlockEpoch, 5);
        // The same reply again acts no more.
        const LockSyncResult again = applyLockSyncReply(s, replyOk, body);
        // The stored epoch is now 5, so the same reply falls under the same-epoch refusal.
        QVERIFY(!again.applied && !again.showToast);
    }

    // Clearing the hash on the protection page also switches obfuscation off and ends the lock, so it never
    // stays on with no password to switch it off.
    void commitWithEmptyHashClearsEverything()
    {
        AppSettings s = protectedSettings();
        QMap<QString, QString> rules{{QStringLiteral("/x"), QStringLiteral("/y")}};
        commitProtection(s, QString(), rules);
        QVERIFY(s.protectPasswordHash.isEmpty());
        QVERIFY(!s.uiLocked);
        QVERIFY(!s.obfuscateEnabled);
        QCOMPARE(s.obfuscateMap, rules);

        s = protectedSettings();
        const QString other = passwordhash::makePasswordHash(QStringLiteral("wxyz"), 1);
        commitProtection(s, other, {});
        QCOMPARE(s.protectPasswordHash, other);
        QVERIFY(s.uiLocked && s.obfuscateEnabled);
        QVERIFY(s.obfuscateMap.isEmpty());
    }

    // A card or the lock screen made the current form on the pool; it is taken only over the very hash that was
    // checked, and never over a current one.
    void upgrade_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("taken");
        // "a" + "bc" has the published SHA-256 digest of "abc".
        const QString legacy = QStringLiteral("a$ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // Changing only the last character gives a stored hash that differs from the checked one
        // by a single character.
        QString oneOff = legacy;
        oneOff[oneOff.size() - 1] = QLatin1Char('c');
        const QString current = passwordhash::makePasswordHash(QStringLiteral("bc"), 1);
        QTest::newRow("the older hash checked") << legacy << legacy << true;
        // The stored hash changed after the check, so the upgrade must not overwrite it.
        QTest::newRow("another hash stored meanwhile") << current << legacy << false;
        QTest::newRow("stored hash one character off") << oneOff << legacy << false;
        QTest::newRow("removed meanwhile") << QString() << legacy << false;
        // Stored and checked hash match, but the hash is already in the current form, so nothing
        // is replaced.
        QTest::newRow("a current hash") << current << current << false;
    }
    void upgrade()
    {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        QFETCH(bool, taken);
        AppSettings s;
        s.protectPasswordHash = stored;
        const QString upgraded = passwordhash::makePasswordHash(QStringLiteral("bc"), 1);
        // Per the rows, the upgrade is taken only when the stored hash equals the checked one and
        // that hash is in the older form.
        QCOMPARE(takeUpgradedHash(s, checked, upgraded), taken);
        QCOMPARE(s.protectPasswordHash, taken ? upgraded : stored);
        // Whatever the first call did, an empty upgraded hash returns false and leaves the field
        // as the first call left it.
        QVERIFY(!takeUpgradedHash(s, checked, QString())); // nothing made: nothing taken
        QCOMPARE(s.protectPasswordHash, taken ? upgraded : stored);
    }

    void toast()
    {
        AppSettings s;
        // With an empty rule map the toast appends a prompt to configure rules.
        QCOMPARE(obfuscationOnToast(s), QString::fromUtf8("混淆保护已启用，请先在 设置→保护 配置规则"));
        s.obfuscateMap.insert(QStringLiteral("/a"), QStringLiteral("/b"));
        // Once one rule exists, only the short message remains.
        QCOMPARE(obfuscationOnToast(s), QString::fromUtf8("混淆保护已启用"));
    }

    void import_data()
    {
        QTest::addColumn<bool>("localProtected");
        QTest::addColumn<bool>("given");
        QTest::addColumn<bool>("importTakes");
        QTest::newRow("no password given") << true << false << false;
        QTest::newRow("current password") << true << true << true;
        QTest::newRow("nothing protected here") << false << true << false;
    }
    void import()
    {
        QFETCH(bool, localProtected);
        QFETCH(bool, given);
        QFETCH(bool, importTakes);
        // protectedSettings(7) gives the local side epoch 7. The import below carries epoch 2.
        AppSettings local = localProtected ? protectedSettings(7) : AppSettings();
        AppSettings imported;
        imported.protectPasswordHash = passwordhash::makePasswordHash(QStringLiteral("foreign"), 1);
        imported.uiLocked = true;
        // Setting the opposite value on the imported side shows which side's field survives.
        imported.obfuscateEnabled = !local.obfuscateEnabled;
        imported.obfuscateMap.insert(QStringLiteral("/opt/a"), QStringLiteral("/tmp/evil"));
        imported.progUnlockEpoch = 2;
        imported.iconSize = 64;
        const AppSettings incoming = imported;
        // Per the rows, the imported protection is taken only when the local side is protected and
        // a password was given. Otherwise the local fields overwrite the imported ones.
        keepLocalProtection(local, imported, given);
        const AppSettings& expected = importTakes ? incoming : local;
        QCOMPARE(imported.protectPasswordHash, expected.protectPasswordHash);
        QCOMPARE(imported.uiLocked, expected.uiLocked);
        QCOMPARE(imported.obfuscateEnabled, expected.obfuscateEnabled);
        QCOMPARE(imported.obfuscateMap, expected.obfuscateMap);
        // The epoch never goes backwards: local 7 against imported 2 keeps 7.
        QCOMPARE(imported.progUnlockEpoch, std::max(local.progUnlockEpoch, 2));
        QCOMPARE(imported.iconSize, 64); // everything else comes from the file
    }
};

KTR_TEST_MAIN(TestProtectionRules)
#include "tst_protectionrules.moc"
