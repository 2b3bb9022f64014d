// The custom icons read for the grid: a picture larger than the loader keeps is shrunk on the pool, and one
// read in a palette format (a 1-bit PNG, an 8-bit palette PNG) keeps its colours when it is, and its transparency
// (an 8-bit PNG or a GIF with a transparent colour). What is not a picture within a picture's budget fails without
// holding the loader's thread.
#include "fifoguard.h"
#include "icons/customiconloader.h"
#include "palettepicture.h"
#include "picturefiles.h"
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

    // Through the loader as the grid asks for an item's custom icon: a named pipe called x.png fails at once, never
    // holding a thread of the pool waiting for a writer (the pipe's guard would let it go after 3 s, and then say so);
    // a drawing naming the pipe is shown without it; an icon file holding a picture whose decoding is over a
    // picture's budget fails, whatever its directory says of it.
    void picturesThatAreMoreThanTheySay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // null: the pipe itself; @PIPE@: the pipe's path
        QTest::addColumn<bool>("shown");
        QTest::newRow("a named pipe called x.png") << "x.png" << QByteArray() << false;
        QTest::newRow("a drawing naming the pipe")
            << "d.svg"
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" "
                   "height=\"64\" fill=\"blue\"/><image width=\"64\" height=\"64\" xlink:href=\"@PIPE@\"/></svg>")
            << true;
        const QByteArray png = ktr::test::flatPng(QSize(5600, 5600), Qt::red, true);
        QByteArray ico = QByteArray::fromHex("00000100010000000000010020000000000016000000");
        for (int i = 0; i < 4; ++i)
            ico[14 + i] = char((png.size() >> (8 * i)) & 0xff);
        QTest::newRow("an icon file holding a PNG of 5600 square") << "big.ico" << ico + png << false;
    }
    void picturesThatAreMoreThanTheySay()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        const QString dir = ktr::test::freshDir(QStringLiteral("custom"));
        const QString pipePath = dir + QStringLiteral("/x.png");
        ktr::test::FifoGuard pipe(pipePath, 3000);
        QVERIFY(pipe.made());
        const QString path = dir + QLatin1Char('/') + name;
        if (!bytes.isNull())
            QVERIFY(ktr::test::writeFile(path, bytes.replace("@PIPE@", QFile::encodeName(pipePath))));
        CustomIconLoader loader;
        QVERIFY(loader.preload(path));
        // Past the guard's 3 s: a thread held by the pipe is let go first, and the guard says it was.
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(path), 6000);
        QVERIFY2(pipe.done(), "the loader's thread waited on the named pipe");
        QCOMPARE(loader.has(path), shown);
        QCOMPARE(loader.hasFailed(path), !shown);
    }
};

KTR_TEST_MAIN(TestCustomIconLoader)
#include "tst_customiconloader.moc"
