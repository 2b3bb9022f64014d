#pragma once

// Picture files written by hand, of any size and frame count, without the pixels in memory: animated GIFs (Qt reads
// GIF but does not write it), JPEGs in the baseline or the progressive form (Qt writes only baseline ones, and a
// large one only from a whole image in memory), PNGs of one colour, an icon file that holds a PNG and a drawing
// gzipped as an .svgz holds it. The tests and benches of the pictures' cost make them.

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace ktr::test {

// The CRC-32 that PNG chunks and gzip members end with.
inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// ---- GIF -------------------------------------------------------------------------------------------------------

// The four colours of animatedGif's frames.
inline std::array<QColor, 4> gifColours()
{
    return {QColor(30, 30, 200), QColor(200, 30, 30), QColor(30, 160, 60), QColor(230, 230, 230)};
}

// A looping GIF of `frames` frames of `size`, each shown `delayCs` hundredths of a second: diagonal bands of the
// first three gifColours() that move one pixel a frame. The pixels go out as codes of three bits with a clear code
// after every two, so the decoder's table never grows past them.
inline QByteArray animatedGif(QSize size, int frames, int delayCs)
{
    QByteArray gif("GIF89a");
    const auto word = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    word(size.width());
    word(size.height());
    gif.append(char(0x81)); // a global table of four colours
    gif.append(char(0));
    gif.append(char(0));
    for (const QColor& c : gifColours()) {
        gif.append(char(c.red()));
        gif.append(char(c.green()));
        gif.append(char(c.blue()));
    }
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    const int band = std::max(1, size.width() / 4);
    for (int f = 0; f < frames; ++f) {
        gif.append("\x21\xf9\x04\x04", 4); // not disposed, no transparent colour
        word(delayCs);
        gif.append(char(0));
        gif.append(char(0));
        gif.append(char(0x2c));
        word(0);
        word(0);
        word(size.width());
        word(size.height());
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
        int pixel = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x, ++pixel) {
                if (pixel % 2 == 0)
                    put(4); // clear
                put(((x + y + f) / band) % 3);
            }
        }
        put(5); // end
        if (held > 0)
            codes.append(char(bits & 0xff));
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3b));
    return gif;
}

// ---- JPEG ------------------------------------------------------------------------------------------------------

// How blockJpeg lays the picture out.
struct JpegLayout
{
    QSize size;
    bool progressive = false;
    // 1: grey; 3: YCbCr.
    int components = 3;
    // With three components: the colours at half the size each way (4:2:0), as cameras write them.
    bool subsampled = true;
    // Baseline only: each component in a scan of its own rather than all in one.
    bool scanPerComponent = false;
    // A whole JPEG file carried in a comment before the frame (a thumbnail's markers where a careless reader
    // would find them).
    QByteArray carried;
};

namespace jpegdetail {

// Bits written first-bit-first, a 0xff byte followed by a 0 as the entropy-coded data wants it.
class BitSink
{
public:
    explicit BitSink(QByteArray* out) : m_out(out) {}
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((value >> i) & 1));
            if (++m_held == 8)
                writeByte();
        }
    }
    void flush()
    {
        while (m_held != 0)
            put(1, 1);
    }

private:
    void writeByte()
    {
        m_out->append(char(m_byte));
        if (m_byte == 0xff)
            m_out->append(char(0));
        m_byte = 0;
        m_held = 0;
    }
    QByteArray* m_out;
    quint8 m_byte = 0;
    int m_held = 0;
};

struct Huffman
{
    std::array<quint8, 16> counts{};
    std::vector<quint8> symbols;
    std::array<quint32, 256> code{};
    std::array<int, 256> length{};

    void assign()
    {
        quint32 next = 0;
        size_t k = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < counts[size_t(len - 1)]; ++i, ++k) {
                code[symbols[k]] = next++;
                length[symbols[k]] = len;
            }
            next <<= 1;
        }
    }
    void put(BitSink& sink, int symbol) const { sink.put(code[size_t(symbol)], length[size_t(symbol)]); }
};

inline Huffman dcTable()
{
    Huffman h;
    h.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int s = 0; s <= 11; ++s)
        h.symbols.push_back(quint8(s));
    h.assign();
    return h;
}

// Baseline: the end of block alone. Progressive: the runs of ends of block, 1 to 32767 blocks.
inline Huffman acTable(bool progressive)
{
    Huffman h;
    if (progressive) {
        h.counts[3] = 15;
        for (int r = 0; r < 15; ++r)
            h.symbols.push_back(quint8(r << 4));
    } else {
        h.counts[0] = 1;
        h.symbols.push_back(0);
    }
    h.assign();
    return h;
}

inline void putDc(BitSink& sink, const Huffman& dc, int diff)
{
    int magnitude = std::abs(diff);
    int category = 0;
    while (magnitude) {
        ++category;
        magnitude >>= 1;
    }
    dc.put(sink, category);
    if (category)
        sink.put(quint32(diff > 0 ? diff : diff + (1 << category) - 1), category);
}

inline void segment(QByteArray* out, quint8 marker, const QByteArray& body)
{
    out->append(char(0xff));
    out->append(char(marker));
    const int length = int(body.size()) + 2;
    out->append(char(length >> 8));
    out->append(char(length & 0xff));
    out->append(body);
}

inline QByteArray tableBody(int tableClass, const Huffman& h)
{
    QByteArray body;
    body.append(char(tableClass << 4));
    for (quint8 c : h.counts)
        body.append(char(c));
    for (quint8 s : h.symbols)
        body.append(char(s));
    return body;
}

} // namespace jpegdetail

// A JPEG of flat 8 x 8 blocks, each the colour `colour` gives for its top left pixel, written scan by scan without
// the picture in memory: 16000 x 16000 pixels take about two megabytes. Every block's detail is zero, so a decoder
// still builds what the layout asks of it (a progressive picture's whole-image buffer of coefficients) while the file
// stays small.
inline QByteArray blockJpeg(const JpegLayout& layout, const std::function<QColor(int x, int y)>& colour)
{
    using namespace jpegdetail;
    const int w = layout.size.width();
    const int h = layout.size.height();
    const int nc = layout.components == 1 ? 1 : 3;
    const int hmax = nc == 3 && layout.subsampled ? 2 : 1;
    const int vmax = hmax;
    const auto sampling = [&](int c) { return c == 0 ? hmax : 1; };
    const int mcusX = (w + 8 * hmax - 1) / (8 * hmax);
    const int mcusY = (h + 8 * vmax - 1) / (8 * vmax);
    const auto level = [&](int c, int bx, int by) {
        const int x = std::min(w - 1, bx * 8 * hmax / sampling(c));
        const int y = std::min(h - 1, by * 8 * vmax / sampling(c));
        const QColor p = colour(x, y);
        const double r = p.red(), g = p.green(), b = p.blue();
        const double v = c == 0   ? 0.299 * r + 0.587 * g + 0.114 * b
                         : c == 1 ? 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
                                  : 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        return std::clamp(int(std::lround(v)), 0, 255) - 128;
    };
    // The blocks a component's own scan covers (its share of the picture, rounded up to whole blocks).
    const auto blocksAcross = [&](int c) { return ((w * sampling(c) + hmax - 1) / hmax + 7) / 8; };
    const auto blocksDown = [&](int c) { return ((h * sampling(c) + vmax - 1) / vmax + 7) / 8; };

    const Huffman dc = dcTable();
    const Huffman ac = acTable(layout.progressive);
    QByteArray out;
    out.append("\xff\xd8", 2);
    segment(&out, 0xe0, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
    if (!layout.carried.isEmpty())
        segment(&out, 0xfe, layout.carried);
    // One table for every component: 8 for the mean, so a block's level is its coefficient as it is.
    segment(&out, 0xdb, QByteArray(1, '\0') + QByteArray(64, '\x08'));
    QByteArray frame;
    frame.append(char(8));
    frame.append(char(h >> 8));
    frame.append(char(h & 0xff));
    frame.append(char(w >> 8));
    frame.append(char(w & 0xff));
    frame.append(char(nc));
    for (int c = 0; c < nc; ++c) {
        frame.append(char(c + 1));
        frame.append(char((sampling(c) << 4) | sampling(c)));
        frame.append(char(0));
    }
    segment(&out, layout.progressive ? 0xc2 : 0xc0, frame);
    segment(&out, 0xc4, tableBody(0, dc) + tableBody(1, ac));

    const auto scanHeader = [&](const std::vector<int>& comps, int ss, int se) {
        QByteArray body;
        body.append(char(comps.size()));
        for (int c : comps) {
            body.append(char(c + 1));
            body.append(char(0));
        }
        body.append(char(ss));
        body.append(char(se));
        body.append(char(0));
        segment(&out, 0xda, body);
    };
    // The blocks of the components in scan order, each given to `block` with its component and place.
    const auto interleaved = [&](const std::function<void(int, int, int)>& block) {
        if (nc == 1) {
            for (int by = 0; by < blocksDown(0); ++by)
                for (int bx = 0; bx < blocksAcross(0); ++bx)
                    block(0, bx, by);
            return;
        }
        for (int my = 0; my < mcusY; ++my)
            for (int mx = 0; mx < mcusX; ++mx)
                for (int c = 0; c < nc; ++c)
                    for (int v = 0; v < sampling(c); ++v)
                        for (int u = 0; u < sampling(c); ++u)
                            block(c, mx * sampling(c) + u, my * sampling(c) + v);
    };
    const auto alone = [&](int c, const std::function<void(int, int, int)>& block) {
        for (int by = 0; by < blocksDown(c); ++by)
            for (int bx = 0; bx < blocksAcross(c); ++bx)
                block(c, bx, by);
    };

    std::vector<int> all(static_cast<size_t>(nc));
    for (int c = 0; c < nc; ++c)
        all[size_t(c)] = c;
    if (!layout.progressive) {
        const auto scan = [&](const std::vector<int>& comps, bool oneComponent) {
            scanHeader(comps, 0, 63);
            std::array<int, 3> previous{};
            BitSink sink(&out);
            const auto block = [&](int c, int bx, int by) {
                const int v = level(c, bx, by);
                putDc(sink, dc, v - previous[size_t(c)]);
                previous[size_t(c)] = v;
                ac.put(sink, 0);
            };
            if (oneComponent)
                alone(comps.front(), block);
            else
                interleaved(block);
            sink.flush();
        };
        if (layout.scanPerComponent && nc > 1) {
            for (int c = 0; c < nc; ++c)
                scan({c}, true);
        } else {
            scan(all, false);
        }
    } else {
        // The first scan: every block's mean, the components interleaved.
        scanHeader(all, 0, 0);
        {
            std::array<int, 3> previous{};
            BitSink sink(&out);
            interleaved([&](int c, int bx, int by) {
                const int v = level(c, bx, by);
                putDc(sink, dc, v - previous[size_t(c)]);
                previous[size_t(c)] = v;
            });
            sink.flush();
        }
        // Then each component's detail, all zero: runs of ends of block.
        for (int c = 0; c < nc; ++c) {
            scanHeader({c}, 1, 63);
            BitSink sink(&out);
            qint64 left = qint64(blocksAcross(c)) * blocksDown(c);
            while (left > 0) {
                const int run = int(std::min<qint64>(left, 32767));
                int r = 0;
                while ((2 << r) <= run)
                    ++r;
                ac.put(sink, r << 4);
                sink.put(quint32(run - (1 << r)), r);
                left -= run;
            }
            sink.flush();
        }
    }
    out.append("\xff\xd9", 2);
    return out;
}

// blockJpeg of one colour.
inline QByteArray flatJpeg(const JpegLayout& layout, const QColor& colour)
{
    return blockJpeg(layout, [colour](int, int) { return colour; });
}

// ---- PNG -------------------------------------------------------------------------------------------------------

namespace pngdetail {

inline void bigEndian(QByteArray* out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->append(char((v >> shift) & 0xff));
}

inline void chunk(QByteArray* out, const QByteArray& type, const QByteArray& body)
{
    bigEndian(out, quint32(body.size()));
    out->append(type + body);
    bigEndian(out, ktr::test::crc32(type + body));
}

// A deflate stream in one block of the fixed codes, bits first-bit-first, Huffman codes highest bit first.
class Deflater
{
public:
    void literal(int byte)
    {
        if (byte < 144)
            code(0x30 + byte, 8);
        else
            code(0x190 + byte - 144, 9);
        m_a = (m_a + quint32(byte)) % 65521;
        m_b = (m_b + m_a) % 65521;
    }
    // `count` zeros after a zero: copies of the byte before (distance 1), 258 at a time and then the rest, the last
    // one or two as literals.
    void zeros(qint64 count)
    {
        m_b = quint32((m_b + quint64(count % 65521) * m_a) % 65521);
        static constexpr int kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        while (count >= 3) {
            const int length = int(std::min<qint64>(count, 258));
            int i = 28;
            while (kBase[i] > length)
                --i;
            const int symbol = 257 + i;
            if (symbol < 280)
                code(quint32(symbol - 256), 7);
            else
                code(quint32(0xc0 + symbol - 280), 8);
            bits(quint32(length - kBase[i]), kExtra[i]);
            code(0, 5); // distance code 0: 1
            count -= length;
        }
        for (; count > 0; --count)
            code(0x30, 8);
    }
    QByteArray finish()
    {
        code(0, 7); // end of block
        if (m_held > 0)
            m_out.append(char(m_bits));
        QByteArray out("\x78\x01", 2);
        out.append(m_out);
        bigEndian(&out, (m_b << 16) | m_a);
        return out;
    }
    void start() { bits(0x3, 3); } // the last block, of the fixed codes

private:
    void bits(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_bits |= ((value >> i) & 1u) << m_held;
            if (++m_held == 8) {
                m_out.append(char(m_bits));
                m_bits = 0;
                m_held = 0;
            }
        }
    }
    void code(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bits((value >> i) & 1u, 1);
    }
    QByteArray m_out;
    quint32 m_bits = 0;
    int m_held = 0;
    quint32 m_a = 1;
    quint32 m_b = 0;
};

} // namespace pngdetail

// The head of a PNG of `size` with no pixels (all its reader looks at before it decodes): 8-bit rows of `colourType`
// (2: RGB, 6: RGBA) unless `depth` says otherwise, `interlace` 1: its seven passes.
inline QByteArray pngHeader(QSize size, int colourType = 2, int depth = 8, int interlace = 0)
{
    using namespace pngdetail;
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    bigEndian(&header, quint32(size.width()));
    bigEndian(&header, quint32(size.height()));
    for (const int v : {depth, colourType, 0, 0, interlace})
        header.append(char(v));
    chunk(&out, "IHDR", header);
    chunk(&out, "IDAT", QByteArray("\x78\x9c", 2));
    chunk(&out, "IEND", {});
    return out;
}

// A PNG of `size` in one colour, 8-bit RGB or RGBA (`alpha`), with its pixels: the first row's each the difference
// from the one before, every other row's from the one above, so the data is runs of zeros a few hundred bytes a row
// long.
inline QByteArray flatPng(QSize size, const QColor& colour, bool alpha = false)
{
    using namespace pngdetail;
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    bigEndian(&header, quint32(size.width()));
    bigEndian(&header, quint32(size.height()));
    header.append(char(8));
    header.append(char(alpha ? 6 : 2));
    header.append(QByteArray(3, '\0'));
    chunk(&out, "IHDR", header);
    const int channels = alpha ? 4 : 3;
    const qint64 rowBytes = qint64(size.width()) * channels;
    Deflater deflater;
    deflater.start();
    for (int y = 0; y < size.height(); ++y) {
        if (y == 0) {
            deflater.literal(1); // each byte less the one a pixel before
            deflater.literal(colour.red());
            deflater.literal(colour.green());
            deflater.literal(colour.blue());
            if (alpha)
                deflater.literal(colour.alpha());
            if (rowBytes > channels) {
                deflater.literal(0);
                deflater.zeros(rowBytes - channels - 1);
            }
        } else {
            deflater.literal(2); // each byte less the one above
            deflater.literal(0);
            deflater.zeros(rowBytes - 1);
        }
    }
    chunk(&out, "IDAT", deflater.finish());
    chunk(&out, "IEND", {});
    return out;
}

// ---- ICO, SVGZ --------------------------------------------------------------------------------------------------

// An icon file of one entry whose directory says 256 x 256 (its size bytes 0), holding `png`.
inline QByteArray iconHolding(const QByteArray& png)
{
    QByteArray ico = QByteArray::fromHex("00000100010000000000010020000000000016000000");
    for (int i = 0; i < 4; ++i)
        ico[14 + i] = char((png.size() >> (8 * i)) & 0xff);
    return ico + png;
}

// `bytes` as one gzip member, as an .svgz holds a drawing.
inline QByteArray gzipped(const QByteArray& bytes)
{
    // qCompress gives the length, a zlib header, the deflated data and a checksum: the data alone goes in.
    const QByteArray zlib = qCompress(bytes, 9);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    out.append(zlib.mid(6, zlib.size() - 10));
    for (const quint32 v : {crc32(bytes), quint32(bytes.size())})
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((v >> shift) & 0xff));
    return out;
}

} // namespace ktr::test
