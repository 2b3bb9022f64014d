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
    // The picture is red on its left half and blue on its right, or transparent on its left half (a palette with a
    // transparent colour) and blue on its right.
    void palettePicturesKeepTheirColours_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("kept"); // the side the loader keeps
        QTest::newRow("1-bit, shrunk below half") << "1-bit" << 512 << 192;
        QTest::newRow("1-bit, shrunk above half") << "1-bit" << 300 << 192;
        QTest::newRow("1-bit, kept as it is") << "1-bit" << 64 << 64;
        QTest::newRow("8-bit palette, shrunk below half") << "8-bit" << 512 << 192;
        QTest::newRow("8-bit PNG with a transparent colour, shrunk below half") << "png" << 512 << 192;
        QTest::newRow("8-bit PNG with a transparent colour, kept as it is") << "png" << 64 << 64;
        QTest::newRow("GIF with a transparent colour, shrunk above half") << "gif" << 300 << 192;
    }
    void palettePicturesKeepTheirColours()
    {
        QFETCH(QString, picture);
        QFETCH(int, side);
        QFETCH(int, kept);
        const bool transparent = picture == "png" || picture == "gif";
        const QString path = transparent
                                 ? ktr::test::writeTransparentPalettePicture(picture, side)
                                 : ktr::test::writePalettePicture(
                                       picture == "1-bit" ? QImage::Format_Mono : QImage::Format_Indexed8, side);
        QVERIFY(!path.isEmpty());

        CustomIconLoader loader;
        QSignalSpy loaded(&loader, &CustomIconLoader::loaded);
        QVERIFY(loader.preload(path));
        QVERIFY(loaded.wait());
        const QImage icon = loader.icon(path).toImage();
        QCOMPARE(icon.size(), QSize(kept, kept));
        if (transparent) {
            QCOMPARE(icon.pixelColor(kept / 4, kept / 2).alpha(), 0);
            QCOMPARE(icon.pixelColor(1, 1).alpha(), 0);
        } else {
            QCOMPARE(icon.pixelColor(kept / 4, kept / 2), ktr::test::paletteLeft());
        }
        QCOMPARE(icon.pixelColor(kept * 3 / 4, kept / 2), ktr::test::paletteRight());
    }
};

KTR_TEST_MAIN(TestCustomIconLoader)
#include "tst_customiconloader.moc"
