/*
 * Tests how a device identity is chosen and bound to a data folder. computeDeviceId reads
 * device.id and device.bind, keeps a stored id when it has an accepted form and is not
 * contradicted by a well-formed bind whose digest differs, and otherwise makes a fresh 32-digit
 * lower-case hex id. bindFor builds the exact bind file the code is expected to write, and
 * isFreshId recognizes a newly made id. The keep-unwritten setting in datadir is process-wide, so
 * the test that sets it clears it with a scope guard. processIdComputedOnce comes last because
 * deviceId keeps its first result for the rest of the process.
 */
#include "account/deviceid.h"
#include "logcapture.h"
#include "testenv.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>

namespace {

// This host name is passed to every computeDeviceId call, so the expected bind files can be built
// from it.
const QString kHost = QStringLiteral("desk-7");

QByteArray bindFor(const QString& id, const QString& host)
{
    // For example, bindFor("abcd1234", "desk-7") gives "KTBIND1|desk-7\n", then the 64 hex digits
    // of the SHA-256 digest, then "\n".
    return (QStringLiteral("KTBIND1|") + host + u'\n' + deviceid::deviceBindDigest(id, host) + u'\n').toUtf8();
}

bool isFreshId(const QString& id)
{
    // The pattern accepts only exactly 32 lower-case hex digits, so a kept id such as the
    // upper-case row is not mistaken for a fresh one.
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(id).hasMatch();
}

} // namespace

class TestDeviceId : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void digestCoversPrefixIdBarHost()
    {
        const QByteArray expected =
            QCryptographicHash::hash("Rb4nTq8LmW2xZc6VpY3s|abcdef12|desk-7", QCryptographicHash::Sha256).toHex();
        QCOMPARE(deviceid::deviceBindDigest(QStringLiteral("abcdef12"), kHost), QString::fromLatin1(expected));
        const QByteArray noHost =
            QCryptographicHash::hash("Rb4nTq8LmW2xZc6VpY3s|abcdef12|", QCryptographicHash::Sha256).toHex();
        QCOMPARE(deviceid::deviceBindDigest(QStringLiteral("abcdef12"), QString()), QString::fromLatin1(noHost));
    }

    void acceptableIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("acceptable");
        // The id length must be from 8 to 64 inclusive: 7 and 65 fail, while 8 and 64 pass.
        QTest::newRow("7") << QString(7, u'a') << false;
        QTest::newRow("8") << QString(8, u'a') << true;
        QTest::newRow("64") << QString(64, u'0') << true;
        QTest::newRow("65") << QString(65, u'0') << false;
        // Upper-case hex and dashes are allowed; other letters, an underscore, a space or a
        // full-width digit are not.
        QTest::newRow("upper hex and dash") << QStringLiteral("ABCDEF-0123") << true;
        QTest::newRow("g") << QStringLiteral("abcdefg1") << false;
        QTest::newRow("underscore") << QStringLiteral("abcd_ef1") << false;
        QTest::newRow("inner space") << QStringLiteral("abcd ef12") << false;
        QTest::newRow("non-latin") << QStringLiteral("abcdef1２") << false;
    }
    void acceptableIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, acceptable);
        QCOMPARE(deviceid::isAcceptableDeviceId(id), acceptable);
    }

    // One row per state of the two files; "kept" means the stored (trimmed) id comes back.
    void computeFromFiles_data()
    {
        QTest::addColumn<QByteArray>("idFile");   // "<none>" for no file
        QTest::addColumn<QByteArray>("bindFile"); // "<none>" for no file
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("mismatchWarning");
        QTest::addColumn<bool>("bindRewritten");
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QByteArray none("<none>");
        // With no files, a new id is made and the bind written, without the mismatch warning.
        QTest::newRow("no files") << none << none << false << false << true;
        QTest::newRow("matching pair, CR LF and spaces around the id")
            << (" " + id.toLatin1() + "\r\n") << bindFor(id, kHost) << true << false << false;
        QTest::newRow("bind file of another host keeps the id")
            << id.toLatin1() << bindFor(id, QStringLiteral("old-name")) << true << false << false;
        // Case is kept, and the digest of the upper-case id matches it.
        QTest::newRow("upper-case id") << id.toUpper().toLatin1() << bindFor(id.toUpper(), kHost) << true << false
                                       << false;
        QTest::newRow("id of 8") << QByteArray("abcd1234") << bindFor(QStringLiteral("abcd1234"), kHost) << true
                                 << false << false;
        // A missing, one-line, wrong-magic, empty-digest or binary bind is treated as no bind: the
        // id is kept without a warning and a correct bind is written.
        QTest::newRow("bind missing: id kept, bind written") << id.toLatin1() << none << true << false << true;
        QTest::newRow("bind one line") << id.toLatin1() << QByteArray("KTBIND1|desk-7") << true << false << true;
        QTest::newRow("bind without magic")
            << id.toLatin1() << QByteArray("KTBIND2|desk-7\n") + deviceid::deviceBindDigest(id, kHost).toLatin1() + "\n"
            << true << false << true;
        QTest::newRow("damaged bind: empty digest line")
            << id.toLatin1() << QByteArray("KTBIND1|desk-7\n \n") << true << false << true;
        QTest::newRow("binary garbage as bind")
            << id.toLatin1() << QByteArray("\x00\xff\xfe\n\x01", 5) << true << false << true;
        // In this table, only a well-formed bind whose digest is for a different id logs the
        // mismatch and replaces the id; the hand-edited row differs from its bind's id in one
        // digit.
        QTest::newRow("foreign bind file: new identity")
            << id.toLatin1() << bindFor(QStringLiteral("ffffffffffffffffffffffffffffffff"), kHost) << false << true
            << true;
        QTest::newRow("id edited by hand")
            << QByteArray("0123456789abcdef0123456789abcdee") << bindFor(id, kHost) << false << true << true;
        // An id outside the accepted form is replaced without a warning, even when a bind matches
        // it.
        QTest::newRow("id of 7") << QByteArray("abcd123") << bindFor(QStringLiteral("abcd123"), kHost) << false << false
                                 << true;
        QTest::newRow("id of 65") << QByteArray(65, 'a') << bindFor(QString(65, u'a'), kHost) << false << false << true;
        QTest::newRow("id with g") << QByteArray("abcdefg123") << bindFor(QStringLiteral("abcdefg123"), kHost) << false
                                   << false << true;
        QTest::newRow("id with underscore") << QByteArray("abc_ef123") << none << false << false << true;
    }
    void computeFromFiles()
    {
        QFETCH(QByteArray, idFile);
        QFETCH(QByteArray, bindFile);
        QFETCH(bool, kept);
        QFETCH(bool, mismatchWarning);
        QFETCH(bool, bindRewritten);
        const QString dir = ktr::test::freshDir(QStringLiteral("dev"));
        const QString idPath = dir + QStringLiteral("/device.id");
        const QString bindPath = dir + QStringLiteral("/device.bind");
        if (idFile != "<none>")
            QVERIFY(ktr::test::writeFile(idPath, idFile));
        if (bindFile != "<none>")
            QVERIFY(ktr::test::writeFile(bindPath, bindFile));

        ktr::test::LogCapture log;
        const QString result = deviceid::computeDeviceId(dir, kHost);
        QCOMPARE(log.contains(QStringLiteral("device.id binding mismatch, regenerate device identity")),
                 mismatchWarning);
        if (kept) {
            // The result is the trimmed text, while the file keeps its original bytes.
            QCOMPARE(result, QString::fromLatin1(idFile.trimmed()));
            QCOMPARE(ktr::test::readFile(idPath), idFile); // never rewritten
        } else {
            QVERIFY2(isFreshId(result), qPrintable(result));
            // A new id is written exactly, with no trailing newline.
            QCOMPARE(ktr::test::readFile(idPath), result.toLatin1());
        }
        const QByteArray bind = ktr::test::readFile(bindPath);
        if (bindRewritten)
            QCOMPARE(bind, bindFor(result, kHost));
        else
            QCOMPARE(bind, bindFile);
        // The pair written is accepted as it is at the next start, whatever the host is called by then.
        QCOMPARE(deviceid::computeDeviceId(dir, QStringLiteral("renamed")), result);
    }

    // A run that keeps its data folder unwritten (another panel holds its lock) still has an identity, for the run
    // only: neither file is written nor the folder made, whatever state the files are in. The same start with
    // nothing kept (the near miss) makes the folder and writes the pair.
    void keptUnwrittenFolderTakesNoIdentityFile_data()
    {
        QTest::addColumn<QByteArray>("idFile");   // "<none>" for no file
        QTest::addColumn<QByteArray>("bindFile"); // "<none>" for no file
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("sameId"); // the stored id comes back
        const QByteArray id("0123456789abcdef0123456789abcdef");
        const QByteArray none("<none>");
        QTest::newRow("no folder yet") << none << none << true << false;
        QTest::newRow("id without its bind") << id << none << true << true;
        QTest::newRow("foreign bind: new identity")
            << id << bindFor(QStringLiteral("ffffffffffffffffffffffffffffffff"), kHost) << true << false;
        QTest::newRow("no folder yet, nothing kept") << none << none << false << false;
    }
    void keptUnwrittenFolderTakesNoIdentityFile()
    {
        QFETCH(QByteArray, idFile);
        QFETCH(QByteArray, bindFile);
        QFETCH(bool, kept);
        QFETCH(bool, sameId);
        const QString dir = ktr::test::freshDir(QStringLiteral("keptdev")) + QStringLiteral("/data");
        const QString idPath = dir + QStringLiteral("/device.id");
        const QString bindPath = dir + QStringLiteral("/device.bind");
        if (idFile != "<none>")
            QVERIFY(ktr::test::writeFile(idPath, idFile));
        if (bindFile != "<none>")
            QVERIFY(ktr::test::writeFile(bindPath, bindFile));
        // A path makes computeDeviceId leave that folder unwritten, while an empty string keeps
        // nothing, as in the last row.
        datadir::keepUnwritten(kept ? dir : QString());
        // The guard runs even when a check returns early, so the tests after this one start with
        // nothing kept.
        const auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });

        const QString result = deviceid::computeDeviceId(dir, kHost);
        if (sameId)
            QCOMPARE(result, QString::fromLatin1(idFile));
        else
            QVERIFY2(isFreshId(result) && result.toLatin1() != idFile, qPrintable(result));
        if (!kept) {
            QCOMPARE(ktr::test::readFile(idPath), result.toLatin1());
            QCOMPARE(ktr::test::readFile(bindPath), bindFor(result, kHost));
            return;
        }
        // The folder exists only when this test made it by writing a file, which shows
        // computeDeviceId did not create it.
        QCOMPARE(QFileInfo::exists(dir), idFile != "<none>" || bindFile != "<none>");
        QCOMPARE(QFileInfo::exists(idPath), idFile != "<none>");
        QCOMPARE(QFileInfo::exists(bindPath), bindFile != "<none>");
        if (idFile != "<none>")
            QCOMPARE(ktr::test::readFile(idPath), idFile);
        if (bindFile != "<none>")
            QCOMPARE(ktr::test::readFile(bindPath), bindFile);
    }

    void emptyHostName()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("nohost"));
        const QString id = deviceid::computeDeviceId(dir, QString());
        const QByteArray bind = ktr::test::readFile(dir + QStringLiteral("/device.bind"));
        // An empty host gives "KTBIND1|" with nothing before the newline, followed by the digest
        // of the id with an empty host.
        QCOMPARE(bind, QByteArray("KTBIND1|\n") + deviceid::deviceBindDigest(id, QString()).toLatin1() + "\n");
    }

    void unwritableFolderStillGivesAnId()
    {
        // A regular file where the data folder should be: nothing can be stored.
        const QString blocker = ktr::test::freshDir(QStringLiteral("blk")) + QStringLiteral("/file");
        QVERIFY(ktr::test::writeFile(blocker, "x"));
        ktr::test::LogCapture log;
        // Creating blocker/data fails because blocker is a regular file, so both the folder
        // creation and the id write are logged, yet a fresh id is still returned.
        const QString id = deviceid::computeDeviceId(blocker + QStringLiteral("/data"), kHost);
        QVERIFY(isFreshId(id));
        QVERIFY(log.contains(QStringLiteral("computeDeviceId: cannot create data dir")));
        QVERIFY(log.contains(QStringLiteral("registerNewDevice: cannot open device.id for write:")));
    }

    void hostNames()
    {
        // The device host name is the trimmed system host name.
        QCOMPARE(deviceid::deviceHostName(), QSysInfo::machineHostName().trimmed());
        QVERIFY(!deviceid::deviceDisplayName().isEmpty());
        // The display name is never empty and is at most 64 characters.
        QVERIFY(deviceid::deviceDisplayName().size() <= 64);
    }

    // Last: the process-wide id is made once, in the data folder, and survives the files' removal.
    void processIdComputedOnce()
    {
        const QString idPath = datadir::appDataDir() + QStringLiteral("/device.id");
        const QString bindPath = datadir::appDataDir() + QStringLiteral("/device.bind");
        QFile::remove(idPath);
        QFile::remove(bindPath);
        // With both files removed, the first call makes a fresh id and writes it into appDataDir.
        const QString first = deviceid::deviceId();
        QVERIFY(isFreshId(first));
        QCOMPARE(ktr::test::readFile(idPath), first.toLatin1());
        QVERIFY(QFile::remove(idPath));
        QVERIFY(QFile::remove(bindPath));
        // The second call returns the same id and recreates neither removed file, so the value
        // comes from memory rather than from the folder.
        QCOMPARE(deviceid::deviceId(), first);
        QVERIFY(!QFileInfo::exists(idPath));
        QVERIFY(!QFileInfo::exists(bindPath));
    }
};

KTR_TEST_MAIN(TestDeviceId)
#include "tst_deviceid.moc"
