#include "logcapture.h"
#include "platform/es256.h"
#include "platform/filehash.h"
#include "platform/lazylibrary.h"
#include "platform/secret.h"
#include "platform/ziparchive.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <cstring>
#include <functional>

using ktr::platform::LazyLibrary;

// A call of a library's user in a fresh folder: true when it succeeded; error: its message, for calls that give one.
using Call = std::function<bool(const QString& dir, QString* error)>;

class TestLazyLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A sound archive with an entry (made by the zip tool: this test's zip layer has no library), so that only
    // the missing library stops the reader.
    void initTestCase()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("sound"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/a.txt"), "a"));
        m_soundZip = dir + QStringLiteral("/in.zip");
        QCOMPARE(QProcess::execute(QStringLiteral("zip"),
                                   {QStringLiteral("-qj"), m_soundZip, dir + QStringLiteral("/a.txt")}),
                 0);
    }

    // A library is usable only whole: one that is not there, or lacks one of the functions, gives no address
    // at all, says why, and says it once in the log however often it is asked.
    void loads_data()
    {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QByteArrayList>("symbols");
        QTest::addColumn<QString>("errorNames"); // what the error must name; empty: available
        QTest::newRow("present") << QByteArray("libc.so.6") << QByteArrayList{"strlen", "free"} << QString();
        QTest::newRow("not installed") << QByteArray("libktr-absent.so.0") << QByteArrayList{"strlen"}
                                       << QStringLiteral("libktr-absent.so.0");
        QTest::newRow("lacks a function") << QByteArray("libc.so.6") << QByteArrayList{"strlen", "ktr_absent_function"}
                                          << QStringLiteral("ktr_absent_function");
    }
    void loads()
    {
        QFETCH(QByteArray, soname);
        QFETCH(QByteArrayList, symbols);
        QFETCH(QString, errorNames);
        std::vector<const char*> names;
        for (const QByteArray& s : std::as_const(symbols))
            names.push_back(s.constData());

        ktr::test::LogCapture log;
        const LazyLibrary library(soname.constData(), names);
        const bool available = errorNames.isEmpty();
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(library.available(), available);
            if (available) {
                QVERIFY(library.errorString().isEmpty());
                // The address is the function itself.
                const auto length = reinterpret_cast<decltype(&std::strlen)>(library.symbol(0));
                QVERIFY(length);
                QCOMPARE(length("four"), size_t(4));
                QVERIFY(library.symbol(1));
            } else {
                QVERIFY2(library.errorString().contains(errorNames), qPrintable(library.errorString()));
                for (std::size_t i = 0; i < names.size(); ++i)
                    QVERIFY(!library.symbol(i));
            }
            QVERIFY(!library.symbol(names.size()));
        }
        QCOMPARE(log.count(QStringLiteral("[library]")), available ? 0 : 1);
    }

    // This test's loader opens libraries no machine has (see tst_lazylibrary.cmake): every entry point of
    // their users must fail the way it fails on an error, never call into the library. The inputs are ones
    // that would reach the library.
    void usersFailWithoutTheirLibrary_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("errorNames"); // what the message must name; empty: the call gives none

        const QByteArray coord(32, '\x11');
        const QByteArray pem("-----BEGIN PRIVATE KEY-----\nMA==\n-----END PRIVATE KEY-----\n");
        const QString none;
        QTest::newRow("es256Verify") << Call([=](const QString&, QString*) {
            return ktr::platform::es256Verify(coord, coord, "message", QByteArray(64, '\x22'));
        }) << none;
        QTest::newRow("es256IsValidPublicKey")
            << Call([=](const QString&, QString*) { return ktr::platform::es256IsValidPublicKey(coord, coord); })
            << none;
        QTest::newRow("es256Sign") << Call([=](const QString&, QString*) {
            return !ktr::platform::es256Sign(pem, "message").isEmpty();
        }) << none;
        QTest::newRow("es256GenerateKey") << Call([](const QString&, QString*) {
            QByteArray key, x, y;
            return ktr::platform::es256GenerateKey(&key, &x, &y);
        }) << none;
        QTest::newRow("es256PublicKeyOf") << Call([=](const QString&, QString*) {
            QByteArray x, y;
            return ktr::platform::es256PublicKeyOf(pem, &x, &y);
        }) << none;
        QTest::newRow("sha256OfFile") << Call([](const QString& dir, QString*) {
            return ktr::test::writeFile(dir + QStringLiteral("/data"), "data") &&
                   !ktr::platform::sha256OfFile(dir + QStringLiteral("/data")).isEmpty();
        }) << none;
        QTest::newRow("Sha256Stream") << Call([](const QString& dir, QString*) {
            ktr::platform::Sha256Stream hash;
            hash.addData("data", 4);
            const bool prefix = ktr::test::writeFile(dir + QStringLiteral("/data"), "data") &&
                                hash.addFilePrefix(dir + QStringLiteral("/data"), 2);
            return !hash.result().isEmpty() || prefix;
        }) << none;
        // A protector without its library neither makes a key nor uses one it finds.
        QTest::newRow("protect") << Call([](const QString& dir, QString*) {
            const QString key = dir + QStringLiteral("/secret.key");
            return !ktr::platform::SecretProtector(key).protect("token").isEmpty() || QFile::exists(key);
        }) << none;
        QTest::newRow("unprotect") << Call([](const QString& dir, QString*) {
            const QString key = dir + QStringLiteral("/secret.key");
            return !ktr::test::writeFile(key, QByteArray(32, 'k')) ||
                   !ktr::platform::SecretProtector(key).unprotect(QByteArray("KTS1") + QByteArray(40, 'b')).isEmpty();
        }) << none;
        const QString archive = QStringLiteral(KTR_ARCHIVE_SONAME);
        QTest::newRow("ZipWriter") << Call([](const QString& dir, QString* error) {
            ktr::platform::ZipWriter zip;
            QString later;
            return zip.open(dir + QStringLiteral("/out.zip"), error) ||
                   zip.addData(QStringLiteral("a.txt"), "a", QDateTime::currentDateTime(), &later) ||
                   zip.addDirectory(QStringLiteral("d"), QDateTime::currentDateTime(), &later) || zip.finish(&later);
        }) << archive;
        QTest::newRow("ZipReader") << Call([this](const QString&, QString* error) {
            ktr::platform::ZipReader zip;
            ktr::platform::ZipEntryInfo entry;
            char buffer[16];
            QString later;
            return zip.open(m_soundZip, error) || zip.next(&entry, &later) ||
                   zip.read(buffer, sizeof buffer, &later) >= 0;
        }) << archive;
    }
    void usersFailWithoutTheirLibrary()
    {
        QFETCH(Call, call);
        QFETCH(QString, errorNames);
        QString error;
        QVERIFY(!call(ktr::test::freshDir(QString::fromLatin1(QTest::currentDataTag())), &error));
        if (!errorNames.isEmpty())
            QVERIFY2(error.contains(errorNames), qPrintable(error));
    }

private:
    QString m_soundZip;
};

KTR_TEST_MAIN(TestLazyLibrary)
#include "tst_lazylibrary.moc"
