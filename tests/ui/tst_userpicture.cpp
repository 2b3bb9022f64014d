// The decoding gate of the pictures the user feeds the program: what decoding a picture costs is read from its header
// before a pixel is decoded, a picture over the budget is refused, a JPEG decodes at its decoder's step; what the
// gate reckons is checked against what decoding really took, in a process of its own; and the animations keep their
// frames only within their budget.
#include "fifoguard.h"
#include "picturefiles.h"
#include "testenv.h"
#include "ui/userpicture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>

#include <cstdio>

using ktr::test::JpegLayout;
using ktr::test::pngHeader;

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

// The head of a JPEG of `size` up to its first scan, no more: its frame of `frameMarker` (0xc0 baseline, 0xc2
// progressive, 0xca progressive of arithmetic codes, ...) and a scan of all its components, the first sampled 2 x 2
// when `subsampled`.
QByteArray jpegHeader(QSize size, quint8 frameMarker, int components = 3, bool subsampled = true)
{
    QByteArray out("\xff\xd8", 2);
    const auto segment = [&out](quint8 marker, const QByteArray& body) {
        out.append(char(0xff));
        out.append(char(marker));
        out.append(char((body.size() + 2) >> 8));
        out.append(char((body.size() + 2) & 0xff));
        out.append(body);
    };
    QByteArray frame;
    frame.append(char(8));
    for (const int v : {size.height(), size.width()}) {
        frame.append(char(v >> 8));
        frame.append(char(v & 0xff));
    }
    frame.append(char(components));
    QByteArray scan;
    scan.append(char(components));
    for (int c = 1; c <= components; ++c) {
        frame.append(char(c));
        frame.append(char(c == 1 && subsampled && components > 1 ? 0x22 : 0x11));
        frame.append(char(0));
        scan.append(char(c));
        scan.append(char(0));
    }
    scan.append("\x00\x3f\x00", 3);
    segment(frameMarker, frame);
    segment(0xda, scan);
    return out;
}

// The head of a GIF whose logical screen is `screen` and whose first frame is `frame`, up to the frame's codes.
QByteArray gifHeader(QSize screen, QSize frame)
{
    QByteArray gif("GIF89a");
    const auto word = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    word(screen.width());
    word(screen.height());
    gif.append("\x80\x00\x00", 3); // a global table of two colours
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append(char(0x2c));
    word(0);
    word(0);
    word(frame.width());
    word(frame.height());
    gif.append(char(0));
    gif.append(char(2));
    return gif;
}

// An icon file whose directory says 256 x 256 (its size bytes 0) of each of its entries, each holding one of
// `pictures` (a PNG, or a bitmap's header), the last followed by `padding` bytes more in its entry.
QByteArray icoOf(const QList<QByteArray>& pictures, int padding = 0)
{
    QByteArray ico;
    const auto le = [&ico](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ico.append(char((v >> (8 * i)) & 0xff));
    };
    le(0, 2);
    le(1, 2);
    le(quint32(pictures.size()), 2);
    quint32 offset = 6 + 16 * quint32(pictures.size());
    for (int i = 0; i < pictures.size(); ++i) {
        const quint32 bytes = quint32(pictures[i].size() + (i == pictures.size() - 1 ? padding : 0));
        ico.append("\x00\x00\x00\x00\x01\x00", 6); // 0 x 0 (256), no palette, one plane
        le(32, 2);
        le(bytes, 4);
        le(offset, 4);
        offset += bytes;
    }
    for (const QByteArray& picture : pictures)
        ico.append(picture);
    return ico + QByteArray(padding, '\0');
}

QByteArray icoOf(const QByteArray& picture, int padding = 0)
{
    return icoOf(QList<QByteArray>{picture}, padding);
}

// A bitmap's header as an icon file holds it: `size` (its height counted twice, for the mask), `bits` a pixel.
QByteArray iconBitmap(QSize size, int bits = 32)
{
    QByteArray header;
    const auto le = [&header](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(char((v >> (8 * i)) & 0xff));
    };
    le(40, 4);
    le(quint32(size.width()), 4);
    le(quint32(size.height() * 2), 4);
    le(1, 2);
    le(quint32(bits), 2);
    header.append(QByteArray(24, '\0'));
    return header;
}

using ktr::test::gzipped;

const QColor kDrawnUnder(30, 30, 200);
const QColor kHeldColour(30, 160, 60);

// A drawing of 64 x 64 pixels: a square of kDrawnUnder under `inner`, after `head` (a declaration, a document type).
QByteArray drawing(const QByteArray& inner, const QByteArray& head = {})
{
    return head + R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)" +
           R"(<rect width="64" height="64" fill="#1e1ec8"/>)" + inner + "</svg>";
}

// An element of `name` covering the drawing, naming `address` in `attribute`.
QByteArray imageElement(const QByteArray& address, const QByteArray& attribute = "xlink:href",
                        const QByteArray& name = "image")
{
    return "<" + name + R"( x="0" y="0" width="64" height="64" )" + attribute + "=\"" + address + "\"/>";
}

QByteArray dataAddress(const QByteArray& bytes, const QByteArray& type = "image/png")
{
    return "data:" + type + ";base64," + bytes.toBase64();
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
    // A drawing's reader reads its text and the pictures it holds as the plan asks its size: both are measured.
    const double before = statusKb("VmHWM");
    const qint64 cost = userpicture::plan(path, request).costBytes;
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
    void initTestCase()
    {
        // The test's own image plugin is found (main added its folder).
        QVERIFY(QImageReader::supportedImageFormats().contains("ktrx"));
    }

    // What reading will cost, from the header alone: the rows that are refused stand beside rows of the same size
    // (or the same bytes but one) that are not. A picture is costed as what will be decoded: an icon file by the
    // pictures it holds, whatever its directory says of them (256 x 256 here), a drawing with the pictures it holds in
    // itself, decoded whole as Qt decodes them.
    void plan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<userpicture::Outcome>("outcome");
        QTest::addColumn<bool>("wholeImage");
        QTest::addColumn<QSize>("decodeSize");
        QTest::addColumn<QSize>("size"); // as the plan takes it: what will be decoded
        using O = userpicture::Outcome;
        const QSize icon(192, 192);
        const QSize huge(16000, 16000);
        QTest::newRow("baseline 16000 square, decoded at an eighth")
            << quarters(layout(huge, false)) << icon << O::Decoded << false << QSize(2000, 2000) << huge;
        QTest::newRow("progressive 16000 square: the same picture, whole-image coefficients")
            << quarters(layout(huge, true)) << icon << O::TooLarge << true << QSize(2000, 2000) << huge;
        QTest::newRow("progressive 3000 square within the budget")
            << quarters(layout(QSize(3000, 3000), true)) << icon << O::Decoded << true << QSize(375, 375)
            << QSize(3000, 3000);
        QTest::newRow("progressive 7000 square in grey: one component")
            << quarters(layout(QSize(7000, 7000), true, 1)) << icon << O::Decoded << true << QSize(875, 875)
            << QSize(7000, 7000);
        QTest::newRow("progressive 7000 square in colour: the same size, three components")
            << quarters(layout(QSize(7000, 7000), true, 3)) << icon << O::TooLarge << true << QSize(875, 875)
            << QSize(7000, 7000);
        JpegLayout perScan = layout(QSize(7000, 7000), false);
        QTest::newRow("baseline 7000 square, its colours in one scan")
            << quarters(perScan) << icon << O::Decoded << false << QSize(875, 875) << QSize(7000, 7000);
        perScan.scanPerComponent = true;
        QTest::newRow("baseline 7000 square, each colour in a scan of its own")
            << quarters(perScan) << icon << O::TooLarge << true << QSize(875, 875) << QSize(7000, 7000);
        JpegLayout carrier = layout(QSize(9000, 9000), false);
        carrier.carried = quarters(layout(QSize(64, 48), true));
        QTest::newRow("baseline carrying a progressive thumbnail")
            << quarters(carrier) << icon << O::Decoded << false << QSize(1125, 1125) << QSize(9000, 9000);
        carrier.progressive = true;
        carrier.carried = quarters(layout(QSize(64, 48), false));
        QTest::newRow("progressive carrying a baseline thumbnail")
            << quarters(carrier) << icon << O::TooLarge << true << QSize(1125, 1125) << QSize(9000, 9000);
        // Progressive in arithmetic codes (SOF10) is decoded through the whole picture's coefficients as well.
        QTest::newRow("progressive of arithmetic codes, 16000 square")
            << jpegHeader(huge, 0xca) << icon << O::TooLarge << true << QSize(2000, 2000) << huge;
        QTest::newRow("progressive of arithmetic codes, 3000 square")
            << jpegHeader(QSize(3000, 3000), 0xca) << icon << O::Decoded << true << QSize(375, 375)
            << QSize(3000, 3000);
        QTest::newRow("baseline of arithmetic codes, 16000 square")
            << jpegHeader(huge, 0xc9) << icon << O::Decoded << false << QSize(2000, 2000) << huge;
        // Its decoder reads no hierarchical JPEG (SOF5-7, SOF13-15): refused before any cost matters.
        QTest::newRow("hierarchical progressive of arithmetic codes (SOF14)")
            << jpegHeader(QSize(3000, 3000), 0xce) << icon << O::Unreadable << false << QSize() << QSize();
        // The coefficients of a progressive picture are kept for whole units of its sampling (2 x 2 blocks of its
        // brightness here): 7176 is an odd number of blocks across, rounded up to one more column of them, which
        // takes it over the budget by less than that column. 16 pixels narrower (the next width its decoder steps
        // down exactly) is within.
        QTest::newRow("progressive 7176 x 6064: its blocks rounded up to whole units, over")
            << jpegHeader(QSize(7176, 6064), 0xc2) << icon << O::TooLarge << true << QSize(897, 758)
            << QSize(7176, 6064);
        QTest::newRow("progressive 7160 x 6064: within") << jpegHeader(QSize(7160, 6064), 0xc2) << icon << O::Decoded
                                                         << true << QSize(895, 758) << QSize(7160, 6064);
        // An 8000 x 5000 photo shown at half its size decodes at its decoder's half step.
        QTest::newRow("baseline 8000 x 5000 shown at half its size")
            << jpegHeader(QSize(8000, 5000), 0xc0) << QSize(4000, 2500) << O::Decoded << false << QSize(4000, 2500)
            << QSize(8000, 5000);
        const QByteArray small = quarters(layout(QSize(320, 240), true));
        QTest::newRow("a JPEG that ends before its first scan")
            << cutAt(small, QByteArray("\xff\xda", 2)) << icon << O::Unreadable << false << QSize() << QSize();
        QTest::newRow("PNG within the bound")
            << png(QSize(100, 50)) << icon << O::Decoded << false << QSize() << QSize(100, 50);
        // A PNG is decoded whole (4 bytes a pixel), then shrunk to the bound: 5789 x 5789 x 4 + 192 x 192 x 4 bytes
        // are within the 128 MiB, a pixel more each way is not.
        QTest::newRow("PNG of 5789 square, within the budget")
            << pngHeader(QSize(5789, 5789)) << icon << O::Decoded << false << QSize() << QSize(5789, 5789);
        QTest::newRow("PNG of 5790 square, a pixel over")
            << pngHeader(QSize(5790, 5790)) << icon << O::TooLarge << false << QSize() << QSize(5790, 5790);
        QTest::newRow("icon holding a PNG of 5789 square")
            << icoOf(pngHeader(QSize(5789, 5789))) << icon << O::Decoded << false << QSize() << QSize(5789, 5789);
        QTest::newRow("icon holding a PNG of 5790 square")
            << icoOf(pngHeader(QSize(5790, 5790))) << icon << O::TooLarge << false << QSize() << QSize(5790, 5790);
        // Shrinking one with an alpha channel takes a copy of it in the format it is shrunk in.
        QTest::newRow("icon holding a PNG of 5600 square with alpha")
            << icoOf(pngHeader(QSize(5600, 5600), 6)) << icon << O::TooLarge << false << QSize() << QSize(5600, 5600);
        QTest::newRow("icon holding a PNG of 5600 square")
            << icoOf(pngHeader(QSize(5600, 5600))) << icon << O::Decoded << false << QSize() << QSize(5600, 5600);
        // A bitmap's reader takes the bitmap header's size where the directory says 0.
        QTest::newRow("icon holding a bitmap of 20000 square")
            << icoOf(iconBitmap(QSize(20000, 20000))) << icon << O::TooLarge << false << QSize() << QSize(20000, 20000);
        QTest::newRow("icon holding a bitmap of 256 square")
            << icoOf(iconBitmap(QSize(256, 256)), 256 * 256 * 4 + 256 * 256 / 8) << icon << O::Decoded << false
            << QSize() << QSize(256, 256);
        // What is shown is the first; a reader of every picture (an animation of them) decodes the second too, whole:
        // 5792 x 5792 x 4 bytes are within the budget, a pixel more each way is not.
        QTest::newRow("icon of two pictures, the second a PNG of 5793 square")
            << icoOf({pngHeader(QSize(64, 64)), pngHeader(QSize(5793, 5793))}) << icon << O::TooLarge << false
            << QSize() << QSize(64, 64);
        QTest::newRow("icon of two pictures, the second a PNG of 5792 square")
            << icoOf({pngHeader(QSize(64, 64)), pngHeader(QSize(5792, 5792))}) << icon << O::Decoded << false << QSize()
            << QSize(64, 64);
        QTest::newRow("an icon file cut short in its directory")
            << icoOf(pngHeader(QSize(16, 16))).left(12) << icon << O::Unreadable << false << QSize() << QSize();
        // A drawing is costed with the pictures it holds, each decoded whole as Qt decodes it (and converted once
        // more where it is not in a 32-bit format of Qt's own).
        QTest::newRow("drawing holding a picture of 5600 square")
            << drawing(imageElement(dataAddress(pngHeader(QSize(5600, 5600))))) << icon << O::Decoded << false
            << QSize() << QSize(64, 64);
        QTest::newRow("drawing holding a picture of 5600 square with alpha")
            << drawing(imageElement(dataAddress(pngHeader(QSize(5600, 5600), 6)))) << icon << O::TooLarge << false
            << QSize() << QSize();
        QTest::newRow("drawing holding 20 pictures of 5600 square")
            << drawing(imageElement(dataAddress(pngHeader(QSize(5600, 5600)))).repeated(20)) << icon << O::TooLarge
            << false << QSize() << QSize();
        QTest::newRow("drawing holding 20 pictures of 1000 square")
            << drawing(imageElement(dataAddress(ktr::test::flatPng(QSize(1000, 1000), kHeldColour))).repeated(20))
            << icon << O::Decoded << false << QSize() << QSize(64, 64);
        // What its reader holds for every element: 150000 empty groups are within the budget, 175000 are not.
        QTest::newRow("drawing of 150000 groups")
            << drawing(QByteArray("<g/>").repeated(150000)) << icon << O::Decoded << false << QSize() << QSize(64, 64);
        QTest::newRow("drawing of 175000 groups")
            << drawing(QByteArray("<g/>").repeated(175000)) << icon << O::TooLarge << false << QSize() << QSize();
        QTest::newRow("not a picture") << QByteArray("just some words\n") << icon << O::Unreadable << false << QSize()
                                       << QSize();
        // A format Qt reads (through a plugin of this test's own) whose header says 16 x 16 and whose reader decodes
        // 6000 x 6000: the gate can't reckon what it will decode, so it is not read at all.
        QTest::newRow("a format whose header does not say what is decoded")
            << QByteArray("KTRX\x00\x10\x00\x10\x17\x70\x17\x70", 12) << icon << O::Unreadable << false << QSize()
            << QSize();
    }
    void plan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        const QString path = written(bytes, QStringLiteral("p"));
        QVERIFY(!path.isEmpty());
        userpicture::Request request;
        request.bound = bound;
        QString why;
        const userpicture::Plan p = userpicture::plan(path, request, &why);
        QTEST(p.outcome, "outcome");
        QTEST(p.wholeImageJpeg, "wholeImage");
        QTEST(p.decodeSize, "decodeSize");
        if (p.outcome == userpicture::Outcome::Decoded)
            QTEST(p.size, "size");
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

    // The budget at its edge, a picture decoded whole at its own size: one that costs the budget exactly is decoded,
    // a pixel (4 bytes: every row of an image starts on 4 bytes, so a cost moves in steps of 4) or a byte (an icon
    // file's entry is read whole, its bytes counted one by one) more is not.
    void budgetEdge_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<userpicture::Outcome>("outcome");
        using O = userpicture::Outcome;
        QTest::newRow("PNG of 8192 x 4096: the budget") << pngHeader(QSize(8192, 4096)) << O::Decoded;
        QTest::newRow("PNG of 8283 x 4051: a pixel over") << pngHeader(QSize(8283, 4051)) << O::TooLarge;
        QTest::newRow("PNG of 18631 x 1801: a pixel under") << pngHeader(QSize(18631, 1801)) << O::Decoded;
        // 8192 x 4095 x 4 bytes decoded, and the entry's 32768 bytes read.
        const QByteArray head = pngHeader(QSize(8192, 4095));
        const int entry = 32768 - int(head.size());
        QTest::newRow("icon of a PNG of 8192 x 4095 in 32768 bytes: the budget") << icoOf(head, entry) << O::Decoded;
        QTest::newRow("the same in a byte more") << icoOf(head, entry + 1) << O::TooLarge;
        QTest::newRow("the same in a byte less") << icoOf(head, entry - 1) << O::Decoded;
    }
    void budgetEdge()
    {
        QFETCH(QByteArray, bytes);
        const userpicture::Plan p = userpicture::plan(written(bytes, QStringLiteral("e")), {});
        QTEST(p.outcome, "outcome");
        QCOMPARE(p.outcome == userpicture::Outcome::Decoded, p.costBytes <= userpicture::kDecodeBudgetBytes);
    }

    // What a plan reckons, part by part, where no budget's edge shows a part: a progressive grey picture of 2001
    // square shown at 192 is decoded at an eighth (251 square, as its decoder rounds up), shrunk by Qt to the step
    // asked for (250 square) and then to the bound, beside its coefficients and its decoder's rows.
    void reckoning()
    {
        const QByteArray bytes = jpegHeader(QSize(2001, 2001), 0xc2, 1);
        userpicture::Request request;
        request.bound = QSize(192, 192);
        const userpicture::Plan p = userpicture::plan(written(bytes, QStringLiteral("k")), request);
        QCOMPARE(p.outcome, userpicture::Outcome::Decoded);
        QCOMPARE(p.decodeSize, QSize(250, 250));
        const qint64 coefficients = qint64(251) * 251 * 64 * 2;
        const qint64 rows = qint64(2001) * 16 * 2;
        const qint64 step = qint64(251) * 251 * 4;
        const qint64 shrunkByQt = qint64(250) * 250 * 4;
        const qint64 shown = qint64(192) * 192 * 4;
        QCOMPARE(p.costBytes, coefficients + rows + step + shrunkByQt + shown);
    }

    // Read on a thread of lowered priority (an item's picture), a PNG of 8-bit RGB or RGBA rows is shrunk by its
    // reader as it decodes them: it costs the size shown and a few of its own rows, whatever its height. One its
    // reader decodes whole (its seven passes, 16 bits a channel) is reckoned whole and refused past the budget, the
    // header a byte off the one read shrunk. A PNG a million pixels wide shown 1069 rows high is over the budget by
    // less than its reader's rows take (20 bytes a pixel of its width), a row lower within.
    void planOnThisThread_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<userpicture::Outcome>("outcome");
        QTest::addColumn<QSize>("decodeSize");
        using O = userpicture::Outcome;
        const QSize large(5790, 5790);
        const QSize icon(192, 192);
        QTest::newRow("RGB 5790 square: shrunk as it is read")
            << pngHeader(large) << icon << O::Decoded << QSize(192, 192);
        QTest::newRow("RGBA 5790 square: shrunk as it is read")
            << pngHeader(large, 6) << icon << O::Decoded << QSize(192, 192);
        QTest::newRow("RGB 5790 square, interlaced: decoded whole, over the budget")
            << pngHeader(large, 2, 8, 1) << icon << O::TooLarge << QSize();
        QTest::newRow("RGB 5790 square, 16 bits: decoded whole, over the budget")
            << pngHeader(large, 2, 16) << icon << O::TooLarge << QSize();
        QTest::newRow("a pixel wider than the bound")
            << pngHeader(QSize(193, 100)) << icon << O::Decoded << QSize(192, 99);
        QTest::newRow("within the bound: its own size") << pngHeader(QSize(192, 100)) << icon << O::Decoded << QSize();
        const QSize wide(1000000, 40000);
        QTest::newRow("a million wide shown 1069 high: its rows take it over")
            << pngHeader(wide) << QSize(1000000, 1069) << O::TooLarge << QSize(26725, 1069);
        QTest::newRow("a million wide shown 1068 high: within")
            << pngHeader(wide) << QSize(1000000, 1068) << O::Decoded << QSize(26700, 1068);
    }
    void planOnThisThread()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        const QString path = written(bytes, QStringLiteral("t"));
        QVERIFY(!path.isEmpty());
        userpicture::Request request;
        request.bound = bound;
        request.onThisThread = true;
        const userpicture::Plan p = userpicture::plan(path, request);
        QTEST(p.outcome, "outcome");
        QTEST(p.decodeSize, "decodeSize");
        QCOMPARE(p.outcome == userpicture::Outcome::Decoded, p.costBytes <= userpicture::kDecodeBudgetBytes);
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

    // A drawing is drawn from its own bytes alone: whatever it names outside itself, in whatever spelling, is never
    // opened (a named pipe "x.png" and a red picture "red.png" lie beside it, and in the folder the reader is run from)
    // and the drawing is drawn without it: its square shows. A picture it holds in itself is drawn, a drawing in it
    // too, two deep, but not three.
    void drawingNamesNothingOutside_data()
    {
        QTest::addColumn<QByteArray>("svg"); // @DIR@: the folder of the pipe and the picture
        QTest::addColumn<QColor>("centre");
        const QByteArray pipe = "@DIR@/x.png";
        const QByteArray red = "@DIR@/red.png";
        QTest::newRow("xlink:href, a pipe") << drawing(imageElement(pipe)) << kDrawnUnder;
        QTest::newRow("xlink:href, a picture") << drawing(imageElement(red)) << kDrawnUnder;
        QTest::newRow("href") << drawing(imageElement(red, "href")) << kDrawnUnder;
        QTest::newRow("another prefix for xlink")
            << drawing(imageElement(red, "l:href"), R"(<?xml version="1.0"?>)")
                   .replace("<svg ", "<svg xmlns:l=\"http://www.w3.org/1999/xlink\" ")
            << kDrawnUnder;
        QTest::newRow("the element in a namespace of its own")
            << drawing(imageElement(red, "xlink:href", "s:image"))
                   .replace("<svg ", "<svg xmlns:s=\"http://www.w3.org/2000/svg\" ")
            << kDrawnUnder;
        QTest::newRow("an entity") << drawing(imageElement("&f;"), "<!DOCTYPE svg [<!ENTITY f \"" + pipe + "\">]>")
                                   << kDrawnUnder;
        QTest::newRow("character references")
            << drawing(imageElement(QByteArray(pipe).replace("/", "&#47;").replace("x.png", "&#x78;.png")))
            << kDrawnUnder;
        QTest::newRow("white space around it") << drawing(imageElement(" \n\t" + pipe + " \n")) << kDrawnUnder;
        QTest::newRow("relative to the drawing or the folder run from")
            << drawing(imageElement("x.png")) << kDrawnUnder;
        QTest::newRow("a file: address") << drawing(imageElement("file://" + red)) << kDrawnUnder;
        QTest::newRow("a path that starts like data") << drawing(imageElement("data/../x.png")) << kDrawnUnder;
        QTest::newRow("a default the document type gives")
            << drawing(R"(<image x="0" y="0" width="64" height="64"/>)",
                       "<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA \"" + pipe + "\">]>")
            << kDrawnUnder;
        QTest::newRow("a stylesheet it names")
            << drawing({}, R"(<?xml-stylesheet type="text/css" href="@DIR@/x.png"?>)") << kDrawnUnder;
        QTest::newRow("a use of another file")
            << drawing(imageElement(pipe + "#a", "xlink:href", "use")) << kDrawnUnder;
        QTest::newRow("gzipped") << gzipped(drawing(imageElement(pipe))) << kDrawnUnder;
        const QByteArray held = ktr::test::flatPng(QSize(8, 8), kHeldColour);
        QTest::newRow("a picture it holds") << drawing(imageElement(dataAddress(held))) << kHeldColour;
        QTest::newRow("a picture it holds, its data broken by white space")
            << drawing(imageElement(dataAddress(held).insert(40, "\n  "))) << kHeldColour;
        QTest::newRow("a picture it holds, beside an address")
            << drawing(imageElement(dataAddress(held)).replace("/>", " href=\"" + pipe + "\"/>")) << kHeldColour;
        QTest::newRow("a picture it holds that is not one")
            << drawing(imageElement(dataAddress("not a picture"))) << kDrawnUnder;
        const QByteArray square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                                  R"(<rect width="64" height="64" fill="#1ea03c"/></svg>)";
        QTest::newRow("a drawing it holds, percent-encoded")
            << drawing(imageElement("data:image/svg+xml," + square.toPercentEncoding())) << kHeldColour;
        const QByteArray naming = QByteArray(square).replace("</svg>", imageElement(pipe) + "</svg>");
        QTest::newRow("a drawing it holds, naming the pipe")
            << drawing(imageElement(dataAddress(naming, "image/svg+xml"))) << kHeldColour;
        const auto wrapped = [](const QByteArray& inner) {
            return R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)" +
                   imageElement(dataAddress(inner, "image/svg+xml")) + "</svg>";
        };
        QTest::newRow("a drawing two deep")
            << drawing(imageElement(dataAddress(wrapped(square), "image/svg+xml"))) << kHeldColour;
        QTest::newRow("a drawing three deep")
            << drawing(imageElement(dataAddress(wrapped(wrapped(square)), "image/svg+xml"))) << kDrawnUnder;
    }
    void drawingNamesNothingOutside()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QColor, centre);
        const QString dir = ktr::test::freshDir(QStringLiteral("drawing"));
        QVERIFY(ktr::test::writeFile(dir + QStringLiteral("/red.png"), ktr::test::flatPng(QSize(8, 8), Qt::red)));
        const QByteArray bytes = svg.replace("@DIR@", QFile::encodeName(dir));
        const QString path = written(bytes, QStringLiteral("d.svg"));
        const QString runFrom = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir));
        const auto back = qScopeGuard([&runFrom] { QDir::setCurrent(runFrom); });
        userpicture::Request request;
        request.bound = QSize(64, 64);
        for (const bool fromFile : {true, false}) {
            ktr::test::FifoGuard pipeBeside(QFileInfo(path).absolutePath() + QStringLiteral("/x.png"));
            ktr::test::FifoGuard pipeRunFrom(dir + QStringLiteral("/x.png"));
            const userpicture::Result r =
                fromFile ? userpicture::read(path, request) : userpicture::readData(bytes, request);
            QVERIFY2(pipeBeside.done() && pipeRunFrom.done(), "a pipe the drawing names was opened");
            QCOMPARE(r.outcome, userpicture::Outcome::Decoded);
            QVERIFY2(near(r.image.pixelColor(32, 32), centre), qPrintable(r.image.pixelColor(32, 32).name()));
        }
    }

    // What reading a drawing's text takes is bounded before its reader sees it, each bound by its own check (the
    // reason says which): the text itself (gzipped or not), what its entities may expand to, the attributes of an
    // element (their number squared is the time its reader takes).
    void drawingTextBounded_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<userpicture::Outcome>("outcome");
        QTest::addColumn<QString>("why"); // a part of the reason; empty: none
        using O = userpicture::Outcome;
        const auto filler = [](int mib) { return "<desc>" + QByteArray(mib << 20, ' ') + "</desc>"; };
        QTest::newRow("over 8 MiB") << drawing(filler(8)) << O::Unreadable << "a drawing of more than 8 MiB";
        QTest::newRow("over 8 MiB once gzipped")
            << gzipped(drawing(filler(8))) << O::Unreadable << "inflates to more than 8388608 bytes";
        // Read, and then too large for what reading so much text takes.
        QTest::newRow("within 8 MiB once gzipped")
            << gzipped(drawing(filler(7))) << O::TooLarge << "over the 128 MiB a picture may";
        QTest::newRow("4 MiB gzipped") << gzipped(drawing(filler(4))) << O::Decoded << "";
        QTest::newRow("a gzipped drawing cut short")
            << gzipped(drawing({})).chopped(12) << O::Unreadable << "the gzip stream is cut short";
        const QByteArray entity = "<!DOCTYPE svg [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>";
        QTest::newRow("an entity used 2100 times: may expand past 8 MiB")
            << drawing("<g class=\"" + QByteArray("&a;").repeated(2100) + "\"/>", entity) << O::Unreadable
            << "2100 references to its own entities";
        QTest::newRow("an entity used 1000 times")
            << drawing("<g class=\"" + QByteArray("&a;").repeated(1000) + "\"/>", entity) << O::Decoded << "";
        const auto attributes = [](int count) {
            QByteArray tag = "<g";
            for (int i = 0; i < count; ++i)
                tag += " a" + QByteArray::number(i) + "=\"1\"";
            return tag + "/>";
        };
        QTest::newRow("an element of 256 attributes") << drawing(attributes(256)) << O::Decoded << "";
        QTest::newRow("an element of 257 attributes")
            << drawing(attributes(257)) << O::Unreadable << "more than 256 attributes";
        QTest::newRow("257 equals signs in a comment")
            << drawing("<!--" + QByteArray(257, '=') + "-->") << O::Decoded << "";
        QTest::newRow("not well-formed") << drawing("<g>") << O::Unreadable << "tag mismatch";
    }
    void drawingTextBounded()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, why);
        userpicture::Request request;
        request.bound = QSize(64, 64);
        QString reason;
        QTEST(userpicture::readData(svg, request, &reason).outcome, "outcome");
        QVERIFY2(why.isEmpty() ? reason.isEmpty() : reason.contains(why), qPrintable(reason));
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
        const QByteArray flat = ktr::test::flatPng(QSize(3000, 2000), kHeldColour);
        const QByteArray flatAlpha = ktr::test::flatPng(QSize(3000, 2000), kHeldColour, true);
        QTest::newRow("icon holding a PNG of 3000 x 2000") << icoOf(flat) << 192;
        QTest::newRow("icon holding a PNG of 3000 x 2000 with alpha") << icoOf(flatAlpha) << 192;
        QTest::newRow("drawing holding a picture of 3000 x 2000") << drawing(imageElement(dataAddress(flat))) << 192;
        QTest::newRow("drawing holding a picture of 3000 x 2000 with alpha")
            << drawing(imageElement(dataAddress(flatAlpha))) << 192;
        QTest::newRow("drawing of 100000 groups") << drawing(QByteArray("<g/>").repeated(100000)) << 192;
        QTest::newRow("drawing of 15000 paths")
            << drawing(QByteArray(R"(<path d="M0 0L9 9"/>)").repeated(15000)) << 192;
        QTest::newRow("drawing of 30000 spans of text")
            << drawing("<text>" + QByteArray("<tspan>a</tspan>").repeated(30000) + "</text>") << 192;
        QTest::newRow("drawing of a stylesheet of 60000 rules")
            << drawing("<style>" + QByteArray(".a{fill:red}").repeated(60000) + "</style>") << 192;
        QTest::newRow("drawing drawn at 1920") << drawing({}) << 1920;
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

    // Each frame of an animation is decoded whole and then scaled to the size it is kept at: the scaled copy counts.
    // A GIF of 3344 square (its canvas, the copy a frame's disposal restores and the frame: 12 bytes a pixel) is
    // 29696 bytes within the budget, so a frame kept at 86 square (29584 bytes) fits and one at 87 square does not.
    void movieFrameCopy_data()
    {
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("made");
        QTest::newRow("kept at 86 square") << QSize(86, 86) << true;
        QTest::newRow("kept at 87 square") << QSize(87, 87) << false;
    }
    void movieFrameCopy()
    {
        QFETCH(QSize, shown);
        const QString path = written(gifHeader(QSize(3344, 3344), QSize(3344, 3344)), QStringLiteral("c.gif"));
        QObject parent;
        QString why;
        QTEST(userpicture::makeMovie(path, shown, &parent, &why) != nullptr, "made");
    }

    // An animation is read from what the gate planned, never from its path again: a drawing named .gif (a background
    // plays a .gif as one) that names a pipe plays its one frame without it.
    void movieReadsWhatWasPlanned()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("movie"));
        ktr::test::FifoGuard pipe(dir + QStringLiteral("/x.png"));
        QVERIFY(pipe.made());
        const QString path = dir + QStringLiteral("/d.gif");
        QVERIFY(ktr::test::writeFile(path, drawing(imageElement(QFile::encodeName(dir) + "/x.png"))));
        QObject parent;
        QMovie* movie = userpicture::makeMovie(path, QSize(64, 64), &parent);
        QVERIFY(movie);
        QVERIFY(movie->jumpToFrame(0));
        const QImage frame = movie->currentImage();
        QVERIFY2(pipe.done(), "the animation opened the pipe its drawing names");
        QVERIFY(near(frame.pixelColor(32, 32), kDrawnUnder));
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
    QCoreApplication::addLibraryPath(QStringLiteral(KTR_TEST_PLUGIN_DIR));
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
