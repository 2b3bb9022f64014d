/*
 * Scales a QImage smoothly, converting palette formats to a colour format first.
 */
#include "ui/imagescale.h"

namespace imagescale {

QImage smoothScaled(const QImage& image, const QSize& size, Qt::AspectRatioMode mode)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    // Alpha palettes become premultiplied ARGB, others plain RGB32, before scaling.
    case QImage::Format_Indexed8:
        return image
            .convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
            .scaled(size, mode, Qt::SmoothTransformation);
    default:
        return image.scaled(size, mode, Qt::SmoothTransformation);
    }
}

} // namespace imagescale
