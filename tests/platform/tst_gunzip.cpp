// Inflating a gzip stream within a limit: what it holds comes out whole, or nothing does, with why.
#include "platform/gunzip.h"
#include "testenv.h"

namespace {

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `bytes` as one gzip member: qCompress's deflated data between a gzip header and trailer.
QByteArray member(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes, 9);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    out.append(zlib.mid(6, zlib.size() - 10));
    for (const quint32 v : {crc32(bytes), quint32(bytes.size())})
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((v >> shift) & 0xff));
    return out;
}

} // namespace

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
        QTest::newRow("one member") << member(text) << qint64(1 << 20) << text;
        QTest::newRow("two members, as gzip writes them")
            << member(text) + member("and more") << qint64(1 << 20) << text + "and more";
        QTest::newRow("exactly the limit") << member(text) << qint64(text.size()) << text;
        QTest::newRow("a byte over the limit") << member(text) << qint64(text.size() - 1) << QByteArray();
        QTest::newRow("cut short") << member(text).chopped(9) << qint64(1 << 20) << QByteArray();
        QTest::newRow("something else after it") << member(text) + "tail" << qint64(1 << 20) << QByteArray();
        QByteArray damaged = member(text);
        damaged[damaged.size() - 6] = char(damaged[damaged.size() - 6] ^ 1); // its checksum a bit off
        QTest::newRow("its checksum a bit off") << damaged << qint64(1 << 20) << QByteArray();
        QTest::newRow("not gzip") << QByteArray("<svg/>") << qint64(1 << 20) << QByteArray();
    }
    void gunzip()
    {
        QFETCH(QByteArray, gz);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, expected);
        QByteArray out("left from before");
        QString why;
        QCOMPARE(ktr::platform::gunzip(gz, limit, &out, &why), !expected.isNull());
        QCOMPARE(out, expected.isNull() ? QByteArray() : expected);
        QCOMPARE(why.isEmpty(), !expected.isNull());
    }
};

KTR_TEST_MAIN(TestGunzip)
#include "tst_gunzip.moc"
