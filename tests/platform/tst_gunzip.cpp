// Inflating a gzip stream within a limit: what it holds comes out whole, or nothing does, with why.
#include "picturefiles.h"
#include "platform/gunzip.h"
#include "testenv.h"

using ktr::test::gzipped;

class TestGunzip : public QObject
{
    Q_OBJECT

private slots:
    void gunzip_data()
    {
        QTest::addColumn<QByteArray>("gz");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("expected");                               // null: refused
        const QByteArray text = QByteArray("a drawing's text ").repeated(4000); // 68000 bytes, past one step
        QTest::newRow("one member") << gzipped(text) << qint64(1 << 20) << text;
        QTest::newRow("two members, as gzip writes them")
            << gzipped(text) + gzipped("and more") << qint64(1 << 20) << text + "and more";
        QTest::newRow("exactly the limit") << gzipped(text) << qint64(text.size()) << text;
        // With the limit at 67999, the 68000 inflated bytes overshoot by one; together with the
        // row above, this shows that output equal to the limit is accepted.
        QTest::newRow("a byte over the limit") << gzipped(text) << qint64(text.size() - 1) << QByteArray();
        // Dropping 9 bytes removes the 8-byte gzip trailer (CRC32 and length) and the last byte of
        // deflate data.
        QTest::newRow("cut short") << gzipped(text).chopped(9) << qint64(1 << 20) << QByteArray();
        QTest::newRow("something else after it") << gzipped(text) + "tail" << qint64(1 << 20) << QByteArray();
        QByteArray damaged = gzipped(text);
        // The byte at size-6 lies inside the trailer's CRC32, which takes the last eight bytes but
        // four.
        damaged[damaged.size() - 6] = char(damaged[damaged.size() - 6] ^ 1); // its checksum a bit off
        QTest::newRow("its checksum a bit off") << damaged << qint64(1 << 20) << QByteArray();
        QTest::newRow("not gzip") << QByteArray("<svg/>") << qint64(1 << 20) << QByteArray();
    }
    void gunzip()
    {
        QFETCH(QByteArray, gz);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, expected);
        // The output starts non-empty, so a refused stream must leave it empty rather than keep
        // old or partial bytes.
        QByteArray out("left from before");
        QString why;
        QCOMPARE(ktr::platform::gunzip(gz, limit, &out, &why), !expected.isNull());
        QCOMPARE(out, expected.isNull() ? QByteArray() : expected);
        // A reason is given exactly when the stream is refused.
        QCOMPARE(why.isEmpty(), !expected.isNull());
    }
};

KTR_TEST_MAIN(TestGunzip)
#include "tst_gunzip.moc"
