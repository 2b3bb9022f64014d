// The decoding gate of the pictures the user feeds the program: what decoding a picture costs is read from its header
// before a pixel is decoded, a picture over the budget is refused, a JPEG decodes at its decoder's step; what the
// gate reckons is checked against what decoding really took, in a process of its own; and the animations keep their
// frames only within their budget.
#include "picturefiles.h"
#include "testenv.h"
#include "ui/userpicture.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QProcess>

#include <cstdio>

using ktr::test::JpegLayout;

Q_DECLARE_METATYPE(userpicture::Outcome)

namespace {

const QColor kTopLeft(200, 30, 30);
const QColor kTopRight(30, 30, 200);
const QColor kBottomLeft(30, 160, 60);
const QColor kBottomRight(230, 200, 40);

// Four quarters of their own colours.
QColor quarterAt(QSize size, int x, int y)
{
    const bool left = x < size.width() / 2;
    const bool top = y < size.height() / 2;
    return top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
}

JpegLayout layout(QSize size, bool progressive, int components = 3, bool subsampled = true)
{
    JpegLayout l;
    l.size = size;
    l.progressive = progressive;
    l.components = components;
    l.subsampled = subsampled;
    return l;
}

QByteArray quarters(const JpegLayout& l)
{
    return ktr::test::blockJpeg(l, [size = l.size](int x, int y) { return quarterAt(size, x, y); });
}

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    QPainter p(&image);
    p.fillRect(0, 0, w, h, kTopLeft);
    p.fillRect(w, 0, size.width() - w, h, kTopRight);
    p.fillRect(0, h, w, size.height() - h, kBottomLeft);
    p.fillRect(w, h, size.width() - w, size.height() - h, kBottomRight);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The head of an RGB PNG of `size`, with no pixels: all its reader looks at before it decodes.
QByteArray pngHeader(QSize size)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&out](const QByteArray& type, const QByteArray& body) {
        const auto be = [&out](quint32 v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((v >> shift) & 0xff));
        };
        be(quint32(body.size()));
        out.append(type + body);
        be(crc32(type + body));
    };
    QByteArray ihdr;
    for (const int v : {size.width(), size.height()})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IDAT", QByteArray("\x78\x9c", 2));
    chunk("IEND", {});
    return out;
}

QString written(const QByteArray& bytes, const QString& name)
{
    const QString path = ktr::test::freshDir(QStringLiteral("pictures")) + QLatin1Char('/') + name;
    return ktr::test::writeFile(path, bytes) ? path : QString();
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray cutAt(const QByteArray& bytes, const QByteArray& marker)
{
    return bytes.left(bytes.indexOf(marker));
}

double statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// The child: reads one picture through the gate and prints how far its peak resident memory rose doing so.
int measureChild(const QString& path, int side)
{
    // The readers' plugins loaded first, so the figure is the picture's own.
    userpicture::readData(png(QSize(8, 8)), {});
    userpicture::readData(quarters(layout(QSize(16, 16), false)), {});
    userpicture::Request request;
    request.bound = QSize(side, side);
    const qint64 cost = userpicture::plan(path, request).costBytes;
    const double before = statusKb("VmHWM");
    const userpicture::Result read = userpicture::read(path, request);
    const double after = statusKb("VmHWM");
    std::printf("%lld %.0f %d\n", static_cast<long long>(cost), (after - before) * 1024,
                read.outcome == userpicture::Outcome::Decoded ? 1 : 0);
    return 0;
}

} // namespace

class TestUserPicture : public QObject
{
    Q_OBJECT

private slots:
    // What reading will cost, from the header alone: the rows that are refused stand beside rows of the same size
    // (or the same bytes but one) that are not.
    void plan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<userpicture::Outcome>("outcome");
        QTest::addColumn<bool>("wholeImage");
        QTest::addColumn<QSize>("decodeSize");
        using O = userpicture::Outcome;
        const QSize huge(16000, 16000);
        QTest::newRow("baseline 16000 square, decoded at an eighth")
            << quarters(layout(huge, false)) << O::Decoded << false << QSize(2000, 2000);
        QTest::newRow("progressive 16000 square: the same picture, whole-image coefficients")
            << quarters(layout(huge, true)) << O::TooLarge << true << QSize(2000, 2000);
        QTest::newRow("progressive 3000 square within the budget")
            << quarters(layout(QSize(3000, 3000), true)) << O::Decoded << true << QSize(375, 375);
        QTest::newRow("progressive 7000 square in grey: one component")
            << quarters(layout(QSize(7000, 7000), true, 1)) << O::Decoded << true << QSize(875, 875);
        QTest::newRow("progressive 7000 square in colour: the same size, three components")
            << quarters(layout(QSize(7000, 7000), true, 3)) << O::TooLarge << true << QSize(875, 875);
        JpegLayout perScan = layout(QSize(7000, 7000), false);
        QTest::newRow("baseline 7000 square, its colours in one scan")
            << quarters(perScan) << O::Decoded << false << QSize(875, 875);
        perScan.scanPerComponent = true;
        QTest::newRow("baseline 7000 square, each colour in a scan of its own")
            << quarters(perScan) << O::TooLarge << true << QSize(875, 875);
        JpegLayout carrier = layout(QSize(9000, 9000), false);
        carrier.carried = quarters(layout(QSize(64, 48), true));
        QTest::newRow("baseline carrying a progressive thumbnail")
            << quarters(carrier) << O::Decoded << false << QSize(1125, 1125);
        carrier.progressive = true;
        carrier.carried = quarters(layout(QSize(64, 48), false));
        QTest::newRow("progressive carrying a baseline thumbnail")
            << quarters(carrier) << O::TooLarge << true << QSize(1125, 1125);
        const QByteArray small = quarters(layout(QSize(320, 240), true));
        QTest::newRow("a JPEG that ends before its first scan")
            << cutAt(small, QByteArray("\xff\xda", 2)) << O::Unreadable << false << QSize();
        QTest::newRow("PNG within the bound") << png(QSize(100, 50)) << O::Decoded << false << QSize();
        // A PNG is decoded whole (4 bytes a pixel), then shrunk to the bound: 5789 x 5789 x 4 + 192 x 192 x 4 bytes
        // are within the 128 MiB, a pixel more each way is not.
        QTest::newRow("PNG of 5789 square, within the budget")
            << pngHeader(QSize(5789, 5789)) << O::Decoded << false << QSize();
        QTest::newRow("PNG of 5790 square, a pixel over")
            << pngHeader(QSize(5790, 5790)) << O::TooLarge << false << QSize();
        QTest::newRow("not a picture") << QByteArray("just some words\n") << O::Unreadable << false << QSize();
    }
    void plan()
    {
        QFETCH(QByteArray, bytes);
        const QString path = written(bytes, QStringLiteral("p"));
        QVERIFY(!path.isEmpty());
        userpicture::Request request;
        request.bound = QSize(192, 192);
        QString why;
        const userpicture::Plan p = userpicture::plan(path, request, &why);
        QTEST(p.outcome, "outcome");
        QTEST(p.wholeImageJpeg, "wholeImage");
        QTEST(p.decodeSize, "decodeSize");
        if (p.outcome != userpicture::Outcome::Unreadable)
            QCOMPARE(p.outcome == userpicture::Outcome::Decoded, p.costBytes <= userpicture::kDecodeBudgetBytes);
        QCOMPARE(why.isEmpty(), p.outcome == userpicture::Outcome::Decoded);
        // Refused by its path and by its bytes alike, before anything is decoded.
        if (p.outcome != userpicture::Outcome::Decoded) {
            const userpicture::Result fromBytes = userpicture::readData(bytes, request);
            QTEST(fromBytes.outcome, "outcome");
            QVERIFY(fromBytes.image.isNull());
        }
    }

    // What a caller is handed: the size the bound and its mode give (never enlarged), the picture's own colours in
    // their places, the same from a file and from its bytes.
    void readShowsThePicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("shrink");
        QTest::addColumn<QSize>("size");
        const QSize photo(4096, 3072);
        QTest::newRow("baseline fitted") << quarters(layout(photo, false)) << QSize(192, 192) << false << true
                                         << QSize(192, 144);
        QTest::newRow("progressive fitted")
            << quarters(layout(photo, true)) << QSize(192, 192) << false << true << QSize(192, 144);
        QTest::newRow("baseline covering")
            << quarters(layout(photo, false)) << QSize(100, 100) << true << true << QSize(133, 100);
        QTest::newRow("baseline left to the caller at its decoder's step")
            << quarters(layout(photo, false)) << QSize(192, 192) << false << false << QSize(512, 384);
        QTest::newRow("PNG smaller than the bound")
            << png(QSize(100, 80)) << QSize(192, 192) << false << true << QSize(100, 80);
        QTest::newRow("PNG of the bound's own size")
            << png(QSize(192, 144)) << QSize(192, 192) << false << true << QSize(192, 144);
        QTest::newRow("PNG one pixel over the bound")
            << png(QSize(193, 145)) << QSize(192, 192) << false << true << QSize(192, 144);
        QTest::newRow("PNG without a bound") << png(QSize(300, 200)) << QSize() << false << true << QSize(300, 200);
    }
    void readShowsThePicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        QFETCH(bool, cover);
        QFETCH(bool, shrink);
        QFETCH(QSize, size);
        userpicture::Request request;
        request.bound = bound;
        request.mode = cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        request.shrink = shrink;
        const QString path = written(bytes, QStringLiteral("r"));
        const userpicture::Result fromFile = userpicture::read(path, request);
        const userpicture::Result fromBytes = userpicture::readData(bytes, request);
        for (const userpicture::Result& r : {fromFile, fromBytes}) {
            QCOMPARE(r.outcome, userpicture::Outcome::Decoded);
            QCOMPARE(r.image.size(), size);
            for (const QPoint& at : {QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3)}) {
                const int x = size.width() * at.x() / 4;
                const int y = size.height() * at.y() / 4;
                QVERIFY2(near(r.image.pixelColor(x, y), quarterAt(size, x, y)),
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(r.image.pixelColor(x, y).name())));
            }
        }
    }

    // A choice the user makes: damaged data is found, not only a file that is no picture at all.
    void check_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<userpicture::Outcome>("outcome");
        using O = userpicture::Outcome;
        const QByteArray whole = png(QSize(64, 48));
        QTest::newRow("a PNG") << whole << O::Decoded;
        QTest::newRow("the PNG without its pixels") << cutAt(whole, "IDAT") << O::Unreadable;
        QTest::newRow("words") << QByteArray("words") << O::Unreadable;
        QTest::newRow("progressive 9000 square") << quarters(layout(QSize(9000, 9000), true)) << O::TooLarge;
        QTest::newRow("baseline 9000 square") << quarters(layout(QSize(9000, 9000), false)) << O::Decoded;
    }
    void check()
    {
        QFETCH(QByteArray, bytes);
        QTEST(userpicture::check(written(bytes, QStringLiteral("c"))), "outcome");
    }

    void onlyRegularFilesAreOpened()
    {
        const QString folder = ktr::test::freshDir(QStringLiteral("folder.png"));
        QString why;
        QCOMPARE(userpicture::read(folder, {}, &why).outcome, userpicture::Outcome::Unreadable);
        QVERIFY(!why.isEmpty());
        QVERIFY(!userpicture::makeMovie(folder, QSize(40, 40), nullptr));
    }

    // What the gate reckons a decoding costs is at least what it takes, and not far above it: a process of its own
    // reads each picture and says how far its peak resident memory rose.
    void costCoversWhatDecodingTakes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("side");
        QTest::newRow("progressive 3000 square, colours at half size")
            << quarters(layout(QSize(3000, 3000), true)) << 192;
        QTest::newRow("progressive 3000 square, colours at full size")
            << quarters(layout(QSize(3000, 3000), true, 3, false)) << 192;
        QTest::newRow("progressive 4000 square in grey") << quarters(layout(QSize(4000, 4000), true, 1)) << 192;
        JpegLayout perScan = layout(QSize(3000, 3000), false);
        perScan.scanPerComponent = true;
        QTest::newRow("baseline 3000 square, a scan per colour") << quarters(perScan) << 192;
        QTest::newRow("baseline 8000 square at an eighth") << quarters(layout(QSize(8000, 8000), false)) << 192;
        QTest::newRow("baseline 3000 square for a screen") << quarters(layout(QSize(3000, 3000), false)) << 1920;
        QTest::newRow("PNG 3000 x 2000") << png(QSize(3000, 2000)) << 192;
    }
    void costCoversWhatDecodingTakes()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps its own books");
#endif
        QFETCH(QByteArray, bytes);
        QFETCH(int, side);
        const QString path = written(bytes, QStringLiteral("m"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTR_PICTURE_MEASURE"), path);
        env.insert(QStringLiteral("KTR_PICTURE_SIDE"), QString::number(side));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(figures.size(), 3);
        const double cost = figures[0].toDouble();
        const double took = figures[1].toDouble();
        QCOMPARE(figures[2], QByteArray("1"));
        const double slack = 4 << 20; // pages of the allocator's own and of the code the decoding ran
        QVERIFY2(
            took <= cost + slack && cost <= 2 * took + slack,
            qPrintable(QStringLiteral("reckoned %1 MiB, took %2 MiB").arg(cost / (1 << 20)).arg(took / (1 << 20))));
    }

    void movieFrameSize_data()
    {
        QTest::addColumn<QSize>("own");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QSize>("kept");
        QTest::newRow("smaller than the window: its own size") << QSize(100, 100) << QSize(680, 496) << QSize(100, 100);
        QTest::newRow("larger: the size that covers it") << QSize(2000, 1000) << QSize(680, 496) << QSize(992, 496);
        QTest::newRow("covering it exactly") << QSize(992, 496) << QSize(680, 496) << QSize(992, 496);
        QTest::newRow("a pixel over each way") << QSize(681, 497) << QSize(680, 496) << QSize(680, 496);
        QTest::newRow("nothing shown yet") << QSize(300, 200) << QSize() << QSize(300, 200);
    }
    void movieFrameSize()
    {
        QFETCH(QSize, own);
        QFETCH(QSize, shown);
        QTEST(userpicture::movieFrameSize(own, shown), "kept");
    }

    // An animation keeps all its frames only while they fit the budget, reckoned at the size it keeps them; one whose
    // single frame would cost more than a picture may is not played.
    void movieCacheWithinBudget_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("keepsAll");
        QTest::addColumn<QSize>("scaled");
        QTest::newRow("1000 frames of 100 x 100 behind a window")
            << ktr::test::animatedGif(QSize(100, 100), 1000, 3) << QSize(680, 496) << true << true << QSize();
        QTest::newRow("10000 frames of 8 x 8")
            << ktr::test::animatedGif(QSize(8, 8), 10000, 1) << QSize(680, 496) << true << true << QSize();
        QTest::newRow("64 frames of 512 x 512: the budget")
            << ktr::test::animatedGif(QSize(512, 512), 64, 3) << QSize(680, 496) << true << true << QSize();
        QTest::newRow("65 frames of 512 x 512: a frame over")
            << ktr::test::animatedGif(QSize(512, 512), 65, 3) << QSize(680, 496) << true << false << QSize();
        QTest::newRow("65 frames of 1024 x 512 kept at half")
            << ktr::test::animatedGif(QSize(1024, 512), 65, 3) << QSize(400, 256) << true << true << QSize(512, 256);
        QByteArray canvas = ktr::test::animatedGif(QSize(100, 100), 2, 3);
        // The same frames on a canvas of 8000 x 8000, which the reader decodes each frame into.
        canvas[6] = char(8000 & 0xff);
        canvas[7] = char(8000 >> 8);
        canvas[8] = char(8000 & 0xff);
        canvas[9] = char(8000 >> 8);
        QTest::newRow("a canvas over the budget") << canvas << QSize(680, 496) << false << false << QSize();
    }
    void movieCacheWithinBudget()
    {
        QFETCH(QByteArray, gif);
        QFETCH(QSize, shown);
        QFETCH(bool, made);
        const QString path = written(gif, QStringLiteral("a.gif"));
        QObject parent;
        QString why;
        QMovie* movie = userpicture::makeMovie(path, shown, &parent, &why);
        QCOMPARE(movie != nullptr, made);
        QCOMPARE(why.isEmpty(), made);
        if (!movie)
            return;
        QFETCH(bool, keepsAll);
        QCOMPARE(movie->cacheMode(), keepsAll ? QMovie::CacheAll : QMovie::CacheNone);
        QTEST(movie->scaledSize(), "scaled");
        QVERIFY(userpicture::keepsFramesFor(movie, shown));
        QVERIFY(movie->jumpToFrame(0));
        QCOMPARE(movie->currentPixmap().size(),
                 movie->scaledSize().isValid() ? movie->scaledSize() : QImageReader(path).size());
    }

    // A window resized: the movie is made again only when the frames it keeps would be kept at another size.
    void movieRemadeOnlyForOtherFrames()
    {
        const QString small = written(ktr::test::animatedGif(QSize(100, 100), 4, 3), QStringLiteral("s.gif"));
        const QString large = written(ktr::test::animatedGif(QSize(1200, 800), 2, 3), QStringLiteral("l.gif"));
        QObject parent;
        QMovie* a = userpicture::makeMovie(small, QSize(680, 496), &parent);
        QMovie* b = userpicture::makeMovie(large, QSize(600, 400), &parent);
        QVERIFY(a && b);
        QVERIFY(userpicture::keepsFramesFor(a, QSize(1200, 900)));
        QVERIFY(userpicture::keepsFramesFor(b, QSize(600, 400)));
        QVERIFY(userpicture::keepsFramesFor(b, QSize(599, 400)));
        QVERIFY(!userpicture::keepsFramesFor(b, QSize(601, 400)));
        QVERIFY(!userpicture::keepsFramesFor(b, QSize(1200, 900)));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KTR_PICTURE_MEASURE")) {
        QGuiApplication app(argc, argv);
        return measureChild(qEnvironmentVariable("KTR_PICTURE_MEASURE"),
                            qEnvironmentVariableIntValue("KTR_PICTURE_SIDE"));
    }
    ktr::test::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrunePanel"));
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    TestUserPicture tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_userpicture.moc"
