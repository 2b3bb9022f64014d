#pragma once

// Image work that stays on the calling thread. Qt hands the conversion and the smooth scaling of a large image
// (2^17 pixels and more) to its global thread pool, from whatever thread asks, and waits there for the pieces. A
// thread of the lowest priority that did so took the pool's lock and lost its core while holding it, or started
// the pool's threads, which kept its priority; the GUI thread, which uses the pool too (QPainter::drawPixmap, its
// own scaling), then waited for it behind every busy program on the machine. A thread that lowers its priority
// converts and shrinks images through these, never through QImage's own functions on a large image.

#include <QImage>
#include <QSize>

namespace ktr::platform {

// The pixels Qt converts or scales on the calling thread (one piece): an image of fewer is not split.
constexpr qint64 kImagePiecePixels = qint64(2) << 16;

// `image` in `format`, in bands of rows small enough that Qt converts each on this thread. Text keys are kept.
QImage convertOnThisThread(const QImage& image, QImage::Format format);

// `image` shrunk smoothly, each pixel the average of the area it covers, to `size` as `mode` says (never enlarged:
// a side already within it stays), on this thread. An image that is within the size is returned as it is; a
// smaller result is ARGB32_Premultiplied (RGB32 for an image without alpha). Text keys are kept.
QImage shrinkOnThisThread(const QImage& image, const QSize& size, Qt::AspectRatioMode mode);

} // namespace ktr::platform
