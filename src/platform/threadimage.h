#pragma once

// Image work that stays on the calling thread. Qt hands the conversion and the smooth scaling of a large image
// (2^17 pixels and more) to its global thread pool, from whatever thread asks, and waits there for the pieces. A
// thread of the lowest priority that did so took the pool's lock and lost its core while holding it, or started
// the pool's threads, which kept its priority; the GUI thread, which uses the pool too (QPainter::drawPixmap, its
// own scaling), then waited for it behind every busy program on the machine. A thread that lowers its priority
// converts and shrinks images through these, never through QImage's own functions on a large image.

#include <QImage>
#include <QSize>

class QIODevice;

namespace ktr::platform {

// The pixels Qt converts or scales on the calling thread (one piece): an image of fewer is not split.
constexpr qint64 kImagePiecePixels = qint64(2) << 16;

// What a conversion or a shrink did on the calling thread: its cost, for a caller that checks it.
struct ImageSteps
{
    int pieces = 0;          // the pieces Qt converted or scaled, one after another
    qint64 largestPiece = 0; // the pixels of the largest of them
    int halvings = 0;        // the halvings a shrink took before its last step
    QSize scaledFrom; // what Qt's smooth scaling shrank at a shrink's last step; invalid where it was averaged here
};

// `image` in `format`, in bands of rows small enough that Qt converts each on this thread. Text keys are kept.
// `steps`, when given, gets what it took added.
QImage convertOnThisThread(const QImage& image, QImage::Format format, ImageSteps* steps = nullptr);

// `image` shrunk smoothly, each pixel the average of the area it covers, to `size` as `mode` says (never enlarged:
// a side already within it stays), on this thread. An image that is within the size is returned as it is; a
// smaller result is ARGB32_Premultiplied (RGB32 for an image without alpha). Text keys are kept. `steps`, when given,
// gets what it took added.
QImage shrinkOnThisThread(const QImage& image, const QSize& size, Qt::AspectRatioMode mode,
                          ImageSteps* steps = nullptr);

// The size to ask a picture's reader for (its scaled size) so that its decoder shrinks it on this thread as it reads,
// never holding more than a step of it: a picture of `format` (as Qt names it) in `device` (its header read again,
// the device put back where it was), of `declared` size, shown at `shown` (within its bound, as the caller fits it). A
// JPEG's decoder shrinks by a half, a quarter or an eighth; Qt picks the step from the size it is asked for (the
// largest that still gives that size) and shrinks what the step gave to that size with its smooth scaling, on its pool
// when that is a large image: it is asked for a step's own size (rounded down, as Qt divides), the smallest that is at
// least the size shown and leaves Qt a picture it shrinks in one piece, or exactly what the step gives where Qt then
// picks that step. A PNG of 8-bit RGB or RGBA rows, not interlaced, is shrunk by its reader row by row as it decodes
// it: it is asked for the size shown (any other PNG it decodes whole and shrinks on Qt's pool). Invalid where the whole
// picture is to be decoded (and shrunk with shrinkOnThisThread): no step fits, any other reader, a picture within the
// size shown.
QSize decodeSizeOnThisThread(QIODevice* device, const QByteArray& format, QSize declared, QSize shown);

} // namespace ktr::platform
