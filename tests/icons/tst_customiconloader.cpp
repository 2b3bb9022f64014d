// The custom icons read for the grid: a picture larger than the loader keeps is shrunk on the pool, and one
// read in a palette format (a 1-bit PNG, an 8-bit palette PNG) keeps its colours when it is.
#include "icons/customiconloader.h"
#include "testenv.h"

#include <QImageReader>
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
        const QColor red(200, 30, 30);
        const QColor blue(30, 30, 200);
        QImage picture(side, side, QImage::Format(format));
        picture.setColorTable({red.rgb(), blue.rgb()});
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.setPixel(x, y, x < side / 2 ? 0 : 1);
        const QString path = ktr::test::freshDir(QStringLiteral("palette")) + QStringLiteral("/two.png");
        QVERIFY(picture.save(path, "PNG"));
        QCOMPARE(int(QImageReader(path).imageFormat()), format);

        CustomIconLoader loader;
        QSignalSpy loaded(&loader, &CustomIconLoader::loaded);
        QVERIFY(loader.preload(path));
        QVERIFY(loaded.wait());
        const QImage icon = loader.icon(path).toImage();
        QCOMPARE(icon.size(), QSize(kept, kept));
        QCOMPARE(icon.pixelColor(kept / 4, kept / 2), red);
        QCOMPARE(icon.pixelColor(kept * 3 / 4, kept / 2), blue);
    }
};

KTR_TEST_MAIN(TestCustomIconLoader)
#include "tst_customiconloader.moc"
