// The custom icons read for the grid: a picture larger than the loader keeps is shrunk on the pool, and one
// read in a palette format (a 1-bit PNG, an 8-bit palette PNG) keeps its colours when it is, and its transparency
// (an 8-bit PNG or a GIF with a transparent colour).
#include "icons/customiconloader.h"
#include "palettepicture.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

class TestCustomIconLoader : public QObject
{
    Q_OBJECT
private slots:
    // The picture is red on its left half and blue on its right.
    void palettePicturesKeepTheirColours_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("kept"); // the side the loader keeps
        QTest::newRow("1-bit, shrunk below half") << int(QImage::Format_Mono) << 512 << 192;
        QTest::newRow("1-bit, shrunk above half") << int(QImage::Format_Mono) << 300 << 192;
        QTest::newRow("1-bit, kept as it is") << int(QImage::Format_Mono) << 64 << 64;
        QTest::newRow("8-bit palette, shrunk below half") << int(QImage::Format_Indexed8) << 512 << 192;
    }
    void palettePicturesKeepTheirColours()
    {
        QFETCH(int, format);
        QFETCH(int, side);
        QFETCH(int, kept);
        const QString path = ktr::test::writePalettePicture(QImage::Format(format), side);
        QVERIFY(!path.isEmpty());

        CustomIconLoader loader;
        QSignalSpy loaded(&loader, &CustomIconLoader::loaded);
        QVERIFY(loader.preload(path));
        QVERIFY(loaded.wait());
        const QImage icon = loader.icon(path).toImage();
        QCOMPARE(icon.size(), QSize(kept, kept));
        QCOMPARE(icon.pixelColor(kept / 4, kept / 2), ktr::test::paletteLeft());
        QCOMPARE(icon.pixelColor(kept * 3 / 4, kept / 2), ktr::test::paletteRight());
    }
    // A palette picture with a transparent colour stays transparent there, shrunk or not.
    void transparentPalettePicturesStayTransparent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("kept");
        QTest::newRow("8-bit PNG, shrunk below half") << "png" << 512 << 192;
        QTest::newRow("8-bit PNG, kept as it is") << "png" << 64 << 64;
        QTest::newRow("GIF, shrunk above half") << "gif" << 300 << 192;
    }
    void transparentPalettePicturesStayTransparent()
    {
        QFETCH(QString, kind);
        QFETCH(int, side);
        QFETCH(int, kept);
        const QString path = ktr::test::writeTransparentPalettePicture(kind, side);
        QVERIFY(!path.isEmpty());

        CustomIconLoader loader;
        QSignalSpy loaded(&loader, &CustomIconLoader::loaded);
        QVERIFY(loader.preload(path));
        QVERIFY(loaded.wait());
        const QImage icon = loader.icon(path).toImage();
        QCOMPARE(icon.size(), QSize(kept, kept));
        QCOMPARE(icon.pixelColor(kept / 4, kept / 2).alpha(), 0);
        QCOMPARE(icon.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(icon.pixelColor(kept * 3 / 4, kept / 2), ktr::test::paletteRight());
    }
};

KTR_TEST_MAIN(TestCustomIconLoader)
#include "tst_customiconloader.moc"
