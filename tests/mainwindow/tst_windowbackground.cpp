// The window's background on its own: which files become a picture, that the same path is not read again
// until it is forgotten, how the picture is painted at its opacity, and when a new pixel ratio drops caches.
#include "mainwindow/windowbackground.h"
#include "picturefiles.h"
#include "testenv.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtTest/QtTest>

namespace {

// Writes a solid-colour picture of the given size as PNG and returns whether saving worked, so
// callers can wrap it in QVERIFY.
bool writePicture(const QString& path, QColor colour, QSize size = QSize(100, 50))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

} // namespace

class TestWindowBackground : public QObject
{
    Q_OBJECT

    QString m_dir;
    // Joins a name onto the fixture folder without checking that the file exists, which the
    // missing-file rows rely on.
    QString file(const QString& name) const { return m_dir + QLatin1Char('/') + name; }

private slots:
    // Builds the fixtures once: a red PNG, a 20-byte file that starts like a PNG but holds no
    // image, a folder named like a picture, and one 9000 x 9000 red JPEG in baseline and
    // progressive form.
    void initTestCase()
    {
        m_dir = ktr::test::freshDir(QStringLiteral("backgrounds"));
        QVERIFY(writePicture(file("red.png"), Qt::red));
        QVERIFY(ktr::test::writeFile(file("broken.png"), QByteArray("\x89PNG\r\n\x1a\n not really", 20)));
        QVERIFY(QDir().mkpath(file("folder.png")));
        ktr::test::JpegLayout photo;
        photo.size = QSize(9000, 9000);
        QVERIFY(ktr::test::writeFile(file("baseline.jpg"), ktr::test::flatJpeg(photo, Qt::red)));
        photo.progressive = true;
        QVERIFY(ktr::test::writeFile(file("progressive.jpg"), ktr::test::flatJpeg(photo, Qt::red)));
    }

    // Only the real PNG and the baseline JPEG are expected to show; the progressive copy of the
    // same size is expected to be refused.
    void whichFilesBecomeAPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a picture") << file("red.png") << true;
        QTest::newRow("no path") << QString() << false;
        QTest::newRow("missing file") << file("gone.png") << false;
        QTest::newRow("one letter off the picture") << file("red.pn") << false;
        QTest::newRow("a folder named like a picture") << file("folder.png") << false;
        QTest::newRow("a damaged picture") << file("broken.png") << false;
        QTest::newRow("a photo of 9000 x 9000") << file("baseline.jpg") << true;
        QTest::newRow("the same photo progressive, too large to decode") << file("progressive.jpg") << false;
    }

    void whichFilesBecomeAPicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        QWidget host;
        host.resize(100, 50);
        WindowBackground background(&host);
        background.apply(path);
        // inForce and a non-null still must agree, and a still file never starts a video or a
        // movie.
        QCOMPARE(background.inForce(), shown);
        QCOMPARE(!background.still().isNull(), shown);
        QVERIFY(!background.videoPlaying());
        QVERIFY(!background.movie());
    }

    // The same path again keeps what was read; once forgotten, the file is read again.
    void samePathIsReadAgainOnlyWhenForgotten()
    {
        const QString path = file("changing.png");
        QVERIFY(writePicture(path, Qt::red));
        QWidget host;
        host.resize(100, 50);
        WindowBackground background(&host);
        background.apply(path);
        QCOMPARE(background.still().toImage().pixelColor(5, 5), QColor(Qt::red));
        QVERIFY(writePicture(path, Qt::blue));
        background.apply(path);
        QCOMPARE(background.still().toImage().pixelColor(5, 5), QColor(Qt::red));
        background.forgetPath();
        background.apply(path);
        QCOMPARE(background.still().toImage().pixelColor(5, 5), QColor(Qt::blue));
        // An empty path turns the background off.
        background.apply(QString());
        QVERIFY(!background.inForce());
    }

    // The alpha is opacity × 2.55 rounded, so 50 gives 128. Zero is not taken literally: the
    // picture still paints, at an alpha of about 2.
    void paintsThePictureAtItsOpacity_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<int>("alpha");
        QTest::newRow("opaque") << 100 << 255;
        QTest::newRow("half") << 50 << 128;
        QTest::newRow("zero paints at the least opacity, not nothing") << 0 << 2;
    }

    void paintsThePictureAtItsOpacity()
    {
        QFETCH(int, opacity);
        QFETCH(int, alpha);
        QWidget host;
        host.resize(100, 50);
        WindowBackground background(&host);
        background.apply(file("red.png"));
        background.setOpacity(opacity);
        // refreshScaled builds the scaled copy that paintPicture draws. It returns true here
        // because nothing had been scaled before.
        QVERIFY(background.refreshScaled());
        QImage canvas(host.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            background.paintPicture(p);
        }
        for (const QPoint& at : {QPoint(0, 0), QPoint(50, 25), QPoint(99, 49)}) {
            const QColor c = canvas.pixelColor(at);
            // A tolerance of 1 absorbs rounding in premultiplied storage; green and blue stay 0
            // because the picture is pure red.
            QVERIFY2(std::abs(c.alpha() - alpha) <= 1, qPrintable(QString::number(c.alpha())));
            QCOMPARE(c.green(), 0);
            QCOMPARE(c.blue(), 0);
        }
    }

    // noteRatio returns true only when the ratio differs from the last one noted. After a change,
    // refreshScaled rebuilds once, while the decoded still is kept.
    void aNewPixelRatioDropsTheCaches()
    {
        QWidget host;
        host.resize(100, 50);
        WindowBackground background(&host);
        background.apply(file("red.png"));
        QVERIFY(!background.noteRatio(host.devicePixelRatioF())); // the ratio it started with
        QVERIFY(background.refreshScaled());
        QVERIFY(!background.refreshScaled()); // nothing stale
        QVERIFY(background.noteRatio(2.0));
        QVERIFY(!background.noteRatio(2.0));
        QVERIFY(background.refreshScaled());
        QVERIFY(!background.still().isNull()); // the picture itself stays
    }
};

KTR_TEST_MAIN(TestWindowBackground)
#include "tst_windowbackground.moc"
