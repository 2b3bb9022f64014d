/*
 * Checks the JSON form that carries a group index, an item index and a path. Encoding writes
 * compact JSON with the keys g, i and path in that order. Decoding accepts only whole numbers from
 * 0 to the largest int for both indexes, and a refused decode leaves its output untouched.
 * itemPayloadInModel tells whether the indexes still name an item in a given list of groups. The
 * decode and inModel cases are table rows, each run through one shared check.
 */
#include "panel/itempayload.h"
#include "testenv.h"

class TestItemPayload : public QObject
{
    Q_OBJECT

private slots:
    void encodeIsCompactInKeyOrder()
    {
        // The exact bytes are compared, so any change in key order, spacing or number format
        // breaks this check.
        QCOMPARE(itempayload::encodeItemPayload(1, 3, QStringLiteral("/usr/bin/foo")),
                 QByteArray(R"({"g":1,"i":3,"path":"/usr/bin/foo"})"));
        // Quotes, backslashes and non-ASCII text stay readable JSON.
        const QString odd = QStringLiteral("/tmp/a \"b\"\\c/青岚.txt");
        ItemPayload p;
        // A round trip rather than a byte comparison: the path must come back intact, whatever
        // escapes the encoder chooses.
        QVERIFY(itempayload::decodeItemPayload(itempayload::encodeItemPayload(0, 7, odd), &p));
        QCOMPARE(p, (ItemPayload{0, 7, odd}));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("item");

        QTest::newRow("ours") << QByteArray(R"({"g":2,"i":5,"path":"x"})") << true << 2 << 5;
        QTest::newRow("no g") << QByteArray(R"({"i":4})") << false << 0 << 0;
        QTest::newRow("no i") << QByteArray(R"({"g":1})") << false << 0 << 0;
        QTest::newRow("no indexes") << QByteArray(R"({"path":"/usr/bin/foo"})") << false << 0 << 0;
        // A whole-valued real such as 1.0 or 2e0 still counts as an index, so the value is judged,
        // not how the JSON spelled it.
        QTest::newRow("whole number as real") << QByteArray(R"({"g":1.0,"i":2e0})") << true << 1 << 2;
        QTest::newRow("largest int") << QByteArray(R"({"g":0,"i":2147483647})") << true << 0 << 2147483647;
        QTest::newRow("fraction") << QByteArray(R"({"g":1.5,"i":0})") << false << 0 << 0;
        QTest::newRow("negative") << QByteArray(R"({"g":-1,"i":0})") << false << 0 << 0;
        // 2147483648 is one past the largest int, so with the row above it pins the upper bound
        // exactly.
        QTest::newRow("beyond int") << QByteArray(R"({"g":0,"i":2147483648})") << false << 0 << 0;
        QTest::newRow("huge") << QByteArray(R"({"g":1e300,"i":0})") << false << 0 << 0;
        QTest::newRow("string index") << QByteArray(R"({"g":"1","i":0})") << false << 0 << 0;
        QTest::newRow("null index") << QByteArray(R"({"g":null,"i":0})") << false << 0 << 0;
        QTest::newRow("array") << QByteArray(R"([1,2])") << false << 0 << 0;
        QTest::newRow("not json") << QByteArray("g=1;i=2") << false << 0 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0;
        // Valid JSON with good indexes, refused only because it is over seventy thousand bytes
        // long.
        QTest::newRow("oversize") << (QByteArray(R"({"g":0,"i":0,"path":")") + QByteArray(70000, 'a') + "\"}") << false
                                  << 0 << 0;
    }

    void decode()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(int, group);
        QFETCH(int, item);
        // Starts from values that no row expects, so a refused decode that wrote any field fails
        // the else branch.
        ItemPayload p{9, 9, QStringLiteral("untouched")};
        QCOMPARE(itempayload::decodeItemPayload(data, &p), ok);
        if (ok) {
            QCOMPARE(p.group, group);
            QCOMPARE(p.item, item);
        } else {
            QCOMPARE(p, (ItemPayload{9, 9, QStringLiteral("untouched")})); // a refused payload changes nothing
        }
    }

    void inModel_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("inModel");
        QTest::newRow("first") << 0 << 0 << true;
        QTest::newRow("last item") << 1 << 2 << true;
        QTest::newRow("item past end") << 1 << 3 << false;
        QTest::newRow("empty group") << 2 << 0 << false;
        QTest::newRow("group past end") << 3 << 0 << false;
        QTest::newRow("negative") << -1 << 0 << false;
    }

    void inModel()
    {
        QFETCH(int, group);
        QFETCH(int, item);
        QFETCH(bool, inModel);
        // Three groups of sizes 1, 3 and 0: (1, 2) is the last valid slot, (1, 3) is one past it,
        // and group 2 has no items at all.
        QList<Group> groups(3);
        groups[0].items.resize(1);
        groups[1].items.resize(3);
        QCOMPARE(itempayload::itemPayloadInModel(ItemPayload{group, item, {}}, groups), inModel);
    }
};

KTR_TEST_MAIN(TestItemPayload)
#include "tst_itempayload.moc"
