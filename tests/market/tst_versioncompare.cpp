/*
 * Tests version ordering: compareVersions(a, b) is true when a is lower than b, and
 * compareValidVersions(a, b) is true only when both strings are well formed and a is newer. Each
 * order row is checked in both directions, so an equal pair shows false both ways. The rows cover
 * numeric dot parts with missing parts as 0, dash suffixes ranking below no suffix, numeric suffix
 * parts before text ones, and very large parts comparing equal.
 */
#include "market/versioncompare.h"
#include "testenv.h"

#include <QApplication>

class TestVersionCompare : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // lower = compareVersions(a, b), higher = compareVersions(b, a).
    void order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<bool>("higher");
        // A missing trailing part counts as 0, so the two are equal.
        QTest::newRow("missing part is 0") << "1.2"
                                           << "1.2.0" << false << false;
        QTest::newRow("numeric, not text") << "1.9"
                                           << "1.10" << true << false;
        QTest::newRow("third part") << "1.0.9"
                                    << "1.0.10" << true << false;
        QTest::newRow("pre-release lower") << "2.0-beta"
                                           << "2.0" << true << false;
        QTest::newRow("numeric suffixes") << "2.0-2"
                                          << "2.0-10" << true << false;
        // Text suffix parts compare code unit by code unit, so "rc10" is below "rc2" because '1' <
        // '2'.
        QTest::newRow("text suffixes by code unit") << "2.0-rc10"
                                                    << "2.0-rc2" << true << false;
        QTest::newRow("number before text") << "2.0-1"
                                            << "2.0-beta" << true << false;
        QTest::newRow("01 equals 1, decides") << "2.0-01.5"
                                              << "2.0-1.9" << false << false;
        // For ordering, a suffix written without a dash compares equal to the dashed form.
        QTest::newRow("suffix without dash") << "3beta"
                                             << "3-beta" << false << false;
        // A part with no leading digits counts as 0, so "ver1.2" reads like 0.2 and is below 1.0.
        QTest::newRow("no leading digits is 0") << "ver1.2"
                                                << "1.0" << true << false;
        // Parts of 2147483648 and above compare equal, while 2147483646 stays below them.
        QTest::newRow("saturates") << "99999999999"
                                   << "2147483648" << false << false;
        QTest::newRow("saturated above smaller") << "2147483646"
                                                 << "99999999999" << true << false;
        QTest::newRow("equal") << "1.0.250"
                               << "1.0.250" << false << false;
        QTest::newRow("empty is 0") << ""
                                    << "0" << false << false;
        // Case matters: 'B' comes before 'a' in code units.
        QTest::newRow("case-sensitive text") << "1-B"
                                             << "1-a" << true << false;
        // A non-ASCII decimal digit is read as a digit, so "1.٢" is above "1.1".
        QTest::newRow("arabic-indic digit counts as digit") << QString::fromUtf8("1.\u0662") << "1.1" << false << true;
    }
    void order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, lower);
        QFETCH(bool, higher);
        QCOMPARE(versioncompare::compareVersions(a, b), lower);
        QCOMPARE(versioncompare::compareVersions(b, a), higher);
    }

    void valid_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer") << "1.0.251"
                               << "1.0.250" << true;
        QTest::newRow("equal") << "1.0.250"
                               << "1.0.250" << false;
        QTest::newRow("older") << "1.0.249"
                               << "1.0.250" << false;
        // An empty version is not well formed, so the answer is false.
        QTest::newRow("empty invalid") << "1.0.251"
                                       << "" << false;
        QTest::newRow("suffix without dash invalid") << "1.0.251beta"
                                                     << "1.0" << false;
        // A dashed pre-release is well formed and older than its release.
        QTest::newRow("dash suffix valid") << "2.0.0"
                                           << "2.0.0-beta.1" << true;
        QTest::newRow("double dot invalid") << "1..2"
                                            << "1.0" << false;
        QTest::newRow("leading letter invalid") << "ver1.2"
                                                << "0.1" << false;
        QTest::newRow("leading dash invalid") << "-1"
                                              << "0" << false;
        // Up to eight dot parts are well formed; nine are not.
        QTest::newRow("eight parts valid") << "1.0.0.0.0.0.0.1"
                                           << "1" << true;
        QTest::newRow("nine parts invalid") << "1.0.0.0.0.0.0.0.1"
                                            << "1" << false;
    }
    void valid()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        QCOMPARE(versioncompare::compareValidVersions(a, b), newer);
    }
};

KTR_TEST_MAIN(TestVersionCompare)
#include "tst_versioncompare.moc"
