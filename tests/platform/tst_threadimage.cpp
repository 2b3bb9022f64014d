#include "platform/threadimage.h"
#include "testenv.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

using ktr::platform::ImageSteps;

Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(Qt::AspectRatioMode)

namespace {

const QRgb kLeft = qRgba(0, 0, 0, 0); // what a picture with alpha shows on its left half: nothing
const QRgb kOpaqueLeft = qRgb(200, 40, 40);
const QRgb kRight = qRgb(30, 60, 210);

// A picture of `size` in `format`: every pixel different where the format allows (a conversion that lost or moved
// a band shows), or, with `halves`, two flat halves (a shrink's colours can be checked at computed points). Its left
// half is transparent in a format with alpha and in a palette (its first colour).
QImage picture(QImage::Format format, QSize size, bool halves)
{
    const int w = size.width();
    QImage image;
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        image = QImage(size, format);
        QList<QRgb> colours{kLeft, kRight};
        for (int c = 2; format == QImage::Format_Indexed8 && c < 256; ++c)
            colours.append(qRgba(c, 255 - c, (c * 7) % 256, c));
        image.setColorTable(colours);
        for (int y = 0; y < size.height(); ++y) {
            uchar* line = image.scanLine(y);
            if (format == QImage::Format_Mono) {
                std::fill(line, line + image.bytesPerLine(), uchar(0));
                for (int x = w / 2; x < w; ++x)
                    line[x >> 3] |= uchar(0x80 >> (x & 7));
                continue;
            }
            for (int x = 0; x < w; ++x)
                line[x] = uchar(halves ? (x >= w / 2 ? 1 : 0) : (x * 3 + y) % 256);
        }
    } else {
        const bool alpha = format == QImage::Format_ARGB32;
        image = QImage(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                line[x] = halves ? (x >= w / 2 ? kRight : (alpha ? kLeft : kOpaqueLeft))
                                 : qRgba((x * 7) % 256, (y * 5) % 256, (x + y) % 256, alpha ? (x ^ y) % 256 : 255);
            }
        }
        image = image.convertToFormat(format);
    }
    image.setText(QStringLiteral("Source"), QStringLiteral("made here"));
    image.setDotsPerMeterX(3780);
    return image;
}

// A PNG of `size` written by hand, interlaced (Adam7: its rows come in seven passes), opaque RGB; Qt writes no such
// file. Empty when it can't be written.
QString writeInterlacedPng(QSize size)
{
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char b : bytes) {
            c ^= quint8(b);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    const auto word = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const auto rgb = [](QRgb c) {
        const char bytes[3] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c))};
        return QByteArray(bytes, 3);
    };
    const auto chunk = [&](const char* name, const QByteArray& data) {
        const QByteArray body = QByteArray(name) + data;
        return word(quint32(data.size())) + body + word(crc(body));
    };
    QByteArray rows;
    constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}; // first x, first y, step x, step y
    for (const auto& pass : kPasses) {
        if (pass[0] >= size.width() || pass[1] >= size.height())
            continue;
        for (int y = pass[1]; y < size.height(); y += pass[3]) {
            rows.append(char(0)); // no filter
            for (int x = pass[0]; x < size.width(); x += pass[2])
                rows.append(rgb(x >= size.width() / 2 ? kRight : kOpaqueLeft));
        }
    }
    const QByteArray header = word(quint32(size.width())) + word(quint32(size.height())) +
                              QByteArray("\x08\x02\x00\x00\x01", 5); // 8 bits, RGB, interlaced
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                           chunk("IDAT", qCompress(rows).mid(4)) + chunk("IEND", {});
    const QString path = ktr::test::freshDir(QStringLiteral("interlaced")) + QStringLiteral("/adam7.png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return QString();
    return path;
}

// Runs `work` on a thread of its own while Qt's global pool is held busy: a piece handed to the pool would wait for
// it for good. False when `work` has not come back by the deadline, which only a piece left waiting there misses (the
// pool is freed then, so the piece runs and the thread ends).
bool stayedOnItsThread(const std::function<void()>& work)
{
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    QSemaphore release;
    global->setMaxThreadCount(1);
    global->start([&release] { release.acquire(); });
    const auto freeThePool = qScopeGuard([&] {
        release.release();
        global->waitForDone();
        global->setMaxThreadCount(threads);
    });
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    // Work of a few milliseconds: the deadline is far beyond it on any machine, sanitizers included.
    const bool inTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.release();
    worker.join();
    return inTime;
}

// No channel of a premultiplied pixel may be above its alpha.
bool premultipliedHolds(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p))
                return false;
        }
    }
    return true;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}

} // namespace

class TestThreadImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A conversion gives every pixel Qt's own conversion of the whole picture gives, in pieces Qt keeps on the calling
    // thread: each under 2^17 pixels, but for a single row that is longer (Qt never splits one row).
    void convertInPiecesOfThisThread_data()
    {
        QTest::addColumn<QImage::Format>("from");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("to");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<qint64>("largest");
        QTest::newRow("one piece") << QImage::Format_ARGB32 << QSize(300, 200) << QImage::Format_ARGB32_Premultiplied
                                   << 1 << qint64(60000);
        QTest::newRow("a pixel row short of a piece: one piece")
            << QImage::Format_ARGB32 << QSize(512, 255) << QImage::Format_ARGB32_Premultiplied << 1 << qint64(130560);
        QTest::newRow("exactly a piece: two bands")
            << QImage::Format_ARGB32 << QSize(512, 256) << QImage::Format_ARGB32_Premultiplied << 2 << qint64(130560);
        QTest::newRow("a photo's size, opaque to alpha")
            << QImage::Format_RGB32 << QSize(1600, 1200) << QImage::Format_ARGB32 << 15 << qint64(129600);
        QTest::newRow("24-bit") << QImage::Format_RGB888 << QSize(1000, 1000) << QImage::Format_RGB32 << 8
                                << qint64(131000);
        QTest::newRow("palette with transparent colours")
            << QImage::Format_Indexed8 << QSize(600, 600) << QImage::Format_ARGB32 << 3 << qint64(130800);
        QTest::newRow("1-bit") << QImage::Format_Mono << QSize(1024, 512) << QImage::Format_ARGB32 << 5
                               << qint64(130048);
        QTest::newRow("one row longer than a piece, never split")
            << QImage::Format_ARGB32 << QSize(200000, 1) << QImage::Format_RGB32 << 1 << qint64(200000);
        QTest::newRow("two rows longer than a piece: one each")
            << QImage::Format_ARGB32 << QSize(100000, 2) << QImage::Format_RGB32 << 2 << qint64(100000);
        QTest::newRow("in the format asked already: nothing done")
            << QImage::Format_ARGB32 << QSize(1600, 1200) << QImage::Format_ARGB32 << 0 << qint64(0);
    }
    void convertInPiecesOfThisThread()
    {
        QFETCH(QImage::Format, from);
        QFETCH(QSize, size);
        QFETCH(QImage::Format, to);
        QFETCH(int, pieces);
        QFETCH(qint64, largest);
        const QImage source = picture(from, size, false);
        QVERIFY(!source.isNull());
        const QImage whole = source.convertToFormat(to);
        QImage result;
        ImageSteps steps;
        QVERIFY2(stayedOnItsThread([&] { result = ktr::platform::convertOnThisThread(source, to, &steps); }),
                 "a piece went to Qt's global pool");
        QCOMPARE(result.format(), to);
        QCOMPARE(result.size(), size);
        QVERIFY(result == whole);
        QCOMPARE(result.text(QStringLiteral("Source")), QStringLiteral("made here"));
        QCOMPARE(result.dotsPerMeterX(), 3780);
        QCOMPARE(steps.pieces, pieces);
        QCOMPARE(steps.largestPiece, largest);
        if (pieces == 0)
            QCOMPARE(result.cacheKey(), source.cacheKey());
    }

    // A shrink keeps the picture's look (its halves' colours, the transparent half transparent) at the size the mode
    // gives, in the format its alpha asks for, on the calling thread; a large picture is halved while that keeps the
    // size asked for and handed to Qt's smooth scaling once it is one piece, or averaged here where it can't be.
    void shrinkOnThisThread_data()
    {
        QTest::addColumn<QImage::Format>("from");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<Qt::AspectRatioMode>("mode");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("halvings");
        QTest::addColumn<QSize>("scaledFrom"); // invalid: averaged here

        const QSize ceiling(192, 192);
        const auto keep = Qt::KeepAspectRatio;
        const QImage::Format opaque = QImage::Format_RGB32;
        const QImage::Format alpha = QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("photo: halved four times, then scaled")
            << QImage::Format_RGB32 << QSize(4000, 3000) << ceiling << keep << QSize(192, 144) << opaque << 4
            << QSize(250, 187);
        QTest::newRow("JPEG's own format") << QImage::Format_RGB888 << QSize(1200, 900) << ceiling << keep
                                           << QSize(192, 144) << opaque << 2 << QSize(300, 225);
        QTest::newRow("768 px: halved down to the size itself")
            << QImage::Format_ARGB32 << QSize(768, 768) << ceiling << keep << QSize(192, 192) << alpha << 2
            << QSize(192, 192);
        QTest::newRow("767 px: halved once, then averaged here")
            << QImage::Format_ARGB32 << QSize(767, 767) << ceiling << keep << QSize(192, 192) << alpha << 1 << QSize();
        QTest::newRow("362 px: one piece, scaled") << QImage::Format_ARGB32 << QSize(362, 362) << ceiling << keep
                                                   << QSize(192, 192) << alpha << 0 << QSize(362, 362);
        QTest::newRow("363 px: a piece too large, averaged here")
            << QImage::Format_ARGB32 << QSize(363, 363) << ceiling << keep << QSize(192, 192) << alpha << 0 << QSize();
        QTest::newRow("512 px with alpha: halved once") << QImage::Format_ARGB32 << QSize(512, 512) << ceiling << keep
                                                        << QSize(192, 192) << alpha << 1 << QSize(256, 256);
        QTest::newRow("palette with a transparent colour") << QImage::Format_Indexed8 << QSize(600, 600) << ceiling
                                                           << keep << QSize(192, 192) << alpha << 1 << QSize(300, 300);
        QTest::newRow("one row of 200,000 px: averaged here")
            << QImage::Format_RGB32 << QSize(200000, 1) << ceiling << keep << QSize(192, 1) << opaque << 0 << QSize();
        QTest::newRow("a side of 10 px: halved once") << QImage::Format_RGB32 << QSize(20000, 10) << ceiling << keep
                                                      << QSize(192, 1) << opaque << 1 << QSize(10000, 5);
        QTest::newRow("ignoring the aspect")
            << QImage::Format_RGB32 << QSize(1000, 500) << QSize(100, 100) << Qt::IgnoreAspectRatio << QSize(100, 100)
            << opaque << 1 << QSize(500, 250);
        QTest::newRow("by expanding") << QImage::Format_RGB32 << QSize(1000, 500) << QSize(100, 100)
                                      << Qt::KeepAspectRatioByExpanding << QSize(200, 100) << opaque << 1
                                      << QSize(500, 250);
        QTest::newRow("a pixel wider than asked") << QImage::Format_ARGB32 << QSize(193, 100) << ceiling << keep
                                                  << QSize(192, 99) << alpha << 0 << QSize(193, 100);
    }
    void shrinkOnThisThread()
    {
        QFETCH(QImage::Format, from);
        QFETCH(QSize, size);
        QFETCH(QSize, asked);
        QFETCH(Qt::AspectRatioMode, mode);
        QFETCH(QSize, expected);
        QFETCH(QImage::Format, format);
        QFETCH(int, halvings);
        QFETCH(QSize, scaledFrom);
        const QImage source = picture(from, size, true);
        QVERIFY(!source.isNull());
        QImage result;
        ImageSteps steps;
        QVERIFY2(stayedOnItsThread([&] { result = ktr::platform::shrinkOnThisThread(source, asked, mode, &steps); }),
                 "a piece went to Qt's global pool");
        QCOMPARE(result.size(), expected);
        QCOMPARE(result.format(), format);
        QCOMPARE(steps.halvings, halvings);
        QCOMPARE(steps.scaledFrom, scaledFrom);
        QVERIFY2(steps.largestPiece < ktr::platform::kImagePiecePixels || size.height() == 1,
                 qPrintable(QString::number(steps.largestPiece)));
        QVERIFY(premultipliedHolds(result));
        QCOMPARE(result.text(QStringLiteral("Source")), QStringLiteral("made here"));
        // The halves' colours a quarter in from each side (a row of one pixel is all there is).
        const int y = result.height() / 2;
        const QColor right = result.pixelColor(result.width() * 3 / 4, y);
        const QColor left = result.pixelColor(result.width() / 4, y);
        QVERIFY2(near(right, QColor(kRight)), qPrintable(right.name(QColor::HexArgb)));
        const bool transparentLeft = from == QImage::Format_ARGB32 || from == QImage::Format_Indexed8;
        QVERIFY2(transparentLeft ? left.alpha() == 0 : near(left, QColor(kOpaqueLeft)),
                 qPrintable(left.name(QColor::HexArgb)));
    }

    // A picture read to be shown within a bound is read by its decoder at a step that stays on this thread: a JPEG at
    // the step of its decoder that leaves Qt one piece to shrink (or exactly the step's own size), a PNG shrunk row by
    // row as it is read; an interlaced PNG and any other reader decode the whole picture. Either way the reading and
    // the shrink after it give the picture at the size shown, on this thread.
    void decodeSizeOnThisThread_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QImage::Format>("format"); // of the picture written
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("asked"); // invalid: decoded whole
        const QImage::Format rgb = QImage::Format_RGB32;
        QTest::newRow("JPEG within the bound") << "jpg" << rgb << QSize(192, 144) << QSize();
        QTest::newRow("JPEG 1200 x 900: a quarter") << "jpg" << rgb << QSize(1200, 900) << QSize(300, 225);
        QTest::newRow("JPEG 1201 x 901: a quarter, a pixel left to Qt")
            << "jpg" << rgb << QSize(1201, 901) << QSize(300, 225);
        QTest::newRow("JPEG 1536 px: an eighth") << "jpg" << rgb << QSize(1536, 1536) << QSize(192, 192);
        QTest::newRow("JPEG 1535 px: no step fits") << "jpg" << rgb << QSize(1535, 1535) << QSize();
        // Qt fits 1536 x 1535 to 192 x 192 (the width scaled to the bound's height rounds down to 192), and 1535 x 1000
        // to 192 x 125: an eighth gives 192 x 191 and 191 x 125, each a pixel short of the target on one side only.
        QTest::newRow("JPEG 1536 x 1535: an eighth a row short, decoded whole")
            << "jpg" << rgb << QSize(1536, 1535) << QSize();
        QTest::newRow("JPEG 1535 x 1000: an eighth a column short, a quarter")
            << "jpg" << rgb << QSize(1535, 1000) << QSize(383, 250);
        QTest::newRow("JPEG 1500 px: a quarter of two pieces, asked exactly")
            << "jpg" << rgb << QSize(1500, 1500) << QSize(375, 375);
        QTest::newRow("JPEG 1501 px: no step fits") << "jpg" << rgb << QSize(1501, 1501) << QSize();
        QTest::newRow("JPEG 4000 x 3000: an eighth, asked exactly")
            << "jpg" << rgb << QSize(4000, 3000) << QSize(500, 375);
        QTest::newRow("JPEG 100 x 5000") << "jpg" << rgb << QSize(100, 5000) << QSize(12, 625);
        QTest::newRow("RGB PNG 1600 x 1200: shrunk as it is read")
            << "png" << rgb << QSize(1600, 1200) << QSize(192, 144);
        QTest::newRow("RGBA PNG 512 px: shrunk as it is read")
            << "png" << QImage::Format_ARGB32 << QSize(512, 512) << QSize(192, 192);
        QTest::newRow("PNG a pixel wider than the bound") << "png" << rgb << QSize(193, 100) << QSize(192, 99);
        QTest::newRow("PNG within the bound") << "png" << rgb << QSize(192, 192) << QSize();
        QTest::newRow("interlaced PNG: decoded whole") << "adam7" << rgb << QSize(400, 300) << QSize();
        QTest::newRow("palette PNG: decoded whole") << "png" << QImage::Format_Indexed8 << QSize(600, 600) << QSize();
        QTest::newRow("grey PNG: decoded whole") << "png" << QImage::Format_Grayscale8 << QSize(600, 600) << QSize();
        QTest::newRow("16-bit PNG: decoded whole") << "png" << QImage::Format_RGBA64 << QSize(600, 600) << QSize();
        QTest::newRow("BMP: decoded whole") << "bmp" << rgb << QSize(800, 600) << QSize();
    }
    void decodeSizeOnThisThread()
    {
        QFETCH(QString, kind);
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        QFETCH(QSize, asked);
        QString path;
        if (kind == "adam7") {
            path = writeInterlacedPng(size);
        } else {
            path = ktr::test::freshDir(QStringLiteral("decode")) + QStringLiteral("/picture.") + kind;
            const QImage written = format == QImage::Format_Grayscale8 || format == QImage::Format_RGBA64
                                       ? picture(QImage::Format_RGB32, size, true).convertToFormat(format)
                                       : picture(format, size, true);
            if (!written.save(path))
                path.clear();
        }
        QVERIFY(!path.isEmpty());
        const QSize bound(192, 192);
        const QSize shown = size.scaled(bound, Qt::KeepAspectRatio).boundedTo(size).expandedTo(QSize(1, 1));
        QSize step;
        QImage read;
        QImage result;
        QVERIFY2(stayedOnItsThread([&] {
                     QImageReader reader(path);
                     step =
                         ktr::platform::decodeSizeOnThisThread(reader.device(), reader.format(), reader.size(), shown);
                     if (step.isValid())
                         reader.setScaledSize(step);
                     read = reader.read();
                     result = ktr::platform::shrinkOnThisThread(read, bound, Qt::KeepAspectRatio);
                 }),
                 "a piece went to Qt's global pool");
        QCOMPARE(step, asked);
        QCOMPARE(read.size(), asked.isValid() ? asked : size);
        QCOMPARE(result.size(), shown);
        // What Qt's own reading of the whole picture shows there, a quarter in from each side (a JPEG's decoder gives
        // a step's colours within its loss).
        const QImage whole = QImage(path)
                                 .convertToFormat(QImage::Format_ARGB32)
                                 .scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int slack = kind == "jpg" ? 12 : 2;
        for (const int x : {shown.width() / 4, shown.width() * 3 / 4}) {
            const QColor got = result.pixelColor(x, shown.height() / 2);
            const QColor want = whole.pixelColor(x, shown.height() / 2);
            QVERIFY2(std::abs(got.red() - want.red()) <= slack && std::abs(got.green() - want.green()) <= slack &&
                         std::abs(got.blue() - want.blue()) <= slack && std::abs(got.alpha() - want.alpha()) <= slack,
                     qPrintable(got.name(QColor::HexArgb) + " for " + want.name(QColor::HexArgb)));
        }
    }

    // A picture within the size is handed back as it is, without a step; nothing comes of nothing.
    void shrinkLeavesWhatFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<bool>("same");
        QTest::newRow("smaller") << QSize(150, 100) << QSize(192, 192) << true;
        QTest::newRow("exactly the size") << QSize(192, 192) << QSize(192, 192) << true;
        QTest::newRow("a large picture within a larger size") << QSize(1000, 800) << QSize(1000, 1000) << true;
        QTest::newRow("nothing asked") << QSize(150, 100) << QSize(0, 0) << false;
        QTest::newRow("no picture") << QSize(0, 0) << QSize(192, 192) << false;
    }
    void shrinkLeavesWhatFits()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, asked);
        QFETCH(bool, same);
        const QImage source = size.isEmpty() ? QImage() : picture(QImage::Format_ARGB32, size, true);
        ImageSteps steps;
        const QImage result = ktr::platform::shrinkOnThisThread(source, asked, Qt::KeepAspectRatio, &steps);
        QCOMPARE(steps.pieces, 0);
        if (same)
            QCOMPARE(result.cacheKey(), source.cacheKey());
        else
            QVERIFY(result.isNull());
    }
};

KTR_TEST_MAIN(TestThreadImage)
#include "tst_threadimage.moc"
