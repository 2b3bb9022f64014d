/*
 * Tests the update manifest helpers: the message a signature covers, ES256 verification against a
 * public key, the notes taken from a release history, and which installer URLs may be downloaded.
 * Verification rows are signed at run time by the m_signer member, which holds its own fresh key
 * pair. A second signer made on the spot checks that no row verifies under another key. The
 * built-in key is only checked for lying on the curve.
 */
#include "market/updatemanifest.h"
#include "testenv.h"
#include "updatesigning.h"

#include <QJsonArray>
#include <QtTest/QtTest>

using namespace ktr::test;

class TestUpdateManifest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signedMessage()
    {
        // The message joins version, sha256, size, url and time with "|" in that order; the notes
        // field is not part of it.
        const QJsonObject m = panelManifest("1.2.3", "https://h/p.exe", "ABcd", 123);
        QCOMPARE(updatemanifest::updateSignedMessage(m),
                 QByteArray("1.2.3|ABcd|123|https://h/p.exe|2026-12-01 10:00:00"));
        // A size as a string signs the same; other values count as 0, missing strings as empty.
        QCOMPARE(updatemanifest::updateSignedMessage(panelManifest("1.2.3", "https://h/p.exe", "ABcd", "123")),
                 updatemanifest::updateSignedMessage(m));
        // A non-string version becomes empty and an unparsable size becomes 0, so five empty or
        // zero fields give "||0||".
        QCOMPARE(updatemanifest::updateSignedMessage(QJsonObject{{"version", 5}, {"size", "x"}}), QByteArray("||0||"));
        // A size above 32 bits survives when read from a JSON double.
        QCOMPARE(updatemanifest::manifestSize(QJsonObject{{"size", 6000000000.0}}), qint64(6000000000));
    }

    void verification_data()
    {
        QTest::addColumn<QJsonObject>("manifest");
        QTest::addColumn<bool>("valid");
        // sign() stores the base64 signature in "sig" and the algorithm name in "sig_alg", which
        // defaults to ES256.
        const UpdateSigner& signer = m_signer;
        const QJsonObject base = panelManifest("2.0.0", "https://h/p.exe", "00ff");
        const QJsonObject good = signer.sign(base);
        QTest::newRow("signed") << good << true;
        // The algorithm name is accepted in lower case too.
        QTest::newRow("es256 in lower case") << signer.sign(base, "es256") << true;
        QTest::newRow("size as string") << signer.sign(panelManifest("2.0.0", "https://h/p.exe", "00ff", "123"))
                                        << true;
        QJsonObject swapped = good;
        swapped.insert("size", "123"); // signed as the number: the same message
        // The size is turned into the same text whether it arrives as a number or a string, so the
        // message is unchanged.
        QTest::newRow("size number signed, string sent") << swapped << true;
        // A null alg leaves sig_alg out, and a missing algorithm fails even with a good signature.
        QTest::newRow("no sig_alg") << signer.sign(base, QString()) << false;
        QTest::newRow("RS256") << signer.sign(base, "RS256") << false;
        QJsonObject changed = good;
        changed.insert("url", "https://evil/p.exe");
        QTest::newRow("changed url") << changed << false;
        // A raw ES256 signature is 64 bytes, r and s of 32 each, so one byte fewer or one byte
        // more must fail.
        const QByteArray sig = QByteArray::fromBase64(good.value("sig").toString().toLatin1());
        QJsonObject shortSig = good;
        shortSig.insert("sig", QString::fromLatin1(sig.left(63).toBase64()));
        QTest::newRow("63 bytes") << shortSig << false;
        QJsonObject longSig = good;
        longSig.insert("sig", QString::fromLatin1((sig + '\0').toBase64()));
        QTest::newRow("65 bytes") << longSig << false;
        QTest::newRow("empty") << QJsonObject() << false;
        // "|" joins the fields unescaped: text moved across a field border would keep the signature.
        QTest::newRow("bar in url") << signer.sign(panelManifest("2.0.0", "https://h/p.exe|x", "00ff")) << false;
        QJsonObject barTime = base;
        barTime.insert("time", "a|b");
        // A bar in the time field is refused even though the signature over it is correct.
        QTest::newRow("bar in time") << signer.sign(barTime) << false;
    }
    void verification()
    {
        QFETCH(QJsonObject, manifest);
        QFETCH(bool, valid);
        QCOMPARE(updatemanifest::verifyUpdateManifest(manifest, m_signer.key), valid);
        // Signed by another pair, nothing verifies.
        QVERIFY(!updatemanifest::verifyUpdateManifest(manifest, UpdateSigner().key));
    }

    void builtInKeyIsOnTheCurve()
    {
        // builtIn() is the public key the program ships with.
        const UpdatePublicKey key = UpdatePublicKey::builtIn();
        QVERIFY(ktr::platform::es256IsValidPublicKey(key.x, key.y));
    }

    void history_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("fromHistory");
        QTest::newRow("first exact match")
            << QByteArray(R"([{"version":"2.0.0-rc","notes":"rc"},{"version":"2.0.0","notes":" first "},)"
                          R"({"version":"2.0.0","notes":"second"}])")
            << "first" << true;
        QTest::newRow("blank notes keep the manifest's")
            << QByteArray(R"([{"version":"2.0.0","notes":"  "},{"version":"2.0.0","notes":"later"}])") << "fallback"
            << false;
        QTest::newRow("no entry") << QByteArray(R"([{"version":"1.0.0","notes":"old"}])") << "fallback" << false;
        QTest::newRow("object, not array") << QByteArray(R"({"version":"2.0.0","notes":"x"})") << "fallback" << false;
        QTest::newRow("broken") << QByteArray("[{") << "fallback" << false;
    }
    void history()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, notes);
        QFETCH(bool, fromHistory);
        // from starts as the opposite of the expected value, so the check below proves
        // historyNotes wrote it.
        bool from = !fromHistory;
        // The rows show that the first entry whose version matches exactly wins, so "-rc" does not
        // match, and its notes are trimmed; blank notes fall back without searching later entries;
        // a non-array or broken body falls back.
        QCOMPARE(updatemanifest::historyNotes(body, "2.0.0", "fallback", &from), notes);
        QCOMPARE(from, fromHistory);
    }

    void installerUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        // Only https is accepted, in any letter case, and a host is required.
        QTest::newRow("https") << "https://h.example/p.exe" << true;
        QTest::newRow("HTTPS") << "HTTPS://h.example/p.exe" << true;
        QTest::newRow("http") << "http://h.example/p.exe" << false;
        QTest::newRow("ftp") << "ftp://h.example/p.exe" << false;
        QTest::newRow("no scheme") << "h.example/p.exe" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no host") << "https:///p.exe" << false;
    }
    void installerUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QCOMPARE(updatemanifest::isDownloadableInstallerUrl(url), ok);
    }

private:
    UpdateSigner m_signer;
};

KTR_TEST_MAIN(TestUpdateManifest)
#include "tst_updatemanifest.moc"
