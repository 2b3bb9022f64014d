#include "ui/userpicture.h"

#include "platform/fsentry.h"
#include "platform/gunzip.h"
#include "platform/threadimage.h"
#include "ui/imagescale.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>
#include <QVariant>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace userpicture {
namespace {

// The segments of a JPEG before its first scan (tables, a camera's notes, a thumbnail, a colour profile) that are
// read to find its frame: a file that holds more before any picture data is not taken for a picture.
constexpr qint64 kMaxJpegHeaderBytes = qint64(16) << 20;
// A drawing's text (an SVG's, a gzipped one's inflated) is read whole and written again before its reader sees it: a
// drawing of more is not taken for a picture.
constexpr qint64 kMaxDrawingBytes = qint64(8) << 20;
// A picture a drawing holds may be a drawing again, so many deep: one deeper is not drawn.
constexpr int kMaxDrawingDepth = 2;
// The attributes one element of a drawing may have: the XML reader checks each against all the others before it hands
// the element on, so their number squared is the time that takes.
constexpr int kMaxDrawingAttributes = 256;
// What one reference to an entity a drawing declares may expand to: the XML reader's own limit, set here.
constexpr int kEntityExpansionChars = 4096;
// What reading a drawing takes, reckoned from the text its reader is handed (measured on Qt 6.4 as it draws, with half
// as much again): each element (its node and style; a text its layout as well, a span of text both; a path the shape
// the painter keeps of it once drawn), each piece of a stylesheet (a rule, a selector, a declaration), each character
// of text, and each byte of the text read here and of the text its reader is handed while they are read (a picture's
// data decoded from them).
constexpr qint64 kDrawingElementBytes = 768;
constexpr qint64 kDrawingTextBytes = 1536;
constexpr qint64 kDrawingSpanBytes = 2560;
constexpr qint64 kDrawingPathBytes = 7168;
constexpr qint64 kDrawingStylePieceBytes = 768;
constexpr qint64 kDrawingCharBytes = 64;
constexpr qint64 kDrawingByteBytes = 12;
constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";
// The pictures one icon file may hold, and what of an entry that holds a PNG is read to plan it (its header, and the
// chunks before its pixels).
constexpr int kMaxIconEntries = 256;
constexpr qint64 kMaxIconHeaderBytes = qint64(1) << 20;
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

// The target a bound gives a picture of `size`: its own size when no bound is given; a drawing asked to fill its bound
// may be larger than its own size.
QSize targetFor(QSize size, const Request& request, bool turned, bool drawing)
{
    if (!request.bound.isValid() || request.bound.isEmpty())
        return size;
    const QSize bound = turned ? request.bound.transposed() : request.bound;
    const QSize scaled = size.scaled(bound, request.mode);
    return (drawing && request.drawnToBound ? scaled : scaled.boundedTo(size)).expandedTo(QSize(1, 1));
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

// How a format's decoding is reckoned from its header. A format not here is not read at all: its header may not say
// what will be decoded (a container of other pictures, a document of pages), and the gate would trust what it says.
enum class Kind {
    Raster,  // one picture of the size its header declares
    Jpeg,    // decoded at its decoder's step, some through coefficients of the whole picture
    Gif,     // its frames decoded into a canvas of its logical screen
    Icon,    // a directory of pictures, each a PNG or a bitmap with a header of its own
    Drawing, // an SVG, drawn at the size asked for from its own text
};

bool kindOf(const QByteArray& format, Kind* kind)
{
    if (format == "jpeg")
        *kind = Kind::Jpeg;
    else if (format == "gif")
        *kind = Kind::Gif;
    else if (format == "ico" || format == "cur")
        *kind = Kind::Icon;
    else if (format == "svg" || format == "svgz")
        *kind = Kind::Drawing;
    else if (format == "png" || format == "bmp" || format == "pbm" || format == "pgm" || format == "ppm" ||
             format == "xbm" || format == "xpm")
        *kind = Kind::Raster;
    else
        return false;
    return true;
}

// A picture as its reader is to see it: the device it is read from and the format it is read as. A drawing is read
// from its own text written again (`own`), never from the device it came in.
struct Staged
{
    QIODevice* device = nullptr;
    QByteArray format;
    Kind kind = Kind::Raster;
    std::unique_ptr<QBuffer> own;
    // What a drawing's reader holds for its text and the pictures it holds in itself, beside drawing it.
    qint64 drawingBytes = 0;
};

// A picture held in bytes (one a drawing holds, an icon file's PNG), planned as Qt reads one from bytes: whole, at its
// own size.
struct HeldPicture
{
    Plan plan;
    QImage::Format format = QImage::Format_Invalid;
    QByteArray seen; // the bytes its reader is to see: a drawing's written again
};

// error: log text (English)
Outcome stage(QIODevice* device, int depth, Staged* staged, QString* error);
// error: log text (English)
Plan planFor(const Staged& staged, QImageReader& reader, const Request& request, int depth, QString* error);

// error: log text (English)
HeldPicture planHeld(const QByteArray& bytes, int depth, QString* error)
{
    HeldPicture held;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Staged staged;
    held.plan.outcome = stage(&buffer, depth, &staged, error);
    held.plan.costBytes = staged.drawingBytes;
    if (held.plan.outcome != Outcome::Decoded)
        return held;
    QImageReader reader(staged.device, staged.format);
    reader.setAutoTransform(false);
    Request whole;
    whole.shrink = false;
    whole.autoTransform = false;
    held.plan = planFor(staged, reader, whole, depth, error);
    held.format = reader.imageFormat();
    held.seen = staged.own ? staged.own->data() : bytes;
    return held;
}

// ---- drawings ----------------------------------------------------------------------------------------------------

QStringView localPart(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.lastIndexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

// An attribute that names something by address: href, in any namespace (xlink:href, or none).
bool isReference(const QXmlStreamAttribute& a)
{
    return localPart(a.qualifiedName()).compare(u"href", Qt::CaseInsensitive) == 0;
}

// The picture a data: address holds (base64 or percent-encoded), or false when it is not one.
bool dataPicture(QStringView address, QByteArray* bytes)
{
    address = address.trimmed();
    if (!address.startsWith(u"data:", Qt::CaseInsensitive))
        return false;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return false;
    const QStringView meta = address.mid(5, comma - 5);
    const QStringView payload = address.mid(comma + 1);
    if (meta.endsWith(u";base64", Qt::CaseInsensitive)) {
        QByteArray text;
        text.reserve(payload.size());
        for (const QChar c : payload) {
            if (c.unicode() > 0x7f)
                return false;
            if (!c.isSpace())
                text.append(char(c.unicode()));
        }
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *bytes = decoded.decoded;
    } else {
        *bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    }
    return !bytes->isEmpty();
}

// Whether a tag of the text has more than kMaxDrawingAttributes attributes (each an '=' outside quotes), seen before
// the XML reader is handed the text. Comments, character data and processing instructions are passed over.
bool tooManyAttributes(const QByteArray& text)
{
    const qsizetype n = text.size();
    const char* s = text.constData();
    qsizetype i = 0;
    const auto passOver = [&](const char* opening, const char* closing) {
        if (!QByteArrayView(s + i, n - i).startsWith(opening))
            return false;
        const qsizetype end = text.indexOf(closing, i + qsizetype(qstrlen(opening)));
        i = end < 0 ? n : end + qsizetype(qstrlen(closing));
        return true;
    };
    while (i < n) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        if (passOver("<!--", "-->") || passOver("<![CDATA[", "]]>") || passOver("<?", "?>"))
            continue;
        int equals = 0;
        char quote = 0;
        for (++i; i < n; ++i) {
            const char c = s[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++equals > kMaxDrawingAttributes)
                    return true;
            } else if (c == '>') {
                ++i;
                break;
            }
        }
    }
    return false;
}

// Whether the entities a drawing declares expand within kMaxDrawingBytes: each reference to one of them in the text may
// add what the XML reader lets one reference expand to.
// error: log text (English)
bool entitiesBounded(const QXmlStreamEntityDeclarations& declared, const QByteArray& text, QString* error)
{
    if (declared.isEmpty())
        return true;
    QSet<QByteArray> names;
    for (const QXmlStreamEntityDeclaration& e : declared)
        names.insert(e.name().toUtf8());
    qint64 references = 0;
    for (qsizetype at = text.indexOf('&'); at >= 0; at = text.indexOf('&', at + 1)) {
        const qsizetype end = text.indexOf(';', at + 1);
        if (end > at + 1 && end - at <= 256 && names.contains(text.mid(at + 1, end - at - 1)))
            ++references;
    }
    if (text.size() + references * kEntityExpansionChars <= kMaxDrawingBytes)
        return true;
    if (error)
        *error = QStringLiteral("the drawing's %1 references to its own entities may expand past %2 MiB")
                     .arg(references)
                     .arg(kMaxDrawingBytes >> 20);
    return false;
}

qint64 elementBytes(QStringView local)
{
    if (local == u"path")
        return kDrawingPathBytes;
    if (local == u"tspan" || local == u"tref" || local == u"textPath")
        return kDrawingSpanBytes;
    if (local == u"text" || local == u"textArea")
        return kDrawingTextBytes;
    return kDrawingElementBytes;
}

qint64 stylePieces(QStringView css)
{
    return css.count(u'{') + css.count(u',') + css.count(u';');
}

// A drawing's own text as its reader is to see it, and what reading it costs beside drawing it.
struct OwnDrawing
{
    QByteArray text;
    qint64 costBytes = 0;
};

// The drawing's text written again with nothing that names what lies outside it: no document type (its entities are
// written out where they are used), no processing instruction (a stylesheet it names), no comment; an element's
// reference (href, in any namespace) kept only when it points inside the drawing ("#id"); an image kept only when it
// holds its picture in itself (a data: address) and that picture can be read and costed here (a drawing as deep as
// kMaxDrawingDepth at most), written with that picture alone: any other image is left out with what it holds, as a
// picture that can't be read is. What its reader holds for the text and every picture kept, decoded whole as Qt decodes
// them, is costed together, and a drawing that costs more than the budget is refused.
// error: log text (English)
Outcome ownDrawing(const QByteArray& raw, int depth, OwnDrawing* out, QString* error)
{
    const auto refuse = [error](Outcome outcome, const QString& why) {
        if (error)
            *error = why;
        return outcome;
    };
    QByteArray text;
    if (raw.startsWith("\x1f\x8b")) {
        QString why;
        if (!ktr::platform::gunzip(raw, kMaxDrawingBytes, &text, &why))
            return refuse(Outcome::Unreadable, QStringLiteral("the gzipped drawing can't be read: %1").arg(why));
    } else {
        text = raw;
    }
    if (tooManyAttributes(text))
        return refuse(
            Outcome::Unreadable,
            QStringLiteral("an element of the drawing has more than %1 attributes").arg(kMaxDrawingAttributes));
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false); // as Qt's SVG reader reads it: names as they are spelled
    xml.setEntityExpansionLimit(kEntityExpansionChars);
    QByteArray written;
    QXmlStreamWriter writer(&written);
    qint64 cost = 0;
    int pictures = 0;
    int leftOut = 0; // the depth inside an element left out
    int inStyle = 0;
    bool root = true;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD: {
            QString why;
            if (!entitiesBounded(xml.entityDeclarations(), text, &why))
                return refuse(Outcome::Unreadable, why);
            break;
        }
        case QXmlStreamReader::StartElement: {
            if (leftOut > 0) {
                ++leftOut;
                break;
            }
            const QString name = xml.qualifiedName().toString();
            const QStringView local = localPart(name);
            const QXmlStreamAttributes attributes = xml.attributes(); // a default the document type gives as well
            const bool image = local.compare(u"image", Qt::CaseInsensitive) == 0;
            QString picture;
            if (image) {
                for (const QXmlStreamAttribute& a : attributes) {
                    QByteArray bytes;
                    if (!isReference(a) || !dataPicture(a.value(), &bytes))
                        continue;
                    QString why;
                    const HeldPicture held = planHeld(bytes, depth + 1, &why);
                    if (held.plan.outcome == Outcome::Unreadable)
                        continue;
                    // Qt keeps each picture as decoded in a 32-bit format of its own: one in another format is
                    // converted once more, whole. One that alone is over the budget makes the drawing so.
                    cost += held.plan.outcome == Outcome::TooLarge
                                ? std::max(held.plan.costBytes, kDecodeBudgetBytes + 1)
                                : held.plan.costBytes + (isWorkingFormat(held.format) ? 0 : areaOf(held.plan.size) * 4);
                    picture = QStringLiteral("data:image;base64,") + QString::fromLatin1(held.seen.toBase64());
                    ++pictures;
                    break;
                }
                if (picture.isEmpty()) {
                    leftOut = 1;
                    break;
                }
            }
            writer.writeStartElement(name);
            if (std::exchange(root, false) && !attributes.hasAttribute(QStringLiteral("xmlns:xlink")))
                writer.writeAttribute(QStringLiteral("xmlns:xlink"), QLatin1String(kXlinkNamespace));
            for (const QXmlStreamAttribute& a : attributes) {
                if (!isReference(a) || (!image && a.value().trimmed().startsWith(u'#')))
                    writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            }
            if (image)
                writer.writeAttribute(QStringLiteral("xlink:href"), picture);
            cost += elementBytes(local);
            if (local == u"style")
                ++inStyle;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (leftOut > 0) {
                --leftOut;
                break;
            }
            if (localPart(xml.qualifiedName()) == u"style")
                --inStyle;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (leftOut > 0)
                break;
            if (xml.isCDATA())
                writer.writeCDATA(xml.text().toString());
            else
                writer.writeCharacters(xml.text().toString());
            if (!xml.isWhitespace())
                cost += xml.text().size() * kDrawingCharBytes;
            if (inStyle > 0)
                cost += stylePieces(xml.text()) * kDrawingStylePieceBytes;
            break;
        default: // the declaration, a comment, a processing instruction, a reference to an entity outside it
            break;
        }
        if (written.size() > kMaxDrawingBytes)
            return refuse(Outcome::Unreadable,
                          QStringLiteral("the drawing is more than %1 MiB as written").arg(kMaxDrawingBytes >> 20));
        if (cost > kDecodeBudgetBytes)
            break;
    }
    if (xml.hasError() && cost <= kDecodeBudgetBytes)
        return refuse(
            Outcome::Unreadable,
            QStringLiteral("the drawing can't be read: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    cost += (qint64(text.size()) + written.size()) * kDrawingByteBytes;
    out->costBytes = cost;
    if (cost > kDecodeBudgetBytes)
        return refuse(Outcome::TooLarge, QStringLiteral("reading the drawing and the %1 pictures it holds would take "
                                                        "%2 MiB, over the %3 MiB a picture may")
                                             .arg(pictures)
                                             .arg((cost + (1 << 20) - 1) >> 20)
                                             .arg(kDecodeBudgetBytes >> 20));
    out->text = written;
    return Outcome::Decoded;
}

// ---- icon files --------------------------------------------------------------------------------------------------

int le16(const QByteArray& b, int at)
{
    return quint8(b[at]) | (quint8(b[at + 1]) << 8);
}

qint64 le32(const QByteArray& b, int at)
{
    return qint64(quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16));
}

struct IconPicture
{
    QSize size;
    QImage::Format format = QImage::Format_ARGB32;
    qint64 costBytes = 0;
};

// The pictures an icon file (ICO or CUR) holds as its reader decodes them, from each one's own header: a PNG is read
// from the entry's bytes whole and decoded whole at the size the PNG says, whatever the directory says of it; a bitmap
// at the size the reader takes (the directory's, or the bitmap header's where the directory says 0), with its mask and
// the copy the mask is applied to. The first must be readable (it is what is shown); another that can't be read costs
// what is read of it.
// error: log text (English)
bool iconPictures(QIODevice* device, int depth, QList<IconPicture>* out, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const qint64 at = device->pos();
    const auto putBack = qScopeGuard([&] { device->seek(at); });
    device->seek(0);
    const QByteArray head = device->read(6);
    if (head.size() < 6 || le16(head, 0) != 0 || (le16(head, 2) != 1 && le16(head, 2) != 2))
        return fail(QStringLiteral("not an icon file"));
    const int count = le16(head, 4);
    if (count < 1 || count > kMaxIconEntries)
        return fail(QStringLiteral("an icon file of %1 pictures").arg(count));
    const QByteArray directory = device->read(16 * qint64(count));
    if (directory.size() < 16 * count)
        return fail(QStringLiteral("the icon file ends inside its directory"));
    const qint64 fileBytes = device->size();
    for (int i = 0; i < count; ++i) {
        const int e = 16 * i;
        const int listedWidth = quint8(directory[e]);
        const int listedHeight = quint8(directory[e + 1]);
        const int listedBits = le16(directory, e + 6);
        const qint64 offset = le32(directory, e + 12);
        const qint64 held = offset < fileBytes ? std::min(le32(directory, e + 8), fileBytes - offset) : 0;
        IconPicture picture;
        QString why = QStringLiteral("the picture lies past the end of the file");
        bool readable = false;
        if (held > 0 && device->seek(offset)) {
            if (device->peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
                // Its reader reads the entry's bytes and decodes the PNG whole.
                const HeldPicture png = planHeld(device->read(std::min(held, kMaxIconHeaderBytes)), depth + 1, &why);
                readable = png.plan.outcome != Outcome::Unreadable && png.plan.format == "png";
                picture.size = png.plan.size;
                picture.format = png.format;
                picture.costBytes = held + png.plan.costBytes;
            } else {
                const QByteArray header = device->read(40);
                why = QStringLiteral("a bitmap header too short");
                if (header.size() == 40) {
                    const qint64 width = listedWidth ? listedWidth : qint32(le32(header, 4));
                    const qint64 height = listedHeight ? listedHeight : qint32(le32(header, 8)) / 2;
                    const int bits = le16(header, 14) ? le16(header, 14) : listedBits;
                    why = QStringLiteral("a bitmap of %1 x %2").arg(width).arg(height);
                    readable = width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX;
                    picture.size = readable ? QSize(int(width), int(height)) : QSize();
                    picture.format = bits == 24 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
                    const qint64 area = width * height;
                    picture.costBytes = readable ? area * 4 * 2 + (area + 7) / 8 : 0;
                }
            }
        }
        if (!readable && i == 0)
            return fail(QStringLiteral("the icon's first picture can't be read: %1").arg(why));
        if (!readable)
            picture.costBytes = held;
        out->append(picture);
    }
    return true;
}

// Makes ready a picture's device for its reader: the format is found from its content (a file's suffix first, as Qt
// finds it), and a drawing is read and written again as ownDrawing says.
// error: log text (English)
Outcome stage(QIODevice* device, int depth, Staged* staged, QString* error)
{
    const auto refuse = [error](Outcome outcome, const QString& why) {
        if (error)
            *error = why;
        return outcome;
    };
    {
        QImageReader probe(device);
        staged->format = probe.format();
        if (staged->format.isEmpty())
            return refuse(Outcome::Unreadable,
                          QStringLiteral("not a picture that can be read (%1)").arg(probe.errorString()));
    }
    device->seek(0);
    if (!kindOf(staged->format, &staged->kind))
        return refuse(Outcome::Unreadable, QStringLiteral("a picture in the %1 format, whose decoding can't be "
                                                          "reckoned from its header: not read")
                                               .arg(QLatin1String(staged->format)));
    staged->device = device;
    if (staged->kind != Kind::Drawing)
        return Outcome::Decoded;
    if (depth > kMaxDrawingDepth)
        return refuse(Outcome::Unreadable,
                      QStringLiteral("a drawing held in drawings more than %1 deep").arg(kMaxDrawingDepth));
    const QByteArray raw = device->read(kMaxDrawingBytes + 1);
    if (raw.size() > kMaxDrawingBytes)
        return refuse(Outcome::Unreadable, QStringLiteral("a drawing of more than %1 MiB").arg(kMaxDrawingBytes >> 20));
    OwnDrawing own;
    const Outcome outcome = ownDrawing(raw, depth, &own, error);
    staged->drawingBytes = own.costBytes;
    if (outcome != Outcome::Decoded)
        return outcome;
    staged->own = std::make_unique<QBuffer>();
    staged->own->setData(own.text);
    staged->own->open(QIODevice::ReadOnly);
    staged->device = staged->own.get();
    staged->format = "svg";
    return Outcome::Decoded;
}

// error: log text (English)
Plan planFor(const Staged& staged, QImageReader& reader, const Request& request, int depth, QString* error)
{
    Plan p;
    const auto refuse = [&](Outcome outcome, const QString& why) {
        p.outcome = outcome;
        if (error)
            *error = why;
        return p;
    };
    QIODevice* device = staged.device;
    p.format = staged.format;
    p.size = reader.size();
    if (!p.size.isValid() || p.size.isEmpty())
        return refuse(Outcome::Unreadable,
                      QStringLiteral("the %1 picture does not say its size").arg(QLatin1String(p.format)));
    // An icon file's reader decodes its first picture, at the size that picture has.
    QList<IconPicture> icons;
    if (staged.kind == Kind::Icon) {
        QString why;
        if (!iconPictures(device, depth, &icons, &why))
            return refuse(Outcome::Unreadable, why);
        p.size = icons.first().size;
    }
    const bool drawing = staged.kind == Kind::Drawing;
    const bool turned = request.autoTransform && staged.kind != Kind::Icon &&
                        (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    const QSize target = targetFor(p.size, request, turned, drawing);

    qint64 decoded = 0;
    QImage::Format format = QImage::Format_RGB32;
    if (staged.kind == Kind::Jpeg) {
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
    } else if (staged.kind == Kind::Icon) {
        // What is shown is the first picture; a reader of every picture (an animation of them) decodes each in turn,
        // so the largest is what one may cost.
        for (const IconPicture& icon : std::as_const(icons))
            decoded = std::max(decoded, icon.costBytes);
        format = icons.first().format;
        if (request.shrink && target != p.size)
            decoded += shrinkBytes(p.size, target, format, request.onThisThread);
        p.costBytes = decoded;
    } else {
        // A drawing is made at the size asked for, beside what its reader holds for its text and the pictures it
        // holds. A PNG of 8-bit rows read on this thread is shrunk by its reader row by row as it decodes them: the
        // result and a few of its rows, never the whole picture. Any other reader that takes a size (other PNGs)
        // decodes the whole picture and scales it afterwards, on Qt's pool.
        if (drawing)
            p.decoderBytes = staged.drawingBytes;
        const QSize readShrunk = request.onThisThread && !drawing && target != p.size
                                     ? ktr::platform::decodeSizeOnThisThread(device, p.format, p.size, target)
                                     : QSize();
        if (drawing && target != p.size) {
            p.decodeSize = target;
            decoded = areaOf(target) * 4;
        } else if (readShrunk.isValid()) {
            p.decodeSize = readShrunk;
            // Its reader keeps a row of the picture as read and a row of sums of 4 bytes a channel.
            decoded = areaOf(readShrunk) * 4 + qint64(p.size.width()) * 4 * 5;
        } else {
            format = reader.imageFormat();
            const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
            // Each row of the image starts on 4 bytes.
            decoded = (qint64(p.size.width()) * bits + 31) / 32 * 4 * p.size.height();
            // A GIF's frames are decoded into a canvas of its whole screen (which its reader does not report: it
            // gives the first frame's size), and one more for what a frame's disposal restores.
            if (staged.kind == Kind::Gif)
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
    Staged staged;
    r.outcome = stage(device, 0, &staged, error);
    if (r.outcome != Outcome::Decoded)
        return r;
    QImageReader reader(staged.device, staged.format);
    reader.setAutoTransform(request.autoTransform);
    const Plan p = planFor(staged, reader, request, 0, error);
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
    Staged staged;
    Plan refused;
    refused.outcome = stage(&file, 0, &staged, error);
    if (refused.outcome != Outcome::Decoded) {
        refused.format = staged.format;
        refused.costBytes = staged.drawingBytes;
        return refused;
    }
    QImageReader reader(staged.device, staged.format);
    reader.setAutoTransform(request.autoTransform);
    return planFor(staged, reader, request, 0, error);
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
    // The movie reads the device the picture was planned from (the file opened here, or a drawing's own text), never
    // the path again.
    auto file = std::make_unique<QFile>(path);
    if (!openRegularFile(*file, error))
        return nullptr;
    Staged staged;
    if (stage(file.get(), 0, &staged, error) != Outcome::Decoded)
        return nullptr;
    Request whole;
    whole.shrink = false;
    Plan p;
    {
        QImageReader reader(staged.device, staged.format);
        p = planFor(staged, reader, whole, 0, error);
    }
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
    int frames = 0;
    {
        staged.device->seek(0);
        QImageReader counter(staged.device, staged.format);
        frames = counter.imageCount();
    }
    staged.device->seek(0);
    QIODevice* device = staged.own ? static_cast<QIODevice*>(staged.own.release()) : file.release();
    auto* movie = new QMovie(device, p.format, parent);
    device->setParent(movie);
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
