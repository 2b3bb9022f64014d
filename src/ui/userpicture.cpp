#include "ui/userpicture.h"

#include "platform/fsentry.h"
#include "platform/threadimage.h"
#include "ui/imagescale.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>

namespace userpicture {
namespace {

// The segments of a JPEG before its first scan (tables, a camera's notes, a thumbnail, a colour profile) that are
// read to find its frame: a file that holds more before any picture data is not taken for a picture.
constexpr qint64 kMaxJpegHeaderBytes = qint64(16) << 20;
// Where a movie made here keeps the size of the picture it plays, and the size it keeps its frames at.
constexpr const char* kOwnSizeProperty = "ktrPictureSize";
constexpr const char* kKeptSizeProperty = "ktrFrameSize";

struct JpegFrame
{
    struct Component
    {
        int h = 1;
        int v = 1;
    };
    QSize size;
    bool progressive = false;
    // The first scan holds only some of the components (so the rest come in scans of their own).
    bool scanPerComponent = false;
    QVarLengthArray<Component, 4> components;
};

bool isFrameMarker(quint8 m)
{
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

int word(const QByteArray& b, int at)
{
    return (quint8(b[at]) << 8) | quint8(b[at + 1]);
}

// The frame header and the first scan's header of a JPEG, read segment by segment from the device's start: a
// thumbnail carried in an APP or comment segment is skipped whole, never taken for the picture's own frame.
// error: log text (English)
bool readJpegFrame(QIODevice* device, JpegFrame* frame, QString* error)
{
    const auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    char c = 0;
    const auto next = [&](quint8* b) {
        if (!device->getChar(&c))
            return false;
        *b = quint8(c);
        return true;
    };
    quint8 a = 0;
    quint8 m = 0;
    if (!next(&a) || !next(&m) || a != 0xff || m != 0xd8)
        return fail("not a JPEG");
    bool haveFrame = false;
    for (;;) {
        if (device->pos() > kMaxJpegHeaderBytes)
            return fail("no picture data within the first 16 MiB of the JPEG");
        // A marker: 0xff, maybe more of them as fill, then its code (the decoder skips stray bytes before it too).
        do {
            if (!next(&a))
                return fail("the JPEG ends before its first scan");
        } while (a != 0xff);
        do {
            if (!next(&m))
                return fail("the JPEG ends before its first scan");
        } while (m == 0xff);
        if (m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd8))
            continue; // no segment follows
        if (m == 0xd9)
            return fail("the JPEG ends before its first scan");
        quint8 hi = 0;
        quint8 lo = 0;
        if (!next(&hi) || !next(&lo))
            return fail("the JPEG ends inside a segment");
        const int length = (hi << 8) | lo;
        if (length < 2)
            return fail("a JPEG segment of a wrong length");
        const QByteArray body = device->read(length - 2);
        if (body.size() != length - 2)
            return fail("the JPEG ends inside a segment");
        if (isFrameMarker(m)) {
            if (haveFrame)
                return fail("a JPEG with two frames");
            if (body.size() < 6)
                return fail("a JPEG frame header too short");
            const int count = quint8(body[5]);
            if (count < 1 || count > 4 || body.size() < 6 + 3 * count)
                return fail("a JPEG frame header of a wrong length");
            frame->progressive = m == 0xc2 || m == 0xc6 || m == 0xca || m == 0xce;
            frame->size = QSize(word(body, 3), word(body, 1));
            for (int i = 0; i < count; ++i) {
                const quint8 sampling = quint8(body[6 + 3 * i + 1]);
                JpegFrame::Component comp;
                comp.h = sampling >> 4;
                comp.v = sampling & 0x0f;
                if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4)
                    return fail("a JPEG component of a wrong sampling");
                frame->components.append(comp);
            }
            haveFrame = true;
        } else if (m == 0xda) {
            if (!haveFrame)
                return fail("a JPEG scan before its frame");
            if (body.isEmpty())
                return fail("a JPEG scan header too short");
            frame->scanPerComponent = quint8(body[0]) < frame->components.size();
            return true;
        }
    }
}

// What libjpeg allocates for the coefficients of the whole picture: each component's blocks, rounded up to whole
// units of its sampling, 64 coefficients of 2 bytes each.
qint64 coefficientBytes(const JpegFrame& frame)
{
    int hmax = 1;
    int vmax = 1;
    for (const JpegFrame::Component& c : frame.components) {
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    qint64 bytes = 0;
    for (const JpegFrame::Component& c : frame.components) {
        const qint64 across = (qint64(frame.size.width()) * c.h + qint64(hmax) * 8 - 1) / (qint64(hmax) * 8);
        const qint64 down = (qint64(frame.size.height()) * c.v + qint64(vmax) * 8 - 1) / (qint64(vmax) * 8);
        const qint64 roundedAcross = (across + c.h - 1) / c.h * c.h;
        const qint64 roundedDown = (down + c.v - 1) / c.v * c.v;
        bytes += roundedAcross * roundedDown * 64 * 2;
    }
    return bytes;
}

// The size Qt's JPEG reader decodes at when asked for `asked` (as it picks its step).
QSize jpegDecodedSize(QSize declared, QSize asked)
{
    if (!asked.isValid() || asked.isEmpty())
        return declared;
    int d = std::min(declared.width() / asked.width(), declared.height() / asked.height());
    d = d >= 8 ? 8 : d >= 4 ? 4 : d >= 2 ? 2 : 1;
    return QSize((declared.width() + d - 1) / d, (declared.height() + d - 1) / d);
}

qint64 areaOf(QSize s)
{
    return qint64(std::max(0, s.width())) * std::max(0, s.height());
}

bool onePiece(QSize s)
{
    return areaOf(s) < ktr::platform::kImagePiecePixels;
}

bool isWorkingFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// What shrinking an image of `from` pixels in `format` to `to` takes beside it. On this thread (threadimage.h): a copy
// in a 32-bit format where it is in another one, the halvings while they keep the size asked for, then either Qt's
// scaling of one piece or the average over the rest, which holds a row of floats for every row of the rest. With
// Qt's smooth scaling: the copy and the result.
qint64 shrinkBytes(QSize from, QSize to, QImage::Format format, bool onThisThread)
{
    qint64 bytes = isWorkingFormat(format) ? 0 : areaOf(from) * 4;
    if (onThisThread) {
        QSize rest = from;
        while (!onePiece(rest) && rest.width() / 2 >= to.width() && rest.height() / 2 >= to.height()) {
            rest = QSize(rest.width() / 2, rest.height() / 2);
            bytes += areaOf(rest) * 4;
        }
        if (!onePiece(rest))
            bytes += qint64(to.width()) * rest.height() * 4 * qint64(sizeof(float));
    }
    return bytes + areaOf(to) * 4;
}

// The target a bound gives a picture of `size`: its own size when no bound is given.
QSize targetFor(QSize size, const Request& request, bool turned)
{
    if (!request.bound.isValid() || request.bound.isEmpty())
        return size;
    const QSize bound = turned ? request.bound.transposed() : request.bound;
    return size.scaled(bound, request.mode).boundedTo(size).expandedTo(QSize(1, 1));
}

// The size of a GIF's logical screen, from its header (the device's position kept for its reader).
QSize gifScreen(QIODevice* device)
{
    const qint64 at = device->pos();
    device->seek(0);
    const QByteArray head = device->read(10);
    device->seek(at);
    if (head.size() < 10 || !head.startsWith("GIF"))
        return {};
    return QSize(quint8(head[6]) | (quint8(head[7]) << 8), quint8(head[8]) | (quint8(head[9]) << 8));
}

// error: log text (English)
Plan planFor(QIODevice* device, QImageReader& reader, const Request& request, QString* error)
{
    Plan p;
    const auto refuse = [&](Outcome outcome, const QString& why) {
        p.outcome = outcome;
        if (error)
            *error = why;
        return p;
    };
    p.format = reader.format();
    if (p.format.isEmpty())
        return refuse(Outcome::Unreadable,
                      QStringLiteral("not a picture that can be read (%1)").arg(reader.errorString()));
    p.size = reader.size();
    if (!p.size.isValid() || p.size.isEmpty())
        return refuse(Outcome::Unreadable,
                      QStringLiteral("the %1 picture does not say its size").arg(QLatin1String(p.format)));
    const bool turned =
        request.autoTransform && (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    const QSize target = targetFor(p.size, request, turned);

    qint64 decoded = 0;
    QImage::Format format = QImage::Format_RGB32;
    if (p.format == "jpeg") {
        JpegFrame frame;
        QString why;
        const qint64 at = device->pos();
        device->seek(0);
        const bool found = readJpegFrame(device, &frame, &why);
        device->seek(at);
        if (!found)
            return refuse(Outcome::Unreadable, why);
        if (frame.size != p.size)
            return refuse(Outcome::Unreadable, QStringLiteral("the JPEG's frame is not the size its reader reports"));
        p.wholeImageJpeg = frame.progressive || frame.scanPerComponent;
        if (p.wholeImageJpeg)
            p.decoderBytes = coefficientBytes(frame);
        p.decodeSize = ktr::platform::decodeSizeOnThisThread(device, p.format, p.size, target);
        const QSize out = jpegDecodedSize(p.size, p.decodeSize);
        decoded = areaOf(out) * 4;
        // Qt shrinks the step's picture to the size asked for: one image more.
        if (p.decodeSize.isValid() && out != p.decodeSize)
            decoded += areaOf(p.decodeSize) * 4;
        // The decoder's rows of every component for one row of blocks, and its colour conversion.
        p.decoderBytes += qint64(p.size.width()) * frame.components.size() * 16 * 2;
        p.costBytes = p.decoderBytes + decoded;
        const QSize handed = p.decodeSize.isValid() ? p.decodeSize : out;
        if (request.shrink && handed != target)
            p.costBytes += shrinkBytes(handed, target, format, request.onThisThread);
    } else {
        // A drawing is made at the size asked for. A PNG of 8-bit rows read on this thread is shrunk by its reader
        // row by row as it decodes them: the result and a few of its rows, never the whole picture. Any other reader
        // that takes a size (other PNGs) decodes the whole picture and scales it afterwards, on Qt's pool.
        const bool drawn = p.format == "svg" || p.format == "svgz";
        const QSize readShrunk = request.onThisThread && !drawn && target != p.size
                                     ? ktr::platform::decodeSizeOnThisThread(device, p.format, p.size, target)
                                     : QSize();
        if (drawn && target != p.size) {
            p.decodeSize = target;
            decoded = areaOf(target) * 4;
        } else if (readShrunk.isValid()) {
            p.decodeSize = readShrunk;
            // Its reader keeps a row of the picture as read and a row of sums of 4 bytes a channel.
            decoded = areaOf(readShrunk) * 4 + qint64(p.size.width()) * 4 * 5;
        } else {
            format = reader.imageFormat();
            const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
            decoded = areaOf(p.size) * std::max(1, bits / 8);
            // A GIF's frames are decoded into a canvas of its whole screen (which its reader does not report: it
            // gives the first frame's size), and one more for what a frame's disposal restores.
            if (p.format == "gif")
                p.decoderBytes = 2 * std::max(areaOf(p.size), areaOf(gifScreen(device))) * 4;
            if (request.shrink && target != p.size)
                decoded += shrinkBytes(p.size, target, format, request.onThisThread);
        }
        p.costBytes = p.decoderBytes + decoded;
    }
    if (p.costBytes > kDecodeBudgetBytes) {
        return refuse(Outcome::TooLarge, QStringLiteral("decoding the %1 x %2 %3 picture%4 would take %5 MiB, over the "
                                                        "%6 MiB a picture may")
                                             .arg(p.size.width())
                                             .arg(p.size.height())
                                             .arg(QLatin1String(p.format))
                                             .arg(p.wholeImageJpeg ? QStringLiteral(" (progressive or in scans of "
                                                                                    "each colour)")
                                                                   : QString())
                                             .arg((p.costBytes + (1 << 20) - 1) >> 20)
                                             .arg(kDecodeBudgetBytes >> 20));
    }
    p.outcome = Outcome::Decoded;
    return p;
}

// error: log text (English)
Result readFrom(QIODevice* device, const Request& request, QString* error)
{
    Result r;
    QImageReader reader(device);
    reader.setAutoTransform(request.autoTransform);
    const Plan p = planFor(device, reader, request, error);
    r.outcome = p.outcome;
    if (p.outcome != Outcome::Decoded)
        return r;
    // Qt's own limit as well, at the budget: it bounds the image the reader allocates.
    reader.setAllocationLimit(int(kDecodeBudgetBytes >> 20));
    if (p.decodeSize.isValid())
        reader.setScaledSize(p.decodeSize);
    QImage image = reader.read();
    if (image.isNull()) {
        r.outcome = Outcome::Unreadable;
        if (error)
            *error = QStringLiteral("the %1 picture can't be decoded: %2")
                         .arg(QLatin1String(p.format), reader.errorString());
        return r;
    }
    if (request.shrink && request.bound.isValid() && !request.bound.isEmpty()) {
        if (request.onThisThread) {
            image = ktr::platform::shrinkOnThisThread(image, request.bound, request.mode);
        } else {
            const QSize to = image.size().scaled(request.bound, request.mode).boundedTo(image.size());
            if (to != image.size())
                image = imagescale::smoothScaled(image, to.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio);
        }
    }
    r.image = image;
    return r;
}

// Opens a picture the user named for reading, only when it is a regular file: a named pipe would wait for a writer,
// a device could stream for ever.
// error: log text (English)
bool openRegularFile(QFile& file, QString* error)
{
    if (!ktr::platform::isRegularFile(file.fileName())) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

Plan plan(const QString& path, const Request& request, QString* error)
{
    QFile file(path);
    if (!openRegularFile(file, error))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(request.autoTransform);
    return planFor(&file, reader, request, error);
}

Result read(const QString& path, const Request& request, QString* error)
{
    QFile file(path);
    if (!openRegularFile(file, error))
        return {};
    return readFrom(&file, request, error);
}

Result readData(const QByteArray& bytes, const Request& request, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readFrom(&buffer, request, error);
}

Outcome check(const QString& path, QString* error)
{
    Request thumbnail;
    thumbnail.bound = QSize(64, 64);
    return read(path, thumbnail, error).outcome;
}

QSize movieFrameSize(QSize own, QSize shown)
{
    if (own.isEmpty() || shown.isEmpty())
        return own;
    return own.scaled(shown, Qt::KeepAspectRatioByExpanding).boundedTo(own).expandedTo(QSize(1, 1));
}

QMovie* makeMovie(const QString& path, QSize shown, QObject* parent, QString* error)
{
    Request whole;
    whole.shrink = false;
    const Plan p = plan(path, whole, error);
    if (p.outcome != Outcome::Decoded)
        return nullptr;
    const QSize keep = movieFrameSize(p.size, shown);
    // Each frame is decoded whole and then scaled to the size it is kept at.
    if (keep != p.size && p.costBytes + areaOf(keep) * 4 > kDecodeBudgetBytes) {
        if (error)
            *error = QStringLiteral("a frame of the %1 x %2 animation would take over %3 MiB to decode")
                         .arg(p.size.width())
                         .arg(p.size.height())
                         .arg(kDecodeBudgetBytes >> 20);
        return nullptr;
    }
    QImageReader counter(path, p.format);
    const int frames = counter.imageCount();
    auto* movie = new QMovie(path, p.format, parent);
    // Every frame kept (as a pixmap at the size it is kept at) only while they all fit the budget; an unknown count
    // keeps none.
    const bool fits = frames > 0 && qint64(frames) * areaOf(keep) * 4 <= kMovieCacheBytes;
    movie->setCacheMode(fits ? QMovie::CacheAll : QMovie::CacheNone);
    if (keep != p.size)
        movie->setScaledSize(keep);
    movie->setProperty(kOwnSizeProperty, p.size);
    movie->setProperty(kKeptSizeProperty, keep);
    return movie;
}

bool keepsFramesFor(const QMovie* movie, QSize shown)
{
    return movieFrameSize(movie->property(kOwnSizeProperty).toSize(), shown) ==
           movie->property(kKeptSizeProperty).toSize();
}

} // namespace userpicture
