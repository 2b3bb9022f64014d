// The custom icons read for the grid: a picture larger than the loader keeps is shrunk on the pool, and one
// read in a palette format (a 1-bit PNG, an 8-bit palette PNG) keeps its colours when it is.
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
};

KTR_TEST_MAIN(TestCustomIconLoader)
#include "tst_customiconloader.moc"
