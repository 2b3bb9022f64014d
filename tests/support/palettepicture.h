#pragma once

#include "testenv.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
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

// A GIF of `side` pixels (at most 65535) whose left half is colour 0, transparent, and whose right half is
// paletteRight(). Written by hand, since Qt reads GIF but does not write it: the pixels go out as codes of three
// bits with a clear code after every two, so the decoder's table never grows past them.
inline QByteArray transparentGif(int side)
{
    QByteArray gif("GIF89a");
    const auto word = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    word(side);
    word(side);
    gif.append(char(0x81)); // a global table of four colours
    gif.append(char(0));    // background colour
    gif.append(char(0));    // aspect
    const QColor right = paletteRight();
    const char table[12] = {0, 0, 0, char(right.red()), char(right.green()), char(right.blue()), 0, 0, 0, 0, 0, 0};
    gif.append(table, 12);
    gif.append("\x21\xf9\x04\x01\x00\x00\x00\x00", 8); // colour 0 is transparent
    gif.append(char(0x2c));
    word(0);
    word(0);
    word(side);
    word(side);
    gif.append(char(0));
    gif.append(char(2)); // the codes' least width
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 3;
        while (held >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            held -= 8;
        }
    };
    constexpr int kClear = 4;
    constexpr int kEnd = 5;
    int pixel = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x, ++pixel) {
            if (pixel % 2 == 0)
                put(kClear);
            put(x < side / 2 ? 0 : 1);
        }
    }
    put(kEnd);
    if (held > 0)
        codes.append(char(bits & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3b));
    return gif;
}

// A square palette picture of `side` pixels whose left half is transparent and whose right half is
// paletteRight(): an 8-bit palette PNG ("png") or a GIF ("gif"), in a fresh folder. Empty when it can't be written
// or is not read back as a palette picture with a transparent colour.
inline QString writeTransparentPalettePicture(const QString& kind, int side)
{
    const QString path = freshDir(QStringLiteral("palette")) + QStringLiteral("/clear.") + kind;
    if (kind == QLatin1String("gif")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(transparentGif(side)) <= 0)
            return QString();
    } else {
        QImage picture(side, side, QImage::Format_Indexed8);
        picture.setColorTable({qRgba(0, 0, 0, 0), paletteRight().rgb()});
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.setPixel(x, y, x < side / 2 ? 0 : 1);
        if (!picture.save(path, "PNG") || QImageReader(path).imageFormat() != QImage::Format_Indexed8)
            return QString();
    }
    const QImage back = QImage(path);
    if (back.isNull() || !back.hasAlphaChannel() || back.pixelColor(side / 4, side / 2).alpha() != 0 ||
        back.pixelColor(side * 3 / 4, side / 2) != paletteRight())
        return QString();
    return path;
}

} // namespace ktr::test
