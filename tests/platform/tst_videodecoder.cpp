/*
 * Exercises VideoDecoder through QtTest: reading every frame with its stamp and duration,
 * rewinding, changing the output size, refusing paths that hold no playable video, a size budget
 * checked at open, and decoded frames outliving the loaded module. Each slot builds its own
 * decoder and follows the same order of calls: open, optionally setOutputSize, then readFrame
 * until it stops returning Frame, with rewind to start over. Frame contents are checked against
 * the colour bars the clips were made with, through checkTestsrcBars from colourbars.h.
 */
#include "platform/videodecoder.h"

#include "colourbars.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>

using ktr::platform::VideoDecoder;
using Result = VideoDecoder::ReadResult;

class TestVideoDecoder : public QObject
{
    Q_OBJECT
private:
    QString smallClip() const { return QFINDTESTDATA("../data/video/bars-64x48-audio.mp4"); }
    QString largeClip() const { return QFINDTESTDATA("../data/video/bars-320x240.mp4"); }

private Q_SLOTS:
    // QFINDTESTDATA gives an empty path when a file is not found, so a missing clip fails here
    // once instead of in every slot that opens it.
    void initTestCase()
    {
        QVERIFY(!smallClip().isEmpty());
        QVERIFY(!largeClip().isEmpty());
    }

    // The clip's first stream is sound: the decoder must find the picture behind it and ignore the rest.
    void decodesEveryFrameInOrderAndSkipsSound()
    {
        VideoDecoder dec;
        QString message;
        QVERIFY2(dec.open(smallClip(), &message), qPrintable(message));
        QCOMPARE(dec.sourceSize(), QSize(64, 48));
        QCOMPARE(dec.outputSize(), QSize(64, 48));
        // Ten frames a second fits the stamps below: ten frames from 0 to 900, each 100 apart with
        // a duration of 100.
        QCOMPARE(dec.frameRate(), 10.0);

        QList<qint64> stamps;
        QImage image;
        qint64 pts = -1;
        qint64 duration = -1;
        Result r;
        // pts and duration are written for each frame read; the loop ends on the first result that
        // is not Frame, which must be EndOfStream rather than Error.
        while ((r = dec.readFrame(&image, &pts, &duration)) == Result::Frame) {
            QCOMPARE(image.size(), QSize(64, 48));
            QCOMPARE(image.format(), QImage::Format_RGB32);
            // RGB32 promises an opaque 0xff in the top byte; painting relies on it.
            QCOMPARE(reinterpret_cast<const QRgb*>(image.constScanLine(47))[63] >> 24, 0xffu);
            const QString bars = ktr::test::checkTestsrcBars(image);
            QVERIFY2(bars.isEmpty(), qPrintable(QStringLiteral("frame %1: %2").arg(stamps.size()).arg(bars)));
            QCOMPARE(duration, 100);
            stamps << pts;
        }
        QCOMPARE(r, Result::EndOfStream);
        QCOMPARE(stamps, (QList<qint64>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
        // The end stays the end until a rewind.
        QCOMPARE(dec.readFrame(&image), Result::EndOfStream);
    }

    void rewindStartsAgainFromTheFirstFrame()
    {
        VideoDecoder dec;
        QVERIFY(dec.open(smallClip()));
        QImage first;
        qint64 pts = -1;
        QCOMPARE(dec.readFrame(&first, &pts), Result::Frame);
        QCOMPARE(pts, 0);
        // Two passes prove a rewind works more than once, each after the end was reached; frames
        // starts at 1 because the frame before the loop (the first read, or the read after a
        // rewind) is counted already.
        for (int pass = 0; pass < 2; ++pass) {
            QImage image;
            int frames = 1;
            while (dec.readFrame(&image) == Result::Frame)
                ++frames;
            QCOMPARE(frames, 10);
            QVERIFY(dec.rewind());
            QCOMPARE(dec.readFrame(&image, &pts), Result::Frame);
            QCOMPARE(pts, 0);
            // QImage comparison is by pixels, so the first frame must decode identically after
            // each rewind.
            QCOMPARE(image, first);
        }
    }

    void convertsToTheOutputSize_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("downscaled") << QSize(120, 90) << QSize(120, 90);
        QTest::newRow("another aspect") << QSize(64, 96) << QSize(64, 96);
        // An empty size falls back to the source size, so outputSize reports 320 x 240 here.
        QTest::newRow("empty means source size") << QSize(0, 0) << QSize(320, 240);
    }
    void convertsToTheOutputSize()
    {
        QFETCH(QSize, output);
        QFETCH(QSize, expected);
        VideoDecoder dec;
        QVERIFY(dec.open(largeClip()));
        QCOMPARE(dec.sourceSize(), QSize(320, 240));
        dec.setOutputSize(output);
        QCOMPARE(dec.outputSize(), expected);
        QImage image;
        QCOMPARE(dec.readFrame(&image), Result::Frame);
        QCOMPARE(image.size(), expected);
        const QString bars = ktr::test::checkTestsrcBars(image);
        QVERIFY2(bars.isEmpty(), qPrintable(bars));
        // A change applies from the next frame.
        dec.setOutputSize(QSize(32, 24));
        QCOMPARE(dec.readFrame(&image), Result::Frame);
        QCOMPARE(image.size(), QSize(32, 24));
    }

    void refusesWhatIsNotAVideo_data()
    {
        QTest::addColumn<QString>("path");
        // Each case is written into a fresh folder so that earlier runs leave nothing behind; 400
        // bytes is too short a cut for the clip to be usable.
        const QString dir = ktr::test::freshDir(QStringLiteral("notvideo"));
        QVERIFY(ktr::test::writeFile(dir + "/notes.mp4", "This is a text file, not a film.\n"));
        QVERIFY(ktr::test::writeFile(dir + "/empty.mp4", QByteArray()));
        QByteArray cut = ktr::test::readFile(smallClip());
        cut.truncate(400);
        QVERIFY(ktr::test::writeFile(dir + "/cut.mp4", cut));
        QVERIFY(QDir().mkpath(dir + "/folder.mp4"));
        QTest::newRow("text renamed .mp4") << dir + "/notes.mp4";
        QTest::newRow("empty file") << dir + "/empty.mp4";
        QTest::newRow("first 400 bytes of a clip") << dir + "/cut.mp4";
        QTest::newRow("missing file") << dir + "/missing.mp4";
        QTest::newRow("folder") << dir + "/folder.mp4";
        // notes.mp4 is a regular file, so nothing can exist below it.
        QTest::newRow("below a regular file") << dir + "/notes.mp4/x.mp4";
        QTest::newRow("empty path") << QString();
        // A URL string must be refused like any other path that is not a file.
        QTest::newRow("a URL is no file") << QStringLiteral("http://127.0.0.1:9/clip.mp4");
    }
    void refusesWhatIsNotAVideo()
    {
        QFETCH(QString, path);
        VideoDecoder dec;
        QString message;
        QVERIFY(!dec.open(path, &message));
        QVERIFY(!message.isEmpty());
        QVERIFY(!dec.isOpen());
        // After a failed open the decoder is left with no source: no size, Error from readFrame
        // with the image left null, and no rewind.
        QCOMPARE(dec.sourceSize(), QSize(0, 0));
        QImage image;
        QCOMPARE(dec.readFrame(&image), Result::Error);
        QVERIFY(image.isNull());
        QVERIFY(!dec.rewind());
    }

    // The decoder holds pictures at the video's own size, whatever size it is asked to deliver: a video whose
    // pictures would take more than their budget is refused at open, however small its frames are delivered; the
    // 4K video beside it is played, at the size asked for.
    void picturesHeldWithinTheBudget_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("8K") << QFINDTESTDATA("../data/video/red-7680x4320.mp4") << false;
        QTest::newRow("4K") << QFINDTESTDATA("../data/video/red-3840x2160.mp4") << true;
    }
    void picturesHeldWithinTheBudget()
    {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        QVERIFY(!path.isEmpty());
        VideoDecoder dec;
        dec.setOutputSize(QSize(96, 54));
        QString message;
        // The message is filled exactly when open fails, and is left empty on success.
        QCOMPARE(dec.open(path, &message), opens);
        QCOMPARE(message.isEmpty(), opens);
        if (!opens)
            return;
        QImage image;
        QCOMPARE(dec.readFrame(&image), Result::Frame);
        QCOMPARE(image.size(), QSize(96, 54));
        // The centre of a 96 x 54 frame is (48, 27), and it must still show the clip's red after
        // scaling.
        QVERIFY(image.pixelColor(48, 27).red() > 200);
    }

    // The module is closed with the last decoder, but the frames it decoded are the caller's: they stay
    // readable and are freed without it.
    void framesOutliveTheModule()
    {
        QImage frame;
        {
            VideoDecoder dec;
            QVERIFY(dec.open(smallClip()));
            QCOMPARE(dec.readFrame(&frame), Result::Frame);
        }
        // /proc/self/maps lists what the process has mapped, so the module's library must be gone
        // once the last decoder is destroyed, while the frame stays readable.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("ktr-videomodule.so"));
        QCOMPARE(ktr::test::checkTestsrcBars(frame), QString());
        frame = QImage(); // frees the pixels
        QString message;
        {
            // A decoder made after the module was closed still gets far enough to report a missing
            // file.
            VideoDecoder dec;
            QVERIFY(!dec.open(smallClip() + ".missing", &message));
        }
        QVERIFY(!message.isEmpty());
    }

    void reopensAfterAFailure()
    {
        VideoDecoder dec;
        QVERIFY(dec.open(largeClip()));
        // A failed open drops the clip opened before it, yet the same decoder opens the next one
        // at that clip's own size.
        QVERIFY(!dec.open(largeClip() + ".missing"));
        QVERIFY(!dec.isOpen());
        QVERIFY(dec.open(smallClip()));
        QImage image;
        QCOMPARE(dec.readFrame(&image), Result::Frame);
        QCOMPARE(image.size(), QSize(64, 48));
    }
};

KTR_TEST_MAIN(TestVideoDecoder)
#include "tst_videodecoder.moc"
