#pragma once

#include "testenv.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>

namespace ktr::test {

// The colours of a palette picture's two halves.
inline QColor paletteLeft()
{
    return QColor(200, 30, 30);
}
inline QColor paletteRight()
{
    return QColor(30, 30, 200);
}

// A square PNG of `side` pixels in a palette format (QImage::Format_Mono: a 1-bit PNG; Format_Indexed8: an
// 8-bit palette one), paletteLeft() on its left half and paletteRight() on its right, in a fresh folder. Empty
// when it can't be written or is not read back in that format.
inline QString writePalettePicture(QImage::Format format, int side)
{
    QImage picture(side, side, format);
    picture.setColorTable({paletteLeft().rgb(), paletteRight().rgb()});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.setPixel(x, y, x < side / 2 ? 0 : 1);
    const QString path = freshDir(QStringLiteral("palette")) + QStringLiteral("/two.png");
    if (!picture.save(path, "PNG") || QImageReader(path).imageFormat() != format)
        return QString();
    return path;
}

} // namespace ktr::test
