#pragma once

#include <QImage>
#include <QSize>

// Scaling the pictures the user picks (custom icons, backgrounds, logos) for thumbnails and tiles. Safe on
// any thread: it works on QImage only.

namespace imagescale {

// `image` scaled smoothly to `size` as `mode` says. A picture in a palette format (1 bit or 8 bit, as a
// two-colour PNG is read) is scaled as a copy in a colour format: Qt would keep the palette and, shrinking
// to less than half, turn the picture into black and white dots.
QImage smoothScaled(const QImage& image, const QSize& size, Qt::AspectRatioMode mode);

} // namespace imagescale
