#include "platform/threadimage.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool onePiece(const QImage& image)
{
    return qint64(image.width()) * image.height() < ktr::platform::kImagePiecePixels;
}

// One piece of `pixels` handed to Qt on this thread.
void countPiece(ktr::platform::ImageSteps* steps, qint64 pixels)
{
    if (!steps)
        return;
    ++steps->pieces;
    steps->largestPiece = std::max(steps->largestPiece, pixels);
}

void copyText(const QImage& from, QImage* to)
{
    for (const QString& key : from.textKeys())
        to->setText(key, from.text(key));
}

// What one output pixel of a shrink takes from the source along one side: from `first`, the weights (summing
// to 1) of the source pixels it covers.
struct Span
{
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int from, int to)
{
    std::vector<Span> out(size_t(std::max(0, to)));
    const double step = double(from) / to;
    for (int d = 0; d < to; ++d) {
        const double begin = d * step;
        const double end = std::min<double>(from, (d + 1) * step);
        Span& s = out[size_t(d)];
        s.first = int(std::floor(begin));
        for (int i = s.first; i < from && i < end; ++i) {
            const double covered = std::min<double>(i + 1, end) - std::max<double>(i, begin);
            s.weights.push_back(float(covered / step));
        }
    }
    return out;
}

// The area-average shrink of an ARGB32_Premultiplied or RGB32 image: across each row first, then down the columns.
QImage areaShrink(const QImage& src, QSize target)
{
    const int sw = src.width();
    const int sh = src.height();
    const int tw = target.width();
    const int th = target.height();
    const std::vector<Span> across = spans(sw, tw);
    const std::vector<Span> down = spans(sh, th);
    std::vector<float> rows(size_t(tw) * size_t(sh) * 4); // each source row shrunk across
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        float* out = rows.data() + size_t(y) * size_t(tw) * 4;
        for (int x = 0; x < tw; ++x) {
            const Span& s = across[size_t(x)];
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const QRgb p = line[s.first + int(k)];
                const float w = s.weights[k];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            out[x * 4] = a;
            out[x * 4 + 1] = r;
            out[x * 4 + 2] = g;
            out[x * 4 + 3] = b;
        }
    }
    QImage result(tw, th, src.format());
    if (result.isNull())
        return {};
    const bool opaque = src.format() == QImage::Format_RGB32;
    const auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (int y = 0; y < th; ++y) {
        const Span& s = down[size_t(y)];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const float* p = rows.data() + (size_t(s.first) + k) * size_t(tw) * 4 + size_t(x) * 4;
                const float w = s.weights[k];
                a += w * p[0];
                r += w * p[1];
                g += w * p[2];
                b += w * p[3];
            }
            const int alpha = opaque ? 255 : channel(a);
            // Premultiplied: no channel above its alpha, whatever the rounding did.
            line[x] =
                qRgba(std::min(channel(r), alpha), std::min(channel(g), alpha), std::min(channel(b), alpha), alpha);
        }
    }
    return result;
}

// An ARGB32_Premultiplied or RGB32 image at half its size, each pixel the average of the 2 x 2 it covers (an odd
// last row or column is left out): the cheap steps of a large shrink.
QImage halved(const QImage& src)
{
    QImage out(src.width() / 2, src.height() / 2, src.format());
    if (out.isNull())
        return {};
    for (int y = 0; y < out.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(src.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const QRgb*>(src.constScanLine(2 * y + 1));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
            const auto mean = [&p](int shift) {
                return ((((p[0] >> shift) & 0xff) + ((p[1] >> shift) & 0xff) + ((p[2] >> shift) & 0xff) +
                         ((p[3] >> shift) & 0xff) + 2) >>
                        2)
                       << shift;
            };
            line[x] = mean(24) | mean(16) | mean(8) | mean(0);
        }
    }
    return out;
}

// Whether the PNG `device` holds is one its reader shrinks row by row as it decodes it, on the calling thread: 8 bits
// a channel of RGB or RGBA, not interlaced (a palette, grey, 16 bits or the seven passes of an interlaced one are
// decoded whole and shrunk on Qt's pool). Told by its header, read again here: the reader has read it already, and
// its device is put back where it was. False where it can't be read.
bool pngShrinksAsItReads(QIODevice* device)
{
    if (!device || device->isSequential())
        return false;
    const qint64 at = device->pos();
    if (!device->seek(0))
        return false;
    // The signature, then IHDR's length and name and its 13 bytes: width, height, bit depth, colour type,
    // compression, filter, interlace.
    constexpr qint64 kHeader = 29;
    const QByteArray head = device->peek(kHeader);
    device->seek(at);
    if (head.size() != kHeader || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return false;
    const int depth = quint8(head.at(24));
    const int colours = quint8(head.at(25));
    const int interlace = quint8(head.at(28));
    constexpr int kRgb = 2;
    constexpr int kRgba = 6;
    return depth == 8 && (colours == kRgb || colours == kRgba) && interlace == 0;
}

QSize jpegDecoderStep(QSize declared, QSize target)
{
    for (int d = 8; d >= 2; d /= 2) {
        const QSize step(declared.width() / d, declared.height() / d);
        // What the decoder gives at this step: the sides divided, rounded up.
        const QSize decoded((declared.width() + d - 1) / d, (declared.height() + d - 1) / d);
        if (step.isEmpty() || step.width() < target.width() || step.height() < target.height())
            continue;
        if (qint64(decoded.width()) * decoded.height() < ktr::platform::kImagePiecePixels)
            return step;
        // Asked for exactly what the step gives, Qt has nothing left to shrink (the caller shrinks it on its thread).
        if (declared.width() / decoded.width() == d && declared.height() / decoded.height() == d)
            return decoded;
    }
    return {};
}

} // namespace

namespace ktr::platform {

QImage convertOnThisThread(const QImage& image, QImage::Format format, ImageSteps* steps)
{
    if (image.isNull() || image.format() == format)
        return image;
    if (onePiece(image)) {
        countPiece(steps, qint64(image.width()) * image.height());
        return image.convertToFormat(format);
    }
    QImage out(image.size(), format);
    if (out.isNull())
        return {};
    // A band never reaches a piece's pixels (a single row, however long, is never split).
    const int band = std::max(1, int((kImagePiecePixels - 1) / image.width()));
    const QList<QRgb> colours = image.colorTable();
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        QImage part(image.constScanLine(y), image.width(), rows, image.bytesPerLine(), image.format());
        if (!colours.isEmpty())
            part.setColorTable(colours);
        countPiece(steps, qint64(image.width()) * rows);
        const QImage converted = part.convertToFormat(format);
        if (converted.isNull())
            return {};
        const size_t bytes = size_t(std::min(converted.bytesPerLine(), out.bytesPerLine()));
        for (int r = 0; r < rows; ++r)
            std::memcpy(out.scanLine(y + r), converted.constScanLine(r), bytes);
    }
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    copyText(image, &out);
    return out;
}

QImage shrinkOnThisThread(const QImage& image, const QSize& size, Qt::AspectRatioMode mode, ImageSteps* steps)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QSize target = image.size().scaled(size, mode);
    target = target.boundedTo(image.size()).expandedTo(QSize(1, 1));
    if (target == image.size())
        return image;
    const QImage::Format work = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage out;
    if (onePiece(image)) {
        // Small enough that Qt scales it on this thread; a palette picture in colours first, or Qt would keep the
        // palette and shrink it to dots of its colours.
        countPiece(steps, qint64(image.width()) * image.height());
        if (steps)
            steps->scaledFrom = image.size();
        out = convertOnThisThread(image, work, steps).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        // Halved while that keeps at least the size asked for, then Qt's smooth scaling once the rest is one piece;
        // an image that can't be halved far enough (one long side) is averaged here all the way.
        QImage rest = convertOnThisThread(image, work, steps);
        while (!onePiece(rest) && rest.width() / 2 >= target.width() && rest.height() / 2 >= target.height()) {
            rest = halved(rest);
            if (steps)
                ++steps->halvings;
        }
        if (onePiece(rest)) {
            countPiece(steps, qint64(rest.width()) * rest.height());
            if (steps)
                steps->scaledFrom = rest.size();
            out = rest.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            out = areaShrink(rest, target);
        }
    }
    copyText(image, &out);
    return out;
}

QSize decodeSizeOnThisThread(QIODevice* device, const QByteArray& format, QSize declared, QSize shown)
{
    if (declared.isEmpty() || shown.isEmpty() ||
        (declared.width() <= shown.width() && declared.height() <= shown.height()))
        return {};
    if (format == "jpeg")
        return jpegDecoderStep(declared, shown);
    if (format == "png" && pngShrinksAsItReads(device))
        return shown;
    return {};
}

} // namespace ktr::platform
